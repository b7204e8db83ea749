/*
 * Shows the program's user dialogs with Qt. Each public call first runs prepare, which fires the
 * optional before-show hook and removes any override cursor, then parents its dialog to
 * ownerWidget. The message calls turn CR LF into LF and go through montrer. montrer uses a
 * standard message box, or a scrolling BoiteMessageLongue when the text would be too tall for the
 * owner's screen. Named modal windows are stored in m_modals by registerModal and opened later by
 * runModal, which passes them the current owner.
 */
#include "common/ui/QtUserDialogs.h"

#include "common/ui/BoiteMessageLongue.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

namespace {

// The documented texts use CR LF line breaks; Qt's labels want bare LF.
QString lignes(const QString &text)
{
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return out;
}

QRect placeEcran(const QWidget *AOwner)
{
    // The owner's screen is preferred, then the primary screen. With no screen at all, a fixed
    // rectangle still gives tropLongue a place to measure against.
    const QScreen *ecran = AOwner && AOwner->screen() ? AOwner->screen() : QGuiApplication::primaryScreen();
    return ecran ? ecran->availableGeometry() : QRect(0, 0, 1366, 728);
}

// A message box grows with its text and would put its buttons off the screen: a long
// text scrolls in a dialog that fits. Returns the button pressed.
QMessageBox::StandardButton montrer(QMessageBox::Icon AIcone, const QString &ATitre, const QString &ATexte,
                                    QMessageBox::StandardButtons ABoutons)
{
    QWidget *owner = QtUserDialogs::ownerWidget();
    // Any button set that contains Yes counts as a question. The long dialog's accept or reject
    // then maps back to Yes or No. Every other set reports Ok, however the dialog was closed.
    const bool question = ABoutons.testFlag(QMessageBox::Yes);
    if (BoiteMessageLongue::tropLongue(ATexte, placeEcran(owner), QApplication::font("QMessageBox"))) {
        BoiteMessageLongue boite(owner, AIcone, ATitre, ATexte, ABoutons);
        const bool oui = boite.exec() == QDialog::Accepted;
        return question ? (oui ? QMessageBox::Yes : QMessageBox::No) : QMessageBox::Ok;
    }
    // Short texts use Qt's static boxes, and Information and any other icon fall to the default
    // branch. Only the Question branch passes ABoutons; the others show their single standard
    // button.
    switch (AIcone) {
    case QMessageBox::Warning:
        return QMessageBox::warning(owner, ATitre, ATexte);
    case QMessageBox::Critical:
        return QMessageBox::critical(owner, ATitre, ATexte);
    case QMessageBox::Question:
        // "No" is the default: every question of the program guards a change.
        return QMessageBox::question(owner, ATitre, ATexte, ABoutons, QMessageBox::No);
    default:
        return QMessageBox::information(owner, ATitre, ATexte);
    }
}

} // namespace

QWidget *QtUserDialogs::ownerWidget()
{
    // A modal dialog that is already open wins over the active window, so a message raised from
    // inside a dialog stacks above it. The result is null when the application has no active
    // window.
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    return QApplication::activeWindow();
}

void QtUserDialogs::prepare() const
{
    if (m_beforeShow)
        m_beforeShow();
    // A message box must show the normal pointer even while work is under way.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void QtUserDialogs::inform(const QString &title, const QString &text)
{
    prepare();
    montrer(QMessageBox::Information, title, lignes(text), QMessageBox::Ok);
}

void QtUserDialogs::warn(const QString &title, const QString &text)
{
    prepare();
    montrer(QMessageBox::Warning, title, lignes(text), QMessageBox::Ok);
}

void QtUserDialogs::error(const QString &title, const QString &text)
{
    prepare();
    montrer(QMessageBox::Critical, title, lignes(text), QMessageBox::Ok);
}

bool QtUserDialogs::askYesNo(const QString &title, const QString &text)
{
    prepare();
    return montrer(QMessageBox::Question, title, lignes(text), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

bool QtUserDialogs::inputText(const QString &title, const QString &prompt, QString &value)
{
    prepare();
    bool ok = false;
    // value is replaced only when the dialog is confirmed; on cancel the caller's text stays
    // unchanged and false is returned.
    const QString answer = QInputDialog::getText(ownerWidget(), title, lignes(prompt), QLineEdit::Normal, value, &ok);
    if (ok)
        value = answer;
    return ok;
}

bool QtUserDialogs::chooseFolder(const QString &title, QString &folder)
{
    prepare();
    const QString chosen = QFileDialog::getExistingDirectory(ownerWidget(), title, folder,
                                                             QFileDialog::ShowDirsOnly);
    // A cancelled picker gives an empty string, so folder keeps its previous value.
    if (chosen.isEmpty())
        return false;
    folder = chosen;
    return true;
}

bool QtUserDialogs::runModal(const QString &windowName)
{
    const auto it = m_modals.constFind(windowName);
    // An unknown name and a registered but empty opener both return false without showing
    // anything.
    if (it == m_modals.constEnd() || !*it)
        return false;
    return (*it)(ownerWidget());
}

void QtUserDialogs::registerModal(const QString &windowName, ModalOpener opener)
{
    // insert replaces any opener already registered under the same name.
    m_modals.insert(windowName, std::move(opener));
}
