/*
 * Turns the card lines of a source into accounting CSV files, one per consecutive run of the same
 * card account (compte_id). ExporterComptableCartes checks the journal code, the card account and
 * the folder, then Ecrire walks the lines. OuvrirGroupe starts a group with the header,
 * AjouterTransaction adds two balanced lines per transaction through AjouterLigne, and
 * FermerGroupe hands the finished group to a LivraisonExport. The groups are delivered by one
 * livrer call at the end, and only after that are the delivered files logged. The m_ members hold
 * the run's state and are reset at each call.
 */
#include "cards/CardAccountingExport.h"

#include "common/AnsiText.h"
#include "common/ErreurTexte.h"
#include "common/FrenchFormat.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/SqlQuery.h"
#include "export/ExportAnnule.h"
#include "export/ExportError.h"
#include "export/ExportState.h"
#include "export/ExportUtils.h"
#include "export/LivraisonExport.h"
#include "export/SuiviExport.h"

#include <exception>

namespace {

const QString kLog = QStringLiteral("EXPORT_CARTES_COMPTABLE");
const QString kSource = QStringLiteral("Cartes");

// Zero or negative amounts give an empty cell, so each line shows its amount in only one of the
// debit and credit columns.
QString montant(double AValeur)
{
    return AValeur > 0 ? FrenchFormat::amountComma(AValeur) : QString();
}

// Gives true for an empty text, so callers check the length themselves.
bool seulement(const QString &AValue, bool (*accepte)(QChar))
{
    for (const QChar c : AValue) {
        if (!accepte(c))
            return false;
    }
    return true;
}

} // namespace

CardAccountingExport::CardAccountingExport(DataModule &dm) : m_dm(dm)
{
}

QString CardAccountingExport::EnTete()
{
    return QStringLiteral("date_ecriture;code_journal;numero_compte;libelle_compte;numero_piece;"
                          "libelle_ecriture;debit;credit;lettrage;code_analytique;devise");
}

// Only upper-case letters pass. ExporterComptableCartes upper-cases the typed code before calling
// this, so "ab-1" is accepted there but refused here as typed.
bool CardAccountingExport::CodeJournalValide(const QString &AValue)
{
    return !AValue.isEmpty() && AValue.size() <= 10 && seulement(AValue, [](QChar c) {
        return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')
            || c == QLatin1Char('_');
    });
}

// Two characters are enough for the "58" prefix, while "511" needs three. "58" and "5111" pass;
// "511A" and "5" fail.
bool CardAccountingExport::Compte511Valide(const QString &AValue)
{
    return AValue.size() >= 2 && AValue.size() <= 20
        && (AValue.startsWith(QLatin1String("511")) || AValue.startsWith(QLatin1String("58")))
        && seulement(AValue, [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

int CardAccountingExport::ExporterComptableCartes(const QString &ACodeJournal,
                                                  const QString &ACompte511,
                                                  const QString &ARepertoire,
                                                  const QString &ATypeExport, int &ANbFichiers)
{
    // An empty working table returns 0 without checking the options or writing any file.
    ANbFichiers = 0;
    const std::vector<ExportLine> &table = m_dm.exports().FDMemTableExport;
    if (table.empty())
        return 0;
    return ExporterComptableCartes(SourceTable(table), ACodeJournal, ACompte511, ARepertoire, ATypeExport,
                                   ANbFichiers);
}

int CardAccountingExport::ExporterComptableCartes(const SourceLignes &ASource, const QString &ACodeJournal,
                                                  const QString &ACompte511, const QString &ARepertoire,
                                                  const QString &ATypeExport, int &ANbFichiers,
                                                  SuiviExport *ASuivi)
{
    // Zeroed before any check, so ANbFichiers stays 0 when a check or the writing throws.
    ANbFichiers = 0;
    m_resultat = 0;
    m_nbFichiers = 0;

    // The options dialog checks these too; an entry on a wrong account must never
    // reach the accounting software.
    m_journal = ACodeJournal.trimmed().toUpper();
    if (!CodeJournalValide(m_journal))
        throw ExportError(
            QStringLiteral("Le code journal est obligatoire (1 a 10 lettres, chiffres, - ou _)."));
    m_compte511 = ACompte511.trimmed();
    if (!Compte511Valide(m_compte511))
        throw ExportError(QStringLiteral("Le compte carte / caisse est obligatoire, numerique et "
                                         "doit commencer par 511 ou 58."));
    if (ARepertoire.trimmed().isEmpty())
        throw ExportError(QStringLiteral("Indiquez un repertoire de destination."));
    m_dossier = ExportUtils::AvecSeparateurFinal(ARepertoire.trimmed());
    m_typeExport = ATypeExport;

    // Cleared so that the lines of a previous run are not logged again.
    m_fichiersLivres.clear();
    try {
        Ecrire(ASource, ASuivi);
    } catch (const ExportAnnule &) {
        throw; // the user's stop, said by whoever started the export
    } catch (const std::exception &e) {
        // Any other failure is logged as ECHEC and rethrown, so the OK loop below is never
        // reached.
        m_dm.LogOperation(kLog,
                          QStringLiteral("Export comptable des cartes annule, aucun fichier livre : ")
                              + ErreurTexte(e),
                          QStringLiteral("ECHEC"), kSource);
        throw;
    }
    // Logged only after Ecrire has returned, that is after livrer has delivered every file of the
    // run.
    for (const QString &ligne : std::as_const(m_fichiersLivres))
        m_dm.LogOperation(kLog, ligne, QStringLiteral("OK"), kSource);

    ANbFichiers = m_nbFichiers;
    return m_resultat;
}

void CardAccountingExport::Ecrire(const SourceLignes &ASource, SuiviExport *ASuivi)
{
    // Prepared once and rebound for each transaction.
    SqlQuery devise(m_dm.UnConnection_dossier(),
                    QStringLiteral("SELECT currency_code FROM T_ECRITURES WHERE ecriture_id=:id LIMIT 1"));
    LivraisonExport livraison(m_dm.UnConnection_dossier());
    // The first group has compteId 0, so the first line with a positive compte_id closes it
    // (FermerGroupe skips it) and opens its own group. Lines whose compte_id is 0 or less end up
    // in a group that is never delivered.
    OuvrirGroupe();
    ASource([&](const std::vector<ExportLine> &ALignes) {
        for (const ExportLine &ligne : ALignes) {
            // Groups follow the order of the lines. If one card account's lines are not adjacent,
            // that account gets one file per run of lines.
            if (ligne.compte_id != m_groupe.compteId) {
                FermerGroupe(livraison);
                OuvrirGroupe();
                m_groupe.compteId = ligne.compte_id;
                m_groupe.iban = ligne.iban.trimmed();
                m_groupe.accountId = ligne.account_id.trimmed();
                if (ASuivi)
                    ASuivi->compte(m_groupe.iban.isEmpty() ? m_groupe.accountId : m_groupe.iban);
            }
            AjouterTransaction(ligne, devise);
        }
    });
    // The last group has no following line to close it.
    FermerGroupe(livraison);
    if (ASuivi)
        ASuivi->enregistrement();
    // FermerGroupe only queues each file; this single call delivers them together.
    livraison.livrer();
}

void CardAccountingExport::OuvrirGroupe()
{
    // Each file starts with the header line.
    m_groupe = Groupe();
    m_groupe.lignes.append(EnTete());
}

void CardAccountingExport::AjouterTransaction(const ExportLine &ALigne, SqlQuery &ADevise)
{
    // A line without a valid date is dated with the current day.
    const QDate date = ALigne.Date_ecriture.isValid() ? ALigne.Date_ecriture : m_dm.now().date();
    // The range is widened even for a transaction that ends up writing no line (no positive debit
    // or credit).
    if (!m_groupe.dateMin.isValid() || date < m_groupe.dateMin)
        m_groupe.dateMin = date;
    if (!m_groupe.dateMax.isValid() || date > m_groupe.dateMax)
        m_groupe.dateMax = date;

    // Example: ecriture_id 42 gives the piece number "CB-42", shared by both of its lines.
    const QString piece = QStringLiteral("CB-") + QString::number(ALigne.ecriture_id);
    ADevise.bind(QStringLiteral(":id"), ALigne.ecriture_id).exec();
    // When no row is found, the currency cell stays empty.
    const QString devise = ADevise.next() ? ADevise.text(0).trimmed() : QString();
    // The description is used first, and libelle_origine when the description is blank.
    QString libelle = ALigne.description.trimmed();
    if (libelle.isEmpty())
        libelle = ALigne.libelle_origine.trimmed();

    double montantEcrit = 0.0;
    const QString contrepartie = CompteContrepartie();
    // A debit of 12.5 on ecriture 42 debits the counterpart 4711100 by 12.5 and credits the card
    // account by 12.5. A credit swaps the two accounts. A line with both amounts positive takes
    // the debit only.
    if (ALigne.debit && *ALigne.debit > 0) {
        montantEcrit = *ALigne.debit; // a payment
        AjouterLigne(date, piece, libelle, devise, contrepartie, montantEcrit, 0.0);
        AjouterLigne(date, piece, libelle, devise, m_compte511, 0.0, montantEcrit);
        m_groupe.totalDebit += montantEcrit;
    } else if (ALigne.credit && *ALigne.credit > 0) {
        montantEcrit = *ALigne.credit; // a refund
        AjouterLigne(date, piece, libelle, devise, m_compte511, montantEcrit, 0.0);
        AjouterLigne(date, piece, libelle, devise, contrepartie, 0.0, montantEcrit);
        m_groupe.totalCredit += montantEcrit;
    }
    // Only transactions that produced lines are counted and stamped.
    if (montantEcrit > 0) {
        m_groupe.ids.append(QString::number(ALigne.ecriture_id));
        ++m_groupe.nombre;
    }
}

void CardAccountingExport::AjouterLigne(const QDate &ADate, const QString &APiece,
                                        const QString &ALibelle, const QString &ADevise,
                                        const QString &ACompte, double ADebit, double ACredit)
{
    using ExportUtils::CsvCell;
    using ExportUtils::TexteTableur;
    // There are eleven columns, as in EnTete. libelle_compte, lettrage and code_analytique stay
    // empty, hence the doubled separators.
    const QChar sep = QLatin1Char(';');
    m_groupe.lignes.append(CsvCell(FrenchFormat::displayDate(ADate)) + sep + CsvCell(m_journal)
                           + sep + CsvCell(ACompte) + sep + sep + CsvCell(APiece) + sep
                           + CsvCell(TexteTableur(ALibelle)) + sep + CsvCell(montant(ADebit)) + sep
                           + CsvCell(montant(ACredit)) + sep + sep + sep + CsvCell(TexteTableur(ADevise)));
}

void CardAccountingExport::FermerGroupe(LivraisonExport &ALivraison)
{
    // Skips the initial group and any group without a written transaction, so no file holds only
    // the header.
    if (m_groupe.compteId <= 0 || m_groupe.nombre == 0)
        return;
    // Example: with no IBAN, account_id "A1" and compteId 7, the name part is "A1_C7". With
    // neither IBAN nor account_id, it is "CARTE_C7".
    QString identifiant = m_groupe.iban;
    if (identifiant.isEmpty())
        identifiant = m_groupe.accountId;
    if (identifiant.isEmpty())
        identifiant = QStringLiteral("CARTE");
    identifiant += QStringLiteral("_C") + QString::number(m_groupe.compteId);
    // The same instant names the file and dates its record.
    const QDateTime instant = m_dm.now();
    const QString fichier = m_dossier + QStringLiteral("cartes_comptables_")
        + ExportUtils::SafeFilePart(identifiant) + QLatin1Char('_')
        + instant.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".csv");
    // The ids kept as text in the group are turned back into numbers for stamping.
    std::vector<qint64> ids;
    ids.reserve(static_cast<size_t>(m_groupe.ids.size()));
    for (const QString &id : std::as_const(m_groupe.ids))
        ids.push_back(id.toLongLong());
    ALivraison.ajouter(
        fichier, AnsiText::encodeLines(m_groupe.lignes),
        ExportUtils::EnregistrementExport(m_groupe.compteId, m_groupe.iban, QStringLiteral("CSV-COMPTA-CB"),
                                          m_typeExport, fichier, FrenchFormat::sqlDate(m_groupe.dateMin),
                                          FrenchFormat::sqlDate(m_groupe.dateMax), m_dm.user_courant_login(),
                                          m_groupe.totalDebit, m_groupe.totalCredit, instant),
        std::move(ids));
    ++m_nbFichiers;
    // m_resultat counts transactions. Each one gives two accounting lines, hence 2 * nombre in the
    // log line.
    m_resultat += m_groupe.nombre;
    m_fichiersLivres << QStringLiteral("Fichier=") + fichier + QStringLiteral(" Carte_id=")
            + QString::number(m_groupe.compteId) + QStringLiteral(" IBAN=") + m_groupe.iban
            + QStringLiteral(" Account_id=") + m_groupe.accountId + QStringLiteral(" Ecritures=")
            + QString::number(m_groupe.nombre) + QStringLiteral(" Lignes_comptables=")
            + QString::number(2 * m_groupe.nombre);
    m_dm.idle();
}
