/*
 * Table model over a LignesAffichees store for the export detail grid. Each column's field name is
 * resolved once to a Champ in the constructor, and every cell is derived on demand from the store
 * by row index. The row count lives in m_nombre: publier announces rows that a load appended, and
 * apresRechargement closes a reset with the new count, so a beginResetModel must come first.
 * Besides the display text, data serves raw values, sort keys, the withdrawn flag and the styling.
 * videPourTri and comparer let FiltreDetailExport sort the rows without building QVariants.
 */
#include "export/ui/ModeleLignesExport.h"

#include "common/FrenchFormat.h"
#include "export/LignesAffichees.h"
#include "export/OperationRetiree.h"

#include <QBrush>
#include <QColor>
#include <QFont>

namespace {

using Texte = LignesAffichees::Texte;

QVariant montant(const std::optional<double> &AValeur)
{
    // An absent amount gives an empty string rather than a null QVariant, so it shows as an empty
    // cell.
    return AValeur ? QVariant(FrenchFormat::amountComma(*AValeur)) : QVariant(QString());
}

int signe(int c)
{
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

template <typename T> int comparerValeurs(const T &a, const T &b)
{
    // Uses only operator<, so any ordered type works, and the result is -1, 0 or 1.
    return a < b ? -1 : (b < a ? 1 : 0);
}

char minuscule(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// QString::compare ignoring case, without converting ASCII texts.
int comparerSansCasse(std::string_view a, std::string_view b)
{
    // If either text is not ASCII, a case-insensitive QString compare decides. Otherwise the bytes
    // are compared after lowering A to Z, as unsigned values.
    if (!LignesAffichees::ascii(a) || !LignesAffichees::ascii(b))
        return signe(
            QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
                .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive));
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = minuscule(a[i]);
        const char y = minuscule(b[i]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter comes first. For example, "ab" against
    // "ABC" gives -1, and "abc" against "ABD" already differs at c < d.
    return comparerValeurs(a.size(), b.size());
}

} // namespace

ModeleLignesExport::ModeleLignesExport(const LignesAffichees &ALignes, std::vector<ColonneGrille> AColonnes,
                                       QObject *parent)
    : QAbstractTableModel(parent), m_lignes(ALignes), m_colonnes(std::move(AColonnes))
{
    // Resolved once here, so that data does not compare field names for every cell.
    for (const ColonneGrille &c : m_colonnes)
        m_champs.push_back(champDe(c.champ));
}

void ModeleLignesExport::apresRechargement(std::size_t ANombre)
{
    m_nombre = ANombre;
    endResetModel();
}

void ModeleLignesExport::publier(std::size_t ANombre)
{
    // The count only grows, and a smaller or equal count is ignored. For example, going from 100
    // to 150 inserts the rows 100 to 149.
    if (ANombre <= m_nombre)
        return;
    beginInsertRows({}, static_cast<int>(m_nombre), static_cast<int>(ANombre) - 1);
    m_nombre = ANombre;
    endInsertRows();
}

ModeleLignesExport::Champ ModeleLignesExport::champDe(const QString &AChamp)
{
    static const struct
    {
        const char *nom;
        Champ champ;
    } kChamps[] = {
        { "deja_exportee", Champ::Statut },    { "iban", Champ::Iban },
        { "type_compte", Champ::Type },        { "date_ecriture", Champ::DateEcriture },
        { "date_valeur", Champ::DateValeur },  { "libelle_origine", Champ::LibelleOrigine },
        { "description", Champ::Description }, { "debit", Champ::Debit },
        { "credit", Champ::Credit },           { "updated_at", Champ::UpdatedAt },
        { "reference", Champ::Reference },     { "account_id", Champ::AccountId },
        { "ecriture_id", Champ::EcritureId },
    };
    // The names match ignoring case; an unknown name gives Inconnu, which shows empty and sorts as
    // blank.
    for (const auto &c : kChamps) {
        if (AChamp.compare(QLatin1String(c.nom), Qt::CaseInsensitive) == 0)
            return c.champ;
    }
    return Champ::Inconnu;
}

LignesAffichees::Texte ModeleLignesExport::texteDe(Champ AChamp)
{
    switch (AChamp) {
    case Champ::LibelleOrigine:
        return Texte::LibelleOrigine;
    case Champ::Description:
        return Texte::Description;
    case Champ::UpdatedAt:
        return Texte::UpdatedAt;
    // Every other field falls to Reference. The shown callers pass only the four text fields here.
    default:
        return Texte::Reference;
    }
}

ModeleLignesExport::Champ ModeleLignesExport::champ(int AColonne) const
{
    // An out-of-range column gives Inconnu instead of reading past m_champs.
    return AColonne >= 0 && AColonne < columnCount() ? m_champs[static_cast<size_t>(AColonne)]
                                                     : Champ::Inconnu;
}

int ModeleLignesExport::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_nombre);
}

int ModeleLignesExport::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_colonnes.size());
}

int ModeleLignesExport::colonne(const QString &AChamp) const
{
    // The first column whose field matches, ignoring case, or -1 when none does.
    for (size_t i = 0; i < m_colonnes.size(); ++i) {
        if (m_colonnes[i].champ.compare(AChamp, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

QString ModeleLignesExport::StatutExportGetText(int ADejaExportee)
{
    return ADejaExportee == 0 ? QStringLiteral("A exporter") : QStringLiteral("Deja exportee");
}

QString ModeleLignesExport::statut(std::size_t i) const
{
    // A withdrawn line shows its withdrawal status, ahead of any bank change; a bank-modified line
    // shows the change; any other line shows its export state.
    if (m_lignes.retiree(i))
        return OperationRetiree::Statut(m_lignes.texte(i, Texte::DeletedDate));
    const OperationModifiee &modifiee = m_lignes.modifiee(i);
    return modifiee.estModifiee() ? modifiee.statut() : StatutExportGetText(m_lignes.dejaExportee(i) ? 1 : 0);
}

QVariant ModeleLignesExport::texte(std::size_t i, Champ AChamp) const
{
    switch (AChamp) {
    case Champ::Statut:
        return statut(i);
    case Champ::Iban:
        return m_lignes.compteDe(i).iban;
    case Champ::Type:
        return m_lignes.compteDe(i).type_compte;
    case Champ::DateEcriture:
        return FrenchFormat::displayDate(m_lignes.dateEcriture(i));
    case Champ::DateValeur:
        return m_lignes.dateValeur(i);
    case Champ::LibelleOrigine:
        return m_lignes.texte(i, Texte::LibelleOrigine);
    case Champ::Description:
        return m_lignes.texte(i, Texte::Description);
    case Champ::Debit:
        return montant(m_lignes.debit(i));
    case Champ::Credit:
        return montant(m_lignes.credit(i));
    case Champ::UpdatedAt:
        return m_lignes.texte(i, Texte::UpdatedAt);
    case Champ::Reference:
        return m_lignes.texte(i, Texte::Reference);
    case Champ::AccountId:
        return m_lignes.compteDe(i).account_id;
    case Champ::EcritureId:
        return QString::number(m_lignes.ecritureId(i));
    case Champ::Inconnu:
        break;
    }
    return {};
}

QVariant ModeleLignesExport::valeur(std::size_t i, Champ AChamp) const
{
    // Typed values for the amounts, the id, the status (0 or 1) and the entry date; every other
    // field returns its display text.
    switch (AChamp) {
    case Champ::Debit: {
        const auto v = m_lignes.debit(i);
        return v ? QVariant(*v) : QVariant();
    }
    case Champ::Credit: {
        const auto v = m_lignes.credit(i);
        return v ? QVariant(*v) : QVariant();
    }
    case Champ::EcritureId:
        return m_lignes.ecritureId(i);
    case Champ::Statut:
        return m_lignes.dejaExportee(i) ? 1 : 0;
    case Champ::DateEcriture:
        return m_lignes.dateEcriture(i);
    default:
        return texte(i, AChamp);
    }
}

QVariant ModeleLignesExport::cleTri(std::size_t i, Champ AChamp) const
{
    switch (AChamp) {
    case Champ::Debit:
    case Champ::Credit:
        return valeur(i, AChamp);
    case Champ::EcritureId:
        // The id is returned as a double, and the entry date as an ISO string, so that both order
        // by value.
        return static_cast<double>(m_lignes.ecritureId(i));
    case Champ::DateEcriture:
        return m_lignes.dateEcriture(i).toString(Qt::ISODate);
    default:
        return texte(i, AChamp);
    }
}

bool ModeleLignesExport::videPourTri(int ARow, int AColonne) const
{
    const auto i = static_cast<std::size_t>(ARow);
    // Status and id are never blank; an unknown field is always blank, so it sorts last.
    switch (champ(AColonne)) {
    case Champ::Statut:
    case Champ::EcritureId:
        return false;
    case Champ::Debit:
        return !m_lignes.debit(i);
    case Champ::Credit:
        return !m_lignes.credit(i);
    case Champ::DateEcriture:
        return !m_lignes.dateEcriture(i).isValid();
    case Champ::DateValeur:
        return m_lignes.dateValeur(i).isEmpty();
    case Champ::Iban:
        return m_lignes.compteDe(i).iban.isEmpty();
    case Champ::Type:
        return m_lignes.compteDe(i).type_compte.isEmpty();
    case Champ::AccountId:
        return m_lignes.compteDe(i).account_id.isEmpty();
    case Champ::LibelleOrigine:
    case Champ::Description:
    case Champ::UpdatedAt:
    case Champ::Reference:
        return m_lignes.utf8(i, texteDe(champ(AColonne))).empty();
    case Champ::Inconnu:
        return true;
    }
    return true;
}

int ModeleLignesExport::comparer(int a, int b, int AColonne) const
{
    const auto i = static_cast<std::size_t>(a);
    const auto j = static_cast<std::size_t>(b);
    const Champ c = champ(AColonne);
    switch (c) {
    case Champ::Statut:
        // When neither line is withdrawn or modified, the plain exported flag decides: false
        // before true, so "A exporter" comes first in ascending order. Otherwise the status texts
        // are compared.
        if (!m_lignes.retiree(i) && !m_lignes.retiree(j) && !m_lignes.modifiee(i).estModifiee()
            && !m_lignes.modifiee(j).estModifiee())
            return comparerValeurs(m_lignes.dejaExportee(i), m_lignes.dejaExportee(j));
        return signe(statut(i).compare(statut(j), Qt::CaseInsensitive));
    case Champ::Iban:
    case Champ::Type:
    case Champ::AccountId: {
        // Lines of the same account are equal on these columns without building their texts.
        if (m_lignes.numeroCompte(i) == m_lignes.numeroCompte(j))
            return 0;
        return signe(texte(i, c).toString().compare(texte(j, c).toString(), Qt::CaseInsensitive));
    }
    case Champ::DateEcriture:
        return comparerValeurs(m_lignes.jourEcriture(i), m_lignes.jourEcriture(j));
    case Champ::DateValeur: {
        const QDate x = m_lignes.dateValeurDate(i);
        const QDate y = m_lignes.dateValeurDate(j);
        // "dd/MM/yyyy" compares as its day, then month, then year.
        if (x.isValid() && y.isValid()) {
            if (x.day() != y.day())
                return comparerValeurs(x.day(), y.day());
            if (x.month() != y.month())
                return comparerValeurs(x.month(), y.month());
            return comparerValeurs(x.year(), y.year());
        }
        return signe(m_lignes.dateValeur(i).compare(m_lignes.dateValeur(j), Qt::CaseInsensitive));
    }
    case Champ::LibelleOrigine:
    case Champ::Description:
    case Champ::UpdatedAt:
    case Champ::Reference: {
        const Texte t = texteDe(c);
        return comparerSansCasse(m_lignes.utf8(i, t), m_lignes.utf8(j, t));
    }
    case Champ::Debit:
        // An absent amount compares as 0 here; FiltreDetailExport puts blank cells last before
        // calling comparer.
        return comparerValeurs(m_lignes.debit(i).value_or(0.0), m_lignes.debit(j).value_or(0.0));
    case Champ::Credit:
        return comparerValeurs(m_lignes.credit(i).value_or(0.0), m_lignes.credit(j).value_or(0.0));
    case Champ::EcritureId:
        return comparerValeurs(m_lignes.ecritureId(i), m_lignes.ecritureId(j));
    case Champ::Inconnu:
        break;
    }
    return 0;
}

QVariant ModeleLignesExport::data(const QModelIndex &index, int role) const
{
    // The row and column are checked against the published count and the columns, so rows the
    // store holds but has not yet announced stay empty.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const auto i = static_cast<std::size_t>(index.row());
    const Champ champ = m_champs[static_cast<size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
        return texte(i, champ);
    case RoleValeur:
        return valeur(i, champ);
    case RoleRetiree:
        return m_lignes.retiree(i);
    case Qt::TextAlignmentRole:
        // Amount columns are right-aligned; every other column is aligned left.
        if (champ == Champ::Debit || champ == Champ::Credit)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case RoleTri:
        return cleTri(i, champ);
    default:
        return apparence(i, champ, role);
    }
}

QVariant ModeleLignesExport::apparence(std::size_t i, Champ AChamp, int ARole) const
{
    const bool retiree = m_lignes.retiree(i);
    const OperationModifiee &modifiee = m_lignes.modifiee(i);
    // A bank-modified line that is not withdrawn gets an orange background on every cell, the
    // status in brown, and the explanation as its tooltip.
    if (!retiree && modifiee.estModifiee()) {
        // Changed by the bank after its export: the books hold other values.
        switch (ARole) {
        case Qt::BackgroundRole:
            return QBrush(QColor(255, 228, 181));
        case Qt::ForegroundRole:
            return QBrush(AChamp == Champ::Statut ? QColor(160, 80, 0) : QColor(0, 0, 0));
        case Qt::ToolTipRole:
            return modifiee.explication();
        default:
            return {};
        }
    }
    const bool dejaExportee = m_lignes.dejaExportee(i);
    if (!retiree) {
        // Lines already exported read as such at a glance.
        if (ARole == Qt::ForegroundRole && dejaExportee)
            return QBrush(QColor(110, 110, 110));
        if (ARole == Qt::ToolTipRole && m_lignes.future(i) && !dejaExportee)
            return QStringLiteral("Operation a venir : les releves OFX, CAMT et CFONB la portent a partir "
                                  "de son jour");
        return {};
    }
    // Withdrawn: struck out and pale, except the status that says why it is there.
    const bool estStatut = AChamp == Champ::Statut;
    switch (ARole) {
    case Qt::ForegroundRole:
        return QBrush(estStatut ? QColor(160, 30, 30) : QColor(150, 150, 150));
    case Qt::FontRole: {
        QFont police;
        // The other cells are struck out, while the status is only set in italics, so the reason
        // stays readable.
        police.setStrikeOut(!estStatut);
        police.setItalic(estStatut);
        return police;
    }
    case Qt::ToolTipRole:
        return OperationRetiree::Explication(m_lignes.texte(i, Texte::DeletedDate), dejaExportee);
    default:
        return {};
    }
}

QVariant ModeleLignesExport::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal display headers come from the columns' titles; any other request goes to the
    // base class.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_colonnes[static_cast<size_t>(section)].titre();
}
