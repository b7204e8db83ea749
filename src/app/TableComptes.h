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

    // Database errors propagate (DbError).
    static TableComptes Lire(DataModule &AConnection);
};
