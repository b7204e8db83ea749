// The company's Bridge user id is checked before it is stored or sent: an id the service
// refuses would make every token request of the company fail, run after run.
#include "BridgeClientTest.h"

#include "bridge/BridgeTransport.h"
#include "bridge/BridgeUsers.h"
#include "bridge/IdentifiantUtilisateurBridge.h"

#include <gtest/gtest.h>

namespace {

// The token endpoint's path: the first test counts requests sent to it, and the last test aims a
// refusal at it.
const QString kTokenPath = QStringLiteral("/v3/aggregation/authorization/token");

} // namespace

// Each id goes through all four entry points: valide, normaliser, verifier and messageInvalide.
// The sharp-s case upper-cases to all-ASCII "STRASSE-SS" yet must stay invalid, so validity cannot
// be judged on the normalised text alone.
TEST(IdentifiantUtilisateurBridgeTest, AcceptsOnlyWhatTheServiceAccepts)
{
    // One row per case: cas labels failures, valide is the expected verdict, and normalise is the
    // expected trimmed, upper-cased text, which is given even for invalid ids. A blank id
    // normalises to an empty text.
    const struct
    {
        const char *cas;
        QString id;
        bool valide;
        QString normalise;
    } cas[] = {
        { "letters digits dash", QStringLiteral("SARL-DUVAL-2026"), true, QStringLiteral("SARL-DUVAL-2026") },
        { "lower case, trimmed", QStringLiteral("  sarl_duval "), true, QStringLiteral("SARL_DUVAL") },
        { "only signs", QStringLiteral("_-"), true, QStringLiteral("_-") },
        { "one character", QStringLiteral("a"), true, QStringLiteral("A") },
        { "128 characters", QString(128, QLatin1Char('X')), true, QString(128, QLatin1Char('X')) },
        { "129 characters", QString(129, QLatin1Char('X')), false, QString(129, QLatin1Char('X')) },
        { "inner space", QStringLiteral("SARL DUVAL"), false, QStringLiteral("SARL DUVAL") },
        { "accent", QStringLiteral("société"), false, QStringLiteral("SOCIÉTÉ") },
        { "sharp s that upper-cases to ASCII", QStringLiteral("strasse-ß"), false,
          QStringLiteral("STRASSE-SS") },
        { "dot", QStringLiteral("SARL.DUVAL"), false, QStringLiteral("SARL.DUVAL") },
        { "at sign", QStringLiteral("compta@duval"), false, QStringLiteral("COMPTA@DUVAL") },
        { "empty", QString(), false, QString() },
        { "blank", QStringLiteral("   "), false, QString() },
        { "tab inside", QStringLiteral("A\tB"), false, QStringLiteral("A\tB") },
    };
    // verifier must agree with valide, and it must leave in erreur exactly what messageInvalide
    // gives for that id.
    for (const auto &c : cas) {
        EXPECT_EQ(IdentifiantUtilisateurBridge::valide(c.id), c.valide) << c.cas;
        EXPECT_EQ(IdentifiantUtilisateurBridge::normaliser(c.id), c.normalise) << c.cas;
        // erreur starts non-empty so the check proves verifier overwrites it: it becomes empty for
        // a valid id and becomes the message for an invalid one.
        QString erreur = QStringLiteral("ancienne");
        EXPECT_EQ(IdentifiantUtilisateurBridge::verifier(c.id, erreur), c.valide) << c.cas;
        EXPECT_EQ(erreur, c.valide ? QString() : IdentifiantUtilisateurBridge::messageInvalide(c.id))
            << c.cas;
    }
    // The message quotes the id trimmed but in its own case, not upper-cased.
    EXPECT_EQ(IdentifiantUtilisateurBridge::messageInvalide(QStringLiteral(" sarl duval ")),
              QStringLiteral(
                  "Identifiant utilisateur Bridge invalide : \"sarl duval\". Caracteres autorises : "
                  "lettres sans accent, chiffres, \"-\" et \"_\", de 1 a 128 caracteres (sans espace)."));
}

// Fixture giving dm(), the simulator sim and logs() from BridgeClientTest.
class IdentifiantRefuseTest : public BridgeClientTest
{
};

// An invalid id must be stopped before any request: user creation fails with the message, and the
// token call returns empty and leaves a failed TOKEN log row.
TEST_F(IdentifiantRefuseTest, AnInvalidIdIsNeitherCreatedNorSentForAToken)
{
    const QString id = QStringLiteral("Société Duval");
    QString erreur;
    EXPECT_FALSE(BridgeUsers(dm()).CreerUtilisateurBridgeSiAbsent(id, erreur));
    EXPECT_EQ(erreur, IdentifiantUtilisateurBridge::messageInvalide(id));

    BridgeTransport transport(dm());
    EXPECT_TRUE(transport.ObtenirTokenBridge({}, id).isEmpty());
    // The token error only has to begin with the message, so text may follow it.
    EXPECT_TRUE(transport.erreurToken().startsWith(IdentifiantUtilisateurBridge::messageInvalide(id)))
        << transport.erreurToken().toStdString();
    const std::vector<LogRow> rows = logs();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().operation, QStringLiteral("TOKEN"));
    EXPECT_EQ(rows.back().resultat, QStringLiteral("ECHEC"));
    EXPECT_EQ(rows.back().message, transport.erreurToken());
    // No request at all may reach the users or token endpoints for this id.
    EXPECT_TRUE(sim.requestsTo("/v3/aggregation/users").empty());
    EXPECT_EQ(sim.countRequests(kTokenPath), 0);
}

// A 400 with a JSON error body is shown as service message, code and field, while the TOKEN log
// keeps the raw body whole.
TEST_F(IdentifiantRefuseTest, ATokenRefusalIsReportedReadablyAndLoggedWhole)
{
    const std::string body
        = R"({"code":"invalid_parameter","property":"external_user_id","message":"external_user_id is invalid"})";
    sim.addFault(bridgesim::FaultRule::statusCode(kTokenPath.toStdString(), 400).withBody(body));
    BridgeTransport transport(dm());
    QString token;
    EXPECT_FALSE(transport.RafraichirTokenBridge(QStringLiteral("SARL-DUVAL"), token));
    EXPECT_EQ(transport.erreurToken(),
              QStringLiteral("Erreur token Bridge HTTP 400 : external_user_id is invalid "
                             "(code invalid_parameter, champ external_user_id)"));
    EXPECT_EQ(messages(QStringLiteral("TOKEN")).last(),
              QStringLiteral("Erreur token Bridge HTTP 400 : ") + QString::fromStdString(body));
}
