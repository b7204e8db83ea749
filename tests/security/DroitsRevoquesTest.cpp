// Rights withdrawn from another workstation act at the next action: the logged-in
// user's active flag and level are read again when a level-gated action starts.
#include "app/LanceurSynchro.h"
#include "cards/CorrectionsCartes.h"
#include "company/IdentificationSociete.h"
#include "security/RegistreUtilisateurs.h"
#include "security/SecurityFixture.h"
#include "support/ScriptedDialogs.h"

#include <functional>

using namespace Qt::StringLiterals;
using Registre = RegistreUtilisateurs;

namespace {

// The same password serves every user created in these tests, so any of them can log in.
const QString kPassword = u"Secret2026"_s;

// CHEF, an administrator, logs in on this workstation; the seed ADMIN works on another.
class DroitsRevoquesTest : public SecurityFixture
{
protected:
    // The fixture is set up first, then the dialogs and the return-to-login hook are installed
    // before the login. Each call to the hook increments retours. CHEF gets level 9 and logs in
    // here. autrePoste, opened on the same clock, plays the second workstation.
    void SetUp() override
    {
        SecurityFixture::SetUp();
        dm().setDialogs(&dialogs);
        dm().setRetourConnexionHook([this] { ++retours; });
        chefId = addUser(u"CHEF"_s, kPassword, 9, u"chef@exemple.fr"_s);
        seConnecter(u"chef"_s);
        autrePoste = openAnother(&clock);
    }

    // The login, then the user installed as the main window does.
    void seConnecter(const QString &login)
    {
        // Authenticates with the shared password, and an authentication failure stops the test
        // with its error. The session then opens from the returned user's id, login, name, level
        // and rights, as the main window does.
        MorvaneUtilisateur user;
        QString error;
        ASSERT_TRUE(MorvaneSecurityUsers::Authentifier(dm(), login, kPassword, user, error))
            << error.toStdString();
        dm().session().ouvrir({ user.Id, user.Login, user.Nom, user.Niveau, user.Droits });
    }
    // The hook captures this and dialogs belongs to the fixture, so both are removed from the data
    // module before the fixture goes away.
    void TearDown() override
    {
        dm().setRetourConnexionHook(nullptr);
        dm().setDialogs(nullptr);
    }

    // The other workstation's administrator changes CHEF through the users window's rules.
    void changerChefAilleurs(int niveau, bool actif)
    {
        // Loads CHEF's record on the other workstation, changes its level and active flag, and
        // saves it as ADMIN. This workstation's session is not told; the tests check that the
        // change is picked up at the next action.
        FicheUtilisateur fiche;
        ASSERT_TRUE(Registre::ChargerFiche(*autrePoste, chefId, fiche));
        fiche.niveau = niveau;
        fiche.actif = actif;
        QString message;
        Registre::Champ champ;
        ASSERT_TRUE(Registre::Enregistrer(*autrePoste, fiche, u"ADMIN"_s, message, champ))
            << message.toStdString();
    }

    // Creates a level 9 user on this workstation, acting as CHEF. A refusal leaves its text in
    // message.
    bool creerAdministrateur(const QString &login, QString &message)
    {
        FicheUtilisateur f;
        f.login = login;
        f.nom = login;
        f.email = u"nouveau@exemple.fr"_s;
        f.motDePasse = kPassword;
        f.niveau = 9;
        Registre::Champ champ;
        return Registre::Enregistrer(dm(), f, u"CHEF"_s, message, champ);
    }

    // Returns the text of the last dialog shown, or an empty string when none has been shown.
    QString dernierMessage() const
    {
        return dialogs.shown().empty() ? QString() : dialogs.shown().back().text;
    }

    // Records every message shown, so the tests can count dialogs and read their texts.
    ScriptedDialogs dialogs;
    std::unique_ptr<DataModule> autrePoste;
    int chefId = 0;
    // Counts the returns to the login screen requested through the hook.
    int retours = 0;
};

// One level-gated action run from this workstation.
struct Action
{
    // The label written out when an expectation on this action fails.
    const char *what;
    // Runs the action as this workstation's user; false when it was refused, with
    // the message the action returned (empty when the data module told the user).
    std::function<bool(DataModule &, QString &)> run;
    // The refusal text expected at level 7. An empty text means the message is not compared.
    QString refusAuNiveau7;
};

// Builds five level-gated actions: user creation, company identity, card line deletion, card
// restore and synchronisation. The company record is captured by copy into its lambda.
std::vector<Action> actionsReservees()
{
    SocieteFiche societe;
    societe.raisonSociale = u"Cabinet Martin"_s;
    societe.email = u"compta@cabinet-martin.fr"_s;
    societe.codeSecuriteConsole = u"ABCD1234"_s;
    return {
        { "users",
          [](DataModule &dm, QString &message) {
              FicheUtilisateur f;
              f.login = u"INTRUS"_s;
              f.nom = u"Intrus"_s;
              f.email = u"intrus@exemple.fr"_s;
              f.motDePasse = kPassword;
              f.niveau = 9;
              Registre::Champ champ;
              return Registre::Enregistrer(dm, f, u"CHEF"_s, message, champ);
          },
          u"La gestion des utilisateurs est reservee au niveau 9 (administrateur)."_s },
        { "company",
          [societe](DataModule &dm, QString &message) {
              return IdentificationSociete::EnregistrerEcran(dm, societe, message);
          },
          u"Identification societe reservee au niveau 9 (administrateur)."_s },
        { "card correction",
          [](DataModule &dm, QString &message) { return CorrectionsCartes(dm).SupprimerEcriture(1, message); },
          u"La suppression des lignes de carte est reservee au niveau 9."_s },
        { "card restore",
          [](DataModule &dm, QString &message) {
              // The restore returns a number. A negative value counts as a refusal.
              return CorrectionsCartes(dm).RestaurerCorrection(u"LOCAL-1"_s, message) >= 0;
          },
          u"La restauration est reservee au niveau 9."_s },
        { "synchronisation",
          [](DataModule &dm, QString &message) {
              // LancerSynchro does not fill message, so it is cleared. The test checks the
              // synchronisation refusal through the log instead.
              message.clear();
              return LanceurSynchro(dm, nullptr).LancerSynchro(true);
          },
          QString() },
    };
}

} // namespace

// The first creation succeeds while CHEF is active. After the deactivation elsewhere the next one
// is refused with no returned message, and the user is told by a dialog and sent back to the login
// once. The session level drops to 0 and a refusal line is logged.
TEST_F(DroitsRevoquesTest, DeactivatedAdministratorCannotCreateAnAdministratorAndReturnsToTheLogin)
{
    QString message;
    ASSERT_TRUE(creerAdministrateur(u"ADJOINT"_s, message)) << message.toStdString();
    EXPECT_EQ(retours, 0);

    changerChefAilleurs(9, false);
    EXPECT_FALSE(creerAdministrateur(u"INTRUS"_s, message));
    EXPECT_TRUE(message.isEmpty()) << message.toStdString();
    EXPECT_EQ(userId(u"INTRUS"_s), 0);
    EXPECT_EQ(dernierMessage(),
              u"Ce compte utilisateur est desactive.\r\nTresoline revient a l'ecran de connexion."_s);
    EXPECT_EQ(retours, 1);
    EXPECT_EQ(dm().user_courant_niveau(), 0);
    EXPECT_TRUE(logLines().contains(
        u"DROITS|REFUSE|CHEF|Compte desactive pendant la session : CHEF - retour a la connexion|Utilisateurs"_s));
}

// At level 7 every action is refused, and the level read is 7 each time, so the change was read
// again. Once deactivated, each action on its own shows exactly one dialog and triggers one return
// to the login. Reactivation restores creation and level 9.
TEST_F(DroitsRevoquesTest, LoweredOrDeactivatedUserLosesEachRightAtOnce)
{
    const std::vector<Action> actions = actionsReservees();
    changerChefAilleurs(7, true);
    for (const Action &a : actions) {
        QString message;
        EXPECT_FALSE(a.run(dm(), message)) << a.what;
        if (!a.refusAuNiveau7.isEmpty()) {
            EXPECT_EQ(message, a.refusAuNiveau7) << a.what;
        }
        EXPECT_EQ(dm().user_courant_niveau(), 7) << a.what;
    }
    EXPECT_TRUE(logLines().contains(
        u"DROITS|REFUSE|CHEF|Synchronisation refusee pour CHEF (niveau 7)|Form2.LancerSynchro"_s));
    EXPECT_EQ(retours, 0);
    EXPECT_EQ(userId(u"INTRUS"_s), 0);

    changerChefAilleurs(9, false);
    for (const Action &a : actions) {
        const std::size_t before = dialogs.shown().size();
        QString message;
        EXPECT_FALSE(a.run(dm(), message)) << a.what;
        EXPECT_TRUE(message.isEmpty()) << a.what << ": " << message.toStdString();
        ASSERT_EQ(dialogs.shown().size(), before + 1) << a.what;
        EXPECT_EQ(dialogs.shown().back().text,
                  u"Ce compte utilisateur est desactive.\r\nTresoline revient a l'ecran de connexion."_s)
            << a.what;
    }
    EXPECT_EQ(retours, static_cast<int>(actions.size()));
    EXPECT_EQ(userId(u"INTRUS"_s), 0);
    // No company row named Cabinet Martin exists, so the refused company action wrote nothing.
    EXPECT_EQ(SqlQuery::scalar(db(),
                               u"SELECT COUNT(*) FROM T_IDENTIFICATION_SOCIETE WHERE raison_sociale = "
                               "'Cabinet Martin'"_s)
                  .toInt(),
              0);

    // Given back by the other administrator, the rights come back at the next action.
    changerChefAilleurs(9, true);
    QString message;
    EXPECT_TRUE(creerAdministrateur(u"ADJOINT"_s, message)) << message.toStdString();
    EXPECT_EQ(dm().user_courant_niveau(), 9);
}

// SECOND is deleted directly through the other workstation's connection. The next action must find
// the account gone, say so in a dialog, and return to the login once.
TEST_F(DroitsRevoquesTest, UserDeletedElsewhereIsToldSoAndReturnsToTheLogin)
{
    // CHEF, the first administrator with a password, is the protected initial one.
    const int second = addUser(u"SECOND"_s, kPassword, 9, u"second@exemple.fr"_s);
    seConnecter(u"SECOND"_s);
    SqlQuery(autrePoste->UnConnection_dossier(), u"DELETE FROM T_USERS WHERE user_id = :id"_s)
        .bind(u":id"_s, second)
        .exec();
    QString message;
    EXPECT_FALSE(creerAdministrateur(u"INTRUS"_s, message));
    EXPECT_EQ(userId(u"INTRUS"_s), 0);
    EXPECT_EQ(dernierMessage(),
              u"Ce compte utilisateur n'existe plus.\r\nTresoline revient a l'ecran de connexion."_s);
    EXPECT_EQ(retours, 1);
}
