/*
 * Tests of BridgeUsers against the fixture's simulated Bridge server: creating a user from a typed
 * identifier, turning each creation failure into a message, and listing users into the bridge
 * state's table. Each test drives BridgeUsers through dm(), then checks what the simulator `sim`
 * recorded, the log rows written, and the dialogs shown. A test that installs a ScriptedDialogs
 * resets dm()'s dialogs to nullptr at its end, because the dialogs object is local to that test.
 */
#include "BridgeClientTest.h"

#include "bridge/BridgeState.h"
#include "bridge/BridgeUsers.h"
#include "support/ScriptedDialogs.h"

using bridgesim::FaultRule;

// Adds nothing to BridgeClientTest; it only gives these tests their own suite name.
class UsersTest : public BridgeClientTest
{
};

TEST_F(UsersTest, ATypedIdentifierIsCreatedTrimmedInUpperCase)
{
    // The scripted dialogs record each message the code would show, so the text can be compared
    // instead of being displayed.
    ScriptedDialogs dialogs;
    dm().setDialogs(&dialogs);
    // Surrounding spaces are dropped and the letters upper-cased, so "  cabinet-martin " is both
    // the id sent in the body and the name in the dialog.
    BridgeUsers(dm()).creation_utilisateur(QStringLiteral("  cabinet-martin "));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].kind, QStringLiteral("inform"));
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Utilisateur CABINET-MARTIN cree avec succes!"));
    const auto sent = sim.requestsTo("/v3/aggregation/users");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"external_user_id":"CABINET-MARTIN"})");
    // User creation goes out with no Authorization header, so no user token is fetched before the
    // POST.
    EXPECT_EQ(sent[0].header("Authorization"), "");
    // The last log row carries the HTTP status 201 and names CreerUtilisateurBridgeSiAbsent as its
    // source, so creation_utilisateur logs through that method.
    const std::vector<LogRow> rows = logs();
    EXPECT_TRUE(rows.back().message.startsWith(QStringLiteral("Creation utilisateur Bridge CABINET-MARTIN | HTTP=201 | ")));
    EXPECT_EQ(rows.back().resultat, QStringLiteral("OK"));
    EXPECT_EQ(rows.back().operation, QStringLiteral("UTILISATEUR_BRIDGE"));
    EXPECT_EQ(rows.back().source, QStringLiteral("CreerUtilisateurBridgeSiAbsent"));
    dm().setDialogs(nullptr);
}

TEST_F(UsersTest, CreationFailuresSayWhy)
{
    BridgeUsers users(dm());
    QString erreur;
    // An identifier that is only spaces is refused with its own message.
    EXPECT_FALSE(users.CreerUtilisateurBridgeSiAbsent(QStringLiteral("   "), erreur));
    EXPECT_EQ(erreur, QStringLiteral("Utilisateur Bridge obligatoire"));

    // Bridge answers 409 for an id it already knows.
    EXPECT_FALSE(users.CreerUtilisateurBridgeSiAbsent(QStringLiteral("sarl-duval"), erreur));
    // The failure is also logged, with ECHEC as its result.
    EXPECT_EQ(erreur, QStringLiteral("L'utilisateur Bridge SARL-DUVAL existe deja chez Bridge"));
    EXPECT_EQ(logs().back().resultat, QStringLiteral("ECHEC"));

    // A one-shot 422 whose body holds both code and message gets both quoted in the error,
    // together with the status.
    sim.addFault(FaultRule::statusCode("/v3/aggregation/users", 422, 1).onMethod("POST")
                     .withBody(R"({"code":"invalid","message":"bad id"})"));
    EXPECT_FALSE(users.CreerUtilisateurBridgeSiAbsent(QStringLiteral("NOUVEAU"), erreur));
    EXPECT_EQ(erreur, QStringLiteral("Bridge a refuse la creation (HTTP 422) : bad id (code invalid)"));
    // A 400 whose message reports an already registered user gets the same wording as a 409.
    sim.addFault(FaultRule::statusCode("/v3/aggregation/users", 400, 1).onMethod("POST")
                     .withBody(R"({"message":"User already registered"})"));
    EXPECT_FALSE(users.CreerUtilisateurBridgeSiAbsent(QStringLiteral("NOUVEAU"), erreur));
    EXPECT_EQ(erreur, QStringLiteral("L'utilisateur Bridge NOUVEAU existe deja chez Bridge"));

    ScriptedDialogs dialogs;
    dm().setDialogs(&dialogs);
    // The dialog puts the same error text under a heading, separated from it by CRLF.
    users.creation_utilisateur(QStringLiteral("SARL-DUVAL"));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].text, QStringLiteral("Erreur pendant la creation de l'utilisateur Bridge :\r\n"
                                                      "L'utilisateur Bridge SARL-DUVAL existe deja chez Bridge"));
    dm().setDialogs(nullptr);
}

TEST_F(UsersTest, OnlyTheFirstPageOfUsersIsListed)
{
    for (int k = 0; k < 60; ++k) {
        QString erreur;
        // Creating 60 more users gives the scenario more users than one page can hold.
        ASSERT_TRUE(BridgeUsers(dm()).CreerUtilisateurBridgeSiAbsent(QStringLiteral("CLIENT-%1").arg(k), erreur));
    }
    BridgeUsers(dm()).liste_utilisateurs();
    const auto &users = dm().bridge().FDMemTableusers;
    // The listing does not follow next_uri, so only the first 50 users end up in FDMemTableusers.
    ASSERT_EQ(users.size(), 50u); // Bridge's default page
    EXPECT_EQ(users[0].external_user_id, QStringLiteral("SARL-DUVAL"));
    EXPECT_EQ(users[0].uuid, QStringLiteral("7d3b2a10-5c1e-4f6a-9b8d-1e2f3a4b5c61"));
    // 60 POSTs plus the single GET of the listing make 61 requests on the path.
    EXPECT_EQ(sim.countRequests(QStringLiteral("/v3/aggregation/users")), 61);
    // The JSON log starts with a header line; each user line after it ends with the page's
    // next_uri, which shows that more pages were left unread.
    const QStringList json = messages(QStringLiteral("JSON"));
    EXPECT_EQ(json.first(), QStringLiteral("--- Début JSON ---"));
    EXPECT_TRUE(json.at(1).startsWith(QStringLiteral("7d3b2a10-5c1e-4f6a-9b8d-1e2f3a4b5c61 ; SARL-DUVAL ; ")));
    EXPECT_TRUE(json.at(1).contains(QStringLiteral(" ; /v3/aggregation/users?limit=50&after=")));

    // An answer without resources empties the list; a failure leaves it empty.
    sim.addFault(FaultRule::statusCode("/v3/aggregation/users", 200, 1).onMethod("GET").withBody(R"({"resources":[]})"));
    BridgeUsers(dm()).liste_utilisateurs();
    EXPECT_TRUE(users.empty());
    // The table is already empty here, so this checks only that a 500 does not fill it, and that
    // the status code is written to the log.
    sim.addFault(FaultRule::statusCode("/v3/aggregation/users", 500, 1).onMethod("GET"));
    BridgeUsers(dm()).liste_utilisateurs();
    EXPECT_TRUE(users.empty());
    EXPECT_GE(indexOf(QStringLiteral("Response Status Code = 500")), 0);
}
