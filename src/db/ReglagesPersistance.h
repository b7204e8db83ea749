#pragma once

#include <QSqlDatabase>

// Connection settings for one run's writes, restored when it goes. Every insert into
// the transaction table runs triggers, so SQLite keeps a statement journal for each:
// in a temporary file that is one system call per first-touched page, more than the
// insert itself. A 16 MB page cache keeps the pages a run's inserts are working on
// (each index grows at a few places) in memory until the commit; a larger one only
// holds finished pages, which the run's rows need the memory for. Nothing on a
// PostgreSQL server, which has its own.
class ReglagesPersistance final
{
public:
    explicit ReglagesPersistance(const QSqlDatabase &ADb);
    ~ReglagesPersistance();
    ReglagesPersistance(const ReglagesPersistance &) = delete;
    ReglagesPersistance &operator=(const ReglagesPersistance &) = delete;

private:
    QSqlDatabase m_db;
    bool m_sqlite = true;
    int m_tempStore = 0;
    int m_cacheSize = 0;
};
