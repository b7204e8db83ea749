#pragma once

#include "export/ui/ColonneGrille.h"

#include <QAbstractTableModel>

#include <vector>

struct ExportDisplayLine;

// The display copy of the selection as a read-only table, with the columns the
// window asks for, and among its lines, in the same order, the lines of the same
// selection that the bank withdrew, shown struck out. It reads the data module's
// tables in place: whoever refills them brackets the refill with
// avantRechargement() and apresRechargement().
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

    ModeleLignesExport(const std::vector<ExportDisplayLine> &ALignes,
                       const std::vector<ExportDisplayLine> &ARetirees, std::vector<ColonneGrille> AColonnes,
                       QObject *parent);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const ExportDisplayLine &ligne(int row) const;
    const std::vector<ColonneGrille> &colonnes() const { return m_colonnes; }
    // Position of a field's column, -1 when absent.
    int colonne(const QString &AChamp) const;

    // The data module refills the table behind the model's back: the refill is
    // bracketed by these two calls.
    void avantRechargement() { beginResetModel(); }
    void apresRechargement();

    // Text of the "Statut" column.
    static QString StatutExportGetText(int ADejaExportee);

private:
    enum class Champ { Statut, Iban, Type, DateEcriture, DateValeur, LibelleOrigine, Description, Debit, Credit,
                       UpdatedAt, Reference, AccountId, EcritureId, Inconnu };
    static Champ champDe(const QString &AChamp);
    QVariant texte(const ExportDisplayLine &ALigne, Champ AChamp) const;
    QVariant valeur(const ExportDisplayLine &ALigne, Champ AChamp) const;
    QVariant cleTri(const ExportDisplayLine &ALigne, Champ AChamp) const;
    QVariant apparence(const ExportDisplayLine &ALigne, Champ AChamp, int ARole) const;
    void fusionner();

    const std::vector<ExportDisplayLine> &m_lignes;
    const std::vector<ExportDisplayLine> &m_retirees;
    std::vector<const ExportDisplayLine *> m_ordre; // both tables merged in display order
    std::vector<ColonneGrille> m_colonnes;
    std::vector<Champ> m_champs;
};
