/*
 * Pins what tabl returns for bridge-style texts. It reads a decimal comma, signs, exponents,
 * parentheses, ^ and a trailing unit word. Malformed or refused input gives 0 instead of an error.
 * The table holds the exact expected value of each text, including several well-formed expressions
 * that read as 0. The other tests feed junk and very deep nesting and expect no exception and no
 * stack exhaustion.
 */
#include "common/NumericEvaluator.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct Case
{
    const char *text;
    double expected;
};

// Results are compared within 1e-9. For example, '5--3' reads as 5 minus -3 = 8, and '12abc3'
// stops at the letters, giving 12.
constexpr std::array<Case, 28> kCases = { {
    { "", 0 },        { "   ", 0 },     { "abc", 0 },        { "12,34", 12.34 },    { "-12.34", -12.34 },
    { "+5", 5 },      { ".5", 0.5 },    { "1e3", 1000 },     { "12,50 EUR", 12.5 }, { "(1+2)*3", 9 },
    { "2*(3+4", 0 },  { "2*(3+4)", 0 }, { "10/0", 0 },       { "0.004/2", 0 },      { "2^3", 8 },
    { "(-2)^2", 0 },  { "10^14", 0 },   { "5--3", 8 },       { "5+-3", 2 },         { "6*-2", -12 },
    { "12abc3", 12 }, { "1 2", 0 },     { "1++2", 3 },       { "  42  ", 42 },      { "-1250.5", -1250.5 },
    { "3/+2", 1.5 },  { "7-+2", 5 },    { "1.5E-2", 0.015 },
} };

} // namespace

TEST(NumericEvaluator, EvaluatesBridgeTextsTolerantly)
{
    for (const Case &c : kCases)
        EXPECT_NEAR(tabl(QString::fromLatin1(c.text)), c.expected, 1e-9) << "input: «" << c.text << "»";
}

TEST(NumericEvaluator, NeverFailsOnArbitraryBytes)
{
    for (const char *text : { "((((", "))))", "^^^", "1e", "--", "*/", "1/(0)", "(((1)))+" })
        EXPECT_NO_THROW(tabl(QString::fromLatin1(text))) << text;
    EXPECT_DOUBLE_EQ(tabl(QStringLiteral("(1)+2")), 3.0);
    EXPECT_DOUBLE_EQ(tabl(QStringLiteral("(((1)))+")), 0.0); // trailing ")" removed by the cleaning
}

TEST(NumericEvaluator, DeepParenthesesReadAsZeroInsteadOfExhaustingTheStack)
{
    // 200000 nesting levels read as 0, while 20 levels still evaluate (2*3)+1 = 7, so the depth
    // guard lies between the two.
    const QString deep
        = QString(200000, QLatin1Char('(')) + QStringLiteral("1") + QString(200000, QLatin1Char(')'));
    EXPECT_DOUBLE_EQ(tabl(deep), 0.0);
    EXPECT_DOUBLE_EQ(tabl(QString(20, QLatin1Char('(')) + QStringLiteral("2*3")
                          + QString(20, QLatin1Char(')')) + QStringLiteral("+1")),
                     7.0);
}
