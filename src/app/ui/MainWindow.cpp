/*
 * Builds and drives the main window: a tool bar and an action strip of buttons, the technical memo
 * beside the accounts grid, the last-synchronisation panel and a status bar, all laid out once by
 * construire from the constructor. Start-up runs in two steps: FormCreate loads the inactivity
 * setting, installs the application-wide event filter and asks for the login, then the first
 * showEvent queues FormShow, which checks the company report email, loads providers, applies the
 * level rules and fills the grid. Button slots run through guard, and those that open another
 * window run through ouvrirFenetre, whose Suspension pauses the inactivity count while that window
 * is up. Two 30-second timers share this state: one closes the window after the configured idle
 * minutes, the other starts the daily synchronisation through m_launcher. A DataModule hook sends
 * an inactive user back to the login, and terminer asks the owner to close the program.
 */
#include "app/ui/MainWindow.h"

#include "app/CreationLienBridge.h"
#include "app/IniSettings.h"
#include "app/UpdateCheck.h"
#include "app/ui/BankListWindow.h"
#include "app/ui/FormLogsModal.h"
#include "app/ui/GrilleComptes.h"
#include "app/ui/OutilTokenBridge.h"
#include "app/ui/PanneauDerniereSync.h"
#include "app/ui/SyncProgressWindow.h"
#include "app/ui/TermsWindow.h"
#include "app/ui/UpdateDialog.h"
#include "bridge/BridgeAccounts.h"
#include "bridge/BridgeProviders.h"
#include "bridge/BridgeState.h"
#include "bridge/BridgeTransport.h"
#include "bridge/ui/FormBridgeUsersModal.h"
#include "cards/ui/FormCartesBancairesModal.h"
#include "common/UserDialogs.h"
#include "common/ui/SlotGuard.h"
#include "common/ui/WindowStyle.h"
#include "company/ClientCompte.h"
#include "company/IdentificationSociete.h"
#include "company/ui/LienBridgeVueFenetre.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "export/CardRule.h"
#include "export/ui/FormRelevesBancairesModal.h"
#include "security/ui/ConnexionTresoline.h"
#include "security/ui/GestionUtilisateursWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kTitre = QStringLiteral("Tresoline");
// Origin name passed to guard, the user check and every log line written from this window,
// matching the window's object name.
const QString kSource = QStringLiteral("Form2");
// Period in milliseconds of both the inactivity timer and the daily-sync timer, so each check runs
// every 30 seconds and may act up to that long after its moment.
constexpr int kIntervalleTimers = 30000;

// Creates a push button with an object name, an optional minimum width (0 or less keeps Qt's own)
// and an optional tooltip; autoDefault is turned off so a focused button never takes the
// default-button role.
QPushButton *bouton(const QString &text, const char *name, int minWidth, QWidget *parent,
                    const QString &hint = {})
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    if (minWidth > 0)
        b->setMinimumWidth(minWidth);
    if (!hint.isEmpty())
        b->setToolTip(hint);
    b->setAutoDefault(false);
    return b;
}

// Renders a flag as "True" or "False" for the providers log line written in FormShow.
QString oui(bool v)
{
    return v ? QStringLiteral("True") : QStringLiteral("False");
}

} // namespace

// Suspends the inactivity count for as long as a window opened from here is shown.
class MainWindow::Suspension final
{
public:
    // The count is raised on construction and lowered on destruction, so a scope holding a
    // Suspension covers every exit path, returns included; nesting works because MainWindow keeps
    // a counter.
    explicit Suspension(MainWindow &w) : m_w(w) { m_w.SuspendreInactivite(); }
    ~Suspension() { m_w.ReprendreInactivite(); }
    // Copying would pair two resumes with one suspend and unbalance the counter.
    Suspension(const Suspension &) = delete;
    Suspension &operator=(const Suspension &) = delete;

private:
    MainWindow &m_w;
};

// m_launcher receives both the DataModule and this window; its token and user fields are filled
// before each LancerSynchro call and read back afterwards.
MainWindow::MainWindow(DataModule &dm, QWidget *parent)
    : QMainWindow(parent), m_dm(dm), m_launcher(std::make_unique<LanceurSynchro>(dm, this))
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(kTitre);
    setMinimumSize(700, 500);

    // The elapsed timer is held by a shared_ptr captured in m_horloge, so it lives as long as the
    // lambda and gives a monotonic millisecond count that clock changes do not move.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_horloge = [timer] { return timer->elapsed(); };
    // Login, version check and the linked windows are stored as callables so that setFenetresLiees
    // can replace them; the defaults below call the real dialogs.
    m_connexion = [this](MorvaneUtilisateur &u) { return TConnexionTresoline::Executer(m_dm, u); };
    m_controleVersion = [this](QString &message) { return UpdateDialog::VerifierMiseAJour(this, m_dm, message); };
    m_fenetres.releves = [](QWidget *owner, DataModule &d, const QString &iban, bool historique) {
        TFormRelevesBancairesModal::Executer(owner, d, iban, historique);
    };
    m_fenetres.cartes = [](QWidget *owner, DataModule &d, const QString &iban) {
        TFormCartesBancairesModal::Executer(owner, d, iban);
    };
    // The "add bank account" flow hands the Bridge link view the memos, the current token and the
    // selected account, each read through a lambda at the moment the view asks, not when this
    // lambda is created.
    m_fenetres.ajouterCompte = [](QWidget *owner, DataModule &d, MainWindow &w) {
        LienBridgeVueFenetre::Elements elements;
        elements.fenetre = owner;
        elements.memo1 = w.memo1();
        elements.memo2 = w.memoReponse();
        elements.token = [&w] { return w.tokenBridge(); };
        // Reads the grid's current row when called; all five fields come from that same row of the
        // model.
        elements.compte = [&w] {
            CompteSelectionne c;
            const int row = w.grilleComptes()->ligneCourante();
            const ComptesModel *m = w.grilleComptes()->modele();
            c.client_email = m->valeur(row, QStringLiteral("client_email")).toString();
            c.banque_contact_email = m->valeur(row, QStringLiteral("banque_contact_email")).toString();
            c.client_raison_sociale = m->valeur(row, QStringLiteral("client_raison_sociale")).toString();
            c.banque_contact_nom = m->valeur(row, QStringLiteral("banque_contact_nom")).toString();
            c.iban = m->valeur(row, QStringLiteral("iban")).toString();
            return c;
        };
        // Lets the link view pause the inactivity count while its own dialogs are open, matched by
        // the resume lambda below.
        elements.suspendreInactivite = [&w] { w.SuspendreInactivite(); };
        elements.reprendreInactivite = [&w] { w.ReprendreInactivite(); };
        LienBridgeVueFenetre vue(d, std::move(elements));
        CreationLienBridge::EnvoyerLienConnexion(d, vue);
    };

    // The widgets must exist before the hook below can run RetourConnexion, which touches the grid
    // and the buttons.
    construire();
    // A session user found inactive by an action: back to the login once that action
    // has returned, wherever it ran.
    m_dm.setRetourConnexionHook([this] {
        // Several inactive actions before the queued call runs still lead to a single return to
        // the login; the flag is cleared at the start of RetourConnexion.
        if (m_retourConnexionDemande)
            return;
        m_retourConnexionDemande = true;
        QMetaObject::invokeMethod(
            this, [this] { RetourConnexion(); }, Qt::QueuedConnection);
    });
}

// The hooks are cleared and the application-wide filter removed so that DataModule and
// QApplication no longer call into this window once it is gone.
MainWindow::~MainWindow()
{
    m_dm.setRetourConnexionHook(nullptr);
    qApp->removeEventFilter(this);
    m_dm.setOnSyncProgress(nullptr);
}

void MainWindow::setFenetresLiees(FenetresLiees fenetres)
{
    m_fenetres = std::move(fenetres);
}

int MainWindow::niveau() const
{
    return m_dm.user_courant_niveau();
}

// The hidden Edit2 holds the current Bridge token; Edit1 holds the Bridge user the token belongs
// to.
QString MainWindow::tokenBridge() const
{
    return Edit2->text();
}

QString MainWindow::externalUserId() const
{
    return Edit1->text();
}

// Every slot body that may reach the database or Bridge runs through SlotGuard with the given
// origin name.
void MainWindow::guard(const QString &source, const std::function<void()> &work)
{
    SlotGuard::run(m_dm, source, work);
}

// The suspension covers both the user check and the opened window, and ouvrir runs only when
// ControlerUtilisateurCourant accepts the current user for this origin.
void MainWindow::ouvrirFenetre(const std::function<void()> &ouvrir)
{
    Suspension suspension(*this);
    guard(kSource, [this, &ouvrir] {
        if (m_dm.ControlerUtilisateurCourant(kSource))
            ouvrir();
    });
}

// Opens the DataModule session with the identity, level and rights returned by the login,
// replacing the previous session user.
void MainWindow::installerUtilisateur(const MorvaneUtilisateur &AUtilisateur)
{
    m_dm.session().ouvrir(
        { AUtilisateur.Id, AUtilisateur.Login, AUtilisateur.Nom, AUtilisateur.Niveau, AUtilisateur.Droits });
}

// Closes modal windows from the top down; the list stops the loop when a window stays modal after
// being asked to close, which would otherwise repeat forever, and the main window itself is never
// closed here.
void MainWindow::fermerFenetresModales()
{
    QList<QWidget *> fermees;
    while (QWidget *fenetre = QApplication::activeModalWidget()) {
        if (fenetre == this || fermees.contains(fenetre))
            break;
        fermees << fenetre;
        // Dialogs are rejected so their exec loops return as cancelled; other modal widgets are
        // simply closed.
        if (auto *dialogue = qobject_cast<QDialog *>(fenetre))
            dialogue->reject();
        else
            fenetre->close();
    }
}

void MainWindow::RetourConnexion()
{
    // Cleared first so that a later inactive action can ask for a new return to the login.
    m_retourConnexionDemande = false;
    // Once the program is closing, a queued return to the login is dropped.
    if (m_terminaison)
        return;
    // Modal windows opened by the inactive session are closed before the login appears, so none of
    // them stays open under the new user.
    fermerFenetresModales();
    m_dm.LogOperation(QStringLiteral("CONNEXION"),
                      QStringLiteral("Retour a la connexion : compte de ") + m_dm.user_courant_login()
                          + QStringLiteral(" inactif"),
                      QStringLiteral("INFO"), kSource);
    MorvaneUtilisateur utilisateur;
    // A missing login callable is handled like a cancelled login: the program closes.
    if (!m_connexion || !m_connexion(utilisateur)) {
        m_dm.LogOperation(QStringLiteral("CONNEXION"),
                          QStringLiteral("Fermeture avant authentification Tresoline"),
                          QStringLiteral("ANNULE"), kSource);
        terminer();
        return;
    }
    installerUtilisateur(utilisateur);
    // The new user starts with a full inactivity period.
    ReinitialiserInactivite();
    guard(kSource, [this] {
        MettreAJourTitreApplication();
        AppliquerDroits();
    });
    // The grid is reloaded outside the guard and its columns follow the new user's level.
    RafraichirFenetreComptes();
}

// --- construction -------------------------------------------------------------

QWidget *MainWindow::construireBarreOutils()
{
    // A tool bar moves the buttons that do not fit into its overflow menu, so a
    // narrow or scaled window never shows them on top of each other.
    auto *bar = new QToolBar(m_pageTraitement);
    // The bar is fixed in place: it can neither be dragged nor floated out of the window.
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setMinimumHeight(28);
    Button1 = bouton(QStringLiteral("Liste des banques"), "Button1", 109, bar,
                     QStringLiteral("Afficher et actualiser la liste des banques Bridge"));
    Button2 = bouton(QStringLiteral("Token utilisateur"), "Button2", 0, bar);
    FBtnLogsModal = bouton(QStringLiteral("Logs"), "FBtnLogsModal", 72, bar);
    FBtnUtilisateursTresoline = bouton(QStringLiteral("Utilisateurs Tresoline"), "FBtnUtilisateursTresoline", 125, bar,
                                       QStringLiteral("Comptes autorises a entrer dans Tresoline"));
    FBtnCartes = bouton(QStringLiteral("Cartes"), "FBtnCartes", 88, bar);
    FBtnReleves = bouton(QStringLiteral("Releves bancaires"), "FBtnReleves", 118, bar);
    FBtnSociete = bouton(QStringLiteral("Identification societe"), "FBtnSociete", 130, bar,
                         QStringLiteral("Coordonnees de la societe emettrice, repertoire et format d'export par defaut"));
    FBtnUtilisateursBridge = bouton(QStringLiteral("Utilisateurs Bridge"), "FBtnUtilisateursBridge", 120, bar,
                                    QStringLiteral("Utilisateur Bridge de la societe et utilisateurs de l'application"));
    FBtnCGV = bouton(QStringLiteral("CGV"), "FBtnCGV", 72, bar, QStringLiteral("Conditions generales de vente et d'utilisation"));
    auto *espace = new QWidget(bar);
    espace->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Visibility follows the level through the bar's actions, not the widgets themselves.
    const auto ajouter = [this, bar](QPushButton *b) { m_actionsBarre.insert(b, bar->addWidget(b)); };
    ajouter(Button1);
    ajouter(Button2);
    // The expanding spacer pushes every button after it to the right end of the bar.
    bar->addWidget(espace);
    for (QPushButton *b : {FBtnLogsModal, FBtnUtilisateursTresoline, FBtnCartes, FBtnReleves, FBtnSociete,
                           FBtnUtilisateursBridge, FBtnCGV})
        ajouter(b);

    // Button1, Button2, Societe and Bridge users run under guard directly; Logs, Tresoline users,
    // Cards, Statements and CGV go through ouvrirFenetre, which adds the guard.
    connect(Button1, &QPushButton::clicked, this, [this] { guard(kSource, [this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { guard(kSource, [this] { Button2Click(); }); });
    connect(FBtnLogsModal, &QPushButton::clicked, this, [this] { BtnLogsClick(); });
    connect(FBtnUtilisateursTresoline, &QPushButton::clicked, this, [this] { BtnUtilisateursClick(); });
    connect(FBtnCartes, &QPushButton::clicked, this, [this] { BtnCartesClick(); });
    connect(FBtnReleves, &QPushButton::clicked, this, [this] { BtnRelevesClick(); });
    // Societe uses its own origin name, so its log lines and user check are filed under "Societe".
    connect(FBtnSociete, &QPushButton::clicked, this, [this] { guard(QStringLiteral("Societe"), [this] { BtnSocieteClick(); }); });
    connect(FBtnUtilisateursBridge, &QPushButton::clicked, this,
            [this] { guard(kSource, [this] { BtnBridgeUsersClick(); }); });
    connect(FBtnCGV, &QPushButton::clicked, this, [this] { BtnCGVClick(); });
    return bar;
}

QWidget *MainWindow::construireActions()
{
    // Parented to m_pageTraitement, so construire must create that page before calling this.
    auto *strip = new QWidget(m_pageTraitement);
    strip->setObjectName(QStringLiteral("PanelActions"));
    strip->setMinimumHeight(50);
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(6);
    auto *label = new QLabel(QStringLiteral("Utilisateur"), strip);
    Edit1 = new QLineEdit(strip);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // Chosen in the Bridge users window only: a typo here would mix two Bridge users' data.
    Edit1->setReadOnly(true);
    Edit1->setMinimumWidth(120);
    Edit1->setPlaceholderText(QStringLiteral("voir Utilisateurs Bridge"));
    Edit1->setToolTip(QStringLiteral("Utilisateur Bridge de la societe"));
    label->setBuddy(Edit1);
    Edit2 = new QLineEdit(strip);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    // The token box is never shown; Button2Click, Button9Click, FormShow and the synchronisation
    // write to it and the rest of the window reads it as the current token.
    Edit2->setVisible(false);
    Button9 = bouton(QStringLiteral("Vos cptes bq"), "Button9", 0, strip);
    button3 = bouton(QStringLiteral("Ajouter cpte bancaire"), "button3", 0, strip);
    Button4 = bouton(QStringLiteral("Synchonisaton bancaire"), "Button4", 0, strip,
                     QStringLiteral("Synchronisation bancaire - niveaux 8 et 9"));
    QFont gras = Button4->font();
    gras.setBold(true);
    Button4->setFont(gras);

    auto *syncColumn = new QVBoxLayout;
    syncColumn->setSpacing(8);
    syncColumn->addWidget(Button4);
    auto *autoRow = new QHBoxLayout;
    autoRow->setSpacing(4);
    // Creates chkSyncAuto, dtpHeureSyncAuto and m_chaqueJour; it must run before those three are
    // added to the row below.
    CreerControlesSyncAuto(strip);
    autoRow->addWidget(chkSyncAuto);
    autoRow->addWidget(dtpHeureSyncAuto);
    autoRow->addSpacing(2);
    autoRow->addWidget(m_chaqueJour);
    syncColumn->addLayout(autoRow);

    layout->addWidget(label);
    layout->addWidget(Edit1);
    layout->addWidget(Button9);
    layout->addWidget(button3);
    layout->addLayout(syncColumn);
    layout->addWidget(Edit2);
    layout->addStretch(1);

    // Button3 is not wrapped here because Button3Click runs its own guard, and only when an
    // add-account callable is present.
    connect(Button9, &QPushButton::clicked, this, [this] { guard(kSource, [this] { Button9Click(); }); });
    connect(button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // The synchronisation slot logs under its own origin name, the same one Button4Click passes to
    // the user check.
    connect(Button4, &QPushButton::clicked, this,
            [this] { guard(QStringLiteral("Form2.Button4Click"), [this] { Button4Click(); }); });
    return strip;
}

void MainWindow::CreerControlesSyncAuto(QWidget *parent)
{
    // The check box and time edit start enabled; AppliquerDroits later limits them to levels 8 and
    // 9 and ChargerHeureSyncAuto hides them.
    chkSyncAuto = new QCheckBox(QStringLiteral("Synchro auto a"), parent);
    chkSyncAuto->setObjectName(QStringLiteral("chkSyncAuto"));
    chkSyncAuto->setMinimumWidth(110);
    dtpHeureSyncAuto = new QTimeEdit(QTime(6, 0), parent);
    dtpHeureSyncAuto->setObjectName(QStringLiteral("dtpHeureSyncAuto"));
    dtpHeureSyncAuto->setDisplayFormat(QStringLiteral("HH:mm"));
    dtpHeureSyncAuto->setMinimumWidth(80);
    m_chaqueJour = new QLabel(QStringLiteral("chaque jour"), parent);
    m_chaqueJour->setObjectName(QStringLiteral("lblSyncAutoChaqueJour"));
    m_chaqueJour->setVisible(false);
    // Each change of the box or the time is written to the settings file at once through
    // SyncAutoConfigChange.
    connect(chkSyncAuto, &QCheckBox::toggled, this, [this] { guard(kSource, [this] { SyncAutoConfigChange(); }); });
    connect(dtpHeureSyncAuto, &QTimeEdit::timeChanged, this,
            [this] { guard(kSource, [this] { SyncAutoConfigChange(); }); });
}

void MainWindow::construire()
{
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    // One page with its tab bar hidden; FichePrincipaleAuRepos still checks that this page is the
    // current one.
    m_pages->tabBar()->hide();
    m_pages->setDocumentMode(true);
    m_pageTraitement = new QWidget(m_pages);
    m_pageTraitement->setObjectName(QStringLiteral("Traitement"));
    m_pages->addTab(m_pageTraitement, QStringLiteral("Traitement"));
    setCentralWidget(m_pages);

    m_memo1 = new QPlainTextEdit(m_pageTraitement);
    m_memo1->setObjectName(QStringLiteral("Memo1"));
    m_memo1->setReadOnly(true);
    // The technical memo keeps long lines unwrapped and shows both scroll bars.
    m_memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The raw Bridge answer of Button2Click lands in this hidden memo; the Bridge link view also
    // receives it as its second memo.
    m_memoReponse = new QPlainTextEdit(m_pageTraitement);
    m_memoReponse->setObjectName(QStringLiteral("MemoReponse"));
    m_memoReponse->setReadOnly(true);
    m_memoReponse->setVisible(false);

    auto *droite = new QWidget(m_pageTraitement);
    auto *droiteLayout = new QVBoxLayout(droite);
    droiteLayout->setContentsMargins(0, 0, 0, 0);
    droiteLayout->setSpacing(2);
    droiteLayout->addWidget(construireActions());

    // InitialiserActionsComptes: the strip above the grid.
    FPanelComptesActions = new QWidget(droite);
    FPanelComptesActions->setObjectName(QStringLiteral("FPanelComptesActions"));
    auto *actions = new QHBoxLayout(FPanelComptesActions);
    actions->setContentsMargins(6, 0, 6, 0);
    FBtnRenseignerSociete = bouton(QStringLiteral("Renseigner société"), "FBtnRenseignerSociete", 155,
                                   FPanelComptesActions,
                                   QStringLiteral("Renseigner le nom de la société ou du client propriétaire du "
                                                  "compte bancaire sélectionné"));
    actions->addWidget(FBtnRenseignerSociete);
    actions->addStretch(1);
    connect(FBtnRenseignerSociete, &QPushButton::clicked, this,
            [this] { guard(kSource, [this] { BtnRenseignerSocieteClick(); }); });
    droiteLayout->addWidget(FPanelComptesActions);

    // A double click or Enter in the grid opens the account; F5 in the grid reloads it.
    m_grille = new GrilleComptes(droite);
    droiteLayout->addWidget(m_grille, 1);
    connect(m_grille, &GrilleComptes::ligneDoubleCliquee, this, [this](int row) { ouvrirCompte(row); });
    connect(m_grille, &GrilleComptes::actualisationDemandee, this, [this] { RafraichirFenetreComptes(); });

    // InitialiserUITresoline03: the progress strip and the last-synchronisation panel.
    pnlSync = new QWidget(droite);
    pnlSync->setObjectName(QStringLiteral("pnlSync"));
    pnlSync->setFixedHeight(34);
    auto *syncLayout = new QHBoxLayout(pnlSync);
    syncLayout->setContentsMargins(6, 4, 6, 4);
    lblEtapeSync = new QLabel(QStringLiteral("Initialisation..."), pnlSync);
    lblEtapeSync->setObjectName(QStringLiteral("lblEtapeSync"));
    auto *marquee = new QProgressBar(pnlSync);
    marquee->setObjectName(QStringLiteral("barSync"));
    // A 0-to-0 range makes Qt draw a busy bar with no progress value.
    marquee->setRange(0, 0);
    marquee->setTextVisible(false);
    marquee->setFixedWidth(190);
    syncLayout->addWidget(lblEtapeSync, 1);
    syncLayout->addWidget(marquee);
    // The strip stays hidden here; when no progress window is open MajFenetreSync writes the step
    // into its label.
    pnlSync->setVisible(false);
    droiteLayout->addWidget(pnlSync);

    auto *splitter = new QSplitter(Qt::Horizontal, m_pageTraitement);
    splitter->setObjectName(QStringLiteral("SplitterTraitement"));
    splitter->addWidget(m_memo1);
    splitter->addWidget(droite);
    // On resize all extra width goes to the grid side; the memo keeps its width until the splitter
    // is moved.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    // The technical memo gives way first when the window is narrow.
    splitter->setCollapsible(0, true);
    splitter->setCollapsible(1, false);
    m_memo1->setMinimumWidth(60);
    // Starting widths; the splitter spreads them over the width it actually has.
    splitter->setSizes({380, 1000});
    m_splitter = splitter;

    m_derniereSync = new PanneauDerniereSync(m_pageTraitement);
    m_derniereSync->setFixedHeight(175);
    // Activating an account in the last-sync panel opens its statements or cards as a grid row
    // would.
    connect(m_derniereSync, &PanneauDerniereSync::compteActive, this,
            [this](const QString &iban, const QString &banque) { ouvrirCompteDepuisSync(iban, banque); });

    auto *page = new QVBoxLayout(m_pageTraitement);
    page->setContentsMargins(2, 2, 2, 2);
    page->setSpacing(2);
    page->addWidget(construireBarreOutils());
    page->addWidget(splitter, 1);
    page->addWidget(m_derniereSync);
    page->addWidget(m_memoReponse);

    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    m_panneau0 = new QLabel(bar);
    m_panneau0->setObjectName(QStringLiteral("StatusBar1Panel0"));
    // The program path panel may shrink below its text; AjusterStatusBarPrincipal then caps its
    // width.
    m_panneau0->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_panneau1 = new QLabel(bar);
    m_panneau1->setObjectName(QStringLiteral("StatusBar1Panel1"));
    m_panneau1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_panneau2 = new QLabel(bar);
    m_panneau2->setObjectName(QStringLiteral("StatusBar1Panel2"));
    bar->addWidget(m_panneau0, 1);
    // A database server is named; the SQLite default keeps the bar as it was.
    if (!m_dm.baseSqlite()) {
        m_panneauBase = new QLabel(m_dm.descriptionBase(), bar);
        m_panneauBase->setObjectName(QStringLiteral("StatusBar1PanelBase"));
        bar->addPermanentWidget(m_panneauBase);
    }
    bar->addPermanentWidget(m_panneau1);
    bar->addPermanentWidget(m_panneau2);

    // The inactivity timer is only created here; FormCreate starts it when at least one idle
    // minute is configured.
    FTimerInactivite = new QTimer(this);
    FTimerInactivite->setObjectName(QStringLiteral("FTimerInactivite"));
    FTimerInactivite->setInterval(kIntervalleTimers);
    connect(FTimerInactivite, &QTimer::timeout, this, [this] { guard(kSource, [this] { TimerInactiviteTick(); }); });
    // The daily-sync timer is created here and started in FormCreate; AppliquerDroits stops it
    // below level 8.
    FTimerSyncAuto = new QTimer(this);
    FTimerSyncAuto->setObjectName(QStringLiteral("FTimerSyncAuto"));
    FTimerSyncAuto->setInterval(kIntervalleTimers);
    connect(FTimerSyncAuto, &QTimer::timeout, this, [this] { guard(kSource, [this] { TimerSyncAutoTick(); }); });

    // Fills the status bar before any user is logged in, showing "-" and the level the DataModule
    // reports.
    MettreAJourStatutUtilisateur();
    // Never taller than the screen: on a 1366 x 768 laptop the bottom would be lost.
    QSize taille(1280, 800);
    if (const QScreen *ecran = QGuiApplication::primaryScreen())
        taille = taille.boundedTo(ecran->availableGeometry().size() - QSize(0, 40));
    // The window is never smaller than its 700 x 500 minimum, even on a smaller screen.
    resize(taille.expandedTo(minimumSize()));
}

// --- creation and first display ------------------------------------------------

void MainWindow::ChargerConfigInactivite()
{
    // Zero or fewer minutes turns the automatic close off; FormCreate and FichePrincipaleAuRepos
    // both test this value.
    m_inactiviteMinutes = IniSettings(m_dm.chemin_prog()).fermetureInactiviteMinutes();
}

// Returns false when the login is cancelled, after terminer has asked the owner to close; the
// timers, filter and progress hook are already in place either way.
bool MainWindow::FormCreate()
{
    m_debut = m_dm.now();
    ChargerConfigInactivite();
    ReinitialiserInactivite();
    // The filter sees every event of the application, so typing in any window, dialogs included,
    // resets the idle count.
    qApp->installEventFilter(this);
    if (m_inactiviteMinutes >= 1)
        FTimerInactivite->start();
    m_dm.LogOperation(QStringLiteral("PROGRAMME"),
                      m_inactiviteMinutes < 1
                          ? QStringLiteral("Fermeture automatique apres inactivite desactivee")
                          : QStringLiteral("Fermeture automatique apres inactivite activee : ")
                              + QString::number(m_inactiviteMinutes) + QStringLiteral(" minute(s)"),
                      QStringLiteral("INFO"), kSource);

    // Loads the stored schedule before the daily-sync timer starts ticking.
    guard(kSource, [this] { ChargerHeureSyncAuto(); });
    FTimerSyncAuto->start();
    // Every progress step DataModule reports during a synchronisation goes to the progress window
    // or the strip.
    m_dm.setOnSyncProgress([this](const QString &etape) { SyncProgressHandler(etape); });
    // The Bridge user shown is the one stored for the company; FormShow gets the token for it.
    Edit1->setText(m_dm.utilisateur_token_soc());

    MorvaneUtilisateur utilisateur;
    if (!m_connexion || !m_connexion(utilisateur)) {
        m_dm.LogOperation(QStringLiteral("CONNEXION"), QStringLiteral("Fermeture avant authentification Tresoline"),
                          QStringLiteral("ANNULE"), kSource);
        terminer();
        return false;
    }
    installerUtilisateur(utilisateur);
    guard(kSource, [this] { MettreAJourTitreApplication(); });
    return true;
}

// The base handler runs first; the loading below happens on the first show only.
void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_premierAffichage)
        return;
    m_premierAffichage = false;
    // After the window has painted once, so the user sees it while the data loads.
    QTimer::singleShot(0, this, [this] { FormShow(); });
}

// Returns false when the company email check closes the program; the grid, providers and version
// check are then skipped.
bool MainWindow::FormShow()
{
    ReinitialiserInactivite();
    // A wait cursor is set for the loading; ExigerEmailRapportSociete clears it while it shows its
    // dialogs and sets it again on success.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool continuer = true;
    guard(kSource, [this, &continuer] {
        if (!ExigerEmailRapportSociete()) {
            continuer = false;
            return;
        }
        // Providers come from the cache when it is fresher than the given age and from Bridge
        // otherwise, as BridgeProviders decides; the log line then records their count and whether
        // providers 62 and 122 are present.
        BridgeProviders(m_dm).ChargerProvidersAvecCache(7);
        const auto &providers = m_dm.bridge().providers;
        const auto present = [&providers](int id) {
            return std::any_of(providers.begin(), providers.end(), [id](const ProviderBridge &p) { return p.ID == id; });
        };
        m_dm.LogOperation(QStringLiteral("PROVIDERS"),
                          QStringLiteral("FDMemTable1 : ") + QString::number(providers.size())
                              + QStringLiteral(" providers | 62=") + oui(present(62)) + QStringLiteral(" | 122=")
                              + oui(present(122)),
                          QStringLiteral("INFO"), kSource);
        MettreAJourTitreApplication();
        AppliquerDroits();
        // Keeps or renews the token for the Bridge user in Edit1, starting from whatever the
        // hidden box holds.
        Edit2->setText(BridgeTransport(m_dm).ObtenirTokenBridge(Edit2->text(), Edit1->text()));
        RafraichirFenetreComptes();
        m_dm.LogOperation(QStringLiteral("PROGRAMME"), QStringLiteral("Entrée dans le programme"), QStringLiteral("OK"),
                          kSource);
        AfficherStatutSync();
    });
    // All override cursor levels are removed, however many the nested calls set.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // Set even when the start-up stops, so it marks that the first display has run rather than
    // that it succeeded.
    m_premierAffichageTermine = true;
    if (!continuer)
        return false;
    // The version check runs once per window; a true result means a newer version exists,
    // otherwise a non-empty message is only logged.
    if (!m_controleVersionEffectue && m_controleVersion) {
        m_controleVersionEffectue = true;
        QString message;
        if (m_controleVersion(message))
            m_dm.LogOperation(QStringLiteral("VERSION"), QStringLiteral("Une nouvelle version Tresoline est disponible"),
                              QStringLiteral("INFO"), kSource);
        else if (!message.isEmpty())
            m_dm.LogOperation(QStringLiteral("VERSION"), message, QStringLiteral("INFO"), kSource);
    }
    return true;
}

// The flag stops a queued RetourConnexion from asking for a new login; the owner connected to
// fermetureDemandee does the closing.
void MainWindow::terminer()
{
    m_terminaison = true;
    emit fermetureDemandee();
}

// Returns true when the report email is valid, possibly after the company form; an administrator
// gets one chance to fill the form, and every other path logs, shows an error and closes the
// program.
bool MainWindow::ExigerEmailRapportSociete()
{
    QString email;
    QString raison;
    if (IdentificationSociete::LireEmailRapport(m_dm, email, raison))
        return true;
    m_dm.LogOperation(QStringLiteral("SOCIETE"), QStringLiteral("Email des rapports absent ou invalide au demarrage : ") + raison,
                      QStringLiteral("ALERTE"), kSource);
    // The wait cursor set by FormShow would otherwise stay over the dialogs that follow.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // Only an administrator may fill the form, so any other user cannot get past a missing email
    // and the program closes.
    if (!NiveauAcces::peutAdministrer(niveau())) {
        m_dm.LogOperation(
            QStringLiteral("DROITS"),
            QStringLiteral("Identification societe requise mais utilisateur non administrateur : ")
                + m_dm.user_courant_login(),
            QStringLiteral("REFUSE"), QStringLiteral("Societe"));
        m_dm.dialogs().error(kTitre, QStringLiteral("L'identification de la societe doit etre completee par un "
                                                    "administrateur (niveau 9). Tresoline va se fermer."));
        terminer();
        return false;
    }
    m_dm.dialogs().inform(kTitre, QStringLiteral("L'email des rapports de synchronisation doit etre renseigne avant "
                                                 "d'utiliser Tresoline.\r\n\r\nLa fiche Identification societe va "
                                                 "maintenant s'ouvrir."));
    bool confirme = false;
    {
        // The form may stay open for long; the suspension keeps that time out of the idle count.
        Suspension suspension(*this);
        QString nom;
        QString erreur;
        confirme = IdentificationSociete::ConfigurerSocieteEmettrice(m_dm, nom, erreur);
    }
    if (!confirme) {
        m_dm.LogOperation(QStringLiteral("SOCIETE"),
                          QStringLiteral("Identification obligatoire abandonnee : fermeture de Tresoline"),
                          QStringLiteral("ECHEC"), kSource);
        m_dm.dialogs().error(kTitre, QStringLiteral("L'email des rapports reste obligatoire. Tresoline va se fermer."));
        terminer();
        return false;
    }
    // Confirming the form is not enough: the email is read again and must be valid.
    if (IdentificationSociete::LireEmailRapport(m_dm, email, raison)) {
        m_dm.LogOperation(QStringLiteral("SOCIETE"), QStringLiteral("Email des rapports valide au demarrage : ") + email,
                          QStringLiteral("OK"), kSource);
        // Puts back the wait cursor that FormShow set, since FormShow goes on loading after this
        // returns.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return true;
    }
    m_dm.LogOperation(QStringLiteral("SOCIETE"),
                      QStringLiteral("Email des rapports toujours invalide apres identification : ") + raison,
                      QStringLiteral("ECHEC"), kSource);
    m_dm.dialogs().error(kTitre, QStringLiteral("L'email des rapports n'est pas valide. Tresoline va se fermer."));
    terminer();
    return false;
}

// --- title, status bar and level rules ----------------------------------------

void MainWindow::MettreAJourTitreApplication()
{
    QString societe;
    // With an open connection the company name is read from the database and copied into the
    // session; without one the session's copy is used.
    if (m_dm.connectionOpen()) {
        QString erreur;
        IdentificationSociete::LireRaisonSociale(m_dm, societe, erreur);
        m_dm.session().renommerSociete(societe);
    } else {
        societe = m_dm.societe_courante_raison().trimmed();
    }
    // An empty name becomes "Non renseignee" in the title.
    if (societe.trimmed().isEmpty())
        societe = QStringLiteral("Non renseignee");
    setWindowTitle(QStringLiteral("Tresoline - FileVersion : ") + UpdateCheck::VersionExecutable()
                   + QStringLiteral(" - Societe : ") + societe);
    MettreAJourStatutUtilisateur();
}

void MainWindow::MettreAJourStatutUtilisateur()
{
    m_panneau0->setText(QStringLiteral("Programme : ") + QCoreApplication::applicationFilePath());
    const QString login = m_dm.user_courant_login().trimmed();
    // The login is shown trimmed, "-" when empty, beside the session level.
    m_panneau1->setText(QStringLiteral("Utilisateur : ") + (login.isEmpty() ? QStringLiteral("-") : login)
                        + QStringLiteral("   |   Niveau : ") + QString::number(m_dm.user_courant_niveau()));
    m_panneau2->clear();
    AjusterStatusBarPrincipal();
}

// Sizes the right panels from their text and caps the program path panel with what is left, so the
// login and level are never cut.
void MainWindow::AjusterStatusBarPrincipal()
{
    if (!m_panneau1)
        return;
    const int texte = statusBar()->fontMetrics().horizontalAdvance(m_panneau1->text());
    // The login panel takes the text width plus 28 pixels, at least 240: a text of 200 pixels
    // gives 240, one of 300 gives 328, and an empty text gives 280.
    const int largeur1 = texte > 0 ? std::max(240, texte + 28) : 280;
    m_panneau1->setFixedWidth(largeur1);
    m_panneau2->setFixedWidth(30);
    const int largeurBase = m_panneauBase ? m_panneauBase->sizeHint().width() + 6 : 0;
    // The path panel gets the bar width less the other panels and 34 pixels, never below 0: a
    // 1280-pixel bar with a 240-pixel login panel and no database panel leaves 1006.
    m_panneau0->setMaximumWidth(std::max(0, statusBar()->contentsRect().width() - largeur1 - largeurBase - 34));
}

// The path panel cap depends on the bar width, so it is computed again on every resize.
void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    AjusterStatusBarPrincipal();
}

void MainWindow::afficherDansBarre(QPushButton *bouton, bool visible)
{
    // A button never added to the bar has no action and is left as it is.
    if (QAction *action = m_actionsBarre.value(bouton))
        action->setVisible(visible);
}

// Shows and enables the controls for the session level: 9 for logs, users, company, Bridge users
// and adding an account, 8 for synchronisation and its schedule, 6 for statements and cards; the
// grid columns follow the same level.
void MainWindow::AppliquerDroits()
{
    const int n = niveau();
    afficherDansBarre(FBtnLogsModal, n >= 9);
    afficherDansBarre(FBtnUtilisateursTresoline, n >= 9);
    afficherDansBarre(FBtnSociete, n >= 9);
    FBtnSociete->setEnabled(n >= 9);
    afficherDansBarre(FBtnUtilisateursBridge, n >= 9);
    button3->setVisible(n >= 9);
    // Even at level 9, adding an account needs the add-account callable.
    button3->setEnabled(n >= 9 && static_cast<bool>(m_fenetres.ajouterCompte));
    Button4->setEnabled(n >= 8);
    Button4->setToolTip(QStringLiteral("Synchronisation bancaire - niveaux 8 et 9"));
    chkSyncAuto->setEnabled(n >= 8);
    dtpHeureSyncAuto->setEnabled(n >= 8);
    // The daily-sync timer runs only at levels 8 and above and is restarted when a higher user
    // logs in again.
    if (n >= 8) {
        if (!FTimerSyncAuto->isActive())
            FTimerSyncAuto->start();
    } else {
        FTimerSyncAuto->stop();
    }
    FBtnReleves->setEnabled(n >= 6);
    FBtnCartes->setEnabled(n >= 6);
    m_grille->ConfigurerColonnesComptes(n);
}

// --- accounts -----------------------------------------------------------------

void MainWindow::RafraichirFenetreComptes()
{
    // Without a connection the grid keeps what it shows.
    if (!m_dm.connectionOpen())
        return;
    // A failing reload is written to the technical memo rather than shown in a dialog; the columns
    // are set again after every successful reload.
    try {
        m_grille->Rafraichir(m_dm);
        m_grille->ConfigurerColonnesComptes(niveau());
    } catch (const std::exception &e) {
        // A DbError gives its own message, any other standard exception its what() text.
        const auto *db = dynamic_cast<const DbError *>(&e);
        m_memo1->appendPlainText(QStringLiteral("Erreur chargement grille comptes : ")
                                 + (db ? db->message() : QString::fromUtf8(e.what())));
    }
}

void MainWindow::AfficherStatutSync()
{
    m_derniereSync->AfficherStatutSync(m_dm);
}

// A row without an IBAN opens nothing; otherwise CardRule decides from the account type and bank
// name whether the card window or the full statement history opens.
void MainWindow::ouvrirCompte(int row)
{
    const ComptesModel *m = m_grille->modele();
    const QString iban = m->valeur(row, QStringLiteral("iban")).toString().trimmed();
    if (iban.isEmpty())
        return;
    const bool carte = CardRule::isCard(m->valeur(row, QStringLiteral("type_compte")).toString(),
                                        m->valeur(row, QStringLiteral("nom_banque")).toString());
    m_dm.LogOperation(QStringLiteral("HISTORIQUE"),
                      QStringLiteral("Ouverture historique complet du compte ") + iban + QStringLiteral(" (")
                          + (carte ? QStringLiteral("carte") : QStringLiteral("compte")) + QLatin1Char(')'),
                      QStringLiteral("OK"), QStringLiteral("Comptes"));
    ouvrirFenetre([this, carte, iban] {
        // When the matching window callable is absent nothing opens, though the opening is already
        // logged.
        if (carte && m_fenetres.cartes)
            m_fenetres.cartes(this, m_dm, iban);
        else if (!carte && m_fenetres.releves)
            m_fenetres.releves(this, m_dm, iban, true);
    });
}

void MainWindow::ouvrirCompteDepuisSync(const QString &iban, const QString &nomBanque)
{
    if (iban.trimmed().isEmpty())
        return;
    // The sync panel gives no account type, so only the bank name reaches CardRule.
    const bool carte = CardRule::isCard(QString(), nomBanque);
    ouvrirFenetre([this, carte, iban] {
        if (carte && m_fenetres.cartes)
            m_fenetres.cartes(this, m_dm, iban.trimmed());
        else if (!carte && m_fenetres.releves)
            m_fenetres.releves(this, m_dm, iban.trimmed(), true);
    });
}

// Asks for the owner name of the selected account and saves it; a cleared name is saved only after
// a yes, and the grid is reloaded after both success and failure.
void MainWindow::BtnRenseignerSocieteClick()
{
    const QString titre = QStringLiteral("Nom société / client");
    if (!m_dm.connectionOpen()) {
        m_dm.dialogs().warn(titre, QStringLiteral("Base %1 non connectée.").arg(m_dm.nomMoteur()));
        return;
    }
    const int row = m_grille->ligneCourante();
    if (row < 0) {
        m_dm.dialogs().warn(titre, QStringLiteral("Sélectionne d'abord un compte bancaire dans la grille."));
        return;
    }
    const ComptesModel *m = m_grille->modele();
    // Without a compte_id column the account cannot be identified for the update.
    if (m->colonne(QStringLiteral("compte_id")) < 0) {
        m_dm.dialogs().warn(titre, QStringLiteral("Champ compte_id introuvable dans T_COMPTES."));
        return;
    }
    // The id is read before the dialogs because the row may change while they are open.
    const QVariant compteId = m->valeur(row, QStringLiteral("compte_id"));
    QString nom = m->valeur(row, QStringLiteral("client_raison_sociale")).toString().trimmed();
    {
        Suspension suspension(*this);
        if (!m_dm.dialogs().inputText(titre, QStringLiteral("Nom de la société ou du client propriétaire du compte "
                                                           "bancaire :"),
                                      nom))
            return;
        nom = nom.trimmed();
        if (nom.isEmpty()
            && !m_dm.dialogs().askYesNo(titre, QStringLiteral("Le nom société/client est vide. Confirmer l'effacement ?")))
            return;
    }
    QString erreur;
    // On failure the warning shows ClientCompte's error and the grid is reloaded to show what the
    // database holds.
    if (!ClientCompte::Renseigner(m_dm, compteId, nom, kSource, erreur)) {
        m_dm.dialogs().warn(titre, erreur);
        RafraichirFenetreComptes();
        return;
    }
    RafraichirFenetreComptes();
    // Keep the user on the account just named.
    for (int r = 0; r < m_grille->modele()->rowCount(); ++r) {
        if (m_grille->modele()->valeur(r, QStringLiteral("compte_id")) == compteId) {
            m_grille->vue()->selectRow(r);
            break;
        }
    }
}

// Renews the token first; without one the listing stops with an error, and with one the Bridge
// accounts are listed and the grid reloaded whatever the outcome.
void MainWindow::Button9Click()
{
    const QString token = BridgeTransport(m_dm).ObtenirTokenBridge(Edit2->text(), Edit1->text());
    Edit2->setText(token);
    if (token.isEmpty()) {
        m_dm.LogOperation(QStringLiteral("COMPTES"), QStringLiteral("Liste comptes annulée : token Bridge manquant"),
                          QStringLiteral("ECHEC"), kSource);
        m_dm.dialogs().error(kTitre, QStringLiteral("Token Bridge manquant ou impossible à rafraîchir"));
        return;
    }
    m_dm.LogOperation(QStringLiteral("COMPTES"), QStringLiteral("Chargement liste des comptes Bridge"),
                      QStringLiteral("DEBUT"), kSource);
    // The second argument is passed as true; its meaning belongs to BridgeAccounts.
    const RecuperationResultat resultat = BridgeAccounts(m_dm).liste_compte(token, true);
    if (resultat.echec()) {
        // A listing that did not reach Bridge must not be reported as done.
        const QString message = QStringLiteral("Liste des comptes Bridge en echec : ") + resultat.erreur;
        m_dm.LogOperation(QStringLiteral("COMPTES"), message, QStringLiteral("ECHEC"), kSource);
        m_memo1->appendPlainText(message);
    } else {
        m_dm.LogOperation(QStringLiteral("COMPTES"), QStringLiteral("Liste des comptes Bridge terminée"),
                          QStringLiteral("OK"), kSource);
    }
    RafraichirFenetreComptes();
}

void MainWindow::Button3Click()
{
    if (!m_fenetres.ajouterCompte)
        return;
    guard(kSource, [this] { m_fenetres.ajouterCompte(this, m_dm, *this); });
}

// --- Bridge tools -------------------------------------------------------------

void MainWindow::Button1Click()
{
    // The provider list cannot open while a synchronisation runs.
    if (FSyncEnCours()) {
        m_dm.dialogs().warn(kTitre, QStringLiteral("Attendez la fin de la synchronisation."));
        return;
    }
    Suspension suspension(*this);
    m_dm.LogOperation(QStringLiteral("PROVIDERS"), QStringLiteral("Ouverture de la liste des banques"),
                      QStringLiteral("DEBUT"), kSource);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    BridgeProviders providers(m_dm);
    QString resume;
    int n = providers.ChargerTousLesProviders();
    // A count of zero or less means Bridge could not be reached; the window then shows the local
    // cache and the summary says so.
    if (n <= 0) {
        n = providers.ChargerProvidersDepuisCache();
        resume = QStringLiteral("Bridge injoignable - affichage du cache local : ") + QString::number(n)
            + QStringLiteral(" banque(s).");
    } else {
        // After a successful load the providers are written to the cache and the count of new ones
        // is reported.
        const int m = providers.EnregistrerProvidersDansCache();
        resume = QString::number(n) + QStringLiteral(" banques verifiees depuis Bridge - ") + QString::number(m)
            + QStringLiteral(" nouvelle(s) ajoutee(s) au cache.");
    }
    m_dm.LogOperation(QStringLiteral("PROVIDERS"), resume, QStringLiteral("OK"), kSource);
    // The cursor is restored before the modal list opens, so the list shows the normal cursor.
    QApplication::restoreOverrideCursor();
    BankListWindow fenetre(m_dm, resume, this);
    WindowStyle::centreOn(&fenetre, this);
    fenetre.exec();
}

void MainWindow::Button2Click()
{
    // Both memos are cleared so they show only this request's trace and answer.
    m_memo1->clear();
    m_memoReponse->clear();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const OutilTokenBridge::Resultat r = OutilTokenBridge::Demander(m_dm, Edit1->text());
    QApplication::restoreOverrideCursor();
    for (const QString &ligne : r.lignes)
        m_memo1->appendPlainText(ligne);
    m_memoReponse->setPlainText(r.json);
    // An answer below 400 decides the token box, even when no token could be read from it.
    if (r.reponseLue)
        Edit2->setText(r.token);
}

// --- windows ------------------------------------------------------------------

void MainWindow::BtnSocieteClick()
{
    // Checks the user under the "Societe" origin, then the administrator level and the connection,
    // each refusal with its own message and the level refusal logged.
    if (!m_dm.ControlerUtilisateurCourant(QStringLiteral("Societe")))
        return;
    if (!NiveauAcces::peutAdministrer(niveau())) {
        m_dm.LogOperation(QStringLiteral("DROITS"),
                          QStringLiteral("Tentative d'ouverture Identification societe refusee pour ")
                              + m_dm.user_courant_login(),
                          QStringLiteral("REFUSE"), QStringLiteral("Societe"));
        m_dm.dialogs().warn(kTitre, QStringLiteral("Identification societe reservee au niveau 9 (administrateur)."));
        return;
    }
    if (!m_dm.connectionOpen()) {
        m_dm.dialogs().error(kTitre, QStringLiteral("Base %1 non connectee.").arg(m_dm.nomMoteur()));
        return;
    }
    m_dm.LogOperation(QStringLiteral("SOCIETE"),
                      QStringLiteral("Ouverture de la fiche identification societe par ")
                          + m_dm.user_courant_login(),
                      QStringLiteral("DEBUT"), QStringLiteral("Societe"));
    QString nom;
    QString erreur;
    bool confirme = false;
    {
        // The suspension covers only the form, not the dialogs shown after it.
        Suspension suspension(*this);
        confirme = IdentificationSociete::ConfigurerSocieteEmettrice(m_dm, nom, erreur);
    }
    if (confirme) {
        m_dm.session().renommerSociete(nom);
        MettreAJourTitreApplication();
        m_dm.dialogs().inform(kTitre, QStringLiteral("Identification societe enregistree : ") + nom);
    } else if (!erreur.isEmpty()) {
        m_dm.dialogs().warn(kTitre, erreur);
    }
}

void MainWindow::BtnLogsClick()
{
    ouvrirFenetre([this] { TFormLogsModal::Executer(this, m_dm); });
}

void MainWindow::BtnUtilisateursClick()
{
    ouvrirFenetre([this] {
        if (!m_dm.connectionOpen()) {
            m_dm.dialogs().error(kTitre, QStringLiteral("Base %1 non connectee.").arg(m_dm.nomMoteur()));
            return;
        }
        // The users window receives the current login and level.
        GestionUtilisateursWindow::Ouvrir(m_dm, m_dm.user_courant_login(), niveau(), this);
    });
}

// Below administrator level or for a rejected user the click does nothing, without any message.
void MainWindow::BtnBridgeUsersClick()
{
    if (!m_dm.ControlerUtilisateurCourant(kSource) || !NiveauAcces::peutAdministrer(niveau()))
        return;
    ouvrirFenetre([this] { TFormBridgeUsersModal::Executer(this, m_dm, m_dm.utilisateur_token_soc()); });
    // The Bridge users window may change the company's Bridge user; Edit1 then follows the stored
    // one.
    if (Edit1->text() != m_dm.utilisateur_token_soc()) {
        Edit1->setText(m_dm.utilisateur_token_soc());
        Edit2->clear(); // the token belonged to the previous Bridge user
    }
}

void MainWindow::BtnCGVClick()
{
    ouvrirFenetre([this] {
        if (!m_dm.connectionOpen()) {
            m_dm.dialogs().error(kTitre, QStringLiteral("Base %1 non connectee.").arg(m_dm.nomMoteur()));
            return;
        }
        TermsWindow::Executer(m_dm, this);
    });
}

void MainWindow::BtnRelevesClick()
{
    ouvrirFenetre([this] {
        if (m_fenetres.releves)
            m_fenetres.releves(this, m_dm, QString(), false);
    });
}

void MainWindow::BtnCartesClick()
{
    ouvrirFenetre([this] {
        if (m_fenetres.cartes)
            m_fenetres.cartes(this, m_dm, QString());
    });
}

// --- synchronisation ----------------------------------------------------------

void MainWindow::Button4Click()
{
    // Checks the user, refreshes the token and the account list through Button9Click, then the
    // import level, and only then starts the manual synchronisation.
    if (!m_dm.ControlerUtilisateurCourant(QStringLiteral("Form2.Button4Click")))
        return;
    // Runs before the level check, so a user below level 8 still refreshes the token and the
    // Bridge account list.
    Button9Click();
    if (!NiveauAcces::peutImporter(niveau())) {
        m_dm.LogOperation(QStringLiteral("DROITS"),
                          QStringLiteral("Tentative de synchronisation manuelle refusee pour ")
                              + m_dm.user_courant_login(),
                          QStringLiteral("REFUSE"), QStringLiteral("Form2.Button4Click"));
        m_dm.dialogs().warn(kTitre, QStringLiteral("Synchronisation reservee aux niveaux 8 et 9."));
        return;
    }
    // An open grid with no row means no account has been added yet, so there is nothing to
    // synchronise.
    if (m_grille->ouvert() && m_grille->modele()->rowCount() == 0) {
        m_dm.dialogs().warn(kTitre, QStringLiteral("Vous devez ajouter un cpte bancaire"));
        return;
    }
    // The launcher works on its own copy of the token and user; a token renewed during the
    // synchronisation comes back into Edit2.
    m_launcher->tokenActuel = Edit2->text();
    m_launcher->externalUserId = Edit1->text();
    m_launcher->LancerSynchro(false);
    Edit2->setText(m_launcher->tokenActuel);
}

// Creates the progress window only when none is open, so repeated calls reuse it.
void MainWindow::AfficherFenetreSync()
{
    if (!m_fenSync) {
        m_fenSync = new SyncProgressWindow(this);
        m_fenSync->show();
        m_fenSync->raise();
    }
    // Lets the window paint now while keyboard and mouse input stays queued, so no click reaches
    // the window during the synchronisation.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::MajFenetreSync(const QString &AEtape)
{
    // Without a progress window the step text goes to the label of the strip under the grid.
    if (m_fenSync) {
        m_fenSync->setStep(AEtape);
    } else {
        lblEtapeSync->setText(AEtape);
    }
    // The step is also sent to anything connected to etapeSync.
    emit etapeSync(AEtape);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::FermerFenetreSync()
{
    if (m_fenSync) {
        // The pointer is cleared so the next AfficherFenetreSync creates a new window.
        m_fenSync->close(); // deletes itself
        m_fenSync = nullptr;
    }
}

void MainWindow::SyncProgressHandler(const QString &AEtape)
{
    MajFenetreSync(AEtape);
}

void MainWindow::CurseurOccupe(bool AOccupe)
{
    // true adds one override cursor level; false removes all of them, however many were added.
    if (AOccupe)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
}

// Reloads the grid, then the last-sync panel under guard.
void MainWindow::RafraichirApresSynchro()
{
    RafraichirFenetreComptes();
    guard(kSource, [this] { AfficherStatutSync(); });
}

// --- daily schedule -----------------------------------------------------------

void MainWindow::ChargerHeureSyncAuto()
{
    // A missing or unreadable time becomes 06:00; the day of the last automatic run is cleared, so
    // a run can happen today.
    const IniSettings ini(m_dm.chemin_prog());
    const bool actif = ini.synchroAutoActif();
    QTime heure = QTime::fromString(ini.synchroAutoHeure().trimmed(), QStringLiteral("H:mm"));
    if (!heure.isValid())
        heure = QTime(6, 0);
    // Always off after a start: the stored state is shown, then cleared.
    chkSyncAuto->setChecked(actif);
    // Each setChecked that changes the state emits toggled, which runs SyncAutoConfigChange and
    // may write the settings file.
    chkSyncAuto->setChecked(false);
    chkSyncAuto->setVisible(false);
    dtpHeureSyncAuto->setTime(heure);
    dtpHeureSyncAuto->setVisible(false);
    m_derniereSyncAutoJour = QDate();
}

void MainWindow::SyncAutoConfigChange()
{
    // Only a user allowed to import writes the schedule; other users' changes stay on screen only.
    if (NiveauAcces::peutImporter(niveau()) && chkSyncAuto && dtpHeureSyncAuto)
        EnregistrerHeureSyncAuto(chkSyncAuto->isChecked(), dtpHeureSyncAuto->time());
}

// The time is stored as HH:mm, the same text TimerSyncAutoTick compares against.
void MainWindow::EnregistrerHeureSyncAuto(bool AActif, const QTime &AHeure)
{
    const IniSettings ini(m_dm.chemin_prog());
    ini.setSynchroAutoActif(AActif);
    ini.setSynchroAutoHeure(AHeure.toString(QStringLiteral("HH:mm")));
}

void MainWindow::TimerSyncAutoTick()
{
    const QDateTime now = m_dm.now();
    const QString hhmm = now.time().toString(QStringLiteral("HH:mm"));
    // A tick met while a save waits for another process's write lock runs nothing on the
    // connection; that process's synchronisation holds the installation's lock anyway.
    if (m_dm.attenteEcritureEnCours())
        return;
    // Runs at most once a day: the clock must show the scheduled minute, the box must be checked,
    // no sync may be running and today must not have had a run; since ticks come every 30 seconds,
    // a day whose minute passes with no tick in it gets no run.
    if (!NiveauAcces::peutImporter(niveau()) || FSyncEnCours() || !chkSyncAuto->isChecked() || now.date() == m_derniereSyncAutoJour
        || hhmm != dtpHeureSyncAuto->time().toString(QStringLiteral("HH:mm")))
        return;
    // Recorded before the launch, so the second tick in the same minute does nothing even if the
    // synchronisation is still starting.
    m_derniereSyncAutoJour = now.date();
    m_dm.LogOperation(QStringLiteral("SYNCHRO"),
                      QStringLiteral("Declenchement synchro automatique planifiee (") + hhmm + QLatin1Char(')'),
                      QStringLiteral("DEBUT"), kSource);
    m_launcher->tokenActuel = Edit2->text();
    m_launcher->externalUserId = Edit1->text();
    // true marks the run as automatic; the token is handed over and read back as for the manual
    // button.
    m_launcher->LancerSynchro(true);
    Edit2->setText(m_launcher->tokenActuel);
}

// --- inactivity ---------------------------------------------------------------

void MainWindow::ReinitialiserInactivite()
{
    // Stores the monotonic time of the last activity, in milliseconds.
    m_derniereActivite = m_horloge();
}

void MainWindow::SuspendreInactivite()
{
    // Each suspension also resets the count, so time before the window opened is not added to time
    // after it closes.
    ++m_suspension;
    ReinitialiserInactivite();
}

void MainWindow::ReprendreInactivite()
{
    // The counter never drops below zero, even with an extra resume.
    if (m_suspension > 0)
        --m_suspension;
    ReinitialiserInactivite();
}

// Any press of a key, mouse, wheel, touch or tablet resets the idle count; the event is never
// consumed and goes on through the base filter.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        ReinitialiserInactivite();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// The idle count only runs when automatic close is on and nothing else is going on: no daily
// schedule checked, no synchronisation, no suspension or pending write, no modal window, and the
// visible grid page in front.
bool MainWindow::FichePrincipaleAuRepos() const
{
    return m_inactiviteMinutes > 0 && !chkSyncAuto->isChecked() && !m_launcher->FSyncEnCours() && m_suspension == 0
        && !m_dm.attenteEcritureEnCours()
        && !m_fermetureInactivite && QApplication::activeModalWidget() == nullptr && isVisible()
        && m_pages->currentWidget() == m_pageTraitement && m_grille->isVisible();
}

void MainWindow::TimerInactiviteTick()
{
    // Any tick where the window is not at rest starts the idle period again, so only continuous
    // rest counts.
    if (!FichePrincipaleAuRepos()) {
        ReinitialiserInactivite();
        return;
    }
    // The configured minutes are turned into milliseconds in 64 bits: 15 minutes give 900000,
    // reached at the first tick after that.
    if (m_horloge() - m_derniereActivite < static_cast<qint64>(m_inactiviteMinutes) * 60 * 1000)
        return;
    // The flag makes FichePrincipaleAuRepos false from now on, and the stopped timer ticks no more
    // during the close.
    m_fermetureInactivite = true;
    FTimerInactivite->stop();
    m_dm.LogOperation(QStringLiteral("PROGRAMME"),
                      QStringLiteral("Fermeture automatique apres ") + QString::number(m_inactiviteMinutes)
                          + QStringLiteral(" minute(s) sans activite sur la fiche principale"),
                      QStringLiteral("OK"), kSource);
    // Goes through closeEvent, which still refuses while a synchronisation runs.
    close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Closing under a running synchronisation would leave it without its window.
    if (m_launcher->FSyncEnCours()) {
        // The close is ignored and the window stays open with a warning.
        event->ignore();
        m_dm.dialogs().warn(kTitre, QStringLiteral("Attendez la fin de la synchronisation."));
        return;
    }
    // The progress window is closed with the main window, since it is its parent.
    FermerFenetreSync();
    QMainWindow::closeEvent(event);
}
