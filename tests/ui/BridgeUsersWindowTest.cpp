/*
 * Tests the modal Bridge users window against a simulated Bridge server. It covers listing users,
 * creating an identifier that is trimmed and upper-cased, making a user the company's Bridge user,
 * the level-9 refusal, and the refusal of identifiers the identifier rules reject. SetUp installs
 * the scripted dialogs, raises the session to level 9 and opens it as ADMIN. TearDown fails any
 * test that left a scripted answer unused. Each test then checks the last box shown and how many
 * requests reached the users endpoint.
 */
#include "bridge/BridgeState.h"
#include "bridge/IdentifiantUtilisateurBridge.h"
#include "bridge/ui/FormBridgeUsersModal.h"
#include "db/SqlQuery.h"
#include "support/BridgeSimTest.h"
#include "support/ScriptedDialogs.h"
#include "support/SessionSous.h"
#include "ui/UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

class BridgeUsersWindowTest : public BridgeSimTest
{
protected:
    void SetUp() override
    {
        BridgeSimTest::SetUp();
        // Installed before any window exists, so each box a window shows is recorded in dialogs
        // and answered from its script rather than waiting for a user.
        dm().setDialogs(&dialogs);
        // Level 9 is what user management requires; the refusal test lowers it to 7 after the
        // window is open.
        dm().session().changerDroits(9, dm().user_courant_droits());
        ouvrirSessionSous(dm(), QStringLiteral("ADMIN"));
    }
    void TearDown() override
    {
        // Fails a test that scripted an answer, such as a yes/no confirmation, that the window
        // never asked for; this is also how a click is shown to ask nothing.
        EXPECT_TRUE(dialogs.allAnswersUsed());
        BridgeSimTest::TearDown();
    }
    // Returns column 0 of every grid row, i.e. the identifiers as listed; the window must have a
    // table named GridUtilisateurs.
    QStringList rows(TFormBridgeUsersModal &w)
    {
        auto *grid = w.findChild<QTableWidget *>(QStringLiteral("GridUtilisateurs"));
        QStringList out;
        for (int r = 0; r < grid->rowCount(); ++r)
            out << grid->item(r, 0)->text();
        return out;
    }
    QString info(TFormBridgeUsersModal &w)
    {
        return w.findChild<QLabel *>(QStringLiteral("LabelInfo"))->text();
    }

    ScriptedDialogs dialogs;
};

} // namespace

TEST_F(BridgeUsersWindowTest, ListsUsersAndCreatesTheTrimmedUpperCaseId)
{
    TFormBridgeUsersModal window(dm(), nullptr);
    window.setUtilisateur(QStringLiteral(" cabinet-dupont "));
    window.show();
    // Both the grid and the label must match the size of the bridge users table as read before
    // anything is created.
    const int before = int(dm().bridge().FDMemTableusers.size());
    EXPECT_EQ(rows(window).size(), before);
    EXPECT_EQ(info(window), QString::number(before) + QStringLiteral(" utilisateur(s) Bridge"));
    // The preset " cabinet-dupont " is shown trimmed and upper-cased.
    EXPECT_EQ(window.findChild<QLineEdit *>(QStringLiteral("EditUtilisateur"))->text(),
              QStringLiteral("CABINET-DUPONT"));

    auto *edit = window.findChild<QLineEdit *>(QStringLiteral("EditUtilisateur"));
    edit->clear();
    // Typing upper-cases each character but keeps the leading spaces; the trim happens at
    // creation, since the message and the new row read "SARL-MARTIN" with no spaces.
    typeText(edit, QStringLiteral("  sarl-martin"));
    EXPECT_EQ(edit->text(), QStringLiteral("  SARL-MARTIN"));
    window.findChild<QPushButton *>(QStringLiteral("BtnCreer"))->click();
    ASSERT_FALSE(dialogs.shown().empty());
    EXPECT_EQ(dialogs.shown().back().text, QStringLiteral("Utilisateur SARL-MARTIN cree avec succes!"));
    EXPECT_TRUE(rows(window).contains(QStringLiteral("SARL-MARTIN")));
    // The count goes from before to before + 1, so the label is rebuilt after a creation.
    EXPECT_EQ(info(window), QString::number(before + 1) + QStringLiteral(" utilisateur(s) Bridge"));
    EXPECT_TRUE(clippedTexts(&window).isEmpty())
        << clippedTexts(&window).join(QLatin1Char(',')).toStdString();
    saveScreenshot(&window, QStringLiteral("bridge_users"));
}

TEST_F(BridgeUsersWindowTest, EmptyIdentifierIsAskedForAndNothingIsSent)
{
    TFormBridgeUsersModal window(dm(), nullptr);
    window.show();
    // Cleared after opening, so zero requests below means the click itself sent nothing.
    sim.clearRequests();
    window.BtnCreerClick();
    EXPECT_EQ(dialogs.shown().back().text, QStringLiteral("Saisissez un identifiant utilisateur."));
    EXPECT_EQ(sim.countRequests(QStringLiteral("/v3/aggregation/users")), 0);
}

TEST_F(BridgeUsersWindowTest, ChosenUserBecomesTheCompanysBridgeUser)
{
    TFormBridgeUsersModal window(dm(), nullptr);
    window.setUtilisateur(QStringLiteral("sarl-martin"));
    window.show();
    // A token is planted so the test can see the association empty it.
    dm().bridge().bridge_token = QStringLiteral("ancien-token");
    // Scripts the "yes" to the confirmation that BtnAssocierClick asks; TearDown fails if it is
    // never asked.
    dialogs.answerYesNo(true);
    window.BtnAssocierClick();
    EXPECT_EQ(dm().utilisateur_token_soc(), QStringLiteral("SARL-MARTIN"));
    EXPECT_TRUE(dm().bridge().bridge_token.isEmpty());
    // The chosen id must also be written to the company row in the database, not only held in the
    // data module.
    EXPECT_EQ(SqlQuery::scalar(dm().UnConnection_dossier(),
                               QStringLiteral("SELECT bridge_external_user_id FROM T_IDENTIFICATION_SOCIETE"))
                  .toString(),
              QStringLiteral("SARL-MARTIN"));
}

TEST_F(BridgeUsersWindowTest, BelowLevelNineNothingIsCreatedNorChosen)
{
    TFormBridgeUsersModal window(dm(), nullptr);
    window.setUtilisateur(QStringLiteral("sarl martin"));
    window.show();
    // Lowered while the window was open.
    dm().session().changerDroits(7, dm().user_courant_droits());
    sim.clearRequests();
    // Both slots are called through member pointers so each faces the same checks: each shows the
    // level-9 message, and neither reaches the users endpoint nor writes the company row.
    for (auto action : { &TFormBridgeUsersModal::BtnCreerClick, &TFormBridgeUsersModal::BtnAssocierClick }) {
        (window.*action)();
        ASSERT_FALSE(dialogs.shown().empty());
        EXPECT_EQ(dialogs.shown().back().text,
                  QStringLiteral("Gestion des utilisateurs Bridge reservee au niveau 9 (administrateur)."));
    }
    EXPECT_EQ(sim.countRequests(QStringLiteral("/v3/aggregation/users")), 0);
    // COALESCE(MAX(...), '') is empty both when the column is NULL and when the table has no row,
    // so the check holds either way.
    EXPECT_TRUE(SqlQuery::scalar(dm().UnConnection_dossier(),
                                 QStringLiteral("SELECT COALESCE(MAX(bridge_external_user_id), '') FROM "
                                                "T_IDENTIFICATION_SOCIETE"))
                    .toString()
                    .isEmpty());
}

TEST_F(BridgeUsersWindowTest, AnIdBridgeWouldRefuseIsNeitherCreatedNorChosen)
{
    const QString avant = dm().utilisateur_token_soc();
    // One id with a space, one with an accented letter, one with a dot.
    for (const QString &tape :
         { QStringLiteral("sarl martin"), QStringLiteral("société-duval"), QStringLiteral("sarl.martin") }) {
        TFormBridgeUsersModal window(dm(), nullptr);
        window.show();
        auto *edit = window.findChild<QLineEdit *>(QStringLiteral("EditUtilisateur"));
        edit->clear();
        typeText(edit, tape);
        sim.clearRequests();
        // Built from the upper-cased input because the edit upper-cases as it is typed, so the
        // window validates "SARL MARTIN", not "sarl martin".
        const QString attendu = IdentifiantUtilisateurBridge::messageInvalide(tape.toUpper());
        window.findChild<QPushButton *>(QStringLiteral("BtnCreer"))->click();
        ASSERT_FALSE(dialogs.shown().empty());
        EXPECT_EQ(dialogs.shown().back().kind, QStringLiteral("warn"));
        EXPECT_EQ(dialogs.shown().back().text, attendu);
        window.findChild<QPushButton *>(QStringLiteral("BtnAssocier"))
            ->click(); // asks nothing: no answer given
        // The association is refused with the same message as the creation, without any yes/no
        // question.
        EXPECT_EQ(dialogs.shown().back().text, attendu);
        EXPECT_EQ(sim.countRequests(QStringLiteral("/v3/aggregation/users")), 0) << tape.toStdString();
        EXPECT_EQ(dm().utilisateur_token_soc(), avant);
        if (tape.contains(QLatin1Char(' ')))
            saveScreenshot(&window, QStringLiteral("bridge_users_invalid"));
    }
}
