// Pacing under the service's published request limits, waiting out refusals within the
// run's budget, and requests that must not be sent twice.
#include "BridgeClientTest.h"

#include "bridge/BridgeAccounts.h"
#include "bridge/BridgeState.h"
#include "bridge/BridgeTransactions.h"
#include "bridge/BridgeTransport.h"
#include "bridge/BridgeUsers.h"
#include "bridge/LimitesDebit.h"
#include "bridge/LimiteurRequetes.h"

using bridgesim::FaultRule;
using Statut = RecuperationResultat::Statut;
using namespace std::chrono_literals;

namespace {

// The transactions endpoint, where the refusal tests aim their 429 answers.
const std::string kTransactions = "/v3/aggregation/transactions";

} // namespace

// lire parses comma-separated "name=count/seconds" entries over the defaults of 60 per 60 s per
// user, 10 tokens, 2000 per application and a 15 min budget. Spaces are trimmed, seconds may be
// fractional (2.5 gives 2500 ms), "aucune" zeroes every count, and "attente=N" sets the budget in
// seconds. A rejected text leaves the defaults untouched and sets the error.
TEST(LimitesDebit, ConfigurationTextOverTheDefaults)
{
    const struct
    {
        const char *texte;
        bool ok;
        int utilisateur;
        std::chrono::milliseconds fenetreUtilisateur;
        int jetons;
        int application;
        std::chrono::milliseconds budget;
    } cases[] = {
        { "", true, 60, 60s, 10, 2000, 15min },
        { "utilisateur=5/2.5", true, 5, 2500ms, 10, 2000, 15min },
        { " jetons=3/60 , application=100/300, attente=30 ", true, 60, 60s, 3, 100, 30s },
        { "aucune", true, 0, 0ms, 0, 0, 15min },
        { "aucune,attente=60", true, 0, 0ms, 0, 0, 60s },
        { "utilisateur=5", false, 60, 60s, 10, 2000, 15min },
        { "utilisateur=cinq/60", false, 60, 60s, 10, 2000, 15min },
        { "secondes=5/60", false, 60, 60s, 10, 2000, 15min },
    };
    for (const auto &c : cases) {
        LimitesDebit limites;
        QString erreur;
        EXPECT_EQ(LimitesDebit::lire(QString::fromUtf8(c.texte), limites, erreur), c.ok) << c.texte;
        EXPECT_EQ(limites.utilisateur.requetes, c.utilisateur) << c.texte;
        EXPECT_EQ(limites.utilisateur.fenetre, c.fenetreUtilisateur) << c.texte;
        EXPECT_EQ(limites.jetons.requetes, c.jetons) << c.texte;
        EXPECT_EQ(limites.application.requetes, c.application) << c.texte;
        EXPECT_EQ(limites.budgetAttente, c.budget) << c.texte;
        EXPECT_EQ(erreur.isEmpty(), c.ok) << c.texte;
    }
}

// Sliding windows are set to 3 per 10 s per user and 4 per 60 s for the application. Requests go
// out at 0, 1 and 2 s.
TEST(LimiteurRequetes, WaitsUntilTheOldestRequestOfAFullWindowLeavesIt)
{
    LimitesDebit limites;
    limites.utilisateur = { 3, 10s };
    limites.application = { 4, 60s };
    LimiteurRequetes limiteur;
    limiteur.configurer(limites);
    const LimiteurRequetes::Compteurs alice{ QStringLiteral("ALICE"), {} };
    const LimiteurRequetes::Compteurs bob{ QStringLiteral("BOB"), {} };
    const LimiteurRequetes::Instant t0{};

    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(limiteur.attenteAvant(alice, t0 + k * 1s).duree, 0ms);
        limiteur.noter(alice, t0 + k * 1s);
    }
    // The fourth request of the user waits for the first to leave its 10 s window.
    const LimiteurRequetes::Attente attente = limiteur.attenteAvant(alice, t0 + 4s);
    // At 4 s the window holds 3, so the wait lasts until the 0 s request leaves at 10 s: 6 s.
    EXPECT_EQ(attente.duree, 6s);
    EXPECT_EQ(attente.limite, QStringLiteral("3 requêtes en 10 s (utilisateur ALICE)"));
    EXPECT_EQ(limiteur.attenteAvant(alice, t0 + 10s).duree, 0ms);
    // Another user has room of his own, until the application's window is full.
    EXPECT_EQ(limiteur.attenteAvant(bob, t0 + 4s).duree, 0ms);
    limiteur.noter(bob, t0 + 4s);
    // Alice's three requests and Bob's one fill the application's 4 per 60 s. At 5 s the wait runs
    // until the 0 s request leaves at 60 s: 55 s.
    EXPECT_EQ(limiteur.attenteAvant(bob, t0 + 5s).duree, 55s);

    // Refused without Retry-After: our own window when it is full, else a growing wait.
    EXPECT_EQ(limiteur.attenteApresRefus(alice, 1, t0 + 5s), 55s);
    LimiteurRequetes vide;
    vide.configurer(limites);
    EXPECT_EQ(vide.attenteApresRefus(alice, 1, t0), 1s);
    EXPECT_EQ(vide.attenteApresRefus(alice, 3, t0), 4s);
    EXPECT_EQ(vide.attenteApresRefus(alice, 12, t0), 60s);

    // Nothing is paced when the limits are off.
    LimiteurRequetes libre;
    // With every limit off, 100 requests at one instant still cause no wait.
    libre.configurer(LimitesDebit::aucune());
    for (int k = 0; k < 100; ++k)
        libre.noter(alice, t0);
    EXPECT_EQ(libre.attenteAvant(alice, t0).duree, 0ms);
}

// configurer parses the text and installs it in the client's limiter. Its ASSERT only leaves the
// helper, not the test. bootstrap runs one paginated transaction fetch.
class LimitesDebitClientTest : public BridgeClientTest
{
protected:
    void configurer(const QString &texte)
    {
        LimitesDebit limites;
        QString erreur;
        ASSERT_TRUE(LimitesDebit::lire(texte, limites, erreur)) << erreur.toStdString();
        dm().bridge().limiteur.configurer(limites);
    }
    RecuperationResultat bootstrap(const QString &jeton)
    {
        return BridgeTransactions(dm()).aggregation_paginated_bootstrap(jeton, QStringLiteral("41000101"), 0);
    }
};

// With 2 requests per 60 s per user, two calls pass at once. The third waits just under 60 s, logs
// which limit was reached and reports a progress step. Three items requests prove the wait delayed
// the call rather than dropping it.
TEST_F(LimitesDebitClientTest, RequestsBeyondTheUsersWindowWaitAndSayWhy)
{
    configurer(QStringLiteral("utilisateur=2/60"));
    QStringList etapes;
    dm().setOnSyncProgress([&etapes](const QString &etape) { etapes.append(etape); });
    const QString jeton = token();
    BridgeAccounts comptes(dm());
    EXPECT_EQ(comptes.MajDatesFinConsentementDepuisItems(jeton).statut, Statut::Complet);
    EXPECT_EQ(comptes.MajDatesFinConsentementDepuisItems(jeton).statut, Statut::Complet);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(comptes.MajDatesFinConsentementDepuisItems(jeton).statut, Statut::Complet);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_GT(waits[0], 59s);
    EXPECT_LE(waits[0], 60s);
    EXPECT_GE(
        indexOf(QStringLiteral("Bridge : limite de 2 requêtes en 60 s (utilisateur SARL-DUVAL) atteinte ; "
                               "requête suivante dans ")),
        0);
    ASSERT_FALSE(etapes.isEmpty());
    EXPECT_TRUE(
        etapes.last().startsWith(QStringLiteral("Limite de requêtes Bridge atteinte : reprise dans ")));
    // The token request counts for the application, not under the user's data requests.
    EXPECT_EQ(sim.countRequests(QStringLiteral("/v3/aggregation/items")), 3);
}

// A 5 s budget covers three 429 answers without Retry-After. The waits are 1 s, 2 s, then 2 s,
// because 3 s is already spent and only 2 s remain. All 3 rows still arrive.
TEST_F(LimitesDebitClientTest, RefusalsAreWaitedOutWithinTheRunsBudget)
{
    configurer(QStringLiteral("attente=5"));
    const QString jeton = token();
    // Three refusals without Retry-After, then the answer: nothing is lost.
    sim.addFault(FaultRule::statusCode(kTransactions, 429, 3));
    RecuperationResultat r = bootstrap(jeton);
    EXPECT_EQ(r.statut, Statut::Complet);
    EXPECT_EQ(r.lignesAjoutees, 3);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{ 1s, 2s, 2s }));
    EXPECT_EQ(messages().filter(QStringLiteral("limite de débit : nouvel essai")).size(), 3);

    // The budget of 5 s is spent: the next refusal stands and is reported.
    sim.clearFaults();
    sim.addFault(FaultRule::statusCode(kTransactions, 429));
    waits.clear();
    dm().bridge().FDMemTable1.clear();
    r = bootstrap(jeton);
    // With the budget spent, the next 429 is not waited out: the fetch ends in EchecStatut, and
    // both the HTTP error and the abandonment are logged.
    EXPECT_EQ(r.statut, Statut::EchecStatut);
    EXPECT_TRUE(waits.empty());
    EXPECT_GE(indexOf(QStringLiteral("Bridge : HTTP 429 sur GET ")), 0);
    EXPECT_FALSE(messages().filter(QStringLiteral("requête abandonnée")).isEmpty());

    // A new run starts with the whole budget again.
    dm().bridge().limiteur.nouveauRun();
    sim.clearFaults();
    sim.addFault(FaultRule::statusCode(kTransactions, 429, 1));
    dm().bridge().FDMemTable1.clear();
    EXPECT_EQ(bootstrap(jeton).statut, Statut::Complet);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{ 1s }));
}

// Each case makes only the first POST to a path fail, then counts the requests received. A 5xx on
// user creation or connect-sessions is not sent again and fails. A 429 there, and a 503 on the
// token request, are sent again and succeed.
TEST_F(LimitesDebitClientTest, APostThatMayHaveReachedTheServiceIsNotSentAgain)
{
    const QString jeton = token();
    const struct
    {
        const char *path;
        int status;
        int attendues; // requests received
        bool reussie;
    } cases[] = {
        { "/v3/aggregation/users", 503, 1, false },
        { "/v3/aggregation/users", 502, 1, false },
        { "/v3/aggregation/users", 429, 2, true },
        { "/v3/aggregation/connect-sessions", 504, 1, false },
        { "/v3/aggregation/connect-sessions", 429, 2, true },
        { "/v3/aggregation/authorization/token", 503, 2, true },
    };
    int numero = 0;
    for (const auto &c : cases) {
        sim.clearFaults();
        sim.clearRequests();
        sim.addFault(FaultRule::statusCode(c.path, c.status, 1).onMethod("POST"));
        bool reussie = false;
        const std::string path = c.path;
        if (path == "/v3/aggregation/users") {
            QString erreur;
            reussie = BridgeUsers(dm()).CreerUtilisateurBridgeSiAbsent(
                QStringLiteral("NOUVEAU-%1").arg(++numero), erreur);
        } else if (path == "/v3/aggregation/connect-sessions") {
            const HttpResult result = BridgeTransport(dm()).postJsonAvecToken(
                QString::fromStdString(path), R"({"user_email":"gerant@duval.test"})", jeton,
                QStringLiteral("LIEN"), QStringLiteral("Test"));
            // Success here means the service answered with a status below 400.
            reussie = result.responded() && result.status < 400;
        } else {
            QString nouveau;
            reussie = BridgeTransport(dm()).RafraichirTokenBridge(sim.externalUserId(), nouveau);
        }
        EXPECT_EQ(reussie, c.reussie) << c.path << ' ' << c.status;
        EXPECT_EQ(sim.countRequests(QString::fromStdString(path)), c.attendues) << c.path << ' ' << c.status;
    }
}
