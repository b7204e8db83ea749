/*
 * Checks the key CleNormalisee builds from an IBAN, a date, an amount and a description. The four
 * parts are joined by '|': the text parts are trimmed and upper-cased, the date is in ISO form,
 * and the amount takes the form FrenchFormat::amountComma gives. Each test varies one part against
 * fixed values and states which inputs must share a key; the table cases print both keys when they
 * fail.
 */
#include "sync/CleNormalisee.h"

#include "SyncFixture.h"
#include "common/FrenchFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace {

const QString kIban = QStringLiteral("FR7630001007941234567890185");
const QDate kJour(2026, 3, 3);

// One case: two descriptions and whether their keys must be equal.
struct PaireDescriptions
{
    const char *a;
    const char *b;
    bool memeCle;
};

} // namespace

TEST(CleNormaliseeTest, FormatOfTheFourParts)
{
    // Trace: "  Carte x. " is upper-cased, its '.' becomes a space and trimming drops the spaces
    // at both ends, leaving "CARTE X"; -12.5 becomes "-12,50".
    EXPECT_EQ(CleNormalisee(QStringLiteral("  fr76abc "), kJour, -12.5, QStringLiteral("  Carte x. ")),
              QStringLiteral("FR76ABC|2026-03-03|-12,50|CARTE X"));
    // A transaction without date counts as the zero date.
    EXPECT_EQ(CleNormalisee(kIban, QDate(), 0.0, QString()), kIban + QStringLiteral("|1899-12-30|0,00|"));
}

TEST(CleNormaliseeTest, DescriptionsThatOnlyDifferInCaseMarksOrSpacesShareTheKey)
{
    // The four marks are '.', ',', '-' and the apostrophe. Runs of spaces then shrink to one, so
    // "CB - CARREFOUR" gives "CB   CARREFOUR" and then "CB CARREFOUR".
    const std::array<PaireDescriptions, 10> cases{{
        {"prlv sepa edf", "PRLV SEPA EDF", true},
        {"PRLV.SEPA,EDF-FACTURE'01", "PRLV SEPA EDF FACTURE 01", true},
        {"CB   CARREFOUR  ", "CB CARREFOUR", true},
        {"CB - CARREFOUR", "CB CARREFOUR", true},
        {"...CARREFOUR...", "CARREFOUR", true},
        {"Vir. M. Dupont", "VIR M DUPONT", true},
        {"\xc3\xa9picerie", "\xc3\x89PICERIE", false},     // accented letters keep their case
        {"CB CARREFOUR", "CB CARREFOUR2", false},
        {"CB/CARREFOUR", "CB CARREFOUR", false},           // only the four marks become spaces
        {"CB\tCARREFOUR", "CB CARREFOUR", false},
    }};
    for (const PaireDescriptions &c : cases) {
        const QString a = CleNormalisee(kIban, kJour, 10.0, QString::fromUtf8(c.a));
        const QString b = CleNormalisee(kIban, kJour, 10.0, QString::fromUtf8(c.b));
        EXPECT_EQ(a == b, c.memeCle) << c.a << " / " << c.b << " -> " << a.toStdString() << " / " << b.toStdString();
    }
}

TEST(CleNormaliseeTest, AmountIsWrittenAsTheFrenchTwoDecimalForm)
{
    // Signed zero, half-cent values and 0.1 + 0.2 must round exactly as amountComma does;
    // section(…, 2, 2) picks the third part of the key.
    for (const double montant : {0.0, -0.0, -0.004, 0.005, 12.5, -12.345, 1234567.891, -1480.0, 0.1 + 0.2}) {
        const QString cle = CleNormalisee(kIban, kJour, montant, QString());
        EXPECT_EQ(cle.section(QLatin1Char('|'), 2, 2), FrenchFormat::amountComma(montant)) << montant;
    }
}

TEST(CleNormaliseeTest, IbanDateAndAmountSeparateKeys)
{
    const QString base = CleNormalisee(kIban, kJour, 10.0, QStringLiteral("X"));
    // 10.001 and 10.0 both write "10,00", and letter case is ignored, so this key matches; an
    // amount a cent apart or of the other sign does not.
    EXPECT_EQ(base, CleNormalisee(kIban.toLower(), kJour, 10.001, QStringLiteral("x")));
    EXPECT_NE(base, CleNormalisee(kIban + QStringLiteral("CB01"), kJour, 10.0, QStringLiteral("X")));
    EXPECT_NE(base, CleNormalisee(kIban, kJour.addDays(1), 10.0, QStringLiteral("X")));
    EXPECT_NE(base, CleNormalisee(kIban, kJour, -10.0, QStringLiteral("X")));
    EXPECT_NE(base, CleNormalisee(kIban, kJour, 10.01, QStringLiteral("X")));
}

// An amount out of range (a line stored by an older version) keeps its own text: its key
// is built without overflow and never meets the key of a readable amount.
TEST(CleNormaliseeTest, AnAmountOutOfRangeKeepsItsOwnText)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        double montant;
        const char *texte;
    } cas[] = {
        { 1e13, "1e+13" }, { -1e14, "-1e+14" }, { 1e308, "1e+308" }, { inf, "inf" }, { -inf, "-inf" },
    };
    // The check after the loop shows that 9999999999999.99 still takes the comma form, so the
    // switch to this text lies above it.
    for (const auto &c : cas) {
        const QString cle = CleNormalisee(kIban, kJour, c.montant, QStringLiteral("X"));
        EXPECT_EQ(cle.section(QLatin1Char('|'), 2, 2), QString::fromLatin1(c.texte)) << c.montant;
    }
    EXPECT_EQ(CleNormalisee(kIban, kJour, 9999999999999.99, QString()).section(QLatin1Char('|'), 2, 2),
              QStringLiteral("9999999999999,99"));
}
