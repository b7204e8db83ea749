/*
 * Tests the Qt dialog layer and the slot error guard. It checks French button texts and No as the
 * default answer, CR LF turned into line breaks, a cancelled input box that keeps its value, and
 * modal windows dispatched by registered name. It also checks that SlotGuard shows and logs
 * exceptions instead of letting them escape, and that very long messages go into a scrolling box
 * that fits the screen with its buttons reachable. Each dialog test arms a callback with
 * whenModalShown before the blocking call. That callback reads the box, may save a screenshot,
 * then clicks or closes it so the call can return.
 */
#include "common/ui/BoiteMessageLongue.h"
#include "common/ui/QtFrenchTranslation.h"
#include "common/ui/QtUserDialogs.h"
#include "common/ui/SlotGuard.h"
#include "db/DbError.h"
#include "ui/UiTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <stdexcept>

namespace {

// Collects the texts of visible buttons with the '&' mnemonic markers removed, then sorts them so
// comparisons do not depend on layout order; for example "&Oui" and "&Non" give {"Non", "Oui"}.
QStringList buttonTexts(QWidget *box)
{
    QStringList texts;
    for (QAbstractButton *b : box->findChildren<QAbstractButton *>())
        if (b->isVisible())
            texts << b->text().remove(QLatin1Char('&'));
    texts.sort();
    return texts;
}

} // namespace

TEST(QtUserDialogsTest, QuestionUsesFrenchButtonsAndNoAsDefault)
{
    QtFrenchTranslation french;
    // The checks below expect French button texts, which only appear when the qtbase_fr catalogue
    // has loaded, so the test stops here otherwise.
    ASSERT_TRUE(french.loaded()) << "qtbase_fr missing: install qt6-translations-l10n";
    QtUserDialogs dialogs;
    QStringList seen;
    bool defaultIsNo = false;
    whenModalShown({}, [&](QWidget *box) {
        seen = buttonTexts(box);
        auto *mb = qobject_cast<QMessageBox *>(box);
        // The null check on mb keeps a non-QMessageBox from crashing the read; with No as the
        // default button, pressing Enter on the box answers No.
        defaultIsNo = mb && mb->defaultButton() == mb->button(QMessageBox::No);
        saveScreenshot(box, QStringLiteral("dialog_question_fr"));
        // Clicking Yes answers the question, so askYesNo must return true below.
        mb->button(QMessageBox::Yes)->click();
    });
    EXPECT_TRUE(dialogs.askYesNo(QStringLiteral("Tresoline"), QStringLiteral("Supprimer ?\r\nVraiment ?")));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Non"), QStringLiteral("Oui")}));
    EXPECT_TRUE(defaultIsNo);
}

TEST(QtUserDialogsTest, CrLfBecomesALineBreakAndStayOnTopWindowsCloseFirst)
{
    QtFrenchTranslation french;
    QtUserDialogs dialogs;
    int closed = 0;
    // The hook is counted so the test can prove it ran exactly once before the box appeared.
    dialogs.setBeforeShow([&] { ++closed; });
    QString text;
    whenModalShown({}, [&](QWidget *box) {
        text = qobject_cast<QMessageBox *>(box)->text();
        // Closing the box without a button is enough for inform to return.
        box->close();
    });
    dialogs.inform(QStringLiteral("Tresoline"), QStringLiteral("Export XLSX termine :\r\n/tmp/x.xlsx"));
    // Each "\r\n" pair has become a single "\n".
    EXPECT_EQ(text, QStringLiteral("Export XLSX termine :\n/tmp/x.xlsx"));
    EXPECT_EQ(closed, 1);
}

TEST(QtUserDialogsTest, InputBoxCancelKeepsTheProposedValue)
{
    QtFrenchTranslation french;
    QtUserDialogs dialogs;
    QStringList seen;
    whenModalShown({}, [&](QWidget *box) {
        seen = buttonTexts(box);
        saveScreenshot(box, QStringLiteral("dialog_input_fr"));
        // Closing the input box counts as Cancel, so inputText must return false and leave value
        // untouched.
        box->close();
    });
    QString value = QStringLiteral("SARL Dupont");
    EXPECT_FALSE(dialogs.inputText(QStringLiteral("Nom société / client"), QStringLiteral("Nom :"), value));
    EXPECT_EQ(value, QStringLiteral("SARL Dupont"));
    // On failure the found button texts are printed, joined with commas.
    EXPECT_TRUE(seen.contains(QStringLiteral("Annuler"))) << seen.join(QLatin1Char(',')).toStdString();
}

TEST(QtUserDialogsTest, RunModalCallsTheRegisteredWindowOnly)
{
    QtUserDialogs dialogs;
    int opened = 0;
    // Windows are looked up by their registered name; runModal with an unknown name returns false
    // without calling any factory, so opened stays at 1.
    dialogs.registerModal(QStringLiteral("TIdentificationSociete"), [&](QWidget *) {
        ++opened;
        return true;
    });
    EXPECT_TRUE(dialogs.runModal(QStringLiteral("TIdentificationSociete")));
    EXPECT_FALSE(dialogs.runModal(QStringLiteral("TInconnue")));
    EXPECT_EQ(opened, 1);
}

class SlotGuardTest : public UiTest
{
};

TEST_F(SlotGuardTest, DatabaseAndOtherErrorsAreLoggedAndShownNeverThrown)
{
    DataModule &dm = data();
    struct Case
    {
        std::function<void()> work;
        QString shown;
    };
    // Three kinds of throw are covered: a DbError, a standard exception, and an int that is not an
    // exception at all, for which only the generic "Erreur inattendue" can be shown.
    const std::vector<Case> cases = {
        {[] { throw DbError(QStringLiteral("no such table: T_X")); }, QStringLiteral("no such table: T_X")},
        {[] { throw std::runtime_error("disque plein"); }, QStringLiteral("disque plein")},
        {[] { throw 42; }, QStringLiteral("Erreur inattendue")},
    };
    for (const Case &c : cases) {
        // result starts true so that the false checked below can only come from SlotGuard::run.
        bool result = true;
        EXPECT_NO_THROW(result = SlotGuard::run(dm, QStringLiteral("Form2.Test"), c.work));
        EXPECT_FALSE(result);
        ASSERT_FALSE(dialogs.shown().empty());
        EXPECT_EQ(dialogs.shown().back().kind, QStringLiteral("error"));
        EXPECT_EQ(dialogs.shown().back().text, c.shown);
        // The first log line has the form kind|text|status|source, with the guarded slot's name as
        // the source.
        EXPECT_EQ(logLines(dm).constFirst(), QStringLiteral("ERREUR|") + c.shown + QStringLiteral("|ECHEC|Form2.Test"));
    }
    // Work that does not throw makes run return true and shows nothing, so the count of shown
    // dialogs stays at the three errors.
    EXPECT_TRUE(SlotGuard::run(dm, QStringLiteral("Form2.Test"), [] {}));
    EXPECT_EQ(dialogs.shown().size(), cases.size());
}

namespace {

// The consent alert of an accounting office: one line per account.
QString alerteDeuxCentsComptes()
{
    // Builds a header, 200 account lines and a footer, far more than one screen can hold.
    QString texte = QStringLiteral("ATTENTION : consentements a renouveler\r\n\r\n");
    // The first arg pads i to five digits with zeros, for example 7 gives 00007, so every account
    // line has the same length.
    for (int i = 0; i < 200; ++i)
        texte += QStringLiteral(
                     "FR76300040000312345678%1 - Banque Alpha - Cabinet client %2 : consentement expire "
                     "le 05/02/2024\r\n")
                     .arg(i, 5, 10, QLatin1Char('0'))
                     .arg(i);
    return texte + QStringLiteral("\r\nRenouvelez-les depuis la fenetre principale.");
}

} // namespace

TEST(QtUserDialogsTest, ALongMessageScrollsInADialogThatFitsTheScreenWithItsButtonsShown)
{
    QtFrenchTranslation french;
    QtUserDialogs dialogs;
    const QString alerte = alerteDeuxCentsComptes();
    const QRect ecran = QGuiApplication::primaryScreen()->availableGeometry();
    // At 1366 x 768 less a task bar, as on most laptops, and on the test screen.
    for (const QRect &place : { QRect(0, 0, 1366, 728), ecran }) {
        EXPECT_TRUE(BoiteMessageLongue::tropLongue(alerte, place, QApplication::font("QMessageBox")));
        // An oversized 700 x 4000 request must shrink to fit the area while leaving 40 pixels for
        // the title bar.
        const QSize taille = BoiteMessageLongue::tailleDans(QSize(700, 4000), place);
        EXPECT_LE(taille.height() + 40, place.height()) << "room for the title bar";
        EXPECT_LE(taille.width(), place.width());
    }
    // A two-line message must not count as too long in the same area.
    EXPECT_FALSE(BoiteMessageLongue::tropLongue(QStringLiteral("Synchronisation terminee.\r\n3 compte(s)"),
                                                QRect(0, 0, 1366, 728), QApplication::font("QMessageBox")));

    const struct
    {
        bool question;
        QString bouton;
    } cas[] = { { false, QStringLiteral("OK") }, { true, QStringLiteral("Oui") } };
    for (const auto &c : cas) {
        QString lu;
        QStringList boutons;
        bool boutonVisible = false;
        bool tientDansLEcran = false;
        whenModalShown(QStringLiteral("BoiteMessageLongue"), [&](QWidget *box) {
            auto *boite = qobject_cast<BoiteMessageLongue *>(box);
            ASSERT_NE(boite, nullptr);
            lu = boite->texte();
            // The box's whole geometry must lie inside the screen's available area.
            tientDansLEcran = ecran.contains(box->geometry());
            QAbstractButton *cible = nullptr;
            for (QAbstractButton *b : box->findChildren<QAbstractButton *>()) {
                boutons << b->text().remove(QLatin1Char('&'));
                if (b->text().remove(QLatin1Char('&')) == c.bouton) {
                    cible = b;
                    // A button counts as visible only if it is shown and its rectangle, mapped
                    // into box coordinates, lies wholly inside the box, so it is not cut off.
                    boutonVisible = b->isVisible()
                        && box->rect().contains(QRect(b->mapTo(box, QPoint(0, 0)), b->size()));
                }
            }
            if (!c.question)
                saveScreenshot(box, QStringLiteral("dialog_message_long"));
            // An ASSERT here only leaves the callback; the texts found are printed to show which
            // button was missing.
            ASSERT_NE(cible, nullptr) << boutons.join(QLatin1Char(',')).toStdString();
            cible->click();
        });
        if (c.question)
            EXPECT_TRUE(
                dialogs.askYesNo(QStringLiteral("Tresoline"), alerte + QStringLiteral("\r\nContinuer ?")));
        else
            dialogs.inform(QStringLiteral("Tresoline"), alerte);
        // The expected text is the whole alert, plus the question line when there is one, with CR
        // LF turned into LF, so any truncation fails the comparison.
        QString attendu = alerte + (c.question ? QStringLiteral("\r\nContinuer ?") : QString());
        attendu.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        EXPECT_EQ(lu, attendu) << "the documented text, whole";
        EXPECT_TRUE(tientDansLEcran);
        EXPECT_TRUE(boutonVisible) << c.bouton.toStdString();
        if (c.question) {
            // These texts are not sorted, so the order checked is the order findChildren returns,
            // Oui before Non.
            EXPECT_EQ(boutons, (QStringList{ QStringLiteral("Oui"), QStringLiteral("Non") }));
        }
    }
}
