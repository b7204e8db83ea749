#include "export/ui/FiltreDetailExport.h"

#include "common/FrenchFormat.h"
#include "export/ExportDisplayLine.h"
#include "export/ui/ModeleLignesExport.h"

#include <algorithm>
#include <cmath>

FiltreDetailExport::FiltreDetailExport(QObject *parent) : QAbstractProxyModel(parent)
{
}

void FiltreDetailExport::setSourceLignes(ModeleLignesExport *ASource)
{
    beginResetModel();
    m_lignes = ASource;
    setSourceModel(ASource);
    connect(ASource, &QAbstractItemModel::modelAboutToBeReset, this, &FiltreDetailExport::avantReset);
    connect(ASource, &QAbstractItemModel::modelReset, this, &FiltreDetailExport::apresReset);
    reconstruire();
    endResetModel();
}

void FiltreDetailExport::avantReset()
{
    beginResetModel();
}

void FiltreDetailExport::apresReset()
{
    reconstruire();
    endResetModel();
}

bool FiltreDetailExport::LireMontantFiltre(const QString &ATexte, double &AValeur)
{
    AValeur = 0.0;
    const QString texte = ATexte.trimmed();
    if (texte.isEmpty())
        return true;
    double valeur = 0.0;
    if (!FrenchFormat::parseAmount(texte, valeur))
        return false;
    AValeur = std::abs(valeur);
    return true;
}

void FiltreDetailExport::AppliquerFiltresSaisie(const QString &ALibelle, const QString &AMontantMini,
                                                const QString &AMontantMaxi)
{
    beginResetModel();
    m_libelle = ALibelle.trimmed();
    m_mini = AMontantMini.trimmed();
    m_maxi = AMontantMaxi.trimmed();
    m_actif = !m_libelle.isEmpty() || !m_mini.isEmpty() || !m_maxi.isEmpty();
    reconstruire();
    endResetModel();
}

void FiltreDetailExport::AppliquerFiltreIban(const QString &AIban)
{
    beginResetModel();
    m_iban = AIban.trimmed();
    reconstruire();
    endResetModel();
}

bool FiltreDetailExport::DetailFilterRecord(const ExportDisplayLine &ALigne) const
{
    if (!m_libelle.isEmpty() && !ALigne.libelle_origine.contains(m_libelle, Qt::CaseInsensitive)
        && !ALigne.description.contains(m_libelle, Qt::CaseInsensitive))
        return false;
    if (m_mini.isEmpty() && m_maxi.isEmpty())
        return true;
    double mini = 0.0;
    double maxi = 0.0;
    // A bound that cannot be read hides every line.
    if (!LireMontantFiltre(m_mini, mini) || !LireMontantFiltre(m_maxi, maxi))
        return false;
    const double montant = std::max(std::abs(ALigne.debit.value_or(0.0)), std::abs(ALigne.credit.value_or(0.0)));
    if (montant < mini)
        return false;
    // A blank maximum sets no upper bound.
    return m_maxi.isEmpty() || montant <= maxi;
}

void FiltreDetailExport::reconstruire()
{
    m_visibles.clear();
    const int n = m_lignes ? m_lignes->rowCount() : 0;
    m_positions.assign(static_cast<size_t>(n), -1);
    for (int r = 0; r < n; ++r) {
        const ExportDisplayLine &l = m_lignes->ligne(r);
        if (!m_iban.isEmpty() && l.iban != m_iban)
            continue;
        if (m_actif && !DetailFilterRecord(l))
            continue;
        m_visibles.push_back(r);
    }
    trier();
    for (size_t i = 0; i < m_visibles.size(); ++i)
        m_positions[static_cast<size_t>(m_visibles[i])] = static_cast<int>(i);
}

void FiltreDetailExport::sort(int column, Qt::SortOrder order)
{
    if (column == m_colonneTri && order == m_ordreTri)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList avant = persistentIndexList();
    std::vector<std::pair<int, int>> sources; // source row and column of each persistent index
    sources.reserve(static_cast<size_t>(avant.size()));
    for (const QModelIndex &i : avant)
        sources.emplace_back(ligneSource(i.row()), i.column());
    m_colonneTri = m_lignes && column < m_lignes->columnCount() ? column : -1;
    m_ordreTri = order;
    reconstruire();
    QModelIndexList apres;
    apres.reserve(avant.size());
    for (const auto &[source, col] : sources) {
        const int row = source < 0 ? -1 : m_positions[static_cast<size_t>(source)];
        apres << (row < 0 ? QModelIndex() : createIndex(row, col));
    }
    changePersistentIndexList(avant, apres);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FiltreDetailExport::trier()
{
    if (m_colonneTri < 0 || !m_lignes || m_visibles.size() < 2)
        return;
    // Each line's key is read once: a grid may hold a million lines.
    struct Cle
    {
        bool vide = true;
        double nombre = 0.0;
        QString texte;
        int ligne = 0;
    };
    std::vector<Cle> cles;
    cles.reserve(m_visibles.size());
    bool numerique = false;
    for (const int r : m_visibles) {
        Cle c;
        c.ligne = r;
        const QVariant valeur = m_lignes->index(r, m_colonneTri).data(ModeleLignesExport::RoleTri);
        if (valeur.typeId() == QMetaType::Double) {
            numerique = true;
            c.vide = false;
            c.nombre = valeur.toDouble();
        } else {
            c.texte = valeur.toString();
            c.vide = c.texte.isEmpty();
        }
        cles.push_back(std::move(c));
    }
    const bool croissant = m_ordreTri == Qt::AscendingOrder;
    // Blank cells come last in both orders.
    std::stable_sort(cles.begin(), cles.end(), [numerique, croissant](const Cle &a, const Cle &b) {
        if (a.vide != b.vide)
            return b.vide;
        if (a.vide)
            return false;
        const int ecart = numerique ? (a.nombre < b.nombre ? -1 : (b.nombre < a.nombre ? 1 : 0))
                                    : a.texte.compare(b.texte, Qt::CaseInsensitive);
        return croissant ? ecart < 0 : ecart > 0;
    });
    for (size_t i = 0; i < cles.size(); ++i)
        m_visibles[i] = cles[i].ligne;
}

int FiltreDetailExport::ligneSource(int ARow) const
{
    return ARow >= 0 && ARow < static_cast<int>(m_visibles.size()) ? m_visibles[static_cast<size_t>(ARow)] : -1;
}

QModelIndex FiltreDetailExport::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex FiltreDetailExport::parent(const QModelIndex &) const
{
    return {};
}

int FiltreDetailExport::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_visibles.size());
}

int FiltreDetailExport::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_lignes ? 0 : m_lignes->columnCount();
}

QModelIndex FiltreDetailExport::mapToSource(const QModelIndex &proxyIndex) const
{
    if (!proxyIndex.isValid() || !m_lignes)
        return {};
    const int source = ligneSource(proxyIndex.row());
    return source < 0 ? QModelIndex() : m_lignes->index(source, proxyIndex.column());
}

QModelIndex FiltreDetailExport::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.row() >= static_cast<int>(m_positions.size()))
        return {};
    const int row = m_positions[static_cast<size_t>(sourceIndex.row())];
    return row < 0 ? QModelIndex() : createIndex(row, sourceIndex.column());
}
