#pragma once

#include "export/ReleveCompte.h"

#include <QByteArray>

// ISO 20022 bank-to-customer statements (camt.053.001.02, the version most accounting
// packages read): one message per IBAN, booked opening (OPBD) and closing (CLBD)
// balances, one booked entry per line.
namespace Camt053Export {

QByteArray Document(const ReleveCompte &AReleve);
ExportUtils::FormatReleve Format();

} // namespace Camt053Export
