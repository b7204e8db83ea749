#include "common/MontantSur.h"
#include "common/FrenchFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

// Every amount is either converted to the cent or refused: beyond the limit, no
// rounding, whatever the conversion (cents, the minor units of any currency).
TEST(MontantSurTest, ConvertsToCentsBelowTheLimitAndRefusesBeyond)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double montant;
        std::optional<qint64> centimes;
        std::optional<qint64> milliemes; // three decimals (TND, KWD)
    } cas[] = {
        { 0.0, 0, 0 },
        { -0.0, 0, 0 },
        { 0.005, 1, 5 },
        { -0.005, -1, -5 },
        { 12.345, 1235, 12345 },
        { 9999999999999.99, 999999999999999, 9999999999999990 },
        { -9999999999999.99, -999999999999999, -9999999999999990 },
        { 1e13, std::nullopt, std::nullopt },
        { -1e13, std::nullopt, std::nullopt },
        { 1e14, std::nullopt, std::nullopt },
        { 1e308, std::nullopt, std::nullopt },
        { -1e308, std::nullopt, std::nullopt },
        { DBL_MAX, std::nullopt, std::nullopt },
        { inf, std::nullopt, std::nullopt },
        { -inf, std::nullopt, std::nullopt },
        { std::nan(""), std::nullopt, std::nullopt },
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.montant);
        EXPECT_EQ(MontantSur::dansLimites(c.montant), c.centimes.has_value());
        qint64 centimes = -42;
        EXPECT_EQ(MontantSur::centimes(c.montant, centimes), c.centimes.has_value());
        EXPECT_EQ(centimes, c.centimes.value_or(-42)) << "left untouched when refused";
        qint64 milliemes = -42;
        EXPECT_EQ(MontantSur::enUnites(c.montant, 3, milliemes), c.milliemes.has_value());
        EXPECT_EQ(milliemes, c.milliemes.value_or(-42));
    }
}

// Shown amounts: those in range rounded to the cent, those beyond (stored by an older
// version) as they are, never turned into "inf" by the rounding.
TEST(MontantSurTest, AmountsBeyondTheLimitAreShownAsStored)
{
    const struct
    {
        double montant;
        const char *texte;
    } cas[] = {
        { 0.005, "0.01" },
        { -0.004, "0.00" },
        { 9999999999999.99, "9999999999999.99" },
        { 1e14, "100000000000000.00" },
        { -1e13, "-10000000000000.00" },
        { 1e307, nullptr }, // 308 digits, not "inf"
        { -DBL_MAX, nullptr },
    };
    for (const auto &c : cas) {
        const QString texte = FrenchFormat::amountPoint(c.montant);
        if (c.texte)
            EXPECT_EQ(texte, QString::fromLatin1(c.texte)) << c.montant;
        else
            EXPECT_EQ(texte.toDouble(), c.montant) << texte.toStdString();
    }
    EXPECT_EQ(MontantSur::texteBrut(1e14), QStringLiteral("1e+14"));
    EXPECT_EQ(MontantSur::texteBrut(-12345678901234.5), QStringLiteral("-12345678901234.5"));
}
