/*
 * Builds the process-wide Bridge fuzz fixture: FuzzHome's data module pointed at a ServeurScripte
 * on loopback, with waits skipped and short time-outs. nouveauRun loads each input's answers into
 * the server and empties the Bridge state left by the previous run, so one input's outcome never
 * depends on an earlier one.
 */
#include "FuzzBridge.h"

#include "bridge/BridgeState.h"
#include "db/SqlQuery.h"

namespace {

DataModule &dmSur(const QString &AUrl)
{
    FuzzHome &home = FuzzHome::instance();
    home.config().bridgeUrl = AUrl;
    return home.dm();
}

} // namespace

FuzzBridge &FuzzBridge::instance()
{
    static FuzzBridge bridge;
    return bridge;
}

// m_serveur is declared before m_dm, so its URL exists when dmSur stores it. dmSur must run before
// FuzzHome's first dm() call, because the data module copies the configuration.
FuzzBridge::FuzzBridge() : m_dm(dmSur(m_serveur.url()))
{
    BridgeReglages &reglages = m_dm.bridge().reglages;
    reglages.attendre = [](std::chrono::milliseconds) {};
    reglages.connectTimeout = std::chrono::seconds(2);
    reglages.totalTimeout = std::chrono::seconds(5);
    reglages.pagesMaxParParcours = 20;
    m_dm.session().lierUtilisateurBridge(QStringLiteral("fuzz-user"));
}

void FuzzBridge::nouveauRun(const QByteArray &AScript)
{
    m_serveur.script(ServeurScripte::lireScript(AScript));
    BridgeState &state = m_dm.bridge();
    state.FDMemTableaccount.clear();
    state.FDMemTable1.clear();
    state.retraits.clear();
    state.providers.clear();
    state.FDMemTableusers.clear();
    state.limiteur = LimiteurRequetes();
    state.bridge_token.clear();
    state.bridge_token_expire_at = {};
    state.bridge_token_renouveler_at = {};
    state.jetonsRemplaces.clear();
    state.jetonRefuse.clear();
    // The log grows with every run; a few hundred runs' worth is plenty.
    if (++m_runs % 500 == 0)
        SqlQuery::run(m_dm.UnConnection_dossier(), QStringLiteral("DELETE FROM T_LOG_OPERATIONS"));
}
