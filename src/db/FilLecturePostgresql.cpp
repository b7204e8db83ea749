#include "db/FilLecturePostgresql.h"

#include "db/ConnexionBase.h"
#include "db/DbError.h"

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
                ATravail(db);
            {
                const std::lock_guard<std::mutex> garde(m_garde);
                m_pg = nullptr;
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(nom);
}
