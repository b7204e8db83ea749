/*
 * Manages the T_USERS accounts behind the user administration window: loading the list and one
 * record, checking and writing a creation or edit, deleting, and logging each outcome through
 * MorvaneSecurityUsers::JournaliserAction. Enregistrer and Supprimer first re-check the acting
 * administrator through the data module. They then run the checks that need no database, then the
 * database checks, and write only after all of these pass. Their statements filter on user_id, so
 * a row deleted from another workstation meanwhile gives zero rows and a "not found" message
 * instead of a silent success. Both catch DbError and return it as message text, while
 * ChargerListe, ChargerFiche and the counting helpers let it propagate.
 */
#include "security/RegistreUtilisateurs.h"

#include "common/FrenchFormat.h"
#include "common/UserDialogs.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/SqlQuery.h"
#include "security/MorvaneSecurityUsers.h"

namespace {

const QString kTitre = QStringLiteral("Utilisateurs Tresoline");
const QString kSource = QStringLiteral("Utilisateurs");

// Trimmed, case-insensitive comparison, matching the UPPER() duplicate check in Enregistrer: "
// Admin" and "admin" count as the same login, so neither case nor spacing lets the connected
// account escape its own protections.
bool memeLogin(const QString &a, const QString &b)
{
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

// Both the stored niveau_acces and the user_droits string are taken from this one result in
// ecrire, so the two columns always agree.
int niveauEnregistre(int niveau)
{
    // The window offers 6 to 9 only; any other stored level is saved as the first entry.
    return niveau >= RegistreUtilisateurs::NIVEAU_MIN && niveau <= RegistreUtilisateurs::NIVEAU_MAX
        ? niveau
        : RegistreUtilisateurs::NIVEAU_MIN;
}

// Binds the single :id parameter, and answers 0 when the query returns no row.
int compter(DataModule &dm, const QString &sql, int userId)
{
    SqlQuery query(dm.UnConnection_dossier(), sql);
    query.bind(QStringLiteral(":id"), userId).exec();
    return query.next() ? query.value(0).toInt() : 0;
}

// The acting administrator as he is now: one deactivated or lowered from another
// workstation manages no one. An inactive one has been told by the data module and
// leaves the message empty.
bool administrateurActif(DataModule &dm, QString &message)
{
    if (!dm.ControlerUtilisateurCourant(kSource))
        return false;
    if (dm.AdministrateurOuRefus(kSource, QStringLiteral("Gestion des utilisateurs refusee")))
        return true;
    message = QStringLiteral("La gestion des utilisateurs est reservee au niveau 9 (administrateur).");
    return false;
}

// A user deleted from another workstation meanwhile: nothing was written.
QString introuvable(const QString &login)
{
    return QStringLiteral("L'utilisateur ") + login.trimmed()
        + QStringLiteral(" est introuvable : il a peut-etre ete supprime depuis un autre poste.");
}

// Filled by the check helpers and copied into Enregistrer's message and field outputs, so the
// window can focus the field at fault.
struct Refus
{
    QString message;
    RegistreUtilisateurs::Champ champ;
};

// The checks that need no database, in the documented order.
bool verifierSaisie(const FicheUtilisateur &fiche, Refus &refus)
{
    using Champ = RegistreUtilisateurs::Champ;
    // A userId of 0 marks a record not yet saved; only such a record must carry a password, while
    // an edit with an empty password keeps the stored hash.
    const bool nouveau = fiche.userId == 0;
    if (fiche.login.trimmed().isEmpty()) {
        refus = {QStringLiteral("Le login est obligatoire."), Champ::Login};
        return false;
    }
    if (nouveau && fiche.motDePasse.trimmed().isEmpty()) {
        refus = {QStringLiteral("Le mot de passe est obligatoire pour un nouvel utilisateur."), Champ::MotDePasse};
        return false;
    }
    if (fiche.email.trimmed().indexOf(QLatin1Char('@')) < 1) {
        refus = {QStringLiteral("Un email valide est obligatoire pour recuperer le mot de passe."), Champ::Email};
        return false;
    }
    QString erreur;
    // The password rules run only when a password was typed. The untrimmed text is checked here
    // and later hashed, so an all-space entry counts as empty but surrounding spaces are kept.
    if (!fiche.motDePasse.trimmed().isEmpty() && !MorvaneSecurityUsers::MotDePasseValide(fiche.motDePasse, erreur)) {
        refus = {erreur, Champ::MotDePasse};
        return false;
    }
    return true;
}

bool verifierAdministration(DataModule &dm, const FicheUtilisateur &fiche, const QString &currentLogin, Refus &refus)
{
    using Champ = RegistreUtilisateurs::Champ;
    // A save is a demotion when the normalised level is 8 or less, or when the account is
    // inactive. An active level-9 record returns true at once, while level 9 with actif false
    // still goes through the checks below. Enregistrer calls this only for existing users.
    const bool retrograde = niveauEnregistre(fiche.niveau) <= 8 || !fiche.actif;
    if (!retrograde)
        return true;
    // The connected account is recognised by login, not by id.
    if (memeLogin(fiche.login, currentLogin)) {
        refus = {QStringLiteral("Le compte administrateur actuellement connecte ne peut pas etre desactive ni "
                                "retrograde."),
                 Champ::Niveau};
        return false;
    }
    // The count excludes this user, so 0 means that saving would leave no other active level-9
    // account.
    if (RegistreUtilisateurs::CompterAdminsActifs(dm, fiche.userId) == 0) {
        refus = {QStringLiteral("Impossible : cet utilisateur est le dernier administrateur actif.\r\nCreez ou "
                                "activez un autre administrateur avant de le modifier."),
                 Champ::Niveau};
        return false;
    }
    return true;
}

// Returns the number of rows written: 0 when an existing user is no longer there.
int ecrire(DataModule &dm, const FicheUtilisateur &fiche, const QString &currentLogin)
{
    // One of three statements is chosen. An insert. An update with a new password, which also
    // clears the forced change, failed attempts, lock time and any pending recovery code. An
    // update without a password, which leaves the hash and those security columns untouched.
    const bool nouveau = fiche.userId == 0;
    const bool avecMotDePasse = !fiche.motDePasse.trimmed().isEmpty();
    QString sql;
    if (nouveau) {
        sql = QStringLiteral("INSERT INTO T_USERS (user_login, user_nom, user_fonction, user_email, cv, password_hash, "
                             "niveau_acces, user_droits, user_actif, date_creation, heure_creation, user_creation) "
                             "VALUES (:login, :nom, :fonction, :email, '', :ph, :niveau, :droits, :actif, :dc, :hc, "
                             ":ucre)");
    } else if (avecMotDePasse) {
        sql = QStringLiteral("UPDATE T_USERS SET user_nom=:nom, user_fonction=:fonction, user_email=:email, cv='', "
                             "password_hash=:ph, password_change_required=0,failed_attempts=0,locked_until_num=0,"
                             "reset_code_hash='',reset_nonce='',reset_expires_num=0,reset_attempts=0,"
                             "niveau_acces=:niveau, user_droits=:droits, user_actif=:actif, date_modification=:dm, "
                             "heure_modification=:hm, user_modification=:umod WHERE user_id=:id");
    } else {
        sql = QStringLiteral("UPDATE T_USERS SET user_nom=:nom, user_fonction=:fonction, user_email=:email, "
                             "niveau_acces=:niveau, user_droits=:droits, user_actif=:actif, date_modification=:dm, "
                             "heure_modification=:hm, user_modification=:umod WHERE user_id=:id");
    }
    const int niveau = niveauEnregistre(fiche.niveau);
    // Creation or modification stamp from the data module's clock, split into the SQL date and
    // time strings.
    const QDateTime now = dm.now();
    const QString date = FrenchFormat::sqlDate(now.date());
    const QString heure = FrenchFormat::sqlTime(now.time());
    SqlQuery query(dm.UnConnection_dossier(), sql);
    query.bind(QStringLiteral(":nom"), fiche.nom.trimmed())
        .bind(QStringLiteral(":fonction"), fiche.fonction.trimmed())
        .bind(QStringLiteral(":email"), fiche.email.trimmed())
        .bind(QStringLiteral(":niveau"), niveau)
        .bind(QStringLiteral(":droits"), RegistreUtilisateurs::DroitsPourNiveau(niveau))
        .bind(QStringLiteral(":actif"), fiche.actif ? 1 : 0);
    // :ph appears only in the insert and the password update. verifierSaisie refuses a new user
    // without a password, so the insert always gets it here.
    if (avecMotDePasse)
        query.bind(QStringLiteral(":ph"), MorvaneSecurityUsers::CreerHashMotDePasse(fiche.motDePasse));
    if (nouveau) {
        query.bind(QStringLiteral(":login"), fiche.login.trimmed())
            .bind(QStringLiteral(":dc"), date)
            .bind(QStringLiteral(":hc"), heure)
            .bind(QStringLiteral(":ucre"), currentLogin);
    } else {
        query.bind(QStringLiteral(":id"), fiche.userId)
            .bind(QStringLiteral(":dm"), date)
            .bind(QStringLiteral(":hm"), heure)
            .bind(QStringLiteral(":umod"), currentLogin);
    }
    query.exec();
    // 0 when the WHERE user_id matches no row any more.
    return query.numRowsAffected();
}

} // namespace

// Levels outside 6 to 9 are shown as the bare number, e.g. 5 gives "5".
QString RegistreUtilisateurs::LibelleNiveau(int ANiveau)
{
    switch (ANiveau) {
    case 6:
        return QStringLiteral("Consultation");
    case 7:
        return QStringLiteral("Export");
    case 8:
        return QStringLiteral("Synchronisation + Export");
    case 9:
        return QStringLiteral("Administrateur");
    default:
        return QString::number(ANiveau);
    }
}

// Every value other than 7, 8 and 9, including 6 and out-of-range levels, gets the consultation
// rights.
QString RegistreUtilisateurs::DroitsPourNiveau(int ANiveau)
{
    switch (ANiveau) {
    case 7:
        return QStringLiteral("EXPORT");
    case 8:
        return QStringLiteral("IMPORT");
    case 9:
        return QStringLiteral("ADMIN");
    default:
        return QStringLiteral("CONSULT");
    }
}

// Combo entry text, e.g. 9 gives "9 - Administrateur".
QString RegistreUtilisateurs::EntreeNiveau(int ANiveau)
{
    return QString::number(ANiveau) + QStringLiteral(" - ") + LibelleNiveau(ANiveau);
}

// Checks the connection first, then the caller's level. The message is cleared first, so a true
// result always leaves it empty.
bool RegistreUtilisateurs::PeutOuvrir(DataModule &AConnection, int ACurrentNiveau, QString &AMessage)
{
    AMessage.clear();
    if (!AConnection.connectionOpen()) {
        AMessage = QStringLiteral("Base SQLite non connectee.");
        return false;
    }
    if (!NiveauAcces::peutAdministrer(ACurrentNiveau)) {
        AMessage = QStringLiteral("La gestion des utilisateurs est reservee au niveau 9 (administrateur).");
        return false;
    }
    return true;
}

void RegistreUtilisateurs::EnsureTable(DataModule &AConnection)
{
    MorvaneSecurityUsers::EnsureSchema(AConnection);
}

// Rows sorted by login. An active value of exactly 1 shows "Oui", and every other stored value
// shows "Non".
std::vector<LigneUtilisateur> RegistreUtilisateurs::ChargerListe(DataModule &AConnection)
{
    std::vector<LigneUtilisateur> lignes;
    SqlQuery query(AConnection.UnConnection_dossier(),
                   QStringLiteral("SELECT user_id, user_login, user_nom, user_fonction,        niveau_acces, "
                                  "user_actif FROM T_USERS ORDER BY user_login"));
    query.exec();
    while (query.next()) {
        lignes.push_back({query.value(0).toInt(), query.text(1), query.text(2), query.text(3),
                          LibelleNiveau(query.value(4).toInt()),
                          query.value(5).toInt() == 1 ? QStringLiteral("Oui") : QStringLiteral("Non")});
    }
    return lignes;
}

// Returns false and leaves AFiche untouched when the id is not found. Otherwise the record is
// reset before filling, so the password stays empty and a later save without typing one keeps the
// stored hash.
bool RegistreUtilisateurs::ChargerFiche(DataModule &AConnection, int AUserId, FicheUtilisateur &AFiche)
{
    SqlQuery query(AConnection.UnConnection_dossier(),
                   QStringLiteral("SELECT user_id, user_login, user_nom, user_fonction, user_email,        cv, "
                                  "niveau_acces, user_actif, COALESCE(admin_initial,0) AS admin_initial FROM T_USERS "
                                  "WHERE user_id = :id"));
    query.bind(QStringLiteral(":id"), AUserId).exec();
    if (!query.next())
        return false;
    AFiche = FicheUtilisateur();
    AFiche.userId = query.value(0).toInt();
    AFiche.login = query.text(1);
    AFiche.nom = query.text(2);
    AFiche.fonction = query.text(3);
    AFiche.email = query.text(4);
    AFiche.niveau = query.value(6).toInt();
    AFiche.actif = query.value(7).toInt() == 1;
    AFiche.adminInitial = query.value(8).toInt() == 1;
    return true;
}

// A new record is always editable. An existing one is editable unless it is the connected login,
// the same rule verifierAdministration enforces when saving.
bool RegistreUtilisateurs::NiveauEtActifModifiables(const FicheUtilisateur &AFiche, const QString &ACurrentLogin)
{
    return AFiche.userId == 0 || !memeLogin(AFiche.login, ACurrentLogin);
}

// Offered only for a saved user who is not connected, not at an administering level and not the
// initial administrator. Supprimer re-checks the last two against the database, because the record
// may be stale.
bool RegistreUtilisateurs::SuppressionPossible(const FicheUtilisateur &AFiche, const QString &ACurrentLogin)
{
    return AFiche.userId > 0 && !memeLogin(AFiche.login, ACurrentLogin) && !NiveauAcces::peutAdministrer(AFiche.niveau) && !AFiche.adminInitial;
}

// Counts active level-9 rows other than AUserId.
int RegistreUtilisateurs::CompterAdminsActifs(DataModule &AConnection, int AUserId)
{
    return compter(AConnection,
                   QStringLiteral("SELECT COUNT(*) AS n FROM T_USERS WHERE niveau_acces = 9 AND user_actif = 1 AND "
                                  "user_id <> :id"),
                   AUserId);
}

// Ids below 1 answer false without a query. Any stored level above 8 counts.
bool RegistreUtilisateurs::EstAdministrateur(DataModule &AConnection, int AUserId)
{
    if (AUserId < 1)
        return false;
    return compter(AConnection, QStringLiteral("SELECT COUNT(*) FROM T_USERS WHERE user_id = :id AND niveau_acces > 8"),
                   AUserId)
        > 0;
}

bool RegistreUtilisateurs::EstAdministrateurInitial(DataModule &AConnection, int AUserId)
{
    if (AUserId < 1)
        return false;
    return compter(AConnection,
                   QStringLiteral("SELECT COUNT(*) FROM T_USERS WHERE user_id = :id AND COALESCE(admin_initial,0) = 1"),
                   AUserId)
        > 0;
}

bool RegistreUtilisateurs::Enregistrer(DataModule &AConnection, const FicheUtilisateur &AFiche,
                                       const QString &ACurrentLogin, QString &AMessage, Champ &AChamp)
{
    AMessage.clear();
    AChamp = Champ::Aucun;
    Refus refus;
    const bool nouveau = AFiche.userId == 0;
    const QString login = AFiche.login.trimmed();
    const QString operation
        = nouveau ? QStringLiteral("UTILISATEUR_CREATION") : QStringLiteral("UTILISATEUR_MODIFICATION");
    try {
        // The acting administrator is re-checked as stored now. On refusal the message may be
        // empty, because the data module has already told the user.
        if (!administrateurActif(AConnection, AMessage))
            return false;
        // Input checks run first; the administrator checks run only on an edit that passed them,
        // and the duplicate lookup only on a creation that passed them.
        bool accepte = verifierSaisie(AFiche, refus);
        if (accepte && !nouveau)
            accepte = verifierAdministration(AConnection, AFiche, ACurrentLogin, refus);
        // Only creations are checked for duplicates, because the updates in ecrire never change
        // user_login.
        if (accepte && nouveau) {
            // Login lookups ignore case, so two logins differing only by case would share one account.
            SqlQuery doublon(AConnection.UnConnection_dossier(),
                             QStringLiteral("SELECT COUNT(*) AS n FROM T_USERS WHERE UPPER(user_login) = UPPER(:login)"));
            doublon.bind(QStringLiteral(":login"), login).exec();
            if (doublon.next() && doublon.value(0).toInt() > 0) {
                refus = {QStringLiteral("Ce login existe deja. Choisissez-en un autre."), Champ::Login};
                accepte = false;
            }
        }
        if (!accepte) {
            AMessage = refus.message;
            AChamp = refus.champ;
            return false;
        }
        // Zero rows means the edited user was deleted meanwhile. The failure is logged but nothing
        // is written.
        if (ecrire(AConnection, AFiche, ACurrentLogin) < 1) {
            AMessage = QStringLiteral("Enregistrement impossible :\r\n") + introuvable(login);
            MorvaneSecurityUsers::JournaliserAction(
                AConnection, ACurrentLogin, operation,
                QStringLiteral("Utilisateur Tresoline introuvable : ") + login, QStringLiteral("ECHEC"));
            return false;
        }
    } catch (const DbError &e) {
        AMessage = QStringLiteral("Enregistrement impossible :\r\n") + e.message();
        return false;
    }
    // Logged only after a successful write, outside the try block.
    MorvaneSecurityUsers::JournaliserAction(AConnection, ACurrentLogin, operation,
                                            (nouveau ? QStringLiteral("Utilisateur Tresoline cree : ")
                                                     : QStringLiteral("Utilisateur Tresoline modifie : "))
                                                + login,
                                            QStringLiteral("OK"));
    AMessage = QStringLiteral("Utilisateur enregistre.");
    return true;
}

bool RegistreUtilisateurs::Supprimer(DataModule &AConnection, const FicheUtilisateur &AFiche,
                                     const QString &ACurrentLogin, QString &AMessage)
{
    AMessage.clear();
    try {
        if (!administrateurActif(AConnection, AMessage))
            return false;
    } catch (const DbError &e) {
        AMessage = QStringLiteral("Suppression impossible :\r\n") + e.message();
        return false;
    }
    // An id below 1 means no row was selected in the list.
    if (AFiche.userId < 1) {
        AMessage = QStringLiteral("Selectionnez un utilisateur dans la liste.");
        return false;
    }
    if (memeLogin(AFiche.login, ACurrentLogin)) {
        AMessage = QStringLiteral("Vous ne pouvez pas supprimer le compte actuellement connecte.");
        return false;
    }
    try {
        // The initial-administrator and administrator checks read the database rather than the
        // record, because the level may have changed from another workstation.
        if (EstAdministrateurInitial(AConnection, AFiche.userId)) {
            AMessage = QStringLiteral("L'administrateur initial cree lors de la premiere mise en service est protege "
                                      "et ne peut jamais etre supprime.");
            return false;
        }
        if (EstAdministrateur(AConnection, AFiche.userId)) {
            AMessage = QStringLiteral("Un compte administrateur ne peut pas etre supprime.\r\nSi sa suppression est "
                                      "vraiment necessaire, attribuez-lui d'abord un niveau inferieur depuis un autre "
                                      "compte administrateur.");
            return false;
        }
        // Answering no returns false with an empty message, so the caller shows nothing.
        if (!AConnection.dialogs().askYesNo(kTitre, QStringLiteral("Supprimer definitivement l'utilisateur \"")
                                                        + AFiche.login + QStringLiteral("\" ?")))
            return false;
        // Repeating the admin_initial condition in the statement means a row marked initial after
        // the checks above is not deleted either. That case also gives zero rows and the "not
        // found" message.
        SqlQuery suppression(
            AConnection.UnConnection_dossier(),
            QStringLiteral("DELETE FROM T_USERS WHERE user_id=:id AND COALESCE(admin_initial,0)=0"));
        suppression.bind(QStringLiteral(":id"), AFiche.userId).exec();
        if (suppression.numRowsAffected() < 1) {
            AMessage = QStringLiteral("Suppression impossible :\r\n") + introuvable(AFiche.login);
            MorvaneSecurityUsers::JournaliserAction(
                AConnection, ACurrentLogin, QStringLiteral("UTILISATEUR_SUPPRESSION"),
                QStringLiteral("Utilisateur Tresoline introuvable : ") + AFiche.login,
                QStringLiteral("ECHEC"));
            return false;
        }
    } catch (const DbError &e) {
        AMessage = QStringLiteral("Suppression impossible :\r\n") + e.message();
        return false;
    }
    MorvaneSecurityUsers::JournaliserAction(AConnection, ACurrentLogin, QStringLiteral("UTILISATEUR_SUPPRESSION"),
                                            QStringLiteral("Utilisateur Tresoline supprime : ") + AFiche.login,
                                            QStringLiteral("OK"));
    return true;
}
