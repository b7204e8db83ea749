#pragma once

#include "bridge/TransactionRetiree.h"

#include <QStringList>

#include <vector>

class DataModule;

// Marks the stored transactions the bank withdrew: deleted = 1 with the time we
// learned it, so no export hands them out again. One that had already been exported
// is reported ("ALERTE") so the accountant can reverse it.
class RetraitsEcritures final
{
public:
    explicit RetraitsEcritures(DataModule &ADm) : m_dm(ADm) { }

    // In one database transaction; database errors propagate. Returns one line per
    // withdrawn transaction that had been exported, for the report.
    QStringList Appliquer(const std::vector<TransactionRetiree> &ARetraits);

private:
    DataModule &m_dm;
};
