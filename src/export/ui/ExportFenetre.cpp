/*
 * Runs one export for its window and says how it ended. A progress window is built first; its
 * "Annuler" reaches the SuiviExport through a pointer that is set once that object exists. The
 * window's selection is read from the database one IBAN at a time into a SourceLignes that counts
 * the selected lines and those not booked yet, and that source is handed to the writer. At each
 * step the SuiviExport's display repaints the progress window and runs pending events. At the
 * recording step it may ask the optional question before the recording is marked as started. A
 * stop ends the writer with ExportAnnule, which is caught here.
 */
#include "export/ui/ExportFenetre.h"

#include "common/Clock.h"
#include "common/UserDialogs.h"
#include "db/DataModule.h"
#include "export/ExportAnnule.h"
#include "export/ExportSelection.h"
#include "export/SuiviExport.h"
#include "export/ui/FenetreEcritures.h"
#include "export/ui/FenetreProgressionExport.h"

#include <QApplication>

#include <memory>
#include <utility>

ExportFenetre::ExportFenetre(FenetreEcritures &AFenetre, const QString &AMode, const QString &AFormat,
                             const QString &AOperation, Comptes AComptes)
    : m_fenetre(AFenetre), m_mode(AMode), m_format(AFormat), m_operation(AOperation), m_comptes(AComptes)
{ }

QString ExportFenetre::texteAnnule(const QString &AFormat, const QString &ALogin)
{
    // Logged only for a stop from "Annuler"; a refused question logs nothing through it.
    return QStringLiteral("Export ") + AFormat + QStringLiteral(" annule par ") + ALogin
        + QStringLiteral(" avant son enregistrement : aucun fichier livre, aucune ligne marquee exportee");
}

ExportFenetre::Fin ExportFenetre::executer(const Ecriture &AEcriture)
{
    DataModule &dm = m_fenetre.dm();
    const GenreFenetreEcritures &genre = m_fenetre.genre();
    m_selectionnees = 0;
    m_aVenir = 0;
    bool refus = false;

    // Null until the SuiviExport exists, because the progress window built next holds the cancel
    // callback; a click before that pointer is set answers false.
    SuiviExport *suivi = nullptr;
    // A child of the window, gone with this export.
    const std::unique_ptr<FenetreProgressionExport> progression = std::make_unique<FenetreProgressionExport>(
        &m_fenetre, genre.titre, [&suivi] { return suivi && suivi->annuler(); });
    SuiviExport suiviExport([&](const SuiviExport::Etat &AEtat) {
        progression->afficher(AEtat);
        // The window paints and "Annuler" answers: the export runs in the event loop's thread.
        QApplication::processEvents();
        // Earlier steps only repaint and take clicks. At the recording, once a stop is already
        // asked, no question is put and the recording is not started.
        if (AEtat.etape != SuiviExport::Etape::Enregistrement || suivi->annule())
            return;
        // Asked only when a question is set and the bank left some statements without confirmed
        // balances; a "no" sets refus so that nothing more is logged or said below.
        if (m_question && !AEtat.avertissements.isEmpty() && !m_question(AEtat.avertissements)) {
            refus = true;
            suivi->annuler();
            return;
        }
        // After this point "Annuler" no longer stops. User input is excluded here so the window
        // repaints without taking a late click.
        progression->enregistrementCommence();
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    suivi = &suiviExport;
    // Shown and painted before the account count and the first query, which can take time on a
    // large selection.
    progression->show();
    QApplication::processEvents();

    const QString iban = m_fenetre.IbanSelectionne();
    const bool reexport = m_mode == QLatin1String("REEXPORT");
    ExportSelection selection(dm);
    // The total feeds the "n / total" of the progress window. The last argument counts card
    // accounts when the writer reports its own accounts.
    suiviExport.fixerTotal(selection.NombreComptes(iban, m_fenetre.dateMin(), m_fenetre.dateMax(), reexport,
                                                   genre.filtre, m_comptes == Comptes::ParCompte));
    const QDate jour = dm.clock().now().date();
    // Each call reads the whole selection again. m_selectionnees takes the count returned by the
    // reading, and m_aVenir adds the not-yet-booked lines of each batch.
    SourceLignes source = [&](const LotLignes &ALot) {
        m_selectionnees
            = selection.ParcourirParIban(iban, m_fenetre.dateMin(), m_fenetre.dateMax(), reexport,
                                         genre.filtre, [&](const std::vector<ExportLine> &ALignes) {
                                             if (m_auDebut)
                                                 std::exchange(m_auDebut, nullptr)();
                                             m_aVenir += ExportSelection::NombreAVenir(ALignes, jour);
                                             ALot(ALignes);
                                         });
    };
    // Only statements report each IBAN through SourceSuivie; card exports call SuiviExport::compte
    // themselves.
    if (m_comptes == Comptes::ParIban)
        source = SourceSuivie(std::move(source), suiviExport);

    try {
        AEcriture(source, suiviExport);
    } catch (const ExportAnnule &) {
        // Said below; the writer has removed its temporary files.
    }
    progression->hide();
    // Without a stop, a writer that failed with its own error still ends as Ecrit unless no line
    // was selected.
    if (!suiviExport.annule())
        return m_selectionnees == 0 ? Fin::Vide : Fin::Ecrit;
    // After a refused question the stop is silent: the question has already logged its answer.
    if (!refus) {
        dm.LogOperation(m_operation, texteAnnule(m_format, dm.user_courant_login()), QStringLiteral("ANNULE"),
                        genre.source);
        dm.dialogs().inform(genre.titre, SuiviExport::texteAnnulation());
    }
    return Fin::Annule;
}
