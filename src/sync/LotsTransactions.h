#pragma once

#include <QSet>
#include <QString>

#include <cstddef>
#include <vector>

class TableTransactions;
struct PeriodeCompte;

// The rows a run retrieved, in batches of whole IBANs, in retrieval order: read again
// batch by batch by each step after the walks, so that no step needs every row of
// the run at once.
class LotsTransactions
{
public:
    virtual ~LotsTransactions() = default;

    virtual std::size_t nombre() const = 0;
    // The rows of batch AIndex, without the accounts dropped; valid until the next call.
    virtual const TableTransactions &lot(std::size_t AIndex) = 0;
    // Rows of every batch, the dropped accounts' excepted.
    virtual std::size_t total() const = 0;
    // The accounts' dated periods over every batch, the dropped accounts' excepted, in
    // the order of their first dated row: what steps that need no row read.
    virtual std::vector<PeriodeCompte> periodes() = 0;
    // Drops every row of these account ids from every batch; returns how many went.
    virtual std::size_t exclureComptes(const QSet<QString> &AAccountIds) = 0;

protected:
    LotsTransactions() = default;
    LotsTransactions(const LotsTransactions &) = default;
    LotsTransactions &operator=(const LotsTransactions &) = default;
};
