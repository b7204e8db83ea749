// An amount the books cannot hold to the cent, sent by the bank: its account fails the
// run like any unreadable answer, the other account is stored, and once the service is
// fixed the next run stores everything once.
#include "support/InstallationE2E.h"

#include "bridge-sim/FaultRule.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>

using bridgesim::Scenario;

namespace {

// Two simulator accounts: the faulty amount is only ever sent for the second.
const QString kSain = QStringLiteral("41000001");
const QString kCasse = QStringLiteral("41000002");
// Each account holds 20 lines; the faulty transaction is the one at index 10 of the second
// account.
constexpr int kLignes = 20;

} // namespace

TEST(MontantsHorsLimitesTest, AnAmountBeyondTwoDecimalsFailsItsAccountUntilTheServiceIsFixed)
{
    InstallationE2E inst(2, kLignes);
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    // The id is read from the simulator's scenario, so the fault and the expected log line name a
    // real transaction.
    const std::int64_t id = inst.sim().withScenario([&](Scenario &s) {
        Scenario::TransactionFilter filtre;
        filtre.accountId = kCasse.toLongLong();
        return s.transactionsOf("BENCH", filtre).at(kLignes / 2)->id;
    });
    const QString idTexte = QString::number(id);
    const auto lignesDe = [&](const QString &AAccount) {
        return inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE account_id = '") + AAccount
                          + QStringLiteral("'"));
    };

    // Two raw amounts: "1e14" is a number but too large to keep to the cent, and is logged against
    // its transaction; "1e400" is beyond the range of a double and is logged as an unreadable page
    // of the account.
    const struct
    {
        const char *montant;
        QString journal; // the log line that names the account and the reason
    } cas[] = {
        { "1e14",
          QStringLiteral("Transaction ") + idTexte
              + QStringLiteral(" illisible : montant hors limites « 1e14 » (account_id=") + kCasse
              + QStringLiteral(") : compte relu a la prochaine synchronisation") },
        { "1e400",
          QStringLiteral("Page illisible pour le compte ") + kCasse
              + QStringLiteral(
                  " : montant hors limites (1e400) ; compte relu a la prochaine synchronisation") },
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.montant);
        // The table is emptied before each case, so the counts only show what this case's runs
        // stored.
        inst.sql(QStringLiteral("DELETE FROM T_ECRITURES"));
        inst.sim().addFault(bridgesim::FaultRule::rawAmount(id, c.montant));
        const InstallationE2E::Run echec = inst.synchro();
        EXPECT_EQ(echec.exitCode, 1) << echec.out.toStdString() << echec.err.toStdString();
        // Although 19 of its 20 lines are readable, none of the failing account's lines may be
        // stored.
        EXPECT_EQ(lignesDe(kCasse), 0) << "nothing of the failing account's run is stored";
        EXPECT_EQ(lignesDe(kSain), kLignes);
        const QStringList echecs = inst.logs(QStringLiteral("INFO"), QStringLiteral("ECHEC"));
        EXPECT_TRUE(echecs.contains(c.journal)) << echecs.join(QLatin1Char('\n')).toStdString();
        // The last mail sent through the relay must name the account and the reason.
        const auto mails = inst.relay().messages();
        ASSERT_FALSE(mails.empty());
        EXPECT_TRUE(mails.back().body.contains(QStringLiteral("account_id=") + kCasse))
            << mails.back().body.toStdString();
        EXPECT_TRUE(mails.back().body.contains(QStringLiteral("montant hors limites")))
            << mails.back().body.toStdString();

        // With the fault removed the next run must store both accounts in full, 40 distinct lines.
        inst.sim().clearFaults();
        const InstallationE2E::Run ensuite = inst.synchro();
        EXPECT_EQ(ensuite.exitCode, 0) << ensuite.out.toStdString() << ensuite.err.toStdString();
        EXPECT_EQ(lignesDe(kCasse), kLignes);
        EXPECT_EQ(lignesDe(kSain), kLignes);
        EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(DISTINCT id_bridge) FROM T_ECRITURES")),
                  2 * kLignes)
            << "each line once";
        // The once-faulty transaction is stored once, with an amount below 1e13 in size, so not
        // the injected value.
        EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE id_bridge = '") + idTexte
                             + QStringLiteral("' AND ABS(amount) < 1e13")),
                  1);
    }
}
