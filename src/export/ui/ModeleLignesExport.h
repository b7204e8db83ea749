#pragma once

#include "export/LignesAffichees.h"
#include "export/ui/ColonneGrille.h"

#include <QAbstractTableModel>

#include <cstddef>
#include <vector>

// The lines of the selection as a read-only table, with the columns the window asks
// for: the lines to export and, among them in the same order, the lines the bank
// withdrew, shown struck out. It reads the window's LignesAffichees in place and shows
// the lines it was told are there: a load brackets its start with avantRechargement()
// and apresRechargement(), then publier() adds the lines read since.
class ModeleLignesExport final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Raw value of a cell: amounts as double (invalid when absent), ids as integers.
    static constexpr int RoleValeur = Qt::UserRole + 1;
    // True on a line the bank withdrew: shown, never counted.
    static constexpr int RoleRetiree = Qt::UserRole + 2;
    // What a click on the header sorts by: amounts and ids as numbers (invalid when
    // absent), dates as ISO text, the rest as shown.
    static constexpr int RoleTri = Qt::UserRole + 3;

    ModeleLignesExport(const LignesAffichees &ALignes, std::vector<ColonneGrille> AColonnes, QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const LignesAffichees &lignes() const { return m_lignes; }
    const std::vector<ColonneGrille> &colonnes() const { return m_colonnes; }
    // Position of a field's column, -1 when absent.
    int colonne(const QString &AChamp) const;

    void avantRechargement() { beginResetModel(); }
    void apresRechargement(std::size_t ANombre);
    // The lines [rowCount(), ANombre) of the store are read: they are added at the end.
    void publier(std::size_t ANombre);

    // Order of two rows when the grid is sorted on AColonne: < 0, 0 or > 0, as the texts
    // shown compare ignoring case, amounts, ids and entry dates as values. Blank cells
    // (videPourTri) are left to the caller.
    int comparer(int a, int b, int AColonne) const;
    bool videPourTri(int ARow, int AColonne) const;

    // Text of the "Statut" column.
    static QString StatutExportGetText(int ADejaExportee);

private:
    enum class Champ {
        Statut,
        Iban,
        Type,
        DateEcriture,
        DateValeur,
        LibelleOrigine,
        Description,
        Debit,
        Credit,
        UpdatedAt,
        Reference,
        AccountId,
        EcritureId,
        Inconnu
    };
    static Champ champDe(const QString &AChamp);
    // The stored text a text field shows.
    static LignesAffichees::Texte texteDe(Champ AChamp);
    Champ champ(int AColonne) const;
    QString statut(std::size_t ALigne) const;
    QVariant texte(std::size_t ALigne, Champ AChamp) const;
    QVariant valeur(std::size_t ALigne, Champ AChamp) const;
    QVariant cleTri(std::size_t ALigne, Champ AChamp) const;
    QVariant apparence(std::size_t ALigne, Champ AChamp, int ARole) const;

    const LignesAffichees &m_lignes;
    std::size_t m_nombre = 0;
    std::vector<ColonneGrille> m_colonnes;
    std::vector<Champ> m_champs;
};
