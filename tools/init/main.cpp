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
//
//   tresoline-init [--home DIR] --vers-postgresql CONNEXION
//
// copies the installation's SQLite database into an empty PostgreSQL database (a libpq
// connection string, URI or service name), checks every table's rows and totals, and
// leaves the SQLite file as it was.
#include "bridge/IdentifiantUtilisateurBridge.h"
#include "common/Configuration.h"
#include "common/FileModes.h"
#include "company/IdentificationSociete.h"
#include "db/ConnexionBase.h"
#include "db/CopieVersPostgresql.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/DbTransaction.h"
#include "db/SqlQuery.h"
#include "security/MorvaneSecurityUsers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QTextStream>

#include <map>

namespace {

// Writes the message to stderr and returns 2, which every failure path in this program uses as its
// exit code.
int fail(const QString &message)
{
    QTextStream(stderr) << message << Qt::endl;
    return 2;
}

// Reads one line from standard input, bounded at 1024 bytes, and strips trailing CR and LF so
// Windows line endings are not part of the password; returns an empty string when stdin cannot be
// opened.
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
        // Refuses when an administrator already exists; a database error raised by this check is
        // returned as the message.
        if (!MorvaneSecurityUsers::AdministrateurInitialRequis(dm))
            return QStringLiteral(
                "Un administrateur existe deja : les utilisateurs se gerent dans le programme.");
    } catch (const DbError &e) {
        return e.message();
    }
    QString erreur;
    // Failures during creation are reported through erreur, which stays empty on success.
    MorvaneSecurityUsers::CreerAdministrateurInitial(dm, login, QStringLiteral("Administrateur"), email,
                                                     motDePasse, erreur);
    return erreur;
}

// Opens the installation's SQLite file for reading only.
class SourceSqlite final
{
public:
    // Registers a named connection with the read-only SQLite option and opens it; an open failure
    // does not throw, so callers must test db().isOpen().
    explicit SourceSqlite(const QString &AFichier)
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_nom);
        m_db.setDatabaseName(AFichier);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        m_db.open();
    }
    // The member is reset to a default QSqlDatabase before removeDatabase, so no handle to the
    // named connection is still alive when Qt removes it.
    ~SourceSqlite()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_nom);
    }
    // Copies are disabled because each instance removes the shared connection name in its
    // destructor.
    SourceSqlite(const SourceSqlite &) = delete;
    SourceSqlite &operator=(const SourceSqlite &) = delete;
    const QSqlDatabase &db() const { return m_db; }

private:
    const QString m_nom = QStringLiteral("tresoline-init-source");
    QSqlDatabase m_db;
};

// Checks that the SQLite file exists and opens read-only, that the target is PostgreSQL and empty,
// copies every table inside one transaction, then analyses, prints per-table counts and logs a
// summary; every failure returns 2.
int copierVersPostgresql(const QString &AHome, const QString &AConnexion)
{
    Configuration configuration = Configuration::defaults(AHome);
    // The SQLite file path is the data folder derived from the program folder, followed by
    // DataModule::nom_dossier().
    const QString fichier = CheminsDossier::depuisDossierProgramme(configuration.programDir).chemin_data
        + DataModule::nom_dossier();
    if (!QFileInfo::exists(fichier))
        return fail(QStringLiteral("Base SQLite introuvable : ") + fichier);
    if (AConnexion.trimmed().isEmpty())
        return fail(QStringLiteral("Connexion PostgreSQL manquante : --vers-postgresql CONNEXION"));
    const SourceSqlite source(fichier);
    if (!source.db().isOpen())
        return fail(QStringLiteral("Base SQLite illisible : ") + fichier);
    configuration.base = AConnexion.trimmed();
    QString destination;
    try {
        // A connection setting that ConnexionBase cannot read stops here, before any connection to
        // the target is made.
        destination = ConnexionBase::depuisReglage(configuration.base).description();
    } catch (const DbError &e) {
        return fail(e.message());
    }
    DataModule dm(configuration);
    const QString error = dm.DataModuleCreate();
    if (!error.isEmpty())
        return fail(error);
    // DataModule may open any engine the setting names, so a non-PostgreSQL target is refused
    // after connecting.
    if (moteurDe(dm.UnConnection_dossier()) != Moteur::Postgresql)
        return fail(QStringLiteral("La connexion ne designe pas une base PostgreSQL : ") + AConnexion);
    QTextStream sortie(stdout);
    try {
        CopieVersPostgresql copie(source.db(), dm.UnConnection_dossier());
        // What a new schema holds already: the first user and company, the start's log lines.
        const QStringList remplies = copie.tablesDejaRemplies({ QStringLiteral("T_USERS"),
                                                                QStringLiteral("T_IDENTIFICATION_SOCIETE"),
                                                                QStringLiteral("T_LOG_OPERATIONS") });
        // The copy never merges into existing data: any table listed here stops the run before a
        // single row is written.
        if (!remplies.isEmpty())
            return fail(QStringLiteral("La base PostgreSQL contient deja des donnees (")
                        + remplies.join(QStringLiteral(", "))
                        + QStringLiteral(") : la copie demande une base vide."));
        sortie << QStringLiteral("Copie de ") << fichier << QStringLiteral(" vers ") << destination
               << Qt::endl;
        std::vector<CopieVersPostgresql::Table> bilan;
        {
            // commit is reached only when copier returns normally; a DbError thrown during the
            // copy skips it and is reported by the catch below as nothing copied.
            DbTransaction transaction(dm.UnConnection_dossier());
            bilan = copie.copier([&sortie](const QString &AEtape) { sortie << AEtape << Qt::endl; });
            transaction.commit();
        }
        // The analysis runs after the commit, outside the copy's transaction.
        copie.analyser();
        qint64 lignes = 0;
        for (const CopieVersPostgresql::Table &t : bilan) {
            lignes += t.lignes;
            // A table with no checked columns is listed with its row count only, without the
            // identical-totals note.
            sortie << QStringLiteral("  ") << t.nom << QStringLiteral(" : ") << t.lignes
                   << QStringLiteral(" ligne(s)")
                   << (t.colonnesControlees.isEmpty() ? QString() : QStringLiteral(", totaux identiques"))
                   << Qt::endl;
        }
        const QString bilanTexte = QStringLiteral("Installation copiee vers ") + destination
            + QStringLiteral(" : ") + QString::number(bilan.size()) + QStringLiteral(" table(s), ")
            + QString::number(lignes)
            + QStringLiteral(" ligne(s), controlees. Le fichier SQLite n'a pas ete modifie.");
        // The summary is logged in the new PostgreSQL database, since dm is connected to it.
        dm.LogOperation(QStringLiteral("BASE"), bilanTexte, QStringLiteral("OK"),
                        QStringLiteral("tresoline-init"));
        sortie << bilanTexte << Qt::endl
               << QStringLiteral(
                      "Pour travailler sur cette base, chaque poste la nomme dans la cle Connexion de la "
                      "section [BASE] de datas/Tresoline.ini (ou TRESOLINE_BASE).")
               << Qt::endl;
    } catch (const DbError &e) {
        return fail(e.message()
                    + QStringLiteral(" (rien n'a ete copie ; le fichier SQLite n'a pas ete modifie)"));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    FileModes::masquerAutresPourLeProcessus();
    QCoreApplication app(argc, argv);
    std::map<QString, QString> options;
    const QStringList args = QCoreApplication::arguments().mid(1);
    // Arguments are paired by position: even indexes are names, odd ones values, a trailing
    // unpaired argument is ignored, and a repeated name keeps its last value.
    for (qsizetype i = 0; i + 1 < args.size(); i += 2)
        options[args.at(i)] = args.at(i + 1);
    // std::map::operator[] inserts an empty string for an absent name, so a missing option reads
    // as empty.
    auto option = [&](const char *name) { return options[QString::fromLatin1(name)]; };

    // The usage text goes to stderr with exit code 2, even when --help was asked for.
    if (args.isEmpty() || args.contains(QStringLiteral("--help")))
        return fail(QStringLiteral(
            "Utilisation : tresoline-init [--home DIR] --societe NOM --email ADRESSE "
            "--code CODE8 --bridge-user ID [--repertoire-export DIR] [--administrateur LOGIN] "
            "(mot de passe de l'administrateur sur l'entree standard), ou tresoline-init [--home DIR] "
            "--vers-postgresql CONNEXION"));
    const QString home
        = option("--home").isEmpty() ? Configuration::fromEnvironment().programDir : option("--home");
    // The migration mode ignores every company option and never writes the identification.
    if (args.contains(QStringLiteral("--vers-postgresql")))
        return copierVersPostgresql(home, option("--vers-postgresql"));
    const QString societe = option("--societe").trimmed();
    const QString email = option("--email").trimmed();
    // The code is normalised before it is validated, so the check applies to the stored form.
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
    // verifier receives the raw option text, not the normalised value; an empty value skips the
    // check and stores an empty Bridge user.
    if (!bridgeUser.isEmpty()
        && !IdentifiantUtilisateurBridge::verifier(option("--bridge-user"), erreurBridge))
        return fail(erreurBridge);
    const QString administrateur = option("--administrateur").trimmed();
    QString motDePasse;
    // The password is read and validated before the database is opened, so a rejected password
    // leaves the installation untouched.
    if (!administrateur.isEmpty()) {
        motDePasse = lireMotDePasse();
        QString erreur;
        if (!MorvaneSecurityUsers::MotDePasseValide(motDePasse, erreur))
            return fail(QStringLiteral("Mot de passe de l'administrateur : ") + erreur);
    }

    Configuration configuration = Configuration::defaults(home);
    // The database named in the program folder's settings is used, so the identification lands in
    // the database the program itself opens.
    configuration.base = Configuration::lireBase(configuration.programDir);
    DataModule dm(configuration);
    const QString error = dm.DataModuleCreate();
    if (!error.isEmpty())
        return fail(error);
    try {
        IdentificationSociete::EnsureTable(dm);
        // Only the row with the smallest societe_id is updated, after EnsureTable has run on this
        // connection.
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
    // Logged after the update succeeded; the update and this log line are separate statements.
    dm.LogOperation(QStringLiteral("SOCIETE"),
                    QStringLiteral("Identification societe preparee pour ") + societe, QStringLiteral("OK"),
                    QStringLiteral("tresoline-init"));
    // The administrator is created after the identification is saved, so a failure here returns 2
    // with the identification already written.
    if (!administrateur.isEmpty()) {
        const QString erreur = creerAdministrateur(dm, administrateur, email, motDePasse);
        if (!erreur.isEmpty())
            return fail(erreur);
    }
    QTextStream(stdout) << QStringLiteral("Installation prete : ") << dm.databasePath() << Qt::endl;
    return 0;
}
