/*
 * Reads the T_ECRITURES transactions matched by a filter into ExportLine values, one query row at
 * a time, through Lire. The filter covers IBAN, date bounds, minimum updated_at, already-exported
 * state, card type and withdrawn state. The lines fill the shared working table in m_dm.exports(),
 * or are handed out in per-IBAN batches. From the working table a display copy is sorted for the
 * grids, and a per-IBAN recap is built with balances rebuilt from T_COMPTES. ConstruireCondition
 * and lierBornes must agree on which placeholders exist. Lire, ParcourirParIban and Partages
 * depend on the ascending iban-first order of RequeteSelection. The display copy re-sorts into a
 * descending order.
 */
#include "export/ExportSelection.h"

#include "bridge/BridgeProviders.h"
#include "common/FrenchFormat.h"
#include "db/Curseur.h"
#include "db/DataModule.h"
#include "db/SqlDialecte.h"
#include "db/SqlQuery.h"
#include "export/CardRule.h"
#include "export/ExportState.h"
#include "export/LectureEcriture.h"

#include <algorithm>
#include <numeric>
#include <ranges>
#include <string>
#include <string_view>

namespace {

using namespace LectureEcriture;

// The same text as the previous line's when the bytes are the same: an account's
// lines then share one string for their IBAN, account and type.
const QString &partage(Curseur &ALigne, int AColonne, std::string &AOctets, QString &ATexte)
{
    // A column that is not stored as text is read directly. Its cached bytes are cleared so the
    // next text value is always read again.
    if (!ALigne.estTexte(AColonne)) {
        AOctets.clear();
        ATexte = ALigne.texte(AColonne);
        return ATexte;
    }
    const std::string_view octets = ALigne.utf8(AColonne);
    // The null test forces a read on the first call, when the empty cache could otherwise match an
    // empty column. When the bytes match, the previous QString is returned, so consecutive lines
    // of one account share its data.
    if (octets != AOctets || ATexte.isNull()) {
        AOctets.assign(octets);
        ATexte = ALigne.texte(AColonne);
    }
    return ATexte;
}

// Removes every ';' from the text, so "A;B" becomes "AB".
QString sansPointVirgule(QString text)
{
    return text.remove(QLatin1Char(';'));
}

// The values are positions in the SELECT list of RequeteSelection, from ecriture_id at 0 to
// COALESCE(future, 0) at 18. Adding or moving a column there means changing this enum in the same
// way.
enum Colonne {
    ColEcritureId,
    ColCompteId,
    ColDateEcriture,
    ColValueDate,
    ColDescription,
    ColAmount,
    ColProviderDescription,
    ColIdBridge,
    ColAccountId,
    ColIban,
    ColAccountType,
    ColUpdatedAt,
    ColDateExport,
    ColHeureExport,
    ColUserExport,
    ColDeletedDate,
    ColCurrencyCode,
    ColOperationType,
    ColFuture
};

// The working table's lines in an order, without copying them. (No std::views here:
// clang 14 cannot build libstdc++ 12's views, and the fuzz build uses clang.)
struct LignesOrdonnees
{
    // Only references are held, so the table and the order must outlive the range. The range
    // supports only the operations a range-for loop uses.
    const std::vector<ExportLine> &table;
    const std::vector<std::size_t> &ordre;

    struct Iterateur
    {
        const std::vector<ExportLine> *table;
        std::vector<std::size_t>::const_iterator position;
        const ExportLine &operator*() const { return (*table)[*position]; }
        Iterateur &operator++()
        {
            ++position;
            return *this;
        }
        bool operator!=(const Iterateur &AAutre) const { return position != AAutre.position; }
    };
    Iterateur begin() const { return { &table, ordre.cbegin() }; }
    Iterateur end() const { return { &table, ordre.cend() }; }
};

// Shared by the working table and its display copy, so both sort alike.
template <typename Ligne> bool avantAffichage(const Ligne &a, const Ligne &b)
{
    // Each test returns true when a's key is greater, which gives descending order. IBANs are
    // compared as text first, then entry dates, then references.
    if (const int c = a.iban.compare(b.iban); c != 0)
        return c > 0;
    if (a.Date_ecriture != b.Date_ecriture)
        return a.Date_ecriture > b.Date_ecriture;
    return a.reference.compare(b.reference) > 0;
}

// Repeated texts of the selection, kept from one line to the next.
struct Partages
{
    // The five slots are, in order, account_id, iban, account_type, currency_code and
    // operation_type, as lireLigne uses them.
    std::string octets[5];
    QString textes[5];
    // The value date shown, for the stored text and entry date it was made from: lines
    // come in date order, so consecutive lines mostly share it.
    std::string valeurOctets;
    // The cached value date depends on the entry date as well as on the stored bytes, because the
    // entry date is the fallback when the value date is missing or unreadable.
    QDate valeurEcriture;
    QString valeur;
    bool valeurLue = false;
};

bool dejaExportee(const Curseur &ALigne)
{
    // A line counts as exported as soon as any one of the three stamp columns is non-empty.
    // ConstruireCondition's filter requires all three to be blank.
    return nonVide(ALigne, ColDateExport) || nonVide(ALigne, ColHeureExport)
        || nonVide(ALigne, ColUserExport);
}

ExportLine lireLigne(Curseur &ALigne, bool ADejaExportee, Partages &APartages)
{
    ExportLine line;
    line.ecriture_id = ALigne.entier(ColEcritureId);
    line.compte_id = ALigne.entier(ColCompteId);
    line.id_bridge = ALigne.texte(ColIdBridge);
    line.deja_exportee = ADejaExportee ? 1 : 0;
    // Text columns go through dateSql on their raw UTF-8 bytes, which avoids building a QString.
    // Other storage is read as text and parsed by FrenchFormat.
    line.Date_ecriture = ALigne.estTexte(ColDateEcriture)
        ? dateSql(ALigne.utf8(ColDateEcriture))
        : FrenchFormat::parseSqlDate(ALigne.texte(ColDateEcriture));
    if (ALigne.estTexte(ColValueDate)) {
        const std::string_view octets = ALigne.utf8(ColValueDate);
        if (!APartages.valeurLue || octets != APartages.valeurOctets
            || line.Date_ecriture != APartages.valeurEcriture) {
            APartages.valeurOctets.assign(octets);
            APartages.valeurEcriture = line.Date_ecriture;
            APartages.valeur = dateValeur(octets, line.Date_ecriture);
            APartages.valeurLue = true;
        }
        line.date_valeur = APartages.valeur;
    } else {
        line.date_valeur
            = ExportSelection::DateValeurAffichee(ALigne.texte(ColValueDate), line.Date_ecriture);
    }
    line.description = sansPointVirgule(ALigne.texte(ColDescription));
    line.libelle_origine = sansPointVirgule(ALigne.texte(ColProviderDescription));
    const double amount = ALigne.reel(ColAmount);
    // The signed amount is split by sign: -12.5 gives debit 12.5, and 40 gives credit 40. Zero
    // gives neither, so a zero line has both absent.
    if (amount < 0)
        line.debit = -amount;
    else if (amount > 0)
        line.credit = amount;
    // The reference written for a line is its id_bridge.
    line.reference = line.id_bridge;
    line.account_id = partage(ALigne, ColAccountId, APartages.octets[0], APartages.textes[0]);
    line.iban = partage(ALigne, ColIban, APartages.octets[1], APartages.textes[1]);
    line.type_compte = partage(ALigne, ColAccountType, APartages.octets[2], APartages.textes[2]);
    line.updated_at = ALigne.texte(ColUpdatedAt);
    line.currency_code = partage(ALigne, ColCurrencyCode, APartages.octets[3], APartages.textes[3]);
    line.operation_type = partage(ALigne, ColOperationType, APartages.octets[4], APartages.textes[4]);
    line.future = ALigne.entier(ColFuture) != 0;
    return line;
}

// Binds exactly the placeholders that ConstruireCondition adds for the same non-empty arguments.
// Both calls must therefore receive the same trimmed and converted values.
void lierBornes(Curseur &ACurseur, const QString &AIban, const QString &ADateMin, const QString &ADateMax,
                const QString &AUpdatedAtMin)
{
    if (!AIban.isEmpty())
        ACurseur.lier(":iban", AIban);
    if (!ADateMin.isEmpty())
        ACurseur.lier(":dmin", ADateMin);
    if (!ADateMax.isEmpty())
        ACurseur.lier(":dmax", ADateMax);
    if (!AUpdatedAtMin.isEmpty())
        ACurseur.lier(":upd_min", AUpdatedAtMin);
}

} // namespace

ExportSelection::ExportSelection(DataModule &dm, Usage AUsage) : m_dm(dm), m_usage(AUsage)
{ }

// Descending on iban, then entry date, then reference, as the grids show them.
bool ExportSelection::AvantDansAffichage(const ExportDisplayLine &a, const ExportDisplayLine &b)
{
    return avantAffichage(a, b);
}

bool ExportSelection::AVenir(const ExportLine &ALigne, const QDate &AAujourdhui)
{
    // A line is pending when the bank flagged it, or when it has an entry date strictly later than
    // AAujourdhui. A line with no date and no flag is never pending.
    return ALigne.future || (ALigne.Date_ecriture.isValid() && ALigne.Date_ecriture > AAujourdhui);
}

int ExportSelection::NombreAVenir(const std::vector<ExportLine> &ALignes, const QDate &AAujourdhui)
{
    return static_cast<int>(std::ranges::count_if(ALignes, [&AAujourdhui](const ExportLine &l) {
        // Lines without an IBAN are not counted.
        return !l.iban.isEmpty() && AVenir(l, AAujourdhui);
    }));
}

QString ExportSelection::TexteAVenir(int ANombre)
{
    return QString::number(ANombre)
        + QStringLiteral(" ecriture(s) datee(s) apres aujourd'hui laissee(s) pour un prochain export");
}

QDate ExportSelection::LireDateCourte(const QString &AText)
{
    // A text without '/' is rejected before any parsing, so SQL-style dates never pass here.
    if (!AText.contains(QLatin1Char('/')))
        return {};
    const QString text = AText.trimmed();
    const QDate strict = FrenchFormat::parseDisplayDate(text);
    if (strict.isValid())
        return strict;
    // When the strict display format fails, single-digit day and month are accepted as well.
    return QDate::fromString(text, QStringLiteral("d/M/yyyy"));
}

QString ExportSelection::DateValeurAffichee(const QString &AValueDate, const QDate &ADateEcriture)
{
    if (AValueDate.isEmpty())
        return FrenchFormat::displayDate(ADateEcriture);
    const QDate courte = LireDateCourte(AValueDate);
    if (courte.isValid())
        return FrenchFormat::displayDate(courte);
    // The first ten characters are taken as year, month and day and reordered to dd/MM/yyyy
    // without being checked. A shorter unreadable text falls back to the entry date.
    if (AValueDate.size() >= 10) // read as yyyy-mm-dd..., whatever follows
        return AValueDate.mid(8, 2) + QLatin1Char('/') + AValueDate.mid(5, 2) + QLatin1Char('/')
            + AValueDate.left(4);
    return FrenchFormat::displayDate(ADateEcriture);
}

QString ExportSelection::ConstruireCondition(const QString &AIban, const QString &ADateMin,
                                             const QString &ADateMax, const QString &AUpdatedAtMin,
                                             bool AInclureDejaExportees, const QString &AFiltreType,
                                             Retrait ARetrait) const
{
    // "1 = 1" lets every clause below start with AND. Every clause also ends with a space, and
    // RequeteSelection depends on that when it appends ORDER BY directly.
    QString where = QStringLiteral("WHERE 1 = 1 ");
    where += QStringLiteral(" AND COALESCE(supprimee, 0) = 0 ");
    // A transaction the bank withdrew after we stored it must never reach a file
    // again: only the grids read the withdrawn ones, through their own selection.
    if (ARetrait == Retrait::Seules)
        where += QStringLiteral(" AND COALESCE(deleted, 0) = 1 ");
    else if (ARetrait == Retrait::Exclues)
        where += QStringLiteral(" AND COALESCE(deleted, 0) = 0 ");
    // Only "NOCARD" and "CARD", in any case and with surrounding spaces, add a filter. Any other
    // value selects every account type.
    const QString filtre = AFiltreType.trimmed().toUpper();
    if (filtre == QLatin1String("NOCARD")) {
        where += QStringLiteral(" AND ")
            + CardRule::sqlIsNotCard(QStringLiteral("account_type"), QStringLiteral("bank_name"))
            + QLatin1Char(' ');
    } else if (filtre == QLatin1String("CARD")) {
        where += QStringLiteral(" AND ") + CardRule::sqlIsCard() + QLatin1Char(' ');
    }
    if (!AInclureDejaExportees) {
        for (const char *column : { "date_export", "heure_export", "user_export" }) {
            const QString c = QLatin1String(column);
            where += QStringLiteral(" AND (") + c + QStringLiteral(" IS NULL OR TRIM(COALESCE(") + c
                + QStringLiteral(", '')) = '') ");
        }
    }
    // These placeholders are bound by lierBornes, which uses the same emptiness tests.
    if (!AIban.isEmpty())
        where += QStringLiteral(" AND iban = :iban ");
    if (!ADateMin.isEmpty())
        where += QStringLiteral(" AND date_ecriture >= :dmin ");
    if (!ADateMax.isEmpty())
        where += QStringLiteral(" AND date_ecriture <= :dmax ");
    if (!AUpdatedAtMin.isEmpty())
        where += QStringLiteral(" AND updated_at >= :upd_min ");
    return where;
}

bool ExportSelection::LireBorne(const QString &ATexte, const QString &ANom, QString &ADateSql)
{
    ADateSql.clear();
    // An empty text means no bound: the result is true and ADateSql stays empty. An unreadable
    // text is logged as ECHEC and stops the caller.
    if (ATexte.isEmpty())
        return true;
    const QDate d = LireDateCourte(ATexte);
    if (!d.isValid()) {
        logInfo(QStringLiteral("ERREUR : date ") + ANom + QStringLiteral(" invalide [") + ATexte
                    + QLatin1Char(']'),
                QStringLiteral("ECHEC"));
        return false;
    }
    ADateSql = FrenchFormat::sqlDate(d);
    return true;
}

bool ExportSelection::ConditionGrilles(const QString &AIban, const QString &ADateMinFR,
                                       const QString &ADateMaxFR, bool AInclureDejaExportees,
                                       const QString &AFiltreType, QString &ACondition, Bornes &ABornes)
{
    // On false, ACondition is left untouched. Retrait::Toutes lets the grid query see withdrawn
    // and live lines together.
    ABornes.iban = AIban.trimmed();
    if (!LireBorne(ADateMinFR.trimmed(), QStringLiteral("min"), ABornes.dateMin)
        || !LireBorne(ADateMaxFR.trimmed(), QStringLiteral("max"), ABornes.dateMax))
        return false;
    ACondition = ConstruireCondition(ABornes.iban, ABornes.dateMin, ABornes.dateMax, QString(),
                                     AInclureDejaExportees, AFiltreType, Retrait::Toutes);
    return true;
}

void ExportSelection::CompleterRecap(RecapCompteExport &ARecap)
{
    const InfosCompte infos = ChargerInfosCompte(ARecap.iban);
    ARecap.type_compte = infos.type_compte;
    ARecap.nom_banque = infos.nom_banque;
    ARecap.client_raison_sociale = infos.client_raison_sociale;
    ARecap.observation = infos.observation;
    // The balance is rebuilt from the account's opening balance. Example: opening 100, credit 50,
    // debit 30 gives 120.
    ARecap.Solde_reconstitue_a_date_maxi = infos.solde_initial + ARecap.TotalCredit - ARecap.TotalDebit;
}

void ExportSelection::JournaliserChargement(const QString &AIban, const QString &ADateMinFR,
                                            const QString &ADateMaxFR, bool AInclureDejaExportees, int ACount,
                                            int AComptesRecap)
{
    logInfo(QStringLiteral("Récap export : ") + QString::number(AComptesRecap)
            + QStringLiteral(" compte(s)"));
    LogChargement(AIban.trimmed(), ADateMinFR.trimmed(), ADateMaxFR.trimmed(), QString(),
                  AInclureDejaExportees, ACount);
}

int ExportSelection::ChargerExportEnMemTable(const QString &AIban, const QString &ADateMinFR,
                                             const QString &ADateMaxFR, const QString &AUpdatedAtMin,
                                             bool AInclureDejaExportees, const QString &AFiltreType)
{
    // The table is cleared first. A bad date bound therefore leaves it empty and returns 0, with
    // only LireBorne's error logged and no display copy rebuilt.
    std::vector<ExportLine> &table = m_dm.exports().FDMemTableExport;
    table.clear();
    if (!Lire(AIban, ADateMinFR, ADateMaxFR, AUpdatedAtMin, AInclureDejaExportees, AFiltreType,
              [&table](ExportLine &&ALigne) { table.push_back(std::move(ALigne)); }))
        return 0;
    RemplirCopieAffichage();
    const int count = static_cast<int>(table.size());
    LogChargement(AIban.trimmed(), ADateMinFR.trimmed(), ADateMaxFR.trimmed(), AUpdatedAtMin.trimmed(),
                  AInclureDejaExportees, count);
    return count;
}

int ExportSelection::ParcourirParIban(const QString &AIban, const QString &ADateMinFR,
                                      const QString &ADateMaxFR, bool AInclureDejaExportees,
                                      const QString &AFiltreType, const LotLignes &ALot)
{
    std::vector<ExportLine> lot;
    int count = 0;
    const bool lu = Lire(AIban, ADateMinFR, ADateMaxFR, QString(), AInclureDejaExportees, AFiltreType,
                         [&](ExportLine &&ALigne) {
                             // A batch closes when the IBAN changes. This depends on
                             // RequeteSelection ordering by iban first, so each IBAN forms one
                             // batch, and lines without an IBAN form a batch of their own.
                             if (!lot.empty() && lot.back().iban != ALigne.iban) {
                                 // The batch is cleared after the callback returns, so ALot must
                                 // copy whatever it keeps.
                                 ALot(lot);
                                 lot.clear();
                             }
                             lot.push_back(std::move(ALigne));
                             ++count;
                         });
    // A bad date bound returns 0 before any batch is delivered, even if the query was never run.
    if (!lu)
        return 0;
    if (!lot.empty())
        ALot(lot);
    LogChargement(AIban.trimmed(), ADateMinFR.trimmed(), ADateMaxFR.trimmed(), QString(),
                  AInclureDejaExportees, count);
    return count;
}

int ExportSelection::NombreComptes(const QString &AIban, const QString &ADateMinFR, const QString &ADateMaxFR,
                                   bool AInclureDejaExportees, const QString &AFiltreType, bool AParCompte)
{
    const QString iban = AIban.trimmed();
    QString dateMin;
    QString dateMax;
    const QDate min = LireDateCourte(ADateMinFR.trimmed());
    const QDate max = LireDateCourte(ADateMaxFR.trimmed());
    // An unreadable bound makes the count 0 without any log, unlike Lire, which logs through
    // LireBorne.
    if ((!ADateMinFR.trimmed().isEmpty() && !min.isValid())
        || (!ADateMaxFR.trimmed().isEmpty() && !max.isValid()))
        return 0;
    if (min.isValid())
        dateMin = FrenchFormat::sqlDate(min);
    if (max.isValid())
        dateMax = FrenchFormat::sqlDate(max);
    // When counting by IBAN, blank IBANs are excluded, so lines without an IBAN do not count as an
    // account. When counting by compte_id they do count.
    const QString compte = AParCompte ? QStringLiteral("compte_id") : QStringLiteral("iban");
    Curseur query(m_dm.UnConnection_dossier(),
                  QStringLiteral("SELECT COUNT(DISTINCT ") + compte + QStringLiteral(") FROM T_ECRITURES ")
                      + ConstruireCondition(iban, dateMin, dateMax, QString(), AInclureDejaExportees,
                                            AFiltreType, Retrait::Exclues)
                      + (AParCompte ? QString() : QStringLiteral(" AND TRIM(COALESCE(iban, '')) <> '' ")));
    lierBornes(query, iban, dateMin, dateMax, QString());
    return query.suivante() ? static_cast<int>(query.entier(0)) : 0;
}

bool ExportSelection::Lire(const QString &AIban, const QString &ADateMinFR, const QString &ADateMaxFR,
                           const QString &AUpdatedAtMin, bool AInclureDejaExportees,
                           const QString &AFiltreType, const std::function<void(ExportLine &&)> &AParLigne)
{
    const QString iban = AIban.trimmed();
    const QString updatedAtMin = AUpdatedAtMin.trimmed();
    QString dateMin;
    QString dateMax;
    if (!LireBorne(ADateMinFR.trimmed(), QStringLiteral("min"), dateMin)
        || !LireBorne(ADateMaxFR.trimmed(), QStringLiteral("max"), dateMax))
        return false;

    Curseur query(
        m_dm.UnConnection_dossier(),
        RequeteSelection(m_dm.UnConnection_dossier(),
                         ConstruireCondition(iban, dateMin, dateMax, updatedAtMin, AInclureDejaExportees,
                                             AFiltreType, Retrait::Exclues)));
    lierBornes(query, iban, dateMin, dateMax, updatedAtMin);
    // Every line of an office may be selected: only a page of them is held at once.
    query.parPages(2000);

    Partages partages;
    std::size_t lues = 0;
    while (query.suivante()) {
        // The stamp is read for every row because lireLigne stores it in deja_exportee. When
        // re-export is not allowed, any row that still shows a stamp is skipped here as well.
        const bool deja = dejaExportee(query);
        if (deja && !AInclureDejaExportees)
            continue;
        AParLigne(lireLigne(query, deja, partages));
        if (++lues % 1000 == 0)
            m_dm.idle();
    }
    return true;
}

int ExportSelection::ChargerLignesRetirees(const QString &AIban, const QString &ADateMinFR,
                                           const QString &ADateMaxFR, bool AInclureDejaExportees,
                                           const QString &AFiltreType)
{
    std::vector<ExportDisplayLine> &retirees = m_dm.exports().lignesRetirees;
    // The list is cleared first, so a bad bound returns 0 and leaves it empty.
    retirees.clear();
    // The export selection has already logged a bad date; nothing more to say here.
    const QString iban = AIban.trimmed();
    QString bornes[2];
    const QString textes[2] = { ADateMinFR.trimmed(), ADateMaxFR.trimmed() };
    for (int i = 0; i < 2; ++i) {
        if (textes[i].isEmpty())
            continue;
        const QDate d = LireDateCourte(textes[i]);
        if (!d.isValid())
            return 0;
        bornes[i] = FrenchFormat::sqlDate(d);
    }

    Curseur query(m_dm.UnConnection_dossier(),
                  RequeteSelection(m_dm.UnConnection_dossier(),
                                   ConstruireCondition(iban, bornes[0], bornes[1], QString(),
                                                       AInclureDejaExportees, AFiltreType, Retrait::Seules)));
    lierBornes(query, iban, bornes[0], bornes[1], QString());
    Partages partages;
    while (query.suivante()) {
        const bool deja = dejaExportee(query);
        if (deja && !AInclureDejaExportees)
            continue;
        ExportDisplayLine ligne(lireLigne(query, deja, partages));
        ligne.retiree = true;
        ligne.deleted_date = query.texte(ColDeletedDate).trimmed();
        retirees.push_back(std::move(ligne));
    }
    // Stable sorting keeps the SQL order among lines with equal keys, as the display copy does.
    std::stable_sort(retirees.begin(), retirees.end(), AvantDansAffichage);
    return static_cast<int>(retirees.size());
}

QString ExportSelection::RequeteSelection(const QSqlDatabase &ADb, const QString &ACondition)
{
    // The column order here defines the Colonne enum. The ascending iban, compte_id, date, id
    // order keeps each account's lines together, which the batching and text sharing rely on.
    return QStringLiteral("SELECT ecriture_id, compte_id, date_ecriture, value_date, "
                          "description, amount, provider_description, id_bridge, account_id, "
                          "iban, account_type, updated_at, date_export, heure_export, "
                          "user_export, deleted_date, currency_code, operation_type, "
                          "COALESCE(future, 0) FROM T_ECRITURES ")
        + ACondition + QStringLiteral("ORDER BY ")
        + SqlDialecte::ordre(ADb, QStringLiteral("iban, compte_id, date_ecriture, ecriture_id"));
}

void ExportSelection::LogChargement(const QString &AIban, const QString &ADateMinFR,
                                    const QString &ADateMaxFR, const QString &AUpdatedAtMin,
                                    bool AInclureDejaExportees, int ACount)
{
    logInfo(QStringLiteral("--- Chargement mémoire ---"));
    logInfo(QStringLiteral("IBAN : ") + (AIban.isEmpty() ? QStringLiteral("(tous)") : AIban));
    logInfo(QStringLiteral("Date min : ") + (ADateMinFR.isEmpty() ? QStringLiteral("(aucune)") : ADateMinFR));
    logInfo(QStringLiteral("Date max : ") + (ADateMaxFR.isEmpty() ? QStringLiteral("(aucune)") : ADateMaxFR));
    if (!AUpdatedAtMin.isEmpty())
        logInfo(QStringLiteral("updated_at min : ") + AUpdatedAtMin);
    logInfo(
        AInclureDejaExportees
            ? QStringLiteral("Mode réexport niveau 9 : les écritures déjà exportées peuvent être incluses")
            : QStringLiteral("Mode export normal : seules les écritures non exportées sont chargées"));
    logInfo(QStringLiteral("Chargées : ") + QString::number(ACount) + QStringLiteral(" écritures"));
}

void ExportSelection::RemplirCopieAffichage()
{
    const std::vector<ExportLine> &table = m_dm.exports().FDMemTableExport;
    std::vector<ExportDisplayLine> &copie = m_dm.exports().KBMemTableExportFinal;
    copie.clear();
    // Sort positions rather than whole lines: moving lines of many strings around
    // in the merge costs far more than the comparisons.
    std::vector<std::size_t> ordre(table.size());
    // ordre starts as 0..n-1. Sorting these positions with the display comparison leaves the table
    // itself in SQL order.
    std::iota(ordre.begin(), ordre.end(), std::size_t{ 0 });
    std::stable_sort(ordre.begin(), ordre.end(),
                     [&table](std::size_t a, std::size_t b) { return avantAffichage(table[a], table[b]); });
    // The withdrawn lines shown beside the display copy belong to its selection.
    m_dm.exports().lignesRetirees.clear();
    // For file production no display copy is built, and it stays cleared. Only the recap is
    // filled, walking the table through the sorted positions.
    if (m_usage == Usage::Fichiers) {
        RemplirRecap(LignesOrdonnees{ table, ordre });
        return;
    }
    copie.reserve(table.size());
    for (const std::size_t i : ordre)
        copie.emplace_back(table[i]);
    // The recap is built from the finished copy, so it follows the display order.
    MarquerModifieesApresExport(copie);
    RemplirRecapComptesExport();
}

// The few lines the bank changed after their last export carry what they were then.
void ExportSelection::MarquerModifieesApresExport(std::vector<ExportDisplayLine> &ALignes)
{
    // One query reads every marked row in the table, not only the selected ones. The lines are
    // then matched by id through a hash.
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT ecriture_id, modif_banque_le, modif_banque_ancienne_date, "
                                  "modif_banque_ancien_montant, modif_banque_ancien_libelle FROM T_ECRITURES "
                                  "WHERE modif_banque_le IS NOT NULL"));
    query.exec();
    QHash<qint64, OperationModifiee> modifiees;
    while (query.next()) {
        modifiees.insert(query.value(0).toLongLong(),
                         { query.text(1), FrenchFormat::parseSqlDate(query.text(2)),
                           query.value(3).toDouble(), query.text(4) });
    }
    // With no marked row, the lines keep their default OperationModifiee.
    if (modifiees.isEmpty())
        return;
    for (ExportDisplayLine &ligne : ALignes) {
        if (const auto it = modifiees.constFind(ligne.ecriture_id); it != modifiees.constEnd())
            ligne.modifiee = *it;
    }
}

ExportSelection::InfosCompte ExportSelection::ChargerInfosCompte(const QString &AIban)
{
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT nom_banque, type_compte, client_raison_sociale, observation, "
                                  "solde_initial FROM T_COMPTES WHERE iban = :iban "
                                  "ORDER BY compte_id LIMIT 1"));
    query.bind(QStringLiteral(":iban"), AIban).exec();
    InfosCompte infos;
    // An IBAN with no account row returns default-constructed infos.
    if (query.next()) {
        // The stored bank name goes through BridgeProviders, which resolves its display name.
        infos.nom_banque = BridgeProviders(m_dm).ResoudreNomBanque(query.text(0));
        infos.type_compte = query.text(1);
        infos.client_raison_sociale = query.text(2);
        infos.observation = query.text(3);
        infos.solde_initial = query.value(4).toDouble(); // null reads as 0
    }
    return infos;
}

void ExportSelection::EcrireLigneRecap(RecapCompteExport &ARecap, const InfosCompte &AInfos)
{
    // The row is completed in place before a copy is pushed into the recap table.
    if (ARecap.iban.isEmpty())
        return; // lines without IBAN get no recap row
    ARecap.type_compte = AInfos.type_compte;
    ARecap.nom_banque = AInfos.nom_banque;
    ARecap.client_raison_sociale = AInfos.client_raison_sociale;
    ARecap.observation = AInfos.observation;
    ARecap.Solde_reconstitue_a_date_maxi = AInfos.solde_initial + ARecap.TotalCredit - ARecap.TotalDebit;
    m_dm.exports().kMemetablerecapcomptesexport.push_back(ARecap);
}

void ExportSelection::RemplirRecapComptesExport()
{
    RemplirRecap(m_dm.exports().KBMemTableExportFinal);
}

// One recap row per IBAN met in ALignes, lines of the display copy's order.
template <typename Lignes> void ExportSelection::RemplirRecap(const Lignes &ALignes)
{
    std::vector<RecapCompteExport> &recap = m_dm.exports().kMemetablerecapcomptesexport;
    recap.clear();
    RecapCompteExport courant;
    InfosCompte infos;
    bool ouvert = false;
    for (const auto &line : ALignes) {
        // A new row opens when the IBAN changes. Lines arrive grouped by IBAN, so each IBAN gives
        // one row and one ChargerInfosCompte query.
        if (!ouvert || line.iban != courant.iban) {
            if (ouvert)
                EcrireLigneRecap(courant, infos);
            courant = RecapCompteExport();
            courant.iban = line.iban;
            infos = line.iban.isEmpty() ? InfosCompte() : ChargerInfosCompte(line.iban);
            ouvert = true;
        }
        ++courant.Nbre_ecritures;
        // Lines without an entry date count in Nbre_ecritures and the totals but leave Date_mini
        // and Date_maxi unchanged.
        if (line.Date_ecriture.isValid()) {
            if (!courant.Date_mini.isValid() || line.Date_ecriture < courant.Date_mini)
                courant.Date_mini = line.Date_ecriture;
            if (!courant.Date_maxi.isValid() || line.Date_ecriture > courant.Date_maxi)
                courant.Date_maxi = line.Date_ecriture;
        }
        if (line.debit)
            courant.TotalDebit += *line.debit;
        if (line.credit)
            courant.TotalCredit += *line.credit;
        // updated_at keeps the greatest value by plain text comparison.
        if (line.updated_at.compare(courant.updated_at) > 0)
            courant.updated_at = line.updated_at;
    }
    // The last group is written here, because the loop writes a group only when the next one
    // opens.
    if (ouvert)
        EcrireLigneRecap(courant, infos);

    logInfo(QStringLiteral("Récap export : ") + QString::number(recap.size()) + QStringLiteral(" compte(s)"));
}

void ExportSelection::ChargerComptesEnListe(std::vector<CompteChoix> &AListe)
{
    AListe.clear();
    // The first entry has an empty IBAN. Passed on as a filter, it adds no IBAN clause, so every
    // account is selected.
    AListe.push_back({ QStringLiteral("-- Tous les comptes --"), QString() });
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT iban, type_compte, nom_banque, client_raison_sociale "
                                  "FROM T_COMPTES ORDER BY ")
                       + SqlDialecte::ordre(m_dm.UnConnection_dossier(), QStringLiteral("nom_banque, iban")));
    query.exec();
    const BridgeProviders catalogue(m_dm);
    while (query.next()) {
        const QString iban = query.text(0);
        const QString titulaire = query.text(3);
        QString caption = iban + QStringLiteral("  [") + catalogue.ResoudreNomBanque(query.text(2));
        if (!titulaire.isEmpty())
            caption += QStringLiteral(" / ") + titulaire;
        // The caption reads "IBAN  [bank / holder]  (type)". The " / holder" part is left out when
        // there is no holder.
        caption += QStringLiteral("]  (") + query.text(1) + QLatin1Char(')');
        AListe.push_back({ caption, iban });
    }
}

void ExportSelection::ChargerChoixComptes(const QString &ARequete, const QString &APremier, bool AAvecType,
                                          std::vector<CompteChoix> &AListe)
{
    AListe.clear();
    AListe.push_back({ APremier, QString() });
    // Columns are read by name, so ARequete must return iban, client_raison_sociale and
    // nom_banque, plus type_compte when AAvecType is set. The bank name is shown as stored,
    // without resolution through BridgeProviders.
    SqlQuery query(m_dm.UnConnection_dossier(), ARequete);
    query.exec();
    while (query.next()) {
        const QString iban = query.text(QStringLiteral("iban"));
        const QString titulaire = query.text(QStringLiteral("client_raison_sociale")).trimmed();
        QString caption = iban + QStringLiteral("  [") + query.text(QStringLiteral("nom_banque"));
        if (!titulaire.isEmpty())
            caption += QStringLiteral(" / ") + titulaire;
        caption += QLatin1Char(']');
        if (AAvecType)
            caption += QStringLiteral("  (") + query.text(QStringLiteral("type_compte")) + QLatin1Char(')');
        AListe.push_back({ caption, iban });
    }
}

void ExportSelection::logInfo(const QString &AMessage, const QString &AResultat)
{
    // Every message is logged at level INFO under the source "DataModule", with AResultat as its
    // result.
    m_dm.LogOperation(QStringLiteral("INFO"), AMessage, AResultat, QStringLiteral("DataModule"));
}
