/*
 * Table model for the accounts grid. charger takes the rows, derives each row's shown bank name
 * and its consent state from date_fin_consentement, and moves accounts to act on (red consent or a
 * connection to restore) to the top. The six per-row vectors stay parallel because permuter
 * reorders them together. m_rangs gives each row's rank in that loaded order; sort starts from it
 * and uses it to move persistent indexes with their rows. data turns consent states, balance gaps
 * and connection notes into colours, marks and tooltips.
 */
#include "app/ui/ComptesModel.h"

#include <QColor>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <numeric>

ComptesModel::ComptesModel(QObject *parent) : QAbstractTableModel(parent) {}

void ComptesModel::charger(const QStringList &champs, std::vector<std::vector<QVariant>> lignes,
                           const QDate &today, const NomBanque &nomBanque, std::vector<QString> ecartsSolde,
                           std::vector<QString> connexions)
{
    beginResetModel();
    m_champs = champs;
    m_titres = champs;
    m_lignes = std::move(lignes);
    m_colBanque = colonne(QStringLiteral("nom_banque"));
    m_colIban = colonne(QStringLiteral("iban"));
    m_ecartsSolde = std::move(ecartsSolde);
    // Padding to the row count lets data() index these by row even when the caller passes shorter
    // or empty vectors.
    m_ecartsSolde.resize(m_lignes.size());
    m_connexions = std::move(connexions);
    m_connexions.resize(m_lignes.size());
    const int colFin = colonne(QStringLiteral("date_fin_consentement"));
    m_banques.assign(m_lignes.size(), QString());
    m_etats.assign(m_lignes.size(), Consentement::Aucun);
    for (size_t r = 0; r < m_lignes.size(); ++r) {
        if (m_colBanque >= 0) {
            const QString stocke = m_lignes[r][static_cast<size_t>(m_colBanque)].toString();
            // Without a name function, the stored bank name is shown.
            m_banques[r] = nomBanque ? nomBanque(stocke) : stocke;
        }
        if (colFin >= 0)
            m_etats[r] = etatConsentement(m_lignes[r][static_cast<size_t>(colFin)], today);
    }
    // Among two hundred accounts, those to act on must not be scattered.
    std::vector<size_t> ordre(m_lignes.size());
    std::iota(ordre.begin(), ordre.end(), size_t{ 0 });
    // The partition is stable, so accounts to act on come first and each group keeps the order of
    // the rows received.
    std::stable_partition(ordre.begin(), ordre.end(),
                          [this](size_t r) { return aTraiter(static_cast<int>(r)); });
    permuter(ordre);
    // m_rangs is rebuilt after permuter, so this partitioned order becomes ranks 0 to n-1, the
    // order that a sort without a valid column returns to.
    m_rangs.resize(m_lignes.size());
    std::iota(m_rangs.begin(), m_rangs.end(), size_t{ 0 });
    endResetModel();
}

bool ComptesModel::aTraiter(int row) const
{
    return consentement(row) == Consentement::Rouge || !connexionARetablir(row).isEmpty();
}

void ComptesModel::permuter(const std::vector<size_t> &ordre)
{
    // A vector whose size differs from the order is left as it is; in charger this is m_rangs
    // before it is resized.
    const auto appliquer = [&ordre](auto &v) {
        if (v.size() != ordre.size())
            return;
        std::remove_reference_t<decltype(v)> trie;
        trie.reserve(v.size());
        for (size_t r : ordre)
            trie.push_back(std::move(v[r]));
        v = std::move(trie);
    };
    appliquer(m_lignes);
    appliquer(m_banques);
    appliquer(m_etats);
    appliquer(m_ecartsSolde);
    appliquer(m_connexions);
    appliquer(m_rangs);
}

std::vector<size_t> ComptesModel::ordreDocumente() const
{
    // Inverts the ranks into the list of current rows in rank order: m_rangs {2, 0, 1} gives {1,
    // 2, 0}.
    std::vector<size_t> ordre(m_rangs.size());
    for (size_t r = 0; r < m_rangs.size(); ++r)
        ordre[m_rangs[r]] = r;
    return ordre;
}

QVariant ComptesModel::cleTri(size_t row, int col) const
{
    const QVariant v = m_lignes[row][static_cast<size_t>(col)];
    // Numbers sort as doubles. In a column whose name starts with date, a readable date sorts as
    // its yyyy-MM-dd text, which orders like the date itself. The bank column sorts by its
    // displayed name.
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        return v.toDouble();
    if (m_champs.at(col).startsWith(QLatin1String("date"), Qt::CaseInsensitive)) {
        const QDate d = lireDate(v);
        return d.isValid() ? d.toString(Qt::ISODate) : v.toString();
    }
    return col == m_colBanque ? m_banques[row] : v.toString();
}

void ComptesModel::sort(int column, Qt::SortOrder order)
{
    if (m_lignes.empty())
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The rank of each persistent index's row is recorded before rows move, so the index can
    // follow its row afterwards.
    const QModelIndexList avant = persistentIndexList();
    std::vector<size_t> rangsAvant;
    for (const QModelIndex &i : avant)
        rangsAvant.push_back(m_rangs[static_cast<size_t>(i.row())]);
    // Sorting starts from rank order, not the current order, and is stable, so equal keys keep the
    // partitioned order whatever the previous sort was; a column outside the range just restores
    // that order.
    std::vector<size_t> ordre = ordreDocumente();
    if (column >= 0 && column < columnCount()) {
        const bool croissant = order == Qt::AscendingOrder;
        std::stable_sort(ordre.begin(), ordre.end(), [this, column, croissant](size_t a, size_t b) {
            const QVariant va = cleTri(a, column);
            const QVariant vb = cleTri(b, column);
            const int ecart = va.typeId() == QMetaType::Double
                ? (va.toDouble() < vb.toDouble() ? -1 : (vb.toDouble() < va.toDouble() ? 1 : 0))
                : va.toString().compare(vb.toString(), Qt::CaseInsensitive);
            // Descending uses ecart > 0 rather than negating the ascending test, so ties stay in
            // rank order both ways.
            return croissant ? ecart < 0 : ecart > 0;
        });
    }
    permuter(ordre);
    // position maps each rank to its new row, so the persistent index whose row had rank k moves
    // to position[k] in its own column.
    std::vector<int> position(m_rangs.size());
    for (size_t r = 0; r < m_rangs.size(); ++r)
        position[m_rangs[r]] = static_cast<int>(r);
    QModelIndexList apres;
    for (int k = 0; k < avant.size(); ++k)
        apres << index(position[rangsAvant[static_cast<size_t>(k)]], avant[k].column());
    changePersistentIndexList(avant, apres);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ComptesModel::vider()
{
    // Reloads with no fields and no rows, going through the same reset signals as any load.
    charger({}, {}, {}, {});
}

int ComptesModel::colonne(const QString &champ) const
{
    // The argument is trimmed and compared without regard to case; the first matching field wins,
    // and -1 means none matched.
    for (int i = 0; i < m_champs.size(); ++i)
        if (m_champs.at(i).compare(champ.trimmed(), Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant ComptesModel::valeur(int row, const QString &champ) const
{
    const int col = colonne(champ);
    if (row < 0 || row >= rowCount() || col < 0)
        return {};
    return m_lignes[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

ComptesModel::Consentement ComptesModel::consentement(int row) const
{
    if (row < 0 || row >= rowCount())
        return Consentement::Aucun;
    return m_etats[static_cast<size_t>(row)];
}

QString ComptesModel::ecartSolde(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_ecartsSolde[static_cast<size_t>(row)];
}

QString ComptesModel::connexionARetablir(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return m_connexions[static_cast<size_t>(row)];
}

QDate ComptesModel::lireDate(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDate)
        return value.toDate();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().date();
    const QString text = value.toString().trimmed();
    if (text.isEmpty())
        return {};
    // dd/MM/yyyy is tried first, then the first ten characters as yyyy-MM-dd, so a text with a
    // time after the date still gives the date.
    QDate date = QDate::fromString(text, QStringLiteral("dd/MM/yyyy"));
    if (!date.isValid())
        date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
    return date;
}

ComptesModel::Consentement ComptesModel::etatConsentement(const QVariant &value, const QDate &today)
{
    const QDate fin = lireDate(value);
    if (!fin.isValid() || !today.isValid())
        return Consentement::Aucun;
    // A date already past is Rouge; up to kJoursAlerte days ahead, both ends included, it is
    // Orange, so an end date of today is Orange, not Rouge.
    if (fin < today)
        return Consentement::Rouge;
    if (fin <= today.addDays(kJoursAlerte))
        return Consentement::Orange;
    return Consentement::Aucun;
}

int ComptesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_lignes.size());
}

int ComptesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_champs.size());
}

QString ComptesModel::affichage(int row, int col) const
{
    if (col == m_colBanque)
        return m_banques[static_cast<size_t>(row)];
    const QVariant v = m_lignes[static_cast<size_t>(row)][static_cast<size_t>(col)];
    if (v.isNull())
        return {};
    // Doubles show two decimals in the default locale's format.
    if (v.typeId() == QMetaType::Double)
        return QLocale().toString(v.toDouble(), 'f', 2);
    const QString text = v.toString();
    // Stored dates are shown the French way.
    static const QRegularExpression isoDate(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // Only an exact yyyy-MM-dd text in a date column is rewritten; other texts are shown as
    // stored.
    if (m_champs.at(col).startsWith(QLatin1String("date"), Qt::CaseInsensitive) && isoDate.match(text).hasMatch()) {
        const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            return d.toString(QStringLiteral("dd/MM/yyyy"));
    }
    return text;
}

QVariant ComptesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const Consentement etat = m_etats[static_cast<size_t>(index.row())];
    const QString &ecart = m_ecartsSolde[static_cast<size_t>(index.row())];
    // The balance-gap mark sits on the IBAN cell and the connection mark on the bank cell, while
    // the consent colours below cover the whole row.
    const bool marque = !ecart.isEmpty() && index.column() == m_colIban;
    const QString &connexion = m_connexions[static_cast<size_t>(index.row())];
    const bool marqueConnexion = !connexion.isEmpty() && index.column() == m_colBanque;
    switch (role) {
    case Qt::DisplayRole:
        return affichage(index.row(), index.column());
    case Qt::ToolTipRole:
        if (marque)
            return QString(
                ecart
                + QStringLiteral("\nLes ecritures enregistrees n'expliquent pas le solde de la banque : "
                                 "ligne manquante ou en double ?"));
        if (marqueConnexion)
            return connexion;
        // Other cells use their display text as tooltip.
        return affichage(index.row(), index.column());
    case Qt::DecorationRole:
        if (marque)
            return QColor(220, 53, 69);
        if (marqueConnexion)
            return QColor(255, 128, 0);
        return {};
    case Qt::BackgroundRole:
        if (etat == Consentement::Rouge)
            return QColor(220, 53, 69);
        if (etat == Consentement::Orange)
            return QColor(255, 192, 0);
        return {};
    case Qt::ForegroundRole:
        if (etat == Consentement::Rouge)
            return QColor(Qt::white);
        if (etat == Consentement::Orange)
            return QColor(Qt::black);
        return {};
    case Qt::TextAlignmentRole: {
        const QVariant v = m_lignes[static_cast<size_t>(index.row())][static_cast<size_t>(index.column())];
        // Numeric values are right-aligned; the others keep the view's default.
        if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    default:
        return {};
    }
}

QVariant ComptesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Anything other than horizontal display titles goes to the base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_titres.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_titres.at(section);
}

bool ComptesModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_titres.size())
        return false;
    // m_titres is a separate copy of the field names, so a renamed title does not change what
    // colonne and the date tests match.
    m_titres[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}
