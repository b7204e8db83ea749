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
    bool transaction = true;
    try {
        RequetePostgresql::executer(m_pg, QStringLiteral("BEGIN TRANSACTION READ ONLY"));
    } catch (const DbError &) {
        transaction = false; // cancelled, or the server went away: the work meets it and says so
    }
    ATravail(ADb);
    if (!transaction)
        return;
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
        const bool ouverte = db.open();
        pg_conn *pg = nullptr;
        bool abandon = false;
        {
            const std::lock_guard<std::mutex> garde(m_garde);
            abandon = m_abandon;
            if (!abandon && ouverte) {
                try {
                    pg = ConnexionBase::handlePostgresql(db);
                } catch (const DbError &) {
                    db.close(); // handed over closed, as one that could not be opened
                }
                m_pg = pg;
            }
        }
        if (!abandon) {
            if (pg)
                travailler(db, ATravail);
            else
                ATravail(db);
        }
        {
            const std::lock_guard<std::mutex> garde(m_garde);
            m_pg = nullptr;
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(nom);
}
