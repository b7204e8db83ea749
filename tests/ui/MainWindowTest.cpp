/*
 * Checks the main window against a simulated Bridge server running the "consents" scenario: title
 * and status bar, rights per level, the accounts grid with its marks, order, search and shortcuts,
 * synchronisation, inactivity close, the daily schedule, the company check at start, the token
 * tool, the bank list and the consent-renewal link. SetUp writes the company name, report email
 * and the simulator's user id, then reloads the company. open() injects the login, clock and
 * version check, plus recorders for the statement and card windows. WatchingDialogs relays each
 * box to the script and notes those shown while the progress window is open.
 */
#include "app/ui/MainWindow.h"
#include "app/IniSettings.h"
#include "app/ui/BankListWindow.h"
#include "app/ui/ComptesModel.h"
#include "app/ui/GrilleComptes.h"
#include "app/ui/PanneauDerniereSync.h"
#include "bridge/BridgeTransport.h"
#include "db/SqlQuery.h"
#include "export/ControleSoldes.h"
#include "support/BridgeSimTest.h"
#include "support/SmtpRelay.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QColor>
#include <QDialog>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStatusBar>
#include <QTableView>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>

#include <tuple>

#include <nlohmann/json.hpp>

namespace {

// Forwards to the scripted user and notes, for each box, whether the progress
// window was still open when it was shown.
class WatchingDialogs final : public UserDialogs
{
public:
    // progressOpen may be empty; note() tests it before calling it, and then records nothing.
    WatchingDialogs(ScriptedDialogs &inner, std::function<bool()> progressOpen)
        : m_inner(inner), m_progressOpen(std::move(progressOpen))
    {
    }
    // Only information, warning, error and yes/no boxes are noted; text input, folder choice and
    // modal windows pass straight through.
    void inform(const QString &t, const QString &x) override { note(x); m_inner.inform(t, x); }
    void warn(const QString &t, const QString &x) override { note(x); m_inner.warn(t, x); }
    void error(const QString &t, const QString &x) override { note(x); m_inner.error(t, x); }
    bool askYesNo(const QString &t, const QString &x) override { note(x); return m_inner.askYesNo(t, x); }
    bool inputText(const QString &t, const QString &p, QString &v) override { return m_inner.inputText(t, p, v); }
    bool chooseFolder(const QString &t, QString &f) override { return m_inner.chooseFolder(t, f); }
    bool runModal(const QString &w) override { return m_inner.runModal(w); }

    // Texts of boxes shown while the progress window was open, in call order; the synchronisation
    // test expects none.
    QStringList hiddenBehindProgress;

private:
    void note(const QString &text)
    {
        if (m_progressOpen && m_progressOpen())
            hiddenBehindProgress << text;
    }
    ScriptedDialogs &m_inner;
    std::function<bool()> m_progressOpen;
};

class MainWindowTest : public BridgeSimTest
{
protected:
    // Selects the simulator data set whose five accounts and consent dates the counts below rely
    // on.
    QString scenarioName() const override { return QStringLiteral("consents"); }

    void SetUp() override
    {
        BridgeSimTest::SetUp();
        // A hook run before the dialogs are installed and the company row is written;
        // MainWindowLienTest starts its mail relay here.
        preparerConfiguration();
        // Installs the watcher, not dialogs itself, so every box is both noted and answered from
        // the script.
        dm().setDialogs(&watching);
        // The external user id is the simulator's own, so the token requests the window makes are
        // for a user the simulator knows.
        SqlQuery(dm().UnConnection_dossier(),
                 QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET raison_sociale = 'Cabinet Bernard', "
                                "email = 'compta@cabinet-bernard.fr', bridge_external_user_id = :u"))
            .bind(QStringLiteral(":u"), sim.externalUserId())
            .exec();
        // Re-reads the company row so the data module sees the values just written.
        dm().ChargerSocieteCourante();
    }
    void TearDown() override
    {
        // The window goes first, while the dialogs are still installed; only then are they removed
        // and the scripted answers checked.
        window.reset();
        dm().setDialogs(nullptr);
        EXPECT_TRUE(dialogs.allAnswersUsed());
        BridgeSimTest::TearDown();
    }

    // Runs before the data module reads the configuration.
    virtual void preparerConfiguration() { }

    // Creates the window for a user of that level and shows it.
    // lienReel: the link action stays the program's own (owners window, Bridge, mail).
    void open(int niveau, const QString &login = QStringLiteral("COMPTABLE"), bool show = true, bool lienReel = false)
    {
        // Each call replaces any earlier window, so a loop can open one window per case.
        window = std::make_unique<MainWindow>(dm());
        // The login always succeeds as user 42 with the given login and level; a callback
        // returning false is how a cancelled login is simulated.
        window->setConnexion([niveau, login](MorvaneUtilisateur &u) {
            u = {42, login, QStringLiteral("Jeanne Comptable"), QStringLiteral("j@cabinet-bernard.fr"), niveau,
                 QStringLiteral("TEST")};
            return true;
        });
        MainWindow::FenetresLiees liees;
        // Records "releves:<iban>", adding ":complet" when the full history is asked for, instead
        // of opening the statement window.
        liees.releves = [this](QWidget *, DataModule &, const QString &iban, bool historique) {
            opened << QStringLiteral("releves:") + iban + (historique ? QStringLiteral(":complet") : QString());
        };
        liees.cartes = [this](QWidget *, DataModule &, const QString &iban) { opened << QStringLiteral("cartes:") + iban; };
        // With lienReel the program's own linked windows stay, which the link test needs for the
        // real owners window.
        if (!lienReel)
            window->setFenetresLiees(liees);
        // The version check always fails with a fixed message, which the window logs as INFO.
        window->setControleVersion([](QString &message) {
            message = QStringLiteral("Controle de version non configure");
            return false;
        });
        // The window's clock reads ticks, in milliseconds, so tests move time by adding to it
        // instead of waiting.
        window->setHorloge([this] { return ticks; });
        ASSERT_TRUE(window->FormCreate());
        if (!show)
            return;
        window->resize(1280, 800);
        window->show();
        // Waits for the first display to finish, since that is what fills the token field read by
        // several tests.
        ASSERT_TRUE(waitFor([this] { return window->premierAffichageTermine(); }));
    }

    template <typename T>
    T *w(const char *name)
    {
        // A missing child fails the test with its name and returns null.
        T *found = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    void listAccounts() { window->Button9Click(); }
    // A linear search of the model; gives -1 when no row holds that value.
    int rowOf(const QString &field, const QString &value)
    {
        const ComptesModel *m = window->grilleComptes()->modele();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->valeur(r, field).toString() == value)
                return r;
        return -1;
    }
    void insertAccount(const QString &iban, const QString &type, const QString &banque, const QString &finConsentement)
    {
        SqlQuery(dm().UnConnection_dossier(),
                 QStringLiteral("INSERT INTO T_COMPTES (iban, type_compte, nom_banque, date_fin_consentement, "
                                "dernier_solde_bridge, client_email) VALUES (:i, :t, :b, :f, 100.5, 'x@y.fr')"))
            .bind(QStringLiteral(":i"), iban)
            .bind(QStringLiteral(":t"), type)
            .bind(QStringLiteral(":b"), banque)
            .bind(QStringLiteral(":f"), finConsentement)
            .exec();
    }
    QString lastShown() const { return dialogs.shown().empty() ? QString() : dialogs.shown().back().text; }

    ScriptedDialogs dialogs;
    std::unique_ptr<MainWindow> window;
    // True only while a window exists and its progress window is open.
    WatchingDialogs watching{dialogs, [this] { return window && window->fenetreSync(); }};
    QStringList opened;
    qint64 ticks = 1000;
};

} // namespace

TEST_F(MainWindowTest, AdministratorSeesTheAccountsWithConsentColoursTitleAndStatusBar)
{
    open(9, QStringLiteral("ADMIN"));
    // The title carries the company name written in SetUp.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tresoline - FileVersion : 1.0.0.0 - Societe : Cabinet Bernard"));
    EXPECT_EQ(w<QLabel>("StatusBar1Panel1")->text(), QStringLiteral("Utilisateur : ADMIN   |   Niveau : 9"));
    EXPECT_TRUE(w<QLabel>("StatusBar1Panel0")->text().startsWith(QStringLiteral("Programme : /")));
    // Edit1 shows the Bridge user id written in SetUp, upper-cased.
    EXPECT_EQ(w<QLineEdit>("Edit1")->text(), QStringLiteral("CABINET-BERNARD"));
    EXPECT_FALSE(w<QLineEdit>("Edit2")->text().isEmpty()) << "a token at first display";
    const QStringList logs = logLines(dm());
    EXPECT_TRUE(logs.contains(QStringLiteral("PROGRAMME|Entrée dans le programme|OK|Form2")));
    EXPECT_TRUE(logs.contains(QStringLiteral("VERSION|Controle de version non configure|INFO|Form2")));
    EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const QString &l) {
        return l.startsWith(QStringLiteral("PROVIDERS|FDMemTable1 : ")) && l.contains(QStringLiteral(" | 62="));
    }));

    listAccounts();
    const ComptesModel *m = window->grilleComptes()->modele();
    // The scenario gives five accounts.
    ASSERT_EQ(m->rowCount(), 5);
    // The scenario's consents: today, in 10 days, in 11 days, yesterday, none.
    QList<ComptesModel::Consentement> etats;
    for (int r = 0; r < m->rowCount(); ++r)
        etats << m->consentement(r);
    // By the rule tested in ConsentColoursTest, yesterday gives the one red, today and 10 days
    // give the two orange, and 11 days and none give the two with no state.
    EXPECT_EQ(etats.count(ComptesModel::Consentement::Rouge), 1);
    EXPECT_EQ(etats.count(ComptesModel::Consentement::Orange), 2);
    EXPECT_EQ(etats.count(ComptesModel::Consentement::Aucun), 2);
    for (int r = 0; r < m->rowCount(); ++r) {
        // Column 3 carries the consent colour as background: red rows use 220,53,69 and rows with
        // no state have none; the orange colour is not checked.
        const QVariant bg = m->index(r, 3).data(Qt::BackgroundRole);
        if (m->consentement(r) == ComptesModel::Consentement::Rouge) {
            EXPECT_EQ(bg.value<QColor>(), QColor(220, 53, 69));
        } else if (m->consentement(r) == ComptesModel::Consentement::Aucun) {
            EXPECT_FALSE(bg.isValid());
        }
    }
    // Titles and visibility are looked up by field name, so moving a column does not break these
    // checks.
    EXPECT_EQ(window->grilleComptes()->titreColonne(QStringLiteral("client_raison_sociale")),
              QStringLiteral("Société / client"));
    EXPECT_TRUE(window->grilleComptes()->colonneVisible(QStringLiteral("dernier_solde_bridge")));
    EXPECT_FALSE(window->grilleComptes()->colonneVisible(QStringLiteral("client_email")));
    EXPECT_FALSE(window->grilleComptes()->colonneVisible(QStringLiteral("societe_id")));
    EXPECT_TRUE(window->grilleComptes()->vue()->editTriggers() == QAbstractItemView::NoEditTriggers);
    saveScreenshot(window.get(), QStringLiteral("main_window"));
}

// Traced with today as 15 March: an end before today is red, today up to today + 10 (the 25th) is
// orange, and the 26th onward is none. ISO, dd/MM/yyyy, ISO with time and QDate values are all
// read; empty, null or unparsable values give none.
TEST(ConsentColoursTest, EndedYesterdayRedWithinTenDaysOrangeLaterNone)
{
    const QDate today(2026, 3, 15);
    const struct
    {
        QVariant value;
        ComptesModel::Consentement expected;
    } cases[] = {
        {QStringLiteral("2026-03-14"), ComptesModel::Consentement::Rouge},
        {QStringLiteral("2026-03-15"), ComptesModel::Consentement::Orange},
        {QStringLiteral("2026-03-25"), ComptesModel::Consentement::Orange},
        {QStringLiteral("2026-03-26"), ComptesModel::Consentement::Aucun},
        {QStringLiteral("14/03/2026"), ComptesModel::Consentement::Rouge},
        {QStringLiteral("2026-03-20T00:00:00"), ComptesModel::Consentement::Orange},
        {QDate(2026, 3, 1), ComptesModel::Consentement::Rouge},
        {QStringLiteral(""), ComptesModel::Consentement::Aucun},
        {QVariant(), ComptesModel::Consentement::Aucun},
        {QStringLiteral("bientot"), ComptesModel::Consentement::Aucun},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ComptesModel::etatConsentement(c.value, today), c.expected) << c.value.toString().toStdString();
}

TEST_F(MainWindowTest, LevelRulesForEveryControl)
{
    // Level 9 has everything. Level 8 can synchronise and open data but has no administration
    // buttons or balances. Level 7 only opens data, and level 5 gets none of these.
    const struct
    {
        int niveau;
        bool adminVisible;
        bool syncEnabled;
        bool dataEnabled;
        bool balances;
    } cases[] = {{9, true, true, true, true}, {8, false, true, true, false}, {7, false, false, true, false},
                 {5, false, false, false, false}};
    for (const auto &c : cases) {
        open(c.niveau);
        insertAccount(QStringLiteral("FR7630001007941234567890185"), QStringLiteral("checking"),
                      QStringLiteral("BNP Paribas"), QStringLiteral("2030-01-01"));
        // Reloads so the inserted account is in the grid.
        window->RafraichirFenetreComptes();
        // Tool bar buttons may sit in its overflow menu: their action says whether they are offered.
        auto *bar = w<QToolBar>("ToolBar1");
        // A tool bar button moved to the overflow menu is hidden as a widget, but its action still
        // tells whether it is offered, hence the lookup of the action.
        for (const char *name : {"FBtnLogsModal", "FBtnUtilisateursTresoline", "FBtnSociete", "FBtnUtilisateursBridge"}) {
            QPushButton *button = w<QPushButton>(name);
            const auto actions = bar->actions();
            const auto action = std::find_if(actions.begin(), actions.end(),
                                             [&](QAction *a) { return bar->widgetForAction(a) == button; });
            ASSERT_NE(action, actions.end()) << name;
            EXPECT_EQ((*action)->isVisible(), c.adminVisible) << name << " at level " << c.niveau;
        }
        EXPECT_EQ(w<QPushButton>("button3")->isVisible(), c.adminVisible) << c.niveau;
        EXPECT_EQ(w<QPushButton>("Button4")->isEnabled(), c.syncEnabled) << c.niveau;
        EXPECT_EQ(w<QPushButton>("FBtnReleves")->isEnabled(), c.dataEnabled) << c.niveau;
        EXPECT_EQ(w<QPushButton>("FBtnCartes")->isEnabled(), c.dataEnabled) << c.niveau;
        // The balance columns follow the level; the client contact columns are hidden at every
        // level, and iban is always shown.
        for (const char *field : {"dernier_solde_bridge", "dernier_solde_bridge_date", "solde_initial"})
            EXPECT_EQ(window->grilleComptes()->colonneVisible(QString::fromLatin1(field)), c.balances)
                << field << " at level " << c.niveau;
        for (const char *field : {"client_email", "client_telephone", "client_adresse", "banque_contact_email"})
            EXPECT_FALSE(window->grilleComptes()->colonneVisible(QString::fromLatin1(field))) << field;
        EXPECT_TRUE(window->grilleComptes()->colonneVisible(QStringLiteral("iban")));
        if (c.niveau == 8)
            saveScreenshot(window.get(), QStringLiteral("main_window_level8"));
        // Clears the accounts and drops the window, so the next level starts fresh with an empty
        // table.
        SqlQuery::run(dm().UnConnection_dossier(), QStringLiteral("DELETE FROM T_COMPTES"));
        window.reset();
    }
}

TEST_F(MainWindowTest, LevelSevenPressingSynchronisationIsRefusedBeforeTheLauncher)
{
    open(7);
    window->Button4Click();
    EXPECT_EQ(lastShown(), QStringLiteral("Synchronisation reservee aux niveaux 8 et 9."));
    const QStringList logs = logLines(dm());
    // The refusal is the newest log line, and no line mentions Verrou, so the refusal happens
    // before any lock is taken.
    EXPECT_EQ(logs.constFirst(), QStringLiteral("DROITS|Tentative de synchronisation manuelle refusee pour COMPTABLE|"
                                                "REFUSE|Form2.Button4Click"));
    EXPECT_FALSE(std::any_of(logs.begin(), logs.end(), [](const QString &l) { return l.contains(QStringLiteral("Verrou")); }));
}

TEST_F(MainWindowTest, DoubleClickRoutesCardsToTheCardWindowOthersToTheStatements)
{
    open(9);
    // A checking account whose bank name contains CARTE.
    insertAccount(QStringLiteral("FR7630001007941234567890185"), QStringLiteral("checking"),
                  QStringLiteral("CB PERSO / CARTE"), QString());
    insertAccount(QStringLiteral("FR7610278060440002037450180"), QStringLiteral("checking"),
                  QStringLiteral("Crédit Mutuel"), QString());
    // The type is padded with spaces and mixed in case.
    insertAccount(QStringLiteral("FR76CARD0000000000000000001"), QStringLiteral(" Card "),
                  QStringLiteral("Crédit Mutuel"), QString());
    window->RafraichirFenetreComptes();
    for (const QString &iban : {QStringLiteral("FR7630001007941234567890185"), QStringLiteral("FR7610278060440002037450180"),
                                QStringLiteral("FR76CARD0000000000000000001")})
        window->ouvrirCompte(rowOf(QStringLiteral("iban"), iban));
    // The bank name with CARTE and the padded Card type both go to the card window; the plain
    // checking account goes to the statements with the full history.
    EXPECT_EQ(opened, (QStringList{QStringLiteral("cartes:FR7630001007941234567890185"),
                                   QStringLiteral("releves:FR7610278060440002037450180:complet"),
                                   QStringLiteral("cartes:FR76CARD0000000000000000001")}));
    EXPECT_TRUE(logLines(dm()).contains(
        QStringLiteral("HISTORIQUE|Ouverture historique complet du compte FR7630001007941234567890185 (carte)|OK|Comptes")));
    // Opening windows suspends the inactivity count, which must be back at 0 afterwards.
    EXPECT_EQ(window->FSuspensionInactivite(), 0);
}

TEST_F(MainWindowTest, SynchronisationShowsProgressThenConsentsThenResultAndRefreshes)
{
    open(9, QStringLiteral("ADMIN"));
    QStringList steps;
    // Collects every step text the window emits during the synchronisation.
    QObject::connect(window.get(), &MainWindow::etapeSync, window.get(), [&](const QString &s) { steps << s; });
    window->findChild<QPushButton *>(QStringLiteral("Button4"))->click();

    EXPECT_TRUE(steps.contains(QStringLiteral("Obtention du token Bridge..."))) << steps.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(steps.size(), 2);
    QStringList boxes;
    for (const auto &s : dialogs.shown())
        boxes << s.text;
    // Exactly two boxes: the list of consents to renew, then the summary.
    ASSERT_EQ(boxes.size(), 2) << boxes.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Consentements DSP2 a renouveler :\r\n\r\n")));
    // Two transactions; consents ending today, in 10 days and yesterday.
    EXPECT_EQ(boxes[1], QStringLiteral("Synchronisation terminee. 2 nouvelle(s) ecriture(s) ajoutee(s). "
                                       "3 consentement(s) DSP2 a renouveler."));
    // Both boxes must come after the progress window closed, or the user could not see them.
    EXPECT_TRUE(watching.hiddenBehindProgress.isEmpty()) << watching.hiddenBehindProgress.join(QLatin1Char('|')).toStdString();
    // The progress window is gone, the grid is reloaded with the five accounts, and the last-sync
    // panel shows a date and some rows.
    EXPECT_EQ(window->fenetreSync(), nullptr);
    EXPECT_EQ(window->grilleComptes()->modele()->rowCount(), 5);
    EXPECT_TRUE(window->panneauDerniereSync()->statut().startsWith(QStringLiteral("Derniere synchronisation le ")))
        << window->panneauDerniereSync()->statut().toStdString();
    EXPECT_GT(window->panneauDerniereSync()->grille()->model()->rowCount(), 0);
    EXPECT_EQ(window->FSuspensionInactivite(), 0);
    saveScreenshot(window.get(), QStringLiteral("main_window_after_sync"));
}

TEST_F(MainWindowTest, NoAccountStopsTheSynchronisationWithItsMessage)
{
    // Removes every bank connection of the scenario's user before the window opens.
    sim.withScenario([](bridgesim::Scenario &s) {
        for (const auto &item : s.itemsOf("CABINET-BERNARD"))
            s.removeItem(item.at("id").get<std::int64_t>());
    });
    // Level 8 may synchronise, so the message concerns the missing account, not rights.
    open(8);
    window->Button4Click();
    EXPECT_EQ(lastShown(), QStringLiteral("Vous devez ajouter un cpte bancaire"));
}

TEST_F(MainWindowTest, InactivityClosesAfterTheDelayUnlessAModalWindowIsOpen)
{
    IniSettings ini(config().programDir);
    // Writes the delay to the program's ini file before open(), so the window reads 1 minute.
    QSettings(ini.path(), QSettings::IniFormat).setValue(QStringLiteral("APPLICATION/FermetureInactiviteMinutes"), 1);
    open(9);
    ASSERT_EQ(window->FInactiviteMinutes(), 1);
    EXPECT_TRUE(logLines(dm()).contains(
        QStringLiteral("PROGRAMME|Fermeture automatique apres inactivite activee : 1 minute(s)|INFO|Form2")));

    // A modal window keeps the program open however long it stays.
    QDialog modal(window.get());
    modal.setModal(true);
    modal.show();
    ASSERT_TRUE(waitFor([] { return QApplication::activeModalWidget() != nullptr; }));
    // Ten minutes pass with the modal window open, and the tick must leave the main window
    // visible.
    ticks += 10 * 60 * 1000;
    window->TimerInactiviteTick();
    EXPECT_TRUE(window->isVisible());
    modal.close();
    // Waits until Qt reports no modal widget, so the next ticks are not held back by it.
    ASSERT_TRUE(waitFor([] { return QApplication::activeModalWidget() == nullptr; }));

    // Key presses count, mouse moves do not.
    ticks += 50 * 1000;
    // The key press at +50 s restarts the count; the tick after another 50 s finds only 50 s
    // without activity, under the minute.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(window->grilleComptes()->vue(), &key);
    ticks += 50 * 1000;
    window->TimerInactiviteTick();
    EXPECT_TRUE(window->isVisible()) << "a key 50 s ago";
    // Five mouse moves 3 s apart add 15 s, making 65 s since the key, which is over the minute, so
    // the tick closes the window.
    for (int i = 0; i < 5; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(10 + i, 10), QPointF(10 + i, 10), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(window->grilleComptes()->vue()->viewport(), &move);
        ticks += 3 * 1000;
    }
    window->TimerInactiviteTick();
    EXPECT_FALSE(window->isVisible()) << "only mouse moves for more than a minute";
    EXPECT_EQ(logLines(dm()).constFirst(),
              QStringLiteral("PROGRAMME|Fermeture automatique apres 1 minute(s) sans activite sur la fiche principale|OK|Form2"));
}

TEST_F(MainWindowTest, InactivityDelayZeroDisablesTheTimer)
{
    IniSettings ini(config().programDir);
    // A negative delay is read as 0, which turns the timer off.
    QSettings(ini.path(), QSettings::IniFormat).setValue(QStringLiteral("APPLICATION/FermetureInactiviteMinutes"), -5);
    open(9);
    EXPECT_EQ(window->FInactiviteMinutes(), 0);
    EXPECT_FALSE(window->findChild<QTimer *>(QStringLiteral("FTimerInactivite"))->isActive());
    EXPECT_TRUE(logLines(dm()).contains(QStringLiteral("PROGRAMME|Fermeture automatique apres inactivite desactivee|INFO|Form2")));
    // A whole day without activity still closes nothing.
    ticks += 24 * 60 * 60 * 1000LL;
    window->TimerInactiviteTick();
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, MissingReportAddressClosesForLowLevelsAndOpensTheCompanyWindowForAdministrators)
{
    SqlQuery::run(dm().UnConnection_dossier(), QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET email = NULL"));
    // Level 6 cannot complete the company, so the start ends with a message and a refusal log.
    open(6, QStringLiteral("CONSULT"));
    EXPECT_TRUE(window->terminaisonDemandee());
    EXPECT_EQ(lastShown(), QStringLiteral("L'identification de la societe doit etre completee par un administrateur "
                                          "(niveau 9). Tresoline va se fermer."));
    EXPECT_TRUE(logLines(dm()).contains(QStringLiteral(
        "DROITS|Identification societe requise mais utilisateur non administrateur : CONSULT|REFUSE|Societe")));
    window.reset();

    // Scripts the company window as closed without saving.
    dialogs.answerModal(false); // the administrator closes the company window without saving
    open(9, QStringLiteral("ADMIN"));
    EXPECT_TRUE(window->terminaisonDemandee());
    // The last three boxes are the warning that the email must be set, the company window itself
    // (recorded as a modal named TIdentificationSociete), and the closing message.
    ASSERT_GE(dialogs.shown().size(), 3u);
    const auto &shown = dialogs.shown();
    // Only the first 50 characters are compared.
    EXPECT_EQ(shown[shown.size() - 3].text.left(50),
              QStringLiteral("L'email des rapports de synchronisation doit etre renseigne avant d'utiliser").left(50));
    EXPECT_EQ(shown[shown.size() - 2].kind, QStringLiteral("modal"));
    EXPECT_EQ(shown[shown.size() - 2].title, QStringLiteral("TIdentificationSociete"));
    EXPECT_EQ(lastShown(), QStringLiteral("L'email des rapports reste obligatoire. Tresoline va se fermer."));
    EXPECT_EQ(window->FSuspensionInactivite(), 0);
}

TEST_F(MainWindowTest, CancelledLoginEndsTheStart)
{
    window = std::make_unique<MainWindow>(dm());
    // The login callback refuses, so FormCreate must return false and ask to close, and the log
    // records a close before authentication.
    window->setConnexion([](MorvaneUtilisateur &) { return false; });
    bool closing = false;
    QObject::connect(window.get(), &MainWindow::fermetureDemandee, window.get(), [&] { closing = true; });
    EXPECT_FALSE(window->FormCreate());
    EXPECT_TRUE(closing);
    EXPECT_EQ(logLines(dm()).constFirst(), QStringLiteral("CONNEXION|Fermeture avant authentification Tresoline|ANNULE|Form2"));
}

TEST_F(MainWindowTest, TitleWithoutCompanyNameSaysNonRenseignee)
{
    SqlQuery::run(dm().UnConnection_dossier(),
                  QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET raison_sociale = 'A renseigner'"));
    // show is false: the title is already set once FormCreate has run.
    open(9, QStringLiteral("ADMIN"), false);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" - Societe : Non renseignee")))
        << window->windowTitle().toStdString();
}

TEST_F(MainWindowTest, DailyScheduleIsOffAfterEveryStartAndRunsOncePerDay)
{
    IniSettings ini(config().programDir);
    // The stored schedule is on at 07:30 before the start.
    ini.setSynchroAutoActif(true);
    ini.setSynchroAutoHeure(QStringLiteral("07:30"));
    open(9, QStringLiteral("ADMIN"));
    auto *check = w<QCheckBox>("chkSyncAuto");
    auto *picker = w<QTimeEdit>("dtpHeureSyncAuto");
    // After the start, the check box is off and hidden along with its picker; the picker keeps
    // 07:30 while the ini flag is switched off.
    EXPECT_FALSE(check->isChecked());
    EXPECT_FALSE(check->isVisible());
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(picker->time(), QTime(7, 30));
    EXPECT_FALSE(ini.synchroAutoActif()) << "the stored schedule is switched off";
    EXPECT_EQ(ini.synchroAutoHeure(), QStringLiteral("07:30"));

    // A tick with the schedule off gives no run.
    window->TimerSyncAutoTick();
    const auto runs = [this] {
        const QStringList logs = logLines(dm());
        return std::count_if(logs.begin(), logs.end(), [](const QString &l) {
            return l.startsWith(QStringLiteral("SYNCHRO|Declenchement synchro automatique planifiee"));
        });
    };
    EXPECT_EQ(runs(), 0);

    check->setChecked(true);
    // Sets the picker to the current minute of the data module's clock, so the schedule is due.
    picker->setTime(QTime::fromString(dm().now().time().toString(QStringLiteral("HH:mm")), QStringLiteral("HH:mm")));
    window->TimerSyncAutoTick();
    // Two ticks in the same minute give a single run.
    window->TimerSyncAutoTick();
    EXPECT_EQ(runs(), 1);
    EXPECT_TRUE(dialogs.shown().empty()) << "an automatic run shows nothing";
}

TEST_F(MainWindowTest, ClearingTheClientNameAsksFirstAndStoresAnEmptyText)
{
    open(9);
    insertAccount(QStringLiteral("FR7610278060440002037450180"), QStringLiteral("checking"),
                  QStringLiteral("Crédit Mutuel"), QString());
    window->RafraichirFenetreComptes();
    // With no row selected, the button only tells the user to select one.
    window->BtnRenseignerSocieteClick();
    EXPECT_EQ(lastShown(), QStringLiteral("Sélectionne d'abord un compte bancaire dans la grille."));

    window->grilleComptes()->vue()->selectRow(0);
    // The answer padded with spaces is stored trimmed, and the selection stays on row 0.
    dialogs.answerText(QStringLiteral("  SCI Les Tilleuls "));
    window->BtnRenseignerSocieteClick();
    const auto stored = [this] {
        return SqlQuery::scalar(dm().UnConnection_dossier(), QStringLiteral("SELECT client_raison_sociale FROM T_COMPTES"));
    };
    EXPECT_EQ(stored().toString(), QStringLiteral("SCI Les Tilleuls"));
    EXPECT_EQ(window->grilleComptes()->ligneCourante(), 0);

    // Scripted answers are used in call order: the blank text, then "no" to the confirmation it
    // triggers, so the stored name is kept.
    dialogs.answerText(QStringLiteral("   "));
    dialogs.answerYesNo(false);
    window->BtnRenseignerSocieteClick();
    EXPECT_EQ(stored().toString(), QStringLiteral("SCI Les Tilleuls"));
    // An empty answer that is confirmed stores an empty text, not NULL, as isValid shows.
    dialogs.answerText(QString());
    dialogs.answerYesNo(true);
    window->BtnRenseignerSocieteClick();
    EXPECT_EQ(lastShown(), QStringLiteral("Le nom société/client est vide. Confirmer l'effacement ?"));
    EXPECT_TRUE(stored().isValid());
    EXPECT_EQ(stored().toString(), QString());
}

TEST_F(MainWindowTest, WindowsOpenWithTheInactivityCountSuspended)
{
    open(9, QStringLiteral("ADMIN"));
    int suspendedInside = -1;
    // The hook runs while the logs window is open, reads the suspension count and closes that
    // window so that click() returns.
    whenModalShown(QStringLiteral("TFormLogsModal"), [&](QWidget *logs) {
        suspendedInside = window->FSuspensionInactivite();
        logs->close();
    });
    w<QPushButton>("FBtnLogsModal")->click();
    // The count is 1 inside the window and back to 0 after it.
    EXPECT_EQ(suspendedInside, 1);
    EXPECT_EQ(window->FSuspensionInactivite(), 0);

    // With no row chosen, the statements window is asked for with an empty IBAN and without the
    // full history.
    window->BtnRelevesClick();
    EXPECT_EQ(opened, QStringList{QStringLiteral("releves:")});
}

TEST_F(MainWindowTest, CompanyButtonBelowLevelNineIsRefusedAndLogged)
{
    open(8);
    window->BtnSocieteClick();
    EXPECT_EQ(lastShown(), QStringLiteral("Identification societe reservee au niveau 9 (administrateur)."));
    // The refusal is the newest log line.
    EXPECT_EQ(logLines(dm()).constFirst(),
              QStringLiteral("DROITS|Tentative d'ouverture Identification societe refusee pour COMPTABLE|REFUSE|Societe"));
}

TEST_F(MainWindowTest, TokenToolWritesTheExchangeAndKeepsTheToken)
{
    open(9);
    // Cleared so the test can see the tool fill it again.
    w<QLineEdit>("Edit2")->clear();
    window->Button2Click();
    const QString memo = window->memo1()->toPlainText();
    // memo1 starts with the status line of the token request.
    EXPECT_TRUE(memo.startsWith(QStringLiteral("response status code = 201"))) << memo.toStdString();
    EXPECT_FALSE(w<QLineEdit>("Edit2")->text().isEmpty());
    EXPECT_TRUE(window->memoReponse()->toPlainText().contains(QStringLiteral("access_token")));

    // The simulator answers 401 on the token path, and the memo reports that status.
    sim.addFault(bridgesim::FaultRule::statusCode("/v3/aggregation/authorization/token", 401, 1));
    window->Button2Click();
    EXPECT_TRUE(window->memo1()->toPlainText().contains(QStringLiteral("Response Status Code = 401")));
}

TEST_F(MainWindowTest, NarrowWindowKeepsEveryTextReadable)
{
    open(9, QStringLiteral("ADMIN"));
    listAccounts();
    // The window is returned to normal before resizing; it must then be exactly 700 x 500 with no
    // clipped text.
    window->showNormal();
    window->resize(700, 500);
    QApplication::processEvents();
    EXPECT_EQ(window->size(), QSize(700, 500));
    EXPECT_TRUE(clippedTexts(window.get()).isEmpty()) << clippedTexts(window.get()).join(QLatin1Char(',')).toStdString();
    saveScreenshot(window.get(), QStringLiteral("main_window_narrow"));
}

TEST_F(MainWindowTest, BankListShowsTheCatalogueAndItsCacheCanBeRebuilt)
{
    open(9, QStringLiteral("ADMIN"));
    QString resume;
    int rows = 0;
    // Runs while the modal bank list is open: it reads the summary and the row count, then resets
    // the cache twice before closing the list.
    whenModalShown(QStringLiteral("FormListeBanques"), [&](QWidget *w) {
        resume = w->findChild<QLabel *>(QStringLiteral("LabelResume"))->text();
        auto *list = static_cast<BankListWindow *>(w);
        rows = list->lignes();
        EXPECT_TRUE(clippedTexts(w).isEmpty()) << clippedTexts(w).join(QLatin1Char(',')).toStdString();
        saveScreenshot(w, QStringLiteral("bank_list"));
        // Each reset asks for confirmation, hence a scripted yes before each.
        dialogs.answerYesNo(true);
        list->BtnResetCacheBanquesClick();
        // Provider requests now fail with 500, so the second reset must keep the old rows and say
        // so.
        sim.addFault(bridgesim::FaultRule::statusCode("/v3/providers", 500, 10));
        dialogs.answerYesNo(true);
        list->BtnResetCacheBanquesClick();
        EXPECT_EQ(list->lignes(), rows) << "the old cache is kept when Bridge cannot be reached";
        w->close();
    });
    window->Button1Click();
    // The summary starts with two spaces and says the banks were checked against Bridge.
    EXPECT_TRUE(resume.startsWith(QStringLiteral("  ")) && resume.contains(QStringLiteral("banques verifiees depuis Bridge")))
        << resume.toStdString();
    EXPECT_GT(rows, 0);
    const QStringList texts = dialogs.texts();
    // The successful reset reports the row count read before it.
    EXPECT_TRUE(texts.contains(QStringLiteral("Cache reinitialise : ") + QString::number(rows)
                               + QStringLiteral(" banques rechargees.")))
        << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(texts.constLast(), QStringLiteral("Bridge injoignable : le cache existant a ete conserve."));
    EXPECT_EQ(window->FSuspensionInactivite(), 0);
}

TEST_F(MainWindowTest, AnAccountWhoseBalanceIsNotExplainedIsMarkedWithTheFigures)
{
    open(9, QStringLiteral("ADMIN"));
    const QString ecart = QStringLiteral("FR7630004000031234567890143");
    const QString explique = QStringLiteral("FR7630004000031234567890144");
    insertAccount(ecart, QStringLiteral("checking"), QStringLiteral("Banque A"), QString());
    insertAccount(explique, QStringLiteral("checking"), QStringLiteral("Banque B"), QString());
    // Makes sure the controls table exists before rows are inserted.
    ControleSoldes::EnsureTable(dm().UnConnection_dossier());
    // The latest control decides: a difference found earlier and explained since is no mark.
    for (const auto &[iban, statut, ecartMontant] :
         { std::tuple{ ecart, "REFERENCE", 0.0 }, std::tuple{ ecart, "ECART", -20.15 },
           std::tuple{ explique, "ECART", 5.0 }, std::tuple{ explique, "OK", 0.0 } })
        SqlQuery(
            dm().UnConnection_dossier(),
            QStringLiteral("INSERT INTO T_CONTROLES_SOLDES (iban, statut, solde_precedent, solde_banque, "
                           "mouvements, ecart) VALUES (:i, :s, 100, 79.85, -50, :e)"))
            .bind(QStringLiteral(":i"), iban)
            .bind(QStringLiteral(":s"), QString::fromLatin1(statut))
            .bind(QStringLiteral(":e"), ecartMontant)
            .exec();
    // The model reads the controls only when refreshed.
    window->grilleComptes()->Rafraichir(dm());

    const ComptesModel *m = window->grilleComptes()->modele();
    const int colIban = m->colonne(QStringLiteral("iban"));
    const int marque = rowOf(QStringLiteral("iban"), ecart);
    const int nette = rowOf(QStringLiteral("iban"), explique);
    ASSERT_GE(marque, 0);
    ASSERT_GE(nette, 0);
    // The figures come from the latest row, which is ECART: previous balance 100.00, bank balance
    // 79.85, variation 79.85 - 100 = -20.15, recorded movements -50.00, and the stored ecart
    // -20.15. For the other account, the OK row inserted after its ECART row leaves no mark.
    EXPECT_EQ(
        m->ecartSolde(marque),
        QStringLiteral("Ecart de solde IBAN ") + ecart
            + QStringLiteral(" : solde banque 100.00 -> 79.85 (variation -20.15), mouvements enregistres "
                             "-50.00, ecart -20.15"));
    EXPECT_TRUE(m->index(marque, colIban).data(Qt::ToolTipRole).toString().startsWith(m->ecartSolde(marque)));
    // The mark is a red decoration plus a tooltip on the IBAN cell; an unmarked cell's tooltip is
    // just its IBAN.
    EXPECT_EQ(m->index(marque, colIban).data(Qt::DecorationRole).value<QColor>(), QColor(220, 53, 69));
    EXPECT_EQ(m->index(marque, colIban).data(Qt::DisplayRole).toString(), ecart)
        << "the IBAN itself is unchanged";
    EXPECT_TRUE(m->ecartSolde(nette).isEmpty());
    EXPECT_FALSE(m->index(nette, colIban).data(Qt::DecorationRole).isValid());
    EXPECT_EQ(m->index(nette, colIban).data(Qt::ToolTipRole).toString(), explique);
}

TEST_F(MainWindowTest, AnAccountWhoseConnectionNeedsItsHolderIsMarkedWithWhatToDo)
{
    open(9, QStringLiteral("ADMIN"));
    const QString coupe = QStringLiteral("FR7616958000014712039856118");
    const QString sain = QStringLiteral("FR7630004000031234567890144");
    insertAccount(coupe, QStringLiteral("checking"), QStringLiteral("Qonto"), QString());
    insertAccount(sain, QStringLiteral("checking"), QStringLiteral("Banque B"), QString());
    // Only the first account gets a connection state.
    SqlQuery::run(dm().UnConnection_dossier(),
                  QStringLiteral("UPDATE T_COMPTES SET item_id_bridge = '8100003', connexion_statut = 1010, "
                                 "connexion_statut_info = 'SCA_REQUIRED', connexion_statut_description = "
                                 "'Authentification forte requise' WHERE iban = '")
                      + coupe + QStringLiteral("'"));
    window->grilleComptes()->Rafraichir(dm());

    const ComptesModel *m = window->grilleComptes()->modele();
    const int colBanque = m->colonne(QStringLiteral("nom_banque"));
    const int marque = rowOf(QStringLiteral("iban"), coupe);
    const int nette = rowOf(QStringLiteral("iban"), sain);
    ASSERT_GE(marque, 0);
    ASSERT_GE(nette, 0);
    // The bank cell's tooltip gives the status code, info and description, and tells the holder to
    // authenticate again.
    const QString infobulle = m->index(marque, colBanque).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(infobulle.contains(QStringLiteral("statut 1010 SCA_REQUIRED : Authentification forte requise")))
        << infobulle.toStdString();
    EXPECT_TRUE(infobulle.contains(QStringLiteral("s'authentifier de nouveau"))) << infobulle.toStdString();
    // An orange decoration (255,128,0) on the bank cell, while the bank name itself is unchanged.
    EXPECT_EQ(m->index(marque, colBanque).data(Qt::DecorationRole).value<QColor>(), QColor(255, 128, 0));
    EXPECT_EQ(m->index(marque, colBanque).data(Qt::DisplayRole).toString(), QStringLiteral("Qonto"));
    EXPECT_TRUE(m->connexionARetablir(nette).isEmpty());
    EXPECT_FALSE(m->index(nette, colBanque).data(Qt::DecorationRole).isValid());
    // The raw state columns stay out of sight: the mark says it.
    const auto *vue = window->findChild<QTableView *>(QStringLiteral("cxGridComptes"));
    ASSERT_TRUE(vue);
    // These raw columns feed the mark and are hidden in the view.
    for (const char *champ : {"connexion_statut", "connexion_statut_info", "connexion_statut_description",
                              "connexion_rafraichissement"})
        EXPECT_TRUE(vue->isColumnHidden(m->colonne(QString::fromLatin1(champ)))) << champ;
    saveScreenshot(window.get(), QStringLiteral("main_window_connexion_a_retablir"));

    // Back to OK: the mark goes.
    SqlQuery::run(dm().UnConnection_dossier(), QStringLiteral("UPDATE T_COMPTES SET connexion_statut = NULL"));
    // With a NULL status, the refresh removes the mark.
    window->grilleComptes()->Rafraichir(dm());
    EXPECT_FALSE(m->index(rowOf(QStringLiteral("iban"), coupe), colBanque).data(Qt::DecorationRole).isValid());
}

namespace {

// Starts an SMTP relay and points the configuration at it, so the mail sent by the real link
// action can be read back from relay.
class MainWindowLienTest : public MainWindowTest
{
protected:
    void preparerConfiguration() override
    {
        // If the relay failed to start, the test stops with the relay's error.
        ASSERT_TRUE(relay.running()) << relay.startError().toStdString();
        relay.configure(config());
    }
    SmtpRelay relay;
};

} // namespace

// "Ajouter cpte bancaire" on an account whose consent ends in 3 days: the user accepts
// the renewal, picks the owner, and the link sent renews that very connection.
TEST_F(MainWindowLienTest, TheLinkActionRenewsTheSelectedAccountsConnection)
{
    const QString iban = QStringLiteral("FR7630004008120001045237855");
    // The consent ends in 3 days, inside the 10-day window, so the link action proposes a renewal.
    insertAccount(iban, QStringLiteral("checking"), QStringLiteral("BNP Paribas"),
                  dm().now().date().addDays(3).toString(Qt::ISODate));
    // Gives the account a Bridge item id and account id; the connect session must carry that item
    // id.
    SqlQuery::run(dm().UnConnection_dossier(),
                  QStringLiteral("UPDATE T_COMPTES SET item_id_bridge = '8100502', account_id_bridge = '41000502'"));
    open(9, QStringLiteral("ADMIN"), true, true);
    window->grilleComptes()->Rafraichir(dm());
    auto *edit2 = w<QLineEdit>("Edit2");
    ASSERT_TRUE(edit2);
    // Fills Edit2 with a real token for the simulator's user.
    edit2->setText(BridgeTransport(dm()).ObtenirTokenBridge({}, sim.externalUserId()));
    auto *vue = window->findChild<QTableView *>(QStringLiteral("cxGridComptes"));
    ASSERT_TRUE(vue);
    // Makes the account's row current by selecting its column 1 cell.
    vue->setCurrentIndex(vue->model()->index(rowOf(QStringLiteral("iban"), iban), 1));

    // The scripted yes accepts the renewal.
    dialogs.answerYesNo(true);
    bool choisi = false;
    whenModalShown(QStringLiteral("TFormBridgeProprietaires"), [&](QWidget *fenetre) {
        auto *email = fenetre->findChild<QLineEdit *>(QStringLiteral("EditEmail"));
        ASSERT_TRUE(email);
        // Waits for the owner email to be prefilled from the account's client email before
        // choosing.
        ASSERT_TRUE(waitFor([&] { return email->text() == QStringLiteral("x@y.fr"); }));
        fenetre->findChild<QLineEdit *>(QStringLiteral("EditNom"))->setText(QStringLiteral("SAS Titulaire"));
        fenetre->findChild<QPushButton *>(QStringLiteral("BtnSelectionner"))->click();
        choisi = true;
    });
    auto *bouton = w<QPushButton>("button3");
    ASSERT_TRUE(bouton);
    ASSERT_TRUE(bouton->isEnabled());
    bouton->click();
    EXPECT_TRUE(choisi);

    const QStringList textes = dialogs.texts();
    ASSERT_FALSE(textes.isEmpty());
    // The first box names the account and says its consent is to be renewed.
    EXPECT_TRUE(textes.front().startsWith(QStringLiteral("Compte ") + iban + QStringLiteral(" : consentement a renouveler")))
        << textes.join(QLatin1Char('|')).toStdString();
    const auto requests = sim.requestsTo("/v3/aggregation/connect-sessions");
    ASSERT_EQ(requests.size(), 1u);
    // Exactly one connect session is sent, with the item id as a number although it is stored as
    // text, and with reauthentication forced.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              (nlohmann::json{{"user_email", "x@y.fr"}, {"item_id", 8100502}, {"force_reauthentication", true}}));
    const auto mails = relay.messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].rcptTos, QStringList{QStringLiteral("x@y.fr")});
    // Exactly one mail goes only to the owner and contains the URL of the session just created;
    // the last box confirms it.
    EXPECT_TRUE(mails[0].body.contains(QString::fromStdString(sim.connectSessions().back().url)));
    EXPECT_EQ(textes.constLast(), QStringLiteral("Lien d'autorisation bancaire envoye a x@y.fr"));
}

TEST_F(MainWindowTest, AnOfficesAccountsListPutsThoseToActOnFirstSortsAndSearches)
{
    open(9, QStringLiteral("ADMIN"));
    const struct
    {
        const char *iban, *banque, *client, *fin;
    } comptes[] = {
        { "FR7610000000000000000000001", "Banque Alpha", "SARL Dupont", "2030-01-01" },
        { "FR7620000000000000000000002", "Banque Alpha", "Boulangerie Lefèvre",
          "2020-06-30" }, // consent ended
        { "FR7630000000000000000000003", "Crédit Agricole", "Garage Martin", "2029-03-01" },
        { "FR7640000000000000000000004", "Société Générale", "Cabinet Élise", "2031-12-31" },
        { "FR7650000000000000000000005", "Qonto", "Pharmacie Durand", "2028-11-15" }, // connection to restore
    };
    for (const auto &c : comptes) {
        insertAccount(QString::fromLatin1(c.iban), QStringLiteral("checking"), QString::fromUtf8(c.banque),
                      QString::fromLatin1(c.fin));
        SqlQuery(dm().UnConnection_dossier(),
                 QStringLiteral("UPDATE T_COMPTES SET client_raison_sociale = :c WHERE iban = :i"))
            .bind(QStringLiteral(":c"), QString::fromUtf8(c.client))
            .bind(QStringLiteral(":i"), QString::fromLatin1(c.iban))
            .exec();
    }
    // Account 5 gets a connection state that needs its holder.
    SqlQuery::run(
        dm().UnConnection_dossier(),
        QStringLiteral("UPDATE T_COMPTES SET item_id_bridge = '8100003', connexion_statut = 1010, "
                       "connexion_statut_info = 'SCA_REQUIRED' WHERE iban = 'FR7650000000000000000000005'"));
    window->RafraichirFenetreComptes();
    GrilleComptes *grille = window->grilleComptes();
    // Lists the visible rows in model row order, each as the last digit of its IBAN; the search
    // hides rows in the view rather than removing them from the model.
    const auto ibans = [&] {
        QStringList out;
        for (int r = 0; r < grille->modele()->rowCount(); ++r) {
            if (!grille->vue()->isRowHidden(r))
                out << grille->modele()->valeur(r, QStringLiteral("iban")).toString().right(1);
        }
        return out;
    };
    // Traced: 2 (ended consent) and 5 (connection to restore) come first, then by bank and IBAN,
    // giving 1, 3, 4.
    EXPECT_EQ(ibans(),
              (QStringList{ QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("1"),
                            QStringLiteral("3"), QStringLiteral("4") }))
        << "ended consent and connection to restore first, then by bank and IBAN";

    // Dates sort as dates (shown dd/mm/yyyy), then the third click gives the first order back.
    QHeaderView *entete = grille->vue()->horizontalHeader();
    const int colFin = grille->modele()->colonne(QStringLiteral("date_fin_consentement"));
    // Ascending end dates 2020, 2028, 2029, 2030 and 2031 give 2, 5, 3, 1, 4.
    entete->setSortIndicator(colFin, Qt::AscendingOrder);
    EXPECT_EQ(ibans(),
              (QStringList{ QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("3"),
                            QStringLiteral("1"), QStringLiteral("4") }));
    entete->setSortIndicator(colFin, Qt::DescendingOrder);
    EXPECT_EQ(ibans().constFirst(), QStringLiteral("4"));
    window->RafraichirFenetreComptes();
    EXPECT_EQ(ibans().constFirst(), QStringLiteral("4")) << "a reload keeps the order chosen";
    // Sort column -1 clears the sort and restores the default order, with 2 first.
    entete->setSortIndicator(-1, Qt::AscendingOrder);
    EXPECT_EQ(ibans().constFirst(), QStringLiteral("2"));

    // The search ignores case, accents and spaces, over IBAN, bank and client.
    const struct
    {
        const char *saisie;
        QStringList attendus;
    } recherches[] = {
        { "societe generale", { QStringLiteral("4") } },
        { "LEFEVRE", { QStringLiteral("2") } },
        { "elise", { QStringLiteral("4") } },
        { "FR76 3000", { QStringLiteral("3") } },
        { "alpha dupont", { QStringLiteral("1") } },
        { "inconnu", {} },
        { "",
          { QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("1"), QStringLiteral("3"),
            QStringLiteral("4") } },
    };
    // Each search text must leave only the expected rows; an empty text shows all five in the
    // default order.
    for (const auto &r : recherches) {
        grille->recherche()->setText(QString::fromUtf8(r.saisie));
        EXPECT_EQ(ibans(), r.attendus) << r.saisie;
    }
    grille->recherche()->setText(QStringLiteral("qonto"));
    // The search text stays applied after a reload.
    window->RafraichirFenetreComptes();
    EXPECT_EQ(ibans(), QStringList{ QStringLiteral("5") }) << "the search holds over a reload";

    // Enter opens the account as a double click does.
    grille->vue()->setCurrentIndex(grille->modele()->index(
        rowOf(QStringLiteral("iban"), QStringLiteral("FR7650000000000000000000005")), 1));
    // Account 5 is not a card, so Return on it opens the statements with the full history.
    QKeyEvent entree(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(grille->vue(), &entree);
    EXPECT_EQ(opened, QStringList{ QStringLiteral("releves:FR7650000000000000000000005:complet") });

    // The grid must own exactly these two shortcuts.
    QStringList raccourcis;
    for (const QShortcut *r : grille->findChildren<QShortcut *>())
        raccourcis << r->key().toString();
    raccourcis.sort();
    EXPECT_EQ(raccourcis, (QStringList{ QStringLiteral("Ctrl+F"), QStringLiteral("F5") }));
    // F5 reads the accounts again.
    insertAccount(QStringLiteral("FR7660000000000000000000006"), QStringLiteral("checking"),
                  QStringLiteral("Qonto"), QString());
    // The search text set above still applies, so the new account 6, which matches it, appears
    // after 5.
    emit grille->actualisationDemandee();
    EXPECT_EQ(ibans(), (QStringList{ QStringLiteral("5"), QStringLiteral("6") }));

    // Clears the search so every row is in the clipping check and the screenshot.
    grille->recherche()->clear();
    window->showNormal();
    window->resize(1366, 700);
    QApplication::processEvents();
    EXPECT_TRUE(clippedTexts(window.get()).isEmpty())
        << clippedTexts(window.get()).join(QLatin1Char(',')).toStdString();
    saveScreenshot(window.get(), QStringLiteral("main_window_1366x768"));
}
