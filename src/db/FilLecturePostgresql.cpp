#include "db/FilLecturePostgresql.h"

#include "db/ConnexionBase.h"
#include "db/DbError.h"
#include "db/RequetePostgresql.h"

#include <QUuid>

#include <libpq-fe.h>

FilLecturePostgresql::FilLecturePostgresql(const QSqlDatabase &ADb, Travail ATravail)
{
    m_fil = std::thread([this, origine = ADb.connectionName(), travail = std::move(ATravail)] {
        executer(origine, travail);
    });
}

FilLecturePostgresql::~FilLecturePostgresql()
{
    {
        const std::lock_guard<std::mutex> garde(m_garde);
        m_abandon = true;
        if (m_pg) {
            if (PGcancel *annulation = PQgetCancel(m_pg)) {
                char erreur[256];
                PQcancel(annulation, erreur, sizeof erreur);
                PQfreeCancel(annulation);
            }
        }
    }
    m_fil.join();
}

// One read-only transaction: a cursor held over the work streams its rows instead of
// being stored whole on the server, and the work sees one state of the books.
void FilLecturePostgresql::travailler(const QSqlDatabase &ADb, const Travail &ATravail)
{
    try {
        RequetePostgresql::executer(m_pg, QStringLiteral("BEGIN TRANSACTION READ ONLY"));
    } catch (const DbError &) {
        return; // cancelled, or the server went away: nothing read
    }
    ATravail(ADb);
    try {
        RequetePostgresql::executer(m_pg, QStringLiteral("COMMIT"));
    } catch (const DbError &) {
        // Nothing was written; the transaction ends with the connection.
    }
}

void FilLecturePostgresql::executer(const QString &AOrigine, const Travail &ATravail)
{
    const QString nom = QStringLiteral("tresoline_fil_") + QUuid::createUuid().toString(QUuid::Id128);
    {
        // Made and opened in this thread, which alone uses it.
        QSqlDatabase db = QSqlDatabase::cloneDatabase(AOrigine, nom);
        if (db.open()) {
            bool abandon = false;
            {
                const std::lock_guard<std::mutex> garde(m_garde);
                abandon = m_abandon;
                if (!abandon) {
                    try {
                        m_pg = ConnexionBase::handlePostgresql(db);
                    } catch (const DbError &) {
                        abandon = true;
                    }
                }
            }
            if (!abandon)
                travailler(db, ATravail);
            {
                const std::lock_guard<std::mutex> garde(m_garde);
                m_pg = nullptr;
            }
            db.close();
        } else {
            bool abandon = false;
            {
                const std::lock_guard<std::mutex> garde(m_garde);
                abandon = m_abandon;
            }
            if (!abandon)
                ATravail(db);
        }
    }
    QSqlDatabase::removeDatabase(nom);
}
