#pragma once

#include "db/DataModule.h"
#include "db/Moteur.h"
#include "db/SchemaSql.h"

#include <QSqlDatabase>
#include <QString>

// A trigger that makes a statement fail with AMessage, on either engine, to simulate a
// fault in the middle of some work: AMoment "BEFORE INSERT", "BEFORE UPDATE"...; AQuand
// an optional condition on NEW/OLD ("NEW.id_bridge = 'c2'"). Removed by retirerPanne.
inline void creerPanne(const QSqlDatabase &ADb, const QString &ANom, const QString &ATable,
                       const QString &AMoment, const QString &AQuand, const QString &AMessage)
{
    if (moteurDe(ADb) == Moteur::Postgresql) {
        for (const QString &sql : SchemaSql::triggerPostgresql(
                 ANom, ATable, AMoment, AQuand, QStringLiteral("RAISE EXCEPTION '%1';").arg(AMessage)))
            DataModule::ExecuterSchema(ADb, sql);
        return;
    }
    DataModule::ExecuterSchema(
        ADb,
        QStringLiteral("CREATE TRIGGER %1 %2 ON %3 %4BEGIN SELECT RAISE(ABORT, '%5'); END")
            .arg(ANom, AMoment, ATable,
                 AQuand.isEmpty() ? QString() : QStringLiteral("WHEN ") + AQuand + QLatin1Char(' '),
                 AMessage));
}

inline void retirerPanne(const QSqlDatabase &ADb, const QString &ANom, const QString &ATable)
{
    DataModule::ExecuterSchema(ADb, SchemaSql::supprimerTrigger(moteurDe(ADb), ANom, ATable));
}
