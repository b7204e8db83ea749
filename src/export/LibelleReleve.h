#pragma once

#include <QString>

// The label a statement line carries, never blank: importers reject a line without one.
class LibelleReleve final
{
public:
    // ALibelle when it holds anything but spaces, else AAutre, else the French name of
    // the operation type (Bridge's `operation_type`), all trimmed.
    static QString Choisir(const QString &ALibelle, const QString &AAutre, const QString &AOperationType);
    // "Paiement par carte", "Virement", ...; "Operation bancaire" for a type not named.
    static QString NomOperation(const QString &AOperationType);
    // The text with every C0 and C1 control character and DEL replaced by a space.
    static QString SansControles(const QString &ATexte);
};
