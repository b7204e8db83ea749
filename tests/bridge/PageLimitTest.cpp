// Page walks end on a page limit too, for a service that keeps sending new
// continuation paths: a cut walk is reported as failed, never as a complete read.
#include "BridgeClientTest.h"

#include "bridge/BridgeAccounts.h"
#include "bridge/BridgeProviders.h"
#include "bridge/BridgeState.h"
#include "bridge/BridgeTransactions.h"

#include <functional>

using bridgesim::FaultRule;
using Statut = RecuperationResultat::Statut;

// Fixture for the page-limit tests. SetUp lists the accounts once so the account table is filled,
// which lets the account-listing case show that a cut listing leaves it unchanged. It then empties
// the log and the request record so later counts see only the test's own calls.
class PageLimitTest : public BridgeClientTest
{
protected:
    void SetUp() override
    {
        BridgeClientTest::SetUp();
        m_token = token();
        BridgeAccounts(dm()).liste_compte(m_token, false);
        ASSERT_FALSE(dm().bridge().FDMemTableaccount.empty());
        clearLog();
        sim.clearRequests();
    }

    // Token taken from the fixture's token() in SetUp and shared by every walk in the test.
    QString m_token;
};

TEST_F(PageLimitTest, EveryWalkStopsAtItsPageLimitAsAFailure)
{
    // With a limit of 4 and an endless continuation, each walk below is expected to send exactly 4
    // requests to its path and then stop.
    dm().bridge().reglages.pagesMaxParParcours = 4;
    // One walk to cut: the path the fault is put on and requests are counted for, and the call
    // that runs the walk. For the transaction walks it also holds the closing log line to look
    // for; nullptr there skips the row checks.
    struct Cas
    {
        const char *path;
        std::function<RecuperationResultat()> walk;
        const char *bilan; // the walk's closing line, with the rows it kept
    };
    const Cas cases[] = {
        { "/v3/aggregation/transactions",
          [this] {
              return BridgeTransactions(dm()).aggregation_paginated_bootstrap(m_token,
                                                                              QStringLiteral("41000101"), 0);
          },
          "Bootstrap account_id=41000101 : 3 lignes" },
        { "/v3/aggregation/transactions",
          [this] {
              return BridgeTransactions(dm()).aggregation_paginated_with_since(
                  m_token, QStringLiteral("41000101"), QStringLiteral("2020-01-01T00:00:00.000Z"), 0);
          },
          "Incremental account_id=41000101 since=2020-01-01T00:00:00.000Z : 3 lignes" },
        { "/v3/aggregation/items",
          [this] { return BridgeAccounts(dm()).MajDatesFinConsentementDepuisItems(m_token); }, nullptr },
        { "/v3/aggregation/accounts", [this] { return BridgeAccounts(dm()).liste_compte(m_token, false); },
          nullptr },
    };
    // Faults, requests, log and rows are reset for each case, so each case's counts and rows are
    // its own.
    for (const Cas &c : cases) {
        sim.clearFaults();
        sim.clearRequests();
        // Every answer from this path carries a new continuation, so only the page limit can end
        // the walk.
        sim.addFault(FaultRule::endlessNextUri(c.path));
        clearLog();
        dm().bridge().FDMemTable1.clear();
        // Taken before the walk so the size check below compares against the table as it stood.
        const std::size_t comptes = dm().bridge().FDMemTableaccount.size();

        const RecuperationResultat r = c.walk();
        EXPECT_EQ(r.statut, Statut::PagesMaxAtteintes) << c.path;
        EXPECT_TRUE(r.echec()) << c.path;
        EXPECT_EQ(sim.countRequests(QString::fromLatin1(c.path)), 4) << c.path;
        // indexOf gives -1 when the line is absent, hence the ASSERT before that log row is read.
        const int stop
            = indexOf(QStringLiteral("Pagination Bridge interrompue : limite de 4 pages atteinte"));
        ASSERT_GE(stop, 0) << c.path;
        EXPECT_EQ(logs().at(stop).resultat, QStringLiteral("ECHEC")) << c.path;
        // The error returned to the caller is the same text as the logged stop line.
        EXPECT_EQ(logs().at(stop).message, r.erreur) << c.path;
        EXPECT_EQ(dm().bridge().FDMemTableaccount.size(), comptes) << "a cut account listing changes nothing";
        if (c.bilan) {
            // The rows read before the stop stay for the caller, which knows the read is incomplete.
            EXPECT_TRUE(logged(QString::fromUtf8(c.bilan))) << c.bilan;
            // Three rows, matching the closing line: the returned count and the table both hold
            // them.
            EXPECT_EQ(r.lignesAjoutees, 3) << c.path;
            EXPECT_EQ(dm().bridge().FDMemTable1.size(), 3u) << c.path;
        }
    }
}

// Adding 500 to the 3 rows the account already has gives 503 rows. That is two pages at 500 per
// page, exactly the limit of 2, so the walk ends on its own: it is Complet and logs no
// interruption line.
TEST_F(PageLimitTest, AWalkEndingOnItsLastAllowedPageIsComplete)
{
    for (int k = 0; k < 500; ++k)
        sim.addTransaction({ { "account_id", 41000101 }, { "date", "2026-01-01" }, { "amount", -1.0 } });
    dm().bridge().reglages.pagesMaxParParcours = 2;
    const RecuperationResultat r
        = BridgeTransactions(dm()).aggregation_paginated_bootstrap(m_token, QStringLiteral("41000101"), 0);
    EXPECT_EQ(r.statut, Statut::Complet);
    EXPECT_EQ(r.lignesAjoutees, 503);
    EXPECT_EQ(indexOf(QStringLiteral("Pagination Bridge interrompue")), -1);
}

TEST_F(PageLimitTest, TheCatalogueStopsAtTheLowerOfItsOwnBoundAndTheSetting)
{
    // A setting of 3 gives 3 pages. The default setting gives BridgeProviders::kPagesMax pages,
    // the catalogue's own bound.
    const struct
    {
        int reglage;
        int pages;
    } cases[] = { { 3, 3 }, { BridgeReglages::kPagesMaxParParcours, BridgeProviders::kPagesMax } };
    for (const auto &c : cases) {
        dm().bridge().reglages.pagesMaxParParcours = c.reglage;
        sim.clearFaults();
        sim.clearRequests();
        sim.addFault(FaultRule::endlessNextUri("/v3/providers"));
        clearLog();
        // Starts true so EXPECT_FALSE shows the call itself wrote false.
        bool complet = true;
        BridgeProviders(dm()).ChargerTousLesProviders(&complet);
        EXPECT_FALSE(complet) << c.reglage;
        EXPECT_EQ(sim.countRequests(QStringLiteral("/v3/providers")), c.pages) << c.reglage;
        // The stop line names the number of pages actually reached.
        EXPECT_GE(indexOf(QStringLiteral("Pagination Bridge interrompue : limite de ")
                          + QString::number(c.pages) + QStringLiteral(" pages atteinte")),
                  0)
            << c.reglage;
    }
}
