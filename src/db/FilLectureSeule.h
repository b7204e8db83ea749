#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <mutex>
#include <thread>

struct sqlite3;

// Runs a piece of reading work in a thread of its own, on its own read-only connection
// to the database file, so that a window goes on answering while a large selection is
// read or counted. Destroying it interrupts the work and waits for its end.
class FilLectureSeule final
{
public:
    // Called in the thread with the open connection, or with nullptr when the file
    // could not be opened. A statement interrupted by the destruction fails there.
    using Travail = std::function<void(sqlite3 *)>;

    FilLectureSeule(const QString &ABase, Travail ATravail);
    ~FilLectureSeule();
    FilLectureSeule(const FilLectureSeule &) = delete;
    FilLectureSeule &operator=(const FilLectureSeule &) = delete;

    // True for a connection whose database the thread can open on its own: an SQLite
    // file, not ":memory:".
    static bool possible(const QSqlDatabase &ADb);

private:
    void executer(const QByteArray &ABase, const Travail &ATravail);

    std::mutex m_garde; // guards m_db against the interruption
    sqlite3 *m_db = nullptr;
    bool m_abandon = false;
    std::thread m_fil;
};
