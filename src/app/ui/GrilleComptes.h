#pragma once

#include "app/ui/ComptesModel.h"

#include <QWidget>

class DataModule;
class PiedDeGrille;
class QLineEdit;
class QTableView;

// The accounts grid of the main window: T_COMPTES with the predefined captions,
// the columns a level may see, consent colours on whole rows and the count of
// IBANs in the footer. Read-only. A search field above it shows only the accounts
// whose IBAN, bank or client holds what is typed; a click on a header sorts; Enter
// opens the account as a double click does, Ctrl+F goes to the search, F5 asks for
// a reload.
class GrilleComptes final : public QWidget
{
    Q_OBJECT

public:
    explicit GrilleComptes(QWidget *parent = nullptr);

    static bool ChampCompteVisiblePourNiveau(const QString &AFieldName, int ANiveau);
    static int largeurColonne(const QString &champ);

    // Reloads the query; database errors propagate.
    void Rafraichir(DataModule &dm);
    void ConfigurerColonnesComptes(int ANiveau);

    QTableView *vue() const { return m_vue; }
    ComptesModel *modele() const { return m_modele; }
    bool ouvert() const { return m_ouvert; }
    int ligneCourante() const;
    QString titreColonne(const QString &champ) const;
    bool colonneVisible(const QString &champ) const;
    QLineEdit *recherche() const { return m_recherche; }
    // Rows the search leaves shown.
    int lignesAffichees() const;

signals:
    void ligneDoubleCliquee(int row);
    // F5 in the window.
    void actualisationDemandee();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int largeurAjustee(int col, int largeur) const;
    void appliquerRecherche();

    ComptesModel *m_modele = nullptr;
    QTableView *m_vue = nullptr;
    PiedDeGrille *m_pied = nullptr;
    QLineEdit *m_recherche = nullptr;
    bool m_ouvert = false;
    int m_niveau = 0;
};
