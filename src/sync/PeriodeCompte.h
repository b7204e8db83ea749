#pragma once

#include <QDate>
#include <QString>

#include <vector>

class TableTransactions;

// The days one account id's dated rows of a run cover, with the IBAN of its first one.
struct PeriodeCompte
{
    QString accountId;
    QString iban;
    QDate debut;
    QDate fin;

    // The accounts with at least one dated row, in the order of their first one.
    static std::vector<PeriodeCompte> DesLignes(const TableTransactions &ALignes);
};
