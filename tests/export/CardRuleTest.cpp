// The card rule says the same in C++ and in SQL, NULL columns included, so a line never
// lands in both the statements and the card accounting, nor in neither.
#include "support/TempHome.h"

#include "db/SqlQuery.h"
#include "export/CardRule.h"

#include <gtest/gtest.h>

#include <optional>

class CardRuleTest : public TempHomeTest
{
};

TEST_F(CardRuleTest, AgreesInCodeAndInSql)
{
    // Each case pairs an account type and a bank name, either possibly absent, with whether the
    // line counts as a card line. std::nullopt becomes an SQL NULL in the table and an empty
    // QString for the C++ rule.
    const struct
    {
        std::optional<QString> type;
        std::optional<QString> banque;
        bool carte;
    } cases[] = {
        { QStringLiteral("card"), QStringLiteral("BNP Paribas"), true },
        { QStringLiteral("CARD"), std::nullopt, true },
        { QStringLiteral(" Card "), QStringLiteral("BNP Paribas"), true },
        { QStringLiteral("checking"), QStringLiteral("BNP Paribas / carte Visa"), true },
        { std::nullopt, QStringLiteral("Qonto / CARTE"), true },
        { QStringLiteral("checking"), QStringLiteral("Crédit Mutuel"), false },
        { QStringLiteral("cards"), QStringLiteral("Carte Blanche"), false },
        { std::nullopt, std::nullopt, false },
    };
    const QSqlDatabase &db = dm().UnConnection_dossier();
    SqlQuery::run(db,
                  QStringLiteral("CREATE TEMP TABLE regle (n INTEGER, account_type TEXT, bank_name TEXT)"));
    // n numbers the rows so the second loop reads back the row of the same case: case k is
    // inserted with n = k and selected with WHERE n = k.
    int n = 0;
    for (const auto &c : cases) {
        SqlQuery insert(db, QStringLiteral("INSERT INTO regle VALUES (:n, :t, :b)"));
        insert.bind(QStringLiteral(":n"), n++);
        // An absent value binds an empty QVariant, which is stored as NULL. This lets the NULL
        // cases test the SQL text where three-valued logic could make a line neither card nor not
        // card.
        insert.bind(QStringLiteral(":t"), c.type ? QVariant(*c.type) : QVariant());
        insert.bind(QStringLiteral(":b"), c.banque ? QVariant(*c.banque) : QVariant());
        insert.exec();
    }
    n = 0;
    for (const auto &c : cases) {
        const QString ligne = QStringLiteral(" FROM regle WHERE n = ") + QString::number(n++);
        // n has already been incremented here, so the number printed on a failure is the case's
        // position counted from 1.
        EXPECT_EQ(CardRule::isCard(c.type.value_or(QString()), c.banque.value_or(QString())), c.carte) << n;
        // The SQL results are read with toInt(), and a NULL reads as 0. For the all-NULL case,
        // sqlIsNotCard must therefore really give 1, not NULL, for the check to pass.
        EXPECT_EQ(SqlQuery::scalar(db, QStringLiteral("SELECT ") + CardRule::sqlIsCard() + ligne).toInt(),
                  int(c.carte))
            << n;
        // The not-card text is checked against the negation, so every case lands in exactly one of
        // the two SQL selections.
        EXPECT_EQ(SqlQuery::scalar(db,
                                   QStringLiteral("SELECT ")
                                       + CardRule::sqlIsNotCard(QStringLiteral("account_type"),
                                                                QStringLiteral("bank_name"))
                                       + ligne)
                      .toInt(),
                  int(!c.carte))
            << n;
    }
}
