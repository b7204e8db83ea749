/*
 * Widget tests for the start-up windows: the splash screen, the sync progress window and the terms
 * window. Each test builds the window, shows it, checks its fixed size, texts and flags, then uses
 * clippedTexts to make sure no label or button text is cut off. It then calls saveScreenshot,
 * which writes an image only when the screenshot directory variable is set. Only the terms test
 * needs the UiTest fixture, for its configuration and data module.
 */
#include "app/ui/SplashTresoline.h"
#include "app/ui/SyncProgressWindow.h"
#include "app/ui/TermsWindow.h"
#include "ui/UiTestSupport.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QTextBrowser>

TEST(SplashTest, EtatClampsThePercentageAndShowsTheText)
{
    TSplashTresoline splash;
    splash.show();
    EXPECT_EQ(splash.size(), QSize(520, 280));
    EXPECT_EQ(splash.statusText(), QStringLiteral("Chargement en cours..."));
    // Each pair is the percentage passed to Etat and the one expected back: -5 becomes 0 and 130
    // becomes 100, so Etat keeps progress within 0..100, while in-range values pass through
    // unchanged.
    const struct
    {
        int asked;
        int shown;
    } cases[] = {{10, 10}, {-5, 0}, {130, 100}, {90, 90}};
    for (const auto &c : cases) {
        splash.Etat(QStringLiteral("Ouverture de la base locale..."), c.asked);
        EXPECT_EQ(splash.progress(), c.shown) << c.asked;
    }
    // A last in-range call, so the status text is checked after an ordinary update and not after a
    // clamped one.
    splash.Etat(QStringLiteral("Ouverture de la base locale..."), 30);
    EXPECT_EQ(splash.statusText(), QStringLiteral("Ouverture de la base locale..."));
    // clippedTexts lists each visible label or button whose text is wider than its room; the list
    // is joined into the failure message so the clipped widgets are named.
    EXPECT_TRUE(clippedTexts(&splash).isEmpty()) << clippedTexts(&splash).join(QLatin1Char(',')).toStdString();
    saveScreenshot(&splash, QStringLiteral("splash"));
}

TEST(SyncProgressWindowTest, MarqueeWindowOverItsOwnerShowsEachStep)
{
    QMainWindow owner;
    owner.resize(900, 600);
    owner.show();
    // Parented to the owner, so the owner deletes it when the test ends and no explicit delete is
    // needed.
    auto *window = new SyncProgressWindow(&owner);
    window->show();
    EXPECT_EQ(window->size(), QSize(420, 120));
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    auto *bar = window->findChild<QProgressBar *>(QStringLiteral("FBarSync"));
    ASSERT_TRUE(bar);
    // A bar with maximum 0 shows Qt's busy indicator instead of a filled fraction.
    EXPECT_EQ(bar->maximum(), 0) << "a marquee bar has no range";
    EXPECT_EQ(window->step(), QStringLiteral("Initialisation..."));
    // A long step text, to check that the label has room for it or wraps; clippedTexts ignores
    // word-wrapped labels.
    window->setStep(QStringLiteral("Récupération des transactions FR7630006000011234567890189 (page 12)"));
    EXPECT_TRUE(clippedTexts(window).isEmpty());
    saveScreenshot(window, QStringLiteral("sync_progress"));
}

// Empty subclass so TEST_F can use UiTest's config(), data() and its TearDown check on prepared
// answers.
class TermsWindowTest : public UiTest
{
};

TEST_F(TermsWindowTest, TermsNameTheLicenseeAndLinkToTheOnlineTexts)
{
    // Set before the window is built; the three expected links are this base followed by a path.
    config().websiteUrl = QStringLiteral("https://www.tresoline.fr/");
    DataModule &dm = data();
    dm.session().renommerSociete(QStringLiteral("Cabinet Lefèvre & Associés"));
    TermsWindow window(dm, nullptr);
    window.show();
    const QString html = window.html();
    // The ampersand in the licensee name must reach the HTML escaped as &amp;.
    EXPECT_TRUE(html.contains(QStringLiteral("Cabinet Lefèvre &amp; Associés")));
    for (const QString &url : {QStringLiteral("https://www.tresoline.fr/conditions-generales-de-vente"),
                               QStringLiteral("https://www.tresoline.fr/conditions-generales-d-utilisation"),
                               QStringLiteral("https://www.tresoline.fr/confidentialite")})
        EXPECT_TRUE(html.contains(QStringLiteral("href=\"") + url + QLatin1Char('"'))) << url.toStdString();
    // Links in the text browser are opened outside the application rather than inside the window.
    EXPECT_TRUE(window.findChild<QTextBrowser *>()->openExternalLinks());
    EXPECT_TRUE(clippedTexts(&window).isEmpty()) << clippedTexts(&window).join(QLatin1Char(',')).toStdString();
    saveScreenshot(&window, QStringLiteral("terms"));
}
