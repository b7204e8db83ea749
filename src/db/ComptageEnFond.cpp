#include "db/ComptageEnFond.h"

#include "db/DbError.h"
#include "db/FilLecturePostgresql.h"
#include "db/FilLectureSeule.h"
#include "db/Moteur.h"
#include "db/SqlQuery.h"

#include <sqlite3.h>

ComptageEnFond::ComptageEnFond(const QSqlDatabase &ADb, const QString &ASql, Liens ALiens)
{
    if (FilLectureSeule::possible(ADb)) {
        m_filSqlite = std::make_unique<FilLectureSeule>(
            ADb.databaseName(), [this, sql = ASql.toUtf8(), liens = std::move(ALiens)](sqlite3 *ADbFil) {
                if (ADbFil)
                    compter(ADbFil, sql, liens);
            });
    } else if (moteurDe(ADb) == Moteur::Postgresql) {
        m_filPostgresql = std::make_unique<FilLecturePostgresql>(
            ADb, [this, sql = ASql, liens = std::move(ALiens)](const QSqlDatabase &ADbFil) {
                if (ADbFil.isOpen())
                    compter(ADbFil, sql, liens);
            });
    }
}

ComptageEnFond::~ComptageEnFond() = default;

void ComptageEnFond::compter(sqlite3 *ADb, const QByteArray &ASql, const Liens &ALiens)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(ADb, ASql.constData(), static_cast<int>(ASql.size()), &stmt, nullptr)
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
}

void ComptageEnFond::compter(const QSqlDatabase &ADb, const QString &ASql, const Liens &ALiens)
{
    try {
        SqlQuery compte(ADb, ASql);
        for (const auto &[nom, valeur] : ALiens) {
            if (ASql.contains(QString::fromLatin1(nom)))
                compte.bind(QString::fromLatin1(nom), valeur);
        }
        compte.exec();
        if (compte.next())
            m_resultat.store(compte.value(0).toLongLong());
    } catch (const DbError &) {
        // Cancelled, or the server went away: the window shows no total.
    }
}
