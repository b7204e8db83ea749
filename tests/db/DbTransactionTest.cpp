#include "db/DbTransaction.h"
#include "db/DbError.h"
#include "db/Moteur.h"
#include "db/SqlQuery.h"
#include "support/TempHome.h"

#include <stdexcept>

namespace {

class DbTransactionTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        SqlQuery::run(db(), QStringLiteral("CREATE TABLE T_ESSAI (v TEXT)"));
    }

    const QSqlDatabase &db() { return dm().UnConnection_dossier(); }
    void inserer(const QString &AValeur)
    {
        SqlQuery::run(db(),
                      QStringLiteral("INSERT INTO T_ESSAI (v) VALUES ('") + AValeur + QStringLiteral("')"));
    }
    QString valeurs()
    {
        const QString liste = moteurDe(db()) == Moteur::Postgresql ? QStringLiteral("string_agg(v, ',')")
                                                                   : QStringLiteral("group_concat(v, ',')");
        return SqlQuery::scalar(db(), QStringLiteral("SELECT COALESCE(") + liste
                                          + QStringLiteral(", '') FROM (SELECT v FROM T_ESSAI ORDER BY v) AS e"))
            .toString();
    }
};

// Inside another transaction, a transaction's commit keeps its work for the enclosing
// one and its failure undoes only its own work; the enclosing one decides for all.
TEST_F(DbTransactionTest, AnInnerTransactionIsPartOfTheEnclosingOne)
{
    {
        DbTransaction externe(db());
        inserer(QStringLiteral("a"));
        {
            DbTransaction interne(db());
            inserer(QStringLiteral("b"));
            interne.commit();
        }
        try {
            DbTransaction interne(db());
            inserer(QStringLiteral("c"));
            throw std::runtime_error("echec");
        } catch (const std::runtime_error &) { }
        EXPECT_EQ(valeurs(), QStringLiteral("a,b"));
        // Rolled back: the inner commit kept nothing on its own.
    }
    EXPECT_EQ(valeurs(), QString());

    {
        DbTransaction externe(db());
        inserer(QStringLiteral("a"));
        DbTransaction interne(db());
        inserer(QStringLiteral("b"));
        interne.commit();
        externe.commit();
    }
    EXPECT_EQ(valeurs(), QStringLiteral("a,b"));
}

} // namespace
