/*
 * Tests of the progress window shown while statements and card exports run. The fixture inserts
 * three accounts of two lines each and opens the statements window on its result grid, with the
 * export folder pointed at the output directory. surveiller starts a zero-interval timer that, on
 * each turn of the event loop, looks for the visible progress window among the top-level widgets
 * and runs a test action on it. The tests use that action to record the successive label texts, to
 * click Annuler at a chosen account, or to check that the button is off during recording. They
 * then check the folder, T_EXPORTS, the export stamps, the dialogs and the log lines.
 */
#include "cards/ui/FormCartesBancairesModal.h"
#include "export/SuiviExport.h"
#include "export/ui/FenetreProgressionExport.h"
#include "export/ui/FormRelevesBancairesModal.h"
#include "ui_data/DataWindowTest.h"

#include <QPainter>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QTimer>

#include <functional>

namespace {

// One IBAN per account, in insertion order; the progress texts name them, so the expected lists
// depend on this order.
const QStringList kIbans
    = { QStringLiteral("FR7630004000031234567890143"), QStringLiteral("FR7611111000011111111111111"),
        QStringLiteral("FR7622222000022222222222222") };

// Three current accounts of two lines each, the statements window on its result page at
// a laptop's size, and a watcher that acts on the progress window while an export runs
// (the export handles the window's events between its accounts).
class ExportProgressionWindowTest : public DataWindowTest
{
protected:
    void SetUp() override
    {
        DataWindowTest::SetUp();
        loginAs(7);
        // n counts across all accounts, so the six lines get ids l1 to l6 and amounts -11 to -16,
        // while i gives each account two dates that differ only in their last digit.
        int n = 0;
        for (const QString &iban : kIbans) {
            const qint64 c = compte(iban);
            m_comptes << c;
            for (int i = 0; i < 2; ++i) {
                ++n;
                ecriture(c, iban, QStringLiteral("l%1").arg(n), QStringLiteral("2024-01-1%1").arg(i),
                         -10.0 - n);
            }
        }
    }

    std::unique_ptr<FenetreEcritures> ouvrirResultat()
    {
        auto w = ouvrir(TFormRelevesBancairesModal::Genre());
        // 1366 x 768 less the task bar and the title bar.
        w->resize(1366, 700);
        // BtnGo leads to the result grid that the tests count with lignes; the folder field is
        // then set to outDir, so files land where the checks look.
        cliquer(*w, QStringLiteral("BtnGo"));
        widget<QLineEdit>(*w, QStringLiteral("EditRepertoire"))->setText(outDir());
        return w;
    }

    // AAction runs each time the event loop turns while the progress window is shown.
    void surveiller(const std::function<void(FenetreProgressionExport &)> &AAction)
    {
        // Parenting the timer to m_contexte keeps each watcher alive until the fixture is
        // destroyed, and several watchers may run together.
        auto *veille = new QTimer(&m_contexte);
        // A zero interval fires whenever the loop is free, including the turns the export takes
        // between accounts, so the action runs many times on the same text.
        veille->setInterval(0);
        // AAction is captured by value, so the callback stays valid after surveiller returns.
        QObject::connect(veille, &QTimer::timeout, &m_contexte, [AAction] {
            for (QWidget *fenetre : QApplication::topLevelWidgets()) {
                auto *progression = qobject_cast<FenetreProgressionExport *>(fenetre);
                // Hidden windows and other top-level widgets are skipped, so the action only ever
                // sees the progress window while it is shown.
                if (progression && progression->isVisible())
                    AAction(*progression);
            }
        });
        veille->start();
    }

    static QString texte(FenetreProgressionExport &p)
    {
        return p.findChild<QLabel *>(QStringLiteral("LabelProgressionExport"))->text();
    }

    static QPushButton *bouton(FenetreProgressionExport &p)
    {
        return p.findChild<QPushButton *>(QStringLiteral("BtnAnnulerExport"));
    }

    // The window with the progress window over it, as the user sees them.
    static void photographier(QWidget &AFenetre, QWidget &AProgression, const QString &ANom)
    {
        const QString dossier
            = QProcessEnvironment::systemEnvironment().value(QStringLiteral("TRESOLINE_SCREENSHOT_DIR"));
        // Screenshots are only taken when TRESOLINE_SCREENSHOT_DIR is set; otherwise the call does
        // nothing.
        if (dossier.isEmpty())
            return;
        QDir().mkpath(dossier);
        QPixmap image = AFenetre.grab();
        QPainter peintre(&image);
        // Top-level geometries are both in screen coordinates, so their difference places the
        // progress window over the main window's image.
        peintre.drawPixmap(AProgression.geometry().topLeft() - AFenetre.geometry().topLeft(),
                           AProgression.grab());
        peintre.end();
        image.save(dossier + QLatin1Char('/') + ANom + QStringLiteral(".png"));
    }

    int exportees()
    {
        // An exported line is one with a date_export stamp; every line from SetUp starts without
        // one.
        return compter(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL"));
    }

    QObject m_contexte; // the watchers end with the test
    QList<qint64> m_comptes;
};

} // namespace

TEST_F(ExportProgressionWindowTest, AnnulerStopsTheExportBeforeItsFilesAreRecordedAndTheGridIsReadAgain)
{
    auto w = ouvrirResultat();
    // Six lines: three accounts of two lines each.
    ASSERT_EQ(lignes(*w), 6);
    QStringList textes;
    bool modale = false;
    surveiller([&](FenetreProgressionExport &p) {
        // Only a change of label text is recorded, so repeated timer ticks on the same text add
        // nothing.
        if (textes.isEmpty() || textes.constLast() != texte(p))
            textes << texte(p);
        // After the click, the label no longer starts with account 2/3, so later ticks return here
        // and the click happens only once.
        if (!texte(p).startsWith(QStringLiteral("Export en cours : compte 2/3")) || !bouton(p)->isEnabled())
            return;
        // The progress window must be both modal and the active modal widget at that moment.
        modale = p.isModal() && QApplication::activeModalWidget() == &p;
        photographier(*w, p, QStringLiteral("releves-export-progression"));
        bouton(p)->click();
        // The text right after the click is recorded as well; it is the cancellation-requested
        // text expected last.
        textes << texte(p);
    });
    // A line the grid does not show yet: the reload after the export must bring it.
    ecriture(m_comptes[0], kIbans[0], QStringLiteral("l9"), QStringLiteral("2024-01-20"), -1.0);
    // The click runs the export to its end before returning, and the watcher fires from within it.
    cliquer(*w, QStringLiteral("BtnExportCSV"));

    EXPECT_TRUE(modale) << "nothing but the progress window takes a click while the export runs";
    // No 3/3 text is expected, because Annuler was clicked at account 2/3.
    EXPECT_EQ(textes,
              (QStringList{ FenetreProgressionExport::texteLecture(),
                            QStringLiteral("Export en cours : compte 1/3 (") + kIbans[1] + QLatin1Char(')'),
                            QStringLiteral("Export en cours : compte 2/3 (") + kIbans[2] + QLatin1Char(')'),
                            FenetreProgressionExport::texteAnnulationDemandee() }));
    // Cancelling leaves the folder empty, temporary files included.
    EXPECT_EQ(QDir(outDir()).entryList(QDir::Files), QStringList()) << "no file, no temporary file";
    EXPECT_EQ(compter(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);
    EXPECT_EQ(exportees(), 0);
    EXPECT_EQ(
        dialogs.texts(),
        QStringList{ QStringLiteral("Export annule : aucun fichier livre, aucune ligne marquee exportee.") });
    const QStringList logs = journal(QStringLiteral("EXPORT_RELEVES"));
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_EQ(logs.constLast(),
              QStringLiteral(
                  "EXPORT_RELEVES|Export CSV releves annule par TESTEUR avant son enregistrement : aucun "
                  "fichier livre, aucune ligne marquee exportee|ANNULE|Releves"));
    // Seven rows: the six lines from SetUp plus l9, inserted before the export.
    EXPECT_EQ(lignes(*w), 7) << "the grid is read again after the export";
    EXPECT_EQ(w->findChildren<FenetreProgressionExport *>(), QList<FenetreProgressionExport *>())
        << "gone with the export";
}

TEST_F(ExportProgressionWindowTest, OnceTheRecordingStartedAnnulerIsOffAndTheExportEndsWhole)
{
    auto w = ouvrirResultat();
    bool vuEnregistrement = false;
    surveiller([&](FenetreProgressionExport &p) {
        // The action only runs while the label shows the recording text.
        if (texte(p) != FenetreProgressionExport::texteEnregistrement())
            return;
        vuEnregistrement = true;
        // At this stage the button must be disabled; neither the click nor reject, which Escape
        // would trigger, may stop the export.
        EXPECT_FALSE(bouton(p)->isEnabled());
        bouton(p)->click();
        p.reject(); // Escape
    });
    cliquer(*w, QStringLiteral("BtnExportOFX"));

    EXPECT_TRUE(vuEnregistrement);
    // One OFX file per account, and no .tmp file is left behind.
    EXPECT_EQ(fichiers(QStringLiteral("*.ofx")).size(), 3);
    EXPECT_EQ(QDir(outDir()).entryList({ QStringLiteral("*.tmp") }, QDir::Files), QStringList());
    EXPECT_EQ(exportees(), 6);
    ASSERT_FALSE(dialogs.texts().isEmpty());
    // The first dialog gives the line count, the file count, a CR LF and then the folder.
    EXPECT_EQ(dialogs.texts().constFirst(),
              QStringLiteral("6 ecriture(s) exportee(s) dans 3 fichier(s) OFX.\r\n") + outDir());
}

TEST_F(ExportProgressionWindowTest, TheCardsAccountingExportCountsItsCardsAndStopsTheSameWay)
{
    // Two card lines with no IBAN, compte_id 7 and 8, and account ids carte-7 and carte-8; the
    // progress text names the account id.
    for (qint64 carte : { 7, 8 }) {
        EcrituresFixture::Ecriture e = EcrituresFixture::ecriture(QStringLiteral("k%1").arg(carte), QString(),
                                                                  QStringLiteral("2024-01-25"), -5.0);
        e.compte_id = carte;
        e.account_type = QStringLiteral("card");
        e.account_id = QStringLiteral("carte-") + QString::number(carte);
        EcrituresFixture::insertEcriture(db(), e);
    }
    auto w = ouvrir(TFormCartesBancairesModal::Genre());
    cliquer(*w, QStringLiteral("BtnGo"));
    widget<QLineEdit>(*w, QStringLiteral("EditRepertoire"))->setText(outDir());
    QStringList textes;
    surveiller([&](FenetreProgressionExport &p) {
        if (textes.isEmpty() || textes.constLast() != texte(p))
            textes << texte(p);
        // Annuler is clicked as soon as account 2/2 is shown with the button still enabled.
        if (texte(p).startsWith(QStringLiteral("Export en cours : compte 2/2")) && bouton(p)->isEnabled())
            bouton(p)->click();
    });
    // The options dialog gets a journal code and an account number; its Exporter button lets the
    // export go on.
    whenModalShown(QStringLiteral("TFormExportComptableCartesOptions"), [](QWidget *options) {
        options->findChild<QLineEdit *>(QStringLiteral("FEditJournal"))->setText(QStringLiteral("BQ"));
        options->findChild<QLineEdit *>(QStringLiteral("FEditCompte511"))->setText(QStringLiteral("5110"));
        options->findChild<QPushButton *>(QStringLiteral("BtnExporter"))->click();
    });
    cliquer(*w, QStringLiteral("BtnExportComptable"));

    EXPECT_TRUE(textes.contains(QStringLiteral("Export en cours : compte 2/2 (carte-8)")))
        << textes.join(QLatin1Char('|')).toStdString();
    // The cancelled cards export leaves no file and no stamp, and is logged under its own
    // operation.
    EXPECT_EQ(QDir(outDir()).entryList(QDir::Files), QStringList());
    EXPECT_EQ(exportees(), 0);
    EXPECT_EQ(
        journal(QStringLiteral("EXPORT_CARTES_COMPTABLE")).constLast(),
        QStringLiteral("EXPORT_CARTES_COMPTABLE|Export comptable cartes annule par TESTEUR avant son "
                       "enregistrement : aucun fichier livre, aucune ligne marquee exportee|ANNULE|Cartes"));
}
