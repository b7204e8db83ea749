// Error answers shown to the user or written in a report are read as the service
// documents them ({code, property, message}); anything else is shown as it came.
#include "bridge/ErreurBridge.h"

#include <QString>

#include <gtest/gtest.h>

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
