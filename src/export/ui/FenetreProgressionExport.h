#pragma once

#include "export/SuiviExport.h"

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The modal window over the statements or cards window while one of its exports runs:
// the account being written and how many there are, and "Annuler", which asks the
// export to stop until its files are being recorded; from then on the button is off.
// Escape and the close box ask the same stop; the window itself stays until the export
// ends.
class FenetreProgressionExport final : public QDialog
{
    Q_OBJECT

public:
    // AAnnuler asks the stop and says whether it was taken in time.
    FenetreProgressionExport(QWidget *AParent, const QString &ATitre, std::function<bool()> AAnnuler);

    void afficher(const SuiviExport::Etat &AEtat);
    // The recording has started: the export goes to its end.
    void enregistrementCommence();

    // "Export en cours : compte 37/200 (FR76...)"; without a known total, "compte 37 (...)".
    static QString texteCompte(int ANumero, int ATotal, const QString &ACompte);
    static QString texteLecture();
    static QString texteEnregistrement();
    static QString texteAnnulationDemandee();

    void reject() override;

protected:
    void closeEvent(QCloseEvent *AEvent) override;

private:
    void annuler();

    std::function<bool()> m_annuler;
    QLabel *m_texte = nullptr;
    QProgressBar *m_barre = nullptr;
    QPushButton *m_bouton = nullptr;
    bool m_annulationDemandee = false;
};
