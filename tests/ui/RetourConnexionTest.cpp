// A user deactivated or deleted from another workstation while the program is open:
// the next gated action tells him, closes the windows over the main one and asks
// for the login again.
#include "app/ui/MainWindow.h"
#include "db/SqlQuery.h"
#include "security/MorvaneSecurityUsers.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace {

// One password serves every account inserted here and every answer to the login prompt.
const QString kMotDePasse = QStringLiteral("Secret2026");

class RetourConnexionTest : public UiTest
{
protected:
    // Creates the user schema, adds the active accounts CHEF at level 9 and ADJOINT at level 8,
    // opens a second connection that plays the other workstation, and builds the main window with
    // a scripted login.
    void SetUp() override
    {
        UiTest::SetUp();
        MorvaneSecurityUsers::EnsureSchema(data());
        for (const auto &[login, niveau] :
             { std::pair{ QStringLiteral("CHEF"), 9 }, std::pair{ QStringLiteral("ADJOINT"), 8 } })
            SqlQuery(data().UnConnection_dossier(),
                     QStringLiteral(
                         "INSERT INTO T_USERS (user_login, user_nom, user_email, cv, niveau_acces, "
                         "user_droits, user_actif, password_hash) VALUES (:l, :l, 'x@example.fr', '', :n, "
                         "'X', 1, :h)"))
                .bind(QStringLiteral(":l"), login)
                .bind(QStringLiteral(":n"), niveau)
                .bind(QStringLiteral(":h"), MorvaneSecurityUsers::CreerHashMotDePasse(kMotDePasse))
                .exec();
        // Changes made through this second DataModule reach the database as if they came from
        // another workstation.
        autrePoste = openAnother();
        window = std::make_unique<MainWindow>(data());
        // The login dialog, answered by the next login of the list; cancelled once none is left.
        window->setConnexion([this](MorvaneUtilisateur &u) {
            // Every login prompt is counted, including the one that is cancelled.
            ++connexions;
            if (prochainsLogins.isEmpty())
                return false;
            QString erreur;
            return MorvaneSecurityUsers::Authentifier(data(), prochainsLogins.takeFirst(), kMotDePasse, u,
                                                      erreur);
        });
        window->setControleVersion([](QString &) { return false; });
    }
    void TearDown() override
    {
        // The window is built on data(), so it is destroyed before the base teardown.
        window.reset();
        UiTest::TearDown();
    }

    // Runs SQL through the other workstation's connection.
    void ailleurs(const QString &sql) { SqlQuery::run(autrePoste->UnConnection_dossier(), sql); }
    // Reads a single integer through this workstation's connection.
    int compter(const QString &sql) { return SqlQuery::scalar(data().UnConnection_dossier(), sql).toInt(); }
    // Texts of every dialog ScriptedDialogs has shown, in the order they were shown.
    QStringList textesMontres() const
    {
        QStringList out;
        for (const ScriptedDialogs::Shown &s : dialogs.shown())
            out << s.text;
        return out;
    }

    std::unique_ptr<DataModule> autrePoste;
    std::unique_ptr<MainWindow> window;
    QStringList prochainsLogins;
    int connexions = 0;
};

} // namespace

TEST_F(RetourConnexionTest, AdministratorDeactivatedWhileInTheUsersWindowCreatesNoOneAndLogsInAgain)
{
    // CHEF answers the first login; ADJOINT answers the login asked again after the deactivation.
    prochainsLogins = { QStringLiteral("CHEF"), QStringLiteral("ADJOINT") };
    ASSERT_TRUE(window->FormCreate());
    ASSERT_EQ(data().user_courant_login(), QStringLiteral("CHEF"));

    whenModalShown(QStringLiteral("TGestionUtilisateurs"), [this](QWidget *users) {
        // The account is deactivated from elsewhere before the save, so the save is the next gated
        // action and must be refused.
        ailleurs(QStringLiteral("UPDATE T_USERS SET user_actif = 0 WHERE user_login = 'CHEF'"));
        users->findChild<QLineEdit *>(QStringLiteral("EditLogin"))->setText(QStringLiteral("INTRUS"));
        users->findChild<QLineEdit *>(QStringLiteral("EditNom"))->setText(QStringLiteral("Intrus"));
        users->findChild<QLineEdit *>(QStringLiteral("EditEmail"))
            ->setText(QStringLiteral("intrus@example.fr"));
        users->findChild<QLineEdit *>(QStringLiteral("EditMotDePasse"))->setText(kMotDePasse);
        auto *niveau = users->findChild<QComboBox *>(QStringLiteral("ComboNiveau"));
        niveau->setCurrentIndex(niveau->findData(9));
        saveScreenshot(users, QStringLiteral("RetourConnexion_utilisateurs"));
        users->findChild<QPushButton *>(QStringLiteral("BtnEnregistrer"))->click();
        // Only a window left open by mistake is still there to close.
        QTimer::singleShot(3000, users, [users] { users->close(); });
    });
    window->BtnUtilisateursClick(); // returns once the users window has been closed for the login

    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The refused save created no INTRUS account.
    EXPECT_EQ(compter(QStringLiteral("SELECT COUNT(*) FROM T_USERS WHERE user_login = 'INTRUS'")), 0);
    EXPECT_EQ(
        textesMontres(),
        QStringList{ QStringLiteral("Ce compte utilisateur est desactive.\r\nTresoline revient a l'ecran de "
                                    "connexion.") });
    // Two logins took place: the first one, and the one asked again after the account was
    // deactivated.
    EXPECT_EQ(connexions, 2);
    EXPECT_FALSE(window->terminaisonDemandee());
    EXPECT_EQ(data().user_courant_login(), QStringLiteral("ADJOINT"));
    EXPECT_EQ(data().user_courant_niveau(), 8);
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("StatusBar1Panel1"))->text(),
              QStringLiteral("Utilisateur : ADJOINT   |   Niveau : 8"));
    EXPECT_FALSE(window->findChild<QPushButton *>(QStringLiteral("FBtnSociete"))->isEnabled())
        << "the rights shown are those of the new user";
    const QStringList logs = logLines(data());
    EXPECT_TRUE(logs.contains(QStringLiteral(
        "DROITS|Compte desactive pendant la session : CHEF - retour a la connexion|REFUSE|Utilisateurs")));
    EXPECT_TRUE(
        logs.contains(QStringLiteral("CONNEXION|Retour a la connexion : compte de CHEF inactif|INFO|Form2")));
}

TEST_F(RetourConnexionTest, UserDeletedElsewhereWhoDoesNotLogInAgainEndsTheProgram)
{
    // Only one login is scripted, so the prompt asked again finds the list empty and is cancelled.
    prochainsLogins = { QStringLiteral("ADJOINT") };
    ASSERT_TRUE(window->FormCreate());
    ailleurs(QStringLiteral("DELETE FROM T_USERS WHERE user_login = 'ADJOINT'"));

    // The deletion is noticed by the next gated action, here Button4Click.
    window->Button4Click();
    // The test polls until termination is requested instead of checking right away.
    ASSERT_TRUE(waitFor([this] { return window->terminaisonDemandee(); }));
    EXPECT_EQ(connexions, 2);
    EXPECT_EQ(
        textesMontres(),
        QStringList{ QStringLiteral("Ce compte utilisateur n'existe plus.\r\nTresoline revient a l'ecran de "
                                    "connexion.") });
    const QStringList logs = logLines(data());
    // The cancelled login is logged as a close before authentication, and it is the first log
    // line.
    EXPECT_EQ(logs.value(0),
              QStringLiteral("CONNEXION|Fermeture avant authentification Tresoline|ANNULE|Form2"));
    EXPECT_TRUE(logs.contains(QStringLiteral("DROITS|Compte supprime pendant la session : ADJOINT - retour a "
                                             "la connexion|REFUSE|Form2.Button4Click")));
    // After the deletion, no log line starting with "COMPTES|" may appear.
    EXPECT_FALSE(std::any_of(logs.begin(), logs.end(), [](const QString &l) {
        return l.startsWith(QStringLiteral("COMPTES|"));
    })) << "no Bridge listing for a user who is gone";
}
