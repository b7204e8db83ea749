/*
 * Builds the accounts grid: a ComptesModel in a single-selection QTableView, with a search bar
 * above it and a footer below it. Rafraichir reads the accounts table and loads it into the model
 * with bank names resolved, then reapplies the user's sort and search. It then calls
 * ConfigurerColonnesComptes, which hides columns by access level, sets captions and widths, moves
 * the predefined columns to the front and counts IBANs in the footer. The search hides view rows
 * instead of filtering the model, so the row numbers this widget emits or returns are model rows.
 * Double-click and Enter emit ligneDoubleCliquee, the Find key focuses the search, and F5 emits
 * actualisationDemandee.
 */
#include "app/ui/GrilleComptes.h"

#include "app/TableComptes.h"
#include "bridge/BridgeProviders.h"
#include "common/ui/RechercheTexte.h"
#include "db/DataModule.h"
#include "export/ui/PiedDeGrille.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

struct ColonnePredefinie
{
    const char *champ;
    const char *titre;
};

// The columns the grid always knows, in their order, with their captions.
const std::array<ColonnePredefinie, 16> kPredefinies{{
    {"compte_id", "ID"},
    {"iban", "IBAN"},
    {"type_compte", "Type"},
    {"date_fin_consentement", "Fin consentement"},
    {"nom_banque", "Banque"},
    {"client_raison_sociale", "Société / client"},
    {"account_id_bridge", "Account ID Bridge"},
    {"dernier_solde_bridge", "Dernier solde Bridge"},
    {"dernier_solde_bridge_date", "Date dernier solde"},
    {"dernier_updated_at", "Dernier updated_at"},
    {"date_creation", "Date création"},
    {"heure_creation", "Heure création"},
    {"user_creation", "Créé par"},
    {"date_modification", "Date modification"},
    {"heure_modification", "Heure modification"},
    {"user_modification", "Modifie par"},
}};

// The field is compared in lower case against the fixed captions and then kPredefinies. Otherwise
// the field keeps its own case with underscores as spaces, so "date_export" becomes "date export".
QString titrePour(const QString &champ)
{
    const QString c = champ.toLower();
    if (c == QLatin1String("client_raison_sociale"))
        return QStringLiteral("Société / client");
    if (c == QLatin1String("date_fin_consentement"))
        return QStringLiteral("Fin consentement");
    if (c == QLatin1String("client_email"))
        return QStringLiteral("Email client");
    if (c == QLatin1String("client_telephone"))
        return QStringLiteral("Téléphone client");
    for (const ColonnePredefinie &p : kPredefinies)
        if (c == QLatin1String(p.champ))
            return QString::fromUtf8(p.titre);
    QString titre = champ;
    return titre.replace(QLatin1Char('_'), QLatin1Char(' '));
}

} // namespace

GrilleComptes::GrilleComptes(QWidget *parent) : QWidget(parent)
{
    m_modele = new ComptesModel(this);
    m_vue = new QTableView(this);
    m_vue->setObjectName(QStringLiteral("cxGridComptes"));
    m_vue->setModel(m_modele);
    m_vue->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_vue->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_vue->setSelectionMode(QAbstractItemView::SingleSelection);
    // The accounts to act on first; a click on a header sorts, a third gives that order back.
    m_vue->horizontalHeader()->setSortIndicatorClearable(true);
    // With a clearable indicator, a third click sets section -1, meaning no sort, and the model
    // gives back the order of charger().
    m_vue->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_vue->setSortingEnabled(true);
    m_vue->setShowGrid(true);
    m_vue->setAlternatingRowColors(false);
    m_vue->verticalHeader()->setVisible(false);
    // The row height is the font height plus 8 pixels.
    m_vue->verticalHeader()->setDefaultSectionSize(m_vue->fontMetrics().height() + 8);
    m_vue->horizontalHeader()->setHighlightSections(false);
    m_pied = new PiedDeGrille(m_vue, this);

    m_recherche = new QLineEdit(this);
    m_recherche->setObjectName(QStringLiteral("EditRechercheComptes"));
    m_recherche->setPlaceholderText(QStringLiteral("IBAN, banque ou client"));
    m_recherche->setClearButtonEnabled(true);
    m_recherche->setMaximumWidth(360);
    auto *libelle = new QLabel(QStringLiteral("Rechercher :"), this);
    libelle->setBuddy(m_recherche);
    auto *barre = new QHBoxLayout;
    barre->setContentsMargins(6, 2, 6, 4);
    barre->addWidget(libelle);
    barre->addWidget(m_recherche, 1);
    barre->addStretch(1);
    // A few hundred accounts: the search follows every key.
    connect(m_recherche, &QLineEdit::textChanged, this, [this] { appliquerRecherche(); });
    // Rows change position on a layout change, so the hidden state, which is kept per row index,
    // is computed again.
    connect(m_modele, &QAbstractItemModel::layoutChanged, this, [this] { appliquerRecherche(); });
    m_vue->installEventFilter(this);

    // WindowShortcut makes the key work anywhere in the window that holds the grid.
    auto *trouver = new QShortcut(QKeySequence::Find, this, nullptr, nullptr, Qt::WindowShortcut);
    connect(trouver, &QShortcut::activated, this, [this] {
        m_recherche->setFocus(Qt::ShortcutFocusReason);
        m_recherche->selectAll();
    });
    auto *actualiser = new QShortcut(QKeySequence(Qt::Key_F5), this, nullptr, nullptr, Qt::WindowShortcut);
    connect(actualiser, &QShortcut::activated, this, &GrilleComptes::actualisationDemandee);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(barre);
    layout->addWidget(m_vue, 1);
    layout->addWidget(m_pied);

    connect(m_vue, &QTableView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit ligneDoubleCliquee(index.row());
    });
}

// The name is trimmed and lowered first. societe_id, chemin_compta, connexion_* fields and any
// field containing relscan, email, telephone or adresse are hidden at every level. Administrators
// then see all other fields, while other levels also lose fields containing solde or balance.
// Example: dernier_solde_bridge shows only when peutAdministrer(ANiveau) holds.
bool GrilleComptes::ChampCompteVisiblePourNiveau(const QString &AFieldName, int ANiveau)
{
    const QString champ = AFieldName.trimmed().toLower();
    if (champ == QLatin1String("societe_id") || champ == QLatin1String("chemin_compta"))
        return false;
    // The connection's raw state: the bank column's mark and tooltip tell it.
    if (champ.startsWith(QLatin1String("connexion_")))
        return false;
    for (const char *interdit : {"relscan", "email", "telephone", "adresse"})
        if (champ.contains(QLatin1String(interdit)))
            return false;
    if (NiveauAcces::peutAdministrer(ANiveau))
        return true;
    return !champ.contains(QLatin1String("solde")) && !champ.contains(QLatin1String("balance"));
}

// The first match wins, so the order matters. For example, dernier_updated_at gets 180 because
// updated_at is tested before date, and dernier_solde_bridge_date gets 105.
int GrilleComptes::largeurColonne(const QString &champ)
{
    const QString c = champ.toLower();
    if (c == QLatin1String("compte_id"))
        return 75;
    if (c.contains(QLatin1String("iban")))
        return 230;
    if (c.contains(QLatin1String("account_id")))
        return 130;
    if (c.contains(QLatin1String("nom_banque")))
        return 170;
    if (c == QLatin1String("client_raison_sociale"))
        return 220;
    if (c == QLatin1String("client_email"))
        return 190;
    if (c == QLatin1String("client_telephone"))
        return 130;
    if (c.contains(QLatin1String("type_compte")))
        return 115;
    if (c.contains(QLatin1String("updated_at")))
        return 180;
    if (c.contains(QLatin1String("date")))
        return 105;
    if (c.contains(QLatin1String("heure")))
        return 90;
    return 135;
}

void GrilleComptes::Rafraichir(DataModule &dm)
{
    m_ouvert = false;
    m_modele->vider();
    TableComptes table = TableComptes::Lire(dm);
    BridgeProviders providers(dm);
    // Rows, balance gaps and connection states are moved into the model; the current date decides
    // the consent colours.
    m_modele->charger(
        table.champs, std::move(table.lignes), dm.now().date(),
        [&providers](const QString &valeur) { return providers.ResoudreNomBanque(valeur); },
        std::move(table.ecartsSolde), std::move(table.connexions));
    // A reload keeps the order the user chose.
    const QHeaderView *header = m_vue->horizontalHeader();
    // Section -1 means no sort was chosen, so the loaded order is kept.
    if (header->sortIndicatorSection() >= 0)
        m_modele->sort(header->sortIndicatorSection(), header->sortIndicatorOrder());
    appliquerRecherche();
    m_ouvert = true;
    // Columns are configured again with the last level given, since the reloaded field list may
    // differ.
    ConfigurerColonnesComptes(m_niveau);
}

void GrilleComptes::ConfigurerColonnesComptes(int ANiveau)
{
    m_niveau = ANiveau;
    QHeaderView *header = m_vue->horizontalHeader();
    const QStringList &champs = m_modele->champs();
    for (int col = 0; col < champs.size(); ++col) {
        const QString &champ = champs.at(col);
        const bool visible = ChampCompteVisiblePourNiveau(champ, ANiveau);
        m_vue->setColumnHidden(col, !visible);
        if (!visible)
            continue;
        m_modele->setHeaderData(col, Qt::Horizontal, titrePour(champ), Qt::DisplayRole);
        m_vue->setColumnWidth(col, largeurAjustee(col, largeurColonne(champ)));
    }
    // The predefined columns come first, in their order; the others follow as queried.
    int visuel = 0;
    for (const ColonnePredefinie &p : kPredefinies) {
        const int col = m_modele->colonne(QString::fromLatin1(p.champ));
        if (col < 0)
            continue;
        header->moveSection(header->visualIndex(col), visuel++);
    }
    const int colIban = m_modele->colonne(QStringLiteral("iban"));
    // Every footer cell is cleared, then the IBAN column alone shows the count of non-blank IBANs
    // over all rows, including rows the search hides.
    for (int c = 0; c < champs.size(); ++c)
        m_pied->setTexte(c, QString());
    if (colIban >= 0) {
        int ibans = 0;
        for (int r = 0; r < m_modele->rowCount(); ++r)
            if (!m_modele->valeur(r, QStringLiteral("iban")).toString().trimmed().isEmpty())
                ++ibans;
        m_pied->setTexte(colIban, QString::number(ibans) + QStringLiteral(" IBAN(s)"));
    }
}

// Example with largeur 230: contents of 400 px give min(400, 300) = 300, contents of 260 px give
// 260, and contents of 100 px keep 230. A largeur above 300 is the cap itself: 350 with contents
// of 500 px gives 350.
int GrilleComptes::largeurAjustee(int col, int largeur) const
{
    // Never a clipped caption; the contents widen a column up to 300 pixels.
    m_vue->resizeColumnToContents(col);
    const int ajuste = m_vue->columnWidth(col);
    return ajuste > largeur ? std::min(ajuste, std::max(largeur, 300)) : largeur;
}

int GrilleComptes::ligneCourante() const
{
    const QModelIndex current = m_vue->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Returns an empty string when the field is not in the model.
QString GrilleComptes::titreColonne(const QString &champ) const
{
    const int col = m_modele->colonne(champ);
    return col < 0 ? QString() : m_modele->headerData(col, Qt::Horizontal, Qt::DisplayRole).toString();
}

bool GrilleComptes::colonneVisible(const QString &champ) const
{
    const int col = m_modele->colonne(champ);
    return col >= 0 && !m_vue->isColumnHidden(col);
}

// Matches the IBAN, the bank as displayed (resolved name), the stored nom_banque and the client. A
// missing column gives an invalid index, whose data is empty.
void GrilleComptes::appliquerRecherche()
{
    const RechercheTexte recherche(m_recherche->text());
    for (int r = 0; r < m_modele->rowCount(); ++r) {
        const bool montree = recherche.vide()
            || recherche.trouveDans(
                { m_modele->valeur(r, QStringLiteral("iban")).toString(),
                  m_modele->index(r, m_modele->colonne(QStringLiteral("nom_banque"))).data().toString(),
                  m_modele->valeur(r, QStringLiteral("nom_banque")).toString(),
                  m_modele->valeur(r, QStringLiteral("client_raison_sociale")).toString() });
        m_vue->setRowHidden(r, !montree);
    }
    // The current account hidden by the search is no longer the one acted on.
    const QModelIndex courant = m_vue->currentIndex();
    // A hidden current row would still be acted on by Enter or ligneCourante, so the current index
    // and the selection are cleared.
    if (courant.isValid() && m_vue->isRowHidden(courant.row())) {
        m_vue->selectionModel()->clearSelection();
        m_vue->setCurrentIndex({});
    }
}

int GrilleComptes::lignesAffichees() const
{
    int n = 0;
    for (int r = 0; r < m_modele->rowCount(); ++r)
        n += m_vue->isRowHidden(r) ? 0 : 1;
    return n;
}

// Enter acts like a double-click only when there is a current row; otherwise the key goes on to
// the view.
bool GrilleComptes::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_vue && event->type() == QEvent::KeyPress) {
        const int touche = static_cast<QKeyEvent *>(event)->key();
        if ((touche == Qt::Key_Return || touche == Qt::Key_Enter) && m_vue->currentIndex().isValid()) {
            emit ligneDoubleCliquee(m_vue->currentIndex().row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
