#pragma once

#include "bridge/TransactionBridge.h"

#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

// FDMemTable1's storage: the rows in table order, each held once and shared with the
// retrieval history that keeps it after the run (a row is 17 texts; holding it twice
// was a third of a large synchronisation's memory). Reading never copies; changing a
// row the history shares gives the table a copy of its own first, so the history
// keeps what was retrieved.
class TableTransactions final
{
public:
    using Partagee = std::shared_ptr<const TransactionBridge>;

    // Reads the rows in table order (what the table's readers do: range for).
    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = TransactionBridge;
        using difference_type = std::ptrdiff_t;
        using pointer = const TransactionBridge *;
        using reference = const TransactionBridge &;

        const_iterator() = default;
        explicit const_iterator(std::vector<std::shared_ptr<TransactionBridge>>::const_iterator AIt)
            : m_it(AIt)
        { }

        reference operator*() const { return **m_it; }
        pointer operator->() const { return m_it->get(); }
        const_iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        const_iterator operator++(int) { return const_iterator(m_it++); }
        friend bool operator==(const const_iterator &, const const_iterator &) = default;

    private:
        std::vector<std::shared_ptr<TransactionBridge>>::const_iterator m_it;
    };

    TableTransactions() = default;
    TableTransactions &operator=(std::vector<TransactionBridge> ALignes);

    std::size_t size() const { return m_lignes.size(); }
    bool empty() const { return m_lignes.empty(); }
    void clear() { m_lignes.clear(); }
    void shrink_to_fit() { m_lignes.shrink_to_fit(); }
    void push_back(TransactionBridge ALigne);

    const TransactionBridge &operator[](std::size_t AIndex) const { return *m_lignes[AIndex]; }
    TransactionBridge &operator[](std::size_t AIndex);
    // The row as the history keeps it.
    Partagee partagee(std::size_t AIndex) const { return m_lignes[AIndex]; }

    const_iterator begin() const { return const_iterator(m_lignes.cbegin()); }
    const_iterator end() const { return const_iterator(m_lignes.cend()); }

    // Removes the rows APredicat accepts, keeping the others' order; returns how many went.
    template <typename Predicat> std::size_t retirerSi(Predicat APredicat)
    {
        return std::erase_if(m_lignes,
                             [&](const std::shared_ptr<TransactionBridge> &p) { return APredicat(*p); });
    }

private:
    std::vector<std::shared_ptr<TransactionBridge>> m_lignes;
};
