/*
 * Tests the card rule on values in C++, and builds the same test as a bracketed SQL condition on
 * given column names, so queries and in-memory checks agree.
 */
#include "export/CardRule.h"

namespace CardRule {

bool isCard(const QString &AAccountType, const QString &ABankName)
{
    return AAccountType.trimmed().toLower() == QLatin1String("card")
        || ABankName.toUpper().contains(QLatin1String("/ CARTE"));
}

QString sqlIsCard()
{
    return sqlIsCard(QStringLiteral("account_type"), QStringLiteral("bank_name"));
}

QString sqlIsCard(const QString &ATypeColumn, const QString &ABankColumn)
{
    // COALESCE turns a NULL column into empty text, so a NULL type or bank name counts as not card
    // instead of making the condition NULL. This keeps sqlIsNotCard the exact complement.
    return QStringLiteral("(LOWER(TRIM(COALESCE(") + ATypeColumn
        + QStringLiteral(", ''))) = 'card' OR UPPER(COALESCE(") + ABankColumn
        + QStringLiteral(", '')) LIKE '%/ CARTE%')");
}

QString sqlIsNotCard(const QString &ATypeColumn, const QString &ABankColumn)
{
    return QStringLiteral("(LOWER(TRIM(COALESCE(") + ATypeColumn
        + QStringLiteral(", ''))) <> 'card' AND UPPER(COALESCE(") + ABankColumn
        + QStringLiteral(", '')) NOT LIKE '%/ CARTE%')");
}

} // namespace CardRule
