#pragma once

#include <QAbstractProxyModel>
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <vector>

class ModeleLignesExport;

// The lines of the selection that the detail grid shows. Two filters apply: the typed
// ones (a label contained in either label, bounds on the line's amount) and the grid's
// own account filter set from the recap. Neither changes what is exported: every
// export reloads the selection without them. A change rebuilds the list of shown lines
// at once (one reset, not one signal per line hidden), so filtering a million lines
// stays immediate; lines a load adds are filtered, and placed in the grid's order, as
// they come.
class FiltreDetailExport final : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit FiltreDetailExport(QObject *parent);

    void setSourceLignes(ModeleLignesExport *ASource);

    // Takes the three typed texts; filtering is on when at least one is not blank.
    void AppliquerFiltresSaisie(const QString &ALibelle, const QString &AMontantMini,
                                const QString &AMontantMaxi);
    bool actif() const { return m_actif; }
    // The grid's account filter; empty shows every account.
    void AppliquerFiltreIban(const QString &AIban);

    // Blank gives 0 and success; otherwise "." and "," both stand for the decimal
    // separator and the absolute value is returned. False when the text is no number.
    static bool LireMontantFiltre(const QString &ATexte, double &AValeur);
    // Whether a line of the source passes the typed filters (as they were last applied).
    bool DetailFilterRecord(int ASourceRow) const;

    // The source row of a shown row, -1 when out of range.
    int ligneSource(int ARow) const;

    // Totals of the shown lines, the withdrawn ones left out, in the shown order.
    int nombreNonRetirees() const;
    double sommeDebits() const;
    double sommeCredits() const;

    // A click on a column's header: amounts, dates and counts by value, texts
    // ignoring case; equal values keep the documented order. A negative column
    // gives the documented order back.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

private:
    bool garder(int ASourceRow) const;
    bool libelleTrouve(int ASourceRow) const;
    bool avantTri(int a, int b) const;
    void reconstruire();
    // Every row the filters keep, in source order.
    void retenirVisibles();
    void trier();
    void positionner();
    // Reorders the shown rows with AChangement, the grid's current and selected rows
    // following their lines.
    template <typename Changement> void reordonner(Changement AChangement);
    void avantReset();
    void apresReset();
    void lignesAjoutees(const QModelIndex &AParent, int APremiere, int ADerniere);
    struct Totaux
    {
        int nombre = 0;
        double debits = 0.0;
        double credits = 0.0;
    };
    const Totaux &totaux() const;
    void ajouterAuxTotaux(std::size_t ADebut) const;

    ModeleLignesExport *m_lignes = nullptr;
    bool m_actif = false;
    QString m_libelle;
    QByteArray m_libelleAscii; // lower case, when the label typed is ASCII
    QString m_mini;
    QString m_maxi;
    bool m_bornesLisibles = true;
    double m_valeurMini = 0.0;
    double m_valeurMaxi = 0.0;
    QString m_iban;
    mutable std::vector<signed char> m_compteGarde; // per account of the store: -1 unknown
    int m_colonneTri = -1;
    Qt::SortOrder m_ordreTri = Qt::AscendingOrder;
    std::vector<int> m_visibles; // shown row -> source row
    std::vector<int> m_positions; // source row -> shown row, -1 when hidden
    mutable Totaux m_totaux;
    mutable bool m_totauxAJour = false;
};
