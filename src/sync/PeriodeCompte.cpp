/*
 * Builds one date span per account id from a run's rows, skipping rows with no account id or no
 * valid date; a hash maps each id to its slot in the result vector.
 */
#include "sync/PeriodeCompte.h"

#include "bridge/TableTransactions.h"

#include <QHash>

#include <algorithm>

std::vector<PeriodeCompte> PeriodeCompte::DesLignes(const TableTransactions &ALignes)
{
    std::vector<PeriodeCompte> periodes;
    QHash<QString, std::size_t> index;
    for (const TransactionBridge &r : ALignes) {
        if (r.account_id.isEmpty() || !r.date.isValid())
            continue;
        auto it = index.find(r.account_id);
        if (it == index.end()) {
            it = index.insert(r.account_id, periodes.size());
            // A new account starts with its first row's date at both ends and keeps that row's
            // IBAN.
            periodes.push_back({ r.account_id, r.iban, r.date, r.date });
        }
        PeriodeCompte &p = periodes[*it];
        p.debut = std::min(p.debut, r.date);
        p.fin = std::max(p.fin, r.date);
    }
    return periodes;
}
