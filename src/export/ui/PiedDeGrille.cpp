/*
 * Draws a footer under a table view with one text per column, lined up under the header's
 * sections. Each text comes from a Calcul callback, which calculer runs only when the cached texts
 * are stale. Model changes mark them stale through invalider, while header resizes, moves and
 * scrolling only call suivreGrille. suivreGrille decides whether totals of columns that are not
 * fully visible need a second line, and it resizes the widget only when that answer changes.
 */
#include "export/ui/PiedDeGrille.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

PiedDeGrille::PiedDeGrille(QTableView *AGrille, QWidget *parent) : QWidget(parent), m_grille(AGrille)
{
    setObjectName(AGrille->objectName() + QStringLiteral("Pied"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QHeaderView *header = AGrille->horizontalHeader();
    // Layout changes leave the totals valid; only their placement and the second line need
    // redoing.
    const auto redessiner = [this] { suivreGrille(); };
    connect(header, &QHeaderView::sectionResized, this, redessiner);
    connect(header, &QHeaderView::sectionMoved, this, redessiner);
    connect(header, &QHeaderView::geometriesChanged, this, redessiner);
    connect(AGrille->horizontalScrollBar(), &QScrollBar::valueChanged, this, redessiner);

    const QAbstractItemModel *modele = AGrille->model();
    // Without a model, no data change ever marks the totals stale.
    if (!modele)
        return;
    const auto invalide = [this] { invalider(); };
    connect(modele, &QAbstractItemModel::modelReset, this, invalide);
    connect(modele, &QAbstractItemModel::rowsInserted, this, invalide);
    connect(modele, &QAbstractItemModel::rowsRemoved, this, invalide);
    connect(modele, &QAbstractItemModel::layoutChanged, this, invalide);
    connect(modele, &QAbstractItemModel::dataChanged, this, invalide);
}

void PiedDeGrille::setResume(int AColonne, Calcul ACalcul)
{
    // Replaces any earlier calculation for the same column.
    m_calculs.insert(AColonne, std::move(ACalcul));
    invalider();
}

void PiedDeGrille::setTexte(int AColonne, const QString &ATexte)
{
    setResume(AColonne, [ATexte] { return ATexte; });
}

void PiedDeGrille::invalider()
{
    m_aJour = false;
    update();
    // Several changes in a row are checked once, after them.
    if (!m_suiviPrevu) {
        m_suiviPrevu = true;
        // Queued, so a burst of row insertions schedules a single suivreGrille once control
        // returns to the event loop; the flag drops repeat requests until then.
        QMetaObject::invokeMethod(this, &PiedDeGrille::suivreGrille, Qt::QueuedConnection);
    }
}

void PiedDeGrille::suivreGrille()
{
    m_suiviPrevu = false;
    const bool deuxLignes = !horsVue().isEmpty();
    if (deuxLignes != m_deuxLignes) {
        m_deuxLignes = deuxLignes;
        // Only a change in the line count asks the layout for a new height through sizeHint.
        updateGeometry();
    }
    update();
}

int PiedDeGrille::origine() const
{
    // Columns start where the grid's viewport starts, after its frame and row header.
    QWidget *fenetre = window();
    // The difference between the two widgets' left edges in window coordinates; a viewport at 40
    // and a footer at 10 give 30.
    return m_grille->viewport()->mapTo(fenetre, QPoint(0, 0)).x() - mapTo(fenetre, QPoint(0, 0)).x();
}

bool PiedDeGrille::enVue(int AColonne) const
{
    const QHeaderView *header = m_grille->horizontalHeader();
    const int debut = header->sectionViewportPosition(AColonne);
    // Counts as in view only when wholly visible: a section starting at 500 with width 120 in a
    // 580-wide viewport ends at 620, so its total goes to the second line.
    return debut >= 0 && debut + header->sectionSize(AColonne) <= m_grille->viewport()->width();
}

QStringList PiedDeGrille::horsVue() const
{
    calculer();
    const QHeaderView *header = m_grille->horizontalHeader();
    QStringList textes;
    // Walks visual positions so the second line follows the columns as they were moved.
    for (int visuel = 0; visuel < header->count(); ++visuel) {
        const int col = header->logicalIndex(visuel);
        const QString t = m_textes.value(col);
        if (t.isEmpty() || header->isSectionHidden(col) || enVue(col))
            continue;
        const QString titre = m_grille->model()->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
        textes << (titre.isEmpty() ? t : titre + QStringLiteral(" : ") + t);
    }
    return textes;
}

void PiedDeGrille::calculer() const
{
    if (m_aJour)
        return;
    m_textes.clear();
    // Each callback runs once per invalidation, however many paints or reads follow.
    for (auto it = m_calculs.cbegin(); it != m_calculs.cend(); ++it)
        m_textes.insert(it.key(), it.value()());
    m_aJour = true;
}

QString PiedDeGrille::texte(int AColonne) const
{
    calculer();
    return m_textes.value(AColonne);
}

QSize PiedDeGrille::sizeHint() const
{
    // A line is the font height plus 8 pixels of padding, and two lines double it.
    const int ligne = fontMetrics().height() + 8;
    return { 100, m_deuxLignes ? 2 * ligne : ligne };
}

void PiedDeGrille::paintEvent(QPaintEvent *)
{
    calculer();
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
    painter.setPen(palette().color(QPalette::ButtonText));
    QFont gras = font();
    gras.setBold(true);
    painter.setFont(gras);

    const int gauche = origine();
    const int ligne = fontMetrics().height() + 8;
    // Keeps drawing within the span the grid's cells occupy.
    painter.setClipRect(QRect(gauche, 0, m_grille->viewport()->width(), height()));
    const QHeaderView *header = m_grille->horizontalHeader();
    for (auto it = m_textes.cbegin(); it != m_textes.cend(); ++it) {
        if (it.value().isEmpty() || header->isSectionHidden(it.key()) || !enVue(it.key()))
            continue;
        // Insets the text 3 pixels on each side of the column.
        const QRect cellule(gauche + header->sectionViewportPosition(it.key()) + 3, 0,
                            header->sectionSize(it.key()) - 6, ligne);
        painter.drawText(cellule, Qt::AlignRight | Qt::AlignVCenter, it.value());
    }
    const QStringList ailleurs = horsVue();
    if (!ailleurs.isEmpty())
        painter.drawText(QRect(gauche + 3, ligne, m_grille->viewport()->width() - 6, height() - ligne),
                         Qt::AlignRight | Qt::AlignVCenter, ailleurs.join(QStringLiteral("    ")));
}
