/*
 * Shows the per-account recap as a read-only grid that can be sorted on demand. m_ordre maps each
 * shown row to a row of the recap, and ordonner rebuilds it from the sort column and order the
 * model keeps. A load refills the recap between avantRechargement and apresRechargement. publier
 * appends the rows added since the last count, and reordonner keeps persistent indexes on their
 * accounts when rows move.
 */
#include "export/ui/ModeleRecapExport.h"

#include "common/FrenchFormat.h"
#include "export/RecapCompteExport.h"

#include <algorithm>
#include <numeric>

namespace {

// Field names match whatever their case, so "IBAN" and "iban" pick the same column.
bool est(const QString &AChamp, const char *ANom)
{
    return AChamp.compare(QLatin1String(ANom), Qt::CaseInsensitive) == 0;
}

} // namespace

ModeleRecapExport::ModeleRecapExport(const std::vector<RecapCompteExport> &ARecap,
                                     std::vector<ColonneGrille> AColonnes, QObject *parent)
    : QAbstractTableModel(parent), m_recap(ARecap), m_colonnes(std::move(AColonnes))
{
    ordonner();
}

void ModeleRecapExport::apresRechargement()
{
    // Sorting before endResetModel means the view's first read after the reset sees the sorted
    // order, and the sort column and order carry over across reloads.
    ordonner();
    endResetModel();
}

QVariant ModeleRecapExport::cleTri(const RecapCompteExport &r, const QString &AChamp) const
{
    // Dates sort on their ISO text, year first, so text order is date order, unlike the displayed
    // form.
    if (est(AChamp, "Date_mini"))
        return r.Date_mini.toString(Qt::ISODate);
    if (est(AChamp, "Date_maxi"))
        return r.Date_maxi.toString(Qt::ISODate);
    if (est(AChamp, "TotalDebit"))
        return r.TotalDebit;
    if (est(AChamp, "TotalCredit"))
        return r.TotalCredit;
    if (est(AChamp, "Solde_reconstitue_a_date_maxi"))
        return r.Solde_reconstitue_a_date_maxi;
    // The count goes out as a double so it takes ordonner's numeric branch; compared as text, 10
    // would sort before 9.
    if (est(AChamp, "Nbre_ecritures"))
        return static_cast<double>(r.Nbre_ecritures);
    // Other fields sort on their shown text; an unknown field gives empty text, so all its rows
    // tie.
    return texte(r, AChamp);
}

void ModeleRecapExport::ordonner()
{
    // Starts from recap order each time, with shown row i being recap row i.
    m_ordre.resize(m_recap.size());
    std::iota(m_ordre.begin(), m_ordre.end(), size_t{ 0 });
    // The initial -1, a negative column from sort, or a column past the grid all leave that order.
    if (m_colonneTri < 0 || m_colonneTri >= columnCount())
        return;
    const QString &champ = m_colonnes[static_cast<size_t>(m_colonneTri)].champ;
    const bool croissant = m_ordreTri == Qt::AscendingOrder;
    std::stable_sort(m_ordre.begin(), m_ordre.end(), [&](size_t a, size_t b) {
        const QVariant va = cleTri(m_recap[a], champ);
        const QVariant vb = cleTri(m_recap[b], champ);
        // Keys held as double compare by value; anything else compares as text, ignoring case.
        const int ecart = va.typeId() == QMetaType::Double
            ? (va.toDouble() < vb.toDouble() ? -1 : (vb.toDouble() < va.toDouble() ? 1 : 0))
            : va.toString().compare(vb.toString(), Qt::CaseInsensitive);
        // Descending flips the test rather than the order, so stable_sort still keeps tied rows in
        // recap order both ways.
        return croissant ? ecart < 0 : ecart > 0;
    });
}

void ModeleRecapExport::sort(int column, Qt::SortOrder order)
{
    // Same column and order means m_ordre is already right, so no layout change is sent.
    if (column == m_colonneTri && order == m_ordreTri)
        return;
    m_colonneTri = column;
    m_ordreTri = order;
    reordonner();
}

// The rows follow their accounts to their new places.
void ModeleRecapExport::reordonner()
{
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Each persistent index (selection, current cell) is noted as its recap row before the sort,
    // then moved to wherever that recap row lands.
    const QModelIndexList avant = persistentIndexList();
    std::vector<std::pair<size_t, int>> lignes;
    for (const QModelIndex &i : avant)
        lignes.emplace_back(m_ordre[static_cast<size_t>(i.row())], i.column());
    ordonner();
    std::vector<int> position(m_ordre.size());
    // Inverse of m_ordre, mapping a recap row to its shown row; for example, m_ordre {2,0,1} gives
    // position {1,2,0}.
    for (size_t i = 0; i < m_ordre.size(); ++i)
        position[m_ordre[i]] = static_cast<int>(i);
    QModelIndexList apres;
    for (const auto &[ligneRecap, col] : lignes)
        apres << index(position[ligneRecap], col);
    changePersistentIndexList(avant, apres);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ModeleRecapExport::publier()
{
    const size_t avant = m_ordre.size();
    // Nothing added since the last count, so no signal is sent.
    if (m_recap.size() <= avant)
        return;
    // New rows go in at the end in recap order; with 3 shown and 5 in the recap, rows 3 and 4 are
    // inserted and m_ordre gains 3 and 4, then a sorted grid moves them into place.
    beginInsertRows({}, static_cast<int>(avant), static_cast<int>(m_recap.size()) - 1);
    for (size_t i = avant; i < m_recap.size(); ++i)
        m_ordre.push_back(i);
    endInsertRows();
    if (m_colonneTri >= 0 && m_colonneTri < columnCount())
        reordonner();
}

int ModeleRecapExport::rowCount(const QModelIndex &parent) const
{
    // Counts m_ordre, not the recap, so rows a load adds stay hidden until publier or
    // apresRechargement.
    return parent.isValid() ? 0 : static_cast<int>(m_ordre.size());
}

int ModeleRecapExport::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_colonnes.size());
}

const RecapCompteExport &ModeleRecapExport::ligne(int row) const
{
    // A refill not yet bracketed by apresRechargement() reads the recap's own order.
    const auto r = static_cast<size_t>(row);
    // The second test skips entries that point past a recap that has shrunk.
    if (r < m_ordre.size() && m_ordre[r] < m_recap.size())
        return m_recap[m_ordre[r]];
    return m_recap.at(r);
}

bool ModeleRecapExport::estMontant(const QString &AChamp)
{
    return est(AChamp, "TotalDebit") || est(AChamp, "TotalCredit") || est(AChamp, "Solde_reconstitue_a_date_maxi");
}

QString ModeleRecapExport::texte(const RecapCompteExport &r, const QString &AChamp) const
{
    if (est(AChamp, "iban"))
        return r.iban;
    if (est(AChamp, "type_compte"))
        return r.type_compte;
    if (est(AChamp, "nom_banque"))
        return r.nom_banque;
    if (est(AChamp, "client_raison_sociale"))
        return r.client_raison_sociale;
    if (est(AChamp, "observation"))
        return r.observation;
    if (est(AChamp, "Date_mini"))
        return FrenchFormat::displayDate(r.Date_mini);
    if (est(AChamp, "Date_maxi"))
        return FrenchFormat::displayDate(r.Date_maxi);
    if (est(AChamp, "TotalDebit"))
        return FrenchFormat::amountComma(r.TotalDebit);
    if (est(AChamp, "TotalCredit"))
        return FrenchFormat::amountComma(r.TotalCredit);
    if (est(AChamp, "Solde_reconstitue_a_date_maxi"))
        return FrenchFormat::amountComma(r.Solde_reconstitue_a_date_maxi);
    if (est(AChamp, "Nbre_ecritures"))
        return QString::number(r.Nbre_ecritures);
    if (est(AChamp, "updated_at"))
        return r.updated_at;
    return {};
}

QVariant ModeleRecapExport::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const QString &champ = m_colonnes[static_cast<size_t>(index.column())].champ;
    if (role == Qt::DisplayRole)
        return texte(ligne(index.row()), champ);
    if (role == Qt::TextAlignmentRole) {
        // Amounts and counts align right so their digits line up.
        const bool droite = estMontant(champ) || est(champ, "Nbre_ecritures");
        return QVariant((droite ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    return {};
}

QVariant ModeleRecapExport::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_colonnes[static_cast<size_t>(section)].titre();
}
