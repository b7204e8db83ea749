#pragma once

#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <mutex>
#include <thread>

struct pg_conn;

// Runs a piece of reading work in a thread of its own, on a connection of its own to the
// PostgreSQL database of ADb (a clone of it, opened in the thread, the work inside one
// read-only transaction), so that a window goes on answering while a large selection is
// read or counted. Destroying it cancels the statement running there and waits for the
// work's end.
class FilLecturePostgresql final
{
public:
    // Called in the thread with the open clone, or with a closed connection when the clone
    // could not be opened; not called once the destruction has begun.
    using Travail = std::function<void(const QSqlDatabase &)>;

    FilLecturePostgresql(const QSqlDatabase &ADb, Travail ATravail);
    ~FilLecturePostgresql();
    FilLecturePostgresql(const FilLecturePostgresql &) = delete;
    FilLecturePostgresql &operator=(const FilLecturePostgresql &) = delete;

private:
    void executer(const QString &AOrigine, const Travail &ATravail);
    void travailler(const QSqlDatabase &ADb, const Travail &ATravail);

    std::mutex m_garde; // guards m_pg against the cancellation
    pg_conn *m_pg = nullptr;
    bool m_abandon = false;
    std::thread m_fil;
};
