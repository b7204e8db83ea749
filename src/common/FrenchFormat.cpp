#include "common/FrenchFormat.h"

#include "common/MontantSur.h"

#include <charconv>
#include <cmath>

namespace FrenchFormat {

namespace {

// The amount rounded to the cent, "-0" made 0. One out of MontantSur's range (a line
// stored by an older version) is left as it is rather than pushed to infinity by * 100.
double auCentime(double amount)
{
    if (!MontantSur::dansLimites(amount))
        return amount;
    const double rounded = std::round(amount * 100.0) / 100.0;
    return rounded == 0.0 ? 0.0 : rounded;
}

QString twoDecimals(double amount)
{
    return QString::number(auCentime(amount), 'f', 2);
}

} // namespace

QString sqlDate(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString sqlTime(const QTime &time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}

QString displayDate(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

QDate parseSqlDate(const QString &text)
{
    return QDate::fromString(text.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}

QDate parseDisplayDate(const QString &text)
{
    return QDate::fromString(text.trimmed(), QStringLiteral("dd/MM/yyyy"));
}

QString amountPoint(double amount)
{
    return twoDecimals(amount);
}

void appendAmountPoint(QByteArray &out, double amount)
{
    const double rounded = auCentime(amount);
    char digits[48];
    const auto [end, ec] = std::isfinite(rounded)
        ? std::to_chars(digits, digits + sizeof digits, rounded, std::chars_format::fixed, 2)
        : std::to_chars_result{ digits, std::errc::value_too_large };
    if (ec != std::errc()) {
        out.append(twoDecimals(amount).toLatin1()); // infinite or too long: Qt's own text
        return;
    }
    out.append(digits, end - digits);
}

QString amountComma(double amount)
{
    return twoDecimals(amount).replace(QLatin1Char('.'), QLatin1Char(','));
}

bool parseAmount(const QString &text, double &value)
{
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || t.isEmpty() || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

} // namespace FrenchFormat
