// The transaction and account readers end to end: the page walk (ParcoursPages) through
// the transport (retries, token renewal, pacing) and the real HTTP client, against
// answers of any status, headers and body. Input: a first line naming the read (B
// bootstrap, S since, R continuation, A accounts), then the answers (ServeurScripte).
// Every row taken has a readable date, the count given is the rows appended and
// never beyond the cap, and a failed status carries its HTTP status.
#include "FuzzBridge.h"
#include "bridge/BridgeAccounts.h"
#include "bridge/BridgeState.h"
#include "bridge/BridgeTransactions.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

constexpr int kPlafond = 40;

void verifierResultat(const RecuperationResultat &AResultat, std::size_t AAvant, DataModule &dm, bool ALignes)
{
    using Statut = RecuperationResultat::Statut;
    const BridgeState &state = dm.bridge();
    if (AResultat.statut == Statut::EchecStatut)
        fuzzVerifier(AResultat.statutHttp >= 400, "fuzz_page_walk",
                     QStringLiteral("failed status without an HTTP failure: ")
                         + QString::number(AResultat.statutHttp));
    if (!ALignes)
        return;
    const std::size_t ajoutees = state.FDMemTable1.size() - AAvant;
    fuzzVerifier(static_cast<std::size_t>(AResultat.lignesAjoutees) == ajoutees, "fuzz_page_walk",
                 QStringLiteral("rows counted %1, appended %2").arg(AResultat.lignesAjoutees).arg(ajoutees));
    fuzzVerifier(ajoutees <= static_cast<std::size_t>(kPlafond), "fuzz_page_walk",
                 QStringLiteral("cap passed"));
    for (std::size_t i = AAvant; i < state.FDMemTable1.size(); ++i) {
        const TransactionBridge &row = state.FDMemTable1[i];
        fuzzVerifier(row.date.isValid() && !row.deleted, "fuzz_page_walk",
                     QStringLiteral("row appended with an unreadable date: ") + row.date_iso);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype finLigne = input.indexOf('\n');
    const QByteArray mode = (finLigne < 0 ? input : input.left(finLigne)).trimmed();
    FuzzBridge &bridge = FuzzBridge::instance();
    bridge.nouveauRun(finLigne < 0 ? QByteArray() : input.mid(finLigne + 1));
    DataModule &dm = bridge.dm();
    const QString token = QStringLiteral("jeton-fuzz");
    const std::size_t avant = dm.bridge().FDMemTable1.size();
    BridgeTransactions transactions(dm);
    if (mode == "A") {
        verifierResultat(BridgeAccounts(dm).liste_compte(token, false), avant, dm, false);
    } else if (mode == "S") {
        verifierResultat(
            transactions.aggregation_paginated_with_since(
                token, QStringLiteral("1001"), QStringLiteral("2024-01-01T00:00:00.000Z"), kPlafond),
            avant, dm, true);
    } else if (mode == "R") {
        BridgeTransactions::LignesConnues connues;
        connues.insert(QStringLiteral("1"), QStringLiteral("2024-01-02T10:00:00.000Z"));
        connues.insert(QStringLiteral("2"), QStringLiteral("2024-01-02"));
        verifierResultat(
            transactions.aggregation_paginated_reprise(token, QStringLiteral("1001"), {}, connues, kPlafond),
            avant, dm, true);
    } else {
        verifierResultat(
            transactions.aggregation_paginated_bootstrap(token, QStringLiteral("1001"), kPlafond), avant, dm,
            true);
    }
    return 0;
}
