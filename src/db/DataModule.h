#pragma once

#include "common/Configuration.h"
#include "db/CheminsDossier.h"
#include "db/ConnexionBase.h"
#include "db/Moteur.h"
#include "db/NiveauAcces.h"
#include "db/Session.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

class AttenteEcriture;
class Clock;
class UserDialogs;
namespace SchemaSql {
struct TableUnite;
}
struct BridgeState;
struct SyncState;
struct ExportState;

// The central data module: created once before any window, a façade over the parts
// every subsystem shares: the folders (CheminsDossier), the session (Session), the single
// SQLite connection with its schema and log, the process services (configuration,
// clock, dialogs, idle and progress hooks), and the in-memory tables of the Bridge
// client, the synchronisation and the exports, each owned by its subsystem's state.
// It holds no public field: reads keep the documented names, changes are operations.
class DataModule final
{
public:
    explicit DataModule(const Configuration &config, const Clock *clock = nullptr);
    ~DataModule();
    DataModule(const DataModule &) = delete;
    DataModule &operator=(const DataModule &) = delete;

    // Runs the documented creation order (paths and folders, schema, current user,
    // company, start log entry). Returns the database error text when the schema
    // step failed (start-up goes on), empty otherwise.
    QString DataModuleCreate();

    // --- paths (each ends with '/') ---
    const CheminsDossier &chemins() const { return m_chemins; }
    const QString &chemin_prog() const { return m_chemins.chemin_prog; }
    const QString &chemin_data() const { return m_chemins.chemin_data; }
    const QString &chemin_releve() const { return m_chemins.chemin_releve; }
    const QString &chemin_dossiers() const { return m_chemins.chemin_dossiers; }
    const QString &chemin_commun() const { return m_chemins.chemin_commun; }
    const QString &chemin_sql() const { return m_chemins.chemin_sql; }
    static QString nom_dossier() { return QStringLiteral("MORVANEBANK.db"); }
    static QString separation_string() { return QStringLiteral("'"); }
    QString databasePath() const { return chemin_data() + nom_dossier(); }

    // --- session context: read here, changed through session()'s operations ---
    Session &session() { return m_session; }
    const Session &session() const { return m_session; }
    int user_courant_id() const { return m_session.utilisateur().id; }
    const QString &user_courant_login() const { return m_session.utilisateur().login; }
    const QString &user_courant_nom() const { return m_session.utilisateur().nom; }
    int user_courant_niveau() const { return m_session.utilisateur().niveau; }
    const QString &user_courant_droits() const { return m_session.utilisateur().droits; }
    int societe_courante_id() const { return m_session.societe().id; }
    const QString &societe_courante_raison() const { return m_session.societe().raison; }
    const QString &utilisateur_token_soc() const { return m_session.societe().utilisateurTokenSoc; }
    const QString &mode_persistance() const { return m_session.societe().modePersistance; }

    // --- connection ---
    const QSqlDatabase &UnConnection_dossier() const { return m_db; }
    bool connectionOpen() const { return m_db.isOpen(); }
    // The database in use, as the status bar and the log show it ("Base : SQLite
    // (datas/MORVANEBANK.db)", "Base : PostgreSQL (service cabinet)"); never a password.
    QString descriptionBase() const;
    // False when the installation's setting names a PostgreSQL database.
    bool baseSqlite() const { return m_config.base.trimmed().isEmpty(); }
    // "SQLite" or "PostgreSQL", from the setting (known before any connection).
    QString nomMoteur() const { return ::nomMoteur(baseSqlite() ? Moteur::Sqlite : Moteur::Postgresql); }
    // Opens another connection on the installation's database (the lock's own, a
    // background reader); the caller removes it. Throws DbError when it cannot open.
    QSqlDatabase ouvrirAutreConnexion(const QString &ANom) const;

    // --- schema utilities (database errors propagate as DbError) ---
    void CreerTablesSiInexistantes();
    bool dossier_execsql(const QString &xstsql, const QString &xstsql1 = {}, const QString &xstsql2 = {});
    bool dossier_TableExists(const QString &ATableName);
    bool dossier_champsexists(const QString &ATableName, const QString &Afieldname)
    {
        return ColonneExiste(m_db, ATableName, Afieldname);
    }
    // Ensures a unit's own table (created when missing, columns of an older table added,
    // then its indexes and triggers); each unit calls it at its first use. The static
    // forms serve units that hold only the connection.
    void AssurerTable(const SchemaSql::TableUnite &ATable) { AssurerTable(m_db, ATable); }
    static void AssurerTable(const QSqlDatabase &ADb, const SchemaSql::TableUnite &ATable);
    static bool ColonneExiste(const QSqlDatabase &ADb, const QString &ATableName, const QString &AColonne);
    static bool TableExiste(const QSqlDatabase &ADb, const QString &ATableName);
    static bool TriggerExiste(const QSqlDatabase &ADb, const QString &ANom);
    // A statement of the schema (CREATE TABLE, ALTER TABLE ... ADD COLUMN, CREATE INDEX IF
    // NOT EXISTS, a trigger of SchemaSql): as is on SQLite; on PostgreSQL in its types, and
    // an index that exists is left alone (creating it again would wait for every writer).
    static void ExecuterSchema(const QSqlDatabase &ADb, const QString &ASql);

    // --- log and context ---
    // What LogOperation keeps of a message.
    static constexpr qsizetype kLongueurMessageLog = 4000;
    void LogOperation(const QString &AOperation, const QString &AMessage, const QString &AResultat = {},
                      const QString &ASource = {}) noexcept;
    QString GetCurrentUserName() const { return m_config.systemUserName; }
    void ChargerUserCourant();
    void ChargerSocieteCourante();
    bool UserPeutImporter() const { return NiveauAcces::peutImporter(user_courant_niveau()); }
    bool UserPeutExporter() const { return NiveauAcces::peutExporter(user_courant_niveau()); }
    bool UserPeutConsulter() const { return NiveauAcces::peutConsulter(user_courant_niveau()); }
    bool UserPeutAdministrer() const { return NiveauAcces::peutAdministrer(user_courant_niveau()); }
    // FOnSyncProgress: who shows the steps of long work (the progress window, a test).
    // Returns the handler it replaces, so a caller can put it back.
    using Progression = std::function<void(const QString &)>;
    Progression setOnSyncProgress(Progression handler)
    {
        return std::exchange(m_onSyncProgress, std::move(handler));
    }
    // Forwards a step description to the progress handler, when one is set.
    void NotifierProgression(const QString &AEtape) const;

    // --- rights read again when an action starts ---
    // The user a login has just authenticated. Only this user, once installed as the
    // session user, is read again: the provisional user of the start and the command
    // user are no logged-in users.
    void MarquerUtilisateurAuthentifie(int AUserId) { m_utilisateurAuthentifie = AUserId; }
    // Called at the start of every level-gated action, so a right withdrawn from
    // another workstation acts at once: reads the session user's active flag, level
    // and rights from T_USERS. False when the user is no longer active or no longer
    // exists: the level drops to 0, the refusal is logged and shown, and the return
    // to the login is requested. Database errors propagate (DbError).
    bool ControlerUtilisateurCourant(const QString &ASource);
    // True at level 9; below it, logs "DROITS" with "<ARefus> pour <login> (niveau n)" and
    // "REFUSE" and returns false, and the caller says why to the user.
    bool AdministrateurOuRefus(const QString &ASource, const QString &ARefus);
    // What "return to the login" means for this process (the desktop program shows
    // the login again); unset in command modes.
    void setRetourConnexionHook(std::function<void()> hook) { m_retourConnexionHook = std::move(hook); }

    // --- services of the process ---
    const Configuration &config() const { return m_config; }
    const Clock &clock() const { return *m_clock; }
    QDateTime now() const;
    UserDialogs &dialogs() const { return *m_dialogs; }
    void setDialogs(UserDialogs *dialogs); // not owned; nullptr restores the silent one
    // Called during long work (HTTP transfers, between synchronisation steps) so a
    // window can repaint; does nothing in command modes.
    void setIdleHook(std::function<void()> hook) { m_idleHook = std::move(hook); }
    void idle() const
    {
        if (m_idleHook)
            m_idleHook();
    }

    // What a write does while another connection holds the write lock (the desktop
    // shows a message and waits until the user cancels); not owned, nullptr gives up
    // after 5 s with SQLite's "database is locked", as the command modes do.
    void setAttenteEcriture(AttenteEcriture *attente);
    // True while the AttenteEcriture runs during such a wait: nothing may use the
    // connection then (a timer of the window skips its turn).
    bool attenteEcritureEnCours() const;

    // The in-memory tables of the Bridge client, the synchronisation and the exports,
    // created at first use and kept as long as the data module. Each accessor is defined
    // with its subsystem (bridge/BridgeState.cpp, ...), so this layer knows none of them.
    BridgeState &bridge();
    SyncState &sync();
    ExportState &exports();

private:
    void CalculerChemins();
    void OuvrirConnexion();

    Configuration m_config;
    CheminsDossier m_chemins;
    Session m_session;
    Progression m_onSyncProgress;
    std::unique_ptr<Clock> m_ownClock;
    const Clock *m_clock = nullptr;
    std::unique_ptr<UserDialogs> m_silentDialogs;
    UserDialogs *m_dialogs = nullptr;
    AttenteEcriture *m_attenteEcriture = nullptr;
    std::function<void()> m_idleHook;
    std::function<void()> m_retourConnexionHook;
    int m_utilisateurAuthentifie = 0;
    QString m_connectionName;
    ConnexionBase m_base;
    QSqlDatabase m_db;
    std::shared_ptr<void> m_bridge;
    std::shared_ptr<void> m_sync;
    std::shared_ptr<void> m_exports;
};
