/*
 * Runs reading work on a thread that opens its own read-only SQLite connection to the database
 * file. The destructor raises the abandon flag and interrupts the connection under the mutex, so
 * work not yet started is skipped and a running statement fails; it then joins the thread.
 */
#include "db/FilLectureSeule.h"

#include "db/Moteur.h"

#include <sqlite3.h>

FilLectureSeule::FilLectureSeule(const QString &ABase, Travail ATravail)
{
    m_fil = std::thread(
        [this, base = ABase.toUtf8(), travail = std::move(ATravail)] { executer(base, travail); });
}

FilLectureSeule::~FilLectureSeule()
{
    {
        const std::lock_guard<std::mutex> garde(m_garde);
        m_abandon = true;
        if (m_db)
            sqlite3_interrupt(m_db);
    }
    m_fil.join();
}

bool FilLectureSeule::possible(const QSqlDatabase &ADb)
{
    const QString base = ADb.databaseName();
    return moteurDe(ADb) == Moteur::Sqlite && !base.isEmpty() && base != QLatin1String(":memory:")
        && !base.startsWith(QLatin1String("file:"));
}

void FilLectureSeule::executer(const QByteArray &ABase, const Travail &ATravail)
{
    sqlite3 *db = nullptr;
    // One thread uses the connection: no mutex on each call.
    if (sqlite3_open_v2(ABase.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        // sqlite3_open_v2 can hand back a connection even when it fails, so it is closed before
        // the work is told with nullptr.
        sqlite3_close(db);
        ATravail(nullptr);
        return;
    }
    {
        const std::lock_guard<std::mutex> garde(m_garde);
        if (m_abandon) {
            sqlite3_close(db);
            return;
        }
        m_db = db;
    }
    sqlite3_busy_timeout(db, 5000);
    ATravail(db);
    {
        const std::lock_guard<std::mutex> garde(m_garde);
        m_db = nullptr;
    }
    sqlite3_close(db);
}
