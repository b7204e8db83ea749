#pragma once

#include <QSqlDatabase>

// The database engine behind a connection. SQLite in datas/ is the default; a
// PostgreSQL server serves an office where several workstations share one set of
// books. Only db/ branches on it: SQL that differs between the engines lives there.
enum class Moteur {
    Sqlite,
    Postgresql,
};

inline Moteur moteurDe(const QSqlDatabase &ADb)
{
    return ADb.driverName() == QLatin1String("QPSQL") ? Moteur::Postgresql : Moteur::Sqlite;
}
