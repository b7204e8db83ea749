/*
 * Helpers shared by the UI tests: screenshots on demand, synthetic typing, event-pumping waits,
 * automatic driving of modal dialogs, detection of clipped text and reading of the operations log.
 * The UiTest fixture connects the data module to its scripted dialogs and can log a user in at a
 * given access level. A modal dialog's exec blocks the code that opened it, so whenModalShown must
 * be armed before the click or call that opens the dialog; its polling timer then runs inside the
 * dialog's own event loop. Tests read messages through the fixture's dialogs and queue the answers
 * to questions there.
 */
#include "ui/UiTestSupport.h"

#include "db/SqlQuery.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTimer>

#include <memory>

// Does nothing and returns an empty string unless TRESOLINE_SCREENSHOT_DIR is set or when the
// widget is null. Otherwise it creates the directory if needed, pumps events so pending layout and
// painting reach the grab, and writes dir/name.png, for example dir/splash.png. A failed save is
// not reported.
QString saveScreenshot(QWidget *widget, const QString &name)
{
    const QString dir
        = QProcessEnvironment::systemEnvironment().value(QStringLiteral("TRESOLINE_SCREENSHOT_DIR"));
    if (dir.isEmpty() || !widget)
        return {};
    QDir().mkpath(dir);
    QApplication::processEvents();
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path);
    return path;
}

// Sends a key press and a key release for each character, with key code 0 and the character as the
// event text. sendEvent delivers each event at once, so the text goes through the widget's own key
// handling, which setText skips.
void typeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// Checks the predicate first and returns true as soon as it holds, so a condition that is already
// met costs no wait. Between checks it processes events for up to 20 ms. The timeout is tested
// only after a failed check, so the predicate runs at least once before false is returned.
bool waitFor(const std::function<bool()> &predicate, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A 10 ms timer owned by qApp polls the active modal widget. It matches a visible modal whose
// object name equals objectName, or any visible modal when objectName is empty. The action runs at
// most once, because the timer is stopped and scheduled for deletion before the action is called.
// If nothing matches before the timeout, a non-fatal failure is recorded.
void whenModalShown(const QString &objectName, std::function<void(QWidget *)> action, int timeoutMs)
{
    auto *poll = new QTimer(qApp);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    poll->setInterval(10);
    // The lambda captures by value because it runs after this function has returned; the start
    // time is held in a shared_ptr so every timer tick reads the same clock.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, started, objectName, action, timeoutMs] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && (objectName.isEmpty() || modal->objectName() == objectName)) {
            poll->stop();
            poll->deleteLater();
            // Called after the timer is stopped, so an action that clicks buttons or pumps events
            // cannot trigger a second match.
            action(modal);
            return;
        }
        if (started->elapsed() > timeoutMs) {
            poll->stop();
            poll->deleteLater();
            ADD_FAILURE() << "no modal window " << objectName.toStdString() << " appeared";
            // Closing whatever modal is open ends its exec, so the test that opened it can go on
            // and report the failure instead of hanging.
            if (modal)
                modal->close();
        }
    });
    poll->start();
}

QStringList clippedTexts(QWidget *window)
{
    // Activating the layout and pumping events first makes the geometry measured below final.
    if (window->layout())
        window->layout()->activate();
    QApplication::processEvents();
    QStringList clipped;
    // Labels that are hidden, word-wrapped, empty or rich text are skipped. Any other label counts
    // as clipped when the font's advance for its text is wider than its contents rectangle.
    for (QLabel *label : window->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(window) || label->wordWrap() || label->text().isEmpty()
            || label->textFormat() == Qt::RichText)
            continue;
        const int needed = QFontMetrics(label->font()).horizontalAdvance(label->text());
        if (needed > label->contentsRect().width())
            clipped << label->objectName() + QStringLiteral(" \"") + label->text() + QLatin1Char('"');
    }
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(window) || button->text().isEmpty())
            continue;
        QString text = button->text();
        // '&' marks a mnemonic and is not drawn, so it is left out of the measured width.
        text.remove(QLatin1Char('&'));
        // A push button needs its text plus a little frame; a check box its full hint.
        const int needed = qobject_cast<QPushButton *>(button)
            ? QFontMetrics(button->font()).horizontalAdvance(text) + 8
            : button->sizeHint().width();
        // One pixel of slack. For example, a push button whose text measures 60 px needs 68 and is
        // reported only when it is narrower than 67 px. Each entry reads as the object name
        // followed by the quoted text.
        if (needed > button->width() + 1)
            clipped << button->objectName() + QStringLiteral(" \"") + button->text() + QLatin1Char('"');
    }
    return clipped;
}

// Returns the rows of T_LOG_OPERATIONS with the newest first (log_id DESC), each as
// operation|message|resultat|source, the same shape the card tests compare against.
QStringList logLines(DataModule &dm)
{
    QStringList out;
    SqlQuery q(dm.UnConnection_dossier(),
               QStringLiteral(
                   "SELECT operation, message, resultat, source FROM T_LOG_OPERATIONS ORDER BY log_id DESC"));
    q.exec();
    while (q.next())
        out << q.text(0) + QLatin1Char('|') + q.text(1) + QLatin1Char('|') + q.text(2) + QLatin1Char('|')
                + q.text(3);
    return out;
}

void UiTest::SetUp()
{
    TempHomeTest::SetUp();
}

void UiTest::TearDown()
{
    // Every answer queued on dialogs must have been consumed. An answer left over means a question
    // the test expected was never asked.
    EXPECT_TRUE(dialogs.allAnswersUsed()) << "answers prepared for the user were not asked for";
    TempHomeTest::TearDown();
}

// Connects the fixture's dialogs to the module on every call, so messages and questions raised by
// the module are recorded there and take the queued answers.
DataModule &UiTest::data()
{
    DataModule &module = dm();
    module.setDialogs(&dialogs);
    return module;
}

// Inserts the user only when the login is new: ON CONFLICT DO NOTHING keeps an existing row as it
// is. The session is still opened at the level passed here, with the module's current rights.
void UiTest::loginAs(int niveau, const QString &login)
{
    DataModule &module = data();
    const QString nom = QStringLiteral("Testeur ") + login;
    SqlQuery(
        module.UnConnection_dossier(),
        QStringLiteral("INSERT INTO T_USERS (user_login, user_nom, user_email, cv, niveau_acces, "
                       "user_droits, user_actif) VALUES (:l, :n, 'testeur@example.fr', '', :v, 'TEST', 1) "
                       "ON CONFLICT DO NOTHING"))
        .bind(QStringLiteral(":l"), login)
        .bind(QStringLiteral(":n"), nom)
        .bind(QStringLiteral(":v"), niveau)
        .exec();
    SqlQuery id(module.UnConnection_dossier(),
                QStringLiteral("SELECT user_id FROM T_USERS WHERE user_login = :l"));
    id.bind(QStringLiteral(":l"), login).exec();
    // The user id is 0 when no row matches the login.
    const int userId = id.next() ? id.value(0).toInt() : 0;
    module.session().ouvrir({ userId, login, nom, niveau, module.user_courant_droits() });
}
