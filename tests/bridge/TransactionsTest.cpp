/*
 * Checks BridgeTransactions' paginated reads of /v3/aggregation/transactions into the row table
 * dm().bridge().FDMemTable1. Two reads are covered: the full first read (bootstrap) and the
 * incremental read with an optional since value. The fixture loads the provider catalogue and a
 * token, so rows get resolved bank names. addTransactions feeds the simulator extra transactions
 * dated back from the manual clock. The tests cover the columns copied from the account table,
 * deleted transactions set aside in retraits, the row cap and its status, and the since parameter.
 * They also cover rows of unknown accounts, values that cannot be read and end the walk, and the
 * exact id match in LookupCompteActif.
 */
#include "BridgeClientTest.h"

#include "bridge/BridgeAccounts.h"
#include "bridge/BridgeProviders.h"
#include "bridge/BridgeState.h"
#include "bridge/BridgeTransactions.h"

#include <nlohmann/json.hpp>

#include <limits>

using bridgesim::FaultRule;
using Statut = RecuperationResultat::Statut;

namespace {

// Kept as std::string for the simulator's request filters.
const std::string kTransactionsPath = "/v3/aggregation/transactions";
// The IBAN that rows of account 41000101 get; the card account 41000102's IBAN extends it.
const QString kParent = QStringLiteral("FR7610278060440002037450180");

} // namespace

class TransactionsTest : public BridgeClientTest
{
protected:
    // The catalogue is loaded so bank names in rows can be resolved, then a token is taken for the
    // walks.
    void SetUp() override
    {
        BridgeClientTest::SetUp();
        BridgeProviders(dm()).ChargerTousLesProviders();
        m_token = token();
    }
    // The table every walk appends to.
    TableTransactions &rows() { return dm().bridge().FDMemTable1; }
    // Adds count transactions to the simulator, the k-th dated k days before today with amount
    // -1.5 - k. With deletedEvery n, ranks where k % n == 0 are marked deleted, and 0 marks none.
    // For 500 and 167 that is ranks 0, 167 and 334.
    void addTransactions(std::int64_t account, int count, int deletedEvery = 0)
    {
        for (int k = 0; k < count; ++k) {
            nlohmann::json t
                = { { "account_id", account },
                    { "date", clock.now().date().addDays(-k).toString(Qt::ISODate).toStdString() },
                    { "amount", -1.5 - k },
                    { "clean_description", "Ligne " + std::to_string(k) } };
            if (deletedEvery && k % deletedEvery == 0)
                t["deleted"] = true;
            sim.addTransaction(t);
        }
    }

    QString m_token;
};

TEST_F(TransactionsTest, BootstrapFillsTheRowsWithTheAccountColumns)
{
    BridgeTransactions transactions(dm());
    // A cap of 10000 rows, far above the two rows the card account has, so the read is complete.
    const RecuperationResultat r
        = transactions.aggregation_paginated_bootstrap(m_token, QStringLiteral("41000102"), 10000);
    EXPECT_TRUE(r.complet());
    EXPECT_EQ(r.lignesAjoutees, 2);
    // The account table was empty: the listing ran first.
    EXPECT_TRUE(logged(QStringLiteral("Chargement automatique de la liste des comptes...")));
    EXPECT_TRUE(logged(QStringLiteral("Bootstrap account_id=41000102 : 2 lignes")));
    ASSERT_EQ(rows().size(), 2u);
    const TransactionBridge &t = rows()[0];
    EXPECT_EQ(t.id, QStringLiteral("38000000102001"));
    EXPECT_EQ(t.account_id, QStringLiteral("41000102"));
    EXPECT_EQ(t.item_id, QStringLiteral("8100101"));
    EXPECT_EQ(t.iban, kParent + QStringLiteral("CB01"));
    // The placeholder bank name is resolved through the catalogue loaded in SetUp, and its suffix
    // is kept.
    EXPECT_EQ(t.bank_name, QStringLiteral("Crédit Mutuel / CARTE"));
    EXPECT_EQ(t.account_name, QStringLiteral("Carte Mastercard Business J. Duval"));
    EXPECT_EQ(t.account_type, QStringLiteral("card"));
    EXPECT_EQ(t.date, clock.now().date().addDays(-1));
    EXPECT_EQ(t.date_iso, clock.now().date().addDays(-1).toString(Qt::ISODate));
    // date is one day back and transaction_date two days back: the two dates are stored
    // separately.
    EXPECT_EQ(t.transaction_date, clock.now().date().addDays(-2).toString(Qt::ISODate));
    EXPECT_EQ(t.description, QStringLiteral("Total Energies"));
    EXPECT_EQ(t.provider_description, QStringLiteral("CB TOTALENERGIES 0412 LYON"));
    EXPECT_DOUBLE_EQ(t.amount, -87.4);
    EXPECT_EQ(t.amount_txt, QStringLiteral("-87.4"));
    EXPECT_EQ(t.currency_code, QStringLiteral("EUR"));
    EXPECT_FALSE(t.deleted);

    const auto sent = sim.requestsTo(kTransactionsPath);
    ASSERT_EQ(sent.size(), 1u);
    // One page of up to 500 rows, filtered on the account, with no since on a bootstrap.
    EXPECT_EQ(sent[0].queryValue("limit"), "500");
    EXPECT_EQ(sent[0].queryValue("account_id"), "41000102");
    EXPECT_FALSE(sent[0].hasQuery("since"));
}

TEST_F(TransactionsTest, DeletedTransactionsAreNeitherStoredNorCounted)
{
    // A new account with its own IBAN, so set-aside rows can carry it.
    sim.addAccount({ { "id", 41000150 },
                     { "item_id", 8100101 },
                     { "name", "Compte travaux" },
                     { "type", "checking" },
                     { "iban", "FR7610278060440002037459999" } });
    addTransactions(41000150, 500, 167); // ranks 0, 167 and 334 are deleted
    // Withdrawn operations come with "since" only (without it the answer is a snapshot).
    const QString since = QStringLiteral("2000-01-01T00:00:00.000Z");
    const RecuperationResultat r = BridgeTransactions(dm()).aggregation_paginated_with_since(
        m_token, QStringLiteral("41000150"), since, 10000);
    EXPECT_TRUE(r.complet());
    // 500 transactions fit one page of 500; 497 are stored once the 3 deleted ones are left out.
    EXPECT_EQ(r.pages, 1);
    EXPECT_EQ(r.lignesAjoutees, 497);
    EXPECT_EQ(rows().size(), 497u);
    EXPECT_TRUE(logged(QStringLiteral("Incremental account_id=41000150 since=") + since
                       + QStringLiteral(" : 497 lignes")));
    // Set aside for the run, which marks the stored copies.
    ASSERT_EQ(dm().bridge().retraits.size(), 3u);
    EXPECT_EQ(dm().bridge().retraits.front().account_id, QStringLiteral("41000150"));
    EXPECT_EQ(dm().bridge().retraits.front().iban, QStringLiteral("FR7610278060440002037459999"));
}

TEST_F(TransactionsTest, TheRowCapStopsWithoutAskingForTheNextPage)
{
    // The account already has 3 transactions, so these 2 make 5. A cap of 2 stops with
    // PlafondAtteint. A cap of exactly 5 reaches the end first and is Complet. 0 and negative caps
    // mean no cap.
    addTransactions(41000101, 2); // 5 transactions on the account
    const struct
    {
        int maxRows;
        int expected;
        Statut statut;
    } cases[] = { { 2, 2, Statut::PlafondAtteint },
                  { 5, 5, Statut::Complet },
                  { 0, 5, Statut::Complet },
                  { -3, 5, Statut::Complet } };
    for (const auto &c : cases) {
        rows().clear();
        sim.clearRequests();
        clearLog();
        const RecuperationResultat r = BridgeTransactions(dm()).aggregation_paginated_bootstrap(
            m_token, QStringLiteral("41000101"), c.maxRows);
        EXPECT_EQ(r.lignesAjoutees, c.expected) << c.maxRows;
        EXPECT_EQ(r.statut, c.statut) << c.maxRows;
        EXPECT_EQ(rows().size(), std::size_t(c.expected));
        // One request in every case, since the 5 rows fit in one page.
        EXPECT_EQ(sim.countRequests(QString::fromStdString(kTransactionsPath)), 1);
        EXPECT_TRUE(logged(QStringLiteral("Bootstrap account_id=41000101 : ") + QString::number(c.expected)
                           + QStringLiteral(" lignes")));
    }

    // With more rows than one page, the cap also ends the walk before the next page.
    addTransactions(41000101, 600);
    rows().clear();
    sim.clearRequests();
    const RecuperationResultat r
        = BridgeTransactions(dm()).aggregation_paginated_bootstrap(m_token, QStringLiteral("41000101"), 500);
    EXPECT_EQ(r.statut, Statut::PlafondAtteint);
    EXPECT_EQ(sim.countRequests(QString::fromStdString(kTransactionsPath)), 1);
    rows().clear();
    const RecuperationResultat all = BridgeTransactions(dm()).aggregation_paginated_bootstrap(
        m_token, QStringLiteral("41000101"), 10000);
    EXPECT_TRUE(all.complet());
    EXPECT_EQ(all.pages, 2);
    EXPECT_EQ(all.lignesAjoutees, 605);
}

TEST_F(TransactionsTest, IncrementalSendsSinceOnlyWhenGiven)
{
    BridgeAccounts(dm()).liste_compte(m_token, false);
    const QString since = QStringLiteral("2000-01-01T00:00:00.000Z");
    BridgeTransactions transactions(dm());
    RecuperationResultat r
        = transactions.aggregation_paginated_with_since(m_token, QStringLiteral("41000101"), since, 0);
    EXPECT_EQ(r.lignesAjoutees, 3);
    EXPECT_TRUE(logged(QStringLiteral("Incremental account_id=41000101 since=") + since
                       + QStringLiteral(" : 3 lignes")));
    // An empty QString sends no since, and the log line shows since= with nothing after it.
    r = transactions.aggregation_paginated_with_since(m_token, QStringLiteral("41000101"), QString(), 0);
    EXPECT_EQ(r.lignesAjoutees, 3);
    EXPECT_TRUE(logged(QStringLiteral("Incremental account_id=41000101 since= : 3 lignes")));
    // A since after every change brings nothing.
    r = transactions.aggregation_paginated_with_since(m_token, QStringLiteral("41000101"),
                                                      QStringLiteral("2999-01-01T00:00:00Z"), 0);
    EXPECT_EQ(r.lignesAjoutees, 0);
    EXPECT_TRUE(r.complet());

    // Three requests: with since, without it, and with the future since.
    const auto sent = sim.requestsTo(kTransactionsPath);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].queryValue("since"), since.toStdString());
    EXPECT_FALSE(sent[1].hasQuery("since"));
    // 3 + 3 + 0 rows from the three calls.
    EXPECT_EQ(rows().size(), 6u); // calls append, they never empty the table
}

TEST_F(TransactionsTest, RowsOfUnknownAccountsAreKeptWithEmptyColumnsAndTextAmountsRead)
{
    // Lists the accounts so the row for 41000101 gets its columns, while account 999, absent from
    // the table, does not.
    BridgeAccounts(dm()).liste_compte(m_token, false);
    const nlohmann::json page = { { "resources",
                                    { { { "id", 99000000000001 },
                                        { "account_id", 999 },
                                        { "date", "2026-03-02" },
                                        { "amount", "12,50 EUR" },
                                        { "future", true } },
                                      { { "id", 99000000000002 },
                                        { "account_id", 41000101 },
                                        { "date", "2026-03-01" },
                                        { "amount", "-1 234.5" } } } },
                                  { "pagination", { { "next_uri", nullptr } } } };
    // Serves this hand-built page in place of the simulator's data. Its null next_uri ends the
    // walk after one page.
    sim.addFault(FaultRule::statusCode(kTransactionsPath, 200, 1).withBody(page.dump()));
    const RecuperationResultat r
        = BridgeTransactions(dm()).aggregation_paginated_bootstrap(m_token, QString(), 0);
    EXPECT_TRUE(r.complet());
    ASSERT_EQ(rows().size(), 2u);
    const TransactionBridge &unknown = rows()[0];
    EXPECT_EQ(unknown.account_id, QStringLiteral("999"));
    EXPECT_TRUE(unknown.iban.isEmpty() && unknown.item_id.isEmpty() && unknown.bank_name.isEmpty()
                && unknown.account_name.isEmpty() && unknown.account_type.isEmpty());
    // Text amounts are read: "12,50 EUR" gives 12.5 and "-1 234.5" gives -1234.5.
    EXPECT_DOUBLE_EQ(unknown.amount, 12.5);
    EXPECT_TRUE(unknown.future);
    EXPECT_EQ(rows()[1].iban, kParent);
    EXPECT_DOUBLE_EQ(rows()[1].amount, -1234.5);
    EXPECT_EQ(rows()[1].date, QDate(2026, 3, 1));
    // dateMin is the earliest row date, 1 March rather than 2 March.
    EXPECT_EQ(r.dateMin, QDate(2026, 3, 1));
    // No account id asked: no account_id parameter.
    EXPECT_FALSE(sim.requestsTo(kTransactionsPath).back().hasQuery("account_id"));
}

// A value the client cannot read fails the walk and names the transaction: it is never
// stored as 0.00 or a zero date.
TEST_F(TransactionsTest, UnreadableAmountOrDateFailsTheWalkNamingTheTransaction)
{
    // 100000 opening parentheses around 1 and as many closing ones: an amount text 200001
    // characters long.
    const std::string profond = std::string(100000, '(') + "1" + std::string(100000, ')');
    const struct
    {
        nlohmann::json date;
        nlohmann::json amount;
        nlohmann::json updatedAt;
        const char *attendu;
    } cas[] = {
        { "2026-03-01", nullptr, "2026-03-01T06:00:00.000Z", "montant non numérique" },
        { "2026-03-01", "abc", "2026-03-01T06:00:00.000Z", "montant non numérique" },
        { "2026-03-01", "12.5.3", "2026-03-01T06:00:00.000Z", "montant non numérique" },
        { "2026-03-01", profond, "2026-03-01T06:00:00.000Z", "montant non numérique" },
        { "2026-03-01", nlohmann::json::object(), "2026-03-01T06:00:00.000Z", "montant non numérique" },
        { "2026-03-01", 1e14, "2026-03-01T06:00:00.000Z", "montant hors limites" },
        { "2026-03-01", -1e13, "2026-03-01T06:00:00.000Z", "montant hors limites" },
        { "2026-03-01", std::numeric_limits<double>::max(), "2026-03-01T06:00:00.000Z",
          "montant hors limites" },
        { "2026-03-01", "99 999 999 999 999,00", "2026-03-01T06:00:00.000Z", "montant hors limites" },
        { "", -3.0, "2026-03-01T06:00:00.000Z", "date" },
        { "2026-02-30", -3.0, "2026-03-01T06:00:00.000Z", "date" },
        { nullptr, -3.0, "2026-03-01T06:00:00.000Z", "date" },
        { "2026-03-01", -3.0, "9999-99-99 demain", "updated_at" },
    };
    for (const auto &c : cas) {
        dm().bridge().FDMemTable1.clear();
        sim.clearFaults();
        // The broken transaction comes second, after a readable one, on a page that offers a next
        // page.
        nlohmann::json casse = { { "id", 99000000000009 },
                                 { "account_id", 41000101 },
                                 { "date", c.date },
                                 { "amount", c.amount },
                                 { "updated_at", c.updatedAt } };
        const nlohmann::json page
            = { { "resources",
                  { { { "id", 99000000000008 },
                      { "account_id", 41000101 },
                      { "date", "2026-03-02" },
                      { "amount", -1.0 } },
                    casse } },
                { "pagination", { { "next_uri", "/v3/aggregation/transactions?after=x" } } } };
        sim.addFault(FaultRule::statusCode(kTransactionsPath, 200, 1).withBody(page.dump()));
        const RecuperationResultat r = BridgeTransactions(dm()).aggregation_paginated_bootstrap(
            m_token, QStringLiteral("41000101"), 0);
        // Only the first 200 characters go in the trace, since the deep amount is 200001 long.
        SCOPED_TRACE(casse.dump().substr(0, 200));
        EXPECT_EQ(r.statut, RecuperationResultat::Statut::ValeurIllisible);
        EXPECT_TRUE(r.echec());
        EXPECT_TRUE(r.erreur.startsWith(QStringLiteral("Transaction 99000000000009 illisible : ")
                                        + QString::fromUtf8(c.attendu)))
            << r.erreur.toStdString();
        EXPECT_GE(indexOf(QStringLiteral("Transaction 99000000000009 illisible")), 0);
        // The walk stops there: no further page is asked for.
        EXPECT_EQ(sim.requestsTo(kTransactionsPath).back().queryValue("after"), "");
    }
}

// Two accounts share id 42, and the lookup returns the first, item I1. Ids are compared as text,
// so 042, a leading space and an empty id all fail, and every output is empty after a failure.
TEST_F(TransactionsTest, LookupCompteActifComparesIdsExactly)
{
    CompteBridge first;
    first.ID = QStringLiteral("42");
    first.ItemID = QStringLiteral("I1");
    first.IBAN = QStringLiteral("FR76A");
    CompteBridge second = first;
    second.ItemID = QStringLiteral("I2");
    dm().bridge().FDMemTableaccount = { first, second };
    QString item, iban, banque, nom, type;
    BridgeTransactions transactions(dm());
    EXPECT_TRUE(transactions.LookupCompteActif(QStringLiteral("42"), item, iban, banque, nom, type));
    EXPECT_EQ(item, QStringLiteral("I1"));
    EXPECT_EQ(iban, QStringLiteral("FR76A"));
    for (const QString &id : { QStringLiteral("042"), QStringLiteral(" 42"), QString() }) {
        EXPECT_FALSE(transactions.LookupCompteActif(id, item, iban, banque, nom, type));
        EXPECT_TRUE(item.isEmpty() && iban.isEmpty() && banque.isEmpty() && nom.isEmpty() && type.isEmpty());
    }
}
