#pragma once

#include "db/FilLectureSeule.h"

#include <QString>

#include <atomic>
#include <utility>
#include <vector>

// Counts the rows of a query on its own read-only connection to the database, in a
// thread of its own, while the window reads the same selection: a million lines are
// counted in the time the first ones take to show. Destroying it stops the count.
class ComptageEnFond final
{
public:
    using Liens = std::vector<std::pair<QByteArray, QString>>; // ":name", value

    // ASql is a "SELECT COUNT(*) ..." on the database file ABase.
    ComptageEnFond(const QString &ABase, const QString &ASql, Liens ALiens);

    // The count, -1 while counting or when it could not be made.
    qint64 resultat() const { return m_resultat.load(); }

private:
    void compter(sqlite3 *ADb, const QByteArray &ASql, const Liens &ALiens);

    std::atomic<qint64> m_resultat{ -1 };
    FilLectureSeule m_fil; // last: stopped before the result goes
};
