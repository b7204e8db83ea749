/*
 * Shows a long message in a modal dialog. The text sits in a read-only, selectable plain-text
 * editor that scrolls, next to the style's message icon. The constructor sizes the window from the
 * text's widest line and its line count, and tailleDans bounds that size to the screen's available
 * area. tropLongue measures a text at the usual wrap width against three quarters of a screen's
 * height, and texte returns what the editor shows.
 */
#include "common/ui/BoiteMessageLongue.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Width at which a message box wraps its text, roughly.
constexpr int kLargeurTexte = 560;

// NoIcon, or any value not listed, gives a null icon, so the label shows no picture.
QIcon iconePour(QMessageBox::Icon AIcone, const QStyle *AStyle)
{
    switch (AIcone) {
    case QMessageBox::Information:
        return AStyle->standardIcon(QStyle::SP_MessageBoxInformation);
    case QMessageBox::Warning:
        return AStyle->standardIcon(QStyle::SP_MessageBoxWarning);
    case QMessageBox::Critical:
        return AStyle->standardIcon(QStyle::SP_MessageBoxCritical);
    case QMessageBox::Question:
        return AStyle->standardIcon(QStyle::SP_MessageBoxQuestion);
    case QMessageBox::NoIcon:
        break;
    }
    return {};
}

} // namespace

BoiteMessageLongue::BoiteMessageLongue(QWidget *owner, QMessageBox::Icon AIcone, const QString &ATitre,
                                       const QString &ATexte, QMessageBox::StandardButtons ABoutons)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("BoiteMessageLongue"));
    setWindowTitle(ATitre);
    setModal(true);

    auto *icone = new QLabel(this);
    const int cote = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icone->setPixmap(iconePour(AIcone, style()).pixmap(cote, cote));
    icone->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    m_texte = new QPlainTextEdit(this);
    m_texte->setObjectName(QStringLiteral("TexteMessage"));
    m_texte->setReadOnly(true);
    m_texte->setPlainText(ATexte);
    m_texte->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_texte->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto *boutons = new QDialogButtonBox(this);
    boutons->setObjectName(QStringLiteral("BoutonsMessage"));
    // Any set of buttons that includes Yes gets exactly Yes and No; any other set gets OK alone.
    if (ABoutons.testFlag(QMessageBox::Yes)) {
        boutons->addButton(QDialogButtonBox::Yes);
        QPushButton *non = boutons->addButton(QDialogButtonBox::No);
        // "No" is the default: every question of the program guards a change.
        non->setDefault(true);
        non->setFocus();
    } else {
        boutons->addButton(QDialogButtonBox::Ok)->setDefault(true);
    }
    // Yes and OK accept and No rejects, so exec returns Accepted only for Yes and OK.
    connect(boutons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(boutons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *haut = new QHBoxLayout;
    haut->addWidget(icone);
    haut->addWidget(m_texte, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(haut, 1);
    layout->addWidget(boutons);

    const QScreen *ecran = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    // This fixed area is used only when no screen is known.
    const QRect place = ecran ? ecran->availableGeometry() : QRect(0, 0, 1366, 728);
    const QFontMetrics fm(m_texte->font());
    // Wide enough for the longest line when the screen allows: one line per account.
    int largeur = kLargeurTexte;
    for (const QString &ligne : ATexte.split(QLatin1Char('\n')))
        largeur = std::max(largeur, fm.horizontalAdvance(ligne) + 2 * fm.averageCharWidth());
    // The width adds the icon's side and 80 pixels of margins. The height allows for the text's
    // line breaks plus three line heights, and 120 pixels for the buttons and spacing: 4 lines
    // have 3 breaks, so the height is 6 line heights plus 120.
    const QSize souhait(largeur + cote + 80,
                        fm.lineSpacing() * (static_cast<int>(ATexte.count(QLatin1Char('\n'))) + 3) + 120);
    resize(tailleDans(souhait, place));
}

QString BoiteMessageLongue::texte() const
{
    return m_texte->toPlainText();
}

bool BoiteMessageLongue::tropLongue(const QString &ATexte, const QRect &APlace, const QFont &APolice)
{
    const QFontMetrics fm(APolice);
    // The text is wrapped at kLargeurTexte inside a very tall rectangle, so only the height it
    // needs counts.
    const QRect besoin = fm.boundingRect(QRect(0, 0, kLargeurTexte, 100000), Qt::TextWordWrap, ATexte);
    // The box adds its title bar, margins and buttons: about 150 pixels.
    return besoin.height() + 150 > APlace.height() * 3 / 4;
}

QSize BoiteMessageLongue::tailleDans(const QSize &ASouhait, const QRect &APlace)
{
    // Room is left for the title bar and the frame the window manager adds.
    const QSize maxi(APlace.width() * 9 / 10, APlace.height() * 85 / 100 - 40);
    // Each side is capped at 90% of the area's width and 85% of its height less 40. It is then
    // raised to at least 360 by 200, unless the cap is smaller. On a 1366 by 728 area, a wish of
    // 2000 by 900 becomes 1229 by 578.
    return ASouhait.boundedTo(maxi).expandedTo(QSize(360, 200).boundedTo(maxi));
}
