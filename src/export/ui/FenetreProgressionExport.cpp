/*
 * A modal progress window for an export that runs while this window's events are handled. The
 * export reports its state through afficher, which switches the text and bar between reading,
 * per-account progress and saving. enregistrementCommence marks the point after which the export
 * can no longer be stopped. The Cancel button, Escape and the close box all lead to annuler.
 * annuler asks the supplied callback and, only when it agrees, records the request and freezes the
 * display on the cancellation message.
 */
#include "export/ui/FenetreProgressionExport.h"

#include "common/ui/WindowStyle.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

FenetreProgressionExport::FenetreProgressionExport(QWidget *AParent, const QString &ATitre,
                                                   std::function<bool()> AAnnuler)
    : QDialog(AParent), m_annuler(std::move(AAnnuler))
{
    setObjectName(QStringLiteral("FenetreProgressionExport"));
    setWindowTitle(ATitre);
    // Its events are handled while the export runs: nothing else may take a click then.
    setWindowModality(Qt::ApplicationModal);
    setFont(WindowStyle::font());

    m_texte = new QLabel(texteLecture(), this);
    m_texte->setObjectName(QStringLiteral("LabelProgressionExport"));
    m_texte->setWordWrap(true);
    m_barre = new QProgressBar(this);
    m_barre->setObjectName(QStringLiteral("BarreProgressionExport"));
    m_barre->setRange(0, 0); // until the number of accounts is known
    m_barre->setTextVisible(false);
    m_bouton = new QPushButton(QStringLiteral("Annuler"), this);
    m_bouton->setObjectName(QStringLiteral("BtnAnnulerExport"));
    m_bouton->setAutoDefault(false);
    connect(m_bouton, &QPushButton::clicked, this, &FenetreProgressionExport::annuler);

    auto *boutons = new QHBoxLayout;
    boutons->addStretch();
    boutons->addWidget(m_bouton);
    auto *disposition = new QVBoxLayout(this);
    disposition->addWidget(m_texte);
    disposition->addWidget(m_barre);
    disposition->addLayout(boutons);
    setMinimumWidth(520);
    WindowStyle::centreOn(this, AParent);
}

// Example: numero 3, total 12, compte "Courant" gives "Export en cours : compte 3/12 (Courant)"; a
// total of 0 drops "/12" and an empty account drops the parenthesis.
QString FenetreProgressionExport::texteCompte(int ANumero, int ATotal, const QString &ACompte)
{
    QString texte = QStringLiteral("Export en cours : compte ") + QString::number(ANumero);
    if (ATotal > 0)
        texte += QLatin1Char('/') + QString::number(ATotal);
    if (!ACompte.isEmpty())
        texte += QStringLiteral(" (") + ACompte + QLatin1Char(')');
    return texte;
}

QString FenetreProgressionExport::texteLecture()
{
    return QStringLiteral("Export en cours : lecture des ecritures a exporter");
}

QString FenetreProgressionExport::texteEnregistrement()
{
    return QStringLiteral(
        "Enregistrement de l'export et livraison des fichiers : l'export ne peut plus etre annule.");
}

QString FenetreProgressionExport::texteAnnulationDemandee()
{
    return QStringLiteral("Annulation demandee : l'export s'arrete sans livrer de fichier.");
}

void FenetreProgressionExport::afficher(const SuiviExport::Etat &AEtat)
{
    // After a stop is asked, later states are ignored so the cancellation message stays visible.
    if (m_annulationDemandee)
        return;
    switch (AEtat.etape) {
    case SuiviExport::Etape::Lecture:
        m_texte->setText(texteLecture());
        break;
    case SuiviExport::Etape::Compte:
        m_texte->setText(texteCompte(AEtat.numero, AEtat.total, AEtat.compte));
        // A count above the expected total (lines added meanwhile) leaves the bar moving.
        m_barre->setRange(0, AEtat.total >= AEtat.numero ? AEtat.total : 0);
        // The number counts from 1, so the bar shows accounts finished: account 3 of 12 sets the
        // value to 2.
        m_barre->setValue(AEtat.numero - 1);
        break;
    case SuiviExport::Etape::Enregistrement:
        // A 0..1 range at value 1 shows a full bar during saving.
        m_barre->setRange(0, 1);
        m_barre->setValue(1);
        break;
    }
}

void FenetreProgressionExport::enregistrementCommence()
{
    m_texte->setText(texteEnregistrement());
    m_bouton->setEnabled(false);
}

void FenetreProgressionExport::annuler()
{
    // Nothing happens after a stop was asked, or once saving began and enregistrementCommence
    // disabled the button.
    if (m_annulationDemandee || !m_bouton->isEnabled())
        return;
    // The callback decides whether a stop is still possible; with no callback, or when it returns
    // false, the export goes on untouched.
    if (!m_annuler || !m_annuler())
        return;
    m_annulationDemandee = true;
    m_texte->setText(texteAnnulationDemandee());
    m_bouton->setEnabled(false);
}

void FenetreProgressionExport::reject()
{
    // Escape asks the stop; the window closes when the export is over.
    annuler();
}

void FenetreProgressionExport::closeEvent(QCloseEvent *AEvent)
{
    // Ignoring the event keeps the window open until the export is over.
    AEvent->ignore();
    annuler();
}
