#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <string_view>

class RequetePostgresql;
class SqliteStatement;

// A statement prepared once and run for many rows, bound by position, on either
// engine: SQLite's prepared statement on the handle under the Qt connection, or
// libpq's on a PostgreSQL one. Throws DbError like SqlQuery does.
class Instruction final
{
public:
    Instruction(const QSqlDatabase &ADb, const QString &ASql);
    ~Instruction();
    Instruction(const Instruction &) = delete;
    Instruction &operator=(const Instruction &) = delete;

    // The bytes (UTF-8) are read when step() runs: they must stay alive until then.
    void bindUtf8Static(int AIndex, std::string_view AText);
    void bindNull(int AIndex);
    void bindInt64(int AIndex, qint64 AValue);
    void bindDouble(int AIndex, double AValue);

    // Runs the statement; returns the number of rows it changed itself.
    int step();
    // Runs a query; true when it gave a row.
    bool trouve();

private:
    std::unique_ptr<SqliteStatement> m_sqlite;
    std::unique_ptr<RequetePostgresql> m_pg;
};
