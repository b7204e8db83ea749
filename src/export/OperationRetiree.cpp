/*
 * Builds the French texts shown for a transaction the bank withdrew. Le turns the stored
 * "yyyy-mm-dd hh:nn:ss" moment into a " le dd/mm/yyyy" suffix, and Statut and Explication both
 * append it, so an unparsable moment only drops the date from either text.
 */
#include "export/OperationRetiree.h"

#include "common/FrenchFormat.h"

#include <QDate>

namespace OperationRetiree {

QString Le(const QString &ADeletedDate)
{
    // The text is trimmed first so that leading spaces do not shift the ten-character cut, which
    // keeps only the day part and ignores the time.
    const QDate date = FrenchFormat::parseSqlDate(ADeletedDate.trimmed().left(10));
    return date.isValid() ? QStringLiteral(" le ") + FrenchFormat::displayDate(date) : QString();
}

QString Statut(const QString &ADeletedDate)
{
    return QStringLiteral("Retiree par la banque") + Le(ADeletedDate);
}

QString Explication(const QString &ADeletedDate, bool ADejaExportee)
{
    QString texte = QStringLiteral("Operation retiree par la banque") + Le(ADeletedDate)
        + QStringLiteral(" : affichee pour information, elle n'est plus comptee dans les totaux "
                         "ni exportee.");
    // The warning about reversing the entry is added only for a line that reached an earlier file,
    // since only such a line can have an entry in the books.
    if (ADejaExportee)
        texte += QStringLiteral("\nElle avait deja ete exportee : si ce fichier a ete integre en "
                                "comptabilite, l'ecriture y est a annuler.");
    return texte;
}

} // namespace OperationRetiree
