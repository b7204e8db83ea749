/*
 * Drives the transport and the paginated walks through simulator faults: timeouts, unreadable
 * pages, continuation paths that point back, retried statuses, refused connections, token renewal
 * and the check on the base address. SetUp takes a token and lists the accounts so that account
 * 41000101 is known. It then clears the log and the recorded requests, so each test sees only its
 * own traffic. bootstrap reads one account's transactions into FDMemTable1, which the tests clear
 * between cases because the rows would otherwise accumulate.
 */
#include "BridgeClientTest.h"

#include "bridge/BridgeAccounts.h"
#include "bridge/BridgeAddress.h"
#include "bridge/BridgeState.h"
#include "bridge/BridgeTransactions.h"
#include "bridge/BridgeTransport.h"

#include <nlohmann/json.hpp>

using bridgesim::FaultRule;
using Statut = RecuperationResultat::Statut;
using namespace std::chrono_literals;

namespace {

// Path of the transaction requests, used both for fault rules and for counting requests.
const std::string kTransactionsPath = "/v3/aggregation/transactions";
// Token endpoint; counting its requests shows how many renewals took place.
const QString kTokenPath = QStringLiteral("/v3/aggregation/authorization/token");

} // namespace

class FaultsTest : public BridgeClientTest
{
protected:
    void SetUp() override
    {
        BridgeClientTest::SetUp();
        m_token = token();
        // A listing here loads the accounts; the log and recorded requests are then cleared so
        // this setup traffic does not show in the tests.
        BridgeAccounts(dm()).liste_compte(m_token, false);
        clearLog();
        sim.clearRequests();
    }
    RecuperationResultat bootstrap(const QString &account = QStringLiteral("41000101"), int maxRows = 0)
    {
        return BridgeTransactions(dm()).aggregation_paginated_bootstrap(m_token, account, maxRows);
    }
    // Two pages for account 41000101: 500 transactions plus the 3 of the scenario.
    void twoPages()
    {
        for (int k = 0; k < 500; ++k)
            sim.addTransaction({{"account_id", 41000101}, {"date", "2026-01-01"}, {"amount", -1.0}});
    }
    // Destination of the rows read by bootstrap.
    TableTransactions &rows() { return dm().bridge().FDMemTable1; }

    QString m_token;
};

TEST_F(FaultsTest, ATimeOutEndsTheRequestWithinTheConfiguredBound)
{
    // A 700 ms overall bound against a 30-second delay on the first request makes the timeout
    // fire.
    dm().bridge().reglages.totalTimeout = 700ms;
    int idleCalls = 0;
    // The idle hook counts calls made while the transfer waits.
    dm().setIdleHook([&idleCalls] { ++idleCalls; });
    sim.addFault(FaultRule::delay(kTransactionsPath, 30'000, 1));
    const RecuperationResultat r = bootstrap();
    EXPECT_GT(idleCalls, 0); // the window is kept painted while the transfer waits
    EXPECT_EQ(r.statut, Statut::EchecRequete);
    EXPECT_TRUE(r.erreur.contains(QStringLiteral("délai dépassé"))) << r.erreur.toStdString();
    EXPECT_TRUE(waits.empty()); // a request that may have been processed is not sent again
    EXPECT_TRUE(logged(r.erreur));
    // Even after a timeout, the line count is logged, here 0.
    EXPECT_TRUE(logged(QStringLiteral("Bootstrap account_id=41000101 : 0 lignes")));
}

TEST_F(FaultsTest, UnreadableAnswersAreLoggedAndKeepTheRowsAlreadyRead)
{
    twoPages();
    // The oldest line, so on the second page whatever the scenario's lines.
    const std::int64_t ancienne
        = sim.addTransaction({{"account_id", 41000101}, {"date", "2020-01-01"}, {"amount", -2.0}});
    // Each fault hits page 2, or the old line that sits there. The 500 rows of page 1 are kept and
    // counted whatever status is reported.
    const struct
    {
        FaultRule rule;
        Statut statut;
        const char *logStart;
    } cases[] = {
        {FaultRule::malformedJson(kTransactionsPath).onPage(2), Statut::ReponseIllisible, "Réponse Bridge illisible sur GET "},
        {FaultRule::rawAmount(ancienne, "1e400"), Statut::ReponseIllisible,
         "Page illisible pour le compte 41000101 : montant hors limites (1e400) ; compte relu a la prochaine "
         "synchronisation"},
        {FaultRule::htmlPage(kTransactionsPath, 200).onPage(2), Statut::ReponseIllisible, "Réponse Bridge illisible sur GET "},
        {FaultRule::htmlPage(kTransactionsPath, 500).onPage(2), Statut::EchecStatut, "Response Status Code = 500"},
    };
    for (const auto &c : cases) {
        sim.clearFaults();
        sim.addFault(c.rule);
        rows().clear();
        clearLog();
        const RecuperationResultat r = bootstrap();
        EXPECT_EQ(r.statut, c.statut);
        EXPECT_EQ(r.lignesAjoutees, 500);
        EXPECT_EQ(rows().size(), 500u);
        EXPECT_GE(indexOf(QString::fromUtf8(c.logStart)), 0) << c.logStart;
        EXPECT_TRUE(logged(QStringLiteral("Bootstrap account_id=41000101 : 500 lignes")));
        if (c.rule.kind == FaultRule::Kind::RawAmount) {
            // The error returned stops before the "compte relu" tail that the log line carries.
            EXPECT_EQ(r.erreur, QStringLiteral("Page illisible pour le compte 41000101 : "
                                               "montant hors limites (1e400)"));
            EXPECT_GE(indexOf(QStringLiteral("Réponse Bridge illisible sur GET ")), 0)
                << "the answer is logged too";
        }
    }
    // The last case (HTML with status 500) remains in the log, so the body line after "Response
    // Body:" shows the HTML.
    const QStringList log = messages();
    const int body = indexOf(QStringLiteral("Response Body:"));
    ASSERT_GE(body, 0);
    EXPECT_TRUE(log.at(body + 1).contains(QStringLiteral("<html"), Qt::CaseInsensitive));
}

TEST_F(FaultsTest, AContinuationPathPointingBackEndsTheWalk)
{
    // The continuation path points back to the same page, so the walk stops after one request,
    // with the 3 rows of the first page kept.
    sim.addFault(FaultRule::loopNextUri(kTransactionsPath));
    const RecuperationResultat r = bootstrap();
    EXPECT_EQ(r.statut, Statut::BoucleNextUri);
    EXPECT_EQ(r.lignesAjoutees, 3);
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(sim.countRequests(QString::fromStdString(kTransactionsPath)), 1);
    EXPECT_TRUE(logged(r.erreur));
    EXPECT_TRUE(logged(QStringLiteral("Bootstrap account_id=41000101 : 3 lignes")));

    // Items and accounts walks stop the same way.
    sim.clearFaults();
    sim.addFault(FaultRule::loopNextUri("/v3/aggregation/items"));
    EXPECT_EQ(BridgeAccounts(dm()).MajDatesFinConsentementDepuisItems(m_token).statut, Statut::BoucleNextUri);
    sim.addFault(FaultRule::loopNextUri("/v3/aggregation/accounts"));
    // A listing stopped by a loop must leave the account table at its earlier size.
    const std::size_t before = dm().bridge().FDMemTableaccount.size();
    EXPECT_EQ(BridgeAccounts(dm()).liste_compte(m_token, false).statut, Statut::BoucleNextUri);
    EXPECT_EQ(dm().bridge().FDMemTableaccount.size(), before);
}

TEST_F(FaultsTest, TransientStatusesAreRetriedAfterABoundedWait)
{
    // Retry-After of 7 gives a 7 s wait, and 600 is capped at 60 s. Without the header, the waits
    // double from 1 s; a 502 on every try fails after three waits (1, 2 and 4 s). A 400 is not
    // retried. Requests always number the waits plus one.
    const struct
    {
        int status;
        int retryAfter;
        int times;
        std::vector<std::chrono::milliseconds> waits;
        Statut statut;
    } cases[] = {
        {429, 7, 1, {7s}, Statut::Complet},
        {429, 600, 1, {60s}, Statut::Complet},
        {503, -1, 2, {1s, 2s}, Statut::Complet},
        {502, -1, 0, {1s, 2s, 4s}, Statut::EchecStatut},
        {400, -1, 0, {}, Statut::EchecStatut},
    };
    for (const auto &c : cases) {
        sim.clearFaults();
        sim.clearRequests();
        FaultRule rule = FaultRule::statusCode(kTransactionsPath, c.status, c.times);
        // Retry-After is sent only when retryAfter is not negative.
        if (c.retryAfter >= 0)
            rule.withRetryAfter(c.retryAfter);
        sim.addFault(rule);
        waits.clear();
        clearLog();
        rows().clear();
        const RecuperationResultat r = bootstrap();
        EXPECT_EQ(r.statut, c.statut) << c.status;
        EXPECT_EQ(waits, c.waits) << c.status;
        EXPECT_EQ(sim.countRequests(QString::fromStdString(kTransactionsPath)), int(c.waits.size()) + 1);
        // Each retry writes one log line containing "nouvel essai".
        EXPECT_EQ(messages().filter(QStringLiteral("nouvel essai")).size(), qsizetype(c.waits.size()));
        if (c.statut == Statut::Complet) {
            EXPECT_EQ(r.lignesAjoutees, 3);
        }
    }
    sim.clearFaults();
    sim.addFault(FaultRule::statusCode(kTransactionsPath, 429, 1).withRetryAfter(7));
    clearLog();
    bootstrap();
    const QString retry = messages().filter(QStringLiteral("nouvel essai")).value(0);
    // The retry line names the status, the full URL with its query and the planned wait.
    EXPECT_TRUE(retry.startsWith(QStringLiteral("Bridge : HTTP 429 sur GET ") + sim.baseUrl()
                                 + QStringLiteral("/v3/aggregation/transactions?limit=500&account_id=41000101")));
    EXPECT_TRUE(retry.endsWith(QStringLiteral("limite de débit : nouvel essai 1 dans 7 s")));
}

TEST_F(FaultsTest, AConnectionThatCannotBeMadeIsRetriedThenReported)
{
    // With the simulator stopped, the connection is refused; it is retried after 1, 2 and 4 s
    // before failing.
    sim.stop();
    const RecuperationResultat r = bootstrap();
    EXPECT_EQ(r.statut, Statut::EchecConnexion);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s}));
    const QStringList log = messages();
    const int reason = indexOf(QStringLiteral("ConnectFailReason: "));
    ASSERT_GE(reason, 0);
    // The numeric reason is logged as given, followed by a readable line.
    EXPECT_EQ(log.at(reason), QStringLiteral("ConnectFailReason: 7"));
    EXPECT_TRUE(log.at(reason + 1).contains(QStringLiteral("connexion refusée")));
    // A connection failure stops before the walk: no line count.
    EXPECT_EQ(indexOf(QStringLiteral("Bootstrap account_id=")), -1);
}

TEST_F(FaultsTest, ARefusedTokenIsRenewedOnceAndTheRequestRepeated)
{
    twoPages();
    // twoPages makes 503 lines. The first request gets a 401, the token is renewed once, and that
    // request and the next page go out with the new token: three transaction requests in all.
    sim.expireTokens();
    const RecuperationResultat r = bootstrap();
    EXPECT_TRUE(r.complet());
    EXPECT_EQ(r.lignesAjoutees, 503);
    EXPECT_EQ(sim.countRequests(kTokenPath), 1);
    EXPECT_NE(dm().bridge().bridge_token, m_token);
    const auto sent = sim.requestsTo(kTransactionsPath);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].status, 401);
    const std::string renewed = "Bearer " + dm().bridge().bridge_token.toStdString();
    EXPECT_EQ(sent[1].header("Authorization"), renewed);
    EXPECT_EQ(sent[2].header("Authorization"), renewed); // the next page too
    const QStringList token = messages(QStringLiteral("TOKEN"));
    // The TOKEN log holds the refusal, the renewal and the retried request's outcome, in that
    // order.
    ASSERT_EQ(token.size(), 3);
    EXPECT_TRUE(token[0].startsWith(QStringLiteral("Token Bridge refusé (HTTP 401) sur GET ")));
    EXPECT_TRUE(token[0].endsWith(QStringLiteral("nouveau token demandé pour external_user_id=SARL-DUVAL")));
    EXPECT_TRUE(token[1].startsWith(QStringLiteral("Token Bridge rafraîchi pour external_user_id=SARL-DUVAL")));
    EXPECT_TRUE(token[2].endsWith(QStringLiteral("répétée avec le nouveau token : HTTP 200")));

    // A caller still holding the refused token gets the new one, without a new refresh.
    EXPECT_EQ(BridgeTransport(dm()).ObtenirTokenBridge(m_token, sim.externalUserId()),
              dm().bridge().bridge_token);
    // The rows are cleared so this second bootstrap must complete on its own, still with one token
    // request in total.
    rows().clear();
    EXPECT_TRUE(bootstrap().complet());
    EXPECT_EQ(sim.countRequests(kTokenPath), 1);

    // When no new token can be had, the 401 is the failure reported.
    sim.expireTokens();
    // Clearing the linked user leaves an empty external_user_id, so the token cannot be renewed.
    dm().session().lierUtilisateurBridge({});
    const RecuperationResultat refused = bootstrap();
    EXPECT_EQ(refused.statut, Statut::EchecStatut);
    EXPECT_EQ(refused.statutHttp, 401);
    EXPECT_TRUE(logged(QStringLiteral("Rafraîchissement impossible : external_user_id vide")));
}

TEST_F(FaultsTest, ConnectSessionPostCarriesTheTokenAndRenewsItOn401)
{
    sim.expireTokens();
    // The POST starts with the expired token; a 201 shows the token was renewed and the JSON body
    // reached the simulator.
    const HttpResult r = BridgeTransport(dm()).postJsonAvecToken(
        QStringLiteral("/v3/aggregation/connect-sessions"), QByteArray(R"({"user_email":"compta@duval.fr"})"), m_token,
        QStringLiteral("LIEN_BRIDGE"), QStringLiteral("Test"));
    ASSERT_TRUE(r.responded());
    EXPECT_EQ(r.status, 201);
    ASSERT_EQ(sim.connectSessions().size(), 1u);
    EXPECT_EQ(sim.connectSessions()[0].userEmail, "compta@duval.fr");
    EXPECT_EQ(sim.requestsTo("/v3/aggregation/connect-sessions").back().header("content-type"), "application/json");
}

class RefusedAddressTest : public TempHomeTest
{
};

TEST_F(RefusedAddressTest, PlainHttpIsAcceptedOnlyTowardsThisMachine)
{
    const struct
    {
        const char *url;
        bool accepted;
    } cases[] = {
        {"https://api.bridgeapi.io", true},
        {"https://api.bridgeapi.io/", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:8080", true},
        {"http://[::1]:8080", true},
        {"http://api.bridgeapi.io", false},
        {"http://192.168.1.20:8080", false},
        {"http://127.0.0.1.example.com", false},
        {"ftp://127.0.0.1", false},
        {"api.bridgeapi.io", false},
        {"", false},
    };
    for (const auto &c : cases) {
        QString base;
        QString error;
        EXPECT_EQ(BridgeAddress::verifier(QString::fromLatin1(c.url), base, error), c.accepted) << c.url;
        EXPECT_EQ(error.isEmpty(), c.accepted) << c.url;
    }

    // With a remote plain-http address configured, both the token refresh and the transaction walk
    // stop before any request; the walk reports a connection failure with a message about the
    // connection not being encrypted.
    config().bridgeUrl = QStringLiteral("http://api.bridgeapi.io");
    QString token;
    EXPECT_FALSE(BridgeTransport(dm()).RafraichirTokenBridge(QStringLiteral("SARL-DUVAL"), token));
    const RecuperationResultat r = BridgeTransactions(dm()).aggregation_paginated_bootstrap(QStringLiteral("T"), QStringLiteral("1"), 0);
    EXPECT_EQ(r.statut, Statut::EchecConnexion);
    EXPECT_TRUE(r.erreur.contains(QStringLiteral("n'est pas chiffrée")));
}
