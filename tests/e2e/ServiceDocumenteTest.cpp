// The built program relies only on what the aggregation service documents: an account cut
// at the row cap is completed over the next runs whatever order the answers come in, and
// a run longer than a token's life renews it before it ends, without a refused request.
#include "support/InstallationE2E.h"

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using Order = bridgesim::BridgeSimServer::Order;

// The ids of the operations the service serves (withdrawn ones left out), sorted.
QString idsServis(BridgeSimFixture &sim)
{
    QStringList ids;
    sim.withScenario([&](bridgesim::Scenario &s) {
        for (const bridgesim::StoredTransaction *t : s.transactionsOf("BENCH", {}))
            ids.append(QString::number(t->id));
    });
    ids.sort();
    return ids.join(QLatin1Char(','));
}

QString idsStockes(const InstallationE2E &inst)
{
    return inst
        .scalar(
            QStringLiteral("SELECT COALESCE(GROUP_CONCAT(id_bridge, ','), '') FROM (SELECT id_bridge FROM "
                           "T_ECRITURES WHERE COALESCE(deleted, 0) = 0 ORDER BY id_bridge)"))
        .toString();
}

QString maintenantUtc()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

} // namespace

TEST(ServiceDocumenteE2E, ACappedAccountIsCompletedOverTheNextRunsInEveryAnswerOrder)
{
    const struct
    {
        Order order;
        const char *nom;
    } cases[] = { { Order::NewestFirst, "recents d'abord" },
                  { Order::OldestFirst, "anciens d'abord" },
                  { Order::Shuffled, "melanges" } };
    const QString plafond = QStringLiteral("TRESOLINE_MAX_LIGNES=300");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.nom);
        InstallationE2E inst(1, 800);
        QString erreur;
        ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
        inst.sim().setTransactionOrder(c.order, 11);

        const InstallationE2E::Run premier = inst.synchro({ plafond });
        ASSERT_EQ(premier.exitCode, 0) << premier.out.toStdString() << premier.err.toStdString();
        EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_REPRISES_RECUPERATION")), 1);
        // Between two runs the bank withdraws an operation already stored.
        const qint64 retiree
            = inst.scalar(QStringLiteral("SELECT MIN(id_bridge) FROM T_ECRITURES")).toLongLong();
        inst.sim().withScenario(
            [&](bridgesim::Scenario &s) { s.withdrawTransaction(retiree, maintenantUtc().toStdString()); });

        for (int run = 0;
             run < 5 && inst.count(QStringLiteral("SELECT COUNT(*) FROM T_REPRISES_RECUPERATION")) > 0;
             ++run) {
            const InstallationE2E::Run suite = inst.synchro({ plafond });
            ASSERT_EQ(suite.exitCode, 0) << suite.out.toStdString() << suite.err.toStdString();
        }
        EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_REPRISES_RECUPERATION")), 0);
        EXPECT_EQ(idsStockes(inst), idsServis(inst.sim()));
        EXPECT_EQ(inst.scalar(QStringLiteral("SELECT deleted FROM T_ECRITURES WHERE id_bridge = '")
                              + QString::number(retiree) + QStringLiteral("'"))
                      .toInt(),
                  1);
    }
}

// Tokens of 8 seconds; one request a second per user makes the run outlast several.
TEST(ServiceDocumenteE2E, ARunLongerThanTheTokensLifeRenewsItWithoutARefusal)
{
    InstallationE2E inst(3, 1200);
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    inst.sim().setTokenLifetime(std::chrono::seconds(8));
    inst.sim().clearRequests();

    const InstallationE2E::Run run
        = inst.synchro({ QStringLiteral("TRESOLINE_BRIDGE_LIMITES=utilisateur=1/1") });
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    ASSERT_GT(inst.sim().issuedTokens().size(), 1u) << "the run did not outlast a token";
    for (const auto &request : inst.sim().requests())
        EXPECT_NE(request.status, 401) << request.target;
    EXPECT_EQ(idsStockes(inst), idsServis(inst.sim()));
    EXPECT_FALSE(inst.logs(QStringLiteral("TOKEN"))
                     .filter(QStringLiteral("Token Bridge proche de son expiration : nouveau token demandé"))
                     .isEmpty());
}
