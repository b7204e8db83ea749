#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

class Curseur;
class FilLecturePostgresql;
class FilLectureSeule;

// A window's long reading in a thread of its own, on a connection of its own to the
// database of the window's: SQLite's file opened read-only, or a clone of the PostgreSQL
// connection in a read-only transaction. The window goes on answering meanwhile.
// Destroying it interrupts the statement running there and waits for the work's end.
class LectureEnFond final
{
public:
    // Makes a statement on the thread's connection.
    using Ouvrir = std::function<std::unique_ptr<Curseur>(const QString &ASql)>;
    // Called in the thread; AOuvrir is empty when the thread could not open its connection.
    using Travail = std::function<void(const Ouvrir &AOuvrir)>;

    LectureEnFond(const QSqlDatabase &ADb, Travail ATravail);
    ~LectureEnFond();
    LectureEnFond(const LectureEnFond &) = delete;
    LectureEnFond &operator=(const LectureEnFond &) = delete;

    // A database a thread can reach on its own: an SQLite file (not ":memory:") or a
    // PostgreSQL server.
    static bool possible(const QSqlDatabase &ADb);

private:
    std::unique_ptr<FilLectureSeule> m_sqlite;
    std::unique_ptr<FilLecturePostgresql> m_postgresql;
};
