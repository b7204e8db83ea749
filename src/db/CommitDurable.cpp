#include "db/CommitDurable.h"

#include "db/Moteur.h"
#include "db/SqlQuery.h"

#include <exception>

CommitDurable::CommitDurable(const QSqlDatabase &db) : m_db(db)
{
    if (moteurDe(m_db) == Moteur::Postgresql) {
        // A server set to commit asynchronously waits for the disk in this session.
        m_avantPostgresql = SqlQuery::scalar(m_db, QStringLiteral("SHOW synchronous_commit")).toString();
        SqlQuery::run(m_db, QStringLiteral("SET synchronous_commit = on"));
        return;
    }
    m_avant = SqlQuery::scalar(m_db, QStringLiteral("PRAGMA synchronous")).toInt();
    SqlQuery::run(m_db, QStringLiteral("PRAGMA synchronous = FULL"));
}

CommitDurable::~CommitDurable()
{
    try {
        if (moteurDe(m_db) == Moteur::Postgresql)
            SqlQuery::run(
                m_db, QStringLiteral("SET synchronous_commit = '") + m_avantPostgresql + QLatin1Char('\''));
        else
            SqlQuery::run(m_db, QStringLiteral("PRAGMA synchronous = ") + QString::number(m_avant));
    } catch (const std::exception &) {
        // The connection keeps FULL: safer, only slower.
    }
}
