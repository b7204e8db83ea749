/*
 * Exercises account listing through BridgeAccounts against the simulator started by
 * BridgeClientTest, checking three outputs together: the in-memory table FDMemTableaccount, the
 * T_COMPTES rows and the operations log, plus the CSV file in one test. The fixture loads the
 * providers and takes a token on the first lister call and reuses that token for later calls in
 * the same test. parId re-keys the in-memory table by account ID. comptes reads T_COMPTES ordered
 * by IBAN, so row indexes in the assertions follow IBAN order. The subclasses change only the
 * scenario name, which picks the simulator's starting data.
 */
#include "BridgeClientTest.h"

#include "bridge/BridgeAccounts.h"
#include "bridge/BridgeProviders.h"
#include "bridge/BridgeState.h"
#include "bridge/ConnexionsARetablir.h"
#include "db/SqlQuery.h"

#include <QFile>

#include <algorithm>

#include <nlohmann/json.hpp>

using bridgesim::FaultRule;

namespace {

// Path under which the simulator records listing requests. Fault rules and requestsTo match on it,
// so faults hit only the listing calls.
const QString kAccountsPath = QStringLiteral("/v3/aggregation/accounts");
// Checking account of item 8100101 in the default scenario. Its cards get this IBAN followed by a
// CB suffix (CB01, CB02, CB03), which is why expected values are built as kParent plus a suffix.
const QString kParent = QStringLiteral("FR7610278060440002037450180");

// One T_COMPTES row as read by comptes(), with fields in the order of the SELECT columns. solde is
// a QVariant so that a NULL balance can be checked with isNull, while the other columns are read
// as text.
struct CompteRow
{
    QString iban;
    QString account;
    QString item;
    QString type;
    QString banque;
    QVariant solde;
    QString soldeDate;
    QString finConsentement;
};

} // namespace

class AccountsTest : public BridgeClientTest
{
protected:
    // Providers are loaded and a token is taken only while m_token is empty, so every later call
    // in one test reuses the first token. obsoletes is passed straight to liste_compte to include
    // accounts whose refresh failed.
    RecuperationResultat lister(bool obsoletes)
    {
        if (m_token.isEmpty()) {
            BridgeProviders(dm()).ChargerTousLesProviders();
            m_token = token();
        }
        return BridgeAccounts(dm()).liste_compte(m_token, obsoletes);
    }
    // std::map orders by the ID string, not by table position, and a repeated ID would keep only
    // the last copy; table order is checked separately through FDMemTableaccount.
    std::map<QString, CompteBridge> parId()
    {
        std::map<QString, CompteBridge> map;
        for (const CompteBridge &c : dm().bridge().FDMemTableaccount)
            map[c.ID] = c;
        return map;
    }
    // ORDER BY iban puts kParent before kParent+"CB01" before kParent+"CB02", so in the default
    // scenario index 0 is the checking account and indexes 1 and 2 are the cards.
    std::vector<CompteRow> comptes()
    {
        std::vector<CompteRow> rows;
        SqlQuery q(dm().UnConnection_dossier(),
                   QStringLiteral("SELECT iban, account_id_bridge, item_id_bridge, type_compte, nom_banque, "
                                  "dernier_solde_bridge, dernier_solde_bridge_date, date_fin_consentement "
                                  "FROM T_COMPTES ORDER BY iban"));
        q.exec();
        while (q.next())
            rows.push_back({q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.value(5), q.text(6), q.text(7)});
        return rows;
    }

    // Empty until the first lister call; tests that call BridgeAccounts directly reuse it after
    // listing once.
    QString m_token;
};

// The scenario with accounts whose last refresh failed: 41000203 and 41000204.
class FailedRefreshTest : public AccountsTest
{
    QString scenarioName() const override { return QStringLiteral("failed-refresh"); }
};

// The scenario with accounts that have no IBAN and a card without an active checking parent.
class NoIbanTest : public AccountsTest
{
    QString scenarioName() const override { return QStringLiteral("no-iban"); }
};

// The scenario whose five items carry consent end dates relative to the fixed clock.
class ConsentsTest : public AccountsTest
{
    QString scenarioName() const override { return QStringLiteral("consents"); }
};

TEST_F(AccountsTest, CardsHangUnderTheCheckingAccountOfTheirItem)
{
    const RecuperationResultat r = lister(false);
    EXPECT_TRUE(r.complet());
    // Three accounts come back: the checking account and two cards of item 8100101, all on a
    // single page.
    EXPECT_EQ(r.lignesAjoutees, 3);

    const auto comptes = parId();
    ASSERT_EQ(comptes.size(), 3u);
    EXPECT_EQ(comptes.at(QStringLiteral("41000101")).IBAN, kParent);
    EXPECT_EQ(comptes.at(QStringLiteral("41000101")).Banque, QStringLiteral("Crédit Mutuel"));
    // A card gets its parent's IBAN plus a CB suffix; here 41000102 gets CB01 and 41000103 gets
    // CB02, and the log line below records that link.
    EXPECT_EQ(comptes.at(QStringLiteral("41000102")).IBAN, kParent + QStringLiteral("CB01"));
    EXPECT_EQ(comptes.at(QStringLiteral("41000103")).IBAN, kParent + QStringLiteral("CB02"));
    // A card's bank name is the parent's bank name followed by " / CARTE".
    EXPECT_EQ(comptes.at(QStringLiteral("41000103")).Banque, QStringLiteral("Crédit Mutuel / CARTE"));
    // IBAN_brut stays empty for a card, while IBAN holds the built pseudo-IBAN.
    EXPECT_EQ(comptes.at(QStringLiteral("41000103")).IBAN_brut, QString());
    // Solde and AccountingBalance are optionals, so comparing with a filled optional checks that
    // the value is present as well as what it is.
    EXPECT_EQ(comptes.at(QStringLiteral("41000102")).Solde, std::optional<double>(-412.18));
    EXPECT_EQ(comptes.at(QStringLiteral("41000101")).AccountingBalance, std::optional<double>(12530.35));
    EXPECT_EQ(comptes.at(QStringLiteral("41000102")).Obsolete, QStringLiteral("NON"));
    EXPECT_TRUE(logged(QStringLiteral("Carte ID=41000102 rattachée à IBAN=") + kParent + QStringLiteral("CB01")));
    EXPECT_TRUE(logged(QStringLiteral("Comptes actifs retenus : 3")));

    // The table is left in "Banque;ID" order, the order of the file.
    const auto &table = dm().bridge().FDMemTableaccount;
    EXPECT_EQ(table[0].ID, QStringLiteral("41000101"));
    EXPECT_EQ(table[2].ID, QStringLiteral("41000103"));

    const std::vector<CompteRow> rows = this->comptes();
    ASSERT_EQ(rows.size(), 3u);
    // Index 1 is the CB01 card because the rows are sorted by IBAN. Its item id and type are
    // stored next to the balance.
    EXPECT_EQ(rows[1].iban, kParent + QStringLiteral("CB01"));
    EXPECT_EQ(rows[1].account, QStringLiteral("41000102"));
    EXPECT_EQ(rows[1].item, QStringLiteral("8100101"));
    EXPECT_EQ(rows[1].type, QStringLiteral("card"));
    EXPECT_DOUBLE_EQ(rows[1].solde.toDouble(), -412.18);

    const auto sent = sim.requestsTo(kAccountsPath.toStdString());
    // A single request shows that three accounts fit in one page; the limit query value and the
    // bearer token are checked on it.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].queryValue("limit"), "500");
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + m_token.toStdString());
}

TEST_F(AccountsTest, AccountListFileIsQuotedUtf8WithCrLf)
{
    // A name with double quotes and a semicolon forces CSV quoting and escaping in the written
    // file.
    sim.updateAccount(41000101, {{"name", "Compte \"Pro\" Duval; siège"}});
    lister(false);
    QFile file(dm().chemin_releve() + QStringLiteral("liste_comptes_bridge.csv"));
    QFile golden(QStringLiteral(TRESOLINE_SOURCE_DIR "/tests/bridge/golden/liste_comptes_cards.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    const QByteArray expected = golden.readAll();
    // Splitting on '\n' leaves any '\r' inside each line, so the line-by-line loop catches a CRLF
    // mismatch and names the first line that differs. The byte comparison that follows also
    // catches extra or missing trailing lines.
    const QList<QByteArray> got = written.split('\n');
    const QList<QByteArray> want = expected.split('\n');
    for (qsizetype k = 0; k < std::min(got.size(), want.size()); ++k)
        ASSERT_EQ(got[k].toStdString(), want[k].toStdString()) << "first difference on line " << k + 1;
    EXPECT_EQ(written, expected);
    // An empty value is still written quoted, as two double-quote characters.
    EXPECT_EQ(BridgeAccounts::CsvQuote(QString()), QStringLiteral("\"\""));
}

TEST_F(AccountsTest, ACardThatDisappearsLeavesTheOtherCardItsPseudoIban)
{
    lister(false);
    // Card 41000102 (CB01) goes away and a new card 41000109 joins the same item.
    sim.removeAccount(41000102);
    sim.addAccount({{"id", 41000109}, {"item_id", 8100101}, {"name", "Nouvelle carte"}, {"type", "card"},
                    {"balance", -5.0}});
    lister(false);
    const auto comptes = parId();
    ASSERT_EQ(comptes.size(), 3u);
    EXPECT_EQ(comptes.at(QStringLiteral("41000103")).IBAN, kParent + QStringLiteral("CB02"));
    // CB01 still holds the statements of the card that left: the new card does not take it.
    EXPECT_EQ(comptes.at(QStringLiteral("41000109")).IBAN, kParent + QStringLiteral("CB03"));
    const std::vector<CompteRow> rows = this->comptes();
    // Four rows: the three current accounts plus the kept CB01 row of the removed card, which
    // sorts at index 1.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1].account, QStringLiteral("41000102"));
    EXPECT_EQ(rows[2].account, QStringLiteral("41000103"));
}

TEST_F(AccountsTest, AFailedListingKeepsThePreviousAccounts)
{
    // A first good listing fills the table, and the failing listings below must leave that table
    // as it is.
    lister(false);
    const std::vector<CompteBridge> before = dm().bridge().FDMemTableaccount;
    for (const int status : {500, 404}) {
        // Faults and log are reset on each pass, so only one status is injected and indexOf finds
        // this pass's lines.
        sim.clearFaults();
        sim.addFault(FaultRule::statusCode(kAccountsPath.toStdString(), status));
        clearLog();
        const RecuperationResultat r = lister(false);
        EXPECT_EQ(r.statut, RecuperationResultat::Statut::EchecStatut);
        EXPECT_EQ(r.statutHttp, status);
        EXPECT_EQ(dm().bridge().FDMemTableaccount.size(), before.size());
        const QStringList log = messages();
        // The failure is logged as a block: the status line, then "Response Header:" with the
        // headers on the next line, then "Response Body:" three lines after the status.
        const int at = indexOf(QStringLiteral("Response Status Code = ") + QString::number(status));
        ASSERT_GE(at, 0);
        EXPECT_EQ(log.at(at + 1), QStringLiteral("Response Header:"));
        EXPECT_EQ(log.at(at + 3), QStringLiteral("Response Body:"));
        // When that line is absent, the failed listing stopped before any accounts were selected.
        EXPECT_EQ(indexOf(QStringLiteral("Comptes actifs retenus")), -1);
    }
}

TEST_F(AccountsTest, AccountsSpreadOverSeveralPagesAreAllListed)
{
    // 520 savings accounts plus the scenario's 3 give 523, more than the 500-row page limit, so
    // the listing needs two pages and two requests.
    for (int k = 0; k < 520; ++k)
        sim.addAccount({{"item_id", 8100101}, {"name", "Livret " + std::to_string(k)}, {"type", "savings"},
                        {"iban", "FR76300040000" + std::to_string(10000000000LL + k)}, {"balance", 10.0 + k}});
    const RecuperationResultat r = lister(false);
    EXPECT_TRUE(r.complet());
    EXPECT_EQ(r.pages, 2);
    EXPECT_EQ(dm().bridge().FDMemTableaccount.size(), 523u);
    EXPECT_EQ(comptes().size(), 523u);
    EXPECT_EQ(sim.countRequests(kAccountsPath), 2);
}

TEST_F(AccountsTest, OlderBalanceDataLeavesTheRowUnchanged)
{
    // SyncCompteVersBase is called directly. Every call uses the same IBAN, so all of them act on
    // one T_COMPTES row keyed by IBAN.
    BridgeAccounts accounts(dm());
    const QString iban = QStringLiteral("FR7630004000031234567890143");
    auto sync = [&](const QString &account, const QString &item, const QString &banque, const QString &solde,
                    const QString &date) {
        accounts.SyncCompteVersBase(account, item, QStringLiteral("checking"), QStringLiteral("Compte"), banque, iban,
                                    solde, date);
    };
    // A balance written with a decimal comma, "100,50", is stored as 100.5.
    sync(QStringLiteral("1"), QString(), QStringLiteral("Banque A"), QStringLiteral("100,50"),
         QStringLiteral("2026-03-10T05:00:00Z"));
    ASSERT_EQ(comptes().size(), 1u);
    EXPECT_DOUBLE_EQ(comptes()[0].solde.toDouble(), 100.5);

    // Older data: nothing changes but the missing item id is filled.
    sync(QStringLiteral("1"), QStringLiteral("77"), QStringLiteral("Banque B"), QStringLiteral("50"),
         QStringLiteral("2026-03-09T05:00:00Z"));
    // comptes() runs the query again on each call, so this reads the row after the second sync.
    CompteRow row = comptes()[0];
    EXPECT_EQ(row.banque, QStringLiteral("Banque A"));
    EXPECT_DOUBLE_EQ(row.solde.toDouble(), 100.5);
    EXPECT_EQ(row.soldeDate, QStringLiteral("2026-03-10T05:00:00Z"));
    // The date is older than the stored one (03-09 against 03-10), so the bank, balance and date
    // are kept. Only the empty item id is filled with 77.
    EXPECT_EQ(row.item, QStringLiteral("77"));

    // Newer data updates everything.
    sync(QStringLiteral("2"), QStringLiteral("78"), QStringLiteral("Banque C"), QStringLiteral("75"),
         QStringLiteral("2026-03-11T05:00:00Z"));
    row = comptes()[0];
    EXPECT_EQ(row.banque, QStringLiteral("Banque C"));
    // The account id changes too, but the row count stays one because the IBAN is the same.
    EXPECT_EQ(row.account, QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(row.solde.toDouble(), 75.0);

    // No balance: the other columns follow whatever the date, the balance stays.
    sync(QStringLiteral("3"), QStringLiteral("79"), QStringLiteral("Banque D"), QString(), QStringLiteral("2020-01-01"));
    // With an empty balance, the 2020 date does not block the update; the stored balance of 75
    // remains.
    row = comptes()[0];
    EXPECT_EQ(row.banque, QStringLiteral("Banque D"));
    EXPECT_EQ(row.account, QStringLiteral("3"));
    EXPECT_DOUBLE_EQ(row.solde.toDouble(), 75.0);

    // No IBAN: no row.
    accounts.SyncCompteVersBase(QStringLiteral("9"), {}, {}, {}, {}, QStringLiteral("  "), QStringLiteral("1"), {});
    // An IBAN of only spaces counts as none, so no second row is created.
    EXPECT_EQ(comptes().size(), 1u);
}

TEST_F(FailedRefreshTest, FailedAccountsAreDroppedUnlessObsoleteOnesAreIncluded)
{
    // Without obsolete accounts, the two failed ones are dropped with a log line each, leaving 2
    // of the 4.
    lister(false);
    auto comptes = parId();
    EXPECT_EQ(comptes.size(), 2u);
    EXPECT_TRUE(logged(QStringLiteral("Compte ID=41000203 (status failed) ignoré")));
    EXPECT_TRUE(logged(QStringLiteral("Compte ID=41000204 (status failed) ignoré")));
    EXPECT_FALSE(logged(QStringLiteral("** Mode INCLUS OBSOLÈTES activé **")));

    // With obsoletes included, all four come back; the failed ones are flagged Obsolete "OUI" and
    // keep their status "failed".
    lister(true);
    comptes = parId();
    ASSERT_EQ(comptes.size(), 4u);
    EXPECT_EQ(comptes.at(QStringLiteral("41000203")).Obsolete, QStringLiteral("OUI"));
    EXPECT_EQ(comptes.at(QStringLiteral("41000203")).Status, QStringLiteral("failed"));
    // Included, the failed checking account is a card parent again.
    EXPECT_EQ(comptes.at(QStringLiteral("41000204")).IBAN, QStringLiteral("FR7630003036200002011784334CB01"));
    EXPECT_TRUE(logged(QStringLiteral("** Mode INCLUS OBSOLÈTES activé **")));
}

TEST_F(NoIbanTest, AccountsWithoutIbanAreListedButNotStored)
{
    // Accounts 41000302 and 41000303 stay in the in-memory table with an empty IBAN. Card 41000304
    // has no active checking parent in its item, so it is dropped from the table and logged.
    lister(false);
    const auto comptes = parId();
    EXPECT_EQ(comptes.size(), 3u);
    EXPECT_EQ(comptes.at(QStringLiteral("41000302")).IBAN, QString());
    EXPECT_EQ(comptes.at(QStringLiteral("41000303")).IBAN, QString());
    EXPECT_EQ(comptes.count(QStringLiteral("41000304")), 0u);
    EXPECT_TRUE(logged(QStringLiteral("Carte ID=41000304 (item 8100302) sans checking parent actif : ignorée")));
    // Only the account with an IBAN reaches T_COMPTES.
    const std::vector<CompteRow> rows = this->comptes();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].iban, QStringLiteral("FR7630066100210001058390186"));
}

TEST_F(ConsentsTest, ConsentEndDatesFollowTheItemsAndRaiseAlerts)
{
    lister(false);
    // The summary counts items, dates read and items without a date: here 5 items, 4 dates and 1
    // without.
    EXPECT_TRUE(logged(QStringLiteral("Dates de fin consentement Bridge mises a jour depuis les items : 5 item(s), "
                                      "4 date(s) lue(s), 1 item(s) sans date")));
    // The fixture's fixed clock sets "today", so every expected end date is an offset from it.
    const QDate today = clock.now().date();
    std::map<QString, QString> fin;
    // Rows are keyed by item id. Accounts of the same item share one date, so overwriting by a
    // later row of the same item keeps the same value.
    for (const CompteRow &row : comptes())
        fin[row.item] = row.finConsentement;
    EXPECT_EQ(fin[QStringLiteral("8100501")], today.toString(Qt::ISODate));
    EXPECT_EQ(fin[QStringLiteral("8100502")], today.addDays(10).toString(Qt::ISODate));
    EXPECT_EQ(fin[QStringLiteral("8100504")], today.addDays(-1).toString(Qt::ISODate));
    EXPECT_EQ(fin[QStringLiteral("8100505")], QString());

    // An item that loses its end date clears the accounts' date.
    sim.updateItem(8100502, {{"authentication_expires_at", "2026"}});
    // Only the items are read again here; the accounts are not listed again. An unreadable end
    // date such as "2026" clears the stored date of that item's accounts.
    BridgeAccounts(dm()).MajDatesFinConsentementDepuisItems(m_token);
    for (const CompteRow &row : comptes())
        fin[row.item] = row.finConsentement;
    EXPECT_EQ(fin[QStringLiteral("8100502")], QString());
    // The 10-day date is put back so that this item counts in the alerts below.
    sim.updateItem(8100502, {{"authentication_expires_at", today.addDays(10).toString(Qt::ISODate).toStdString() + "T00:00:00Z"}});
    BridgeAccounts(dm()).MajDatesFinConsentementDepuisItems(m_token);

    // The list starts with a leftover entry. The size of 3 afterwards, with none of them equal to
    // that entry, shows the list is replaced rather than appended to.
    QStringList alertes{QStringLiteral("reste d'un appel précédent")};
    BridgeAccounts(dm()).VerifierExpirationConsentements(alertes);
    const QString dd = QStringLiteral("dd/MM/yyyy");
    // Three of the four dated items raise an alert: the one that ended yesterday, the one ending
    // today and the one ending in 10 days. The fourth dated item and the undated one raise none.
    ASSERT_EQ(alertes.size(), 3);
    // A consent that already ended comes first, under its own tag, with the date in dd/MM/yyyy and
    // "aucune ecriture connue" because there are no known entries.
    EXPECT_EQ(alertes[0], QString(QStringLiteral("[IBAN NON SYNCHRONISE] Banque=CIC | IBAN=FR7630066100210001058390186"
                                         " | Societe= | consentement expire le ")
                              + today.addDays(-1).toString(dd)
                              + QStringLiteral(" | derniere ecriture connue=aucune ecriture connue | nouvelles ecritures "
                                               "non synchronisables avant renouvellement")));
    EXPECT_EQ(alertes[1], QString(QStringLiteral("[FIN DE CONSENTEMENT] Banque=Crédit Mutuel | "
                                                 "IBAN=FR7610278060440002037456097 | Societe= | expire dans 0 jour(s), le ")
                                  + today.toString(dd)));
    EXPECT_TRUE(alertes[2].startsWith(QStringLiteral("[FIN DE CONSENTEMENT] Banque=BNP Paribas")));
    EXPECT_TRUE(alertes[2].endsWith(QStringLiteral("expire dans 10 jour(s), le ") + today.addDays(10).toString(dd)));
    EXPECT_TRUE(logged(QStringLiteral("3 alerte(s) de consentement ajoutee(s) au rapport de synchronisation")));
}

// Each documented status that needs the holder or the bank is kept on every account of
// its connection (cards included, ids unchanged) with what to do, until it is OK again.
TEST_F(AccountsTest, AConnectionNeedingItsHolderIsKeptOnItsAccountsUntilItsItemIsOkAgain)
{
    using Action = ConnexionsARetablir::Action;
    ASSERT_TRUE(lister(false).complet());
    // Each case pairs an item status with its info and description and with the action expected to
    // be derived from them. Status 430 has empty texts, so its action can only come from the
    // number.
    const struct
    {
        int statut;
        const char *info;
        const char *description;
        Action action;
    } cas[] = {
        {1010, "SCA_REQUIRED", "Authentification forte requise", Action::Reauthentifier},
        {402, "WRONG_PWD", "Mot de passe invalide", Action::CorrigerIdentifiants},
        {429, "NEEDS_HUMAN_ACTION", "Conditions a accepter", Action::AgirSurSiteBanque},
        {430, "", "", Action::AgirSurSiteBanque},
        {1100, "PRO_ACCOUNT_LOCKED", "", Action::ValiderComptesPro},
        {1003, "BANK_IS_DOWN", "Banque indisponible", Action::Attendre},
    };
    // SCOPED_TRACE adds the status to any failure message inside the loop, because all cases share
    // the same assertions.
    for (const auto &c : cas) {
        SCOPED_TRACE(c.statut);
        // The status is set on the item in the simulator and the accounts are listed again, so the
        // stored connection comes from the listing.
        sim.setItemStatus(8100101, c.statut, c.info, c.description);
        lister(false);
        const auto connexions = ConnexionsARetablir(dm()).Lire();
        ASSERT_EQ(connexions.size(), 1u);
        const ConnexionsARetablir::Connexion &cx = connexions.front();
        EXPECT_EQ(cx.itemId, QStringLiteral("8100101"));
        EXPECT_EQ(cx.banque, QStringLiteral("Crédit Mutuel"));
        // The connection lists every account of the item, both cards included, in IBAN order.
        EXPECT_EQ(cx.ibans, (QStringList{kParent, kParent + QStringLiteral("CB01"), kParent + QStringLiteral("CB02")}));
        EXPECT_EQ(cx.statut, std::optional<int>(c.statut));
        EXPECT_EQ(cx.info, QString::fromUtf8(c.info));
        EXPECT_EQ(cx.description, QString::fromUtf8(c.description));
        EXPECT_EQ(cx.action(), c.action);
        EXPECT_TRUE(cx.ligne().contains(ConnexionsARetablir::TexteAction(c.action)));
        // The display line carries both the action text and the status number.
        EXPECT_TRUE(cx.ligne().contains(QStringLiteral("statut ") + QString::number(c.statut))) << cx.ligne().toStdString();
        // The rows keep their ids and their place.
        const std::vector<CompteRow> rows = comptes();
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].account, QStringLiteral("41000101"));
        EXPECT_EQ(rows[2].account, QStringLiteral("41000103"));
    }
    // Once the status is back to 0 and the accounts are listed again, nothing is left to restore.
    sim.setItemStatus(8100101, 0);
    lister(false);
    EXPECT_TRUE(ConnexionsARetablir(dm()).Lire().empty());
    // A connection just added or whose credentials just changed is still being refreshed.
    for (const int enCours : {-2, -3}) {
        // Statuses -2 and -3 are treated as still refreshing and are not reported.
        sim.setItemStatus(8100101, enCours);
        lister(false);
        EXPECT_TRUE(ConnexionsARetablir(dm()).Lire().empty()) << enCours;
    }
}

TEST_F(FailedRefreshTest, AFailedAccountIsNamedEvenBeforeItWasEverStoredAndByItsOwnStatusAlone)
{
    // IBAN of failed checking account 41000204, which the normal listing drops.
    const QString iban = QStringLiteral("FR7630003036200002011784334");
    lister(false);
    auto connexions = ConnexionsARetablir(dm()).Lire();
    ASSERT_EQ(connexions.size(), 1u);
    EXPECT_EQ(connexions[0].itemId, QStringLiteral("8100202"));
    EXPECT_EQ(connexions[0].banque, QStringLiteral("Société Générale"));
    // Only this IBAN is named, even though the account never reached the in-memory table as an
    // active account.
    EXPECT_EQ(connexions[0].ibans, QStringList{iban});
    EXPECT_EQ(connexions[0].statut, std::optional<int>(402));
    // info comes from the item's status_code_info in this scenario.
    EXPECT_EQ(connexions[0].info, QStringLiteral("Les identifiants bancaires doivent etre mis a jour"));
    EXPECT_EQ(connexions[0].action(), ConnexionsARetablir::Action::CorrigerIdentifiants);
    const auto rows = comptes();
    const auto row = std::find_if(rows.begin(), rows.end(), [&](const CompteRow &r) { return r.iban == iban; });
    ASSERT_NE(row, rows.end());
    // The row exists with a NULL balance, so it was stored without a balance.
    EXPECT_TRUE(row->solde.isNull());
    EXPECT_TRUE(parId().count(QStringLiteral("41000203")) == 0);

    // The item is OK but the account's last refresh still failed.
    sim.updateItem(8100202, {{"status", 0}, {"status_code_info", nullptr}});
    // The item is now at status 0 with no info text, but the account itself still shows a failed
    // refresh.
    lister(false);
    connexions = ConnexionsARetablir(dm()).Lire();
    ASSERT_EQ(connexions.size(), 1u);
    // With no item status, the reason comes from the account alone and the action is to wait.
    EXPECT_EQ(connexions[0].statut, std::nullopt);
    EXPECT_EQ(connexions[0].action(), ConnexionsARetablir::Action::Attendre);
    EXPECT_EQ(connexions[0].raison(), QStringLiteral("derniere mise a jour du compte en echec"));

    // Once the account's last refresh succeeds, the connection is gone.
    sim.updateAccount(41000203, {{"last_refresh_status", "successful"}});
    lister(false);
    EXPECT_TRUE(ConnexionsARetablir(dm()).Lire().empty());
}
