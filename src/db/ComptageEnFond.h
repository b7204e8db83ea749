#pragma once

#include <QSqlDatabase>
#include <QString>

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

class LectureEnFond;

// Counts the rows of a query on a connection of its own to the database, in a thread of
// its own, while the window reads the same selection: a million lines are counted in
// the time the first ones take to show. Destroying it stops the count.
class ComptageEnFond final
{
public:
    using Liens = std::vector<std::pair<QByteArray, QString>>; // ":name", value

    // ASql is a "SELECT COUNT(*) ..." on the database of ADb (an SQLite file or a
    // PostgreSQL database; nothing is counted for a database held in memory).
    ComptageEnFond(const QSqlDatabase &ADb, const QString &ASql, Liens ALiens);
    ~ComptageEnFond();
    ComptageEnFond(const ComptageEnFond &) = delete;
    ComptageEnFond &operator=(const ComptageEnFond &) = delete;

    // The count, -1 while counting or when it could not be made.
    qint64 resultat() const { return m_resultat.load(); }

private:
    std::atomic<qint64> m_resultat{ -1 };
    // Last: stopped before the result goes.
    std::unique_ptr<LectureEnFond> m_fil;
};
