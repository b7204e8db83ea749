// The built program under the service's request limits: a first synchronisation of a
// large company stays under them and stores everything; refusals caused by someone else's
// requests are waited out; a service that keeps refusing ends in a reported failure.
#include "support/InstallationE2E.h"

#include "bridge-sim/RateLimits.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

int refusees(BridgeSimFixture &sim)
{
    int n = 0;
    for (const auto &request : sim.requests())
        n += request.status == 429 ? 1 : 0;
    return n;
}

} // namespace

TEST(LimitesDebitE2E, AFirstSynchronisationOfSixteenAccountsStaysUnderThePublishedLimits)
{
    InstallationE2E inst(16, 2000);
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    inst.sim().setRateLimits(bridgesim::RateLimits::parse("published"));
    inst.sim().clearRequests();

    QElapsedTimer chrono;
    chrono.start();
    const InstallationE2E::Run run = inst.synchro();
    const double secondes = double(chrono.elapsed()) / 1000.0;
    RecordProperty("duree_secondes", QString::number(secondes, 'f', 1).toStdString());
    std::printf("bootstrap 16 x 2000 sous les limites publiees : %.1f s, %zu requetes\n", secondes,
                inst.sim().requests().size());

    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 32000);
    EXPECT_EQ(refusees(inst.sim()), 0);
    EXPECT_FALSE(inst.logs(QStringLiteral("INFO"))
                     .filter(QStringLiteral("limite de 60 requêtes en 60 s (utilisateur BENCH) atteinte"))
                     .isEmpty());
}

TEST(LimitesDebitE2E, RefusalsAreWaitedOutAndABudgetSpentIsAFailure)
{
    InstallationE2E inst(2, 1200);
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    // Another program of the application uses the quota: our own pacing cannot see it.
    inst.sim().setRateLimits(bridgesim::RateLimits::parse("user=3/2,token=10/60,application=2000/300"));
    const QString sansPacing = QStringLiteral("TRESOLINE_BRIDGE_LIMITES=aucune");

    const InstallationE2E::Run run = inst.synchro({ sansPacing });
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 2400);
    EXPECT_GT(refusees(inst.sim()), 0);
    EXPECT_FALSE(inst.logs(QStringLiteral("INFO"), QStringLiteral("INFO"))
                     .filter(QStringLiteral("limite de débit : nouvel essai"))
                     .isEmpty());

    // A service that keeps refusing beyond the run's budget: nothing is reported as done.
    inst.sim().setRateLimits(bridgesim::RateLimits::parse("user=1/3600,token=10/60,application=2000/300"));
    const InstallationE2E::Run refus
        = inst.synchro({ QStringLiteral("TRESOLINE_BRIDGE_LIMITES=aucune,attente=4") });
    EXPECT_EQ(refus.exitCode, 1) << refus.out.toStdString();
    EXPECT_FALSE(inst.logs(QStringLiteral("INFO"), QStringLiteral("ECHEC"))
                     .filter(QStringLiteral("requête abandonnée"))
                     .isEmpty());
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 2400);
}
