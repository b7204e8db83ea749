/*
 * Holds a statement's currency: its ISO 4217 code, cleaned up, and how many minor units it has. It
 * turns an amount into a whole count of those units, or refuses the export with an ExportError
 * when MontantSur will not convert the amount. A small table lists the currencies whose minor unit
 * is not the hundredth, and every other code gets two decimals.
 */
#include "export/DeviseReleve.h"

#include "common/MontantSur.h"
#include "export/ExportError.h"

#include <QLatin1StringView>

#include <algorithm>
#include <array>

namespace {

// The currencies of ISO 4217 whose minor unit is not the hundredth.
constexpr std::array<std::pair<QLatin1StringView, int>, 26> kExceptions{ {
    { QLatin1StringView("BHD"), 3 }, { QLatin1StringView("BIF"), 0 }, { QLatin1StringView("CLF"), 4 },
    { QLatin1StringView("CLP"), 0 }, { QLatin1StringView("DJF"), 0 }, { QLatin1StringView("GNF"), 0 },
    { QLatin1StringView("IQD"), 3 }, { QLatin1StringView("ISK"), 0 }, { QLatin1StringView("JOD"), 3 },
    { QLatin1StringView("JPY"), 0 }, { QLatin1StringView("KMF"), 0 }, { QLatin1StringView("KRW"), 0 },
    { QLatin1StringView("KWD"), 3 }, { QLatin1StringView("LYD"), 3 }, { QLatin1StringView("OMR"), 3 },
    { QLatin1StringView("PYG"), 0 }, { QLatin1StringView("RWF"), 0 }, { QLatin1StringView("TND"), 3 },
    { QLatin1StringView("UGX"), 0 }, { QLatin1StringView("UYI"), 0 }, { QLatin1StringView("UYW"), 4 },
    { QLatin1StringView("VND"), 0 }, { QLatin1StringView("VUV"), 0 }, { QLatin1StringView("XAF"), 0 },
    { QLatin1StringView("XOF"), 0 }, { QLatin1StringView("XPF"), 0 },
} };

} // namespace

// m_code is declared before m_decimales, so Decimales reads the cleaned code. An empty code is
// looked up as empty and gets 2, the same as the "EUR" it is then replaced by. Example: " jpy "
// becomes "JPY" with 0 decimals.
DeviseReleve::DeviseReleve(const QString &ACode)
    : m_code(ACode.trimmed().toUpper()), m_decimales(Decimales(m_code))
{
    if (m_code.isEmpty())
        m_code = QStringLiteral("EUR");
}

qint64 DeviseReleve::enUnites(double AMontant, const QString &AIdLigne) const
{
    qint64 unites = 0;
    // MontantSur decides the conversion and the rounding. Only when it reports failure does the
    // code below build the refusal.
    if (MontantSur::enUnites(AMontant, m_decimales, unites))
        return unites;
    // The line is named only when an id is given, so a call without one reads "Montant hors
    // limites (amount CODE) : ...".
    const QString ligne = AIdLigne.isEmpty() ? QString() : QStringLiteral(" de l'operation ") + AIdLigne;
    throw ExportError(QStringLiteral("Montant hors limites") + ligne + QStringLiteral(" (")
                      + MontantSur::texteBrut(AMontant) + QLatin1Char(' ') + m_code
                      + QStringLiteral(") : export refuse, corrigez ou supprimez la ligne"));
}

void DeviseReleve::Verifier(double AMontant, const QString &ACode, const QString &AIdLigne)
{
    // An amount MontantSur accepts returns without any conversion. Any other amount goes through
    // enUnites, so the refusal and its text are the same ones the unit-based writers raise.
    if (!MontantSur::dansLimites(AMontant))
        DeviseReleve(ACode).enUnites(AMontant, AIdLigne);
}

int DeviseReleve::Decimales(const QString &ACode)
{
    // Cleaned the same way as in the constructor, so "kwd " gives 3. The search is linear over the
    // 26 entries. A code not in the table, "EUR" for example, falls through to 2.
    const QString code = ACode.trimmed().toUpper();
    const auto it = std::find_if(kExceptions.begin(), kExceptions.end(),
                                 [&code](const auto &AException) { return AException.first == code; });
    return it == kExceptions.end() ? 2 : it->second;
}
