#pragma once

#include <QString>

#include <optional>

// A balance of a Bridge account read strictly: a JSON number, or a plain numeric text
// (optional sign, digits that may be grouped by three with a space, at most one decimal
// point or comma followed by digits: "-1234.56", "2 300,00"). Anything else ("abc",
// "1.234,56", "12 EUR", "(1+2)") and a value out of MontantSur's range are unknown,
// never 0: a balance that is not what the bank booked must not become a reference.
class LectureSolde final
{
public:
    LectureSolde() = delete;

    // AJsonNumber: the member is a JSON number (its text is then its exact JSON text).
    // Empty text: no balance. Unreadable: nullopt too; see lisible.
    static std::optional<double> lire(const QString &ATexte, bool AJsonNumber);
    // Whether a non-empty text is a balance lire can read.
    static bool lisible(const QString &ATexte, bool AJsonNumber);
    // The value as plain text with a decimal point, never an exponent; empty for none.
    static QString texteDe(const std::optional<double> &ASolde);
};
