#pragma once

#include "db/Moteur.h"

#include <QString>
#include <QStringList>

#include <vector>

// SQL text of the whole schema: the central tables in creation order with their
// indexes, column migrations, the two triggers protecting card corrections, and the
// tables each unit ensures at its first use (DataModule::AssurerTable).
namespace SchemaSql {

struct TableDef
{
    QString name;
    QString create;
    QStringList indexes;
    bool seed = false; // T_USERS and T_IDENTIFICATION_SOCIETE get a first row
};

struct Migration
{
    QString table;
    QString column;
    QString definition; // "name TYPE [DEFAULT ...]"
};

// A table a unit ensures itself: created when missing, the listed columns added to a
// table of an older installation, then its indexes and triggers (all IF NOT EXISTS).
struct TableUnite
{
    QString name;
    QString create;
    std::vector<Migration> columns;
    QStringList then;
};

const std::vector<TableDef> &centralTables();
const std::vector<Migration> &columnMigrations();

QString createSmtpTable();
QString createProprietairesTable();
QString createProprietairesIndex();
QString createEnvoisLiensTable();
QString createEnvoisLiensIndex();
QString createCorrectionsCartesTable();
QString createTriggerBloquerSuppression();
QString createTriggerAppliquerModification();
// The UPDATE that puts a card correction's values on a line (the trigger's, and the one a
// line changed by the bank gets again): AIdBridge and AEcritureId are SQL expressions
// naming the line; ASiCorrigee limits it to a line that has a correction.
QString appliquerCorrectionCarte(const QString &AIdBridge, const QString &AEcritureId, bool ASiCorrigee);
QString appliquerCorrectionCarte(Moteur AMoteur, const QString &AIdBridge, const QString &AEcritureId,
                                 bool ASiCorrigee);
// Indexes for the synchronisation engine's own lookups, ensured at every start.
QStringList engineIndexes();

// --- PostgreSQL ---
// A table's or a column's SQLite definition in PostgreSQL's types: every value keeps the
// form it has in SQLite (dates and times as the same text, 64-bit whole numbers, double
// reals; an AUTOINCREMENT key is an identity column).
QString pourPostgresql(const QString &ADefinition);
// The two card correction triggers on PostgreSQL: each a function (made again) and a
// trigger made when missing.
QStringList triggersCartesPostgresql();
// The lines' table on PostgreSQL, ensured at every start: an export's stamping rewrites
// every line it exports, so it is made a heap-only update there (over half of each page kept
// free, no index over the stamps), without a new entry in each of the lines' indexes;
// and the index the grids' reading order needs there.
QStringList lignesPostgresql();
// A trigger made on PostgreSQL: its function (CREATE OR REPLACE) and the trigger, made
// when missing or in another form (moment, events, level). AMoment is "BEFORE INSERT",
// "AFTER UPDATE OF a, b"...; ANiveau "FOR EACH ROW" or, with transition tables,
// "REFERENCING NEW TABLE AS t FOR EACH STATEMENT"; AQuand an optional condition without
// sub-query; ACorps the PL/pgSQL statements between BEGIN and END.
QStringList triggerPostgresql(const QString &ANom, const QString &ATable, const QString &AMoment,
                              const QString &AQuand, const QString &ACorps);
QStringList triggerPostgresql(const QString &ANom, const QString &ATable, const QString &AMoment,
                              const QString &ANiveau, const QString &AQuand, const QString &ACorps);
// A unit table's `then` on PostgreSQL (its SQLite triggers in PL/pgSQL).
QStringList suitePostgresql(const TableUnite &ATable);
// Removes a trigger on either engine.
QString supprimerTrigger(Moteur AMoteur, const QString &ANom, const QString &ATable);

const TableUnite &tableUsers();
const TableUnite &tableDemandesRecuperation();
const TableUnite &tableIdentificationSociete();
const TableUnite &tableSignatureSmtp();
const TableUnite &tableProprietaires();
const TableUnite &tableEnvoisLiens();
const TableUnite &tableProviders();
const TableUnite &tableCartesBridge();
const TableUnite &tableAccountsDesactives();
const TableUnite &tableReprisesRecuperation();
const TableUnite &tableControlesSoldes();
// The files of an export on their way to their final names: written under a temporary
// name ("ECRITURE"), then recorded with their lines' stamps ("A_RENOMMER"), then renamed.
const TableUnite &tableLivraisonsExport();
// On PostgreSQL, who holds the installation's lock (a row while it is held).
const TableUnite &tableVerrouInstallation();

// The booked total of each IBAN's lines not dated in the future, kept by triggers on
// T_ECRITURES so a balance control reads it instead of summing every stored line. The
// table is filled once from the lines (remplirTotaux) when the triggers are made.
const TableUnite &tableTotauxComptabilises();
const QStringList &nomsTriggersTotaux();
// How many of the totals' triggers are there in this version's form (all three: the
// totals are kept; fewer: they are made again).
QString compterTriggersTotaux(Moteur AMoteur);
QStringList triggersTotaux();
QStringList triggersTotaux(Moteur AMoteur);
QString remplirTotaux();
QString remplirTotaux(Moteur AMoteur);
// Booked total of :iban on the day :jour (the same IBAN bound again as :iban2), in cents:
// the running total plus the future-dated lines whose day has come.
QString totalComptabilise();
QString totalComptabilise(Moteur AMoteur);
// The same total summed from the lines (:iban, :jour); with AApresLeJour only the lines
// dated after :apres.
QString sommeComptabilisee(bool AApresLeJour);
QString sommeComptabilisee(Moteur AMoteur, bool AApresLeJour);

} // namespace SchemaSql
