// The date readers and amount writers of FrenchFormat. A date read is a real date that
// writes back as the text read (for the strict forms); an amount within the stored
// range writes as "-d.dd" / "-d,dd", the byte writer gives the same text, and the
// text reads back as the amount rounded to the cent.
#include "FuzzHome.h"
#include "common/FrenchFormat.h"

#include <QByteArray>
#include <QDate>
#include <QRegularExpression>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr double kMontantMax = 1e13; // stored amounts stay below it

void verifierMontant(double AMontant)
{
    if (!std::isfinite(AMontant) || std::fabs(AMontant) >= kMontantMax)
        return;
    static const QRegularExpression forme(QStringLiteral("^-?[0-9]+\\.[0-9]{2}$"));
    const QString point = FrenchFormat::amountPoint(AMontant);
    fuzzVerifier(forme.match(point).hasMatch(), "fuzz_french_format",
                 QStringLiteral("amount written ") + point);
    QString virgule = FrenchFormat::amountComma(AMontant);
    fuzzVerifier(virgule == QString(point).replace(QLatin1Char('.'), QLatin1Char(',')), "fuzz_french_format",
                 QStringLiteral("comma form ") + virgule + QStringLiteral(" differs from ") + point);
    QByteArray octets("x");
    FrenchFormat::appendAmountPoint(octets, AMontant);
    fuzzVerifier(octets.mid(1) == point.toLatin1(), "fuzz_french_format",
                 QStringLiteral("bytes ") + QString::fromLatin1(octets) + QStringLiteral(" differ from ")
                     + point);
    double relu = 0;
    fuzzVerifier(FrenchFormat::parseAmount(point, relu)
                     && std::fabs(relu - AMontant) <= 0.005 + std::fabs(AMontant) * 1e-15,
                 "fuzz_french_format",
                 QStringLiteral("amount ") + point + QStringLiteral(" read back otherwise"));
    fuzzVerifier(point != QStringLiteral("-0.00"), "fuzz_french_format",
                 QStringLiteral("negative zero written"));
}

void verifierDates(const QString &ATexte)
{
    const QDate sql = FrenchFormat::parseSqlDate(ATexte);
    if (sql.isValid()) {
        fuzzVerifier(FrenchFormat::parseSqlDate(FrenchFormat::sqlDate(sql)) == sql, "fuzz_french_format",
                     QStringLiteral("date ") + ATexte + QStringLiteral(" does not read back"));
    }
    const QDate affichee = FrenchFormat::parseDisplayDate(ATexte);
    if (affichee.isValid()) {
        fuzzVerifier(FrenchFormat::parseDisplayDate(FrenchFormat::displayDate(affichee)) == affichee,
                     "fuzz_french_format",
                     QStringLiteral("date ") + ATexte + QStringLiteral(" does not read back"));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString texte
        = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    verifierDates(texte);
    double lu = 0;
    if (FrenchFormat::parseAmount(texte, lu))
        verifierMontant(lu);
    // The first 8 bytes as a double, and as a number of cents.
    if (size >= 8) {
        double d = 0;
        std::memcpy(&d, data, sizeof d);
        verifierMontant(d);
        std::int64_t centimes = 0;
        std::memcpy(&centimes, data, sizeof centimes);
        verifierMontant(static_cast<double>(centimes % 100000000000000LL) / 100.0);
    }
    return 0;
}
