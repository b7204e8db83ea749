#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QTableView;

// The footer row of a grid: totals written under their columns, following the
// columns when they are resized or scrolled. Totals are worked out when they are
// next shown or read, once however many rows a filter change adds or removes.
// A total whose column is scrolled out of view, even partly, is written on a
// second line with its column's caption, so the totals are always in sight.
class PiedDeGrille final : public QWidget
{
    Q_OBJECT

public:
    using Calcul = std::function<QString()>;

    // The grid's model must be set already.
    PiedDeGrille(QTableView *AGrille, QWidget *parent);

    void setResume(int AColonne, Calcul ACalcul);
    // A fixed text under the column.
    void setTexte(int AColonne, const QString &ATexte);
    QString texte(int AColonne) const;
    // The totals written on the second line, "Caption : total", in column order.
    QStringList horsVue() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void invalider();
    void calculer() const;
    void suivreGrille();
    int origine() const;
    bool enVue(int AColonne) const;

    QTableView *m_grille;
    QHash<int, Calcul> m_calculs;
    mutable QHash<int, QString> m_textes;
    mutable bool m_aJour = false;
    bool m_deuxLignes = false;
    bool m_suiviPrevu = false;
};
