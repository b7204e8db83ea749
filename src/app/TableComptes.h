#pragma once

#include <QStringList>
#include <QVariant>

#include <vector>

class DataModule;

// The stored accounts as the main window's grid shows them: every column of T_COMPTES,
// by bank then IBAN.
struct TableComptes
{
    QStringList champs;
    std::vector<std::vector<QVariant>> lignes;
    // Per row: the figures of the account's latest balance control when it found a
    // difference, else empty.
    std::vector<QString> ecartsSolde;
    // Per row: what the account's bank connection needs before it is read again
    // (tooltip text), else empty.
    std::vector<QString> connexions;

    // Database errors propagate (DbError).
    static TableComptes Lire(DataModule &AConnection);
};
