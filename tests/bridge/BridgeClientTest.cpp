/*
 * Shared fixture for the client tests: it ties the session to the simulator's user, fixes the
 * clock, records retry waits instead of sleeping and shortens the timeouts. It also reads the
 * T_LOG_OPERATIONS table back, in insertion order, for assertions on log messages.
 */
#include "BridgeClientTest.h"

#include "bridge/BridgeState.h"
#include "bridge/BridgeTransport.h"
#include "db/SqlQuery.h"

void BridgeClientTest::SetUp()
{
    BridgeSimTest::SetUp();
    clockOverride = &clock;
    // The session is linked to the simulator's external user id, which token requests use.
    dm().session().lierUtilisateurBridge(sim.externalUserId());
    BridgeReglages &reglages = dm().bridge().reglages;
    // Retry waits are recorded in waits instead of slept, so tests can compare the exact delays
    // and still run quickly.
    reglages.attendre = [this](std::chrono::milliseconds delai) { waits.push_back(delai); };
    reglages.connectTimeout = std::chrono::seconds(2);
    reglages.totalTimeout = std::chrono::seconds(10);
}

QString BridgeClientTest::token()
{
    // An empty current token asks for a fresh one for the simulator's user.
    const QString t = BridgeTransport(dm()).ObtenirTokenBridge({}, sim.externalUserId());
    EXPECT_FALSE(t.isEmpty());
    return t;
}

std::vector<BridgeClientTest::LogRow> BridgeClientTest::logs()
{
    std::vector<LogRow> rows;
    // Ordering by log_id keeps messages in the order they were written, which indexOf and the
    // offset checks rely on.
    SqlQuery query(dm().UnConnection_dossier(),
                   QStringLiteral("SELECT operation, message, resultat, source FROM T_LOG_OPERATIONS ORDER BY log_id"));
    query.exec();
    while (query.next())
        rows.push_back({query.text(0), query.text(1), query.text(2), query.text(3)});
    return rows;
}

QStringList BridgeClientTest::messages(const QString &operation)
{
    QStringList list;
    for (const LogRow &row : logs()) {
        // An empty operation keeps every row.
        if (operation.isEmpty() || row.operation == operation)
            list.append(row.message);
    }
    return list;
}

bool BridgeClientTest::logged(const QString &message)
{
    return messages().contains(message);
}

// Returns the position of the first message starting with the prefix, counted across all
// operations, or -1 if none does.
int BridgeClientTest::indexOf(const QString &messageStart)
{
    const QStringList all = messages();
    for (int i = 0; i < all.size(); ++i) {
        if (all.at(i).startsWith(messageStart))
            return i;
    }
    return -1;
}

void BridgeClientTest::clearLog()
{
    SqlQuery::run(dm().UnConnection_dossier(), QStringLiteral("DELETE FROM T_LOG_OPERATIONS"));
}
