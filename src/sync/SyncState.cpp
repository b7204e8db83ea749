/*
 * Creates the shared sync state on first use and returns it on every later call.
 */
#include "sync/SyncState.h"

#include "db/DataModule.h"

SyncState &DataModule::sync()
{
    if (!m_sync)
        m_sync = std::make_shared<SyncState>();
    return *static_cast<SyncState *>(m_sync.get());
}
