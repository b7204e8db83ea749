#pragma once

#include <QString>
#include <QtGlobal>

// The range of amounts the program takes from the bank or from a user. Below 10^13 a
// double still holds every cent and any conversion to minor units fits 64 bits; beyond,
// or not finite, an amount is refused, never rounded into a key, a total or a file.
class MontantSur final
{
public:
    MontantSur() = delete;

    static constexpr double kLimite = 1e13; // an amount whose absolute value reaches it is refused

    static bool dansLimites(double AMontant);
    // AMontant in cents, rounded half away from zero; false, ACentimes untouched, out of range.
    static bool centimes(double AMontant, qint64 &ACentimes);
    // AMontant in minor units of ADecimales decimals (0 to 4); false out of range.
    static bool enUnites(double AMontant, int ADecimales, qint64 &AUnites);
    // The value as text, shortest form, for one that cannot be rounded: "1e+14", "inf".
    static QString texteBrut(double AMontant);
    // What a user reads when an amount he typed is refused.
    static QString refusSaisie();
};
