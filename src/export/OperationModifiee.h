#pragma once

#include <QDate>
#include <QString>

// An exported transaction the bank changed afterwards (amount or date): what it was
// in the exported file, and when the synchronisation learned the change
// ("yyyy-mm-dd hh:nn:ss"). Empty when the line carries no such change.
struct OperationModifiee
{
    QString le;
    QDate ancienneDate;
    double ancienMontant = 0.0;
    QString ancienLibelle;

    bool estModifiee() const { return !le.isEmpty(); }
    // Status shown in the grids: "Modifiee par la banque le dd/mm/yyyy".
    QString statut() const;
    // The values the line had when it was exported, and what the accountant does.
    QString explication() const;
};
