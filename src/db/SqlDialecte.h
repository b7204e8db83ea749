#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

// The pieces of SQL that differ between SQLite and PostgreSQL; every other statement
// is written once in the SQL both engines read the same way.
namespace SqlDialecte {

// "AColonne is one of the ids bound to AParametre as listeIds()": one statement for
// any number of ids (a JSON array read by json_each, or an array of bigint).
QString colonneDansIds(const QSqlDatabase &ADb, const QString &AColonne, const QString &AParametre);
QString listeIds(const QSqlDatabase &ADb, const std::vector<qint64> &AIds);

// An ORDER BY list ("a, b DESC") that sorts NULL as SQLite does: before every value
// ascending, after them descending.
QString ordre(const QSqlDatabase &ADb, const QString &AColonnes);

// A column SQLite's planner may not take an index for ("+col"); as it is elsewhere.
QString sansIndex(const QSqlDatabase &ADb, const QString &AColonne);

} // namespace SqlDialecte
