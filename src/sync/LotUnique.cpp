/*
 * Exposes one referenced table as the run's only batch, so every call reads or edits the caller's
 * table directly.
 */
#include "sync/LotUnique.h"

#include "bridge/TableTransactions.h"
#include "sync/PeriodeCompte.h"

// The index is ignored: any index returns that table.
const TableTransactions &LotUnique::lot(std::size_t)
{
    return m_lignes;
}

std::size_t LotUnique::total() const
{
    return m_lignes.size();
}

std::vector<PeriodeCompte> LotUnique::periodes()
{
    return PeriodeCompte::DesLignes(m_lignes);
}

std::size_t LotUnique::exclureComptes(const QSet<QString> &AAccountIds)
{
    return m_lignes.retirerSi([&](const TransactionBridge &r) { return AAccountIds.contains(r.account_id); });
}
