#pragma once

#include "export/ReleveCompte.h"

#include <QByteArray>
#include <QStringList>

// ISO 20022 bank-to-customer statements (camt.053.001.02, the version most accounting
// packages read): one message per IBAN, booked opening (OPBD) and closing (CLBD)
// balances, one booked entry per line.
namespace Camt053Export {

QByteArray Document(const ReleveCompte &AReleve);
// An amount in minor units of the currency, unsigned, with exactly the currency's
// decimals: "15000" for 15000 XPF, "12.50" for 1250 EUR cents.
QString Montant(qint64 AUnites, int ADecimales);
// A label in pieces of at most 140 characters (one Ustrd each), cut at spaces, the
// space between two pieces left out; a word longer than a piece is cut.
QStringList Morceaux(const QString &ATexte);
ExportUtils::FormatReleve Format();

} // namespace Camt053Export
