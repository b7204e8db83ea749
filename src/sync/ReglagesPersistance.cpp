/*
 * Switches the SQLite connection to in-memory temporary storage and a larger page cache for this
 * object's lifetime, then puts back the values read at construction when it is destroyed.
 */
#include "sync/ReglagesPersistance.h"

#include "db/DbError.h"
#include "db/SqlQuery.h"

ReglagesPersistance::ReglagesPersistance(const QSqlDatabase &ADb) : m_db(ADb)
{
    // The current values are read before they are changed, so the destructor can put them back.
    m_tempStore = SqlQuery::scalar(m_db, QStringLiteral("PRAGMA temp_store")).toInt();
    m_cacheSize = SqlQuery::scalar(m_db, QStringLiteral("PRAGMA cache_size")).toInt();
    SqlQuery::run(m_db, QStringLiteral("PRAGMA temp_store = MEMORY"));
    // A negative cache_size counts kibibytes, so -16384 asks for a 16 MiB cache.
    SqlQuery::run(m_db, QStringLiteral("PRAGMA cache_size = -16384"));
}

ReglagesPersistance::~ReglagesPersistance()
{
    // A destructor must not throw, so a failure while restoring is swallowed here.
    try {
        SqlQuery::run(m_db, QStringLiteral("PRAGMA temp_store = %1").arg(m_tempStore));
        SqlQuery::run(m_db, QStringLiteral("PRAGMA cache_size = %1").arg(m_cacheSize));
    } catch (const DbError &) {
        // The connection keeps the run's settings; nothing is lost.
    }
}
