/*
 * Builds the SQL text of the schema and of the queries on it; nothing here runs a statement. The
 * definitions are written in SQLite's dialect. pourPostgresql rewrites their types for a server,
 * and triggerPostgresql wraps a trigger body into a plpgsql function with a conditional CREATE
 * TRIGGER. The running totals per IBAN are made of several parts that must agree:
 * T_TOTAUX_COMPTABILISES, its triggers on T_ECRITURES, remplirTotaux and the reading queries. All
 * of them share the helpers active, comptee and centimes. Most functions that have no Moteur
 * argument call their twin with Moteur::Sqlite. The tables returned by reference are
 * function-local statics, built once on the first call.
 */
#include "db/SchemaSql.h"

#include <QRegularExpression>

namespace SchemaSql {

namespace {

// The six audit columns. They are appended to the definitions of T_USERS, T_IDENTIFICATION_SOCIETE
// and T_COMPTES, and to the one from createProprietairesTable.
const QString kAudit
    = QStringLiteral("date_creation DATE, heure_creation TIME, user_creation TEXT(50), "
                     "date_modification DATE, heure_modification TIME, user_modification TEXT(50)");

// The 28 columns shared by the audit copy and the kept transactions, after the key.
QString transactionColumns(bool uniqueIdBridge)
{
    // uniqueIdBridge is true only for T_ECRITURES. There a second row with the same id_bridge is
    // refused, while the audit copy built with false accepts every row. This matches the copy
    // table and the uniquely keyed target that InsertionEnMasse writes into.
    return QStringLiteral("compte_id INTEGER NOT NULL, import_id INTEGER NOT NULL, id_bridge TEXT(80)")
        + (uniqueIdBridge ? QStringLiteral(" UNIQUE") : QString())
        + QStringLiteral(", account_id TEXT(80), item_id TEXT(80), iban TEXT(80), bank_name TEXT(120), "
                         "account_name TEXT(120), account_type TEXT(30), date_ecriture DATE, "
                         "date_iso TEXT(30), description TEXT(255), provider_description TEXT(255), "
                         "amount REAL, amount_txt TEXT(40), currency_code TEXT(10), "
                         "operation_type TEXT(80), booking_date TEXT(30), transaction_date TEXT(30), "
                         "value_date TEXT(30), updated_at TEXT(40), deleted INTEGER, "
                         "deleted_date TEXT(40), future INTEGER, date_recup DATETIME, "
                         "date_import DATE, heure_import TIME, user_import TEXT(50)");
}

// The condition reads NEW, so it is valid only inside a trigger body on T_ECRITURES. COALESCE
// turns a null account_type or bank_name into an empty string, so such a line is not a card. For
// example, bank_name "Acme / Carte 12" becomes "ACME / CARTE 12" and matches '%/ CARTE%'.
const QString kCardCondition = QStringLiteral(
    "(LOWER(COALESCE(NEW.account_type,''))='card' OR UPPER(COALESCE(NEW.bank_name,'')) LIKE '%/ CARTE%')");

} // namespace

// The base tables as plain CREATE TABLE, without IF NOT EXISTS, each with its indexes. Only the
// first two entries set the fourth field to true; the others leave it at its default.
const std::vector<TableDef> &centralTables()
{
    static const std::vector<TableDef> tables = {
        { QStringLiteral("T_USERS"),
          QStringLiteral("CREATE TABLE T_USERS (user_id INTEGER PRIMARY KEY AUTOINCREMENT, "
                         "user_login TEXT(50) UNIQUE NOT NULL, user_nom TEXT(120), user_fonction TEXT(80), "
                         "user_email TEXT(100), cv TEXT(255), niveau_acces INTEGER DEFAULT 6, "
                         "user_droits TEXT(20), user_actif INTEGER DEFAULT 1, ")
              + kAudit + QStringLiteral(")"),
          {},
          true },
        { QStringLiteral("T_IDENTIFICATION_SOCIETE"),
          QStringLiteral(
              "CREATE TABLE T_IDENTIFICATION_SOCIETE (societe_id INTEGER PRIMARY KEY AUTOINCREMENT, "
              "raison_sociale TEXT(200), forme_juridique TEXT(50), siret TEXT(20), siren TEXT(20), "
              "numero_tva TEXT(30), rcs TEXT(50), capital_social REAL, adresse TEXT(255), "
              "code_postal TEXT(20), ville TEXT(100), pays TEXT(50), telephone TEXT(30), email TEXT(100), "
              "site_web TEXT(150), contact_nom TEXT(120), contact_telephone TEXT(30), "
              "contact_email TEXT(100), repertoire_export TEXT(255), code_securite_console TEXT(8), "
              "bridge_user TEXT(80), bridge_external_user_id TEXT(80), chemin_compta TEXT(255), "
              "chemin_relscan TEXT(255), nom_dossier_relscan TEXT(100), numero_dossier_dalmire TEXT(30), "
              "mode_recup_default TEXT(30), mode_persistance_default TEXT(30), "
              "divers_text_1 TEXT(255), divers_text_2 TEXT(255), divers_text_3 TEXT(255), "
              "divers_text_4 TEXT(255), divers_text_5 TEXT(255), divers_num_1 REAL, divers_num_2 REAL, "
              "divers_num_3 REAL, divers_date_1 DATE, divers_date_2 DATE, "
              "derniere_sync_nb INTEGER DEFAULT 0, derniere_sync_date TEXT(40), ")
              + kAudit + QStringLiteral(")"),
          {},
          true },
        { QStringLiteral("T_COMPTES"),
          QStringLiteral(
              "CREATE TABLE T_COMPTES (compte_id INTEGER PRIMARY KEY AUTOINCREMENT, societe_id INTEGER, "
              "iban TEXT(80) UNIQUE NOT NULL, account_id_bridge TEXT(80), item_id_bridge TEXT(80), "
              "date_fin_consentement DATE, type_compte TEXT(30), nom_banque TEXT(120), code_banque TEXT(10), "
              "client_raison_sociale TEXT(200), client_adresse TEXT(255), client_code_postal TEXT(20), "
              "client_ville TEXT(100), client_telephone TEXT(30), client_email TEXT(100), "
              "banque_contact_nom TEXT(120), banque_contact_adresse TEXT(255), "
              "banque_contact_telephone TEXT(30), banque_contact_email TEXT(100), chemin_compta TEXT(255), "
              "chemin_relscan TEXT(255), nom_dossier_relscan TEXT(100), numero_dossier_dalmire TEXT(30), "
              "compte_comptable TEXT(14), id_journal TEXT(14), dernier_updated_at TEXT(40), "
              "dernier_solde_bridge REAL, dernier_solde_bridge_date TEXT(40), solde_initial REAL, "
              "observation TEXT(255), date_solde_initial DATE, ")
              + kAudit + QStringLiteral(")"),
          {} },
        { QStringLiteral("T_HISTORIQUE_IMPORTS"),
          QStringLiteral(
              "CREATE TABLE T_HISTORIQUE_IMPORTS (import_id INTEGER PRIMARY KEY AUTOINCREMENT, "
              "compte_id INTEGER NOT NULL, iban TEXT(80) NOT NULL, account_id TEXT(80), date_import DATE, "
              "heure_import TIME, user_import TEXT(50), date_debut_couverture DATE, "
              "date_fin_couverture DATE, nb_ecritures_brutes INTEGER, nb_ecritures_inserees INTEGER, "
              "nb_ecritures_doublons INTEGER, total_debit REAL, total_credit REAL, mode_recup TEXT(20), "
              "since_utilise TEXT(40), updated_at_max_recu TEXT(40))"),
          { QStringLiteral("CREATE INDEX idx_imports_compte ON T_HISTORIQUE_IMPORTS (compte_id)"),
            QStringLiteral("CREATE INDEX idx_imports_date ON T_HISTORIQUE_IMPORTS (date_import)") } },
        { QStringLiteral("T_AUDIT_ECRITURES"),
          QStringLiteral("CREATE TABLE T_AUDIT_ECRITURES (audit_id INTEGER PRIMARY KEY AUTOINCREMENT, ")
              + transactionColumns(false) + QStringLiteral(")"),
          { QStringLiteral("CREATE INDEX idx_audit_compte ON T_AUDIT_ECRITURES (compte_id)"),
            QStringLiteral("CREATE INDEX idx_audit_import ON T_AUDIT_ECRITURES (import_id)") } },
        { QStringLiteral("T_ECRITURES"),
          QStringLiteral("CREATE TABLE T_ECRITURES (ecriture_id INTEGER PRIMARY KEY AUTOINCREMENT, ")
              + transactionColumns(true)
              + QStringLiteral(", date_export DATE, heure_export TIME, user_export TEXT(50), "
                               "format_dernier_export TEXT(20), nb_exports INTEGER DEFAULT 0)"),
          { QStringLiteral(
                "CREATE INDEX idx_ecritures_compte_date ON T_ECRITURES (compte_id, date_ecriture)"),
            QStringLiteral("CREATE INDEX idx_ecritures_export ON T_ECRITURES (date_export)") } },
        { QStringLiteral("T_EXPORTS"),
          QStringLiteral(
              "CREATE TABLE T_EXPORTS (export_id INTEGER PRIMARY KEY AUTOINCREMENT, compte_id INTEGER, "
              "date_export DATE, heure_export TIME, user_export TEXT(50), format_export TEXT(20), "
              "iban TEXT(80), date_debut_export DATE, date_fin_export DATE, "
              "nb_ecritures_exportees INTEGER, total_debit_exporte REAL, total_credit_exporte REAL, "
              "fichier_genere TEXT(255), type_export TEXT(20) DEFAULT 'EXPORT')"),
          { QStringLiteral("CREATE INDEX idx_exports_compte ON T_EXPORTS (compte_id)") } },
        { QStringLiteral("T_LOG_OPERATIONS"),
          QStringLiteral(
              "CREATE TABLE T_LOG_OPERATIONS (log_id INTEGER PRIMARY KEY AUTOINCREMENT, date_log DATE, "
              "heure_log TIME, user_login TEXT(50), user_niveau INTEGER, operation TEXT(80), message TEXT, "
              "resultat TEXT(255), source TEXT(80))"),
          { QStringLiteral("CREATE INDEX idx_logs_date ON T_LOG_OPERATIONS (date_log, heure_log)"),
            QStringLiteral("CREATE INDEX idx_logs_operation ON T_LOG_OPERATIONS (operation)") } },
        { QStringLiteral("T_ACCOUNTS_DESACTIVES"),
          QStringLiteral(
              "CREATE TABLE T_ACCOUNTS_DESACTIVES (account_id TEXT(80) PRIMARY KEY, iban TEXT(80), "
              "item_id TEXT(80), garde_account_id TEXT(80), date_desactivation TEXT(40), motif TEXT(255), "
              "nb_ecritures_purgees INTEGER DEFAULT 0)"),
          { QStringLiteral("CREATE INDEX idx_accdes_iban ON T_ACCOUNTS_DESACTIVES (iban)") } },
    };
    return tables;
}

const std::vector<Migration> &columnMigrations()
{
    // Each entry names a table and a column, then gives the column definition. The column name is
    // always the first word of the definition. This is the same shape that the colonnes helper
    // below derives automatically.
    static const std::vector<Migration> migrations = {
        { QStringLiteral("T_COMPTES"), QStringLiteral("dernier_solde_bridge"),
          QStringLiteral("dernier_solde_bridge REAL") },
        { QStringLiteral("T_COMPTES"), QStringLiteral("dernier_solde_bridge_date"),
          QStringLiteral("dernier_solde_bridge_date TEXT(40)") },
        { QStringLiteral("T_ECRITURES"), QStringLiteral("supprimee"),
          QStringLiteral("supprimee INTEGER DEFAULT 0") },
        { QStringLiteral("T_ECRITURES"), QStringLiteral("deleted_date"),
          QStringLiteral("deleted_date TEXT(40)") },
        { QStringLiteral("T_AUDIT_ECRITURES"), QStringLiteral("deleted_date"),
          QStringLiteral("deleted_date TEXT(40)") },
        { QStringLiteral("T_EXPORTS"), QStringLiteral("type_export"),
          QStringLiteral("type_export TEXT(20) DEFAULT 'EXPORT'") },
        { QStringLiteral("T_LOG_OPERATIONS"), QStringLiteral("resultat"),
          QStringLiteral("resultat TEXT(255)") },
        { QStringLiteral("T_LOG_OPERATIONS"), QStringLiteral("source"), QStringLiteral("source TEXT(80)") },
        { QStringLiteral("T_COMPTES"), QStringLiteral("solde_initial"),
          QStringLiteral("solde_initial REAL DEFAULT 0") },
        { QStringLiteral("T_COMPTES"), QStringLiteral("date_solde_initial"),
          QStringLiteral("date_solde_initial DATE") },
        { QStringLiteral("T_COMPTES"), QStringLiteral("observation"),
          QStringLiteral("observation TEXT(255)") },
        { QStringLiteral("T_IDENTIFICATION_SOCIETE"), QStringLiteral("siren"),
          QStringLiteral("siren TEXT(20)") },
        { QStringLiteral("T_IDENTIFICATION_SOCIETE"), QStringLiteral("derniere_sync_nb"),
          QStringLiteral("derniere_sync_nb INTEGER DEFAULT 0") },
        { QStringLiteral("T_IDENTIFICATION_SOCIETE"), QStringLiteral("derniere_sync_date"),
          QStringLiteral("derniere_sync_date TEXT(40)") },
        { QStringLiteral("T_IDENTIFICATION_SOCIETE"), QStringLiteral("repertoire_export"),
          QStringLiteral("repertoire_export TEXT(255)") },
        { QStringLiteral("T_IDENTIFICATION_SOCIETE"), QStringLiteral("code_securite_console"),
          QStringLiteral("code_securite_console TEXT(8)") },
        { QStringLiteral("T_COMPTES"), QStringLiteral("item_id_bridge"),
          QStringLiteral("item_id_bridge TEXT(80)") },
        { QStringLiteral("T_COMPTES"), QStringLiteral("date_fin_consentement"),
          QStringLiteral("date_fin_consentement DATE") },
        // What an exported line was before the bank changed it, and when we learned it.
        { QStringLiteral("T_ECRITURES"), QStringLiteral("modif_banque_le"),
          QStringLiteral("modif_banque_le TEXT(40)") },
        { QStringLiteral("T_ECRITURES"), QStringLiteral("modif_banque_ancienne_date"),
          QStringLiteral("modif_banque_ancienne_date DATE") },
        { QStringLiteral("T_ECRITURES"), QStringLiteral("modif_banque_ancien_montant"),
          QStringLiteral("modif_banque_ancien_montant REAL") },
        { QStringLiteral("T_ECRITURES"), QStringLiteral("modif_banque_ancien_libelle"),
          QStringLiteral("modif_banque_ancien_libelle TEXT(255)") },
        // The bank connection's state from the last listing (NULL: OK or never read).
        { QStringLiteral("T_COMPTES"), QStringLiteral("connexion_statut"),
          QStringLiteral("connexion_statut INTEGER") },
        { QStringLiteral("T_COMPTES"), QStringLiteral("connexion_statut_info"),
          QStringLiteral("connexion_statut_info TEXT(80)") },
        { QStringLiteral("T_COMPTES"), QStringLiteral("connexion_statut_description"),
          QStringLiteral("connexion_statut_description TEXT(255)") },
        { QStringLiteral("T_COMPTES"), QStringLiteral("connexion_rafraichissement"),
          QStringLiteral("connexion_rafraichissement TEXT(30)") },
    };
    return migrations;
}

QString createSmtpTable()
{
    // The complete SMTP table. tableSignatureSmtp creates the same table with only id and
    // signature, under IF NOT EXISTS, so whichever definition runs first decides the columns.
    return QStringLiteral(
        "CREATE TABLE T_PARAMETRES_SMTP (id INTEGER PRIMARY KEY AUTOINCREMENT, smtp_host TEXT(120), "
        "smtp_port INTEGER DEFAULT 465, smtp_ssl INTEGER DEFAULT 1, smtp_user TEXT(120), "
        "smtp_password_crypte TEXT(255), expediteur_email TEXT(120), expediteur_nom TEXT(120), "
        "signature TEXT)");
}

QString createProprietairesTable()
{
    // No IF NOT EXISTS here. tableProprietaires passes this text through siAbsente to add it.
    return QStringLiteral(
               "CREATE TABLE T_PROPRIETAIRES_COMPTES (proprietaire_id INTEGER PRIMARY KEY AUTOINCREMENT, "
               "nom TEXT(200) NOT NULL, email TEXT(120) NOT NULL, telephone TEXT(50), "
               "observation TEXT(255), actif INTEGER DEFAULT 1, ")
        + kAudit + QStringLiteral(")");
}

QString createProprietairesIndex()
{
    // A unique index, so two owners cannot share an email address. Creating it fails if the table
    // already holds such a duplicate.
    return QStringLiteral(
        "CREATE UNIQUE INDEX IF NOT EXISTS idx_proprietaires_email ON T_PROPRIETAIRES_COMPTES (email)");
}

QString createEnvoisLiensTable()
{
    return QStringLiteral(
        "CREATE TABLE T_ENVOIS_LIENS_BRIDGE (envoi_id INTEGER PRIMARY KEY AUTOINCREMENT, "
        "proprietaire_id INTEGER, nom TEXT(200), email TEXT(120), lien_bridge TEXT, json_reponse TEXT, "
        "date_envoi DATE, heure_envoi TIME, resultat TEXT(30), message TEXT)");
}

QString createEnvoisLiensIndex()
{
    // Lets a lookup by email read that address's sends ordered by date_envoi without a sort.
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS idx_envois_bridge_email ON T_ENVOIS_LIENS_BRIDGE (email, date_envoi)");
}

QString createCorrectionsCartesTable()
{
    // id_bridge is the key, so a bank line has at most one correction, with action 'SUPPRESSION'
    // or 'MODIFICATION'. The triggers below test exactly these two words. Each old/new pair keeps
    // the line's values before and after the correction.
    return QStringLiteral(
        "CREATE TABLE T_CORRECTIONS_CARTES (id_bridge TEXT(80) PRIMARY KEY, action TEXT(20) NOT NULL, "
        "ecriture_id_origine INTEGER, ancienne_date_ecriture TEXT(20), nouvelle_date_ecriture TEXT(20), "
        "ancienne_date_valeur TEXT(30), nouvelle_date_valeur TEXT(30), ancien_libelle_original TEXT(255), "
        "nouveau_libelle_original TEXT(255), ancien_libelle_quelvo TEXT(255), "
        "nouveau_libelle_quelvo TEXT(255), ancien_montant REAL, nouveau_montant REAL, "
        "date_correction DATE, heure_correction TIME, user_correction TEXT(50))");
}

QString createTriggerBloquerSuppression()
{
    // RAISE(IGNORE) in a BEFORE INSERT trigger makes SQLite drop the row and go on with the
    // statement, so no error is raised. The dropped row never reaches the AFTER INSERT totals
    // trigger either. Only card lines whose id_bridge has a 'SUPPRESSION' correction are affected.
    return QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_cartes_bloquer_suppression "
                          "BEFORE INSERT ON T_ECRITURES FOR EACH ROW WHEN ")
        + kCardCondition
        + QStringLiteral(
               " AND EXISTS (SELECT 1 FROM T_CORRECTIONS_CARTES c WHERE c.id_bridge = NEW.id_bridge "
               "AND c.action = 'SUPPRESSION') BEGIN SELECT RAISE(IGNORE); END");
}

namespace {

// The corrected amount's text, as the lines keep it.
QString montantCorrige(Moteur AMoteur)
{
    // printf('%.2f') has no PostgreSQL twin: to_char gives the same text for two decimals.
    return AMoteur == Moteur::Postgresql
        ? QStringLiteral("to_char(CAST(c.nouveau_montant AS NUMERIC), 'FM9999999999999990.00')")
        : QStringLiteral("printf('%.2f', c.nouveau_montant)");
}

} // namespace

QString appliquerCorrectionCarte(const QString &AIdBridge, const QString &AEcritureId, bool ASiCorrigee)
{
    return appliquerCorrectionCarte(Moteur::Sqlite, AIdBridge, AEcritureId, ASiCorrigee);
}

// AIdBridge and AEcritureId are SQL expressions spliced in as text, such as NEW.id_bridge or a
// placeholder, not values. Each of the six columns is set by its own scalar subquery on the
// MODIFICATION row. When no such row exists, every subquery gives NULL and all six columns would
// be emptied. ASiCorrigee guards against that with an EXISTS on the same row.
QString appliquerCorrectionCarte(Moteur AMoteur, const QString &AIdBridge, const QString &AEcritureId,
                                 bool ASiCorrigee)
{
    const QString montantTexte = montantCorrige(AMoteur);
    // The trailing ")" closes the "(SELECT" written before each use, including the "EXISTS (SELECT
    // 1" below. Every use therefore ends balanced.
    const QString corr = QStringLiteral(" FROM T_CORRECTIONS_CARTES c WHERE c.id_bridge = ") + AIdBridge
        + QStringLiteral(" AND c.action = 'MODIFICATION')");
    QString sql = QStringLiteral("UPDATE T_ECRITURES SET date_ecriture = (SELECT c.nouvelle_date_ecriture")
        + corr + QStringLiteral(", value_date = (SELECT c.nouvelle_date_valeur") + corr
        + QStringLiteral(", provider_description = (SELECT c.nouveau_libelle_original") + corr
        + QStringLiteral(", description = (SELECT c.nouveau_libelle_quelvo") + corr
        + QStringLiteral(", amount = (SELECT c.nouveau_montant") + corr
        + QStringLiteral(", amount_txt = (SELECT ") + montantTexte + corr
        + QStringLiteral(" WHERE ecriture_id = ") + AEcritureId;
    // The trigger passes false because its WHEN clause has already checked this EXISTS. Callers
    // updating a line outside the trigger pass true, so a line without a correction keeps its
    // values.
    if (ASiCorrigee)
        sql += QStringLiteral(" AND EXISTS (SELECT 1") + corr;
    return sql;
}

QString createTriggerAppliquerModification()
{
    const QString corr = QStringLiteral(" FROM T_CORRECTIONS_CARTES c WHERE c.id_bridge = NEW.id_bridge "
                                        "AND c.action = 'MODIFICATION')");
    // AFTER INSERT, so NEW.ecriture_id already holds the key just assigned, and the UPDATE can
    // target that row. On SQLite the insert is first counted with its original amount. If the
    // correction changes the amount, the UPDATE then fires trg_totaux_modification, which removes
    // the old cents and adds the new ones.
    return QStringLiteral("CREATE TRIGGER trg_cartes_appliquer_modification "
                          "AFTER INSERT ON T_ECRITURES FOR EACH ROW WHEN ")
        + kCardCondition + QStringLiteral(" AND EXISTS (SELECT 1") + corr + QStringLiteral(" BEGIN ")
        + appliquerCorrectionCarte(QStringLiteral("NEW.id_bridge"), QStringLiteral("NEW.ecriture_id"), false)
        + QStringLiteral("; END");
}

QStringList engineIndexes()
{
    // Every statement is IF NOT EXISTS or IF EXISTS, so the list can be run again on a database
    // that already has these indexes. The dropped idx_ecritures_account is covered by
    // idx_ecritures_account_iban, because account_id is that index's leading column. The partial
    // index on modif_banque_le holds only the rows where it is set.
    return { QStringLiteral(
                 "CREATE INDEX IF NOT EXISTS idx_ecritures_iban_updated ON T_ECRITURES (iban, updated_at)"),
             // Also walks the distinct (account, IBAN) pairs without reading every line.
             QStringLiteral(
                 "CREATE INDEX IF NOT EXISTS idx_ecritures_account_iban ON T_ECRITURES (account_id, iban)"),
             QStringLiteral("DROP INDEX IF EXISTS idx_ecritures_account"),
             QStringLiteral(
                 "CREATE INDEX IF NOT EXISTS idx_ecritures_iban_date ON T_ECRITURES (iban, date_ecriture)"),
             // The few lines the bank changed after their export, read by every grid load.
             QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ecritures_modif_banque ON T_ECRITURES "
                            "(modif_banque_le) WHERE modif_banque_le IS NOT NULL"),
             // The card lines, a small part of an office's: the cards window and its count read
             // them without going through the whole table. The condition is the card rule's text
             // as the selections write it, so the planner recognises it.
             QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ecritures_cartes ON T_ECRITURES (iban) WHERE "
                            "(LOWER(TRIM(COALESCE(account_type, ''))) = 'card' OR UPPER(COALESCE(bank_name, "
                            "'')) LIKE '%/ CARTE%')") };
}

namespace {

QString siAbsente(QString create)
{
    // A plain text replacement of every "CREATE TABLE ". For example, "CREATE TABLE T_X (" becomes
    // "CREATE TABLE IF NOT EXISTS T_X (".
    return create.replace(QStringLiteral("CREATE TABLE "), QStringLiteral("CREATE TABLE IF NOT EXISTS "));
}

std::vector<Migration> colonnes(const QString &table, std::initializer_list<const char *> definitions)
{
    std::vector<Migration> result;
    for (const char *definition : definitions) {
        const QString text = QString::fromLatin1(definition);
        // The column name is the definition up to its first space. For example, "password_hash
        // TEXT(255)" gives "password_hash".
        result.push_back({ table, text.section(QLatin1Char(' '), 0, 0), text });
    }
    return result;
}

} // namespace

const TableUnite &tableUsers()
{
    // The ten security columns exist only in the migration list, not in the CREATE text. The two
    // triggers use RAISE(ABORT) to refuse deleting the row whose admin_initial is 1 and clearing
    // that flag on it. COALESCE makes a null flag count as 0, so such a row is not protected.
    static const TableUnite table{
        QStringLiteral("T_USERS"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS T_USERS (user_id INTEGER PRIMARY KEY AUTOINCREMENT,user_login "
            "TEXT(50) "
            "UNIQUE NOT NULL,user_nom TEXT(120),user_fonction TEXT(80),user_email TEXT(100),cv TEXT(255),"
            "niveau_acces INTEGER DEFAULT 6,user_droits TEXT(20),user_actif INTEGER DEFAULT 1,date_creation "
            "DATE,"
            "heure_creation TIME,user_creation TEXT(50),date_modification DATE,heure_modification TIME,"
            "user_modification TEXT(50))"),
        colonnes(QStringLiteral("T_USERS"),
                 { "password_hash TEXT(255)", "password_change_required INTEGER DEFAULT 0",
                   "failed_attempts INTEGER DEFAULT 0", "locked_until_num REAL DEFAULT 0",
                   "last_login_num REAL DEFAULT 0", "reset_code_hash TEXT(255)", "reset_nonce TEXT(80)",
                   "reset_expires_num REAL DEFAULT 0", "reset_attempts INTEGER DEFAULT 0",
                   "admin_initial INTEGER DEFAULT 0" }),
        { QStringLiteral(
              "CREATE TRIGGER IF NOT EXISTS TRG_T_USERS_PROTECT_ADMIN_INITIAL_DELETE BEFORE DELETE ON "
              "T_USERS WHEN COALESCE(OLD.admin_initial,0)=1 BEGIN SELECT RAISE(ABORT,'Administrateur "
              "initial protege'); END"),
          QStringLiteral(
              "CREATE TRIGGER IF NOT EXISTS TRG_T_USERS_PROTECT_ADMIN_INITIAL_FLAG BEFORE UPDATE OF "
              "admin_initial ON T_USERS WHEN COALESCE(OLD.admin_initial,0)=1 AND "
              "COALESCE(NEW.admin_initial,0)<>1 BEGIN SELECT RAISE(ABORT,'Administrateur initial "
              "protege'); END") }
    };
    return table;
}

QStringList suitePostgresql(const TableUnite &ATable)
{
    // The other tables' follow-up statements are CREATE INDEX IF NOT EXISTS, which both engines
    // accept, so they pass through unchanged. T_USERS' triggers use SQLite syntax and are replaced
    // by their plpgsql twins.
    if (ATable.name != QLatin1String("T_USERS"))
        return ATable.then;
    const QString table = QStringLiteral("T_USERS");
    const QString refus = QStringLiteral("RAISE EXCEPTION 'Administrateur initial protege';");
    // RAISE EXCEPTION aborts the statement, as RAISE(ABORT) does on SQLite. Each call gives a
    // function plus a conditional CREATE TRIGGER, so four statements in all, both triggers per
    // row.
    return triggerPostgresql(QStringLiteral("TRG_T_USERS_PROTECT_ADMIN_INITIAL_DELETE"), table,
                             QStringLiteral("BEFORE DELETE"),
                             QStringLiteral("COALESCE(OLD.admin_initial,0)=1"), refus)
        + triggerPostgresql(
               QStringLiteral("TRG_T_USERS_PROTECT_ADMIN_INITIAL_FLAG"), table,
               QStringLiteral("BEFORE UPDATE OF admin_initial"),
               QStringLiteral("COALESCE(OLD.admin_initial,0)=1 AND COALESCE(NEW.admin_initial,0)<>1"), refus);
}

const TableUnite &tableDemandesRecuperation()
{
    // One row per request, indexed on (user_id, demande_num). A user's requests can then be read
    // or counted by demande_num without scanning the table.
    static const TableUnite table{
        QStringLiteral("T_DEMANDES_RECUPERATION"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS T_DEMANDES_RECUPERATION (demande_id INTEGER "
                       "PRIMARY KEY AUTOINCREMENT,user_id INTEGER NOT NULL,demande_num REAL NOT NULL)"),
        {},
        { QStringLiteral("CREATE INDEX IF NOT EXISTS idx_demandes_recuperation_user ON "
                         "T_DEMANDES_RECUPERATION(user_id, demande_num)") }
    };
    return table;
}

const TableUnite &tableIdentificationSociete()
{
    // The CREATE text lacks columns that centralTables' definition has. The migration list pairs
    // each column here with its name, so the column can be added on its own to a table that
    // already exists without it.
    static const TableUnite table{
        QStringLiteral("T_IDENTIFICATION_SOCIETE"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS T_IDENTIFICATION_SOCIETE (societe_id INTEGER PRIMARY KEY "
            "AUTOINCREMENT, "
            "raison_sociale TEXT(200), forme_juridique TEXT(50), siret TEXT(20), siren TEXT(20), numero_tva "
            "TEXT(30), rcs TEXT(50), capital_social REAL, adresse TEXT(255), code_postal TEXT(20), ville "
            "TEXT(100), pays TEXT(50), telephone TEXT(30), email TEXT(100), site_web TEXT(150), contact_nom "
            "TEXT(120), contact_telephone TEXT(30), contact_email TEXT(100), repertoire_export TEXT(255), "
            "code_securite_console TEXT(8), bridge_user TEXT(80), bridge_external_user_id TEXT(80), "
            "mode_recup_default TEXT(30), mode_persistance_default TEXT(30), date_creation DATE, "
            "heure_creation "
            "TIME, user_creation TEXT(50), date_modification DATE, heure_modification TIME, "
            "user_modification "
            "TEXT(50))"),
        colonnes(QStringLiteral("T_IDENTIFICATION_SOCIETE"),
                 { "raison_sociale TEXT(200)",
                   "siret TEXT(20)",
                   "siren TEXT(20)",
                   "adresse TEXT(255)",
                   "code_postal TEXT(20)",
                   "ville TEXT(100)",
                   "telephone TEXT(30)",
                   "email TEXT(100)",
                   "contact_nom TEXT(120)",
                   "contact_email TEXT(100)",
                   "repertoire_export TEXT(255)",
                   "code_securite_console TEXT(8)",
                   "bridge_user TEXT(80)",
                   "bridge_external_user_id TEXT(80)",
                   "mode_recup_default TEXT(30)",
                   "mode_persistance_default TEXT(30)",
                   "date_creation DATE",
                   "heure_creation TIME",
                   "user_creation TEXT(50)",
                   "date_modification DATE",
                   "heure_modification TIME",
                   "user_modification TEXT(50)" }),
        {}
    };
    return table;
}

const TableUnite &tableSignatureSmtp()
{
    static const TableUnite table{ QStringLiteral("T_PARAMETRES_SMTP"),
                                   QStringLiteral(
                                       "CREATE TABLE IF NOT EXISTS T_PARAMETRES_SMTP (id INTEGER PRIMARY "
                                       "KEY AUTOINCREMENT,signature TEXT)"),
                                   colonnes(QStringLiteral("T_PARAMETRES_SMTP"), { "signature TEXT" }),
                                   {} };
    return table;
}

const TableUnite &tableProprietaires()
{
    static const TableUnite table{ QStringLiteral("T_PROPRIETAIRES_COMPTES"),
                                   siAbsente(createProprietairesTable()),
                                   {},
                                   { createProprietairesIndex() } };
    return table;
}

const TableUnite &tableEnvoisLiens()
{
    static const TableUnite table{ QStringLiteral("T_ENVOIS_LIENS_BRIDGE"),
                                   siAbsente(createEnvoisLiensTable()),
                                   {},
                                   { createEnvoisLiensIndex() } };
    return table;
}

const TableUnite &tableProviders()
{
    // id is INTEGER PRIMARY KEY without AUTOINCREMENT, so pourPostgresql's identity rewrite does
    // not match it. On PostgreSQL it becomes a BIGINT PRIMARY KEY with no generator, and rows must
    // carry their id.
    static const TableUnite table{ QStringLiteral("T_PROVIDERS"),
                                   QStringLiteral(
                                       "CREATE TABLE IF NOT EXISTS T_PROVIDERS (  id INTEGER PRIMARY "
                                       "KEY,  name TEXT(150),  country_code TEXT(5),  date_maj TEXT(30))"),
                                   {},
                                   {} };
    return table;
}

const TableUnite &tableCartesBridge()
{
    static const TableUnite table{ QStringLiteral("T_CARTES_BRIDGE"),
                                   QStringLiteral(
                                       "CREATE TABLE IF NOT EXISTS T_CARTES_BRIDGE (account_id TEXT(80) "
                                       "PRIMARY KEY, iban_parent TEXT(80), iban TEXT(80), item_id "
                                       "TEXT(80), nom TEXT(120), date_attribution TEXT(40))"),
                                   {},
                                   {} };
    return table;
}

const TableUnite &tableAccountsDesactives()
{
    static const TableUnite table{
        QStringLiteral("T_ACCOUNTS_DESACTIVES"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS T_ACCOUNTS_DESACTIVES (account_id TEXT(80) PRIMARY KEY, "
            "iban TEXT(80), item_id TEXT(80), garde_account_id TEXT(80), "
            "date_desactivation TEXT(40), motif TEXT(255), nb_ecritures_purgees INTEGER DEFAULT 0)"),
        {},
        {}
    };
    return table;
}

const TableUnite &tableReprisesRecuperation()
{
    static const TableUnite table{
        QStringLiteral("T_REPRISES_RECUPERATION"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS T_REPRISES_RECUPERATION (account_id TEXT(80) PRIMARY KEY, "
                       "iban TEXT(80), since TEXT(40), date_limite TEXT(10), date_maj TEXT(40))"),
        {},
        {}
    };
    return table;
}

const TableUnite &tableLivraisonsExport()
{
    static const TableUnite table{
        QStringLiteral("T_LIVRAISONS_EXPORT"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS T_LIVRAISONS_EXPORT (livraison_id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT, lot TEXT(40), fichier_temporaire TEXT, fichier_final TEXT, "
                       "etat TEXT(12), date_maj TEXT(40))"),
        {},
        {}
    };
    return table;
}

const TableUnite &tableVerrouInstallation()
{
    // The table has no key or unique column, so it accepts any number of rows.
    static const TableUnite table{
        QStringLiteral("T_VERROU_INSTALLATION"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS T_VERROU_INSTALLATION (type_detenteur TEXT(20), pid INTEGER, "
            "machine TEXT(120), depuis TEXT(40))"),
        {},
        {}
    };
    return table;
}

const TableUnite &tableControlesSoldes()
{
    // The index on (iban, controle_id) lets an IBAN's controls be read in key order, for example
    // its latest one, without a sort.
    static const TableUnite table{
        QStringLiteral("T_CONTROLES_SOLDES"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS T_CONTROLES_SOLDES (controle_id INTEGER PRIMARY KEY "
                       "AUTOINCREMENT, iban TEXT(80), account_id TEXT(80), date_controle TEXT(10), "
                       "heure_controle TEXT(8), source_solde TEXT(30), date_solde_banque TEXT(40), "
                       "solde_banque REAL, solde_precedent REAL, total_ecritures REAL, mouvements REAL, "
                       "ecart REAL, statut TEXT(20))"),
        {},
        { QStringLiteral("CREATE INDEX IF NOT EXISTS idx_controles_soldes_iban ON "
                         "T_CONTROLES_SOLDES (iban, controle_id)") }
    };
    return table;
}

namespace {

// A booked line: neither withdrawn nor deleted by a card correction (a future-dated one
// counts from its day on).
QString active(const QString &ALigne)
{
    // ALigne is a column prefix: "NEW.", "OLD." or empty for a plain table. arg fills every %1.
    // For example, active("NEW.") gives "COALESCE(NEW.deleted, 0) = 0 AND COALESCE(NEW.supprimee,
    // 0) = 0", so a null flag counts as not set.
    return QStringLiteral("COALESCE(%1deleted, 0) = 0 AND COALESCE(%1supprimee, 0) = 0").arg(ALigne);
}

// A line counted in the running total: booked and not dated in the future (those are
// added at the day of each control).
QString comptee(const QString &ALigne)
{
    // Adds the future test to active's text with the same prefix. A line counted here is therefore
    // always active too.
    return active(ALigne) + QStringLiteral(" AND COALESCE(%1future, 0) = 0").arg(ALigne);
}

// Amounts are summed as whole cents, so a running total built from many lines suffers no double
// rounding drift. For example, 0.125 × 100 = 12.5. SQLite's ROUND gives 13. PostgreSQL's ROUND on
// a double would give 12, but on NUMERIC it gives 13, so both engines agree. A null amount counts
// as 0 cents.
QString centimes(Moteur AMoteur, const QString &ALigne)
{
    // NUMERIC on PostgreSQL: its ROUND of a double rounds half to even, SQLite's away from zero.
    if (AMoteur == Moteur::Postgresql)
        return QStringLiteral("COALESCE(CAST(ROUND(CAST(%1amount AS NUMERIC) * 100) AS BIGINT), 0)")
            .arg(ALigne);
    return QStringLiteral("COALESCE(CAST(ROUND(%1amount * 100) AS INTEGER), 0)").arg(ALigne);
}

QString ajouterAuTotal(Moteur AMoteur)
{
    // The qualified name reads the existing row's total beside excluded, the row that failed to
    // insert. SQLite reads the bare name as the existing row's value. Either way, the first
    // counted line of an IBAN inserts its row, and later lines add to it. The trailing ";" ends a
    // trigger-body statement.
    if (AMoteur == Moteur::Postgresql)
        return QStringLiteral(" ON CONFLICT (iban) DO UPDATE SET total_centimes = "
                              "T_TOTAUX_COMPTABILISES.total_centimes + excluded.total_centimes;");
    return QStringLiteral(
        " ON CONFLICT (iban) DO UPDATE SET total_centimes = total_centimes + excluded.total_centimes;");
}

} // namespace

const TableUnite &tableTotauxComptabilises()
{
    // One row per IBAN, holding the cents of its comptee lines. The partial index on future lines
    // serves totalComptabilise's second term, which adds the future-dated lines on the fly.
    static const TableUnite table{
        QStringLiteral("T_TOTAUX_COMPTABILISES"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS T_TOTAUX_COMPTABILISES (iban TEXT(80) PRIMARY KEY, "
                       "total_centimes INTEGER NOT NULL DEFAULT 0)"),
        {},
        { QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_ecritures_futures ON T_ECRITURES (iban, date_ecriture) "
            "WHERE COALESCE(future, 0) <> 0") }
    };
    return table;
}

const QStringList &nomsTriggersTotaux()
{
    // The names are shared by triggersTotaux, which creates the triggers, and
    // compterTriggersTotaux, which counts them, so the two cannot drift apart.
    static const QStringList noms{ QStringLiteral("trg_totaux_insertion"),
                                   QStringLiteral("trg_totaux_suppression"),
                                   QStringLiteral("trg_totaux_modification") };
    return noms;
}

QString compterTriggersTotaux(Moteur AMoteur)
{
    const QStringList &noms = nomsTriggersTotaux();
    // The count reaches 3 only when all three triggers exist on t_ecritures, with the insert and
    // delete triggers in their per-statement form. Per-row versions of those two triggers are not
    // counted.
    if (AMoteur == Moteur::Postgresql) {
        // Insertion and deletion once per statement (bit 1 of tgtype: once per row).
        return QStringLiteral("SELECT COUNT(*) FROM pg_trigger WHERE NOT tgisinternal AND tgrelid = "
                              "to_regclass('t_ecritures') AND ((tgname IN ('%1', '%2') AND tgtype & 1 = 0) "
                              "OR tgname = '%3')")
            .arg(noms[0], noms[1], noms[2]);
    }
    // SQLite triggers are matched by name alone, since their form is fixed by the text in
    // triggersTotaux.
    return QStringLiteral(
               "SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name IN ('%1', '%2', "
               "'%3')")
        .arg(noms[0], noms[1], noms[2]);
}

QStringList triggersTotaux()
{
    return triggersTotaux(Moteur::Sqlite);
}

QStringList triggersTotaux(Moteur AMoteur)
{
    const QStringList &noms = nomsTriggersTotaux();
    const QString nouvelle = QStringLiteral("NEW.");
    const QString ancienne = QStringLiteral("OLD.");
    // An INSERT … SELECT with no FROM yields one row when the WHERE holds and none otherwise. A
    // line that is not counted, or has no IBAN, therefore touches no total. For example, an active
    // present line of -12.50 adds -1250 to its IBAN's row.
    const QString ajouterNouvelle
        = QStringLiteral("INSERT INTO T_TOTAUX_COMPTABILISES (iban, total_centimes) "
                         "SELECT NEW.iban, ")
        + centimes(AMoteur, nouvelle) + QStringLiteral(" WHERE NEW.iban IS NOT NULL AND ") + comptee(nouvelle)
        + ajouterAuTotal(AMoteur);
    // Only an UPDATE: when the IBAN has no total row, nothing changes. The update trigger runs
    // this subtraction before ajouterNouvelle, so a change of amount, IBAN or flags moves the
    // line's cents out of the old state and into the new one.
    const QString retirerAncienne
        = QStringLiteral("UPDATE T_TOTAUX_COMPTABILISES SET total_centimes = total_centimes - ")
        + centimes(AMoteur, ancienne) + QStringLiteral(" WHERE iban = OLD.iban AND ") + comptee(ancienne)
        + QStringLiteral(";");
    if (AMoteur == Moteur::Postgresql) {
        // A run inserts (or purges) thousands of lines of few IBANs in one transaction: one
        // change of each total per statement, not per line, or every line would walk the
        // chain of the total's earlier versions left by the same transaction.
        const QString table = QStringLiteral("T_ECRITURES");
        const QString retour = QStringLiteral(" RETURN NULL;");
        // GROUP BY yields one row per IBAN. Without it, two inserted lines of the same IBAN would
        // hit the same key twice in one INSERT … ON CONFLICT DO UPDATE, which PostgreSQL refuses.
        // For example, 3000 lines of 2 IBANs give 2 upserts.
        const QString ajouterInserees
            = QStringLiteral("INSERT INTO T_TOTAUX_COMPTABILISES (iban, total_centimes) SELECT iban, SUM(")
            + centimes(AMoteur, QString()) + QStringLiteral(") FROM nouvelles WHERE iban IS NOT NULL AND ")
            + comptee(QString()) + QStringLiteral(" GROUP BY iban") + ajouterAuTotal(AMoteur);
        // Deleted lines are summed per IBAN, then subtracted with one UPDATE … FROM. An IBAN
        // without a total row is skipped.
        const QString retirerSupprimees
            = QStringLiteral(
                  "UPDATE T_TOTAUX_COMPTABILISES t SET total_centimes = t.total_centimes - a.centimes "
                  "FROM (SELECT iban, SUM(")
            + centimes(AMoteur, QString()) + QStringLiteral(") AS centimes FROM anciennes WHERE ")
            + comptee(QString()) + QStringLiteral(" GROUP BY iban) a WHERE t.iban = a.iban;");
        // The insert and delete triggers are per statement, reading their transition tables
        // nouvelles and anciennes. The update trigger goes through the five-argument overload and
        // stays per row, with a WHEN listing the watched columns. The return value of an AFTER
        // trigger is ignored, hence RETURN NULL.
        return triggerPostgresql(noms[0], table, QStringLiteral("AFTER INSERT"),
                                 QStringLiteral("REFERENCING NEW TABLE AS nouvelles FOR EACH STATEMENT"), {},
                                 ajouterInserees + retour)
            + triggerPostgresql(noms[1], table, QStringLiteral("AFTER DELETE"),
                                QStringLiteral("REFERENCING OLD TABLE AS anciennes FOR EACH STATEMENT"), {},
                                retirerSupprimees + retour)
            + triggerPostgresql(
                   noms[2], table, QStringLiteral("AFTER UPDATE OF iban, amount, deleted, supprimee, future"),
                   QStringLiteral(
                       "OLD.iban IS DISTINCT FROM NEW.iban OR OLD.amount IS DISTINCT FROM NEW.amount "
                       "OR OLD.deleted IS DISTINCT FROM NEW.deleted "
                       "OR OLD.supprimee IS DISTINCT FROM NEW.supprimee "
                       "OR OLD.future IS DISTINCT FROM NEW.future"),
                   retirerAncienne + QLatin1Char(' ') + ajouterNouvelle + retour);
    }
    // Per row on SQLite. IS NOT is SQLite's null-aware inequality, the counterpart of IS DISTINCT
    // FROM, so a change from or to NULL also fires the update trigger.
    return {
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER INSERT ON T_ECRITURES BEGIN ").arg(noms[0])
            + ajouterNouvelle + QStringLiteral(" END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER DELETE ON T_ECRITURES BEGIN ").arg(noms[1])
            + retirerAncienne + QStringLiteral(" END"),
        QStringLiteral(
            "CREATE TRIGGER IF NOT EXISTS %1 AFTER UPDATE OF iban, amount, deleted, supprimee, future "
            "ON T_ECRITURES WHEN OLD.iban IS NOT NEW.iban OR OLD.amount IS NOT NEW.amount "
            "OR OLD.deleted IS NOT NEW.deleted OR OLD.supprimee IS NOT NEW.supprimee "
            "OR OLD.future IS NOT NEW.future BEGIN ")
                .arg(noms[2])
            + retirerAncienne + QLatin1Char(' ') + ajouterNouvelle + QStringLiteral(" END"),
    };
}

QString remplirTotaux()
{
    return remplirTotaux(Moteur::Sqlite);
}

QString remplirTotaux(Moteur AMoteur)
{
    // Fills the totals from the lines, one row per IBAN through GROUP BY. Precondition: no IBAN it
    // produces may already be in T_TOTAUX_COMPTABILISES, because its primary key would refuse the
    // row.
    return QStringLiteral("INSERT INTO T_TOTAUX_COMPTABILISES (iban, total_centimes) SELECT iban, SUM(")
        + centimes(AMoteur, QString()) + QStringLiteral(") FROM T_ECRITURES WHERE iban IS NOT NULL AND ")
        + comptee(QString()) + QStringLiteral(" GROUP BY iban");
}

QString totalComptabilise()
{
    return totalComptabilise(Moteur::Sqlite);
}

// The stored total plus the active future-dated lines dated on or before :jour. A future line
// after :jour is left out. An IBAN with no total row starts from 0.
QString totalComptabilise(Moteur AMoteur)
{
    // The future-dated term is written as the partial index idx_ecritures_futures has it.
    return QStringLiteral(
               "SELECT COALESCE((SELECT total_centimes FROM T_TOTAUX_COMPTABILISES WHERE iban = :iban), 0) "
               "+ (SELECT COALESCE(SUM(")
        + centimes(AMoteur, QString())
        + QStringLiteral("), 0) FROM T_ECRITURES WHERE iban = :iban2 AND COALESCE(future, 0) <> 0 AND ")
        + active(QString()) + QStringLiteral(" AND date_ecriture <= :jour)");
}

QString sommeComptabilisee(bool AApresLeJour)
{
    return sommeComptabilisee(Moteur::Sqlite, AApresLeJour);
}

QString sommeComptabilisee(Moteur AMoteur, bool AApresLeJour)
{
    // Recomputes the same sum from the lines alone. A line counts when it is active and either
    // present or future but dated on or before :jour. When T_TOTAUX_COMPTABILISES is current, this
    // equals totalComptabilise. AApresLeJour additionally keeps only lines after :apres.
    return QStringLiteral("SELECT COALESCE(SUM(") + centimes(AMoteur, QString())
        + QStringLiteral("), 0) FROM T_ECRITURES WHERE iban = :iban AND ") + active(QString())
        + QStringLiteral(" AND (COALESCE(future, 0) = 0 OR date_ecriture <= :jour)")
        + (AApresLeJour ? QStringLiteral(" AND date_ecriture > :apres") : QString());
}

// The DO block compares the table's reloptions with fillfactor=45 and runs ALTER TABLE only when
// that option is not already set. Running the list again therefore changes nothing. COALESCE turns
// a table without options, whose reloptions is null, into false.
QStringList lignesPostgresql()
{
    // The stamps' index serves no query (the "not exported" test trims the text); the
    // fillfactor applies to the pages written from now on.
    // The grids read the accounts by IBAN descending with SQLite's NULLs last: read
    // backwards, an index on (iban) gives PostgreSQL's NULLs first, so it would sort.
    return { QStringLiteral("DROP INDEX IF EXISTS idx_ecritures_export"),
             QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ecritures_iban_ordre ON T_ECRITURES "
                            "(iban DESC NULLS LAST)"),
             QStringLiteral("DO $d$ BEGIN IF NOT COALESCE((SELECT reloptions @> ARRAY['fillfactor=45'] FROM "
                            "pg_class WHERE oid = to_regclass('t_ecritures')), false) THEN ALTER TABLE "
                            "T_ECRITURES SET (fillfactor = 45); END IF; END $d$") };
}

QString pourPostgresql(const QString &ADefinition)
{
    static const QRegularExpression cleAuto(QStringLiteral("\\bINTEGER PRIMARY KEY AUTOINCREMENT\\b"));
    static const QRegularExpression texte(QStringLiteral("\\bTEXT\\(\\d+\\)"));
    static const QRegularExpression entier(QStringLiteral("\\bINTEGER\\b"));
    static const QRegularExpression reel(QStringLiteral("\\bREAL\\b"));
    static const QRegularExpression jour(QStringLiteral("\\b(DATETIME|DATE|TIME)\\b"));
    QString sql = ADefinition;
    // Order matters: the key is rewritten before INTEGER becomes BIGINT, otherwise "BIGINT PRIMARY
    // KEY AUTOINCREMENT" would no longer match. For example, "id INTEGER PRIMARY KEY
    // AUTOINCREMENT, nom TEXT(50), montant REAL, jour DATE" becomes "id BIGINT GENERATED BY
    // DEFAULT AS IDENTITY PRIMARY KEY, nom TEXT, montant DOUBLE PRECISION, jour TEXT".
    sql.replace(cleAuto, QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
    sql.replace(texte, QStringLiteral("TEXT"));
    sql.replace(entier, QStringLiteral("BIGINT"));
    sql.replace(reel, QStringLiteral("DOUBLE PRECISION"));
    // Dates and times become TEXT, so the server compares them as text.
    sql.replace(jour, QStringLiteral("TEXT"));
    return sql;
}

namespace {

// pg_trigger.tgtype of a trigger: row 1, before 2, insert 4, delete 8, update 16.
int typeTrigger(const QString &AMoment, const QString &ANiveau)
{
    // The columns after " OF " are cut off, so a column name in the list cannot add an event bit.
    // For example, "AFTER UPDATE OF iban, amount" with "FOR EACH ROW" gives 1|16 = 17. "BEFORE
    // INSERT" per row gives 1|2|4 = 7. "AFTER INSERT" with "… FOR EACH STATEMENT" gives 4.
    const QString moment = AMoment.section(QStringLiteral(" OF "), 0, 0);
    int type = ANiveau.contains(QLatin1String("FOR EACH ROW")) ? 1 : 0;
    if (moment.startsWith(QLatin1String("BEFORE")))
        type |= 2;
    const std::pair<const char *, int> evenements[] = { { "INSERT", 4 }, { "DELETE", 8 }, { "UPDATE", 16 } };
    for (const auto &[mot, bit] : evenements) {
        if (moment.contains(QLatin1String(mot)))
            type |= bit;
    }
    return type;
}

} // namespace

QStringList triggerPostgresql(const QString &ANom, const QString &ATable, const QString &AMoment,
                              const QString &AQuand, const QString &ACorps)
{
    // The five-argument form always makes a per-row trigger.
    return triggerPostgresql(ANom, ATable, AMoment, QStringLiteral("FOR EACH ROW"), AQuand, ACorps);
}

QStringList triggerPostgresql(const QString &ANom, const QString &ATable, const QString &AMoment,
                              const QString &ANiveau, const QString &AQuand, const QString &ACorps)
{
    // Unquoted names are folded to lower case by PostgreSQL, so pg_trigger.tgname and to_regclass
    // are compared with the lowered name.
    const QString nom = ANom.toLower();
    const QString fonction = nom + QStringLiteral("_fn");
    // An empty AQuand gives no WHEN clause, and the existence check below then requires tgqual IS
    // NULL.
    const QString quand
        = AQuand.isEmpty() ? QString() : QStringLiteral(" WHEN (") + AQuand + QStringLiteral(")");
    // An older version's trigger of another form would run the new function the wrong way.
    return { QStringLiteral("CREATE OR REPLACE FUNCTION ") + fonction
                 + QStringLiteral("() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN ") + ACorps
                 + QStringLiteral(" END $f$"),
             QStringLiteral("DO $d$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_trigger WHERE tgname = '") + nom
                 + QStringLiteral("' AND tgrelid = to_regclass('") + ATable.toLower()
                 + QStringLiteral("') AND tgtype = ") + QString::number(typeTrigger(AMoment, ANiveau))
                 + QStringLiteral(" AND tgqual IS ")
                 + (AQuand.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("NOT NULL"))
                 + QStringLiteral(") THEN DROP TRIGGER IF EXISTS ") + nom + QStringLiteral(" ON ") + ATable
                 + QStringLiteral("; CREATE TRIGGER ") + nom + QLatin1Char(' ') + AMoment
                 + QStringLiteral(" ON ") + ATable + QLatin1Char(' ') + ANiveau + quand
                 + QStringLiteral(" EXECUTE FUNCTION ") + fonction + QStringLiteral("(); END IF; END $d$") };
}

QString supprimerTrigger(Moteur AMoteur, const QString &ANom, const QString &ATable)
{
    // A PostgreSQL trigger belongs to its table, so dropping it names the table. SQLite trigger
    // names are unique in the schema, so the name alone suffices.
    if (AMoteur == Moteur::Postgresql)
        return QStringLiteral("DROP TRIGGER IF EXISTS ") + ANom + QStringLiteral(" ON ") + ATable;
    return QStringLiteral("DROP TRIGGER IF EXISTS ") + ANom;
}

QStringList triggersCartesPostgresql()
{
    // Both triggers are BEFORE INSERT per row, with the card condition as their WHEN. Returning
    // NULL skips the row, as RAISE(IGNORE) does. SELECT … INTO NEW rewrites the row before it is
    // stored. id_bridge is T_CORRECTIONS_CARTES' key, so a line has at most one correction, and
    // the order in which the two triggers fire changes nothing.
    const QString carte = QString(kCardCondition);
    const QString bloquer
        = QStringLiteral("IF ") + carte
        + QStringLiteral(
              " AND EXISTS (SELECT 1 FROM T_CORRECTIONS_CARTES c WHERE c.id_bridge = NEW.id_bridge "
              "AND c.action = 'SUPPRESSION') THEN RETURN NULL; END IF; RETURN NEW;");
    // The line is inserted with its correction's values, as SQLite's trigger leaves it
    // after its UPDATE: the totals then count the inserted rows as they are stored.
    const QString appliquer
        = QStringLiteral("IF ") + carte
        + QStringLiteral(
              " AND EXISTS (SELECT 1 FROM T_CORRECTIONS_CARTES c WHERE c.id_bridge = NEW.id_bridge "
              "AND c.action = 'MODIFICATION') THEN SELECT c.nouvelle_date_ecriture, c.nouvelle_date_valeur, "
              "c.nouveau_libelle_original, c.nouveau_libelle_quelvo, c.nouveau_montant, ")
        + montantCorrige(Moteur::Postgresql)
        + QStringLiteral(
              " INTO NEW.date_ecriture, NEW.value_date, NEW.provider_description, NEW.description, "
              "NEW.amount, NEW.amount_txt FROM T_CORRECTIONS_CARTES c WHERE c.id_bridge = "
              "NEW.id_bridge AND c.action = 'MODIFICATION'; END IF; RETURN NEW;");
    // As on SQLite, the card condition is the triggers' own: other lines call no function.
    const QString table = QStringLiteral("T_ECRITURES");
    return triggerPostgresql(QStringLiteral("trg_cartes_bloquer_suppression"), table,
                             QStringLiteral("BEFORE INSERT"), carte, bloquer)
        + triggerPostgresql(QStringLiteral("trg_cartes_appliquer_modification"), table,
                            QStringLiteral("BEFORE INSERT"), carte, appliquer);
}

} // namespace SchemaSql
