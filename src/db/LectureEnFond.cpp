/*
 * Chooses the reading thread by engine: FilLecturePostgresql for a PostgreSQL connection,
 * otherwise FilLectureSeule on the SQLite file. Exactly one member is set. Either way the caller's
 * work is wrapped in a lambda. Given the thread's connection, it passes the work a factory of
 * Curseur objects on that connection, or an empty factory when the connection could not be opened.
 */
#include "db/LectureEnFond.h"

#include "db/Curseur.h"
#include "db/FilLecturePostgresql.h"
#include "db/FilLectureSeule.h"
#include "db/Moteur.h"

LectureEnFond::LectureEnFond(const QSqlDatabase &ADb, Travail ATravail)
{
    if (moteurDe(ADb) == Moteur::Postgresql) {
        m_postgresql = std::make_unique<FilLecturePostgresql>(
            ADb, [travail = std::move(ATravail)](const QSqlDatabase &ADbFil) {
                if (!ADbFil.isOpen()) {
                    travail({});
                    return;
                }
                // The factory captures a reference to ADbFil, so it may be used only while this
                // call runs.
                travail([&ADbFil](const QString &ASql) { return std::make_unique<Curseur>(ADbFil, ASql); });
            });
        return;
    }
    m_sqlite = std::make_unique<FilLectureSeule>(
        ADb.databaseName(), [travail = std::move(ATravail)](sqlite3 *ADbFil) {
            if (!ADbFil) {
                travail({});
                return;
            }
            travail([ADbFil](const QString &ASql) { return std::make_unique<Curseur>(ADbFil, ASql); });
        });
}

LectureEnFond::~LectureEnFond() = default;

bool LectureEnFond::possible(const QSqlDatabase &ADb)
{
    return moteurDe(ADb) == Moteur::Postgresql || FilLectureSeule::possible(ADb);
}
