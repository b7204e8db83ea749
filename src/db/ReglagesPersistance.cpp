/*
 * On SQLite, the constructor saves the current temp_store and cache_size, then sets the values the
 * header describes. The destructor writes the saved values back. On PostgreSQL both do nothing.
 */
#include "db/ReglagesPersistance.h"

#include "db/DbError.h"
#include "db/Moteur.h"
#include "db/SqlQuery.h"

ReglagesPersistance::ReglagesPersistance(const QSqlDatabase &ADb)
    : m_db(ADb), m_sqlite(moteurDe(ADb) == Moteur::Sqlite)
{
    if (!m_sqlite)
        return; // a server keeps its own journal and cache
    m_tempStore = SqlQuery::scalar(m_db, QStringLiteral("PRAGMA temp_store")).toInt();
    m_cacheSize = SqlQuery::scalar(m_db, QStringLiteral("PRAGMA cache_size")).toInt();
    SqlQuery::run(m_db, QStringLiteral("PRAGMA temp_store = MEMORY"));
    // A negative cache_size is a size in KiB in SQLite, so -16384 is the header's 16 MB.
    SqlQuery::run(m_db, QStringLiteral("PRAGMA cache_size = -16384"));
}

ReglagesPersistance::~ReglagesPersistance()
{
    if (!m_sqlite)
        return;
    try {
        SqlQuery::run(m_db, QStringLiteral("PRAGMA temp_store = %1").arg(m_tempStore));
        SqlQuery::run(m_db, QStringLiteral("PRAGMA cache_size = %1").arg(m_cacheSize));
    } catch (const DbError &) {
        // The connection keeps the run's settings; nothing is lost.
    }
}
