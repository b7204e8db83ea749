/*
 * Checks that BridgeTransactions::lireTransaction reads a transaction's date and update time with
 * the same verdict and the same date Qt's ISO parser gives. It covers the usual form and forms
 * beside it. Each case builds a one-row page, and the expected answer is worked out with Qt's
 * QDate and QDateTime parsers. Each case is then read with and without a shared TextesPartages
 * table. On success, the raw date, update time, description and amount text must be kept as
 * received.
 */
#include "bridge/BridgeTransactions.h"
#include "bridge/JsonDocument.h"
#include "bridge/TextesPartages.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Builds a one-transaction page with the two texts put in by arg. The amount is written -12.5, so
// its text must come back unchanged.
JsonDocument page(const QString &date, const QString &updatedAt)
{
    JsonDocument doc;
    const QString text = QStringLiteral(R"({"resources": [{"id": 7, "account_id": 41, "amount": -12.5,
        "date": "%1", "updated_at": "%2", "clean_description": "Loyer"}]})")
                             .arg(date, updatedAt);
    EXPECT_TRUE(doc.load(text.toUtf8())) << text.toStdString();
    return doc;
}

} // namespace

// Dates and update times are read without Qt's parser in their usual form: every
// answer must still be the one Qt's parser gives, on the usual form and beside it.
TEST(LectureTransactionTest, DatesAndUpdateTimesReadAsQtReadsThem)
{
    // The cases cover a leap day, a nonexistent day, month 13, hour 24, minute or second 60, year
    // zero, a date followed by a time, short fields, wrong separators, an offset in place of Z,
    // and empty texts.
    const struct
    {
        const char *date;
        const char *updatedAt;
    } cases[] = {
        { "2026-12-13", "2026-12-13T06:00:13.000Z" },
        { "2024-02-29", "2024-02-29T23:59:59.999Z" },
        { "2026-02-29", "2026-02-28T24:00:00.000Z" },
        { "2026-02-30", "2026-13-01T00:00:00.000Z" },
        { "2026-00-10", "2026-12-13T06:60:13.000Z" },
        { "0000-01-01", "0000-01-01T00:00:00.000Z" },
        { "2026-12-13T10:00:00Z", "2026-12-13T06:00:60.000Z" },
        { "2026-1-13", "2026-12-13T06:00:13Z" },
        { "2026/12/13", "2026-12-13T06:00:13.000+02:00" },
        { "2026-12-1x", "2026-12-13 06:00:13.000Z" },
        { "", "2026-12-13" },
        { "2026-12-13", "" },
        { "2026-12-13", "2026-12-13T06:00:13.0x0Z" },
    };
    for (const auto &c : cases) {
        const QString date = QString::fromLatin1(c.date);
        const QString updatedAt = QString::fromLatin1(c.updatedAt);
        // A date is readable when it has at least 10 characters and those first 10 parse as an ISO
        // date. So "2026-12-13T10:00:00Z" still counts, as 13 December.
        const QDate qtDate = QDate::fromString(date.left(10), Qt::ISODate);
        const bool dateLisible = date.size() >= 10 && qtDate.isValid();
        // An update time passes when it is empty, a full ISO date-time with milliseconds, or a
        // bare 10-character date. "2026-12-13" in that place is therefore accepted.
        const bool majLisible = updatedAt.isEmpty()
            || QDateTime::fromString(updatedAt, Qt::ISODateWithMs).isValid()
            || (updatedAt.size() == 10 && QDate::fromString(updatedAt, Qt::ISODate).isValid());

        const JsonDocument doc = page(date, updatedAt);
        for (const bool partage : { false, true }) {
            TextesPartages textes;
            TransactionBridge row;
            QString erreur;
            const bool lu = BridgeTransactions::lireTransaction(doc.element(QStringLiteral("resources"), 0),
                                                                row, erreur, partage ? &textes : nullptr);
            EXPECT_EQ(lu, dateLisible && majLisible)
                << c.date << " " << c.updatedAt << " " << erreur.toStdString();
            // The date is compared whenever it is readable, even when a bad update time makes the
            // read fail.
            if (dateLisible) {
                EXPECT_EQ(row.date, qtDate) << c.date;
            }
            if (lu) {
                // On success the raw texts are kept: date_iso is the whole date text, time
                // included.
                EXPECT_EQ(row.date_iso, date);
                EXPECT_EQ(row.updated_at, updatedAt);
                EXPECT_EQ(row.description, QStringLiteral("Loyer"));
                EXPECT_EQ(row.amount_txt, QStringLiteral("-12.5"));
            }
        }
    }
}
