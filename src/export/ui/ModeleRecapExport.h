#pragma once

#include "export/ui/ColonneGrille.h"

#include <QAbstractTableModel>

#include <cstddef>
#include <vector>

struct RecapCompteExport;

// The per-account recap of the selection as a read-only table. Reads the window's
// recap in place; loads are bracketed and published as for ModeleLignesExport.
class ModeleRecapExport final : public QAbstractTableModel
{
    Q_OBJECT

public:
    ModeleRecapExport(const std::vector<RecapCompteExport> &ARecap, std::vector<ColonneGrille> AColonnes,
                      QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A click on a column's header: amounts, counts and dates by value; equal rows
    // keep the recap's order; a negative column gives that order back.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    const RecapCompteExport &ligne(int row) const;
    const std::vector<ColonneGrille> &colonnes() const { return m_colonnes; }

    void avantRechargement() { beginResetModel(); }
    void apresRechargement();
    // The rows a load added at the end of the recap since: shown in the grid's order.
    void publier();

private:
    QString texte(const RecapCompteExport &ARecap, const QString &AChamp) const;
    static bool estMontant(const QString &AChamp);
    QVariant cleTri(const RecapCompteExport &ARecap, const QString &AChamp) const;
    void ordonner();
    void reordonner();

    const std::vector<RecapCompteExport> &m_recap;
    std::vector<ColonneGrille> m_colonnes;
    std::vector<size_t> m_ordre; // shown row -> row of the recap
    int m_colonneTri = -1;
    Qt::SortOrder m_ordreTri = Qt::AscendingOrder;
};
