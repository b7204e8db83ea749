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
    // AText with every control character (C0, DEL, C1) replaced by a space: a tab or a
    // line break inside a label breaks the files' fields and lines.
    static QString SansControles(const QString &AText);
};
