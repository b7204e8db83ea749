/*
 * Picks a label for a statement line that is never blank: the first of two given texts that still
 * holds something after trimming, else a French name looked up from the operation type, with a
 * generic name for any type not in the table. A separate helper turns control characters into
 * spaces.
 */
#include "export/LibelleReleve.h"

#include <QLatin1StringView>

#include <algorithm>
#include <array>

namespace {

// Keys are matched after the type is trimmed and lower-cased, so they must stay lower case; the
// eight pairs are searched in order.
constexpr std::array<std::pair<QLatin1StringView, QLatin1StringView>, 8> kNoms{ {
    { QLatin1StringView("card"), QLatin1StringView("Paiement par carte") },
    { QLatin1StringView("transfer"), QLatin1StringView("Virement") },
    { QLatin1StringView("direct_debit"), QLatin1StringView("Prelevement") },
    { QLatin1StringView("bank_fee"), QLatin1StringView("Frais bancaires") },
    { QLatin1StringView("withdrawal"), QLatin1StringView("Retrait d'especes") },
    { QLatin1StringView("check"), QLatin1StringView("Cheque") },
    { QLatin1StringView("deposit"), QLatin1StringView("Versement d'especes") },
    { QLatin1StringView("loan_repayment"), QLatin1StringView("Echeance de pret") },
} };

} // namespace

QString LibelleReleve::Choisir(const QString &ALibelle, const QString &AAutre, const QString &AOperationType)
{
    // Each text is trimmed before the test, so a label of only spaces falls through to AAutre, and
    // the returned text is the trimmed one.
    for (const QString *texte : { &ALibelle, &AAutre }) {
        const QString t = texte->trimmed();
        if (!t.isEmpty())
            return t;
    }
    return NomOperation(AOperationType);
}

QString LibelleReleve::NomOperation(const QString &AOperationType)
{
    const QString type = AOperationType.trimmed().toLower();
    const auto it
        = std::find_if(kNoms.begin(), kNoms.end(), [&type](const auto &ANom) { return ANom.first == type; });
    return it == kNoms.end() ? QStringLiteral("Operation bancaire") : QString(it->second);
}

QString LibelleReleve::SansControles(const QString &ATexte)
{
    QString out = ATexte;
    // Each control character becomes exactly one space, so the text keeps its length.
    for (QChar &c : out)
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f))
            c = QChar(u' ');
    return out;
}
