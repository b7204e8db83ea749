#pragma once

#include "export/CompteChoix.h"
#include "export/RecapCompteExport.h"
#include "export/ui/GenreFenetreEcritures.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class ChampDate;
class ChargementAffichage;
class DataModule;
class FiltreDetailExport;
class GlobalLock;
class LignesAffichees;
class ModeleLignesExport;
class ModeleRecapExport;
class PiedDeGrille;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTimer;

// The modal window in which a user browses the selection of the export engine for
// one kind of account (bank statements or card transactions), filters it and
// exports it. A selection page chooses the account, the period and the re-export
// option; a result page shows the recap per account and the lines, with the
// exports. Every export reloads the engine's working table with the window's
// choices and takes the lock shared with synchronisations and command exports.
// The grids hold their own compact copy of the selection, read a few accounts at a
// time: the first accounts show at once, a count tells how far the reading is, and
// the user may stop it and work on what is read.
class FenetreEcritures final : public QDialog
{
    Q_OBJECT

public:
    FenetreEcritures(DataModule &dm, GenreFenetreEcritures AGenre, QWidget *owner);
    ~FenetreEcritures() override;

    // How the grids' selection is read: lines read before the window shows them, then
    // at each turn of the event loop. A turn ends with a whole account once both
    // figures are reached.
    struct ReglagesChargement
    {
        int premiereTranche = 2000;
        int lignesParEtape = 0;
        int msParEtape = 40;
        int msEntreEtapes = 0;
    };
    void setReglagesChargement(const ReglagesChargement &AReglages) { m_reglages = AReglages; }

    // Creates the window, shows it modally, releases it. With an initial IBAN the
    // chooser starts on that account; full history loads at once, exported lines
    // included.
    static void Executer(QWidget *AOwner, DataModule &dm, GenreFenetreEcritures AGenre,
                         const QString &AInitialIban, bool AHistoriqueComplet);

    // Before the window is shown.
    void Initialiser(const QString &AInitialIban, bool AHistoriqueComplet);
    // True once the opening steps have run.
    bool ouverte() const { return m_ouverte; }

    DataModule &dm() const { return m_dm; }
    const GenreFenetreEcritures &genre() const { return m_genre; }
    QString IbanSelectionne() const;
    QString dateMin() const;
    QString dateMax() const;
    bool enHistoriqueComplet() const;
    // The re-export box is shown and checked.
    bool reexportCoche() const;
    bool resultatAffiche() const;

    // --- steps shared by every export; each shows its own message on failure ---
    // Below level 7: logs the attempt under "DROITS" and refuses.
    bool ExportAutorise(const QString &ATentative);
    // "EXPORT", or "REEXPORT" when the re-export box is checked (level 9 only).
    bool ModeExport(QString &AMode);
    bool VerifierRepertoire(QString &ARepertoire);
    bool ConfirmerReexport(const QString &AFormat);
    // The lock shared with synchronisations and command exports; never waits.
    bool PrendreVerrouExport(GlobalLock &AVerrou, const QString &AOperation);
    // Reloads the working table with the window's account and dates for an export
    // in that mode; returns the number of lines loaded.
    int RechargerPourExport(const QString &AMode);

    // The key of the focused detail line, 0 when none.
    qint64 EcritureIdCourante() const;
    void selectionnerEcriture(qint64 AEcritureId);

    void Charger();
    // One step of the reading, run from the event loop.
    void EtapeChargement();
    // The grids hold the whole selection (read through or stopped).
    bool chargementTermine() const;
    // Lines of the selection, withdrawn ones included; -1 while they are counted.
    qint64 totalSelection() const;
    // The reading was stopped: the grids hold part of the selection.
    bool selectionPartielle() const;
    // No line to export among those read, and nothing left to read.
    bool AucuneEcriture() const;
    void MettreAJourAvertissement();
    void AppliquerFiltreDetail(const QString &AIban);
    void AppliquerFiltresSaisie();

    // --- handlers ---
    void BtnGoClick();
    void BtnNouvelleSelectionClick();
    void BtnParcourirClick();
    void BtnExportCSVClick();
    void BtnEffacerFiltresClick();
    void FiltreChange();
    void viewRecapFocusedRecordChanged();
    void viewDetailCellDblClick(Qt::MouseButton AButton);
    void BtnFermerClick();
    // Stops the reading; what is read stays usable and the window says it is partial.
    void BtnArreterChargementClick();
    // F5: the same selection read again from the database.
    void Actualiser();
    // Ctrl+F: the focus in the label filter, or in the account search on the
    // selection page.
    void AllerALaRecherche();
    // Runs one export of the window; the grids are read again afterwards whatever
    // way the export ended, so that they never show a line with its former status.
    void executerExport(const std::function<void()> &AExport);

    QTableView *detail() const { return m_viewDetail; }
    QTableView *recap() const { return m_viewRecap; }
    PiedDeGrille *piedDetail() const { return m_piedDetail; }

    // Closes the window and gives back the engine's tables it filled.
    void done(int AResultat) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct RechargementModeles;

    void construirePageSelection();
    void construirePageResultat();
    QLayout *construireBarreActions();
    void ConstruireColonnes();
    void FormShow();
    void appliquerNiveaux();
    void ChargerComptes();
    // Keeps in the chooser the accounts whose caption holds what is typed.
    void FiltrerComptes();
    void afficherPage(bool AResultat);
    void publierChargement();
    void arreterChargement();
    void MettreAJourProgression();
    void libererTablesExport();
    std::size_t lignesPubliees() const;
    void construirePied();
    void ajusterHauteurLignes();
    void executerProtege(const std::function<void()> &AAction);
    void installerRaccourcis();
    QPushButton *bouton(const QString &ATexte, const QString &ANom, void (FenetreEcritures::*AAction)());
    void informer(const QString &ATexte);
    void avertir(const QString &ATexte);

    DataModule &m_dm;
    GenreFenetreEcritures m_genre;
    QString FInitialIban;
    bool FHistoriqueComplet = false;
    bool m_ouverte = false;
    bool m_showVu = false;

    QStackedWidget *m_pages = nullptr;
    QWidget *tsSelection = nullptr;
    QWidget *tsResultat = nullptr;
    QComboBox *m_choix = nullptr;
    QLineEdit *EditRechercheCompte = nullptr;
    QPushButton *m_btnGo = nullptr;
    std::vector<CompteChoix> m_comptes; // every account of the chooser, the first entry included
    ChampDate *edDateMin = nullptr;
    ChampDate *edDateMax = nullptr;
    QCheckBox *chkReexport = nullptr;
    QPushButton *m_btnModifier = nullptr;
    QPushButton *m_btnSupprimer = nullptr;
    QPushButton *m_btnExportCSV = nullptr;
    QPushButton *m_btnExportSecondaire = nullptr;
    std::vector<QPushButton *> m_btnExportsSupplementaires;
    QPushButton *m_btnParcourir = nullptr;
    QLineEdit *EditFiltreLibelle = nullptr;
    QLineEdit *EditFiltreMontantMini = nullptr;
    QLineEdit *EditFiltreMontantMaxi = nullptr;
    QLineEdit *EditRepertoire = nullptr;
    QLabel *LabelAvertissement = nullptr;
    QLabel *LabelChargement = nullptr;
    QPushButton *m_btnArreterChargement = nullptr;
    QTableView *m_viewRecap = nullptr;
    QTableView *m_viewDetail = nullptr;
    QWidget *m_viewportDetail = nullptr;
    PiedDeGrille *m_piedDetail = nullptr;

    std::unique_ptr<LignesAffichees> m_lignes;
    std::vector<RecapCompteExport> m_recapLignes;
    std::unique_ptr<ChargementAffichage> m_chargement;
    ReglagesChargement m_reglages;
    // Each step of the reading runs from the event loop.
    QTimer *m_etapeChargement = nullptr;
    // A line to put the focus on once a reading brings it.
    qint64 m_ecritureAttendue = 0;
    ModeleLignesExport *m_modeleDetail = nullptr;
    ModeleRecapExport *m_modeleRecap = nullptr;
    FiltreDetailExport *m_filtreSaisie = nullptr;
    // The typed filters apply once the user pauses, not on every key.
    QTimer *m_attenteFiltre = nullptr;
    // The working table was refilled for an export and the grids not read since.
    bool m_grillesARelire = false;
    int FColExportee = -1;
    int FColIban = -1;
    int FColDebit = -1;
    int FColCredit = -1;
    int FColEcritureId = -1;
    int FColRecapIban = -1;
};
