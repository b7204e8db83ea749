#pragma once

#include <QSqlDatabase>
#include <QString>

// Scoped write transaction (BEGIN IMMEDIATE): rolled back unless commit() was reached,
// so an exception thrown half-way leaves nothing of the work behind. Opened inside
// another transaction of the connection it is a savepoint: its commit keeps the work
// for the enclosing transaction, which alone makes it durable (or undoes it).
class DbTransaction final
{
public:
    explicit DbTransaction(const QSqlDatabase &db);
    ~DbTransaction();
    DbTransaction(const DbTransaction &) = delete;
    DbTransaction &operator=(const DbTransaction &) = delete;

    void commit();

private:
    void annuler() noexcept;

    QSqlDatabase m_db;
    bool m_open = false;
    QString m_savepoint; // empty for the outermost transaction
};
