#pragma once

#include <QSqlDatabase>
#include <QString>

// While it lives, every commit of the connection reaches the disk before it returns
// (SQLite's synchronous = FULL, PostgreSQL's synchronous_commit = on); the connection's
// own setting comes back after. For a
// commit that something outside the database then relies on, as a file named once
// its lines are stamped.
class CommitDurable final
{
public:
    explicit CommitDurable(const QSqlDatabase &db);
    ~CommitDurable();
    CommitDurable(const CommitDurable &) = delete;
    CommitDurable &operator=(const CommitDurable &) = delete;

private:
    QSqlDatabase m_db;
    int m_avant = 1;
    QString m_avantPostgresql;
};
