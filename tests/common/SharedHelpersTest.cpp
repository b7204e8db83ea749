/*
 * Covers small shared helpers. DayNumber turns date-times into fractional day counts and back.
 * FrenchFormat formats and parses dates and two-decimal amounts. AnsiText converts between text
 * and Windows-1252 bytes, with '?' for anything the code page lacks. AtomicFile writes a whole
 * file or reports a French error. Each test pins concrete inputs to exact outputs, and the
 * amount-bytes test adds a seeded random sweep so the byte and text forms are compared over
 * thousands of values.
 */
#include "common/AnsiText.h"
#include "common/AtomicFile.h"
#include "common/DayNumber.h"
#include "common/FrenchFormat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

TEST(DayNumber, CountsFromDecember1899)
{
    EXPECT_DOUBLE_EQ(DayNumber::fromDateTime(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    // Two whole days after day 0, plus half a day at noon, give 2.5.
    EXPECT_DOUBLE_EQ(DayNumber::fromDateTime(QDateTime(QDate(1900, 1, 1), QTime(12, 0))), 2.5);
    const QDateTime t(QDate(2024, 3, 5), QTime(14, 30, 15));
    EXPECT_EQ(DayNumber::toDateTime(DayNumber::fromDateTime(t)), t);
    // An invalid date-time counts as 0 rather than failing.
    EXPECT_EQ(DayNumber::fromDateTime(QDateTime()), 0.0);
}

TEST(FrenchFormat, DatesAndAmounts)
{
    EXPECT_EQ(FrenchFormat::sqlDate(QDate(2024, 3, 5)), QStringLiteral("2024-03-05"));
    EXPECT_EQ(FrenchFormat::sqlTime(QTime(7, 5, 9)), QStringLiteral("07:05:09"));
    EXPECT_EQ(FrenchFormat::displayDate(QDate(2024, 3, 5)), QStringLiteral("05/03/2024"));
    EXPECT_FALSE(FrenchFormat::parseSqlDate(QStringLiteral("2024-02-30")).isValid());
    EXPECT_EQ(FrenchFormat::parseDisplayDate(QStringLiteral("31/12/2024")), QDate(2024, 12, 31));
    EXPECT_EQ(FrenchFormat::amountPoint(-12.5), QStringLiteral("-12.50"));
    EXPECT_EQ(FrenchFormat::amountComma(45.9), QStringLiteral("45,90"));
    // A negative amount that rounds to zero shows no minus sign.
    EXPECT_EQ(FrenchFormat::amountPoint(-0.001), QStringLiteral("0.00"));
    // 0.125 rounds up to 0.13 at the cent.
    EXPECT_EQ(FrenchFormat::amountPoint(0.125), QStringLiteral("0.13"));
    EXPECT_EQ(FrenchFormat::amountPoint(-1234567.5), QStringLiteral("-1234567.50"));
    double v = 0;
    EXPECT_TRUE(FrenchFormat::parseAmount(QStringLiteral("-12,30"), v));
    EXPECT_DOUBLE_EQ(v, -12.3);
    // A space used as a thousands separator is refused, so the text must be a bare number.
    EXPECT_FALSE(FrenchFormat::parseAmount(QStringLiteral("12 000"), v));
    EXPECT_FALSE(FrenchFormat::parseAmount(QStringLiteral("abc"), v));
}

// The byte form written in statement lines is the text form, whatever the amount.
TEST(FrenchFormat, AmountBytesAreTheAmountText)
{
    // Edge values: signed zeros, halves at the third decimal, a value beyond the 2^53
    // exact-integer range, huge and subnormal values, both infinities and NaN.
    std::vector<double> montants = { 0.0,
                                     -0.0,
                                     0.005,
                                     -0.005,
                                     0.125,
                                     -0.125,
                                     2.675,
                                     1.005,
                                     12.345,
                                     -62.35,
                                     2350.80,
                                     1e15 + 0.25,
                                     -9007199254740993.0,
                                     1e22,
                                     -1e300,
                                     5e-324,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     std::nan("") };
    // A fixed seed gives the same 4000 random amounts on every run, so a failure can be replayed.
    std::mt19937_64 hasard(20261213);
    std::uniform_int_distribution<std::int64_t> centimes(-1'000'000'000, 1'000'000'000);
    std::uniform_real_distribution<double> reels(-1e7, 1e7);
    for (int i = 0; i < 2000; ++i) {
        // Whole cents divided by 100 give realistic two-decimal amounts; the second draw adds
        // arbitrary reals.
        montants.push_back(double(centimes(hasard)) / 100.0);
        montants.push_back(reels(hasard));
    }
    for (const double m : montants) {
        // The leading x checks that appendAmountPoint appends to the buffer rather than replacing
        // it.
        QByteArray octets("x");
        FrenchFormat::appendAmountPoint(octets, m);
        EXPECT_EQ(octets, "x" + FrenchFormat::amountPoint(m).toLatin1()) << m;
    }
}

TEST(AnsiText, EncodesWindows1252WithQuestionMarks)
{
    EXPECT_EQ(AnsiText::encode(QStringLiteral("Café €")), QByteArray("Caf\xE9 \x80"));
    EXPECT_EQ(AnsiText::encode(QStringLiteral("œ’…")), QByteArray("\x9C\x92\x85"));
    EXPECT_EQ(AnsiText::encode(QStringLiteral("Ω")), QByteArray("?"));
    EXPECT_EQ(AnsiText::encode(QString::fromUtf8("\xF0\x9F\x98\x80")), QByteArray("?")); // one emoji, one '?'
    EXPECT_EQ(AnsiText::decode(QByteArray("Caf\xE9 \x80")), QStringLiteral("Café €"));
    // encodeLines ends every line, the last included, with CR LF.
    EXPECT_EQ(AnsiText::encodeLines({QStringLiteral("a"), QStringLiteral("é")}), QByteArray("a\r\n\xE9\r\n"));
}

// Appending on one line gives what encoding the text with every CR LF, then every CR
// and LF, replaced by a space gives; appended after what the buffer already holds.
TEST(AnsiText, AppendsOnOneLineLikeReplacingBreaksFirst)
{
    struct Cas
    {
        const char *utf8;
        QByteArray attendu;
    };
    // Tracing "\r\r\n\n\r": the lone CR, the CR LF pair, the LF and the final CR give four spaces,
    // the pair counting as one.
    const Cas cas[] = {
        { "", QByteArray(">") },
        { "a\r\nb", QByteArray(">a b") },
        { "\r\r\n\n\r", QByteArray(">    ") },
        { "\n\r\nfin\r", QByteArray(">  fin ") },
        { "Caf\xC3\xA9\r\n\xE2\x82\xAC", QByteArray(">Caf\xE9 \x80") },
        { "\xF0\x9F\x98\x80\n\xCE\xA9", QByteArray(">? ?") },
    };
    for (const Cas &c : cas) {
        const QString texte = QString::fromUtf8(c.utf8);
        QByteArray surUneLigne(">");
        AnsiText::appendOnOneLine(surUneLigne, texte);
        EXPECT_EQ(surUneLigne, c.attendu) << c.utf8;
        QString remplace = texte;
        // CR LF is replaced first so the pair becomes one space, not two.
        remplace.replace(QLatin1String("\r\n"), QLatin1String(" "));
        remplace.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        EXPECT_EQ(surUneLigne, ">" + AnsiText::encode(remplace)) << c.utf8;
        QByteArray tel(">");
        // Plain append keeps the breaks, matching encode of the unchanged text.
        AnsiText::append(tel, texte);
        EXPECT_EQ(tel, ">" + AnsiText::encode(texte)) << c.utf8;
    }
}

TEST(AtomicFile, WritesWholeFileOrReportsInFrench)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/out.csv");
    QString error;
    ASSERT_TRUE(AtomicFile::write(path, QByteArray("abc"), error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("abc"));
    // A missing parent folder makes the write fail with the French message.
    EXPECT_FALSE(AtomicFile::write(dir.path() + QStringLiteral("/absent/out.csv"), QByteArray("x"), error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Impossible de créer le fichier"))) << error.toStdString();
    // Only out.csv remains: neither the successful nor the failed write leaves a temporary file
    // beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("out.csv")});
}
