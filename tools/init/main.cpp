// Prepares an installation for unattended runs without opening a window: creates
// the database when needed and records the company identification the command
// modes rely on (name, report e-mail, console code, Bridge user id).
//
//   tresoline-init [--home DIR] --societe NOM --email ADRESSE --code CODE8
//                  --bridge-user ID [--repertoire-export DIR] [--administrateur LOGIN]
//
// Without --home, the program folder is the one `tresoline` itself uses. With
// --administrateur, the first administrator is created too, with the company's e-mail
// and the password read from the first line of standard input (never an argument,
// which any local user could read).
#include "bridge/IdentifiantUtilisateurBridge.h"
#include "common/Configuration.h"
#include "common/FileModes.h"
#include "company/IdentificationSociete.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/SqlQuery.h"
#include "security/MorvaneSecurityUsers.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <map>

namespace {

int fail(const QString &message)
{
    QTextStream(stderr) << message << Qt::endl;
    return 2;
}

QString lireMotDePasse()
{
    QFile entree;
    if (!entree.open(stdin, QIODevice::ReadOnly))
        return {};
    QString ligne = QString::fromUtf8(entree.readLine(1024));
    while (ligne.endsWith(QLatin1Char('\n')) || ligne.endsWith(QLatin1Char('\r')))
        ligne.chop(1);
    return ligne;
}

// Empty when the administrator was created.
QString creerAdministrateur(DataModule &dm, const QString &login, const QString &email,
                            const QString &motDePasse)
{
    try {
        if (!MorvaneSecurityUsers::AdministrateurInitialRequis(dm))
            return QStringLiteral(
                "Un administrateur existe deja : les utilisateurs se gerent dans le programme.");
    } catch (const DbError &e) {
        return e.message();
    }
    QString erreur;
    MorvaneSecurityUsers::CreerAdministrateurInitial(dm, login, QStringLiteral("Administrateur"), email,
                                                     motDePasse, erreur);
    return erreur;
}

} // namespace

int main(int argc, char *argv[])
{
    FileModes::masquerAutresPourLeProcessus();
    QCoreApplication app(argc, argv);
    std::map<QString, QString> options;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i + 1 < args.size(); i += 2)
        options[args.at(i)] = args.at(i + 1);
    auto option = [&](const char *name) { return options[QString::fromLatin1(name)]; };

    if (args.isEmpty() || args.contains(QStringLiteral("--help")))
        return fail(
            QStringLiteral("Utilisation : tresoline-init [--home DIR] --societe NOM --email ADRESSE "
                           "--code CODE8 --bridge-user ID [--repertoire-export DIR] [--administrateur LOGIN] "
                           "(mot de passe de l'administrateur sur l'entree standard)"));
    const QString home
        = option("--home").isEmpty() ? Configuration::fromEnvironment().programDir : option("--home");
    const QString societe = option("--societe").trimmed();
    const QString email = option("--email").trimmed();
    const QString code = IdentificationSociete::NormaliserCodeSecuriteConsole(option("--code"));
    // Kept upper case, as the windows keep it; left out, the company has no Bridge user yet.
    const QString bridgeUser = IdentifiantUtilisateurBridge::normaliser(option("--bridge-user"));
    if (!IdentificationSociete::RaisonSocialeValide(societe))
        return fail(QStringLiteral("Raison sociale invalide : ") + societe);
    if (!IdentificationSociete::EmailValide(email))
        return fail(QStringLiteral("Email invalide : ") + email);
    if (!IdentificationSociete::CodeSecuriteConsoleValide(code))
        return fail(QStringLiteral("Code de securite console invalide : 8 caracteres 0-9 et A-Z"));
    QString erreurBridge;
    if (!bridgeUser.isEmpty()
        && !IdentifiantUtilisateurBridge::verifier(option("--bridge-user"), erreurBridge))
        return fail(erreurBridge);
    const QString administrateur = option("--administrateur").trimmed();
    QString motDePasse;
    if (!administrateur.isEmpty()) {
        motDePasse = lireMotDePasse();
        QString erreur;
        if (!MorvaneSecurityUsers::MotDePasseValide(motDePasse, erreur))
            return fail(QStringLiteral("Mot de passe de l'administrateur : ") + erreur);
    }

    Configuration configuration = Configuration::defaults(home);
    configuration.base = Configuration::lireBase(configuration.programDir);
    DataModule dm(configuration);
    const QString error = dm.DataModuleCreate();
    if (!error.isEmpty())
        return fail(error);
    try {
        IdentificationSociete::EnsureTable(dm);
        SqlQuery(
            dm.UnConnection_dossier(),
            QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET raison_sociale = :r, email = :e, "
                           "code_securite_console = :c, bridge_external_user_id = :b, repertoire_export = :x "
                           "WHERE societe_id = (SELECT MIN(societe_id) FROM T_IDENTIFICATION_SOCIETE)"))
            .bind(QStringLiteral(":r"), societe)
            .bind(QStringLiteral(":e"), email)
            .bind(QStringLiteral(":c"), code)
            .bind(QStringLiteral(":b"), bridgeUser)
            .bind(QStringLiteral(":x"), option("--repertoire-export").trimmed())
            .exec();
    } catch (const DbError &e) {
        return fail(e.message());
    }
    dm.LogOperation(QStringLiteral("SOCIETE"),
                    QStringLiteral("Identification societe preparee pour ") + societe, QStringLiteral("OK"),
                    QStringLiteral("tresoline-init"));
    if (!administrateur.isEmpty()) {
        const QString erreur = creerAdministrateur(dm, administrateur, email, motDePasse);
        if (!erreur.isEmpty())
            return fail(erreur);
    }
    QTextStream(stdout) << QStringLiteral("Installation prete : ") << dm.databasePath() << Qt::endl;
    return 0;
}
