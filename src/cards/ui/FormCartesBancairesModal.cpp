/*
 * Configures the shared entries window (FenetreEcritures) for card transactions through a
 * GenreFenetreEcritures descriptor, and supplies the callbacks it invokes for the accounting
 * export, modify, delete and the corrections review. The export, modify and delete callbacks first
 * check the session user and his rights on the DataModule. Modify and delete then read the focused
 * line through CorrectionsCartes, refuse lines the bank withdrew, and reload the grid after a
 * change. The accounting export takes a GlobalLock only after every dialog has been answered, and
 * logs its start, end or failure under the EXPORT_CARTES_COMPTABLE operation.
 */
#include "cards/ui/FormCartesBancairesModal.h"

#include "app/GlobalLock.h"
#include "cards/CardAccountingExport.h"
#include "cards/CorrectionsCartes.h"
#include "cards/ui/FormCorrectionsCartesModal.h"
#include "cards/ui/FormExportComptableCartesOptions.h"
#include "cards/ui/FormModifierCarteModal.h"
#include "common/ErreurTexte.h"
#include "common/FrenchFormat.h"
#include "common/UserDialogs.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "export/CardRule.h"
#include "export/ExportError.h"
#include "export/ExportState.h"
#include "export/ui/ExportFenetre.h"
#include "export/ui/CurseurOccupe.h"
#include "export/ui/FenetreEcritures.h"

namespace {

// Operation code shared by the export lock, the ExportFenetre and every log line of the accounting
// export.
const QString kCompta = QStringLiteral("EXPORT_CARTES_COMPTABLE");
const QString kCrLf = QStringLiteral("\r\n");

// Both helpers show their text under the window kind's title, so every message of the card window
// has the same caption.
void avertir(FenetreEcritures &f, const QString &ATexte)
{
    f.dm().dialogs().warn(f.genre().titre, ATexte);
}

void informer(FenetreEcritures &f, const QString &ATexte)
{
    f.dm().dialogs().inform(f.genre().titre, ATexte);
}

// The focused card line and its values; false (with the message shown) when there
// is none to correct.
struct LigneCourante
{
    // 0 means no line; filled from EcritureIdCourante.
    qint64 id = 0;
    QString idBridge;
    ValeursEcritureCarte valeurs;
};

// Three checks in order, each warning and returning false on failure: a focused line with an id
// above 0, a card transaction with that id in the database, and no withdrawal by the bank. The
// CorrectionsCartes objects built here hold only a reference to the DataModule, so making one per
// call costs nothing.
bool lireLigneCourante(FenetreEcritures &f, LigneCourante &ALigne)
{
    ALigne.id = f.EcritureIdCourante();
    if (ALigne.id <= 0) {
        avertir(f, QStringLiteral("Selectionnez d'abord une ligne dans la grille."));
        return false;
    }
    ValeursEcritureCarte &v = ALigne.valeurs;
    // LireEcriture fills the fields of ALigne.valeurs in place.
    if (!CorrectionsCartes(f.dm()).LireEcriture(ALigne.id, ALigne.idBridge, v.dateEcriture, v.dateValeur,
                                              v.libelleOriginal, v.libelleQuelvo, v.montant)) {
        avertir(f, QStringLiteral("Ecriture introuvable en base."));
        return false;
    }
    // Said before the edit dialog opens rather than after the user typed.
    const QString refus = CorrectionsCartes(f.dm()).RefusRetrait(ALigne.id);
    if (!refus.isEmpty()) {
        avertir(f, refus);
        return false;
    }
    return true;
}

// The selection is set after Charger because reloading rebuilds the grid and would lose it.
void rechargerSur(FenetreEcritures &f, qint64 AEcritureId)
{
    f.Charger();
    f.selectionnerEcriture(AEcritureId);
}

// ExportFenetre drives the run: it is given the start log as a callback, then executer hands the
// source lines and a progress tracker to CardAccountingExport. An empty source ends with an
// information, a cancel ends silently, success logs OK and reports counts. Any std::exception is
// caught here, logged as ECHEC and shown, so the caller always goes on to release its lock.
void exporterComptable(FenetreEcritures &f, const QString &AJournal, const QString &ACompte,
                       const QString &ARepertoire, const QString &AMode)
{
    DataModule &dm = f.dm();
    const QString &source = f.genre().source;
    ExportFenetre exportFenetre(f, AMode, QStringLiteral("comptable cartes"), kCompta,
                                ExportFenetre::Comptes::ParCompte);
    exportFenetre.auDebut([&] {
        dm.LogOperation(kCompta,
                        QStringLiteral("Debut export comptable cartes. Journal=") + AJournal
                            + QStringLiteral(" Compte=") + ACompte + QStringLiteral(" Contrepartie=")
                            + CardAccountingExport::CompteContrepartie() + QStringLiteral(" Mode=") + AMode
                            + QStringLiteral(" Repertoire=") + ARepertoire + QStringLiteral(" Utilisateur=")
                            + dm.user_courant_login(),
                        QStringLiteral("DEBUT"), source);
    });
    try {
        // nbFichiers is filled by ExporterComptableCartes through its reference; n is its return
        // value, the number of transactions exported.
        int nbFichiers = 0;
        int n = 0;
        const ExportFenetre::Fin fin
            = exportFenetre.executer([&](const SourceLignes &ALignes, SuiviExport &ASuivi) {
                  n = CardAccountingExport(dm).ExporterComptableCartes(
                      ALignes, AJournal, ACompte, ARepertoire, AMode, nbFichiers, &ASuivi);
              });
        if (fin == ExportFenetre::Fin::Vide) {
            informer(f, QStringLiteral("Aucune ecriture a exporter avec cette option."));
            return;
        }
        if (fin == ExportFenetre::Fin::Annule)
            return;
        // Each transaction is counted as two accounting lines, so 15 exported transactions are
        // reported as 30 lines.
        const QString lignes = QString::number(2 * n);
        dm.LogOperation(kCompta,
                        QStringLiteral("Export comptable termine : ") + QString::number(n)
                            + QStringLiteral(" ecriture(s), ") + lignes + QStringLiteral(" ligne(s) comptable(s), ")
                            + QString::number(nbFichiers) + QStringLiteral(" fichier(s)"),
                        QStringLiteral("OK"), source);
        informer(f, QString::number(n) + QStringLiteral(" ecriture(s) exportee(s) en ") + lignes
                        + QStringLiteral(" lignes comptables.") + kCrLf + QString::number(nbFichiers)
                        + QStringLiteral(" fichier(s) cree(s) dans :") + kCrLf + ARepertoire);
    } catch (const std::exception &e) {
        const QString message = ErreurTexte(e);
        dm.LogOperation(kCompta, QStringLiteral("Erreur export comptable : ") + message, QStringLiteral("ECHEC"),
                        source);
        dm.dialogs().error(f.genre().titre, QStringLiteral("Echec de l'export comptable :") + kCrLf + message);
    }
}

} // namespace

// SQL for the card choice list; CardRule::sqlIsCard builds the card condition from the type_compte
// and nom_banque columns, and rows come sorted by bank, then IBAN.
QString TFormCartesBancairesModal::ChargerCartes()
{
    return QStringLiteral("SELECT iban, type_compte, nom_banque, client_raison_sociale FROM T_COMPTES WHERE ")
        + CardRule::sqlIsCard(QStringLiteral("type_compte"), QStringLiteral("nom_banque"))
        + QStringLiteral(" ORDER BY nom_banque, iban");
}

// The function pointers set at the end are how the shared window reaches this file's export,
// modify, delete and corrections handlers.
GenreFenetreEcritures TFormCartesBancairesModal::Genre()
{
    GenreFenetreEcritures g;
    g.nomClasse = QStringLiteral("TFormCartesBancairesModal");
    g.titre = QStringLiteral("Cartes bancaires");
    g.nomPages = QStringLiteral("pcCartes");
    g.nomChoix = QStringLiteral("cbCarte");
    g.libelleChoix = QStringLiteral("Selection carte :");
    g.premierChoix = QStringLiteral("-- Toutes les cartes --");
    g.requeteChoix = ChargerCartes();
    g.typeDansChoix = false;
    g.filtre = QStringLiteral("CARD");
    g.mot = QStringLiteral("cartes");
    g.operationLog = QStringLiteral("EXPORT_CARTES");
    g.source = QStringLiteral("Cartes");
    g.selectionLignes = true;
    g.historiqueSelonIban = true;
    g.texteExport = QStringLiteral("Export compta");
    g.nomExport = QStringLiteral("BtnExportComptable");
    g.exportSecondaire = &BtnExportComptableClick;
    g.modifier = &ModifierSelection;
    g.supprimer = &SupprimerSelection;
    g.corrections = &BtnCorrectionsClick;
    return g;
}

// The last argument is true only when the IBAN is not blank once trimmed; "  " gives false.
void TFormCartesBancairesModal::Executer(QWidget *AOwner, DataModule &dm, const QString &AInitialIban)
{
    FenetreEcritures::Executer(AOwner, dm, Genre(), AInitialIban, !AInitialIban.trimmed().isEmpty());
}

// Checks run cheapest first: active user, export rights (a refusal is logged under DROITS), a
// non-empty grid, export mode and re-export confirmation, the options dialog (a cancel is logged
// as ANNULE) and the output directory. The lock is taken only after all of them succeed.
void TFormCartesBancairesModal::BtnExportComptableClick(FenetreEcritures &f)
{
    DataModule &dm = f.dm();
    const QString &source = f.genre().source;
    // An inactive user ends here with no message from this window.
    if (!dm.ControlerUtilisateurCourant(source))
        return;
    if (!dm.UserPeutExporter()) {
        dm.LogOperation(QStringLiteral("DROITS"),
                        QStringLiteral("Tentative export comptable cartes refusee pour ")
                            + dm.user_courant_login(),
                        QStringLiteral("REFUSE"), source);
        avertir(f, QStringLiteral("Export reserve aux niveaux 7, 8 et 9."));
        return;
    }
    if (f.AucuneEcriture()) {
        informer(f, QStringLiteral("Aucune ecriture a exporter."));
        return;
    }
    QString mode;
    if (!f.ModeExport(mode) || !f.ConfirmerReexport(QStringLiteral("CSV COMPTABLE CARTES")))
        return;
    QString journal;
    QString compte;
    if (!TFormExportComptableCartesOptions::Executer(&f, dm, journal, compte)) {
        dm.LogOperation(kCompta, QStringLiteral("Export comptable annule dans la boite d'options"),
                        QStringLiteral("ANNULE"), source);
        return;
    }
    QString repertoire;
    if (!f.VerifierRepertoire(repertoire))
        return;
    GlobalLock verrou(dm);
    if (!f.PrendreVerrouExport(verrou, kCompta))
        return;
    exporterComptable(f, journal, compte, repertoire, mode);
    // Released before Charger so the reload does not run while the export lock is held.
    verrou.liberer();
    f.Charger();
}

// Level 9 only. The line is read and checked before the edit dialog opens; a missing entry date is
// replaced by today so the date editor starts on a real date. On success the grid reloads and the
// edited line is selected again.
void TFormCartesBancairesModal::ModifierSelection(FenetreEcritures &f)
{
    DataModule &dm = f.dm();
    if (!dm.ControlerUtilisateurCourant(f.genre().source))
        return;
    if (!dm.UserPeutAdministrer()) {
        avertir(f, QStringLiteral("La correction des cartes est reservee au niveau 9."));
        return;
    }
    LigneCourante ligne;
    if (!lireLigneCourante(f, ligne))
        return;
    // The dialog edits this copy; ligne.valeurs still holds the values read from the database.
    ValeursEcritureCarte nouvelles = ligne.valeurs;
    if (!nouvelles.dateEcriture.isValid())
        nouvelles.dateEcriture = dm.now().date();
    if (!TFormModifierCarteModal::Executer(&f, dm, nouvelles.dateEcriture, nouvelles.montant, nouvelles.libelleQuelvo,
                                           nouvelles.libelleOriginal, nouvelles.dateValeur))
        return;
    QString message;
    // An empty message means the user was found inactive and has already been told.
    if (!CorrectionsCartes(dm).ModifierEcriture(ligne.id, nouvelles, message)) {
        if (!message.isEmpty())
            avertir(f, message);
        return;
    }
    rechargerSur(f, ligne.id);
}

// Level 9 only, with a confirmation showing the line's date, Quelvo label and amount. After
// deletion the grid is reloaded without reselecting, since the line no longer appears.
void TFormCartesBancairesModal::SupprimerSelection(FenetreEcritures &f)
{
    DataModule &dm = f.dm();
    if (!dm.ControlerUtilisateurCourant(f.genre().source))
        return;
    if (!dm.UserPeutAdministrer()) {
        avertir(f, QStringLiteral("La suppression des lignes de carte est reservee au niveau 9."));
        return;
    }
    LigneCourante ligne;
    if (!lireLigneCourante(f, ligne))
        return;
    const ValeursEcritureCarte &v = ligne.valeurs;
    const QString question = QStringLiteral("Supprimer definitivement cette ligne de carte ?") + kCrLf
        + FrenchFormat::displayDate(v.dateEcriture) + QStringLiteral(" - ") + v.libelleQuelvo + kCrLf
        + FrenchFormat::amountComma(v.montant) + kCrLf + kCrLf
        + QStringLiteral("Elle disparaitra des grilles et des exports.") + kCrLf
        + QStringLiteral("La suppression est annulable a tout moment depuis le bouton Corrections.");
    if (!dm.dialogs().askYesNo(f.genre().titre, question))
        return;
    QString message;
    if (!CorrectionsCartes(dm).SupprimerEcriture(ligne.id, message)) {
        if (!message.isEmpty())
            avertir(f, message);
        return;
    }
    f.Charger();
}

// No rights check here: the corrections dialog checks the level itself before a restore. The grid
// is reloaded afterwards only when resultatAffiche() holds.
void TFormCartesBancairesModal::BtnCorrectionsClick(FenetreEcritures &f)
{
    TFormCorrectionsCartesModal::Executer(&f, f.dm());
    if (f.resultatAffiche())
        f.Charger();
}
