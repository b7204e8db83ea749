#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// What libofx reads from an OFX file: the errors it reports and the values its
// callbacks receive.
struct OfxReadBack
{
    QStringList errors; // libofx lines reporting an error
    int statements = 0;
    QString accountId;
    QString currency; // the statement's CURDEF
    std::vector<QDate> dates; // DTPOSTED, in UTC
    std::vector<double> amounts;
    QStringList fitids;
    QStringList names;
    QStringList memos;
    std::optional<double> ledgerBalance;
    bool periodGiven = false; // DTSTART and DTEND both read

    static OfxReadBack read(const QString &path);
};
