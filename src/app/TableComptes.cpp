#include "app/TableComptes.h"

#include "db/DataModule.h"
#include "db/SqlQuery.h"

#include <QSqlRecord>

TableComptes TableComptes::Lire(DataModule &AConnection)
{
    TableComptes table;
    SqlQuery query(AConnection.UnConnection_dossier(),
                   QStringLiteral("SELECT * FROM T_COMPTES ORDER BY nom_banque, iban"));
    query.exec();
    const QSqlRecord record = query.raw().record();
    for (int i = 0; i < record.count(); ++i)
        table.champs << record.fieldName(i);
    while (query.next()) {
        std::vector<QVariant> ligne;
        ligne.reserve(static_cast<size_t>(table.champs.size()));
        for (int i = 0; i < table.champs.size(); ++i)
            ligne.push_back(query.value(i));
        table.lignes.push_back(std::move(ligne));
    }
    return table;
}
