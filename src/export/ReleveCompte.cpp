/*
 * Turns export lines into per-IBAN statements and writes one file per statement through a
 * FormatReleve. RegrouperReleves builds each statement's movements, period, debit and credit
 * totals, currency and balances. ecrireReleves then checks the batch's IBANs with the format's
 * refusal and queues each file with its record and line ids in one LivraisonExport, which delivers
 * only after every batch of the source has been read. Both ExporterReleves overloads share
 * PreparerReleves and ecrireReleves and differ only in where the lines come from.
 */
#include "export/ReleveCompte.h"

#include "common/Clock.h"
#include "common/ErreurTexte.h"
#include "common/FrenchFormat.h"
#include "export/DeviseReleve.h"
#include "export/ExportError.h"
#include "export/ExportLine.h"
#include "export/ExportSelection.h"
#include "export/ExportUtils.h"
#include "export/LibelleReleve.h"
#include "export/LivraisonExport.h"
#include "export/SuiviExport.h"

#include <algorithm>
#include <cmath>
#include <exception>

// The total is summed in integer cents, so it does not drift the way adding doubles would.
qint64 ReleveCompte::totalCentimes() const
{
    qint64 total = 0;
    for (const MouvementReleve &m : mouvements)
        total += m.centimes;
    return total;
}

namespace ExportUtils {

namespace {

// CR LF is replaced before the lone CR and LF, so a Windows line break becomes one space rather
// than two.
QString surUneLigne(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text.trimmed();
}

MouvementReleve mouvement(const ExportLine &ALigne, const QDate &AAujourdhui)
{
    MouvementReleve m;
    // A line without a valid booking date is booked today. A value date that does not parse falls
    // back to the booking date.
    m.dateComptable = ALigne.Date_ecriture.isValid() ? ALigne.Date_ecriture : AAujourdhui;
    m.dateValeur = FrenchFormat::parseDisplayDate(ALigne.date_valeur);
    if (!m.dateValeur.isValid())
        m.dateValeur = m.dateComptable;
    // Debit takes precedence and is negated, and a line with neither amount counts 0. For example,
    // a debit of 12.5 gives montant -12.5.
    const double montant = ALigne.debit ? -*ALigne.debit : ALigne.credit.value_or(0.0);
    m.montant = montant;
    m.centimes = DeviseReleve().enUnites(montant, surUneLigne(ALigne.id_bridge));
    m.libelle = LibelleReleve::Choisir(surUneLigne(ALigne.libelle_origine), surUneLigne(ALigne.description),
                                       ALigne.operation_type);
    m.idBridge = surUneLigne(ALigne.id_bridge);
    m.operationType = ALigne.operation_type.trimmed();
    return m;
}

} // namespace

std::vector<ReleveCompte> RegrouperReleves(const QSqlDatabase &AConnection,
                                           const std::vector<ExportLine> &ALignes, const Clock &AClock)
{
    std::vector<ReleveCompte> releves;
    const QDateTime maintenant = AClock.now();
    for (const ExportLine &ligne : ALignes) {
        // Lines without an IBAN are skipped, but lines of the future are still checked below.
        if (ligne.iban.isEmpty())
            continue; // lines without IBAN come first and belong to no statement
        // Not booked yet: kept out of the statement and its balances until its day.
        if (ExportSelection::AVenir(ligne, maintenant.date()))
            continue;
        // A new statement starts whenever the IBAN differs from the previous line's IBAN. If an
        // IBAN came back after another one, it would get a second statement.
        if (releves.empty() || releves.back().iban != ligne.iban) {
            releves.emplace_back();
            releves.back().iban = ligne.iban;
            releves.back().compteId = ligne.compte_id;
            releves.back().creation = maintenant;
            // The currency is cleared so the test below takes the first line that carries a code.
            // Later lines with other codes are ignored.
            releves.back().devise.clear();
        }
        ReleveCompte &r = releves.back();
        if (r.devise.isEmpty() && !ligne.currency_code.trimmed().isEmpty())
            r.devise = DeviseReleve(ligne.currency_code).code();
        const MouvementReleve m = mouvement(ligne, maintenant.date());
        // The period is the minimum and the maximum of the booking dates, so it does not depend on
        // the order of the lines.
        if (!r.debut.isValid() || m.dateComptable < r.debut)
            r.debut = m.dateComptable;
        if (!r.fin.isValid() || m.dateComptable > r.fin)
            r.fin = m.dateComptable;
        if (ligne.debit)
            r.totalDebit += *ligne.debit;
        else
            r.totalCredit += ligne.credit.value_or(0.0);
        // A line with ecriture_id 0 is still written but has no id to stamp.
        if (ligne.ecriture_id != 0)
            r.ids.push_back(ligne.ecriture_id);
        r.mouvements.push_back(m);
    }
    // The balances are computed only once a statement holds all its lines, because PourReleve
    // needs the full period and the lines' total in cents.
    for (ReleveCompte &r : releves) {
        r.devise = DeviseReleve(r.devise).code();
        r.soldes = SoldesComptables::PourReleve(AConnection, r.iban, r.debut, r.fin,
                                                double(r.totalCentimes()) / 100.0);
    }
    return releves;
}

// The warning names the format, the IBAN, the period and the reason. It states that the opening
// balance was derived from the closing balance, as PourReleve does when the balances are unknown.
QString AvertissementSoldes(const QString &AFormat, const ReleveCompte &AReleve)
{
    return QStringLiteral("Releve ") + AFormat + QLatin1Char(' ') + AReleve.iban + QStringLiteral(" du ")
        + FrenchFormat::displayDate(AReleve.debut) + QStringLiteral(" au ")
        + FrenchFormat::displayDate(AReleve.fin) + QStringLiteral(" : soldes non confirmes par la banque (")
        + AReleve.soldes.raison
        + QStringLiteral(") ; solde d'ouverture ecrit = solde de cloture estime moins les lignes");
}

namespace {

// Every statement of the export delivered together, or none.
int ecrireReleves(const QSqlDatabase &AConnection, const SourceLignes &ASource, const QString &ADossier,
                  const QString &ATypeExport, const QString &AUser, const FormatReleve &AFormat,
                  int &ANbFichiers, QString &AErreur, const Clock &AClock, QStringList *AAvertissements,
                  SuiviExport *ASuivi)
{
    int lignes = 0;
    // Every failure turns into -1 with its text: an ExportError from a refused IBAN, an
    // ExportAnnule from the tracker, or an error from the database or the writing.
    try {
        LivraisonExport livraison(AConnection);
        QStringList sansSolde;
        // One instant is taken for every record of the export, while each file name below reads
        // the clock again.
        const QDateTime instant = AClock.now();
        ASource([&](const std::vector<ExportLine> &ALot) {
            const std::vector<ReleveCompte> releves = RegrouperReleves(AConnection, ALot, AClock);
            // Checked before the batch's first file; a refusal delivers nothing of the export.
            for (const ReleveCompte &r : releves) {
                // All IBANs of the batch are checked before any of its files is queued.
                if (const QString refus = AFormat.refus ? AFormat.refus(r.iban) : QString(); !refus.isEmpty())
                    throw ExportError(refus);
            }
            for (const ReleveCompte &r : releves) {
                // ADossier is concatenated as it is, without a separator being added.
                const QString chemin = ADossier + QStringLiteral("releve_") + SafeFilePart(r.iban)
                    + QLatin1Char('_') + AClock.now().toString(QStringLiteral("yyyyMMdd_HHmmss"))
                    + AFormat.suffixeFichier;
                // Files are only queued here. Nothing is delivered until livrer runs after every
                // batch, so a throw in a later batch delivers nothing.
                livraison.ajouter(chemin, AFormat.contenu(r),
                                  EnregistrementExport(r.compteId, r.iban, AFormat.nom, ATypeExport, chemin,
                                                       FrenchFormat::sqlDate(r.debut), FrenchFormat::sqlDate(r.fin),
                                                       AUser, r.totalDebit, r.totalCredit, instant),
                                  r.ids);
                lignes += static_cast<int>(r.mouvements.size());
                if (!r.soldes.connus)
                    sansSolde.append(AvertissementSoldes(AFormat.nom, r));
            }
        });
        // The tracker is told before delivery. Its signaler may still throw ExportAnnule here,
        // which returns -1 with nothing delivered.
        if (ASuivi)
            ASuivi->enregistrement(sansSolde);
        livraison.livrer();
        // ANbFichiers and the warnings are set only after delivery succeeds.
        ANbFichiers = static_cast<int>(livraison.nombreFichiers());
        if (AAvertissements)
            AAvertissements->append(sansSolde);
    } catch (const std::exception &e) {
        AErreur = ErreurTexte(e);
        return -1;
    }
    return lignes;
}

} // namespace

int ExporterReleves(const QSqlDatabase &AConnection, const std::vector<ExportLine> &ALignes,
                    const QString &ARepertoire, const QString &ATypeExport, const QString &AUser,
                    const FormatReleve &AFormat, int &ANbFichiers, QString &AErreur, const Clock &AClock,
                    QStringList *AAvertissements)
{
    QString dossier;
    // A result of 0 or less from PreparerReleves is passed through unchanged: 0 means nothing to
    // export, below 0 an error.
    if (const int pret = PreparerReleves(AConnection, &ALignes, ARepertoire, AClock, dossier, ANbFichiers, AErreur);
        pret <= 0)
        return pret;
    return ecrireReleves(AConnection, SourceTable(ALignes), dossier, ATypeExport, AUser, AFormat, ANbFichiers,
                         AErreur, AClock, AAvertissements, nullptr);
}

int ExporterReleves(const QSqlDatabase &AConnection, const SourceLignes &ASource, const QString &ARepertoire,
                    const QString &ATypeExport, const QString &AUser, const FormatReleve &AFormat,
                    int &ANbFichiers, QString &AErreur, const Clock &AClock, QStringList *AAvertissements,
                    SuiviExport *ASuivi)
{
    QString dossier;
    // No lines are passed here, since the source has not been read yet.
    if (const int pret = PreparerReleves(AConnection, nullptr, ARepertoire, AClock, dossier, ANbFichiers, AErreur);
        pret <= 0)
        return pret;
    return ecrireReleves(AConnection, ASource, dossier, ATypeExport, AUser, AFormat, ANbFichiers, AErreur,
                         AClock, AAvertissements, ASuivi);
}

} // namespace ExportUtils
