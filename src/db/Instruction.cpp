/*
 * Wraps one prepared statement for either engine. The constructor picks a SqliteStatement or a
 * RequetePostgresql from the connection's driver, and exactly one of the two pointers is then set.
 * Each bind and run tests m_sqlite and otherwise forwards to m_pg.
 */
#include "db/Instruction.h"

#include "db/Moteur.h"
#include "db/RequetePostgresql.h"
#include "db/SqliteStatement.h"

Instruction::Instruction(const QSqlDatabase &ADb, const QString &ASql)
{
    if (moteurDe(ADb) == Moteur::Postgresql)
        m_pg = std::make_unique<RequetePostgresql>(ADb, ASql);
    else
        m_sqlite = std::make_unique<SqliteStatement>(ADb, ASql);
}

Instruction::~Instruction() = default;

void Instruction::bindUtf8Static(int AIndex, std::string_view AText)
{
    if (m_sqlite)
        m_sqlite->bindUtf8Static(AIndex, AText);
    else
        m_pg->lier(AIndex, AText);
}

void Instruction::bindNull(int AIndex)
{
    if (m_sqlite)
        m_sqlite->bindNull(AIndex);
    else
        m_pg->lierNull(AIndex);
}

void Instruction::bindInt64(int AIndex, qint64 AValue)
{
    if (m_sqlite)
        m_sqlite->bindInt64(AIndex, AValue);
    else
        m_pg->lier(AIndex, AValue);
}

void Instruction::bindDouble(int AIndex, double AValue)
{
    if (m_sqlite)
        m_sqlite->bindDouble(AIndex, AValue);
    else
        m_pg->lier(AIndex, AValue);
}

int Instruction::step()
{
    return m_sqlite ? m_sqlite->step() : m_pg->executer();
}

bool Instruction::trouve()
{
    if (m_sqlite)
        return m_sqlite->trouve();
    // On PostgreSQL the query always runs again, and only whether it produced a first row is
    // looked at.
    m_pg->executer();
    return m_pg->suivante();
}
