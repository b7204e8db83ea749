/*
 * Checks that the synchronisation's look-ups on T_ECRITURES are answered through indexes. Each
 * statement is run through SQLite's EXPLAIN QUERY PLAN on the folder's connection, and the plan
 * text must contain a given fragment. A second test removes those indexes and leaves an obsolete
 * one in their place. It then checks that another data module opened on the same folder ends with
 * exactly the expected set of idx_ecritures_ indexes. The fixture's plan helper is the only link
 * between the statements and the assertions.
 */
#include "SyncFixture.h"

#include "db/SqlQuery.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// One statement under test and a fragment its plan must contain. The fragment may be an index
// name, "COVERING INDEX" followed by a name, a constraint such as "(iban=?)", or just "INDEX".
struct Requete
{
    // Plain SQL with literal values, since the plan is asked for without any bound parameters.
    const char *sql;
    const char *index;
};

class RequetesIndexeesTest : public SyncFixture
{
protected:
    // Prefixes the statement with EXPLAIN QUERY PLAN and collects column 3 of each plan row, which
    // is SQLite's detail text. The lines are joined with newlines, so a plan with several steps is
    // searched as one string.
    QString plan(const QString &ASql)
    {
        SqlQuery query(dm().UnConnection_dossier(), QStringLiteral("EXPLAIN QUERY PLAN ") + ASql);
        query.exec();
        QStringList lignes;
        while (query.next())
            lignes.append(query.text(3));
        return lignes.join(QLatin1Char('\n'));
    }
};

} // namespace

// The per-run look-ups on the transaction table must not scan it: it holds years of rows.
TEST_F(RequetesIndexeesTest, EngineLookUpsUseAnIndex)
{
    // The template size must equal the number of initialisers, so adding a statement means raising
    // the 8.
    const std::array<Requete, 8> requetes{ {
        { "SELECT MAX(updated_at) AS upd FROM T_ECRITURES WHERE iban = 'FR76'",
          "idx_ecritures_iban_updated" },
        { "SELECT EXISTS (SELECT 1 FROM T_ECRITURES WHERE account_id = '1')", "idx_ecritures_account_iban" },
        { "SELECT account_id, iban FROM T_ECRITURES WHERE account_id > '1' ORDER BY account_id, iban LIMIT 1",
          "COVERING INDEX idx_ecritures_account_iban" },
        { "SELECT iban FROM T_ECRITURES WHERE account_id = '1' AND iban > 'FR' ORDER BY iban LIMIT 1",
          "COVERING INDEX idx_ecritures_account_iban" },
        // A statement's balances read the lines after a day and the first day of an IBAN.
        { "SELECT COALESCE(SUM(CAST(ROUND(amount * 100) AS INTEGER)), 0) FROM T_ECRITURES WHERE iban = "
          "'FR76' "
          "AND COALESCE(deleted, 0) = 0 AND date_ecriture > '2026-01-31'",
          "idx_ecritures_iban_date" },
        { "SELECT MIN(date_ecriture) FROM T_ECRITURES WHERE iban = 'FR76' AND COALESCE(deleted, 0) = 0",
          "idx_ecritures_iban_date" },
        { "SELECT DISTINCT account_id FROM T_ECRITURES WHERE iban = 'FR76' AND account_id IS NOT NULL "
          "AND account_id <> '1'",
          "(iban=?)" },
        { "SELECT date_ecriture, amount, COUNT(*) FROM T_ECRITURES WHERE iban = 'FR76' AND account_id = '1' "
          "GROUP BY date_ecriture, amount",
          "INDEX" },
    } };
    for (const Requete &r : requetes) {
        const QString p = plan(QString::fromUtf8(r.sql));
        // The match is on a substring, so extra plan steps around the required index, such as a
        // temporary B-tree for an ORDER BY or GROUP BY, do not fail the test.
        EXPECT_TRUE(p.contains(QString::fromUtf8(r.index))) << r.sql << "\n" << p.toStdString();
        // Only a plan whose first line is a full scan of the table is refused; a scan that appears
        // in a later step would pass this check.
        EXPECT_FALSE(p.startsWith(QStringLiteral("SCAN T_ECRITURES"))) << r.sql << "\n" << p.toStdString();
    }
}

TEST_F(RequetesIndexeesTest, OlderDatabaseGetsTheIndexesAtTheNextStart)
{
    // An older installation: no engine index, or the account index of an earlier version.
    exec(QStringLiteral("DROP INDEX idx_ecritures_iban_updated"));
    exec(QStringLiteral("DROP INDEX idx_ecritures_account_iban"));
    exec(QStringLiteral("DROP INDEX idx_ecritures_iban_date"));
    exec(QStringLiteral("DROP INDEX idx_ecritures_modif_banque"));
    exec(QStringLiteral("DROP INDEX idx_ecritures_cartes"));
    // The single-column account index stands for an earlier layout. The expected list below leaves
    // it out, so the next opening must drop it, not only create the missing indexes.
    exec(QStringLiteral("CREATE INDEX idx_ecritures_account ON T_ECRITURES (account_id)"));
    // The schema upkeep is observed through a second data module on the same folder, sharing the
    // fixture's manual clock.
    auto ensuite = openAnother(&clock);
    // Two index names are excluded, so the test asserts nothing about them. ORDER BY name gives
    // the alphabetical order that the expected list is written in.
    SqlQuery query(ensuite->UnConnection_dossier(),
                   QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE "
                                  "'idx_ecritures_%' AND name NOT IN ('idx_ecritures_compte_date', "
                                  "'idx_ecritures_export') ORDER BY name"));
    query.exec();
    QStringList noms;
    while (query.next())
        noms.append(query.text(0));
    EXPECT_EQ(
        noms,
        (QStringList{ QStringLiteral("idx_ecritures_account_iban"), QStringLiteral("idx_ecritures_cartes"),
                      QStringLiteral("idx_ecritures_iban_date"), QStringLiteral("idx_ecritures_iban_updated"),
                      QStringLiteral("idx_ecritures_modif_banque") }));
}
