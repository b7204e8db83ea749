#pragma once

#include "db/Moteur.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"

#include <QSqlDatabase>
#include <QString>

// A trigger that makes a statement fail with AMessage, on either engine, for the
// all-or-nothing cases. AMoment: "BEFORE INSERT", "BEFORE UPDATE OF a"...; AQuand: a
// condition on NEW (empty for every row).
inline void creerPanne(const QSqlDatabase &ADb, const QString &ANom, const QString &ATable,
                       const QString &AMoment, const QString &AQuand,
                       const QString &AMessage = QStringLiteral("panne simulee"))
{
    if (moteurDe(ADb) == Moteur::Postgresql) {
        for (const QString &sql : SchemaSql::triggerPostgresql(ANom, ATable, AMoment, AQuand,
                                                               QStringLiteral("RAISE EXCEPTION '") + AMessage
                                                                   + QStringLiteral("';")))
            SqlQuery::run(ADb, sql);
        return;
    }
    SqlQuery::run(
        ADb,
        QStringLiteral("CREATE TRIGGER ") + ANom + QLatin1Char(' ') + AMoment + QStringLiteral(" ON ")
            + ATable + (AQuand.isEmpty() ? QString() : QStringLiteral(" WHEN ") + AQuand)
            + QStringLiteral(" BEGIN SELECT RAISE(ABORT, '") + AMessage + QStringLiteral("'); END"));
}

inline void supprimerPanne(const QSqlDatabase &ADb, const QString &ANom, const QString &ATable)
{
    SqlQuery::run(ADb, SchemaSql::supprimerTrigger(moteurDe(ADb), ANom, ATable));
}
