#pragma once

#include <QList>
#include <QVariant>

class DataModule;

// Reading the operation log back, for the logs window and its workbook.
namespace JournalOperations {

// The newest AMax lines of T_LOG_OPERATIONS, newest first, as the window's nine columns:
// log_id and user_niveau as whole numbers (null stays null), the others as text.
// Database errors propagate (DbError).
QList<QVariantList> DernieresLignes(DataModule &AConnection, int AMax);

} // namespace JournalOperations
