#include "db/ComptageEnFond.h"

#include <sqlite3.h>

ComptageEnFond::ComptageEnFond(const QString &ABase, const QString &ASql, Liens ALiens)
{
    m_fil = std::thread([this, base = ABase.toUtf8(), sql = ASql.toUtf8(), liens = std::move(ALiens)] {
        compter(base, sql, liens);
    });
}

ComptageEnFond::~ComptageEnFond()
{
    {
        const std::lock_guard<std::mutex> garde(m_garde);
        m_abandon = true;
        if (m_db)
            sqlite3_interrupt(m_db);
    }
    m_fil.join();
}

void ComptageEnFond::compter(const QByteArray &ABase, const QByteArray &ASql, const Liens &ALiens)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(ABase.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
        != SQLITE_OK) {
        sqlite3_close(db);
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
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, ASql.constData(), static_cast<int>(ASql.size()), &stmt, nullptr)
        == SQLITE_OK) {
        for (const auto &[nom, valeur] : ALiens) {
            const int index = sqlite3_bind_parameter_index(stmt, nom.constData());
            const QByteArray texte = valeur.toUtf8();
            if (index > 0)
                sqlite3_bind_text(stmt, index, texte.constData(), static_cast<int>(texte.size()),
                                  SQLITE_TRANSIENT);
        }
        if (sqlite3_step(stmt) == SQLITE_ROW)
            m_resultat.store(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
    {
        const std::lock_guard<std::mutex> garde(m_garde);
        m_db = nullptr;
    }
    sqlite3_close(db);
}
