/*
 * Creates the export state on first access and returns the data module's single instance.
 */
#include "export/ExportState.h"

#include "db/DataModule.h"

ExportState &DataModule::exports()
{
    if (!m_exports)
        m_exports = std::make_shared<ExportState>();
    return *static_cast<ExportState *>(m_exports.get());
}
