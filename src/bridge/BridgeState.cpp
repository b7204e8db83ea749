/*
 * Creates the Bridge state on first access and returns that same object afterwards.
 */
#include "bridge/BridgeState.h"

#include "db/DataModule.h"

BridgeState &DataModule::bridge()
{
    if (!m_bridge)
        m_bridge = std::make_shared<BridgeState>();
    return *static_cast<BridgeState *>(m_bridge.get());
}
