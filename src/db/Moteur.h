#pragma once

#include <QSqlDatabase>
#include <QString>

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

// The engine's name as the messages give it ("Base SQLite non connectee").
inline QString nomMoteur(Moteur AMoteur)
{
    return AMoteur == Moteur::Postgresql ? QStringLiteral("PostgreSQL") : QStringLiteral("SQLite");
}
