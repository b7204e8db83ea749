/*
 * Holds the application's connection, an SQLite file or a PostgreSQL server depending on the
 * configured setting, and creates or brings up to date the schema on it. DataModuleCreate runs the
 * start sequence in order: paths and folders, connection and schema, then the first active user
 * and first company into the session, then log entries. A DbError anywhere in it becomes the
 * returned message. Every schema statement goes through ExecuterSchema, which on PostgreSQL skips
 * existing indexes and translates table statements. On PostgreSQL, schema changes run in one
 * transaction under an advisory lock. LogOperation and the rights checks use the same connection
 * through T_LOG_OPERATIONS and T_USERS.
 */
#include "db/DataModule.h"

#include "common/Clock.h"
#include "common/FileModes.h"
#include "common/UserDialogs.h"
#include "db/DbError.h"
#include "db/DbTransaction.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"
#include "db/VerrouEcriture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QUuid>

#include <optional>

#include <sqlite3.h>

namespace {

// SQLite creates a database file 0644 whatever the process mask, and gives its -wal
// and -shm files the database file's mode: the file is created here first, with the
// installation's mode. Files of an older installation lose other users' rights.
void protegerFichiersBase(const QString &path)
{
    // A missing file is created empty, with the installation's mode, before SQLite opens it. If
    // NewOnly fails because the file appeared meanwhile, nothing is changed.
    if (!QFile::exists(path)) {
        QFile fichier(path);
        if (fichier.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            fichier.setPermissions(FileModes::kFichier);
        return;
    }
    // For an existing database, the main file (empty suffix) and its -wal and -shm files each lose
    // other users' rights.
    for (const QString &suffixe : { QString(), QStringLiteral("-wal"), QStringLiteral("-shm") })
        FileModes::retirerAutres(path + suffixe);
}

QString pilote(Moteur AMoteur)
{
    // The Qt driver name also serves OuvrirConnexion to decide whether an existing connection must
    // be replaced.
    return AMoteur == Moteur::Postgresql ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

// Several workstations may start at once: one at a time changes the schema.
void verrouillerSchema(const QSqlDatabase &ADb)
{
    // A transaction-scoped advisory lock, held until the enclosing transaction ends; both callers
    // open a DbTransaction just before taking it.
    SqlQuery::run(ADb,
                  QStringLiteral("SELECT pg_advisory_xact_lock(%1, %2)")
                      .arg(ConnexionBase::kCleVerrous)
                      .arg(ConnexionBase::kVerrouSchema));
}

// On PostgreSQL: the table, its columns, indexes and triggers are all there.
bool tableComplete(const QSqlDatabase &ADb, const SchemaSql::TableUnite &ATable)
{
    // Index and trigger names are taken from each follow-up statement's text; a statement that
    // names neither is not checked.
    static const QRegularExpression index(QStringLiteral("INDEX IF NOT EXISTS (\\w+)"));
    static const QRegularExpression trigger(QStringLiteral("tgname = '(\\w+)'"));
    // Any missing piece returns false, and AssurerTable then takes the lock and runs the table's
    // whole schema again.
    if (!DataModule::TableExiste(ADb, ATable.name))
        return false;
    for (const SchemaSql::Migration &colonne : ATable.columns) {
        if (!DataModule::ColonneExiste(ADb, colonne.table, colonne.column))
            return false;
    }
    for (const QString &suite : SchemaSql::suitePostgresql(ATable)) {
        const QRegularExpressionMatch nomIndex = index.match(suite);
        // The captured name is lowered to match PostgreSQL's folded names; to_regclass gives NULL
        // for a missing index, so the test reads false.
        if (nomIndex.hasMatch()
            && !SqlQuery::scalar(ADb,
                                 QStringLiteral("SELECT to_regclass('") + nomIndex.captured(1).toLower()
                                     + QStringLiteral("') IS NOT NULL"))
                    .toBool())
            return false;
        const QRegularExpressionMatch nomTrigger = trigger.match(suite);
        if (nomTrigger.hasMatch() && !DataModule::TriggerExiste(ADb, nomTrigger.captured(1)))
            return false;
    }
    return true;
}

} // namespace

DataModule::DataModule(const Configuration &config, const Clock *clock)
    : m_config(config), m_silentDialogs(std::make_unique<SilentUserDialogs>())
{
    // A clock that is passed in is not owned; otherwise a system clock is made and owned here.
    // m_clock points to whichever one is in use.
    if (clock) {
        m_clock = clock;
    } else {
        m_ownClock = std::make_unique<SystemClock>();
        m_clock = m_ownClock.get();
    }
    // Until setDialogs is called, dialogs go to the silent implementation.
    m_dialogs = m_silentDialogs.get();
    // SQLite keeps no allocation statistics: they cost a process-wide mutex on every
    // allocation, which the window's reading and counting threads would contend for.
    // Only possible before the first connection; a later data module finds it done.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // Several data modules may live in one test process: each gets its own connection.
    m_connectionName
        = QStringLiteral("UnConnection_dossier_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

DataModule::~DataModule()
{
    if (m_db.isValid()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}

QDateTime DataModule::now() const
{
    return m_clock->now();
}

void DataModule::setDialogs(UserDialogs *dialogs)
{
    // A null pointer restores the silent dialogs, so m_dialogs is never null.
    m_dialogs = dialogs ? dialogs : m_silentDialogs.get();
}

void DataModule::setAttenteEcriture(AttenteEcriture *attente)
{
    m_attenteEcriture = attente;
    // On an open connection the new wait is installed at once; otherwise OuvrirConnexion installs
    // m_attenteEcriture at the next SQLite opening.
    if (connectionOpen())
        VerrouEcriture::changerAttente(m_db, attente);
}

bool DataModule::attenteEcritureEnCours() const
{
    return m_db.isValid() && VerrouEcriture::enAttente(m_db.driver());
}

void DataModule::NotifierProgression(const QString &AEtape) const
{
    if (m_onSyncProgress)
        m_onSyncProgress(AEtape);
}

QString DataModule::DataModuleCreate()
{
    // The session is cleared before anything else, so a start that fails part way keeps no earlier
    // user or company.
    m_session.vider();
    CalculerChemins();
    try {
        CreerTablesSiInexistantes();
        ChargerUserCourant();
        ChargerSocieteCourante();
        // A database server is named at each start; the SQLite default keeps its log as it was.
        if (!baseSqlite())
            LogOperation(QStringLiteral("PROGRAMME"), descriptionBase(), QStringLiteral("OK"),
                         QStringLiteral("Application"));
        LogOperation(QStringLiteral("PROGRAMME"), QStringLiteral("Entrée dans le programme"),
                     QStringLiteral("OK"), QStringLiteral("Application"));
    } catch (const DbError &e) {
        // Any DbError from the connection, the schema or the loading comes back as text; the empty
        // string returned below means success.
        return e.message();
    }
    return {};
}

void DataModule::CalculerChemins()
{
    m_chemins = CheminsDossier::depuisDossierProgramme(m_config.programDir);
    // Each working folder is created if needed and loses other users' rights, on every start.
    for (const QString &folder : { m_chemins.chemin_data, m_chemins.chemin_releve, m_chemins.chemin_dossiers,
                                   m_chemins.chemin_commun }) {
        FileModes::creerDossier(folder);
        FileModes::retirerAutres(folder);
    }
}

void DataModule::OuvrirConnexion()
{
    // An open connection is closed so that the setting can be read again and the connection
    // reopened with it.
    if (m_db.isValid() && m_db.isOpen())
        m_db.close();
    m_base = ConnexionBase::depuisReglage(m_config.base);
    // A change of engine needs a connection of the other driver: the old one is released and its
    // name removed before a new one is added under the same name.
    if (m_db.isValid() && m_db.driverName() != pilote(m_base.moteur())) {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
    }
    if (!m_db.isValid())
        m_db = QSqlDatabase::addDatabase(pilote(m_base.moteur()), m_connectionName);
    if (m_base.moteur() == Moteur::Postgresql) {
        // Writers do not block readers there: no busy handler, a wait for a row lock is
        // the server's (and a deadlock its error).
        m_base.ouvrir(m_db);
        return;
    }
    protegerFichiersBase(databasePath());
    m_db.setDatabaseName(databasePath());
    // A failed opening throws with the path and the driver's message.
    if (!m_db.open())
        throw DbError(QStringLiteral("Erreur base de données : ouverture de ") + databasePath()
                      + QStringLiteral(" impossible : ") + m_db.lastError().text());
    // Replaces the driver's busy timeout; a later PRAGMA busy_timeout would replace it.
    VerrouEcriture::installer(m_db, m_attenteEcriture);
}

QSqlDatabase DataModule::ouvrirAutreConnexion(const QString &ANom) const
{
    // A further connection under ANom, built from the same setting but without the busy handler or
    // the file protection of OuvrirConnexion; it is not removed here.
    const ConnexionBase base = ConnexionBase::depuisReglage(m_config.base);
    QSqlDatabase db = QSqlDatabase::addDatabase(pilote(base.moteur()), ANom);
    if (base.moteur() == Moteur::Postgresql) {
        base.ouvrir(db);
        return db;
    }
    db.setDatabaseName(databasePath());
    if (!db.open())
        throw DbError(QStringLiteral("Erreur base de données : ouverture de ") + databasePath()
                      + QStringLiteral(" impossible : ") + db.lastError().text());
    return db;
}

QString DataModule::descriptionBase() const
{
    // An unreadable setting gives a fixed description instead of throwing; any valid setting other
    // than PostgreSQL is described as the SQLite folder.
    try {
        const ConnexionBase base = ConnexionBase::depuisReglage(m_config.base);
        if (base.moteur() == Moteur::Postgresql)
            return QStringLiteral("Base : ") + base.description();
    } catch (const DbError &) {
        return QStringLiteral("Base : PostgreSQL (reglage illisible)");
    }
    return QStringLiteral("Base : SQLite (datas/") + nom_dossier() + QLatin1Char(')');
}

void DataModule::CreerTablesSiInexistantes()
{
    OuvrirConnexion();
    // On PostgreSQL the whole schema work is one transaction under the schema lock, so a
    // workstation starting at the same moment waits and then finds the tables made. On SQLite each
    // statement stands alone after the switch to WAL.
    const bool postgresql = moteurDe(m_db) == Moteur::Postgresql;
    std::optional<DbTransaction> transaction;
    if (postgresql) {
        transaction.emplace(m_db);
        verrouillerSchema(m_db);
    } else {
        // Setting journal_mode returns a row with the resulting mode, hence scalar rather than
        // run.
        SqlQuery::scalar(m_db, QStringLiteral("PRAGMA journal_mode = WAL"));
        SqlQuery::run(m_db, QStringLiteral("PRAGMA synchronous = NORMAL"));
    }

    const QString nowDate = now().date().toString(QStringLiteral("yyyy-MM-dd"));
    const QString nowTime = now().time().toString(QStringLiteral("HH:mm:ss"));
    for (const SchemaSql::TableDef &table : SchemaSql::centralTables()) {
        // An existing table is left as it is; only a table created here gets its indexes and its
        // seed row.
        if (dossier_TableExists(table.name))
            continue;
        dossier_execsql(table.create);
        for (const QString &index : table.indexes)
            dossier_execsql(index);
        if (!table.seed)
            continue;
        // The seeded tables are told apart by name: T_USERS gets the ADMIN account at level 9, and
        // any other seeded table gets the company row with its default modes.
        const QString sql = table.name == QLatin1String("T_USERS")
            ? QStringLiteral("INSERT INTO T_USERS (user_login, user_nom, cv, niveau_acces, user_droits, "
                             "user_actif, date_creation, heure_creation, user_creation) VALUES "
                             "('ADMIN', 'Administrateur', '', 9, 'ADMIN', 1, :d, :h, 'SYSTEM')")
            : QStringLiteral("INSERT INTO T_IDENTIFICATION_SOCIETE (raison_sociale, mode_recup_default, "
                             "mode_persistance_default, date_creation, heure_creation, user_creation) "
                             "VALUES (NULL, 'COMPTABLE_PERIODE', 'RAZ', :d, :h, 'SYSTEM')");
        SqlQuery(m_db, sql).bind(QStringLiteral(":d"), nowDate).bind(QStringLiteral(":h"), nowTime).exec();
    }

    for (const SchemaSql::Migration &m : SchemaSql::columnMigrations()) {
        if (!dossier_TableExists(m.table))
            continue; // only the log table is documented as optional; the others always exist here
        // Missing columns are added one at a time, so an older database gains the present columns
        // and keeps its rows.
        if (!dossier_champsexists(m.table, m.column))
            dossier_execsql(QStringLiteral("ALTER TABLE ") + m.table + QStringLiteral(" ADD COLUMN ")
                            + m.definition);
    }

    if (!dossier_TableExists(QStringLiteral("T_PARAMETRES_SMTP")))
        dossier_execsql(SchemaSql::createSmtpTable());
    if (!dossier_champsexists(QStringLiteral("T_PARAMETRES_SMTP"), QStringLiteral("smtp_starttls")))
        dossier_execsql(
            QStringLiteral("ALTER TABLE T_PARAMETRES_SMTP ADD COLUMN smtp_starttls INTEGER DEFAULT 0"));
    if (!dossier_TableExists(QStringLiteral("T_PROPRIETAIRES_COMPTES"))) {
        dossier_execsql(SchemaSql::createProprietairesTable());
        dossier_execsql(SchemaSql::createProprietairesIndex());
    }
    if (!dossier_TableExists(QStringLiteral("T_ENVOIS_LIENS_BRIDGE"))) {
        dossier_execsql(SchemaSql::createEnvoisLiensTable());
        dossier_execsql(SchemaSql::createEnvoisLiensIndex());
    }
    if (!dossier_TableExists(QStringLiteral("T_CORRECTIONS_CARTES")))
        dossier_execsql(SchemaSql::createCorrectionsCartesTable());

    if (postgresql) {
        // The functions are made again (their text may have changed), the triggers only when missing.
        for (const QString &sql : SchemaSql::triggersCartesPostgresql())
            dossier_execsql(sql);
        for (const QString &sql : SchemaSql::lignesPostgresql())
            dossier_execsql(sql);
    } else {
        dossier_execsql(SchemaSql::createTriggerBloquerSuppression());
        // The SQLite trigger that applies modifications is dropped and created again on every
        // start, so a changed definition takes effect.
        dossier_execsql(QStringLiteral("DROP TRIGGER IF EXISTS trg_cartes_appliquer_modification"));
        dossier_execsql(SchemaSql::createTriggerAppliquerModification());
    }

    for (const QString &index : SchemaSql::engineIndexes())
        dossier_execsql(index);
    // The commit comes only after every step has succeeded; a DbError earlier leaves the
    // transaction uncommitted.
    if (transaction)
        transaction->commit();
}

void DataModule::ExecuterSchema(const QSqlDatabase &ADb, const QString &ASql)
{
    // On SQLite the schema text runs exactly as written.
    if (moteurDe(ADb) == Moteur::Sqlite) {
        SqlQuery::run(ADb, ASql);
        return;
    }
    static const QRegularExpression index(
        QStringLiteral("^\\s*CREATE\\s+(?:UNIQUE\\s+)?INDEX\\s+IF\\s+NOT\\s+EXISTS\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression table(QStringLiteral("^\\s*(CREATE|ALTER)\\s+TABLE\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    // On PostgreSQL an index already present is skipped without its statement being run; "CREATE
    // UNIQUE INDEX IF NOT EXISTS IX_A ..." checks to_regclass('ix_a').
    const QRegularExpressionMatch nomIndex = index.match(ASql);
    if (nomIndex.hasMatch()
        && SqlQuery::scalar(ADb,
                            QStringLiteral("SELECT to_regclass('") + nomIndex.captured(1).toLower()
                                + QStringLiteral("') IS NOT NULL"))
               .toBool())
        return;
    // Only CREATE TABLE and ALTER TABLE text goes through SchemaSql::pourPostgresql; other
    // statements are sent as written.
    SqlQuery::run(ADb, table.match(ASql).hasMatch() ? SchemaSql::pourPostgresql(ASql) : ASql);
}

bool DataModule::dossier_execsql(const QString &xstsql, const QString &xstsql1, const QString &xstsql2)
{
    // Up to three parts are joined with newlines into one statement, and empty parts are left out.
    // The result is always true, because a failure throws DbError instead.
    QString sql = xstsql;
    if (!xstsql1.isEmpty())
        sql += QLatin1Char('\n') + xstsql1;
    if (!xstsql2.isEmpty())
        sql += QLatin1Char('\n') + xstsql2;
    ExecuterSchema(m_db, sql);
    return true;
}

void DataModule::AssurerTable(const QSqlDatabase &ADb, const SchemaSql::TableUnite &ATable)
{
    const bool postgresql = moteurDe(ADb) == Moteur::Postgresql;
    std::optional<DbTransaction> transaction;
    if (postgresql) {
        // Often called inside a synchronisation's transaction: the schema's lock, held to
        // its end, would keep other workstations from starting. Taken only for a change.
        if (tableComplete(ADb, ATable))
            return;
        // The lock is taken only after the check above found something missing, and it is held
        // until this transaction commits.
        transaction.emplace(ADb);
        verrouillerSchema(ADb);
    }
    ExecuterSchema(ADb, ATable.create);
    // Columns missing from the table are added one by one, whether the table was just made or
    // already existed.
    for (const SchemaSql::Migration &colonne : ATable.columns) {
        if (!ColonneExiste(ADb, colonne.table, colonne.column))
            ExecuterSchema(ADb,
                           QStringLiteral("ALTER TABLE ") + colonne.table + QStringLiteral(" ADD COLUMN ")
                               + colonne.definition);
    }
    // Follow-up statements depend on the engine: PostgreSQL's variants from SchemaSql, SQLite's
    // own list in ATable.then.
    for (const QString &suite : postgresql ? SchemaSql::suitePostgresql(ATable) : ATable.then)
        ExecuterSchema(ADb, suite);
    if (transaction)
        transaction->commit();
}

bool DataModule::dossier_TableExists(const QString &ATableName)
{
    return TableExiste(m_db, ATableName);
}

bool DataModule::TableExiste(const QSqlDatabase &ADb, const QString &ATableName)
{
    // Both engines compare names in upper case, so "T_users" matches a table made as T_USERS or
    // folded by PostgreSQL to t_users.
    SqlQuery query(ADb,
                   moteurDe(ADb) == Moteur::Postgresql
                       ? QStringLiteral("SELECT table_name FROM information_schema.tables "
                                        "WHERE table_schema = current_schema() AND UPPER(table_name) = :n")
                       : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                        "AND UPPER(name) = :n"));
    query.bind(QStringLiteral(":n"), ATableName.toUpper()).exec();
    return query.next();
}

bool DataModule::TriggerExiste(const QSqlDatabase &ADb, const QString &ANom)
{
    // On PostgreSQL the name is lowered to match the catalogue and internal triggers are excluded;
    // SQLite compares the name exactly.
    SqlQuery query(
        ADb,
        moteurDe(ADb) == Moteur::Postgresql
            ? QStringLiteral("SELECT tgname FROM pg_trigger WHERE NOT tgisinternal "
                             "AND tgname = LOWER(:n)")
            : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name = :n"));
    query.bind(QStringLiteral(":n"), ANom).exec();
    return query.next();
}

bool DataModule::ColonneExiste(const QSqlDatabase &ADb, const QString &ATableName, const QString &AColonne)
{
    // The one column test of the program; a missing table is a database error.
    SqlQuery query(ADb, QStringLiteral("SELECT * FROM ") + ATableName.toUpper() + QStringLiteral(" LIMIT 0"));
    query.exec();
    const QSqlRecord record = query.raw().record();
    const QString wanted = AColonne.trimmed();
    for (int i = 0; i < record.count(); ++i) {
        // Names are compared trimmed and without regard to case.
        if (record.fieldName(i).trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void DataModule::LogOperation(const QString &AOperation, const QString &AMessage, const QString &AResultat,
                              const QString &ASource) noexcept
{
    // Without an open connection nothing is logged.
    if (!m_db.isValid() || !m_db.isOpen())
        return;
    try {
        // The operation and source are cut to 80 characters and default to INFO and QUELVO when
        // empty; the result is cut to 255, the message to kLongueurMessageLog.
        QString operation = AOperation.trimmed().left(80);
        if (operation.isEmpty())
            operation = QStringLiteral("INFO");
        QString source = ASource.left(80);
        if (source.isEmpty())
            source = QStringLiteral("QUELVO");
        // The session's login, or GetCurrentUserName's result when that login is blank.
        const QString user
            = user_courant_login().trimmed().isEmpty() ? GetCurrentUserName() : user_courant_login();
        const QDateTime stamp = now();
        SqlQuery query(
            m_db,
            QStringLiteral("INSERT INTO T_LOG_OPERATIONS (date_log, heure_log, user_login, user_niveau, "
                           "operation, message, resultat, source) VALUES (:d, :h, :u, :n, :op, :msg, "
                           ":res, :src)"));
        query.bind(QStringLiteral(":d"), stamp.date().toString(QStringLiteral("yyyy-MM-dd")))
            .bind(QStringLiteral(":h"), stamp.time().toString(QStringLiteral("HH:mm:ss")))
            .bind(QStringLiteral(":u"), user)
            .bind(QStringLiteral(":n"), user_courant_niveau())
            .bind(QStringLiteral(":op"), operation)
            .bind(QStringLiteral(":msg"), AMessage.left(kLongueurMessageLog))
            .bind(QStringLiteral(":res"), AResultat.left(255))
            .bind(QStringLiteral(":src"), source)
            .exec();
    } catch (...) {
        // A log entry that cannot be written is lost silently, by design.
    }
}

void DataModule::ChargerUserCourant()
{
    // Used when no active user exists: id 0, login and name INCONNU, level 0, no rights.
    Session::Utilisateur utilisateur{ 0, QStringLiteral("INCONNU"), QStringLiteral("INCONNU"), 0, {} };
    // The active user with the lowest user_id becomes the current user.
    SqlQuery query(m_db,
                   QStringLiteral("SELECT user_id, user_login, user_nom, niveau_acces, user_droits "
                                  "FROM T_USERS WHERE user_actif = 1 ORDER BY user_id LIMIT 1"));
    query.exec();
    if (query.next())
        utilisateur
            = { query.value(0).toInt(), query.text(1), query.text(2), query.value(3).toInt(), query.text(4) };
    m_session.ouvrir(std::move(utilisateur));
}

void DataModule::ChargerSocieteCourante()
{
    // Used when there is no company row: id 0 and persistence mode RAZ, which is also kept when
    // the column is NULL.
    Session::Societe societe{ 0, {}, {}, QStringLiteral("RAZ") };
    SqlQuery query(m_db,
                   QStringLiteral("SELECT societe_id, raison_sociale, bridge_external_user_id, "
                                  "mode_persistance_default FROM T_IDENTIFICATION_SOCIETE "
                                  "ORDER BY societe_id LIMIT 1"));
    query.exec();
    if (query.next()) {
        societe.id = query.value(0).toInt();
        societe.raison = query.text(1);
        societe.utilisateurTokenSoc = query.text(2);
        if (!query.value(3).isNull())
            societe.modePersistance = query.text(3);
    }
    m_session.choisirSociete(std::move(societe));
}

bool DataModule::ControlerUtilisateurCourant(const QString &ASource)
{
    // The check only applies when the authenticated user is the current one and the connection is
    // open; in every other case it passes.
    if (m_utilisateurAuthentifie <= 0 || user_courant_id() != m_utilisateurAuthentifie || !connectionOpen())
        return true;
    SqlQuery query(m_db,
                   QStringLiteral("SELECT user_actif, niveau_acces, user_droits FROM T_USERS "
                                  "WHERE user_id = :id"));
    query.bind(QStringLiteral(":id"), user_courant_id()).exec();
    const bool existe = query.next();
    // An existing, active account refreshes the session's level and rights from the table.
    if (existe && query.value(0).toInt() != 0) {
        m_session.changerDroits(query.value(1).toInt(), query.text(2));
        return true;
    }
    // The pending read is finished before LogOperation writes on the same connection.
    query.raw().finish();
    m_session.retirerDroits();
    // A missing or deactivated account loses its rights, is logged as refused, warned, and sent to
    // the login hook if one is set; false tells the caller to stop.
    LogOperation(QStringLiteral("DROITS"),
                 (existe ? QStringLiteral("Compte desactive pendant la session : ")
                         : QStringLiteral("Compte supprime pendant la session : "))
                     + user_courant_login() + QStringLiteral(" - retour a la connexion"),
                 QStringLiteral("REFUSE"), ASource);
    dialogs().warn(QStringLiteral("Tresoline"),
                   (existe ? QStringLiteral("Ce compte utilisateur est desactive.")
                           : QStringLiteral("Ce compte utilisateur n'existe plus."))
                       + QStringLiteral("\r\nTresoline revient a l'ecran de connexion."));
    if (m_retourConnexionHook)
        m_retourConnexionHook();
    return false;
}

bool DataModule::AdministrateurOuRefus(const QString &ASource, const QString &ARefus)
{
    if (UserPeutAdministrer())
        return true;
    // A refusal is logged with the user's login and level; no message is shown to the user here.
    LogOperation(QStringLiteral("DROITS"),
                 ARefus + QStringLiteral(" pour ") + user_courant_login() + QStringLiteral(" (niveau ")
                     + QString::number(user_courant_niveau()) + QLatin1Char(')'),
                 QStringLiteral("REFUSE"), ASource);
    return false;
}
