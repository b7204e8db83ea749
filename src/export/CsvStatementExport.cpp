/*
 * Writes the export lines as semicolon-separated files, one file per run of consecutive lines with
 * the same IBAN. ExporterCSV resets the run's state and feeds each line through the source's
 * callback. AjouterLigne appends the line's bytes to the current Groupe and updates its totals,
 * dates and ids. FermerGroupe decides EXPORT or REEXPORT from the lines written, refuses a
 * re-export the user may not do, and hands the file, its record and its line ids to
 * LivraisonExport. The delivery happens once, after every group; the summary is logged after it.
 */
#include "export/CsvStatementExport.h"

#include "common/AnsiText.h"
#include "common/FrenchFormat.h"
#include "db/DataModule.h"
#include "export/DeviseReleve.h"
#include "export/ExportError.h"
#include "export/ExportMarking.h"
#include "export/ExportState.h"
#include "export/ExportUtils.h"
#include "export/LivraisonExport.h"
#include "export/SuiviExport.h"

#include <QDir>

namespace {

// Shown both when the mode asked for is REEXPORT and when a group holds lines already exported,
// whenever the user may not re-export.
const QString kReexportRefuse = QStringLiteral("Réexportation réservée au niveau 9");

// Amounts are written only when present and above zero.
bool montantEcrit(const std::optional<double> &AMontant)
{
    // A zero or negative amount is neither written nor added to the totals: -5.0 leaves its field
    // empty.
    return AMontant && *AMontant > 0;
}

// A line break inside a value would split the statement line in two, a ";" would add a
// field (nothing is quoted): each value is written with its line breaks and other control
// characters as spaces and without ";".
void valeur(QByteArray &ALigne, QStringView AValeur)
{
    // Fast path: with no ";" the view is appended without a copy.
    if (!AValeur.contains(QLatin1Char(';'))) {
        AnsiText::appendOnOneLine(ALigne, AValeur);
        return;
    }
    QString sans = AValeur.toString();
    sans.remove(QLatin1Char(';'));
    AnsiText::appendOnOneLine(ALigne, sans);
}

void champ(QByteArray &ALigne, QStringView AValeur)
{
    valeur(ALigne, AValeur);
    ALigne.append(';');
}

// Text from the bank or the user: one that a spreadsheet would take for a formula is
// written after a "'" so that it shows as text.
void champTexte(QByteArray &ALigne, QStringView AValeur)
{
    if (ExportUtils::LuCommeFormule(AValeur))
        ALigne.append('\'');
    champ(ALigne, AValeur);
}

void champMontant(QByteArray &ALigne, const std::optional<double> &AMontant)
{
    // The ";" is written even for an empty amount, so the columns stay aligned.
    if (montantEcrit(AMontant))
        FrenchFormat::appendAmountPoint(ALigne, *AMontant);
    ALigne.append(';');
}

// dd/MM/yyyy, nothing for a null date.
void champDate(QByteArray &ALigne, const QDate &ADate)
{
    const int annee = ADate.year();
    // An invalid date or a year outside four digits goes through displayDate instead of the digits
    // built below.
    if (!ADate.isValid() || annee < 1000 || annee > 9999) {
        champ(ALigne, FrenchFormat::displayDate(ADate));
        return;
    }
    const int jour = ADate.day();
    const int mois = ADate.month();
    // Day 7 gives '0','7'; month 12 gives '1','2'; the year is written digit by digit from
    // thousands to units, then the closing ";".
    const char texte[11] = { char('0' + jour / 10),
                             char('0' + jour % 10),
                             '/',
                             char('0' + mois / 10),
                             char('0' + mois % 10),
                             '/',
                             char('0' + annee / 1000),
                             char('0' + annee / 100 % 10),
                             char('0' + annee / 10 % 10),
                             char('0' + annee % 10),
                             ';' };
    ALigne.append(texte, 11);
}

QString dateNomFichier(const QDate &ADate)
{
    // QDate gives an empty string for an invalid date, so a group without valid dates gets empty
    // parts in its file name.
    return ADate.toString(QStringLiteral("dd-MM-yyyy"));
}

} // namespace

CsvStatementExport::CsvStatementExport(DataModule &dm) : m_dm(dm)
{ }

QString CsvStatementExport::EnTete()
{
    // Ten columns, in the order AjouterLigne writes them.
    return QStringLiteral(
        "date;date_valeur;description;debit;credit;reference;account_id;iban;type_compte;updated_at");
}

int CsvStatementExport::ExporterCSVCompte(const QString &APrefixe, const QString &ACheminDestination,
                                          const QString &ATypeExport, bool AAutoriserReexportCommande)
{
    const std::vector<ExportLine> &table = m_dm.exports().FDMemTableExport;
    // With nothing loaded, the re-export check still runs, so a refused REEXPORT throws rather
    // than logging an empty export.
    if (table.empty()) {
        // The mode is checked first, as for any export.
        m_reexportAutorise = m_dm.UserPeutAdministrer() || AAutoriserReexportCommande;
        if (ATypeExport.trimmed().toUpper() == QLatin1String("REEXPORT") && !m_reexportAutorise)
            throw ExportError(kReexportRefuse);
        logInfo(QStringLiteral("Aucune donnée à exporter (chargez d'abord)"));
        return 0;
    }
    return ExporterCSV(SourceTable(table), APrefixe, ACheminDestination, ATypeExport, AAutoriserReexportCommande);
}

int CsvStatementExport::ExporterCSV(const SourceLignes &ASource, const QString &APrefixe,
                                    const QString &ACheminDestination, const QString &ATypeExport,
                                    bool AAutoriserReexportCommande, SuiviExport *ASuivi)
{
    QString mode = ATypeExport.trimmed().toUpper();
    // A blank mode means EXPORT, and any mode other than REEXPORT is treated as EXPORT.
    if (mode.isEmpty())
        mode = QStringLiteral("EXPORT");
    m_reexportAutorise = m_dm.UserPeutAdministrer() || AAutoriserReexportCommande;
    if (mode == QLatin1String("REEXPORT") && !m_reexportAutorise)
        throw ExportError(kReexportRefuse);
    if (mode != QLatin1String("REEXPORT"))
        mode = QStringLiteral("EXPORT");

    // One timestamp for the whole run: every record carries the same date and time.
    const QDateTime instant = m_dm.now();
    m_dateRun = FrenchFormat::sqlDate(instant.date());
    m_heureRun = FrenchFormat::sqlTime(instant.time());

    m_prefixe = APrefixe.trimmed();
    m_dossier = ACheminDestination.trimmed();
    if (m_dossier.isEmpty())
        m_dossier = m_dm.chemin_releve();
    // NomFichier concatenates the folder and the name, so the folder must end with a separator.
    m_dossier = ExportUtils::AvecSeparateurFinal(m_dossier);
    QDir().mkpath(m_dossier);
    // Counters and history are per run, because the same object can export more than once.
    m_nbFichiers = 0;
    m_nbLignes = 0;
    m_totalDebit = 0.0;
    m_totalCredit = 0.0;
    m_historique.clear();

    LivraisonExport livraison(m_dm.UnConnection_dossier());
    Groupe groupe;
    int sansIban = 0;
    bool lignesLues = false;
    ASource([&](const std::vector<ExportLine> &ALignes) {
        lignesLues = lignesLues || !ALignes.empty();
        for (const ExportLine &ligne : ALignes) {
            // Lines without an IBAN go into no file; only their number is logged.
            if (ligne.iban.trimmed().isEmpty()) {
                ++sansIban;
                continue;
            }
            // An IBAN change closes the previous group; an IBAN that comes back after another
            // starts a new file. The first closing, on the empty initial group, does nothing.
            if (ligne.iban != groupe.iban) {
                FermerGroupe(livraison, groupe);
                groupe = Groupe();
                groupe.iban = ligne.iban;
                AnsiText::append(groupe.octets, EnTete());
                groupe.octets.append("\r\n");
            }
            AjouterLigne(groupe, ligne);
        }
    });
    // Closes the last group, which no IBAN change follows.
    FermerGroupe(livraison, groupe);
    if (ASuivi)
        ASuivi->enregistrement();
    // Every file of the run is delivered here, after all of them have been built and checked.
    livraison.livrer();
    // With no line read, none of the summary is logged.
    if (!lignesLues)
        return 0;
    // The history lines are logged only once the delivery has gone through.
    for (const QString &ligne : std::as_const(m_historique))
        logInfo(ligne);

    if (sansIban > 0)
        logInfo(QString::number(sansIban) + QStringLiteral(" écriture(s) sans IBAN non exportée(s)"));
    logInfo(QStringLiteral("--- Export CSV terminé ---"));
    logInfo(QStringLiteral("Mode demandé : ") + mode);
    logInfo(QStringLiteral("Type réel dans T_EXPORTS : EXPORT ou REEXPORT selon présence de lignes "
                           "déjà exportées par IBAN"));
    logInfo(QStringLiteral("Préfixe : ") + (m_prefixe.isEmpty() ? QStringLiteral("(aucun)") : m_prefixe));
    logInfo(QStringLiteral("Chemin : ") + m_dossier);
    logInfo(QStringLiteral("Nombre de fichiers : ") + QString::number(m_nbFichiers));
    logInfo(QStringLiteral("Total écritures : ") + QString::number(m_nbLignes));
    logInfo(QStringLiteral("Total débit global  : ") + FrenchFormat::amountComma(m_totalDebit)
            + QStringLiteral(" €"));
    logInfo(QStringLiteral("Total crédit global : ") + FrenchFormat::amountComma(m_totalCredit)
            + QStringLiteral(" €"));
    return m_nbLignes;
}

void CsvStatementExport::AjouterLigne(Groupe &AGroupe, const ExportLine &ALigne)
{
    // A line stored by an older version beyond what two decimals hold stops the export.
    for (const std::optional<double> &montant : { ALigne.debit, ALigne.credit }) {
        if (montant)
            DeviseReleve::Verifier(*montant, ALigne.currency_code, ALigne.id_bridge);
    }
    ++AGroupe.nombre;
    if (montantEcrit(ALigne.debit))
        AGroupe.totalDebit += *ALigne.debit;
    if (montantEcrit(ALigne.credit))
        AGroupe.totalCredit += *ALigne.credit;
    if (ALigne.Date_ecriture.isValid()) {
        if (!AGroupe.dateMin.isValid() || ALigne.Date_ecriture < AGroupe.dateMin)
            AGroupe.dateMin = ALigne.Date_ecriture;
        if (!AGroupe.dateMax.isValid() || ALigne.Date_ecriture > AGroupe.dateMax)
            AGroupe.dateMax = ALigne.Date_ecriture;
    }
    // The first non-zero compte_id of the group goes into its record.
    if (AGroupe.compteId == 0 && ALigne.compte_id != 0)
        AGroupe.compteId = ALigne.compte_id;
    // The ids of the group's lines are handed to the delivery with the file.
    AGroupe.ids.push_back(ALigne.ecriture_id);
    // One already exported line is enough to make the whole file a REEXPORT.
    if (ALigne.deja_exportee == 1)
        AGroupe.contientDejaExportees = true;

    QByteArray &o = AGroupe.octets;
    champDate(o, ALigne.Date_ecriture);
    champTexte(o, ALigne.date_valeur);
    champTexte(o, ALigne.description);
    champMontant(o, ALigne.debit);
    champMontant(o, ALigne.credit);
    champTexte(o, ALigne.reference);
    champTexte(o, ALigne.account_id);
    champTexte(o, ALigne.iban);
    champTexte(o, ALigne.type_compte);
    // updated_at is the last field: written without a trailing ";" and followed by the line's
    // CRLF.
    if (ExportUtils::LuCommeFormule(ALigne.updated_at))
        o.append('\'');
    valeur(o, ALigne.updated_at);
    o.append("\r\n");
}

void CsvStatementExport::FermerGroupe(LivraisonExport &ALivraison, const Groupe &AGroupe)
{
    // A group with no line yields no file and no record.
    if (AGroupe.nombre == 0)
        return;
    // The recorded type follows the lines written. A refused re-export stops the run
    // before any of its files is delivered.
    const QString type
        = AGroupe.contientDejaExportees ? QStringLiteral("REEXPORT") : QStringLiteral("EXPORT");
    if (type == QLatin1String("REEXPORT") && !m_reexportAutorise)
        throw ExportError(kReexportRefuse);

    const QString fichier = NomFichier(AGroupe);
    ValiderExportIBAN(ALivraison, AGroupe, type, fichier);
    logInfo(QStringLiteral("  ") + AGroupe.iban + QStringLiteral(" : ") + QString::number(AGroupe.nombre)
            + QStringLiteral(" écritures (Débit ") + FrenchFormat::amountComma(AGroupe.totalDebit)
            + QStringLiteral(" / Crédit ") + FrenchFormat::amountComma(AGroupe.totalCredit)
            + QLatin1Char(')'));
    logInfo(QStringLiteral("    Fichier : ") + fichier);

    ++m_nbFichiers;
    m_nbLignes += AGroupe.nombre;
    m_totalDebit += AGroupe.totalDebit;
    m_totalCredit += AGroupe.totalCredit;
    // Called once per file delivered, between groups.
    m_dm.idle();
}

QString CsvStatementExport::NomFichier(const Groupe &AGroupe) const
{
    // No prefix gives "export_..."; prefix ABC gives "ABC_export_...", followed by the IBAN, the
    // group's first and last dates and the time of naming.
    const QString debut
        = m_prefixe.isEmpty() ? QStringLiteral("export_") : m_prefixe + QStringLiteral("_export_");
    return m_dossier + debut + ExportUtils::SafeFilePart(AGroupe.iban) + QLatin1Char('_')
        + dateNomFichier(AGroupe.dateMin) + QLatin1Char('_') + dateNomFichier(AGroupe.dateMax)
        + QStringLiteral("_du_") + m_dm.now().toString(QStringLiteral("dd-MM-yyyy_HHmmss"))
        + QStringLiteral(".csv");
}

void CsvStatementExport::ValiderExportIBAN(LivraisonExport &ALivraison, const Groupe &AGroupe,
                                           const QString &ATypeExport, const QString &AFichier)
{
    ExportRecord record;
    record.compte_id = AGroupe.compteId;
    record.date_export = m_dateRun;
    record.heure_export = m_heureRun;
    record.user_export = m_dm.user_courant_login();
    record.format_export = QStringLiteral("CSV");
    record.iban = AGroupe.iban;
    record.date_debut_export = FrenchFormat::sqlDate(AGroupe.dateMin);
    record.date_fin_export = FrenchFormat::sqlDate(AGroupe.dateMax);
    record.total_debit_exporte = AGroupe.totalDebit;
    record.total_credit_exporte = AGroupe.totalCredit;
    record.fichier_genere = AFichier;
    record.type_export = ATypeExport;

    // Written now under a temporary name; recorded with its lines' stamps and named with
    // the other files of the run.
    ALivraison.ajouter(AFichier, AGroupe.octets, record, AGroupe.ids);
    // The history line is logged after the delivery, together with the run's other history lines.
    if (!AGroupe.ids.empty())
        m_historique << QStringLiteral("Historique export : ") + AGroupe.iban + QStringLiteral(" / ")
                + ATypeExport + QStringLiteral(" / ") + QString::number(AGroupe.nombre)
                + QStringLiteral(" ligne(s) flaguée(s)");
}

void CsvStatementExport::logInfo(const QString &AMessage)
{
    // Every message of the export goes to the operation log under INFO.
    m_dm.LogOperation(QStringLiteral("INFO"), AMessage, QStringLiteral("INFO"), QStringLiteral("DataModule"));
}
