/*
 * Maps the rows of the detail grid to the rows of a ModeleLignesExport. m_visibles lists the
 * source rows that the account filter and the typed filters keep, in the current sort order, and
 * m_positions is its inverse. A filter change, a sort or a source reset rebuilds both through
 * reconstruire (retain, then sort, then position), inside one reset or layout change. Rows the
 * source inserts are filtered and appended with insert signals, then merged into place by a layout
 * change when a column is sorted. The totals of the shown lines are summed lazily, and positionner
 * marks them stale.
 */
#include "export/ui/FiltreDetailExport.h"

#include "common/FrenchFormat.h"
#include "export/LignesAffichees.h"
#include "export/ui/ModeleLignesExport.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace {

using Texte = LignesAffichees::Texte;

char minuscule(char c)
{
    // Only the bytes A to Z are shifted; every other byte, including UTF-8 multibyte bytes, passes
    // through unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// An ASCII text holds the lower-case ASCII needle, ignoring case.
bool contientAscii(std::string_view ABotte, const QByteArray &AAiguille)
{
    const auto n = static_cast<std::size_t>(AAiguille.size());
    if (n > ABotte.size())
        return false;
    // Reads the needle's first byte, so the needle must not be empty; libelleTrouve calls this
    // only with a non-empty m_libelleAscii.
    const char premier = AAiguille[0];
    // Plain scan: at each start whose lowered byte matches the needle's first byte, the rest is
    // compared byte by byte. For example, "VIREMENT SEPA" with the needle "sepa" matches at i = 9.
    for (std::size_t i = 0; i + n <= ABotte.size(); ++i) {
        if (minuscule(ABotte[i]) != premier)
            continue;
        std::size_t k = 1;
        while (k < n && minuscule(ABotte[i + k]) == AAiguille[static_cast<qsizetype>(k)])
            ++k;
        if (k == n)
            return true;
    }
    return false;
}

} // namespace

FiltreDetailExport::FiltreDetailExport(QObject *parent) : QAbstractProxyModel(parent)
{ }

void FiltreDetailExport::setSourceLignes(ModeleLignesExport *ASource)
{
    beginResetModel();
    m_lignes = ASource;
    setSourceModel(ASource);
    // A source reset is wrapped by avantReset and apresReset, and inserted rows go through
    // lignesAjoutees. The list is rebuilt inside this reset, so views see the filtered rows as
    // soon as it ends.
    connect(ASource, &QAbstractItemModel::modelAboutToBeReset, this, &FiltreDetailExport::avantReset);
    connect(ASource, &QAbstractItemModel::modelReset, this, &FiltreDetailExport::apresReset);
    connect(ASource, &QAbstractItemModel::rowsInserted, this, &FiltreDetailExport::lignesAjoutees);
    reconstruire();
    endResetModel();
}

void FiltreDetailExport::avantReset()
{
    beginResetModel();
}

void FiltreDetailExport::apresReset()
{
    // The per-account verdicts are indexed by the store's account numbers, so they are dropped
    // before the reloaded lines are filtered again.
    m_compteGarde.clear();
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
    // The sign is dropped, so a typed bound of -20 acts as 20, the same as the absolute amounts
    // that DetailFilterRecord compares.
    AValeur = std::abs(valeur);
    return true;
}

void FiltreDetailExport::AppliquerFiltresSaisie(const QString &ALibelle, const QString &AMontantMini,
                                                const QString &AMontantMaxi)
{
    beginResetModel();
    m_libelle = ALibelle.trimmed();
    m_libelleAscii.clear();
    // The lower-case byte copy is kept only for an ASCII label, which enables the byte search in
    // libelleTrouve. Otherwise it stays empty and QString::contains is used instead.
    if (LignesAffichees::ascii(m_libelle.toStdString()))
        m_libelleAscii = m_libelle.toLatin1().toLower();
    m_mini = AMontantMini.trimmed();
    m_maxi = AMontantMaxi.trimmed();
    // A bound that cannot be read hides every line.
    m_bornesLisibles = LireMontantFiltre(m_mini, m_valeurMini) && LireMontantFiltre(m_maxi, m_valeurMaxi);
    // Only the typed texts switch filtering on; the IBAN filter is applied separately in garder,
    // whatever m_actif is.
    m_actif = !m_libelle.isEmpty() || !m_mini.isEmpty() || !m_maxi.isEmpty();
    reconstruire();
    endResetModel();
}

void FiltreDetailExport::AppliquerFiltreIban(const QString &AIban)
{
    beginResetModel();
    m_iban = AIban.trimmed();
    // The cached verdicts answer "is this account the chosen IBAN", so a new IBAN invalidates
    // every one of them.
    m_compteGarde.clear();
    reconstruire();
    endResetModel();
}

bool FiltreDetailExport::libelleTrouve(int ASourceRow) const
{
    const LignesAffichees &lignes = m_lignes->lignes();
    const auto i = static_cast<std::size_t>(ASourceRow);
    // The byte search runs only when both the label and this text are ASCII. A non-ASCII label, or
    // a non-ASCII text, falls back to a case-insensitive QString::contains.
    for (const Texte t : { Texte::LibelleOrigine, Texte::Description }) {
        const std::string_view texte = lignes.utf8(i, t);
        if (!m_libelleAscii.isEmpty() && LignesAffichees::ascii(texte)) {
            if (contientAscii(texte, m_libelleAscii))
                return true;
        } else if (lignes.texte(i, t).contains(m_libelle, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

bool FiltreDetailExport::DetailFilterRecord(int ASourceRow) const
{
    if (!m_libelle.isEmpty() && !libelleTrouve(ASourceRow))
        return false;
    // With a min of "10" and a blank max, an amount of -25 gives 25, which is at least 10 with no
    // upper bound, so the line is kept. With a max of "20", 25 > 20 hides it. A blank min leaves
    // m_valeurMini at 0, which every absolute amount passes.
    if (m_mini.isEmpty() && m_maxi.isEmpty())
        return true;
    if (!m_bornesLisibles)
        return false;
    const double montant = std::abs(m_lignes->lignes().montant(static_cast<std::size_t>(ASourceRow)));
    if (montant < m_valeurMini)
        return false;
    // A blank maximum sets no upper bound.
    return m_maxi.isEmpty() || montant <= m_valeurMaxi;
}

bool FiltreDetailExport::garder(int ASourceRow) const
{
    if (!m_iban.isEmpty()) {
        const LignesAffichees &lignes = m_lignes->lignes();
        const std::uint32_t compte = lignes.numeroCompte(static_cast<std::size_t>(ASourceRow));
        // The cache is sized lazily to the store's account count and filled with -1. Each account
        // is compared with m_iban once, then stored as 1 (kept) or 0 (hidden). It is mutable
        // because garder is const.
        if (m_compteGarde.size() <= compte)
            m_compteGarde.resize(lignes.nombreComptes(), -1);
        signed char &garde = m_compteGarde[compte];
        if (garde < 0)
            garde = lignes.compteNumero(compte).iban == m_iban ? 1 : 0;
        if (garde == 0)
            return false;
    }
    // With no typed filter, the per-line label and amount checks are skipped altogether.
    return !m_actif || DetailFilterRecord(ASourceRow);
}

void FiltreDetailExport::retenirVisibles()
{
    m_visibles.clear();
    const int n = m_lignes ? m_lignes->rowCount() : 0;
    for (int r = 0; r < n; ++r) {
        if (garder(r))
            m_visibles.push_back(r);
    }
}

void FiltreDetailExport::reconstruire()
{
    retenirVisibles();
    trier();
    positionner();
}

void FiltreDetailExport::positionner()
{
    // Every rebuild marks the totals stale. m_positions covers every source row, with -1 for
    // hidden ones, before the shown rows write their indices.
    m_totauxAJour = false;
    const int n = m_lignes ? m_lignes->rowCount() : 0;
    m_positions.assign(static_cast<size_t>(n), -1);
    for (size_t i = 0; i < m_visibles.size(); ++i)
        m_positions[static_cast<size_t>(m_visibles[i])] = static_cast<int>(i);
}

// Blank cells come last in both orders; equal lines keep the documented order.
bool FiltreDetailExport::avantTri(int a, int b) const
{
    const bool videA = m_lignes->videPourTri(a, m_colonneTri);
    const bool videB = m_lignes->videPourTri(b, m_colonneTri);
    // Blank-ness is settled before the order is flipped, so blank cells stay last in both orders.
    // For example, in ascending or descending order on a debit column, a row with 12.0 comes
    // before a row with a blank debit.
    if (videA != videB)
        return videB;
    if (!videA) {
        const int ecart = m_lignes->comparer(a, b, m_colonneTri);
        if (ecart != 0)
            return m_ordreTri == Qt::AscendingOrder ? ecart < 0 : ecart > 0;
    }
    // Ties fall back to the source row, whatever the order, so equal values keep the documented
    // order and std::sort gets a strict ordering.
    return a < b;
}

void FiltreDetailExport::trier()
{
    // Column -1 leaves the rows in the source order that retenirVisibles produced.
    if (m_colonneTri < 0 || !m_lignes || m_visibles.size() < 2)
        return;
    std::sort(m_visibles.begin(), m_visibles.end(), [this](int a, int b) { return avantTri(a, b); });
}

template <typename Changement> void FiltreDetailExport::reordonner(Changement AChangement)
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each persistent index is first reduced to its source row and column, so that after the
    // change it can be found again through m_positions. A line that is no longer shown gets an
    // invalid index.
    const QModelIndexList avant = persistentIndexList();
    std::vector<std::pair<int, int>> sources; // source row and column of each persistent index
    sources.reserve(static_cast<size_t>(avant.size()));
    for (const QModelIndex &i : avant)
        sources.emplace_back(ligneSource(i.row()), i.column());
    AChangement();
    positionner();
    QModelIndexList apres;
    apres.reserve(avant.size());
    for (const auto &[source, col] : sources) {
        const int row = source < 0 ? -1 : m_positions[static_cast<size_t>(source)];
        apres << (row < 0 ? QModelIndex() : createIndex(row, col));
    }
    changePersistentIndexList(avant, apres);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void FiltreDetailExport::sort(int column, Qt::SortOrder order)
{
    // The same column and the same order would give the same list, so nothing is emitted.
    if (column == m_colonneTri && order == m_ordreTri)
        return;
    reordonner([&] {
        // A column past the source's columns becomes -1, the documented order.
        m_colonneTri = m_lignes && column < m_lignes->columnCount() ? column : -1;
        m_ordreTri = order;
        // The list is rebuilt in source order before sorting, because trier leaves it untouched
        // for column -1. Without this, going back to -1 would keep the old sort.
        retenirVisibles();
        trier();
    });
}

// Lines a load adds come after every line already there in the documented order: at
// the end, or merged in their places when the grid is sorted.
void FiltreDetailExport::lignesAjoutees(const QModelIndex &AParent, int APremiere, int ADerniere)
{
    // Only top-level rows exist in the flat source.
    if (AParent.isValid())
        return;
    std::vector<int> nouvelles;
    for (int r = APremiere; r <= ADerniere; ++r) {
        if (garder(r))
            nouvelles.push_back(r);
    }
    // m_positions grows to cover every new source row, even when none of them is kept, so
    // mapFromSource finds -1 for the hidden ones.
    m_positions.resize(static_cast<size_t>(ADerniere) + 1, -1);
    if (nouvelles.empty())
        return;
    const int debut = static_cast<int>(m_visibles.size());
    // The kept lines are first announced as one block at the end, so a single begin/end insert
    // pair covers them.
    beginInsertRows({}, debut, debut + static_cast<int>(nouvelles.size()) - 1);
    m_visibles.insert(m_visibles.end(), nouvelles.begin(), nouvelles.end());
    for (size_t i = static_cast<size_t>(debut); i < m_visibles.size(); ++i)
        m_positions[static_cast<size_t>(m_visibles[i])] = static_cast<int>(i);
    // Totals that are current are extended with the new lines only; stale ones are recomputed in
    // full by the next call to totaux.
    if (m_totauxAJour)
        ajouterAuxTotaux(static_cast<std::size_t>(debut));
    endInsertRows();
    // With no sort column the shown order is the source order, so the appended block is already in
    // place.
    if (m_colonneTri < 0 || debut == 0)
        return;
    // The new block is sorted alone, then merged with the sorted prefix. For example, with the
    // prefix [2, 7] and the new rows [9, 8] sorting as [8, 9], the merge interleaves them.
    // positionner, inside reordonner, marks the totals stale again, so they are summed afresh in
    // the new order.
    reordonner([&] {
        const auto milieu = m_visibles.begin() + debut;
        const auto avantTriLignes = [this](int a, int b) { return avantTri(a, b); };
        std::sort(milieu, m_visibles.end(), avantTriLignes);
        std::inplace_merge(m_visibles.begin(), milieu, m_visibles.end(), avantTriLignes);
    });
}

int FiltreDetailExport::ligneSource(int ARow) const
{
    return ARow >= 0 && ARow < static_cast<int>(m_visibles.size()) ? m_visibles[static_cast<size_t>(ARow)]
                                                                   : -1;
}

void FiltreDetailExport::ajouterAuxTotaux(std::size_t ADebut) const
{
    const LignesAffichees &lignes = m_lignes->lignes();
    // Withdrawn lines are skipped. Debits are summed as positive magnitudes. For example, the
    // amounts -12.5, 0 and 30 give nombre 3, debits 12.5 and credits 30; a zero counts, but in
    // neither sum.
    for (std::size_t k = ADebut; k < m_visibles.size(); ++k) {
        const auto i = static_cast<std::size_t>(m_visibles[k]);
        if (lignes.retiree(i))
            continue;
        ++m_totaux.nombre;
        const double montant = lignes.montant(i);
        if (montant < 0)
            m_totaux.debits += -montant;
        else if (montant > 0)
            m_totaux.credits += montant;
    }
}

// Summed in the shown order, once per change: lines a load adds at the end are added to
// the sums as they come.
const FiltreDetailExport::Totaux &FiltreDetailExport::totaux() const
{
    // Recomputed only after a rebuild or a reorder has marked the totals stale.
    if (!m_totauxAJour && m_lignes) {
        m_totaux = Totaux();
        ajouterAuxTotaux(0);
        m_totauxAJour = true;
    }
    return m_totaux;
}

int FiltreDetailExport::nombreNonRetirees() const
{
    return totaux().nombre;
}

double FiltreDetailExport::sommeDebits() const
{
    return totaux().debits;
}

double FiltreDetailExport::sommeCredits() const
{
    return totaux().credits;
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
    // A source row past m_positions has not yet been seen through rowsInserted, so it maps to no
    // shown row.
    if (!sourceIndex.isValid() || sourceIndex.row() >= static_cast<int>(m_positions.size()))
        return {};
    const int row = m_positions[static_cast<size_t>(sourceIndex.row())];
    return row < 0 ? QModelIndex() : createIndex(row, sourceIndex.column());
}
