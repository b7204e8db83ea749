/*
 * Exercises the user registry behind the user administration window: level labels and rights, who
 * may open the window, creating and editing users, the self-protection and last-administrator
 * rules, confirmed deletion, and rows deleted through another connection. The fixture starts from
 * the seeded ADMIN row, gives it an e-mail and a password, and routes dialogs through a scripted
 * responder. TearDown checks that every scripted answer was consumed. Each save goes through a
 * helper that acts as ADMIN, so audit columns and log lines name that login.
 */
#include "security/RegistreUtilisateurs.h"
#include "security/SecurityFixture.h"
#include "support/PanneSimulee.h"
#include "support/ScriptedDialogs.h"

using namespace Qt::StringLiterals;
using Registre = RegistreUtilisateurs;
using Champ = RegistreUtilisateurs::Champ;

namespace {
// Ten characters with letters and a digit, so it passes the password rule.
const QString kPassword = u"Secret2026"_s;
} // namespace

// The session administrator "ADMIN" (the seed row, given a password) manages the others.
class UserManagementTest : public SecurityFixture
{
protected:
    void SetUp() override
    {
        SecurityFixture::SetUp();
        // Dialogs are attached before any call that might ask for confirmation; a question with no
        // scripted answer would leave the responder with nothing to give.
        dm().setDialogs(&dialogs);
        adminId = userId(u"ADMIN"_s);
        SqlQuery(db(), u"UPDATE T_USERS SET user_email = 'admin@exemple.fr' WHERE user_id = :id"_s)
            .bind(u":id"_s, adminId)
            .exec();
        QString error;
        // ASSERT stops the test early, so no case runs against a seed row without a password.
        ASSERT_TRUE(MorvaneSecurityUsers::DefinirMotDePasse(dm(), adminId, kPassword, u"SYSTEM"_s, error));
    }
    void TearDown() override
    {
        // An unused scripted answer means an expected confirmation was never asked.
        EXPECT_TRUE(dialogs.allAnswersUsed());
        // Detaches the dialogs, which are a member of this fixture and disappear with it.
        dm().setDialogs(nullptr);
    }

    FicheUtilisateur fiche(int id)
    {
        FicheUtilisateur f;
        // A failed load still returns a default record, so later expectations in the test also
        // report the problem.
        EXPECT_TRUE(Registre::ChargerFiche(dm(), id, f)) << id;
        return f;
    }

    // Name and e-mail carry surrounding spaces so saving can be shown to trim them; level 7 maps
    // to EXPORT rights.
    static FicheUtilisateur nouveau(const QString &login, const QString &password = kPassword)
    {
        FicheUtilisateur f;
        f.login = login;
        f.nom = u" Nouveau nom "_s;
        f.email = u" nouveau@exemple.fr "_s;
        f.motDePasse = password;
        f.niveau = 7;
        return f;
    }

    bool enregistrer(const FicheUtilisateur &f, QString &message, Champ &champ)
    {
        // Every save is made as ADMIN, which is why user_creation, user_modification and log lines
        // show that login.
        return Registre::Enregistrer(dm(), f, u"ADMIN"_s, message, champ);
    }

    ScriptedDialogs dialogs;
    int adminId = 0;
};

TEST_F(UserManagementTest, LevelsLabelsAndRights)
{
    struct Case
    {
        int niveau;
        QString libelle, droits, entree;
    };
    const std::vector<Case> cases = {
        {6, u"Consultation"_s, u"CONSULT"_s, u"6 - Consultation"_s},
        {7, u"Export"_s, u"EXPORT"_s, u"7 - Export"_s},
        {8, u"Synchronisation + Export"_s, u"IMPORT"_s, u"8 - Synchronisation + Export"_s},
        {9, u"Administrateur"_s, u"ADMIN"_s, u"9 - Administrateur"_s},
        {4, u"4"_s, u"CONSULT"_s, u"4 - 4"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Registre::LibelleNiveau(c.niveau), c.libelle);
        EXPECT_EQ(Registre::DroitsPourNiveau(c.niveau), c.droits);
        EXPECT_EQ(Registre::EntreeNiveau(c.niveau), c.entree);
    }
}

TEST_F(UserManagementTest, OnlyALevelNineSessionOpensTheWindow)
{
    QString message;
    // Level 8 is refused and the reason is returned; level 9 succeeds with an empty message.
    EXPECT_FALSE(Registre::PeutOuvrir(dm(), 8, message));
    EXPECT_EQ(message, u"La gestion des utilisateurs est reservee au niveau 9 (administrateur)."_s);
    EXPECT_TRUE(Registre::PeutOuvrir(dm(), 9, message));
    EXPECT_TRUE(message.isEmpty());
}

TEST_F(UserManagementTest, NewUserIsCreatedWithAHashAndLogged)
{
    QString message;
    // The field starts at Login so the check proves that success resets it to Aucun.
    Champ champ = Champ::Login;
    // The login is typed with spaces and stored trimmed as DUPONT.
    ASSERT_TRUE(enregistrer(nouveau(u" DUPONT "_s), message, champ)) << message.toStdString();
    EXPECT_EQ(message, u"Utilisateur enregistre."_s);
    EXPECT_EQ(champ, Champ::Aucun);

    const int id = userId(u"DUPONT"_s);
    ASSERT_GT(id, 0);
    EXPECT_EQ(column(id, u"user_nom"_s).toString(), u"Nouveau nom"_s);
    EXPECT_EQ(column(id, u"user_email"_s).toString(), u"nouveau@exemple.fr"_s);
    EXPECT_EQ(column(id, u"niveau_acces"_s).toInt(), 7);
    EXPECT_EQ(column(id, u"user_droits"_s).toString(), u"EXPORT"_s);
    EXPECT_EQ(column(id, u"user_creation"_s).toString(), u"ADMIN"_s);
    EXPECT_TRUE(MorvaneSecurityUsers::VerifierHashMotDePasse(kPassword, column(id, u"password_hash"_s).toString()));
    EXPECT_EQ(logLines().last(),
              u"UTILISATEUR_CREATION|OK|ADMIN|Utilisateur Tresoline cree : DUPONT|MorvaneSecurityUsers"_s);

    // Only the seed row and the new user exist, and the new user comes second.
    const std::vector<LigneUtilisateur> lignes = Registre::ChargerListe(dm());
    ASSERT_EQ(lignes.size(), 2u);
    EXPECT_EQ(lignes[1].login, u"DUPONT"_s);
    EXPECT_EQ(lignes[1].niveau, u"Export"_s);
    EXPECT_EQ(lignes[1].actif, u"Oui"_s);
}

TEST_F(UserManagementTest, NewUserRefusals)
{
    struct Case
    {
        const char *what;
        FicheUtilisateur fiche;
        QString message;
        Champ champ;
    };
    FicheUtilisateur noEmail = nouveau(u"X1"_s);
    // An address with an empty local part counts as invalid.
    noEmail.email = u"@exemple.fr"_s;
    const QString exists = u"Ce login existe deja. Choisissez-en un autre."_s;
    // Each case fails on a single check. A password of spaces counts as missing, and the
    // duplicate-login check ignores both letter case and surrounding spaces.
    const std::vector<Case> cases = {
        {"empty login", nouveau(u"  "_s), u"Le login est obligatoire."_s, Champ::Login},
        {"no password", nouveau(u"X1"_s, u"   "_s), u"Le mot de passe est obligatoire pour un nouvel utilisateur."_s,
         Champ::MotDePasse},
        {"bad e-mail", noEmail, u"Un email valide est obligatoire pour recuperer le mot de passe."_s, Champ::Email},
        {"weak password", nouveau(u"X1"_s, u"motdepasse"_s),
         u"Le mot de passe doit contenir au moins une lettre et un chiffre."_s, Champ::MotDePasse},
        {"same login", nouveau(u"ADMIN"_s), exists, Champ::Login},
        {"same login in another case", nouveau(u"admin"_s), exists, Champ::Login},
        {"same login with spaces", nouveau(u" Admin "_s), exists, Champ::Login},
    };
    for (const Case &c : cases) {
        QString message;
        Champ champ = Champ::Aucun;
        EXPECT_FALSE(enregistrer(c.fiche, message, champ)) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
        EXPECT_EQ(champ, c.champ) << c.what;
    }
    // No refused case inserted anything; only the seed row remains.
    EXPECT_EQ(SqlQuery::scalar(db(), u"SELECT COUNT(*) FROM T_USERS"_s).toInt(), 1);
}

TEST_F(UserManagementTest, ExistingUserKeepsOrChangesItsPassword)
{
    const int id = addUser(u"BERNARD"_s, kPassword, 7, u"b@exemple.fr"_s);
    const QString before = column(id, u"password_hash"_s).toString();
    FicheUtilisateur f = fiche(id);
    // A loaded record never carries the password, and saving with an empty password keeps the
    // stored hash unchanged.
    EXPECT_TRUE(f.motDePasse.isEmpty());
    f.nom = u"Bernard modifie"_s;
    QString message;
    Champ champ;
    ASSERT_TRUE(enregistrer(f, message, champ)) << message.toStdString();
    EXPECT_EQ(column(id, u"password_hash"_s).toString(), before);
    EXPECT_EQ(column(id, u"user_nom"_s).toString(), u"Bernard modifie"_s);
    EXPECT_EQ(column(id, u"user_modification"_s).toString(), u"ADMIN"_s);
    EXPECT_EQ(logLines().last(),
              u"UTILISATEUR_MODIFICATION|OK|ADMIN|Utilisateur Tresoline modifie : BERNARD|MorvaneSecurityUsers"_s);

    // Plants a lockout and a pending recovery code so the password change can be shown to clear
    // all four columns.
    SqlQuery(db(), u"UPDATE T_USERS SET failed_attempts=3, locked_until_num=99999, reset_code_hash='AB', "
                   "reset_attempts=2 WHERE user_id=:id"_s)
        .bind(u":id"_s, id)
        .exec();
    f.motDePasse = u"Change2026"_s;
    ASSERT_TRUE(enregistrer(f, message, champ)) << message.toStdString();
    EXPECT_TRUE(MorvaneSecurityUsers::VerifierHashMotDePasse(u"Change2026"_s, column(id, u"password_hash"_s).toString()));
    EXPECT_EQ(column(id, u"failed_attempts"_s).toInt(), 0);
    EXPECT_EQ(column(id, u"locked_until_num"_s).toDouble(), 0.0);
    EXPECT_EQ(column(id, u"reset_code_hash"_s).toString(), QString());
    EXPECT_EQ(column(id, u"reset_attempts"_s).toInt(), 0);
}

TEST_F(UserManagementTest, LoggedInAdministratorCannotLowerOrDeactivateHimself)
{
    FicheUtilisateur self = fiche(adminId);
    // The current login is compared without regard to case, so the lower-case spelling still
    // protects the ADMIN row.
    EXPECT_FALSE(Registre::NiveauEtActifModifiables(self, u"admin"_s));
    EXPECT_FALSE(Registre::SuppressionPossible(self, u"admin"_s));
    // Lowering the level to 8 and deactivating at level 9 are both refused, and neither reaches
    // the database.
    for (const auto &[niveau, actif] : {std::pair{8, true}, std::pair{9, false}}) {
        FicheUtilisateur f = self;
        f.niveau = niveau;
        f.actif = actif;
        QString message;
        Champ champ;
        EXPECT_FALSE(enregistrer(f, message, champ));
        EXPECT_EQ(message, u"Le compte administrateur actuellement connecte ne peut pas etre desactive ni retrograde."_s);
    }
    EXPECT_EQ(column(adminId, u"niveau_acces"_s).toInt(), 9);
    EXPECT_EQ(column(adminId, u"user_actif"_s).toInt(), 1);
}

TEST_F(UserManagementTest, LastActiveAdministratorStays)
{
    const int chef = addUser(u"CHEF"_s, kPassword, 9, u"chef@exemple.fr"_s);
    FicheUtilisateur f = fiche(chef);
    f.niveau = 8;
    QString message;
    Champ champ;
    // The session administrator is still an active administrator.
    ASSERT_TRUE(enregistrer(f, message, champ)) << message.toStdString(); // ADMIN is still active

    SqlQuery(db(), u"UPDATE T_USERS SET niveau_acces = 9 WHERE user_id = :id"_s).bind(u":id"_s, chef).exec();
    SqlQuery(db(), u"UPDATE T_USERS SET user_actif = 0 WHERE user_id = :id"_s).bind(u":id"_s, adminId).exec();
    // CHEF is itself active at level 9, yet the count is 0, so the id passed in is left out of the
    // count. With ADMIN deactivated, no other active administrator remains.
    EXPECT_EQ(Registre::CompterAdminsActifs(dm(), chef), 0);
    f = fiche(chef);
    f.actif = false;
    EXPECT_FALSE(enregistrer(f, message, champ));
    EXPECT_EQ(message, u"Impossible : cet utilisateur est le dernier administrateur actif.\r\nCreez ou activez un autre "
                       "administrateur avant de le modifier."_s);
    EXPECT_EQ(column(chef, u"user_actif"_s).toInt(), 1);
}

TEST_F(UserManagementTest, LevelOutsideTheOfferedRangeIsSavedAsConsultation)
{
    const int id = addUser(u"ANCIEN"_s, kPassword, 3, u"a@exemple.fr"_s);
    // The list shows an unnamed level as its bare number.
    EXPECT_EQ(Registre::ChargerListe(dm()).back().niveau, u"3"_s);
    QString message;
    Champ champ;
    ASSERT_TRUE(enregistrer(fiche(id), message, champ)) << message.toStdString();
    // Saving a loaded level-3 record writes level 6 with CONSULT rights, because 3 is outside the
    // offered range.
    EXPECT_EQ(column(id, u"niveau_acces"_s).toInt(), 6);
    EXPECT_EQ(column(id, u"user_droits"_s).toString(), u"CONSULT"_s);
}

TEST_F(UserManagementTest, DatabaseErrorKeepsTheFormAndNamesTheCause)
{
    const int id = addUser(u"BLOQUE"_s, kPassword);
    // Installs a BEFORE UPDATE trigger on T_USERS that fails with the given text, so any update of
    // a user row raises a database error.
    creerPanne(db(), u"trg_test_refus"_s, u"T_USERS"_s, u"BEFORE UPDATE"_s, QString(), u"refus du test"_s);
    QString message;
    Champ champ;
    EXPECT_FALSE(enregistrer(fiche(id), message, champ));
    // The error keeps a fixed heading followed by the database's own text.
    EXPECT_TRUE(message.startsWith(u"Enregistrement impossible :\r\n"_s)) << message.toStdString();
    EXPECT_TRUE(message.contains(u"refus du test"_s)) << message.toStdString();
}

TEST_F(UserManagementTest, DeleteRules)
{
    const int chef = addUser(u"CHEF"_s, kPassword, 9);
    const int lambda = addUser(u"LAMBDA"_s, kPassword, 8);
    // Marks ADMIN as the initial administrator so the protected-account rule can be reached.
    SqlQuery(db(), u"UPDATE T_USERS SET admin_initial = 1 WHERE user_id = :id"_s).bind(u":id"_s, adminId).exec();
    struct Case
    {
        const char *what;
        FicheUtilisateur fiche;
        QString currentLogin;
        QString message;
    };
    // Each case stops at a different rule: no selected record, deleting one's own account (login
    // compared without case), the initial administrator, and any level-9 account.
    const std::vector<Case> cases = {
        {"no user", FicheUtilisateur(), u"ADMIN"_s, u"Selectionnez un utilisateur dans la liste."_s},
        {"own account", fiche(lambda), u"lambda"_s, u"Vous ne pouvez pas supprimer le compte actuellement connecte."_s},
        {"initial administrator", fiche(adminId), u"CHEF"_s,
         u"L'administrateur initial cree lors de la premiere mise en service est protege et ne peut jamais etre "
         "supprime."_s},
        {"administrator", fiche(chef), u"ADMIN"_s,
         u"Un compte administrateur ne peut pas etre supprime.\r\nSi sa suppression est vraiment necessaire, "
         "attribuez-lui d'abord un niveau inferieur depuis un autre compte administrateur."_s},
    };
    for (const Case &c : cases) {
        QString message;
        EXPECT_FALSE(Registre::Supprimer(dm(), c.fiche, c.currentLogin, message)) << c.what;
        EXPECT_EQ(message, c.message) << c.what;
    }
    // SuppressionPossible applies the same rules without asking anything: only the level-8 user
    // may be deleted.
    EXPECT_TRUE(Registre::SuppressionPossible(fiche(lambda), u"ADMIN"_s));
    EXPECT_FALSE(Registre::SuppressionPossible(fiche(chef), u"ADMIN"_s));
    EXPECT_FALSE(Registre::SuppressionPossible(fiche(adminId), u"CHEF"_s));

    QString message;
    // Answering no cancels the deletion with an empty message and leaves the row in place.
    dialogs.answerYesNo(false);
    EXPECT_FALSE(Registre::Supprimer(dm(), fiche(lambda), u"ADMIN"_s, message));
    EXPECT_TRUE(message.isEmpty());
    EXPECT_EQ(dialogs.shown().back().text, u"Supprimer definitivement l'utilisateur \"LAMBDA\" ?"_s);
    EXPECT_GT(userId(u"LAMBDA"_s), 0);

    dialogs.answerYesNo(true);
    EXPECT_TRUE(Registre::Supprimer(dm(), fiche(lambda), u"ADMIN"_s, message)) << message.toStdString();
    EXPECT_EQ(userId(u"LAMBDA"_s), 0);
    // Only a confirmed deletion removes the row and writes an OK log line.
    EXPECT_EQ(logLines().last(),
              u"UTILISATEUR_SUPPRESSION|OK|ADMIN|Utilisateur Tresoline supprime : LAMBDA|MorvaneSecurityUsers"_s);
}

TEST_F(UserManagementTest, AdministratorPredicatesOnUnknownIds)
{
    // Zero, negative and missing ids all answer false rather than failing.
    for (int id : {0, -1, 9999}) {
        EXPECT_FALSE(Registre::EstAdministrateur(dm(), id));
        EXPECT_FALSE(Registre::EstAdministrateurInitial(dm(), id));
    }
    EXPECT_TRUE(Registre::EstAdministrateur(dm(), adminId));
    FicheUtilisateur f;
    EXPECT_FALSE(Registre::ChargerFiche(dm(), 9999, f));
}

TEST_F(UserManagementTest, UserDeletedFromAnotherWorkstationIsNeitherSavedNorDeleted)
{
    const int id = addUser(u"BERNARD"_s, kPassword, 7, u"b@exemple.fr"_s);
    const FicheUtilisateur affichee = fiche(id);
    // A second data module on the same manual clock acts as another workstation and deletes the
    // row behind the displayed record.
    const std::unique_ptr<DataModule> autrePoste = openAnother(&clock);
    SqlQuery(autrePoste->UnConnection_dossier(), u"DELETE FROM T_USERS WHERE user_id = :id"_s)
        .bind(u":id"_s, id)
        .exec();
    const QString introuvable
        = u"L'utilisateur BERNARD est introuvable : il a peut-etre ete supprime depuis un autre "
          "poste."_s;

    // The save fails the same way whether or not a new password is given, and each attempt logs
    // ECHEC.
    for (const QString &motDePasse : { QString(), u"Change2026"_s }) {
        FicheUtilisateur f = affichee;
        f.nom = u"Bernard modifie"_s;
        f.motDePasse = motDePasse;
        QString message;
        Champ champ;
        EXPECT_FALSE(enregistrer(f, message, champ)) << motDePasse.toStdString();
        EXPECT_EQ(message, u"Enregistrement impossible :\r\n"_s + introuvable);
        EXPECT_EQ(logLines().last(),
                  u"UTILISATEUR_MODIFICATION|ECHEC|ADMIN|Utilisateur Tresoline introuvable : BERNARD|"
                  "MorvaneSecurityUsers"_s);
    }
    // The failed saves did not recreate the row.
    EXPECT_EQ(userId(u"BERNARD"_s), 0);

    QString message;
    dialogs.answerYesNo(true);
    EXPECT_FALSE(Registre::Supprimer(dm(), affichee, u"ADMIN"_s, message));
    EXPECT_EQ(message, u"Suppression impossible :\r\n"_s + introuvable);
    EXPECT_EQ(
        logLines().last(),
        u"UTILISATEUR_SUPPRESSION|ECHEC|ADMIN|Utilisateur Tresoline introuvable : BERNARD|MorvaneSecurityUsers"_s);
    // No OK line for this user was ever written, so a save that touched no row is not logged as a
    // success.
    for (const QString &line : logLines())
        EXPECT_FALSE(line.contains(u"|OK|ADMIN|Utilisateur Tresoline modifie : BERNARD"_s)
                     || line.contains(u"|OK|ADMIN|Utilisateur Tresoline supprime : BERNARD"_s))
            << line.toStdString();
}
