/*
 * Tests a folder-backed store of transaction batches. Deposer moves a whole table of rows into the
 * store and leaves the table empty, and lot(i) reads batch i back. nombre and total count batches
 * and rows, exclureComptes removes every row of the given account ids, and periodes lists the
 * account/IBAN pairs that remain. The tests cover a field-by-field round trip that keeps null
 * apart from empty text and keeps invalid dates invalid, re-reading batches in any order after
 * exclusions, an empty folder, and an error on the first deposit into a folder that cannot be
 * used.
 */
#include "sync/ReserveTransactions.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The description holds non-ASCII letters, a dash and typographic quotes, so the round trip also
// exercises text encoding. The amount and its text form agree.
TransactionBridge ligne(const QString &AId, const QString &AAccountId, const QString &AIban)
{
    TransactionBridge t;
    t.id = AId;
    t.account_id = AAccountId;
    t.iban = AIban;
    t.date = QDate(2026, 3, 1);
    t.description = QStringLiteral("PRLV SEPA URSSAF — « été »");
    t.amount = -1234.56;
    t.amount_txt = QStringLiteral("-1234.56");
    return t;
}

// Keeps the ids in batch order, so comparisons check both which rows come back and their order.
std::vector<QString> ids(const TableTransactions &ALignes)
{
    std::vector<QString> resultat;
    for (const TransactionBridge &t : ALignes)
        resultat.push_back(t.id);
    return resultat;
}

class ReserveTransactionsTest : public ::testing::Test
{
protected:
    // Declared before reserve, so the temporary folder already exists when reserve is built from
    // its path; members are initialised in declaration order.
    QTemporaryDir dossier;
    ReserveTransactions reserve{ dossier.path() };
};

// Every field comes back as it went, a null text as null and an empty one as empty
// (the columns store NULL for the first), an invalid date as invalid.
TEST_F(ReserveTransactionsTest, ARowComesBackFieldForField)
{
    TransactionBridge complete = ligne(QStringLiteral("t1"), QStringLiteral("1001"), QStringLiteral("FR76A"));
    complete.item_id = QStringLiteral("77");
    complete.bank_name = QStringLiteral("Crédit Agricole");
    complete.account_name = QStringLiteral("");
    complete.updated_at = QStringLiteral("2026-03-02T10:00:00.000Z");
    complete.future = true;
    TransactionBridge sansDate = ligne(QStringLiteral("t2"), QStringLiteral("1001"), QStringLiteral("FR76A"));
    sansDate.date = QDate();
    sansDate.deleted = true;
    TableTransactions table;
    table.push_back(complete);
    table.push_back(sansDate);
    // Deposer takes the rows, which is why the later test can push b1 onto the same table and have
    // only b1 in the second batch.
    reserve.Deposer(table);
    EXPECT_TRUE(table.empty());

    const TableTransactions &relue = reserve.lot(0);
    ASSERT_EQ(relue.size(), 2u);
    const TransactionBridge &a = relue[0];
    EXPECT_EQ(a.id, complete.id);
    EXPECT_EQ(a.item_id, complete.item_id);
    EXPECT_EQ(a.bank_name, complete.bank_name);
    EXPECT_EQ(a.description, complete.description);
    // account_name was set to an empty string while provider_description was left null; the store
    // must keep the two apart.
    EXPECT_FALSE(a.account_name.isNull());
    EXPECT_TRUE(a.account_name.isEmpty());
    EXPECT_TRUE(a.provider_description.isNull());
    EXPECT_EQ(a.date, complete.date);
    EXPECT_DOUBLE_EQ(a.amount, complete.amount);
    EXPECT_EQ(a.updated_at, complete.updated_at);
    EXPECT_TRUE(a.future);
    EXPECT_FALSE(a.deleted);
    // The second row had an invalid date and deleted set, and both come back as given.
    EXPECT_FALSE(relue[1].date.isValid());
    EXPECT_TRUE(relue[1].deleted);
}

// Batches are read in any order and as often as needed; dropped accounts leave every
// batch and the totals.
TEST_F(ReserveTransactionsTest, BatchesReadAgainWithoutTheDroppedAccounts)
{
    TableTransactions table;
    table.push_back(ligne(QStringLiteral("a1"), QStringLiteral("1"), QStringLiteral("FR76A")));
    table.push_back(ligne(QStringLiteral("a2"), QStringLiteral("2"), QStringLiteral("FR76A")));
    table.push_back(ligne(QStringLiteral("a3"), QStringLiteral("1"), QStringLiteral("FR76A")));
    reserve.Deposer(table);
    // The first Deposer emptied the table, so this batch holds only b1. That gives 2 batches and 3
    // + 1 = 4 rows in total.
    table.push_back(ligne(QStringLiteral("b1"), QStringLiteral("3"), QStringLiteral("FR76B")));
    reserve.Deposer(table);
    ASSERT_EQ(reserve.nombre(), 2u);
    EXPECT_EQ(reserve.total(), 4u);

    EXPECT_EQ(ids(reserve.lot(1)), std::vector<QString>{ QStringLiteral("b1") });
    EXPECT_EQ(ids(reserve.lot(0)),
              (std::vector<QString>{ QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3") }));

    // Account 1 owns a1 and a3 and account 9 owns nothing, so 2 rows go. The next call for account
    // 1 finds none, and the total falls from 4 to 2.
    EXPECT_EQ(reserve.exclureComptes({ QStringLiteral("1"), QStringLiteral("9") }), 2u);
    EXPECT_EQ(reserve.exclureComptes({ QStringLiteral("1") }), 0u); // already gone
    EXPECT_EQ(reserve.total(), 2u);
    EXPECT_EQ(ids(reserve.lot(0)), std::vector<QString>{ QStringLiteral("a2") });
    EXPECT_EQ(ids(reserve.lot(1)), std::vector<QString>{ QStringLiteral("b1") });
    std::vector<QString> periodes;
    // After the exclusion, only account 2 on the first IBAN and account 3 on the second remain as
    // periods.
    for (const PeriodeCompte &p : reserve.periodes())
        periodes.push_back(p.accountId + QLatin1Char('@') + p.iban);
    EXPECT_EQ(periodes, (std::vector<QString>{ QStringLiteral("2@FR76A"), QStringLiteral("3@FR76B") }));
}

// The file has no name from its opening: nothing is left in the folder, even by a
// killed run.
TEST_F(ReserveTransactionsTest, TheFolderHoldsNoFile)
{
    TableTransactions table;
    table.push_back(ligne(QStringLiteral("a1"), QStringLiteral("1"), QStringLiteral("FR76A")));
    reserve.Deposer(table);
    // Hidden entries are listed too, so a dot-file left in the folder would also fail the check.
    EXPECT_TRUE(QDir(dossier.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(reserve.lot(0).size(), 1u);
}

// A folder where nothing can be created fails the run before any row is stored.
TEST(ReserveTransactionsErreurTest, AnUnwritableFolderIsAnError)
{
    // /proc is a kernel-provided tree in which such a directory cannot be created, so the first
    // deposit must throw std::runtime_error.
    ReserveTransactions reserve(QStringLiteral("/proc/tresoline-absent"));
    TableTransactions table;
    table.push_back(ligne(QStringLiteral("a1"), QStringLiteral("1"), QStringLiteral("FR76A")));
    EXPECT_THROW(reserve.Deposer(table), std::runtime_error);
}

} // namespace
