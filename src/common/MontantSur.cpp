/*
 * Checks amounts against kLimite and converts the ones in range to integer minor units. The
 * converters refuse, without writing their output, any amount that dansLimites rejects.
 */
#include "common/MontantSur.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

bool MontantSur::dansLimites(double AMontant)
{
    // The test is strict: an amount of exactly 1e13 is refused, as are NaN and both infinities.
    return std::isfinite(AMontant) && std::fabs(AMontant) < kLimite;
}

bool MontantSur::centimes(double AMontant, qint64 &ACentimes)
{
    return enUnites(AMontant, 2, ACentimes);
}

bool MontantSur::enUnites(double AMontant, int ADecimales, qint64 &AUnites)
{
    // Decimals outside 0..4 are clamped, so 6 scales by 10^4. llround rounds halves away from
    // zero: 0.125 at 2 decimals gives 13, and -0.125 gives -13.
    static constexpr std::array<double, 5> kPuissances{ 1.0, 10.0, 100.0, 1000.0, 10000.0 };
    if (!dansLimites(AMontant))
        return false;
    // Below the limit, 10^13 * 10^4 stays far inside 64 bits.
    AUnites = std::llround(AMontant * kPuissances[std::size_t(std::clamp(ADecimales, 0, 4))]);
    return true;
}

QString MontantSur::texteBrut(double AMontant)
{
    return QString::number(AMontant, 'g', QLocale::FloatingPointShortest);
}

QString MontantSur::refusSaisie()
{
    return QStringLiteral(
        "Montant hors limites : saisissez un montant inferieur a 10 000 000 000 000 en valeur "
        "absolue.");
}
