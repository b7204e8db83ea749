/*
 * Stamps exported transactions in T_ECRITURES and adds one T_EXPORTS row per generated file. The
 * stamp keeps the first export's date, time and user, overwrites the last format and counts each
 * export. Callers pass an ExportRecord that carries the stamp values and the file's totals.
 */
#include "export/ExportMarking.h"

#include "db/Curseur.h"
#include "db/SqlDialecte.h"
#include "db/SqlQuery.h"

#include <algorithm>

namespace ExportMarking {

namespace {

// An export hands the books the line's present values: a mark of a change the bank made
// after an earlier export goes.
const QString kMiseAJour
    = QStringLiteral("UPDATE T_ECRITURES SET "
                     "date_export=CASE WHEN date_export IS NULL OR TRIM(date_export)='' THEN :date_export "
                     "ELSE date_export END, "
                     "heure_export=CASE WHEN heure_export IS NULL OR TRIM(heure_export)='' THEN "
                     ":heure_export ELSE heure_export END, "
                     "user_export=CASE WHEN user_export IS NULL OR TRIM(user_export)='' THEN :user_export "
                     "ELSE user_export END, "
                     "format_dernier_export=:format_export, nb_exports=COALESCE(nb_exports,0)+1, "
                     "modif_banque_le=NULL, modif_banque_ancienne_date=NULL, "
                     "modif_banque_ancien_montant=NULL, modif_banque_ancien_libelle=NULL ");

// Binds the four values shared by both update paths. The id binding, or the id list, is added
// separately afterwards.
void lierTampon(Curseur &AUpdate, const ExportRecord &ARecord)
{
    AUpdate.lier(":date_export", ARecord.date_export)
        .lier(":heure_export", ARecord.heure_export)
        .lier(":user_export", ARecord.user_export)
        .lier(":format_export", ARecord.format_export);
}

// Each id listed once: one statement for the whole set stamps exactly the rows the
// same statement run once per id would.
bool sansDoublon(std::vector<qint64> AIds)
{
    // AIds is a copy taken by value, so sorting it leaves the caller's order untouched for the
    // per-id loop.
    std::sort(AIds.begin(), AIds.end());
    return std::adjacent_find(AIds.begin(), AIds.end()) == AIds.end();
}

} // namespace

// Ids of zero or below are dropped. The returned count is the number of ids left after that,
// duplicates included, and it does not check that any row matched. Example: {5, 0, 7, 5} leaves
// {5, 7, 5} and returns 3.
int marquerEcritures(const QSqlDatabase &db, const std::vector<qint64> &ids, const ExportRecord &record)
{
    std::vector<qint64> valides;
    valides.reserve(ids.size());
    for (const qint64 id : ids) {
        if (id > 0)
            valides.push_back(id);
    }
    const int marked = static_cast<int>(valides.size());
    if (valides.empty())
        return marked;
    // A set with duplicates takes the per-id path below. There each occurrence runs the update
    // again, so nb_exports of row 5 in the example above rises by 2. A single IN statement would
    // raise it only once.
    if (sansDoublon(valides)) {
        // One statement for the file's lines: the engine visits them in id order.
        Curseur update(
            db,
            kMiseAJour + QStringLiteral("WHERE ")
                + SqlDialecte::colonneDansIds(db, QStringLiteral("ecriture_id"), QStringLiteral(":ids")));
        lierTampon(update, record);
        update.lier(":ids", SqlDialecte::listeIds(db, valides)).executer();
        return marked;
    }
    Curseur update(db, kMiseAJour + QStringLiteral("WHERE ecriture_id=:ecriture_id"));
    lierTampon(update, record);
    // The placeholder's index is looked up once, so each pass of the loop only rebinds the id and
    // runs the statement again.
    const int indexId = update.index(":ecriture_id");
    for (const qint64 id : valides)
        update.lier(indexId, id).executer();
    return marked;
}

// Inserts exactly one row with the record's thirteen values as given. Nothing is checked or
// derived here.
void enregistrerExport(const QSqlDatabase &db, const ExportRecord &record)
{
    SqlQuery insert(
        db,
        QStringLiteral(
            "INSERT INTO T_EXPORTS (compte_id, date_export, heure_export, user_export, format_export, "
            "iban, date_debut_export, date_fin_export, nb_ecritures_exportees, total_debit_exporte, "
            "total_credit_exporte, fichier_genere, type_export) VALUES (:compte_id, :date_export, "
            ":heure_export, :user_export, :format_export, :iban, :date_debut_export, :date_fin_export, "
            ":nb_ecritures_exportees, :total_debit_exporte, :total_credit_exporte, :fichier_genere, "
            ":type_export)"));
    insert.bind(QStringLiteral(":compte_id"), record.compte_id)
        .bind(QStringLiteral(":date_export"), record.date_export)
        .bind(QStringLiteral(":heure_export"), record.heure_export)
        .bind(QStringLiteral(":user_export"), record.user_export)
        .bind(QStringLiteral(":format_export"), record.format_export)
        .bind(QStringLiteral(":iban"), record.iban)
        .bind(QStringLiteral(":date_debut_export"), record.date_debut_export)
        .bind(QStringLiteral(":date_fin_export"), record.date_fin_export)
        .bind(QStringLiteral(":nb_ecritures_exportees"), record.nb_ecritures_exportees)
        .bind(QStringLiteral(":total_debit_exporte"), record.total_debit_exporte)
        .bind(QStringLiteral(":total_credit_exporte"), record.total_credit_exporte)
        .bind(QStringLiteral(":fichier_genere"), record.fichier_genere)
        .bind(QStringLiteral(":type_export"), record.type_export)
        .exec();
}

} // namespace ExportMarking
