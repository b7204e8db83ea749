// Error answers shown to the user or written in a report are read as the service
// documents them ({code, property, message}); anything else is shown as it came.
#include "BridgeClientTest.h"

#include "bridge/BridgeTransactions.h"
#include "bridge/ErreurBridge.h"

#include <QString>

#include <gtest/gtest.h>

// Each body is passed to ErreurBridge::texte. The message comes first, then the code and the
// property in parentheses; a body with only a code gives those two without parentheses. The
// message is trimmed, so " Bad id " becomes "Bad id". A JSON object without code or message, an
// array, non-JSON and cut JSON come back as received. Empty and whitespace-only bodies give
// "(reponse vide)".
TEST(ErreurBridgeTest, DocumentedBodiesBecomeReadableOthersStayAsTheyCame)
{
    const struct
    {
        const char *cas;
        QByteArray body;
        QString texte;
    } cas[] = {
        { "documented shape",
          R"({"code":"invalid_parameter","property":"external_user_id","message":"external_user_id is invalid"})",
          QStringLiteral("external_user_id is invalid (code invalid_parameter, champ external_user_id)") },
        { "without property", R"({"code":"not_found","message":"No user matches"})",
          QStringLiteral("No user matches (code not_found)") },
        { "message only", R"({"message":"Service unavailable"})", QStringLiteral("Service unavailable") },
        { "code only", R"({"code":"invalid_body","property":"user_email"})",
          QStringLiteral("code invalid_body, champ user_email") },
        { "members around", R"({"type":"x","message":" Bad id ","code":"invalid","extra":[1,2]})",
          QStringLiteral("Bad id (code invalid)") },
        { "other JSON object", R"({"error":"boom"})", QStringLiteral("{\"error\":\"boom\"}") },
        { "JSON array", R"([{"code":"x","message":"y"}])",
          QStringLiteral("[{\"code\":\"x\",\"message\":\"y\"}]") },
        { "not JSON", "<html>maintenance</html>", QStringLiteral("<html>maintenance</html>") },
        { "cut JSON", R"({"code":"invalid","mess)", QStringLiteral("{\"code\":\"invalid\",\"mess") },
        { "empty", "", QStringLiteral("(reponse vide)") },
        { "blank", " \r\n", QStringLiteral("(reponse vide)") },
    };
    for (const auto &c : cas)
        EXPECT_EQ(ErreurBridge::texte(c.body), c.texte) << c.cas;
}

// Needs the simulator and the logging of the client fixture, unlike the table test above.
class ErreurLectureTest : public BridgeClientTest
{
};

TEST_F(ErreurLectureTest, AFailedReadCarriesTheServicesErrorReadablyAndTheLogKeepsTheBody)
{
    const std::string body
        = R"({"code":"invalid_parameter","property":"account_id","message":"account_id must be an integer"})";
    // A 400 status with a documented error body on the transactions path.
    sim.addFault(bridgesim::FaultRule::statusCode("/v3/aggregation/transactions", 400).withBody(body));
    const RecuperationResultat r
        = BridgeTransactions(dm()).aggregation_paginated_bootstrap(token(), QStringLiteral("41000101"), 100);
    EXPECT_EQ(r.statut, RecuperationResultat::Statut::EchecStatut);
    // The result's error adds the HTTP status in front of the readable text.
    EXPECT_EQ(r.erreur,
              QStringLiteral("HTTP 400 : account_id must be an integer (code invalid_parameter, "
                             "champ account_id)"));
    // The raw body is still logged unchanged under INFO.
    EXPECT_TRUE(messages(QStringLiteral("INFO")).contains(QString::fromStdString(body)));
}
