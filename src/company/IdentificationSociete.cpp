/*
 * Manages the issuing company's record in T_IDENTIFICATION_SOCIETE: rules for its name, report
 * address and eight-character console code, one-column reads, and the load and save of the whole
 * settings screen. Every read and write targets the row with the lowest societe_id, so the table
 * acts as one record. Reads go through lireValeur, which checks the connection, ensures the table,
 * then normalises and validates. Writes update that first row, or insert one when the table is
 * empty. Saving needs administrator rights as they stand at save time, and a missing console code
 * is generated and stored.
 */
#include "company/IdentificationSociete.h"

#include "bridge/BridgeState.h"
#include "bridge/IdentifiantUtilisateurBridge.h"
#include "common/FrenchFormat.h"
#include "common/UserDialogs.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"

#include <QDateTime>
#include <QUuid>

namespace {

const QString kNonConnectee = QStringLiteral("Base SQLite non connectee");

// Subquery for the first company row. It is appended after "WHERE societe_id = " so an update
// touches only that row, even when several rows exist.
const QString kPremiereLigne =
    QStringLiteral("(SELECT societe_id FROM T_IDENTIFICATION_SOCIETE ORDER BY societe_id LIMIT 1)");

// Only ASCII digits and capital letters qualify, so codes are upper-cased before they are checked.
bool estAlphanumeriqueMajuscule(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Counts every row, not just the first; callers use a count above zero to choose update over
// insert.
int nombreDeLignes(DataModule &dm)
{
    return SqlQuery::scalar(dm.UnConnection_dossier(),
                            QStringLiteral("SELECT COUNT(*) AS n FROM T_IDENTIFICATION_SOCIETE"))
        .toInt();
}

// One column of the first company row; empty when there is no row.
QString lirePremiereLigne(DataModule &dm, const QString &column)
{
    // The column name is joined into the SQL text rather than bound, and every caller here passes
    // a literal column name.
    return SqlQuery::scalar(dm.UnConnection_dossier(),
                            QStringLiteral("SELECT ") + column
                                + QStringLiteral(" FROM T_IDENTIFICATION_SOCIETE ORDER BY societe_id LIMIT 1"))
        .toString();
}

// The shared pattern of the three reading operations.
bool lireValeur(DataModule &dm, const QString &column, QString (*normaliser)(const QString &),
                bool (*valide)(const QString &), const QString &messageInvalide, QString &valeur, QString &erreur)
{
    // Outputs are cleared first, so a false return leaves valeur empty. A value that fails valide
    // is never handed back.
    valeur.clear();
    erreur.clear();
    if (!dm.connectionOpen()) {
        erreur = kNonConnectee;
        return false;
    }
    try {
        IdentificationSociete::EnsureTable(dm);
        // The table is ensured before reading. A new database therefore reads as an empty value
        // and fails with messageInvalide rather than a database error.
        const QString lu = normaliser(lirePremiereLigne(dm, column));
        if (!valide(lu)) {
            erreur = messageInvalide;
            return false;
        }
        valeur = lu;
        return true;
    } catch (const DbError &e) {
        erreur = e.message();
        return false;
    }
}

// Wraps QString::trimmed as a free function so it fits lireValeur's normaliser pointer.
QString trimmed(const QString &text)
{
    return text.trimmed();
}

// The company settings belong to administrators, as they are when the save starts:
// a session user deactivated or lowered meanwhile saves nothing. An inactive user
// has been told by the data module; the error then stays empty.
bool droitsAdministrateur(DataModule &dm, QString &erreur)
{
    try {
        if (!dm.ControlerUtilisateurCourant(QStringLiteral("Societe")))
            return false;
    } catch (const DbError &e) {
        erreur = e.message();
        return false;
    }
    if (dm.UserPeutAdministrer())
        return true;
    // A user who is active but not an administrator is logged as REFUSE under source Societe
    // before the message is set.
    dm.LogOperation(QStringLiteral("DROITS"),
                    QStringLiteral("Enregistrement Identification societe refuse pour ")
                        + dm.user_courant_login(),
                    QStringLiteral("REFUSE"), QStringLiteral("Societe"));
    erreur = QStringLiteral("Identification societe reservee au niveau 9 (administrateur).");
    return false;
}

} // namespace

// The name under which the settings window is registered; ConfigurerSocieteEmettrice opens it
// through runModal.
QString IdentificationSociete::NomFenetre()
{
    return QStringLiteral("TIdentificationSociete");
}

// Does nothing without a connection; otherwise it hands the table's schema to the data module's
// AssurerTable.
void IdentificationSociete::EnsureTable(DataModule &AConnection)
{
    if (!AConnection.connectionOpen())
        return;
    AConnection.AssurerTable(SchemaSql::tableIdentificationSociete());
}

bool IdentificationSociete::ColumnExists(DataModule &AConnection, const QString &ATableName,
                                         const QString &AColumnName)
{
    return AConnection.dossier_champsexists(ATableName, AColumnName);
}

// After trimming, rejects empty text and the placeholder "A renseigner", with or without its final
// dot, in any letter case.
bool IdentificationSociete::RaisonSocialeValide(const QString &ARaisonSociale)
{
    const QString nom = ARaisonSociale.trimmed();
    return !nom.isEmpty() && nom.compare(QLatin1String("A renseigner"), Qt::CaseInsensitive) != 0
        && nom.compare(QLatin1String("A renseigner."), Qt::CaseInsensitive) != 0;
}

bool IdentificationSociete::EmailValide(const QString &AEmail)
{
    const QString s = AEmail.trimmed();
    if (s.isEmpty())
        return false;
    for (QChar c : s) {
        if (c.isSpace())
            return false;
    }
    const qsizetype at = s.indexOf(QLatin1Char('@'));
    const qsizetype dot = s.lastIndexOf(QLatin1Char('.'));
    return at >= 1 && s.indexOf(QLatin1Char('@'), at + 1) < 0 && dot > at + 1 && dot < s.size() - 1;
}

QString IdentificationSociete::NormaliserCodeSecuriteConsole(const QString &ACode)
{
    return ACode.trimmed().toUpper();
}

// " ab12cd34 " normalises to "AB12CD34" and passes. Seven or nine characters, or any character
// outside 0-9 and A-Z, fail.
bool IdentificationSociete::CodeSecuriteConsoleValide(const QString &ACode)
{
    const QString code = NormaliserCodeSecuriteConsole(ACode);
    if (code.size() != 8)
        return false;
    for (QChar c : code) {
        if (!estAlphanumeriqueMajuscule(c))
            return false;
    }
    return true;
}

// Takes the first eight alphanumeric characters of a random UUID's upper-cased text, skipping its
// braces and hyphens, so the code uses only 0-9 and A-F. A null UUID gives an empty string.
QString IdentificationSociete::GenererCodeSecuriteConsole()
{
    const QUuid uuid = QUuid::createUuid();
    if (uuid.isNull())
        return {};
    QString code;
    for (QChar c : uuid.toString().toUpper()) {
        if (code.size() == 8)
            break;
        if (estAlphanumeriqueMajuscule(c))
            code += c;
    }
    return code;
}

// Each reader pairs its column with a normaliser and a rule. The name and address are only
// trimmed; the console code is also upper-cased.
bool IdentificationSociete::LireRaisonSociale(DataModule &AConnection, QString &ARaisonSociale, QString &AErreur)
{
    return lireValeur(AConnection, QStringLiteral("raison_sociale"), trimmed, RaisonSocialeValide,
                      QStringLiteral("Raison sociale de la societe emettrice non renseignee"), ARaisonSociale, AErreur);
}

bool IdentificationSociete::LireEmailRapport(DataModule &AConnection, QString &AEmail, QString &AErreur)
{
    return lireValeur(AConnection, QStringLiteral("email"), trimmed, EmailValide,
                      QStringLiteral("Email des rapports de synchronisation absent ou invalide"), AEmail, AErreur);
}

bool IdentificationSociete::LireCodeSecuriteConsole(DataModule &AConnection, QString &ACode, QString &AErreur)
{
    return lireValeur(AConnection, QStringLiteral("code_securite_console"), NormaliserCodeSecuriteConsole,
                      CodeSecuriteConsoleValide, QStringLiteral("Code de securite console absent ou invalide"), ACode,
                      AErreur);
}

// Reads the raw first-row address without EnsureTable or any check, and any exception gives an
// empty string.
QString IdentificationSociete::EmailSociete(DataModule &AConnection) noexcept
{
    if (!AConnection.connectionOpen())
        return {};
    try {
        return lirePremiereLigne(AConnection, QStringLiteral("email")).trimmed();
    } catch (...) {
        return {};
    }
}

bool IdentificationSociete::ConfigurerSocieteEmettrice(DataModule &AConnection, QString &ARaisonSociale,
                                                       QString &AErreur)
{
    ARaisonSociale.clear();
    AErreur.clear();
    if (!AConnection.connectionOpen()) {
        AErreur = kNonConnectee;
        return false;
    }
    // runModal is false when no opener is registered under NomFenetre or the opener returns false.
    // After a true return the name is read back and must now be valid.
    if (!AConnection.dialogs().runModal(NomFenetre())) {
        AErreur = QStringLiteral("Assurez vous que la societe emettrice ait sa raison sociale et son couriel (email)");
        return false;
    }
    return LireRaisonSociale(AConnection, ARaisonSociale, AErreur);
}

bool IdentificationSociete::VerifierSocieteEmettrice(DataModule &AConnection, QString &ARaisonSociale,
                                                     QString &AErreur)
{
    // The settings window opens only when the stored name cannot be read or is missing or a
    // placeholder.
    if (LireRaisonSociale(AConnection, ARaisonSociale, AErreur))
        return true;
    return ConfigurerSocieteEmettrice(AConnection, ARaisonSociale, AErreur);
}

bool IdentificationSociete::EnregistrerUtilisateurBridge(DataModule &AConnection, const QString &AExternalUserId,
                                                         const QString &ASource, QString &AErreur)
{
    AErreur.clear();
    // The id is checked and then normalised, and that normalised form is both stored and bound to
    // the session.
    if (!IdentifiantUtilisateurBridge::verifier(AExternalUserId, AErreur))
        return false;
    const QString id = IdentifiantUtilisateurBridge::normaliser(AExternalUserId);
    const QDateTime now = AConnection.now();
    const int lignes
        = SqlQuery(AConnection.UnConnection_dossier(),
                   QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET bridge_external_user_id = :id, "
                                  "date_modification = :d, heure_modification = :h, user_modification = :u "
                                  "WHERE societe_id = ")
                       + kPremiereLigne)
              .bind(QStringLiteral(":id"), id)
              .bind(QStringLiteral(":d"), now.date().toString(QStringLiteral("yyyy-MM-dd")))
              .bind(QStringLiteral(":h"), now.time().toString(QStringLiteral("HH:mm:ss")))
              .bind(QStringLiteral(":u"), AConnection.user_courant_login())
              .exec()
              .numRowsAffected();
    // Zero affected rows means no company row exists yet, so the id cannot be stored before the
    // company is created. Database errors propagate.
    if (lignes < 1) {
        AErreur = QStringLiteral("La société émettrice n'est pas encore identifiée.");
        return false;
    }
    // The session link and token reset happen only after the row has been written.
    AConnection.session().lierUtilisateurBridge(id);
    // A token belongs to one Bridge user: the next request must ask for a new one.
    AConnection.bridge().bridge_token.clear();
    AConnection.LogOperation(QStringLiteral("SOCIETE"),
                             QStringLiteral("Utilisateur Bridge de la societe : ") + id, QStringLiteral("OK"),
                             ASource);
    return true;
}

bool IdentificationSociete::AssurerCodeSecuriteConsolePersistant(DataModule &AConnection, QString &ACode,
                                                                 QString &AErreur)
{
    ACode.clear();
    AErreur.clear();
    if (!AConnection.connectionOpen()) {
        AErreur = kNonConnectee;
        return false;
    }
    try {
        EnsureTable(AConnection);
        // A valid stored code is kept, so repeated calls return the same code; a new one is
        // generated only when the stored one is missing or invalid.
        ACode = NormaliserCodeSecuriteConsole(lirePremiereLigne(AConnection, QStringLiteral("code_securite_console")));
        if (CodeSecuriteConsoleValide(ACode))
            return true;
        ACode = GenererCodeSecuriteConsole();
        // A generated code that fails the rule, such as an empty one from a null UUID, is never
        // stored.
        if (!CodeSecuriteConsoleValide(ACode)) {
            ACode.clear();
            AErreur = QStringLiteral("Impossible de generer le code de securite console");
            return false;
        }
        const QSqlDatabase &db = AConnection.UnConnection_dossier();
        // With a row present, only its code changes. Otherwise a row is created holding the code,
        // the default modes COMPTABLE_PERIODE and RAZ, and a SYSTEM creation stamp.
        if (nombreDeLignes(AConnection) > 0) {
            SqlQuery(db, QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET code_securite_console=:code WHERE "
                                        "societe_id=")
                             + kPremiereLigne)
                .bind(QStringLiteral(":code"), ACode)
                .exec();
        } else {
            const QDateTime now = AConnection.now();
            SqlQuery(db, QStringLiteral("INSERT INTO T_IDENTIFICATION_SOCIETE (code_securite_console, mode_recup_default, "
                                        "mode_persistance_default, date_creation, heure_creation, user_creation) "
                                        "VALUES (:code, 'COMPTABLE_PERIODE', 'RAZ', :dc, :hc, 'SYSTEM')"))
                .bind(QStringLiteral(":code"), ACode)
                .bind(QStringLiteral(":dc"), FrenchFormat::sqlDate(now.date()))
                .bind(QStringLiteral(":hc"), FrenchFormat::sqlTime(now.time()))
                .exec();
        }
        return true;
    } catch (const DbError &e) {
        ACode.clear();
        AErreur = e.message();
        return false;
    }
}

// Returns false only when there is no connection or the read fails; other problems come back as
// warnings with true. With no row, every field stays empty and the defaults below apply.
bool IdentificationSociete::ChargerEcran(DataModule &AConnection, SocieteFiche &AFiche, QString &AAvertissement)
{
    AFiche = SocieteFiche();
    AAvertissement.clear();
    QString utilisateurBridge;
    if (!AConnection.connectionOpen()) {
        AAvertissement = QStringLiteral("Base SQLite non connectee.");
        return false;
    }
    try {
        EnsureTable(AConnection);
        SqlQuery query(
            AConnection.UnConnection_dossier(),
            QStringLiteral("SELECT raison_sociale, siret, adresse, code_postal, ville, telephone, email, "
                           "contact_nom, contact_email, repertoire_export, code_securite_console, "
                           "bridge_external_user_id FROM T_IDENTIFICATION_SOCIETE ORDER BY societe_id "
                           "LIMIT 1"));
        query.exec();
        if (query.next()) {
            AFiche.raisonSociale = query.text(0);
            AFiche.siret = query.text(1);
            AFiche.adresse = query.text(2);
            AFiche.codePostal = query.text(3);
            AFiche.ville = query.text(4);
            AFiche.telephone = query.text(5);
            AFiche.email = query.text(6);
            AFiche.contactNom = query.text(7);
            AFiche.contactEmail = query.text(8);
            AFiche.repertoireExport = query.text(9);
            AFiche.codeSecuriteConsole = NormaliserCodeSecuriteConsole(query.text(10));
            utilisateurBridge = query.text(11).trimmed();
        }
    } catch (const DbError &e) {
        AAvertissement = e.message();
        return false;
    }
    // A placeholder name is shown as empty so the user has to type a real one.
    if (!RaisonSocialeValide(AFiche.raisonSociale))
        AFiche.raisonSociale.clear();
    // An empty export folder shows a default under the program path; the default is not written to
    // the database here.
    if (AFiche.repertoireExport.trimmed().isEmpty())
        AFiche.repertoireExport = AConnection.chemin_prog() + QStringLiteral("datas/releves");
    // A missing or invalid code is generated and stored during the load, so the screen usually
    // shows a saved code; a failure only adds a warning.
    if (!CodeSecuriteConsoleValide(AFiche.codeSecuriteConsole)) {
        QString code;
        QString erreur;
        if (AssurerCodeSecuriteConsolePersistant(AConnection, code, erreur))
            AFiche.codeSecuriteConsole = code;
        else
            AAvertissement = QStringLiteral("Impossible de stabiliser le code de securite console :\r\n") + erreur;
    }
    // An id stored before it was checked makes every synchronisation fail: say so here.
    if (!utilisateurBridge.isEmpty() && !IdentifiantUtilisateurBridge::valide(utilisateurBridge)) {
        // Warnings are separated by a blank line.
        if (!AAvertissement.isEmpty())
            AAvertissement += QStringLiteral("\r\n\r\n");
        AAvertissement += IdentifiantUtilisateurBridge::messageInvalide(utilisateurBridge)
            + QStringLiteral("\r\nLes synchronisations echouent tant qu'il n'est pas corrige : choisissez un "
                             "identifiant valide dans la fenetre Utilisateurs Bridge.");
    }
    return true;
}

bool IdentificationSociete::EnregistrerEcran(DataModule &AConnection, const SocieteFiche &AFiche, QString &AErreur)
{
    AErreur.clear();
    if (!AConnection.connectionOpen()) {
        AErreur = kNonConnectee;
        return false;
    }
    // Rights are checked before the fields, so a user without them never sees field errors. On
    // refusal the error may stay empty when the data module has already told the user.
    if (!droitsAdministrateur(AConnection, AErreur))
        return false;
    if (!RaisonSocialeValide(AFiche.raisonSociale)) {
        AErreur = QStringLiteral("La raison sociale de la societe emettrice est obligatoire.");
        return false;
    }
    if (!EmailValide(AFiche.email)) {
        AErreur = QStringLiteral("L'email des rapports de synchronisation est obligatoire et doit etre valide.");
        return false;
    }
    // The code is checked after normalisation, so lower-case input is accepted and stored in upper
    // case.
    if (!CodeSecuriteConsoleValide(AFiche.codeSecuriteConsole)) {
        AErreur = QStringLiteral("Le code de securite console doit contenir exactement 8 lettres ou chiffres.");
        return false;
    }

    // Declared outside the try so the log after it can say whether the row was created or
    // modified.
    bool modification = false;
    try {
        EnsureTable(AConnection);
        // Whether any row exists decides between updating the first row and inserting one. The
        // same flag drives the :dc and :hc binds and the log wording.
        modification = nombreDeLignes(AConnection) > 0;
        const QString sql = modification
            ? QString(QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET raison_sociale=:raison, siret=:siret, adresse=:adresse, "
                             "code_postal=:cp, ville=:ville, telephone=:tel, email=:email, contact_nom=:contact_nom, "
                             "contact_email=:contact_email, repertoire_export=:repertoire_export, "
                             "code_securite_console=:code_console, date_modification=:dm, heure_modification=:hm, "
                             "user_modification='SYSTEM' WHERE societe_id=")
                      + kPremiereLigne)
            : QStringLiteral("INSERT INTO T_IDENTIFICATION_SOCIETE (raison_sociale, siret, adresse, code_postal, ville, "
                             "telephone, email, contact_nom, contact_email, repertoire_export, code_securite_console, "
                             "mode_recup_default, mode_persistance_default, date_creation, heure_creation, "
                             "user_creation, date_modification, heure_modification, user_modification) VALUES "
                             "(:raison, :siret, :adresse, :cp, :ville, :tel, :email, :contact_nom, :contact_email, "
                             ":repertoire_export, :code_console, 'COMPTABLE_PERIODE', 'RAZ', :dc, :hc, 'SYSTEM', :dm, "
                             ":hm, 'SYSTEM')");
        const QDateTime now = AConnection.now();
        const QString date = FrenchFormat::sqlDate(now.date());
        const QString heure = FrenchFormat::sqlTime(now.time());
        SqlQuery query(AConnection.UnConnection_dossier(), sql);
        query.bind(QStringLiteral(":raison"), AFiche.raisonSociale.trimmed())
            .bind(QStringLiteral(":siret"), AFiche.siret.trimmed())
            .bind(QStringLiteral(":adresse"), AFiche.adresse.trimmed())
            .bind(QStringLiteral(":cp"), AFiche.codePostal.trimmed())
            .bind(QStringLiteral(":ville"), AFiche.ville.trimmed())
            .bind(QStringLiteral(":tel"), AFiche.telephone.trimmed())
            .bind(QStringLiteral(":email"), AFiche.email.trimmed())
            .bind(QStringLiteral(":contact_nom"), AFiche.contactNom.trimmed())
            .bind(QStringLiteral(":contact_email"), AFiche.contactEmail.trimmed())
            .bind(QStringLiteral(":repertoire_export"), AFiche.repertoireExport.trimmed())
            .bind(QStringLiteral(":code_console"), NormaliserCodeSecuriteConsole(AFiche.codeSecuriteConsole))
            .bind(QStringLiteral(":dm"), date)
            .bind(QStringLiteral(":hm"), heure);
        // Only the INSERT text contains :dc and :hc, so they are bound only when inserting.
        if (!modification)
            query.bind(QStringLiteral(":dc"), date).bind(QStringLiteral(":hc"), heure);
        query.exec();
    } catch (const DbError &e) {
        AErreur = e.message();
        return false;
    }

    // The console code itself is never written to the log.
    AConnection.LogOperation(
        QStringLiteral("SOCIETE"),
        QStringLiteral("Identification societe ")
            + (modification ? QStringLiteral("modifiee") : QStringLiteral("creee")) + QStringLiteral(" : ")
            + AFiche.raisonSociale.trimmed() + QStringLiteral(" | SIRET ") + AFiche.siret.trimmed()
            + QStringLiteral(" | email ") + AFiche.email.trimmed() + QStringLiteral(" | repertoire export ")
            + AFiche.repertoireExport.trimmed() + QStringLiteral(" | code console configure")
            + QStringLiteral(" | par ") + AConnection.user_courant_login(),
        QStringLiteral("OK"), QStringLiteral("Societe"));
    return true;
}

// A fixed help text with CR LF line breaks, like the program's other messages.
QString IdentificationSociete::TexteInformation()
{
    return QStringLiteral("L'email des rapports de synchronisation est obligatoire et controle a l'enregistrement.\r\n"
                          "Il recevra les rapports automatiques et les alertes de consentement.\r\n"
                          "Le code console est obligatoire pour les commandes synchro et export.");
}

// Puts a fixed heading and a CR LF before the caller's error.
QString IdentificationSociete::MessageEchecEnregistrement(const QString &AErreur)
{
    return QStringLiteral("Impossible d'enregistrer la societe emettrice :\r\n") + AErreur;
}
