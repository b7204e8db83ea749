#pragma once

#include <QString>

// Texts about a transaction the bank withdrew after we stored it (T_ECRITURES.deleted
// = 1, deleted_date = when the synchronisation learned it, "yyyy-mm-dd hh:nn:ss").
namespace OperationRetiree {

// " le dd/mm/yyyy" from the stored moment, empty when it holds no date.
QString Le(const QString &ADeletedDate);
// Status shown in the grids: "Retiree par la banque le dd/mm/yyyy".
QString Statut(const QString &ADeletedDate);
// Why the line is there and what it means for the books; ADejaExportee adds the
// warning for a line that reached an earlier file.
QString Explication(const QString &ADeletedDate, bool ADejaExportee);

} // namespace OperationRetiree
