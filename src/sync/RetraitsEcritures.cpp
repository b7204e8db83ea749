/*
 * Marks as deleted in T_ECRITURES the stored rows whose Bridge id the bank withdrew, all within
 * one database transaction. Each withdrawn id is looked up among rows not yet deleted; a match is
 * marked with the run's time, its updated_at raised to the withdrawal's, and is logged as an alert
 * when it had been exported or as information otherwise. Returns one description per exported row,
 * for the report listing what must be reversed.
 */
#include "sync/RetraitsEcritures.h"

#include "common/FrenchFormat.h"
#include "db/DataModule.h"
#include "db/DbTransaction.h"
#include "db/SqlQuery.h"

#include <QDate>

namespace {

const QString kOperation = QStringLiteral("SYNCHRO");
const QString kSource = QStringLiteral("RetraitsEcritures");

// An export column counts as set only when it is non-blank once trimmed.
bool nonVide(const QVariant &v)
{
    return !v.toString().trimmed().isEmpty();
}

} // namespace

QStringList RetraitsEcritures::Appliquer(const std::vector<TransactionRetiree> &ARetraits)
{
    QStringList exportees;
    // Empty input returns at once, without opening a transaction.
    if (ARetraits.empty())
        return exportees;
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    const QString maintenant = m_dm.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    DbTransaction transaction(db);
    SqlQuery lire(db,
                  QStringLiteral("SELECT ecriture_id, iban, date_ecriture, amount, description, date_export, "
                                 "heure_export, user_export FROM T_ECRITURES "
                                 "WHERE id_bridge = :id AND COALESCE(deleted, 0) = 0"));
    // The withdrawal is the row's latest change: the incremental point may pass it.
    SqlQuery marquer(db,
                     QStringLiteral("UPDATE T_ECRITURES SET deleted = 1, deleted_date = :dt, "
                                    "updated_at = CASE WHEN :upd > COALESCE(updated_at, '') THEN :upd2 "
                                    "ELSE updated_at END WHERE ecriture_id = :eid"));
    int marquees = 0;
    for (const TransactionRetiree &r : ARetraits) {
        lire.bind(QStringLiteral(":id"), r.id).exec();
        if (!lire.next())
            continue; // never stored, or already marked
        // Only the first matching row is read and marked for each withdrawal.
        const qint64 ecriture = lire.value(0).toLongLong();
        const QString description = QStringLiteral("id_bridge=") + r.id + QStringLiteral(" IBAN=")
            + lire.text(1) + QStringLiteral(" date=")
            + FrenchFormat::displayDate(QDate::fromString(lire.text(2), Qt::ISODate))
            + QStringLiteral(" montant=") + FrenchFormat::amountPoint(lire.value(3).toDouble())
            + QStringLiteral(" libelle=") + lire.text(4);
        // A row counts as exported when any one of its three export columns is filled.
        const bool exportee = nonVide(lire.value(5)) || nonVide(lire.value(6)) || nonVide(lire.value(7));
        // The read is finished before the update so the prepared SELECT releases its result and
        // can be bound again for the next id.
        lire.raw().finish();
        // The same value is bound twice for the CASE, which keeps updated_at from moving
        // backwards: a stored value later than the withdrawal's stays.
        marquer.bind(QStringLiteral(":dt"), maintenant)
            .bind(QStringLiteral(":upd"), r.updated_at)
            .bind(QStringLiteral(":upd2"), r.updated_at)
            .bind(QStringLiteral(":eid"), ecriture)
            .exec();
        ++marquees;
        if (exportee) {
            exportees.append(description);
            m_dm.LogOperation(kOperation,
                              QStringLiteral("Operation retiree par la banque apres export : ") + description
                                  + QStringLiteral(" ; a contrepasser en comptabilite"),
                              QStringLiteral("ALERTE"), kSource);
        } else {
            m_dm.LogOperation(kOperation,
                              QStringLiteral("Operation retiree par la banque : ") + description
                                  + QStringLiteral(" ; ecartee des exports"),
                              QStringLiteral("INFO"), kSource);
        }
    }
    // All marks become visible together at this commit.
    transaction.commit();
    // The summary is logged only when at least one row was marked.
    if (marquees > 0)
        m_dm.LogOperation(QStringLiteral("INFO"),
                          QStringLiteral("Operations retirees par la banque : ") + QString::number(marquees)
                              + QStringLiteral(" marquee(s)"));
    return exportees;
}
