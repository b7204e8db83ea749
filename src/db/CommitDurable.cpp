#include "db/CommitDurable.h"

#include "db/SqlQuery.h"

#include <exception>

CommitDurable::CommitDurable(const QSqlDatabase &db) : m_db(db)
{
    m_avant = SqlQuery::scalar(m_db, QStringLiteral("PRAGMA synchronous")).toInt();
    SqlQuery::run(m_db, QStringLiteral("PRAGMA synchronous = FULL"));
}

CommitDurable::~CommitDurable()
{
    try {
        SqlQuery::run(m_db, QStringLiteral("PRAGMA synchronous = ") + QString::number(m_avant));
    } catch (const std::exception &) {
        // The connection keeps FULL: safer, only slower.
    }
}
