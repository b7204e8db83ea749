/*
 * Reads the newest AMax rows of the operation log with one SqlQuery, ordered by log_id descending.
 * Each row becomes a nine-value list in the SELECT's column order. AMax is written into the SQL as
 * a number rather than bound.
 */
#include "db/JournalOperations.h"

#include "db/DataModule.h"
#include "db/SqlQuery.h"

namespace JournalOperations {

QList<QVariantList> DernieresLignes(DataModule &AConnection, int AMax)
{
    SqlQuery query(AConnection.UnConnection_dossier(),
                   QStringLiteral("SELECT log_id,date_log,heure_log,user_login,user_niveau,operation,message,"
                                  "resultat,source FROM T_LOG_OPERATIONS ORDER BY log_id DESC LIMIT ")
                       + QString::number(AMax));
    query.exec();
    constexpr int kColonnes = 9;
    QList<QVariantList> lignes;
    while (query.next()) {
        QVariantList ligne;
        ligne.reserve(kColonnes);
        for (int c = 0; c < kColonnes; ++c) {
            // Indexes 0 and 4 are log_id and user_niveau in the SELECT list. Reordering the
            // columns means changing these indexes too.
            const QVariant value = query.value(c);
            // Whole numbers stay numbers (id, level); everything else is its text.
            if (c == 0 || c == 4)
                ligne << (value.isNull() ? QVariant() : QVariant(value.toLongLong()));
            else
                ligne << QVariant(value.toString());
        }
        lignes << ligne;
    }
    return lignes;
}

} // namespace JournalOperations
