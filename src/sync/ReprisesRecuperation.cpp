/*
 * Keeps one resume point per account id in T_REPRISES_RECUPERATION: Lire returns it or nothing,
 * Enregistrer inserts or replaces it, and Effacer removes it. Every call makes sure the table
 * exists first, so callers need no setup step and can call them in any order.
 */
#include "sync/ReprisesRecuperation.h"

#include "db/DataModule.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"

void ReprisesRecuperation::EnsureTable()
{
    m_dm.AssurerTable(SchemaSql::tableReprisesRecuperation());
}

std::optional<ReprisesRecuperation::Reprise> ReprisesRecuperation::Lire(const QString &AAccountId)
{
    EnsureTable();
    SqlQuery query(
        m_dm.UnConnection_dossier(),
        QStringLiteral("SELECT since, date_limite FROM T_REPRISES_RECUPERATION WHERE account_id = :acc"));
    query.bind(QStringLiteral(":acc"), AAccountId).exec();
    if (!query.next())
        return std::nullopt;
    // Columns come back in the SELECT's order: since first, then date_limite.
    return Reprise{ query.text(0), query.text(1) };
}

void ReprisesRecuperation::Enregistrer(const QString &AAccountId, const QString &AIban,
                                       const Reprise &AReprise)
{
    EnsureTable();
    // The upsert means a second save for the same account id overwrites its iban, since,
    // date_limite and timestamp instead of failing on the key.
    SqlQuery query(
        m_dm.UnConnection_dossier(),
        QStringLiteral("INSERT INTO T_REPRISES_RECUPERATION (account_id, iban, since, date_limite, date_maj) "
                       "VALUES (:acc, :iban, :since, :lim, :maj) ON CONFLICT (account_id) DO UPDATE "
                       "SET iban = excluded.iban, since = excluded.since, "
                       "date_limite = excluded.date_limite, date_maj = excluded.date_maj"));
    query.bind(QStringLiteral(":acc"), AAccountId)
        .bind(QStringLiteral(":iban"), AIban)
        .bind(QStringLiteral(":since"), AReprise.since)
        .bind(QStringLiteral(":lim"), AReprise.dateLimite)
        .bind(QStringLiteral(":maj"), m_dm.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .exec();
}

void ReprisesRecuperation::Effacer(const QString &AAccountId)
{
    EnsureTable();
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("DELETE FROM T_REPRISES_RECUPERATION WHERE account_id = :acc"));
    query.bind(QStringLiteral(":acc"), AAccountId).exec();
}

QString ReprisesRecuperation::PlusAncien(const QString &A, const QString &B)
{
    // An empty point means the whole history, so it beats any other: an empty A with any B gives
    // empty.
    if (A.isEmpty() || B.isEmpty())
        return {};
    // The texts compare character by character, so the earlier point wins only when both use one
    // fixed-width format.
    return A < B ? A : B;
}
