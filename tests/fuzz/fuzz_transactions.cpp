// BridgeTransactions::lireTransaction over every row of a transactions page: a row is
// read or refused with a reason, never taken with an unreadable date, and sharing the
// repeated texts between rows never changes what a row holds.
#include "FuzzHome.h"
#include "bridge/BridgeTransactions.h"
#include "bridge/JsonDocument.h"
#include "bridge/TextesPartages.h"

#include <QByteArray>

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace {

// Compares every field that lireTransaction fills except deleted, which is checked on its own.
// Amounts also count as equal when both are NaN, because NaN == NaN is false.
bool memes(const TransactionBridge &a, const TransactionBridge &b)
{
    const auto montant = [](double x, double y) { return x == y || (std::isnan(x) && std::isnan(y)); };
    return a.date == b.date && a.date_iso == b.date_iso && montant(a.amount, b.amount)
        && a.amount_txt == b.amount_txt && a.updated_at == b.updated_at && a.description == b.description
        && a.provider_description == b.provider_description && a.currency_code == b.currency_code
        && a.operation_type == b.operation_type && a.booking_date == b.booking_date
        && a.transaction_date == b.transaction_date && a.value_date == b.value_date && a.future == b.future;
}

} // namespace

// Input that is not JSON is skipped. Each element of "resources" is then read twice and the two
// readings are compared.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    JsonDocument page;
    if (!page.load(QByteArray(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size))))
        return 0;
    const QString ressources = QStringLiteral("resources");
    const int n = page.sizeOfArray(ressources);
    TextesPartages textes;
    // The 256-row cap bounds the time spent on one page.
    for (int i = 0; i < n && i < 256; ++i) {
        // textes lives across the whole loop, so later rows are read with texts stored by earlier
        // ones.
        const JsonDocument::Element element = page.element(ressources, i);
        TransactionBridge seule;
        TransactionBridge partagee;
        QString erreurSeule;
        QString erreurPartagee;
        const bool lue = BridgeTransactions::lireTransaction(element, seule, erreurSeule);
        const bool luePartagee
            = BridgeTransactions::lireTransaction(element, partagee, erreurPartagee, &textes);
        // Reading with shared texts must give the same accept or refuse verdict and the same
        // reason.
        fuzzVerifier(lue == luePartagee && erreurSeule == erreurPartagee, "fuzz_transactions",
                     QStringLiteral("shared texts change the verdict: ") + erreurSeule + QStringLiteral(" / ")
                         + erreurPartagee);
        // A refused row needs a reason. The remaining checks apply only to accepted rows.
        if (!lue) {
            fuzzVerifier(!erreurSeule.isEmpty(), "fuzz_transactions",
                         QStringLiteral("row refused without a reason"));
            continue;
        }
        fuzzVerifier(memes(seule, partagee), "fuzz_transactions",
                     QStringLiteral("shared texts change the row"));
        // 10 is the length of a YYYY-MM-DD date, the shortest date_iso accepted.
        fuzzVerifier(seule.date.isValid() && seule.date_iso.size() >= 10, "fuzz_transactions",
                     QStringLiteral("row taken with an unreadable date: ") + seule.date_iso);
        fuzzVerifier(!seule.deleted, "fuzz_transactions", QStringLiteral("row taken as deleted"));
    }
    return 0;
}
