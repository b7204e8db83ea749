#include "bridge/LectureSolde.h"

#include "common/MontantSur.h"

#include <QLocale>
#include <QRegularExpression>

namespace {

// Spaces that may group thousands: plain, no-break and narrow no-break.
const QString kEspaces = QStringLiteral(" \u00A0\u202F");

// Drops every grouping space and keeps the other characters in order, so "2 300,00" becomes
// "2300,00".
QString sansGroupes(const QString &texte)
{
    QString sans;
    sans.reserve(texte.size());
    for (QChar c : texte) {
        if (!kEspaces.contains(c))
            sans += c;
    }
    return sans;
}

} // namespace

bool LectureSolde::lisible(const QString &ATexte, bool AJsonNumber)
{
    return lire(ATexte, AJsonNumber).has_value();
}

std::optional<double> LectureSolde::lire(const QString &ATexte, bool AJsonNumber)
{
    const QString texte = ATexte.trimmed();
    if (texte.isEmpty())
        return std::nullopt;
    bool ok = false;
    if (AJsonNumber) {
        const double valeur = texte.toDouble(&ok);
        return ok && MontantSur::dansLimites(valeur) ? std::optional<double>(valeur) : std::nullopt;
    }
    // Digits are either ungrouped or a one-to-three-digit head followed by groups of exactly
    // three. Only one separator may end the number, so "1.234,56" fails once ".234" is taken as
    // the decimals.
    static const QRegularExpression simple(
        QStringLiteral("^[+-]?([0-9]+|[0-9]{1,3}([ \u00A0\u202F][0-9]{3})+)([.,][0-9]+)?$"));
    if (!simple.match(texte).hasMatch())
        return std::nullopt;
    // Example: "-2 300,50" becomes "-2300,50", then "-2300.50", then -2300.5.
    const double valeur = sansGroupes(texte).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok && MontantSur::dansLimites(valeur) ? std::optional<double>(valeur) : std::nullopt;
}

QString LectureSolde::texteDe(const std::optional<double> &ASolde)
{
    if (!ASolde)
        return {};
    // Shortest round-trip digits in fixed notation, so 1234.5 prints as "1234.5".
    return QString::number(*ASolde, 'f', QLocale::FloatingPointShortest);
}
