/*
 * Sets a walk's page limit from the settings and the walk's own bound, and writes either stop to
 * the operation log as "ECHEC", returning the same French text for the caller's result.
 */
#include "bridge/PageLoopGuard.h"

#include "bridge/BridgeState.h"
#include "db/DataModule.h"

#include <algorithm>

PageLoopGuard::PageLoopGuard(DataModule &dm, QString operation, QString source, int APagesMax)
    : m_dm(dm), m_operation(std::move(operation)), m_source(std::move(source))
{
    // A setting below 1 still allows one page. With a setting of 500, APagesMax 20 gives 20, and
    // APagesMax 0 keeps 500.
    m_pagesMax = std::max(1, dm.bridge().reglages.pagesMaxParParcours);
    if (APagesMax > 0)
        m_pagesMax = std::min(m_pagesMax, APagesMax);
}

QString PageLoopGuard::signalerBoucle(const QString &path) const
{
    const QString message = QStringLiteral("Pagination Bridge interrompue : la page suivante ") + path
        + QStringLiteral(" a déjà été demandée (boucle), les lignes déjà lues sont conservées");
    m_dm.LogOperation(m_operation, message, QStringLiteral("ECHEC"), m_source);
    return message;
}

QString PageLoopGuard::signalerLimite(const QString &path) const
{
    const QString message = QStringLiteral("Pagination Bridge interrompue : limite de ")
        + QString::number(m_pagesMax)
        + QStringLiteral(" pages atteinte avant la dernière page (page suivante ") + path
        + QStringLiteral("), lecture incomplète, les lignes déjà lues sont conservées");
    m_dm.LogOperation(m_operation, message, QStringLiteral("ECHEC"), m_source);
    return message;
}
