/*
 * Turns a synchronisation result into French text for the launcher and the report mail. detail
 * gives one line naming each failure or cut account, under a title that depends on whether the run
 * still succeeded. sectionsRapport builds a bannered block for each non-empty list of lines meant
 * for the accountant, in a fixed order.
 */
#include "sync/ResultatSynchro.h"

#include "bridge/ConnexionsARetablir.h"

#include <QStringList>

namespace {

// Gives for instance "compte non lu IBAN <iban> account_id=<id> (<erreur>)", without the
// parentheses when the error is empty.
QString decrire(const QString &prefixe, const ResultatSynchro::CompteNonLu &c)
{
    QString texte
        = prefixe + QStringLiteral(" IBAN ") + c.iban + QStringLiteral(" account_id=") + c.accountId;
    if (!c.erreur.isEmpty())
        texte += QStringLiteral(" (") + c.erreur + QStringLiteral(")");
    return texte;
}

} // namespace

QString ResultatSynchro::detail() const
{
    // A complete run yields empty text, which tells the caller there is nothing to report.
    if (complet())
        return {};
    QStringList parties;
    if (listeComptesEnEchec) {
        QString texte = QStringLiteral("liste des comptes Bridge non lue");
        if (!erreurListeComptes.isEmpty())
            texte += QStringLiteral(" (") + erreurListeComptes + QStringLiteral(")");
        parties.append(texte);
    }
    for (const CompteNonLu &c : comptesEnEchec)
        parties.append(decrire(QStringLiteral("compte non lu"), c));
    for (const CompteNonLu &c : comptesIncomplets)
        parties.append(decrire(QStringLiteral("compte incomplet"), c));
    // A run whose only problems are capped accounts still counts as a success, so it gets the
    // "incomplete" title rather than "with errors".
    const QString titre = succes() ? QStringLiteral("Synchronisation terminee incomplete : ")
                                   : QStringLiteral("Synchronisation terminee avec erreurs : ");
    return titre + parties.join(QStringLiteral(" ; "));
}

QString ResultatSynchro::sectionsRapport() const
{
    // The banner line of 60 equals signs framing each section title.
    const QString ligne = QString(60, QLatin1Char('='));
    const auto section
        = [&](const QString &titre, const QString &explication, const QStringList &lignes) -> QString {
        // An empty list adds nothing, so the result is empty when all five lists are.
        if (lignes.isEmpty())
            return QString();
        // Each section uses CRLF line ends and starts with one, so sections simply concatenate.
        return QStringLiteral("\r\n") + ligne + QStringLiteral("\r\n") + titre + QStringLiteral("\r\n")
            + ligne + QStringLiteral("\r\n") + explication + QStringLiteral("\r\n")
            + lignes.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    };
    // Sections appear in this fixed order; the reconnection section's explanation also carries the
    // renewal text supplied by ConnexionsARetablir.
    return section(QStringLiteral("OPERATIONS RETIREES PAR LA BANQUE APRES EXPORT"),
                   QStringLiteral(
                       "Ces operations deja transmises a la comptabilite ont ete retirees par la banque : "
                       "a contrepasser."),
                   retraitsExportes)
        + section(QStringLiteral("DOUBLONS POSSIBLES"),
                  QStringLiteral("Operations identiques (IBAN, date, montant, libelle) recues sous un nouvel "
                                 "identifiant Bridge et conservees : a verifier."),
                  doublonsPossibles)
        + section(QStringLiteral("ECARTS DE SOLDE"),
                  QStringLiteral(
                      "Les ecritures enregistrees n'expliquent pas la variation du solde donne par la "
                      "banque depuis la synchronisation precedente (ligne manquante ou en double ?) : "
                      "a verifier avant le rapprochement bancaire."),
                  ecartsSoldes)
        + section(QStringLiteral("OPERATIONS MODIFIEES PAR LA BANQUE APRES EXPORT"),
                  QStringLiteral("Ces operations deja transmises a la comptabilite ont ete modifiees par la "
                                 "banque (date ou montant ; avant -> apres) : a corriger en comptabilite."),
                  modifieesApresExport)
        + section(QStringLiteral("CONNEXIONS A RETABLIR"),
                  QStringLiteral(
                      "Ces comptes ne sont plus synchronises tant que le titulaire (ou la banque) n'a "
                      "pas agi ; leurs ecritures deja enregistrees sont conservees et celles passees "
                      "entre-temps arriveront a la synchronisation suivant le retablissement. ")
                      + ConnexionsARetablir::TexteLienRenouvellement(),
                  connexionsARetablir);
}
