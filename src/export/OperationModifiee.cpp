/*
 * Builds the French status and explanation texts for a transaction the bank changed after its
 * export. It reuses OperationRetiree::Le for the date suffix, so a changed line and a withdrawn
 * line date their status the same way, and a moment holding no date simply drops the suffix.
 */
#include "export/OperationModifiee.h"

#include "common/FrenchFormat.h"
#include "export/OperationRetiree.h"

QString OperationModifiee::statut() const
{
    return QStringLiteral("Modifiee par la banque") + OperationRetiree::Le(le);
}

QString OperationModifiee::explication() const
{
    // A line exported without a valid date shows "-" here rather than an empty field.
    const QString date
        = ancienneDate.isValid() ? FrenchFormat::displayDate(ancienneDate) : QStringLiteral("-");
    return QStringLiteral("Operation modifiee par la banque") + OperationRetiree::Le(le)
        + QStringLiteral(" apres son export.\nExportee avec : date ") + date + QStringLiteral(", montant ")
        + FrenchFormat::amountComma(ancienMontant) + QStringLiteral(", libelle ") + ancienLibelle
        + QStringLiteral(".\nLa ligne montre les valeurs actuelles de la banque : l'ecriture est a corriger "
                         "en comptabilite.");
}
