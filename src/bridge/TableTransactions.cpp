/*
 * Keeps each row behind a shared pointer: assignment and push_back wrap new rows, and the writable
 * operator[] copies a shared row before handing it out.
 */
#include "bridge/TableTransactions.h"

TableTransactions &TableTransactions::operator=(std::vector<TransactionBridge> ALignes)
{
    m_lignes.clear();
    m_lignes.reserve(ALignes.size());
    for (TransactionBridge &ligne : ALignes)
        push_back(std::move(ligne));
    return *this;
}

void TableTransactions::push_back(TransactionBridge ALigne)
{
    m_lignes.push_back(std::make_shared<TransactionBridge>(std::move(ALigne)));
}

TransactionBridge &TableTransactions::operator[](std::size_t AIndex)
{
    std::shared_ptr<TransactionBridge> &ligne = m_lignes[AIndex];
    // Another owner, such as the history, keeps the original.
    if (ligne.use_count() > 1)
        ligne = std::make_shared<TransactionBridge>(*ligne);
    return *ligne;
}
