#pragma once

#include <QString>
#include <QVariant>

class DataModule;

// The client (company or person) a bank account belongs to, as the user names it in
// the main window's account grid.
class ClientCompte final
{
public:
    ClientCompte() = delete;

    // Stores the name (empty clears it) with the modification stamp and logs it under
    // ASource. False with a French message when the account no longer exists; database
    // errors propagate (DbError).
    static bool Renseigner(DataModule &AConnection, const QVariant &ACompteId, const QString &ANom,
                           const QString &ASource, QString &AErreur);
};
