#include "db/ComptageEnFond.h"

#include <sqlite3.h>

ComptageEnFond::ComptageEnFond(const QString &ABase, const QString &ASql, Liens ALiens)
    : m_fil(ABase, [this, sql = ASql.toUtf8(), liens = std::move(ALiens)](sqlite3 *ADb) {
        if (ADb)
            compter(ADb, sql, liens);
    })
{ }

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
