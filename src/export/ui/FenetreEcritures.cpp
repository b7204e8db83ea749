/*
 * Browses a kind's bank lines (statements or cards) on a two-page dialog: a selection page with
 * account, dates and re-export option, and a result page with a recap grid above a filtered detail
 * grid. The kind given at construction supplies titles, queries, filter, columns and the optional
 * correction and export actions. Charger builds a ChargementAffichage and reads a first chunk. A
 * zero-interval single-shot timer then calls EtapeChargement, which reads further chunks until the
 * reading ends or is stopped, and RechargementModeles brackets every refill so the views see model
 * resets. An export runs through rights, folder, mode and re-export checks, then the global lock,
 * then ExportFenetre, and the grids are read again afterwards. Every slot runs through
 * executerProtege.
 */
#include "export/ui/FenetreEcritures.h"

#include "app/GlobalLock.h"
#include "common/FrenchFormat.h"
#include "common/UserDialogs.h"
#include "common/ui/RechercheTexte.h"
#include "common/ui/SlotGuard.h"
#include "common/ui/WindowStyle.h"
#include "db/DataModule.h"
#include "export/ChargementAffichage.h"
#include "export/CsvStatementExport.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"
#include "export/ExportUtils.h"
#include "export/LignesAffichees.h"
#include "export/LivraisonExport.h"
#include "export/ui/ChampDate.h"
#include "export/ui/CurseurOccupe.h"
#include "export/ui/EchelleColonnes.h"
#include "export/ui/ExportFenetre.h"
#include "export/ui/FiltreDetailExport.h"
#include "export/ui/ModeleLignesExport.h"
#include "export/ui/ModeleRecapExport.h"
#include "export/ui/PiedDeGrille.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Separates the lines of the messages shown in dialogs.
const QString kCrLf = QStringLiteral("\r\n");
// Typing in a filter waits this long for the next key before the grid is filtered.
constexpr int kAttenteFiltreMs = 250;
// Above this many lines the rows keep one text line: measuring every row's text
// would freeze the window for seconds.
constexpr int kLignesHauteurAuto = 2000;

// The order here gives the model's column indexes. Widths are in units that EchelleColonnes scales
// to the view's font, and an empty title is passed as given.
std::vector<ColonneGrille> colonnesDetail(bool AAvecEcritureId)
{
    std::vector<ColonneGrille> colonnes = {
        {QStringLiteral("deja_exportee"), QStringLiteral("Statut"), 90},
        {QStringLiteral("iban"), {}, 200},
        {QStringLiteral("type_compte"), QStringLiteral("Type"), 56},
        {QStringLiteral("date_ecriture"), QStringLiteral("Date ecriture"), 80},
        {QStringLiteral("date_valeur"), QStringLiteral("Date valeur"), 70},
        {QStringLiteral("libelle_origine"), QStringLiteral("Libelle d'origine"), 200},
        {QStringLiteral("description"), QStringLiteral("Libelle Bridge"), 200},
        {QStringLiteral("debit"), QStringLiteral("Debit"), 80},
        {QStringLiteral("credit"), QStringLiteral("Credit"), 80},
        {QStringLiteral("updated_at"), {}, 120},
        {QStringLiteral("reference"), QStringLiteral("Reference"), 100},
        {QStringLiteral("account_id"), QStringLiteral("Account ID"), 100},
    };
    // Only kinds with corrections get this column. It is added last, so the other indexes do not
    // move; it is hidden, and its width of 0 leaves the default width.
    if (AAvecEcritureId)
        colonnes.push_back({QStringLiteral("ecriture_id"), {}, 0, false});
    return colonnes;
}

std::vector<ColonneGrille> colonnesRecap()
{
    // The Solde column is built but hidden (visible false).
    return {
        {QStringLiteral("iban"), {}, 200},
        {QStringLiteral("type_compte"), QStringLiteral("Type"), 74},
        {QStringLiteral("nom_banque"), QStringLiteral("Banque"), 107},
        {QStringLiteral("client_raison_sociale"), QStringLiteral("Client"), 136},
        {QStringLiteral("observation"), QStringLiteral("Observation"), 150},
        {QStringLiteral("Date_mini"), QStringLiteral("Date mini"), 80},
        {QStringLiteral("Date_maxi"), QStringLiteral("Date maxi"), 80},
        {QStringLiteral("TotalDebit"), QStringLiteral("Total debit"), 90},
        {QStringLiteral("TotalCredit"), QStringLiteral("Total credit"), 90},
        {QStringLiteral("Solde_reconstitue_a_date_maxi"), QStringLiteral("Solde"), 90, false},
        {QStringLiteral("Nbre_ecritures"), QStringLiteral("Nb ecritures"), 80},
        {QStringLiteral("updated_at"), {}, 120},
    };
}

// Widths and visibility of the columns as described, on a read-only grid.
void AjouterColonnes(QTableView *AView, const std::vector<ColonneGrille> &AColonnes)
{
    QHeaderView *header = AView->horizontalHeader();
    // No user drag can shrink a column below 40 scaled units.
    header->setMinimumSectionSize(EchelleColonnes::largeur(40, AView->fontMetrics()));
    for (size_t i = 0; i < AColonnes.size(); ++i) {
        const int col = static_cast<int>(i);
        // A width of 0 keeps the header's default width instead of setting one.
        if (AColonnes[i].largeur > 0)
            AView->setColumnWidth(col, EchelleColonnes::largeur(AColonnes[i].largeur, AView->fontMetrics()));
        AView->setColumnHidden(col, !AColonnes[i].visible);
    }
}

QTableView *nouvelleGrille(const QString &ANom, QWidget *parent)
{
    auto *view = new QTableView(parent);
    view->setObjectName(ANom);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click on a header sorts; the grid opens in the selection's own order and a
    // third click gives that order back.
    view->horizontalHeader()->setSortIndicatorClearable(true);
    // No column is sorted at first. With a clearable indicator, the third click on a header goes
    // back to this unsorted state, which is the selection's own order.
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->setVisible(false);
    // The one-line row height, which rows keep when the grid has more than kLignesHauteurAuto
    // lines.
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 8);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return view;
}

} // namespace

// Brackets a refill of the grids' lines with the models' reset signals.
struct FenetreEcritures::RechargementModeles
{
    // Lives for the scope of one refill: the constructor announces it to both models and the
    // destructor closes it. The detail model is closed with the number of lines published so far,
    // so it shows only those.
    explicit RechargementModeles(FenetreEcritures &AFenetre) : f(AFenetre)
    {
        f.m_modeleDetail->avantRechargement();
        f.m_modeleRecap->avantRechargement();
    }
    ~RechargementModeles()
    {
        f.m_modeleRecap->apresRechargement();
        f.m_modeleDetail->apresRechargement(f.lignesPubliees());
    }
    RechargementModeles(const RechargementModeles &) = delete;
    RechargementModeles &operator=(const RechargementModeles &) = delete;

    FenetreEcritures &f;
};

// Builds both pages and the models; the lines are loaded later, from showEvent.
FenetreEcritures::FenetreEcritures(DataModule &dm, GenreFenetreEcritures AGenre, QWidget *owner)
    : QDialog(owner), m_dm(dm), m_genre(std::move(AGenre))
{
    setObjectName(m_genre.nomClasse);
    setWindowTitle(m_genre.titre);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setMinimumSize(920, 560);

    m_lignes = std::make_unique<LignesAffichees>();
    // The lines are created before the detail model, which keeps a reference to them for its whole
    // life.
    m_modeleDetail = new ModeleLignesExport(*m_lignes, colonnesDetail(m_genre.avecCorrections()), this);
    m_modeleRecap = new ModeleRecapExport(m_recapLignes, colonnesRecap(), this);
    m_filtreSaisie = new FiltreDetailExport(this);
    m_filtreSaisie->setSourceLignes(m_modeleDetail);
    // Each keystroke in a filter restarts this single-shot timer, so the grid is filtered only
    // once typing has paused for kAttenteFiltreMs.
    m_attenteFiltre = new QTimer(this);
    m_attenteFiltre->setSingleShot(true);
    m_attenteFiltre->setInterval(kAttenteFiltreMs);
    connect(m_attenteFiltre, &QTimer::timeout, this, [this] { executerProtege([this] { FiltreChange(); }); });
    // The interval here is 0; each start() call in the loading code passes the pause it wants.
    m_etapeChargement = new QTimer(this);
    m_etapeChargement->setSingleShot(true);
    m_etapeChargement->setInterval(0);
    connect(m_etapeChargement, &QTimer::timeout, this, [this] { executerProtege([this] { EtapeChargement(); }); });

    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(m_genre.nomPages);
    construirePageSelection();
    construirePageResultat();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    // As large as the screen comfortably allows: the detail grid is wide.
    QSize taille(1180, 720);
    // Example: 1920x1040 available gives 1766x957 at 92%, bounded to 1760x957. On 1366x728 it
    // gives 1257x670, raised to 1257x720, and both stay within the screen.
    if (const QScreen *ecran = QGuiApplication::primaryScreen()) {
        const QSize place = ecran->availableGeometry().size();
        taille = taille.expandedTo(place * 0.92).boundedTo(QSize(1760, 960)).boundedTo(place);
    }
    // Never below the 920x560 minimum, even on a smaller screen.
    resize(taille.expandedTo(minimumSize()));
    installerRaccourcis();
}

// Members such as m_lignes are destroyed before QDialog deletes its children. Deleting the pages
// here removes the views while the lines they read still exist, and the stopped timer fires no
// further reading step.
FenetreEcritures::~FenetreEcritures()
{
    // The grids read the lines until they are gone: they go first.
    m_etapeChargement->stop();
    delete m_pages;
}

void FenetreEcritures::installerRaccourcis()
{
    // Escape closes the window as any dialog does.
    auto *recherche = new QShortcut(QKeySequence::Find, this);
    // Ctrl+F (or the platform's Find key) puts the focus in the search field of the current page.
    connect(recherche, &QShortcut::activated, this, [this] { AllerALaRecherche(); });
    auto *actualiser = new QShortcut(QKeySequence(Qt::Key_F5), this);
    // F5 reloads the current selection and keeps the current line.
    connect(actualiser, &QShortcut::activated, this, [this] { executerProtege([this] { Actualiser(); }); });
}

void FenetreEcritures::Executer(QWidget *AOwner, DataModule &dm, GenreFenetreEcritures AGenre,
                                const QString &AInitialIban, bool AHistoriqueComplet)
{
    // Lives on the stack: exec() blocks until the window closes, and done() frees its lines before
    // it goes.
    FenetreEcritures fenetre(dm, std::move(AGenre), AOwner);
    // Called before exec() so that FormShow, run after the first show, sees the IBAN and the
    // history flag.
    fenetre.Initialiser(AInitialIban, AHistoriqueComplet);
    WindowStyle::centreOn(&fenetre, AOwner);
    fenetre.exec();
}

void FenetreEcritures::Initialiser(const QString &AInitialIban, bool AHistoriqueComplet)
{
    FInitialIban = AInitialIban.trimmed();
    FHistoriqueComplet = AHistoriqueComplet;
}

// --- building ---

QPushButton *FenetreEcritures::bouton(const QString &ATexte, const QString &ANom, void (FenetreEcritures::*AAction)())
{
    // Every button made here runs its action through executerProtege, and none is pressed by Enter
    // unless made default afterwards.
    auto *b = new QPushButton(ATexte, this);
    b->setObjectName(ANom);
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [this, AAction] { executerProtege([this, AAction] { (this->*AAction)(); }); });
    return b;
}

void FenetreEcritures::construirePageSelection()
{
    tsSelection = new QWidget(m_pages);
    tsSelection->setObjectName(QStringLiteral("tsSelection"));

    auto *libelle = new QLabel(m_genre.libelleChoix, tsSelection);
    m_choix = new QComboBox(tsSelection);
    m_choix->setObjectName(m_genre.nomChoix);
    m_choix->setMinimumWidth(520);
    // Two hundred captions would make the combo as wide as the longest one; the minimum width is
    // kept instead.
    m_choix->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    libelle->setBuddy(m_choix);
    // Two hundred accounts: a few letters of the IBAN, the bank or the client narrow the list.
    EditRechercheCompte = new QLineEdit(tsSelection);
    EditRechercheCompte->setObjectName(QStringLiteral("EditRechercheCompte"));
    EditRechercheCompte->setPlaceholderText(QStringLiteral("IBAN, banque ou client"));
    EditRechercheCompte->setClearButtonEnabled(true);
    // Each keystroke rebuilds the combo's entries from m_comptes.
    connect(EditRechercheCompte, &QLineEdit::textChanged, this, [this] { FiltrerComptes(); });
    auto *libelleRecherche = new QLabel(QStringLiteral("Rechercher :"), tsSelection);
    libelleRecherche->setBuddy(EditRechercheCompte);
    edDateMin = new ChampDate(QStringLiteral("edDateMin"), tsSelection);
    edDateMax = new ChampDate(QStringLiteral("edDateMax"), tsSelection);
    // Hidden until appliquerNiveaux shows it to administrators; reexportCoche reads it only while
    // it is not hidden.
    chkReexport = new QCheckBox(QStringLiteral("Réexporter les écritures déjà exportées (niveau 9)"), tsSelection);
    chkReexport->setObjectName(QStringLiteral("chkReexport"));
    chkReexport->setVisible(false);

    auto *go = bouton(QStringLiteral("GO"), QStringLiteral("BtnGo"), &FenetreEcritures::BtnGoClick);
    m_btnGo = go;
    // The only default button: Enter on the selection page starts the loading.
    go->setDefault(true);
    go->setAutoDefault(true);
    auto *fermer = bouton(QStringLiteral("Fermer"), QStringLiteral("BtnFermerSelection"), &FenetreEcritures::BtnFermerClick);
    go->setMinimumWidth(110);
    fermer->setMinimumWidth(110);

    auto *grille = new QGridLayout;
    grille->setHorizontalSpacing(10);
    grille->setVerticalSpacing(12);
    grille->addWidget(libelleRecherche, 0, 0);
    grille->addWidget(EditRechercheCompte, 0, 1, 1, 2);
    grille->addWidget(libelle, 1, 0);
    grille->addWidget(m_choix, 1, 1, 1, 2);
    grille->addWidget(new QLabel(QStringLiteral("Date début :"), tsSelection), 2, 0);
    grille->addWidget(edDateMin, 2, 1);
    grille->addWidget(new QLabel(QStringLiteral("Date fin :"), tsSelection), 3, 0);
    grille->addWidget(edDateMax, 3, 1);
    grille->addWidget(chkReexport, 4, 1, 1, 2);
    // Only the third column grows, so the date fields keep their width.
    grille->setColumnStretch(2, 1);

    auto *boutons = new QHBoxLayout;
    boutons->addStretch(1);
    boutons->addWidget(go);
    boutons->addWidget(fermer);

    auto *cadre = new QVBoxLayout;
    cadre->addWidget(WindowStyle::titleLabel(m_genre.titre, 13, tsSelection));
    cadre->addSpacing(8);
    cadre->addLayout(grille);
    cadre->addSpacing(16);
    cadre->addLayout(boutons);

    // The selection is a small form: framed, centred in the upper part of the page.
    auto *cadreWidget = new QFrame(tsSelection);
    cadreWidget->setObjectName(QStringLiteral("PanelSelection"));
    cadreWidget->setFrameShape(QFrame::StyledPanel);
    cadre->setContentsMargins(24, 18, 24, 18);
    cadreWidget->setLayout(cadre);
    auto *page = new QGridLayout(tsSelection);
    page->setContentsMargins(24, 20, 24, 20);
    // The frame sits in the middle cell. The equal stretches of columns 0 and 2 centre it, and the
    // 1:3 row stretches keep it in the upper part.
    page->addWidget(cadreWidget, 1, 1);
    page->setColumnStretch(0, 1);
    page->setColumnStretch(2, 1);
    page->setRowStretch(0, 1);
    page->setRowStretch(2, 3);
    m_pages->addWidget(tsSelection);
}

QLayout *FenetreEcritures::construireBarreActions()
{
    auto *nouvelle = bouton(QStringLiteral("Nouvelle sélection"), QStringLiteral("BtnNouvelleSelection"),
                            &FenetreEcritures::BtnNouvelleSelectionClick);
    auto *premiere = new QHBoxLayout;
    premiere->addWidget(nouvelle);
    // The correction buttons exist only for kinds with corrections; elsewhere m_btnModifier stays
    // null, which appliquerNiveaux checks.
    if (m_genre.avecCorrections()) {
        m_btnModifier = new QPushButton(QStringLiteral("Modifier"), tsResultat);
        m_btnModifier->setObjectName(QStringLiteral("BtnModifier"));
        m_btnSupprimer = new QPushButton(QStringLiteral("Supprimer"), tsResultat);
        m_btnSupprimer->setObjectName(QStringLiteral("BtnSupprimer"));
        auto *corrections = new QPushButton(QStringLiteral("Corrections..."), tsResultat);
        corrections->setObjectName(QStringLiteral("BtnCorrections"));
        const auto relier = [this](QPushButton *b, const GenreFenetreEcritures::Action &action) {
            b->setAutoDefault(false);
            // Each correction action receives the window and reads its state through the public
            // accessors.
            connect(b, &QPushButton::clicked, this, [this, action] { executerProtege([this, action] { action(*this); }); });
        };
        relier(m_btnModifier, m_genre.modifier);
        relier(m_btnSupprimer, m_genre.supprimer);
        relier(corrections, m_genre.corrections);
        premiere->addWidget(m_btnModifier);
        premiere->addWidget(m_btnSupprimer);
        premiere->addWidget(corrections);
    }
    premiere->addSpacing(16);
    premiere->addWidget(new QLabel(QStringLiteral("Répertoire de destination"), tsResultat));
    EditRepertoire = new QLineEdit(tsResultat);
    EditRepertoire->setObjectName(QStringLiteral("EditRepertoire"));
    premiere->addWidget(EditRepertoire, 1);
    m_btnParcourir = bouton(QStringLiteral("Parcourir..."), QStringLiteral("BtnParcourir"), &FenetreEcritures::BtnParcourirClick);
    premiere->addWidget(m_btnParcourir);
    // Further statement formats, on the row of the destination they are written to.
    for (const GenreFenetreEcritures::ExportSupplementaire &e : m_genre.exportsSupplementaires) {
        auto *b = new QPushButton(e.texte, tsResultat);
        b->setObjectName(e.nom);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this,
                [this, action = e.action] { executerExport([this, &action] { action(*this); }); });
        m_btnExportsSupplementaires.push_back(b);
        premiere->addWidget(b);
    }

    const auto filtre = [this](const QString &ANom, int ALargeur) {
        auto *edit = new QLineEdit(tsResultat);
        edit->setObjectName(ANom);
        edit->setFixedWidth(ALargeur);
        edit->setClearButtonEnabled(true);
        // The overload of start() without arguments restarts the timer, dropping a pending
        // timeout.
        connect(edit, &QLineEdit::textChanged, m_attenteFiltre, qOverload<>(&QTimer::start));
        // Enter does not wait.
        connect(edit, &QLineEdit::returnPressed, this,
                [this] { executerProtege([this] { FiltreChange(); }); });
        return edit;
    };
    EditFiltreLibelle = filtre(QStringLiteral("EditFiltreLibelle"), 200);
    EditFiltreMontantMini = filtre(QStringLiteral("EditFiltreMontantMini"), 90);
    EditFiltreMontantMaxi = filtre(QStringLiteral("EditFiltreMontantMaxi"), 90);
    auto *deuxieme = new QHBoxLayout;
    deuxieme->addWidget(new QLabel(QStringLiteral("Libelle :"), tsResultat));
    deuxieme->addWidget(EditFiltreLibelle);
    deuxieme->addSpacing(6);
    deuxieme->addWidget(new QLabel(QStringLiteral("Montant >= :"), tsResultat));
    deuxieme->addWidget(EditFiltreMontantMini);
    deuxieme->addWidget(new QLabel(QStringLiteral("Montant <= :"), tsResultat));
    deuxieme->addWidget(EditFiltreMontantMaxi);
    deuxieme->addWidget(bouton(QStringLiteral("Effacer filtres"), QStringLiteral("BtnEffacerFiltres"),
                               &FenetreEcritures::BtnEffacerFiltresClick));
    deuxieme->addStretch(1);
    // Also run through executerExport. BtnExportCSVClick reloads by itself, and that reload clears
    // m_grillesARelire, so the grids are not read a second time.
    m_btnExportCSV = new QPushButton(QStringLiteral("Export CSV"), tsResultat);
    m_btnExportCSV->setObjectName(QStringLiteral("BtnExportCSV"));
    m_btnExportCSV->setAutoDefault(false);
    connect(m_btnExportCSV, &QPushButton::clicked, this,
            [this] { executerExport([this] { BtnExportCSVClick(); }); });
    deuxieme->addWidget(m_btnExportCSV);
    m_btnExportSecondaire = new QPushButton(m_genre.texteExport, tsResultat);
    m_btnExportSecondaire->setObjectName(m_genre.nomExport);
    m_btnExportSecondaire->setAutoDefault(false);
    // A kind without a secondary export still shows the button, but a click does nothing.
    connect(m_btnExportSecondaire, &QPushButton::clicked, this, [this] {
        executerExport([this] {
            if (m_genre.exportSecondaire)
                m_genre.exportSecondaire(*this);
        });
    });
    deuxieme->addWidget(m_btnExportSecondaire);
    deuxieme->addWidget(bouton(QStringLiteral("Fermer"), QStringLiteral("BtnFermer"), &FenetreEcritures::BtnFermerClick));

    auto *barre = new QVBoxLayout;
    barre->setSpacing(6);
    barre->addLayout(premiere);
    barre->addLayout(deuxieme);
    return barre;
}

void FenetreEcritures::construirePageResultat()
{
    tsResultat = new QWidget(m_pages);
    tsResultat->setObjectName(QStringLiteral("tsResultat"));
    QLayout *barre = construireBarreActions();

    // The loading text is replaced by MettreAJourAvertissement once the lines are counted.
    LabelAvertissement = new QLabel(QStringLiteral("ATTENTION : chargement des ecritures..."), tsResultat);
    LabelAvertissement->setObjectName(QStringLiteral("LabelAvertissement"));
    LabelAvertissement->setAlignment(Qt::AlignCenter);
    LabelAvertissement->setWordWrap(true);
    LabelAvertissement->setMinimumHeight(28);
    LabelAvertissement->setStyleSheet(QStringLiteral(
        "QLabel { font-weight: bold; color: rgb(139, 0, 0); background-color: rgb(255, 240, 225); "
        "border: 1px solid rgb(230, 190, 170); padding: 4px; }"));

    LabelChargement = new QLabel(tsResultat);
    LabelChargement->setObjectName(QStringLiteral("LabelChargement"));
    LabelChargement->setWordWrap(true);
    LabelChargement->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; color: rgb(0, 70, 140); }"));
    // Shown only while a reading is under way; MettreAJourProgression drives its visibility.
    m_btnArreterChargement = bouton(QStringLiteral("Arreter le chargement"), QStringLiteral("BtnArreterChargement"),
                                    &FenetreEcritures::BtnArreterChargementClick);
    auto *chargement = new QHBoxLayout;
    chargement->setContentsMargins(0, 0, 0, 0);
    chargement->addWidget(LabelChargement, 1);
    chargement->addWidget(m_btnArreterChargement);
    LabelChargement->hide();
    m_btnArreterChargement->hide();

    m_viewRecap = nouvelleGrille(QStringLiteral("viewRecap"), tsResultat);
    m_viewRecap->setModel(m_modeleRecap);
    m_viewRecap->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_viewDetail = nouvelleGrille(QStringLiteral("viewDetail"), tsResultat);
    // The detail view shows the filter over the model: its rows must be mapped back to the lines
    // through ligneSource.
    m_viewDetail->setModel(m_filtreSaisie);
    m_viewDetail->setWordWrap(true);
    m_viewDetail->setSelectionBehavior(m_genre.selectionLignes ? QAbstractItemView::SelectRows
                                                               : QAbstractItemView::SelectItems);
    // Kept for eventFilter, which compares pointers only. The viewport gets the double clicks and
    // the view gets the keys.
    m_viewportDetail = m_viewDetail->viewport();
    m_viewportDetail->installEventFilter(this);
    m_viewDetail->installEventFilter(this);
    m_piedDetail = new PiedDeGrille(m_viewDetail, tsResultat);
    // Needs the models set on the views, and it must run before construirePied, which uses the
    // column indexes found here.
    ConstruireColonnes();
    construirePied();

    // Moving in the recap shows only that account's lines in the detail.
    connect(m_viewRecap->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { executerProtege([this] { viewRecapFocusedRecordChanged(); }); });
    connect(m_viewRecap->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Unselecting the account (Ctrl + click) shows every account again.
        if (!m_viewRecap->selectionModel()->hasSelection())
            AppliquerFiltreDetail(QString());
    });
    auto *blocDetail = new QWidget(tsResultat);
    auto *detail = new QVBoxLayout(blocDetail);
    detail->setContentsMargins(0, 0, 0, 0);
    detail->setSpacing(0);
    detail->addWidget(m_viewDetail, 1);
    detail->addWidget(m_piedDetail);

    // Neither grid can be collapsed to nothing. Extra height goes 1:3 to the recap and the detail,
    // starting from 150 and 450 pixels.
    auto *separateur = new QSplitter(Qt::Vertical, tsResultat);
    separateur->setObjectName(QStringLiteral("SplitterGrilles"));
    separateur->setChildrenCollapsible(false);
    separateur->addWidget(m_viewRecap);
    separateur->addWidget(blocDetail);
    separateur->setStretchFactor(0, 1);
    separateur->setStretchFactor(1, 3);
    separateur->setSizes({150, 450});

    auto *page = new QVBoxLayout(tsResultat);
    page->setContentsMargins(10, 8, 10, 8);
    page->setSpacing(6);
    page->addLayout(barre);
    page->addWidget(LabelAvertissement);
    page->addLayout(chargement);
    page->addWidget(separateur, 1);
    m_pages->addWidget(tsResultat);
}

void FenetreEcritures::ConstruireColonnes()
{
    // The column indexes are looked up by name in the models, so they follow the order given in
    // colonnesDetail and colonnesRecap.
    AjouterColonnes(m_viewDetail, m_modeleDetail->colonnes());
    AjouterColonnes(m_viewRecap, m_modeleRecap->colonnes());
    FColExportee = m_modeleDetail->colonne(QStringLiteral("deja_exportee"));
    FColIban = m_modeleDetail->colonne(QStringLiteral("iban"));
    FColDebit = m_modeleDetail->colonne(QStringLiteral("debit"));
    FColCredit = m_modeleDetail->colonne(QStringLiteral("credit"));
    FColEcritureId = m_modeleDetail->colonne(QStringLiteral("ecriture_id"));
    // iban is the recap's first column.
    FColRecapIban = 0;
    m_viewRecap->horizontalHeader()->setStretchLastSection(true);
    // With corrections the last column is the hidden ecriture_id, so stretching it would give the
    // extra width to nothing.
    m_viewDetail->horizontalHeader()->setStretchLastSection(!m_genre.avecCorrections());
}

// --- opening ---

void FenetreEcritures::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is shown again after being minimised; the opening runs only at the first show.
    if (m_showVu)
        return;
    m_showVu = true;
    // The opening may show messages or close the window: it runs once the window is up.
    QTimer::singleShot(0, this, [this] {
        executerProtege([this] { FormShow(); });
        m_ouverte = true;
    });
}

void FenetreEcritures::FormShow()
{
    if (!m_dm.connectionOpen()) {
        avertir(QStringLiteral("Base %1 non connectee.").arg(m_dm.nomMoteur()));
        // The window closes without loading; Executer then returns.
        reject();
        return;
    }
    EditFiltreLibelle->clear();
    EditFiltreMontantMini->clear();
    EditFiltreMontantMaxi->clear();
    // Clears the filter's own criteria, not just the fields: the fields were cleared with their
    // signals live, which only restarts the timer.
    m_filtreSaisie->AppliquerFiltresSaisie({}, {}, {});
    EditRepertoire->setText(ExportUtils::RepertoireExportSociete(m_dm));
    appliquerNiveaux();
    ChargerComptes();
    if (!FInitialIban.isEmpty()) {
        // Entry 0 is the kind's first choice, so the search starts at 1. The IBAN is compared
        // case-insensitively, and if it is not found the first choice stays selected.
        for (int i = 1; i < m_choix->count(); ++i) {
            if (m_choix->itemData(i).toString().compare(FInitialIban, Qt::CaseInsensitive) == 0) {
                m_choix->setCurrentIndex(i);
                break;
            }
        }
    }
    edDateMin->clear();
    edDateMax->clear();
    // A full history loads at once and skips the selection page.
    if (enHistoriqueComplet())
        Charger();
    else
        afficherPage(false);
}

void FenetreEcritures::appliquerNiveaux()
{
    // Re-export needs the administration level, and exporting needs the export level. Both are
    // read from the current user each time the window opens.
    const int niveau = m_dm.user_courant_niveau();
    chkReexport->setVisible(NiveauAcces::peutAdministrer(niveau));
    chkReexport->setEnabled(NiveauAcces::peutAdministrer(niveau));
    chkReexport->setChecked(false);
    const bool exporter = NiveauAcces::peutExporter(niveau);
    m_btnExportCSV->setEnabled(exporter);
    m_btnExportSecondaire->setEnabled(exporter);
    for (QPushButton *b : m_btnExportsSupplementaires)
        b->setEnabled(exporter);
    EditRepertoire->setEnabled(exporter);
    m_btnParcourir->setEnabled(exporter);
    if (m_btnModifier) {
        m_btnModifier->setEnabled(NiveauAcces::peutAdministrer(niveau));
        m_btnSupprimer->setEnabled(NiveauAcces::peutAdministrer(niveau));
    }
}

void FenetreEcritures::ChargerComptes()
{
    m_comptes.clear();
    ExportSelection(m_dm).ChargerChoixComptes(m_genre.requeteChoix, m_genre.premierChoix,
                                              m_genre.typeDansChoix, m_comptes);
    // Blocked so that clearing the search does not rebuild the combo before the explicit call
    // below.
    const QSignalBlocker bloque(EditRechercheCompte);
    EditRechercheCompte->clear();
    FiltrerComptes();
}

// Example: entries [all, A, B] with a search matching only B leave the combo with [B], so trouves
// is 1 and GO stays enabled. With no match the combo is empty and GO is disabled.
void FenetreEcritures::FiltrerComptes()
{
    const RechercheTexte recherche(EditRechercheCompte->text());
    const QString avant = IbanSelectionne();
    m_choix->clear();
    int trouves = 0;
    for (size_t i = 0; i < m_comptes.size(); ++i) {
        // The first entry (every account) stays while nothing is searched.
        const bool garder = recherche.vide() ? true : i > 0 && recherche.trouveDans({ m_comptes[i].caption });
        if (!garder)
            continue;
        m_choix->addItem(m_comptes[i].caption, m_comptes[i].iban);
        trouves += i > 0 ? 1 : 0;
    }
    const int garde = avant.isEmpty() ? -1 : m_choix->findData(avant);
    // The previous account stays chosen if the search still lists it. Otherwise the first entry is
    // chosen, and on an empty combo no entry is current.
    m_choix->setCurrentIndex(garde >= 0 ? garde : 0);
    // A search that finds nothing must not leave "every account" to GO.
    m_btnGo->setEnabled(recherche.vide() || trouves > 0);
}

// --- state read by the kinds' actions ---

QString FenetreEcritures::IbanSelectionne() const
{
    // Empty when the combo has no current entry, for example after a search that found nothing.
    return m_choix->currentIndex() < 0 ? QString() : m_choix->currentData().toString();
}

QString FenetreEcritures::dateMin() const
{
    // The raw text of the field; BtnGoClick checks it before a loading, and the loading and the
    // exports receive it as typed.
    return edDateMin->text();
}

QString FenetreEcritures::dateMax() const
{
    return edDateMax->text();
}

bool FenetreEcritures::enHistoriqueComplet() const
{
    // Depending on the kind, the full history follows from an initial IBAN or from the flag passed
    // to Executer.
    return m_genre.historiqueSelonIban ? !FInitialIban.isEmpty() : FHistoriqueComplet;
}

bool FenetreEcritures::reexportCoche() const
{
    // isHidden rather than isVisible: on the result page the selection page is hidden, so
    // isVisible would be false even for a shown, checked box.
    return !chkReexport->isHidden() && chkReexport->isChecked();
}

bool FenetreEcritures::resultatAffiche() const
{
    return m_pages->currentWidget() == tsResultat;
}

void FenetreEcritures::afficherPage(bool AResultat)
{
    m_pages->setCurrentWidget(AResultat ? tsResultat : tsSelection);
    if (!AResultat)
        m_choix->setFocus();
}

// --- loading ---

std::size_t FenetreEcritures::lignesPubliees() const
{
    // The lines the models may show; 0 before any loading and after done().
    return m_chargement ? m_chargement->publiees() : 0;
}

void FenetreEcritures::libererTablesExport()
{
    // The working table is the exports' own, filled again by each of them: a selection of
    // an office can hold a million lines that nothing reads once the export is over.
    m_dm.exports() = ExportState();
#ifdef __GLIBC__
    // Freed line by line, the memory stays with the process unless the heap is trimmed.
    malloc_trim(0);
#endif
}

void FenetreEcritures::Charger()
{
    // This reading answers any pending request to read the grids again. A reading under way is
    // stopped first, and the exports' table is freed before the new lines are read.
    m_grillesARelire = false;
    arreterChargement();
    libererTablesExport();
    {
        // Inside this block both models are reset, and they show the first chunk when it closes;
        // the filters below then work on the published lines.
        const CurseurOccupe curseur;
        const RechargementModeles rechargement(*this);
        ChargementAffichage::Choix choix;
        choix.iban = IbanSelectionne();
        choix.dateMin = dateMin();
        choix.dateMax = dateMax();
        // Already exported lines are read only for a full history or a checked re-export.
        choix.inclureDejaExportees = enHistoriqueComplet() || reexportCoche();
        choix.filtre = m_genre.filtre;
        m_chargement = std::make_unique<ChargementAffichage>(m_dm, *m_lignes, m_recapLignes, choix);
        // The first accounts are there when the page shows; a small selection is there whole.
        if (m_chargement->ouvrir())
            m_chargement->avancer(m_reglages.premiereTranche, 0);
    }
    AppliquerFiltreDetail(QString());
    AppliquerFiltresSaisie();
    ajusterHauteurLignes();
    MettreAJourAvertissement();
    MettreAJourProgression();
    // Only a finished reading with neither kept nor withdrawn lines counts as empty. A selection
    // of only withdrawn lines still shows them struck through.
    if (m_chargement->termine() && m_lignes->nombreGardees() <= 0 && m_lignes->nombreRetirees() == 0) {
        informer(QStringLiteral("Aucune ecriture trouvee pour cette selection."));
        afficherPage(false);
        return;
    }
    afficherPage(true);
    if (!m_chargement->termine())
        m_etapeChargement->start(m_reglages.msEntreEtapes);
}

// Each tick reads at most lignesParEtape lines within msParEtape, publishes them and starts the
// timer again while reading remains. A finished reading whose total is still unknown (below 0)
// only refreshes the progress every 200 ms until the count arrives.
void FenetreEcritures::EtapeChargement()
{
    // m_chargement is null once done() has run.
    if (!m_chargement)
        return;
    if (!m_chargement->termine()) {
        m_chargement->avancer(m_reglages.lignesParEtape, m_reglages.msParEtape);
        publierChargement();
    } else {
        MettreAJourProgression();
    }
    if (!m_chargement->termine())
        m_etapeChargement->start(m_reglages.msEntreEtapes);
    else if (m_chargement->total() < 0)
        m_etapeChargement->start(200); // a stopped reading still waits for the count
}

void FenetreEcritures::publierChargement()
{
    // The models grow to the new published count without a full reset.
    m_modeleDetail->publier(m_chargement->publiees());
    m_modeleRecap->publier();
    MettreAJourAvertissement();
    MettreAJourProgression();
    // A line asked for before it was read is looked for again in each new chunk.
    if (m_ecritureAttendue != 0)
        selectionnerEcriture(m_ecritureAttendue);
}

// m_chargement is kept after a stop, so the lines already read stay shown and selectionPartielle()
// can tell that the selection was cut.
void FenetreEcritures::arreterChargement()
{
    m_etapeChargement->stop();
    if (m_chargement && !m_chargement->termine())
        m_chargement->arreter();
}

void FenetreEcritures::BtnArreterChargementClick()
{
    // Nothing to stop when no reading exists or it has already ended.
    if (!m_chargement || m_chargement->termine())
        return;
    arreterChargement();
    publierChargement();
    // A line still awaited will never arrive, so the wait for it ends.
    m_ecritureAttendue = 0;
    // The count keeps running after the stop; the timer polls until it is known so the label can
    // show "sur total".
    if (m_chargement->total() < 0)
        m_etapeChargement->start(200);
}

bool FenetreEcritures::chargementTermine() const
{
    // No reading at all counts as finished.
    return !m_chargement || m_chargement->termine();
}

qint64 FenetreEcritures::totalSelection() const
{
    // -1 when there is no reading or its count is not known yet.
    return m_chargement ? m_chargement->total() : -1;
}

bool FenetreEcritures::selectionPartielle() const
{
    return m_chargement && m_chargement->arrete();
}

bool FenetreEcritures::AucuneEcriture() const
{
    // True only for a whole reading that kept nothing. A partial one may hide lines further on,
    // and the exports read the whole selection anyway.
    return m_lignes->nombreGardees() == 0 && chargementTermine() && !selectionPartielle();
}

void FenetreEcritures::MettreAJourProgression()
{
    const bool enCours = !chargementTermine();
    const bool partielle = selectionPartielle();
    const QString lues = QString::number(lignesPubliees());
    const qint64 total = m_chargement ? m_chargement->total() : -1;
    // Example: 5000 lines published out of 12000 shows "Chargement en cours : 5000 / 12000
    // ecriture(s)"; with an unknown total the " / 12000" part is left out.
    if (enCours) {
        LabelChargement->setText(QStringLiteral("Chargement en cours : ") + lues
                                 + (total >= 0 ? QStringLiteral(" / ") + QString::number(total) : QString())
                                 + QStringLiteral(" ecriture(s)"));
    } else if (partielle) {
        LabelChargement->setText(
            QStringLiteral("Selection partielle : chargement arrete a ") + lues + QStringLiteral(" ecriture(s)")
            + (total >= 0 ? QStringLiteral(" sur ") + QString::number(total) : QString())
            + QStringLiteral(". Totaux et recapitulatif ne portent que sur ces lignes ; les exports portent sur "
                             "toute la selection. F5 pour tout recharger."));
    }
    // The label stays up for a partial selection so the user knows that the totals cover only the
    // lines read; the stop button shows only while reading.
    LabelChargement->setVisible(enCours || partielle);
    m_btnArreterChargement->setVisible(enCours);
}

int FenetreEcritures::RechargerPourExport(const QString &AMode)
{
    // Marks the grids to be read again after the export: executerExport or the export's own
    // Charger does it.
    m_grillesARelire = true;
    // The grids keep what they show; the export reads the whole selection for itself.
    arreterChargement();
    // Reads the whole selection into the exports' table, so a reading that the user stopped does
    // not limit the export.
    return ExportSelection(m_dm, ExportSelection::Usage::Fichiers)
        .ChargerExportEnMemTable(IbanSelectionne(), dateMin(), dateMax(), QString(), AMode == QLatin1String("REEXPORT"),
                                 m_genre.filtre);
}

void FenetreEcritures::MettreAJourAvertissement()
{
    // Example: 10 kept lines of which 3 are still to export give "3 a exporter, 7 deja
    // exportee(s)." for a full history or a re-export.
    const int aExporter = m_lignes->nombreAExporter();
    const int modifiees = m_lignes->nombreModifiees();
    const QString dejaExportees = QString::number(m_lignes->nombreGardees() - aExporter);
    const QString compte = QString::number(aExporter) + QStringLiteral(" a exporter, ") + dejaExportees
        + QStringLiteral(" deja exportee(s).");
    QString texte;
    if (enHistoriqueComplet())
        texte = QStringLiteral("Historique complet : ") + compte;
    else if (reexportCoche())
        texte = QStringLiteral("Reexport : ") + compte;
    else
        texte = QString::number(aExporter)
            + QStringLiteral(" ecriture(s) a exporter. Les ecritures deja exportees sont masquees.");
    // Withdrawn and modified lines are added to any of the three texts, and only when there are
    // some.
    if (const int retirees = m_lignes->nombreRetirees(); retirees > 0)
        texte += QLatin1Char(' ') + QString::number(retirees)
            + QStringLiteral(" ecriture(s) retiree(s) par la banque : barree(s), jamais exportee(s).");
    if (modifiees > 0)
        texte += QLatin1Char(' ') + QString::number(modifiees)
            + QStringLiteral(" ecriture(s) modifiee(s) par la banque apres export (en orange) : a corriger "
                             "en comptabilite.");
    LabelAvertissement->setText(texte);
}

void FenetreEcritures::ajusterHauteurLignes()
{
    // Above the threshold the rows keep the one-line height set in nouvelleGrille.
    if (m_filtreSaisie->rowCount() <= kLignesHauteurAuto)
        m_viewDetail->resizeRowsToContents();
}

// Each summary is computed by the filter on demand, so the footer follows the filters and the
// loading without being rebuilt. A column absent from the model (index below 0) gets none.
void FenetreEcritures::construirePied()
{
    // Lines the bank withdrew are shown but never counted.
    const FiltreDetailExport *vue = m_filtreSaisie;
    if (FColIban >= 0)
        m_piedDetail->setResume(FColIban, [vue] { return QString::number(vue->nombreNonRetirees()); });
    if (FColDebit >= 0)
        m_piedDetail->setResume(FColDebit, [vue] { return FrenchFormat::amountComma(vue->sommeDebits()); });
    if (FColCredit >= 0)
        m_piedDetail->setResume(FColCredit, [vue] { return FrenchFormat::amountComma(vue->sommeCredits()); });
}

// --- filters ---

void FenetreEcritures::AppliquerFiltreDetail(const QString &AIban)
{
    // An empty IBAN shows every account's lines.
    m_filtreSaisie->AppliquerFiltreIban(AIban);
    ajusterHauteurLignes();
}

void FenetreEcritures::AppliquerFiltresSaisie()
{
    // Stopped first so that a keystroke still waiting does not filter the grid a second time.
    m_attenteFiltre->stop();
    m_filtreSaisie->AppliquerFiltresSaisie(EditFiltreLibelle->text(), EditFiltreMontantMini->text(),
                                           EditFiltreMontantMaxi->text());
}

void FenetreEcritures::FiltreChange()
{
    AppliquerFiltresSaisie();
    ajusterHauteurLignes();
}

// The signals are blocked so that the three clears do not restart the timer; one FiltreChange
// applies the empty filters at once.
void FenetreEcritures::BtnEffacerFiltresClick()
{
    {
        const QSignalBlocker b1(EditFiltreLibelle);
        const QSignalBlocker b2(EditFiltreMontantMini);
        const QSignalBlocker b3(EditFiltreMontantMaxi);
        EditFiltreLibelle->clear();
        EditFiltreMontantMini->clear();
        EditFiltreMontantMaxi->clear();
    }
    FiltreChange();
    EditFiltreLibelle->setFocus();
}

void FenetreEcritures::viewRecapFocusedRecordChanged()
{
    const QModelIndex courant = m_viewRecap->currentIndex();
    // The recap model is set on its view directly, so the view's row is the model's row.
    AppliquerFiltreDetail(courant.isValid() ? m_modeleRecap->ligne(courant.row()).iban : QString());
}

// --- detail lines ---

qint64 FenetreEcritures::EcritureIdCourante() const
{
    // The current row is a filter row: it is mapped to its line before reading the id. The result
    // is 0 when there is no current line or the mapping fails.
    const QModelIndex courant = m_viewDetail->currentIndex();
    const int source = courant.isValid() ? m_filtreSaisie->ligneSource(courant.row()) : -1;
    return source < 0 ? 0 : m_lignes->ecritureId(static_cast<std::size_t>(source));
}

void FenetreEcritures::selectionnerEcriture(qint64 AEcritureId)
{
    // Cleared first, so that a line found now, or a reading already finished, leaves nothing to
    // wait for.
    m_ecritureAttendue = 0;
    // A linear scan of the filtered rows: a line hidden by the filters is never found, and a
    // finished reading then leaves no wait.
    for (int r = 0; r < m_filtreSaisie->rowCount(); ++r) {
        if (m_lignes->ecritureId(static_cast<std::size_t>(m_filtreSaisie->ligneSource(r))) == AEcritureId) {
            const QModelIndex cible = m_filtreSaisie->index(r, 0);
            m_viewDetail->setCurrentIndex(cible);
            m_viewDetail->scrollTo(cible);
            return;
        }
    }
    // Not read yet: the focus goes to it when the reading brings it.
    if (!chargementTermine())
        m_ecritureAttendue = AEcritureId;
}

bool FenetreEcritures::eventFilter(QObject *watched, QEvent *event)
{
    // Enter is caught on the view itself because the viewport never gets the key events.
    if (watched == m_viewDetail && event->type() == QEvent::KeyPress) {
        const int touche = static_cast<QKeyEvent *>(event)->key();
        // Enter opens the line as a double click does.
        if ((touche == Qt::Key_Return || touche == Qt::Key_Enter) && m_viewDetail->currentIndex().isValid()) {
            executerProtege([this] { viewDetailCellDblClick(Qt::LeftButton); });
            return true;
        }
    }
    // Compared with the pointer kept at installation: the view may be half destroyed
    // when its viewport's last events arrive.
    if (watched == m_viewportDetail && event->type() == QEvent::MouseButtonDblClick) {
        const auto *souris = static_cast<QMouseEvent *>(event);
        // A double click outside any cell falls through to the default handling.
        if (m_viewDetail->indexAt(souris->position().toPoint()).isValid()) {
            // The clicked cell becomes the current one first, so the action reads that line
            // through EcritureIdCourante.
            m_viewDetail->setCurrentIndex(m_viewDetail->indexAt(souris->position().toPoint()));
            const Qt::MouseButton bouton = souris->button();
            executerProtege([this, bouton] { viewDetailCellDblClick(bouton); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FenetreEcritures::viewDetailCellDblClick(Qt::MouseButton AButton)
{
    // Opening a line edits it only for kinds with corrections, for an administrator and with the
    // left button.
    if (AButton == Qt::LeftButton && m_genre.avecCorrections() && m_dm.UserPeutAdministrer())
        m_genre.modifier(*this);
}

// --- buttons ---

void FenetreEcritures::BtnGoClick()
{
    // A date that cannot be read would load nothing and read as "no transaction".
    const struct
    {
        QString texte;
        const char *message;
        ChampDate *champ;
    } dates[] = {{dateMin(), "Date début invalide (jj/mm/aaaa) : ", edDateMin},
                 {dateMax(), "Date fin invalide (jj/mm/aaaa) : ", edDateMax}};
    // An empty date is allowed and leaves that bound open. The first invalid one is shown as typed
    // and gets the focus, and nothing is loaded.
    for (const auto &d : dates) {
        if (!d.texte.trimmed().isEmpty() && !ExportSelection::LireDateCourte(d.texte).isValid()) {
            avertir(QString::fromUtf8(d.message) + d.texte.trimmed());
            d.champ->setFocus();
            return;
        }
    }
    Charger();
}

void FenetreEcritures::BtnNouvelleSelectionClick()
{
    // Cleared so that the next GO follows the form rather than the IBAN or history the window was
    // opened with.
    FInitialIban.clear();
    FHistoriqueComplet = false;
    // The lines read so far stay in memory until the next Charger or done().
    arreterChargement();
    afficherPage(false);
}

void FenetreEcritures::BtnParcourirClick()
{
    QString dossier = EditRepertoire->text().trimmed();
    // The chooser starts from the typed folder; a cancelled or empty choice leaves the field as it
    // was.
    if (m_dm.dialogs().chooseFolder(QStringLiteral("Repertoire de destination"), dossier) && !dossier.isEmpty())
        EditRepertoire->setText(dossier);
}

void FenetreEcritures::BtnFermerClick()
{
    reject();
}

void FenetreEcritures::done(int AResultat)
{
    // The window is already hidden when its lines are freed.
    QDialog::done(AResultat);
    // A selection of an office can hold a million lines: nothing reads them once the
    // window is gone.
    arreterChargement();
    {
        // The reset is bracketed so the views see empty models before the lines go; the swap also
        // gives back the recap's capacity.
        const RechargementModeles rechargement(*this);
        m_chargement.reset();
        m_lignes->vider();
        std::vector<RecapCompteExport>().swap(m_recapLignes);
    }
    libererTablesExport();
}

void FenetreEcritures::Actualiser()
{
    // F5 on the selection page does nothing.
    if (!resultatAffiche())
        return;
    const qint64 courante = EcritureIdCourante();
    Charger();
    // The line is selected again after the reload, or later when the reading brings it.
    if (courante != 0 && resultatAffiche())
        selectionnerEcriture(courante);
}

void FenetreEcritures::AllerALaRecherche()
{
    // Ctrl+F targets the field of the page in use and selects its text so the next keys replace
    // it.
    QLineEdit *champ = resultatAffiche() ? EditFiltreLibelle : EditRechercheCompte;
    champ->setFocus(Qt::ShortcutFocusReason);
    champ->selectAll();
}

void FenetreEcritures::executerExport(const std::function<void()> &AExport)
{
    // The reload runs as a separate protected call after the export's own call has returned.
    executerProtege(AExport);
    if (m_grillesARelire)
        executerProtege([this] { Charger(); });
}

// --- export steps ---

bool FenetreEcritures::ExportAutorise(const QString &ATentative)
{
    // When the user check fails, it returns with nothing logged or said here.
    if (!m_dm.ControlerUtilisateurCourant(m_genre.source))
        return false;
    if (m_dm.UserPeutExporter())
        return true;
    // A refusal is logged with the given attempt text followed by the login, then shown to the
    // user.
    m_dm.LogOperation(QStringLiteral("DROITS"), ATentative + m_dm.user_courant_login(),
                      QStringLiteral("REFUSE"), m_genre.source);
    avertir(QStringLiteral("Export reserve aux niveaux 7, 8 et 9."));
    return false;
}

bool FenetreEcritures::ModeExport(QString &AMode)
{
    AMode = QStringLiteral("EXPORT");
    // Unchecked re-export means a plain export. Checked, it needs the administration level, and a
    // refusal stops the export before anything is asked or locked.
    if (!reexportCoche())
        return true;
    if (!m_dm.UserPeutAdministrer()) {
        avertir(QStringLiteral("Reexportation reservee au niveau 9"));
        return false;
    }
    AMode = QStringLiteral("REEXPORT");
    return true;
}

bool FenetreEcritures::VerifierRepertoire(QString &ARepertoire)
{
    const QString saisi = EditRepertoire->text().trimmed();
    if (saisi.isEmpty()) {
        avertir(QStringLiteral("Indiquez un repertoire de destination."));
        return false;
    }
    // The trailing separator lets the writers join file names to it directly.
    const QString dossier = ExportUtils::AvecSeparateurFinal(saisi);
    // An existing folder the user may not write to would fail only after the first file.
    if (!QDir().mkpath(dossier) || !QFileInfo(dossier).isWritable()) {
        avertir(QStringLiteral("Repertoire inaccessible en ecriture :") + kCrLf + dossier);
        return false;
    }
    ARepertoire = dossier;
    return true;
}

bool FenetreEcritures::ConfirmerReexport(const QString &AFormat)
{
    // Only a checked re-export is confirmed.
    if (!reexportCoche())
        return true;
    const QString iban = IbanSelectionne();
    const QString question = QStringLiteral("ATTENTION - REEXPORTATION") + kCrLf + kCrLf
        + QStringLiteral("Les ecritures deja exportees vont etre exportees une nouvelle fois.") + kCrLf
        + QStringLiteral("Si le fichier precedent a deja ete integre en comptabilite, cela peut y creer des doublons.")
        + kCrLf + kCrLf + QStringLiteral("Format : ") + AFormat + kCrLf + QStringLiteral("Compte : ") + iban + kCrLf
        + kCrLf + QStringLiteral("Confirmer la reexportation ?");
    const QString &login = m_dm.user_courant_login();
    // Both answers are logged: a confirmation as ALERTE and a refusal as ANNULE, each with the
    // format and the account.
    if (m_dm.dialogs().askYesNo(m_genre.titre, question)) {
        m_dm.LogOperation(QStringLiteral("REEXPORT"),
                          QStringLiteral("REEXPORTATION confirmee par ") + login + QStringLiteral(". Format=")
                              + AFormat + QStringLiteral(" Compte=") + iban
                              + QStringLiteral(" : des ecritures deja exportees vont etre reexportees."),
                          QStringLiteral("ALERTE"), m_genre.source);
        return true;
    }
    m_dm.LogOperation(QStringLiteral("REEXPORT"),
                      QStringLiteral("Reexportation abandonnee par ") + login + QStringLiteral(". Format=") + AFormat
                          + QStringLiteral(" Compte=") + iban,
                      QStringLiteral("ANNULE"), m_genre.source);
    return false;
}

bool FenetreEcritures::PrendreVerrouExport(GlobalLock &AVerrou, const QString &AOperation)
{
    QString message;
    QString resultat = QStringLiteral("ECHEC");
    // On either success the earlier export is finished first. The grids are then marked for
    // reading again and the reading under way is stopped.
    switch (AVerrou.tenter(QStringLiteral("export"))) {
    case GlobalLock::Resultat::Acquis:
    case GlobalLock::Resultat::AcquisApresAbandon:
        // An export killed earlier is finished before this one chooses its lines.
        LivraisonExport::Reprendre(m_dm);
        // However the export ends, the grids then show what the database holds; the
        // reading under way stops so it does not run beside the export.
        m_grillesARelire = true;
        arreterChargement();
        return true;
    // Every failure is logged under AOperation and shown. A busy lock is logged as REFUSE, the
    // other failures as ECHEC with the lock's own error.
    case GlobalLock::Resultat::Occupe:
        message = QStringLiteral("Export refuse : une synchronisation ou un export est deja en cours");
        resultat = QStringLiteral("REFUSE");
        break;
    case GlobalLock::Resultat::CreationImpossible:
        message = QStringLiteral("Impossible de creer le verrou global : ") + AVerrou.erreur();
        break;
    case GlobalLock::Resultat::AttenteImpossible:
        message = QStringLiteral("Erreur pendant l'attente du verrou global : ") + AVerrou.erreur();
        break;
    }
    m_dm.LogOperation(AOperation, message, resultat, m_genre.source);
    avertir(message);
    return false;
}

void FenetreEcritures::BtnExportCSVClick()
{
    const QString &mot = m_genre.mot;
    // The checks run in this order: rights, empty selection, folder, mode, re-export confirmation,
    // and only then the lock. A refusal at any of them writes nothing.
    if (!ExportAutorise(QStringLiteral("Tentative export CSV ") + mot + QStringLiteral(" refusee pour ")))
        return;
    if (AucuneEcriture()) {
        informer(QStringLiteral("Aucune ecriture a exporter."));
        return;
    }
    QString repertoire;
    QString mode;
    if (!VerifierRepertoire(repertoire) || !ModeExport(mode) || !ConfirmerReexport(QStringLiteral("CSV")))
        return;
    GlobalLock verrou(m_dm);
    if (!PrendreVerrouExport(verrou, m_genre.operationLog))
        return;

    const QString &login = m_dm.user_courant_login();
    ExportFenetre exportFenetre(*this, mode, QStringLiteral("CSV ") + mot, m_genre.operationLog);
    // The start is logged at the first lines read, so a selection that turns out empty logs no
    // start.
    exportFenetre.auDebut([&] {
        m_dm.LogOperation(m_genre.operationLog,
                          QStringLiteral("Debut export CSV ") + mot + QStringLiteral(". Compte=") + IbanSelectionne()
                              + QStringLiteral(" Mode=") + mode + QStringLiteral(" Repertoire=") + repertoire
                              + QStringLiteral(" Utilisateur=") + login,
                          QStringLiteral("DEBUT"), m_genre.source);
    });
    int n = 0;
    const ExportFenetre::Fin fin
        = exportFenetre.executer([&](const SourceLignes &ASource, SuiviExport &ASuivi) {
              // n takes the writer's return value, which the success log and message report.
              n = CsvStatementExport(m_dm).ExporterCSV(ASource, QString(), repertoire, mode, false, &ASuivi);
          });
    // A stopped export has already been logged and announced by ExportFenetre, so nothing is said
    // here for it.
    if (fin == ExportFenetre::Fin::Vide) {
        informer(QStringLiteral("Aucune ecriture a exporter avec cette option."));
    } else if (fin == ExportFenetre::Fin::Ecrit) {
        m_dm.LogOperation(m_genre.operationLog,
                          QStringLiteral("Export CSV ") + mot + QStringLiteral(" termine : ") + QString::number(n)
                              + QStringLiteral(" ecriture(s)"),
                          QStringLiteral("OK"), m_genre.source);
        informer(QString::number(n) + QStringLiteral(" ecriture(s) exportee(s) en CSV.") + kCrLf + repertoire);
    }
    // Released before the reload, so the lock is not held while the grids are read again.
    verrou.liberer();
    // Clears m_grillesARelire, so executerExport does not read the grids a second time.
    Charger();
}

// --- helpers ---

void FenetreEcritures::executerProtege(const std::function<void()> &AAction)
{
    // Every slot and timer action of the window runs through SlotGuard with the kind's source.
    SlotGuard::run(m_dm, m_genre.source, AAction);
}

void FenetreEcritures::informer(const QString &ATexte)
{
    m_dm.dialogs().inform(m_genre.titre, ATexte);
}

void FenetreEcritures::avertir(const QString &ATexte)
{
    m_dm.dialogs().warn(m_genre.titre, ATexte);
}
