#pragma once

#include <QString>

// The currency of a statement as the statement formats write it: its ISO 4217 code and
// the number of its minor units (decimals).
class DeviseReleve final
{
public:
    // The code trimmed and in capitals; "EUR" when none is known.
    explicit DeviseReleve(const QString &ACode = QString());

    const QString &code() const { return m_code; }
    // ISO 4217 minor units: 0 for XPF or JPY, 3 for KWD or TND, 2 for EUR, USD and any
    // currency the table does not name.
    int decimales() const { return m_decimales; }
    // The amount in minor units of the currency (cents for EUR, units for XPF), rounded.
    // Throws ExportError, naming the line AIdLigne when given, for an amount out of
    // MontantSur's range: no file carries one.
    qint64 enUnites(double AMontant, const QString &AIdLigne = QString()) const;

    static int Decimales(const QString &ACode);
    // For the writers that print an amount as it is stored (CSV, OFX in euros): the
    // same refusal as enUnites for an amount out of range, nothing otherwise.
    static void Verifier(double AMontant, const QString &ACode, const QString &AIdLigne);

private:
    QString m_code;
    int m_decimales = 2;
};
