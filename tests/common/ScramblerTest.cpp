/*
 * Checks Scrambler round trips: encrypt yields a stored form unlike the input, and Decrypt turns
 * it back. XorText undoes itself. The stored form is Base64 broken into 76-character lines joined
 * by CR LF. Empty text maps to empty, and Decrypt ignores surrounding blanks and inserted line
 * breaks.
 */
#include "common/Scrambler.h"

#include <QStringList>

#include <gtest/gtest.h>

TEST(Scrambler, RoundTripsTextBelow256)
{
    QString every;
    // Covers every code unit from 1 to 255, the range the test name promises.
    for (char16_t c = 1; c < 256; ++c)
        every.append(QChar(c));
    for (const QString &value : {QStringLiteral("secret-Bridge_2025"), QStringLiteral("mot de passe été"), every,
                                 QString(200, QLatin1Char('x'))}) {
        const QString stored = Scrambler::encrypt(value);
        EXPECT_NE(stored, value);
        EXPECT_EQ(Scrambler::Decrypt(stored), value);
        EXPECT_EQ(Scrambler::XorText(Scrambler::XorText(value)), value);
    }
}

TEST(Scrambler, StoredFormIsBase64InLinesOf76)
{
    const QString stored = Scrambler::encrypt(QString(200, QLatin1Char('x')));
    const QStringList lines = stored.split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 1);
    // Only the lines before the last are checked; the last holds the remainder and may be shorter.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i)
        EXPECT_EQ(lines.at(i).size(), 76);
}

TEST(Scrambler, EmptyAndSurroundingWhitespace)
{
    EXPECT_TRUE(Scrambler::encrypt(QString()).isEmpty());
    EXPECT_TRUE(Scrambler::Decrypt(QString()).isEmpty());
    const QString stored = Scrambler::encrypt(QStringLiteral("client-id-123"));
    EXPECT_EQ(Scrambler::Decrypt(QStringLiteral("  \r\n") + stored + QStringLiteral("\n  ")),
              QStringLiteral("client-id-123"));
    QString broken = stored;
    broken.insert(4, QStringLiteral("\r\n"));
    EXPECT_EQ(Scrambler::Decrypt(broken), QStringLiteral("client-id-123"));
}
