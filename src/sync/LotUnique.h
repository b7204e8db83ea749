#pragma once

#include "sync/LotsTransactions.h"

class TableTransactions;

// The retrieved table itself as the run's only batch: what a run that holds its rows
// in memory hands to the steps after the walks.
class LotUnique final : public LotsTransactions
{
public:
    explicit LotUnique(TableTransactions &ALignes) : m_lignes(ALignes) { }

    std::size_t nombre() const override { return 1; }
    const TableTransactions &lot(std::size_t AIndex) override;
    std::size_t total() const override;
    std::vector<PeriodeCompte> periodes() override;
    std::size_t exclureComptes(const QSet<QString> &AAccountIds) override;

private:
    TableTransactions &m_lignes;
};
