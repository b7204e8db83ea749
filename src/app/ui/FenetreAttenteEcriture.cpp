#include "app/ui/FenetreAttenteEcriture.h"

#include <QApplication>
#include <QProgressDialog>
#include <QTimer>

#include <utility>

FenetreAttenteEcriture::~FenetreAttenteEcriture()
{
    terminer();
}

QString FenetreAttenteEcriture::texteAttente()
{
    return QStringLiteral(
        "Une synchronisation ou un export est en cours : l'enregistrement attendra qu'il se "
        "termine.");
}

QProgressDialog *FenetreAttenteEcriture::dialogue() const
{
    return m_dialogue.data();
}

bool FenetreAttenteEcriture::patienter(std::chrono::milliseconds AEcoule)
{
    // The user gave up on this action: its other writes (the log line of its error)
    // give up at once instead of asking again.
    if (m_abandon)
        return false;
    if (!m_dialogue && !m_annulee && AEcoule >= kDelaiAffichage)
        afficher();
    // Once the modal message is up, the user's events can only reach it.
    QApplication::processEvents(m_dialogue ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    return !m_annulee;
}

void FenetreAttenteEcriture::terminer()
{
    delete m_dialogue.data();
    if (m_curseur) {
        QApplication::restoreOverrideCursor();
        m_curseur = false;
    }
    if (std::exchange(m_annulee, false)) {
        m_abandon = true;
        // The action is over once the event loop runs again.
        QTimer::singleShot(0, &m_contexte, [this] { m_abandon = false; });
    }
}

void FenetreAttenteEcriture::afficher()
{
    // Over the window that saves, which a modal message of its own may be.
    m_dialogue
        = new QProgressDialog(texteAttente(), QStringLiteral("Annuler"), 0, 0, QApplication::activeWindow());
    m_dialogue->setObjectName(QStringLiteral("FenetreAttenteEcriture"));
    m_dialogue->setWindowTitle(QStringLiteral("Tresoline"));
    m_dialogue->setWindowModality(Qt::ApplicationModal);
    m_dialogue->setAutoClose(false);
    m_dialogue->setAutoReset(false);
    m_dialogue->setMinimumDuration(0);
    QObject::connect(m_dialogue, &QProgressDialog::canceled, m_dialogue, [this] { m_annulee = true; });
    // A save may have set the wait cursor; the message needs the pointer.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    m_curseur = true;
    m_dialogue->show();
}
