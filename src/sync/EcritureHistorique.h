#pragma once

#include "bridge/TransactionBridge.h"

#include <QDateTime>
#include <QString>

#include <memory>

// One row of the retrieval history (FDMemTableHistoriqueBancaire): the retrieved
// transaction, field for field, then the retrieval time of the run that added it.
// The transaction is the one FDMemTable1 holds (shared, never changed), read as
// row->field.
struct EcritureHistorique
{
    std::shared_ptr<const TransactionBridge> ligne;
    QDateTime date_recup;
    // The row's functional key, computed once when the row is added so later runs
    // can count the history without normalising every description again.
    QString cle;

    const TransactionBridge *operator->() const { return ligne.get(); }
    const TransactionBridge &operator*() const { return *ligne; }
};
