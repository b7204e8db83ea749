/*
 * Exercises BridgeTransport's handling of the Bridge access token. A token is obtained by a POST
 * to the token path for a trimmed external user id, cached in dm().bridge() with a local expiry,
 * and reused until a renewal point before that expiry. A caller's token can be adopted, and
 * unusable answers fail without touching the cached token. The tests also pin several helpers:
 * turning a continuation URI into a path, the header order of each request kind, and the lifetime
 * read from the answer's expiry. Last come renewal before a request and between pages of a
 * ParcoursPages walk. All timing runs on the fixture's manual clock, so every time checked is
 * exact.
 */
#include "BridgeClientTest.h"

#include "bridge/BridgeState.h"
#include "bridge/BridgeTransport.h"
#include "bridge/JsonDocument.h"
#include "bridge/LimitesDebit.h"
#include "bridge/ParcoursPages.h"

using bridgesim::FaultRule;

namespace {

// The token endpoint, counted to see when a token was really requested.
const QString kTokenPath = QStringLiteral("/v3/aggregation/authorization/token");

} // namespace

// No members of its own; the fixture provides dm(), sim and the manual clock.
class TokenTest : public BridgeClientTest
{
};

// The simulator's tokens live the documented 2 hours: reused until 5 minutes before.
TEST_F(TokenTest, ObtainedOnceThenReusedUntilItsRenewalPoint)
{
    BridgeTransport transport(dm());
    // Spaces around the external user id are trimmed before it is sent, as the body below shows.
    const QString first = transport.ObtenirTokenBridge({}, QStringLiteral(" SARL-DUVAL "));
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(dm().bridge().bridge_token, first);
    // The cached expiry is the clock plus 7200 seconds, the simulator's token life.
    EXPECT_EQ(dm().bridge().bridge_token_expire_at, clock.now().addSecs(7200));

    const auto sent = sim.requestsTo(kTokenPath.toStdString());
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    // The body carries only the trimmed id.
    EXPECT_EQ(sent[0].body, R"({"external_user_id":"SARL-DUVAL"})");
    EXPECT_EQ(sent[0].header("Bridge-Version"), "2025-01-15");
    EXPECT_EQ(sent[0].header("Client-Id"), "client-test");
    EXPECT_EQ(sent[0].header("content-type"), "application/json");
    // The token request goes out without a bearer.
    EXPECT_EQ(sent[0].header("Authorization"), "");

    const QStringList tokenLog = messages(QStringLiteral("TOKEN"));
    // Two TOKEN lines: the automatic request, then the refresh with its local expiry in dd/MM/yyyy
    // HH:mm:ss.
    ASSERT_EQ(tokenLog.size(), 2);
    EXPECT_EQ(tokenLog[0], QStringLiteral("Token Bridge absent ou expiré : demande automatique pour external_user_id=SARL-DUVAL"));
    EXPECT_EQ(tokenLog[1], QStringLiteral("Token Bridge rafraîchi pour external_user_id=SARL-DUVAL ; expiration locale=")
                               + clock.now().addSecs(7200).toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));

    // The same token, even with spaces around it, needs no request while it is valid.
    clock.advanceSecs(7200 - 300 - 1);
    EXPECT_EQ(transport.ObtenirTokenBridge(QStringLiteral("  ") + first + QStringLiteral(" "), QStringLiteral("SARL-DUVAL")),
              first);
    EXPECT_EQ(sim.countRequests(kTokenPath), 1);

    // At 6900 seconds the renewal point is reached, so a second token is requested even though the
    // first has not yet expired.
    clock.advanceSecs(1);
    const QString second = transport.ObtenirTokenBridge(first, QStringLiteral("SARL-DUVAL"));
    EXPECT_FALSE(second.isEmpty());
    EXPECT_NE(second, first);
    EXPECT_EQ(sim.countRequests(kTokenPath), 2);
}

// TokenBridgeValide stores the caller's trimmed token in the cache and answers true while it is
// before its renewal point. It never asks the service.
TEST_F(TokenTest, ACallersTokenIsAdoptedWithTheExpiryAlreadySet)
{
    BridgeTransport transport(dm());
    // No expiry was ever set: the adopted token gets the documented 2 hours.
    EXPECT_TRUE(transport.TokenBridgeValide(QStringLiteral(" JETON-A ")));
    EXPECT_EQ(dm().bridge().bridge_token, QStringLiteral("JETON-A"));
    const QDateTime expiry = clock.now().addSecs(7200);
    EXPECT_EQ(dm().bridge().bridge_token_expire_at, expiry);

    // A different token later keeps that expiry and is refused from its renewal point.
    clock.advanceSecs(3600);
    EXPECT_TRUE(transport.TokenBridgeValide(QStringLiteral("JETON-B")));
    EXPECT_EQ(dm().bridge().bridge_token, QStringLiteral("JETON-B"));
    // Still the expiry set at time 0.
    EXPECT_EQ(dm().bridge().bridge_token_expire_at, expiry);
    // 3600 + 3300 = 6900 seconds, the renewal point of that expiry, so the token is refused. An
    // empty token is refused as well.
    clock.advanceSecs(3600 - 300);
    EXPECT_FALSE(transport.TokenBridgeValide(QStringLiteral("JETON-B")));
    EXPECT_FALSE(transport.TokenBridgeValide(QString()));
    EXPECT_EQ(sim.countRequests(kTokenPath), 0);
}

// Spaces alone trim to an empty id. The INFO request line is still logged, then an ECHEC line with
// source Bridge, and no request is sent.
TEST_F(TokenTest, EmptyExternalUserIdLogsBothLinesAndRequestsNothing)
{
    EXPECT_TRUE(BridgeTransport(dm()).ObtenirTokenBridge({}, QStringLiteral("   ")).isEmpty());
    const std::vector<LogRow> rows = logs();
    std::vector<LogRow> token;
    for (const LogRow &row : rows) {
        if (row.operation == QLatin1String("TOKEN"))
            token.push_back(row);
    }
    ASSERT_EQ(token.size(), 2u);
    EXPECT_EQ(token[0].message, QStringLiteral("Token Bridge absent ou expiré : demande automatique pour external_user_id="));
    EXPECT_EQ(token[0].resultat, QStringLiteral("INFO"));
    EXPECT_EQ(token[1].message, QStringLiteral("Rafraîchissement impossible : external_user_id vide"));
    EXPECT_EQ(token[1].resultat, QStringLiteral("ECHEC"));
    EXPECT_EQ(token[1].source, QStringLiteral("Bridge"));
    EXPECT_EQ(sim.countRequests(kTokenPath), 0);
}

// Four answers without a usable token: an empty object with 200, a blank token with 201, non-JSON
// with 200, and a 400. The first three are reported as missing access_token and the 400 by its
// status, each message quoting the body.
TEST_F(TokenTest, AnswersWithoutUsableTokenFailAndKeepTheCachedOne)
{
    const struct
    {
        int status;
        std::string body;
        QString expected;
    } cases[] = {
        {200, "{}", QStringLiteral("Réponse Bridge sans access_token : {}")},
        {201, R"({"access_token": "   "})", QStringLiteral("Réponse Bridge sans access_token : {\"access_token\": \"   \"}")},
        {200, "<html>maintenance</html>", QStringLiteral("Réponse Bridge sans access_token : <html>maintenance</html>")},
        {400, R"({"code":"invalid_body"})", QStringLiteral("Erreur token Bridge HTTP 400 : {\"code\":\"invalid_body\"}")},
    };
    for (const auto &c : cases) {
        sim.clearFaults();
        sim.addFault(FaultRule::statusCode(kTokenPath.toStdString(), c.status).withBody(c.body));
        // A cached token set before the call shows that the failure leaves it in place.
        dm().bridge().bridge_token = QStringLiteral("ANCIEN");
        // Non-empty before the call, so an empty value after it shows the failure clears the out
        // parameter.
        QString token = QStringLiteral("x");
        EXPECT_FALSE(BridgeTransport(dm()).RafraichirTokenBridge(QStringLiteral("SARL-DUVAL"), token)) << c.status;
        EXPECT_TRUE(token.isEmpty());
        EXPECT_EQ(dm().bridge().bridge_token, QStringLiteral("ANCIEN"));
        EXPECT_EQ(messages(QStringLiteral("TOKEN")).last(), c.expected);
        EXPECT_EQ(logs().back().resultat, QStringLiteral("ECHEC"));
    }
}

// Scheme and host are dropped, surrounding spaces trimmed and the query kept. A path outside /v3
// is kept too, and blank input gives an empty path.
TEST_F(TokenTest, ContinuationUriBecomesAPath)
{
    const struct
    {
        const char *uri;
        const char *path;
    } cases[] = {
        {"https://api.bridgeapi.io/v3/aggregation/transactions?limit=500&after=Mjo1", "/v3/aggregation/transactions?limit=500&after=Mjo1"},
        {"  /v3/aggregation/items?limit=500&after=abc  ", "/v3/aggregation/items?limit=500&after=abc"},
        {"/other/path?x=1", "/other/path?x=1"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BridgeTransport::BridgePathFromNextUri(QString::fromLatin1(c.uri)), QString::fromLatin1(c.path)) << c.uri;
}

// Pins each builder's header names in order. Only the user-list request starts with Client-Secret
// and has no accept header, and only the two builders given a token add Authorization.
TEST_F(TokenTest, HeaderSetsAreSentInTheirDocumentedOrder)
{
    BridgeTransport transport(dm());
    auto names = [](const HttpRequest &request) {
        QStringList list;
        for (const auto &h : request.headers)
            list.append(h.first);
        return list.join(QLatin1Char(','));
    };
    EXPECT_EQ(names(transport.requeteDonnees(QStringLiteral("T"))),
              QStringLiteral("accept,Bridge-Version,Client-Secret,Client-Id,Authorization"));
    EXPECT_EQ(names(transport.requeteJsonAvecToken(QStringLiteral("T"))),
              QStringLiteral("accept,Bridge-Version,content-type,Client-Secret,Client-Id,Authorization"));
    EXPECT_EQ(names(transport.requeteApplicationJson()),
              QStringLiteral("accept,Bridge-Version,content-type,Client-Secret,Client-Id"));
    EXPECT_EQ(names(transport.requeteApplication()), QStringLiteral("accept,Bridge-Version,Client-Secret,Client-Id"));
    EXPECT_EQ(names(transport.requeteListeUtilisateurs()), QStringLiteral("Client-Secret,Client-Id,Bridge-Version"));
    // The token passed in is sent as "Bearer " followed by it.
    EXPECT_EQ(transport.requeteDonnees(QStringLiteral("T")).header(QStringLiteral("Authorization")),
              QStringLiteral("Bearer T"));
}

// dureeValidite turns the answer's expiry into seconds of life counted from now.
TEST_F(TokenTest, LifeIsReadFromTheAnswersExpiry)
{
    const QDateTime now(QDate(2026, 3, 15), QTime(12, 0), Qt::UTC);
    // Zone offsets are converted: 13:10+01:00 is 12:10Z, giving 600 s. Part seconds round up: 0.4
    // s gives 1 and 7199.8 gives 7200. Missing, unreadable, zoneless or past values give the
    // default 7200, and 8 hours is capped to 7200.
    const struct
    {
        const char *expiresAt;
        qint64 secondes;
    } cases[] = {
        { "2026-03-15T12:10:00.000Z", 600 },
        { "2026-03-15T12:10:00Z", 600 },
        { "2026-03-15T13:10:00.000+01:00", 600 },
        { "2026-03-15T12:00:00.400Z", 1 },
        { "2026-03-15T13:59:59.800Z", 7200 },
        { "", 7200 }, // no expiry: the documented life
        { "dans deux heures", 7200 }, // unreadable
        { "2026-03-15T12:10:00", 7200 }, // no zone: which clock is unknown
        { "2026-03-15T11:59:00.000Z", 7200 }, // already past: this machine's clock is off
        { "2026-03-15T20:00:00.000Z", 7200 }, // never trusted beyond the documented life
    };
    for (const auto &c : cases)
        EXPECT_EQ(BridgeTransport::dureeValidite(QString::fromLatin1(c.expiresAt), now), c.secondes)
            << c.expiresAt;

    // From the service: 10 minutes, replaced 150 seconds (a quarter) before they end.
    sim.setTokenLifetime(std::chrono::seconds(600));
    QString token;
    ASSERT_TRUE(BridgeTransport(dm()).RafraichirTokenBridge(QStringLiteral("SARL-DUVAL"), token));
    const QDateTime expiry = clock.now().addSecs(600);
    EXPECT_EQ(dm().bridge().bridge_token_expire_at, expiry);
    EXPECT_EQ(messages(QStringLiteral("TOKEN")).last(),
              QStringLiteral("Token Bridge rafraîchi pour external_user_id=SARL-DUVAL ; expiration locale=")
                  + expiry.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    // 449 s is one second before 600 - 150; at 450 the token is refused.
    clock.advanceSecs(449);
    EXPECT_TRUE(BridgeTransport(dm()).TokenBridgeValide(token));
    clock.advanceSecs(1);
    EXPECT_FALSE(BridgeTransport(dm()).TokenBridgeValide(token));
}

// A token near its expiry is replaced before the request, not after a refusal; a caller
// still holding the old one is given the new one.
TEST_F(TokenTest, RenewedBeforeItsExpiryWithoutSpendingARefusal)
{
    BridgeTransport transport(dm());
    // token() takes the first token at time 0. The clock then moves to 7000 s, past the 6900 s
    // renewal point but before the expiry.
    const QString first = token();
    clock.advanceSecs(7200 - 200);
    // One client, connected once and reused for both requests.
    auto client = transport.nouveauClient();
    ASSERT_TRUE(transport.connecter(*client));
    const QString items = QStringLiteral("/v3/aggregation/items");
    // The first send finds the token near its end and renews it before going out. The second uses
    // the renewed token, so only one extra token request is made.
    for (int fois = 0; fois < 2; ++fois) {
        HttpRequest request = transport.requeteDonnees(first);
        request.path = items;
        EXPECT_EQ(
            transport.envoyerAvecToken(*client, request, QStringLiteral("INFO"), QStringLiteral("Bridge"))
                .status,
            200);
    }
    EXPECT_EQ(sim.countRequests(kTokenPath), 2);
    const QString second = dm().bridge().bridge_token;
    EXPECT_NE(second, first);
    // Every items request, the first included, carried the new token.
    for (const auto &sent : sim.requestsTo(items.toStdString()))
        EXPECT_EQ(sent.header("Authorization"), "Bearer " + second.toStdString());
    // No request anywhere was refused with 401.
    for (const auto &sent : sim.requests())
        EXPECT_NE(sent.status, 401) << sent.target;
    EXPECT_TRUE(logged(QStringLiteral(
        "Token Bridge proche de son expiration : nouveau token demandé pour external_user_id=SARL-DUVAL")));
    // A caller still holding the old token is given the cached new one without another request.
    EXPECT_EQ(transport.ObtenirTokenBridge(first, QStringLiteral("SARL-DUVAL")), second);
    EXPECT_EQ(sim.countRequests(kTokenPath), 2);
}

// A walk whose pages outlast the token: the token is replaced between two pages.
TEST_F(TokenTest, ALongPageWalkRenewsTheTokenBetweenPages)
{
    LimitesDebit limites;
    QString erreur;
    // LimitesDebit::lire parses the limit text into limites, reporting why in erreur if it cannot.
    // The limiter then makes each page wait for its window.
    ASSERT_TRUE(LimitesDebit::lire(QStringLiteral("utilisateur=1/60"), limites, erreur))
        << erreur.toStdString();
    dm().bridge().limiteur.configurer(limites);
    // Each wait for the request window takes 40 minutes of the manual clock.
    dm().bridge().reglages.attendre = [this](std::chrono::milliseconds) { clock.advanceSecs(40 * 60); };
    // First token at minute 0: its renewal point is at 115 minutes (6900 s) and its expiry at 120.
    const QString first = token();
    HttpRequest request = BridgeTransport(dm()).requeteDonnees(first);
    request.path = QStringLiteral("/v3/aggregation/transactions");
    // One transaction per page, so this walk takes six pages.
    request.addQueryParam(QStringLiteral("limit"), QStringLiteral("1"));
    int pages = 0;
    const RecuperationResultat r = ParcoursPages(dm(), QStringLiteral("INFO"), QStringLiteral("Bridge"))
                                       .parcourir(request, [&](JsonDocument &) {
                                           ++pages;
                                           return ParcoursPages::Suite::Continuer;
                                       });
    EXPECT_TRUE(r.complet()) << r.erreur.toStdString();
    EXPECT_EQ(pages, 6);
    // Pages at 0, 40, 80 minutes with the first token; at 120 minutes (past the renewal
    // point, 115) and after, the second one, which lasts to the end of the walk.
    const auto sent = sim.requestsTo("/v3/aggregation/transactions");
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sim.countRequests(kTokenPath), 2);
    // Pages at 0, 40 and 80 minutes carry the first token. From 120 minutes they carry the second,
    // obtained then, whose renewal point at 235 minutes is past the last page at 200.
    for (std::size_t page = 0; page < sent.size(); ++page) {
        const std::string bearer = sent[page].header("Authorization");
        if (page < 3)
            EXPECT_EQ(bearer, "Bearer " + first.toStdString()) << page;
        else
            EXPECT_NE(bearer, "Bearer " + first.toStdString()) << page;
        EXPECT_EQ(sent[page].status, 200) << page;
    }
}
