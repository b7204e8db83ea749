/*
 * Dialog for Bridge users: it lists them in a grid, creates one from the typed identifier and
 * records one as the company's Bridge user. Each button runs its action inside SlotGuard::run
 * under the "BridgeUsers" source. Create and associate first recheck the user's rights and the
 * identifier, then call BridgeUsers or IdentificationSociete. The grid is filled from
 * m_dm.bridge().FDMemTableusers after BridgeUsers::liste_utilisateurs, on the first show and after
 * each creation. Selecting a row copies its external id into the edit field, which both buttons
 * read.
 */
#include "bridge/ui/FormBridgeUsersModal.h"

#include "bridge/BridgeState.h"
#include "bridge/BridgeUsers.h"
#include "bridge/IdentifiantUtilisateurBridge.h"
#include "common/UserDialogs.h"
#include "common/ui/SlotGuard.h"
#include "common/ui/WindowStyle.h"
#include "company/IdentificationSociete.h"
#include "db/DataModule.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kTitre = QStringLiteral("Utilisateurs Bridge");
const QString kSource = QStringLiteral("BridgeUsers");

// Restores the normal pointer on every path out of a request.
struct CurseurOccupe
{
    // The RAII pair makes the busy pointer come off on return or on an exception thrown by a
    // request.
    CurseurOccupe() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CurseurOccupe() { QApplication::restoreOverrideCursor(); }
    CurseurOccupe(const CurseurOccupe &) = delete;
    CurseurOccupe &operator=(const CurseurOccupe &) = delete;
};

} // namespace

TFormBridgeUsersModal::TFormBridgeUsersModal(DataModule &dm, QWidget *owner) : QDialog(owner), m_dm(dm)
{
    setObjectName(QStringLiteral("TFormBridgeUsersModal"));
    setWindowTitle(kTitre);
    setMinimumSize(600, 360);

    auto *label = new QLabel(QStringLiteral("Identifiant utilisateur Bridge"), this);
    EditUtilisateur = new QLineEdit(this);
    EditUtilisateur->setObjectName(QStringLiteral("EditUtilisateur"));
    // The field's length is capped at IdentifiantUtilisateurBridge::kLongueurMax; the full check
    // is done on click by identifiantAccepte.
    EditUtilisateur->setMaxLength(IdentifiantUtilisateurBridge::kLongueurMax);
    EditUtilisateur->setToolTip(
        QStringLiteral("Lettres sans accent, chiffres, \"-\" et \"_\", de 1 a 128 caracteres (sans espace)"));
    label->setBuddy(EditUtilisateur);
    // textEdited fires only on typing, not on setText, so upper-casing here does not call itself
    // again. The cursor is put back so typing in the middle keeps its place.
    connect(EditUtilisateur, &QLineEdit::textEdited, this, [this](const QString &text) {
        const int pos = EditUtilisateur->cursorPosition();
        EditUtilisateur->setText(text.toUpper());
        EditUtilisateur->setCursorPosition(pos);
    });
    auto *creer = new QPushButton(QStringLiteral("Créer utilisateur"), this);
    creer->setObjectName(QStringLiteral("BtnCreer"));
    auto *rafraichir = new QPushButton(QStringLiteral("Rafraîchir"), this);
    rafraichir->setObjectName(QStringLiteral("BtnRafraichir"));
    auto *associer = new QPushButton(QStringLiteral("Utiliser pour la société"), this);
    associer->setObjectName(QStringLiteral("BtnAssocier"));
    associer->setToolTip(
        QStringLiteral("Rattacher les connexions bancaires de la société à cet utilisateur Bridge"));

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(label);
    top->addWidget(EditUtilisateur, 1);
    top->addWidget(creer);
    top->addWidget(rafraichir);

    m_societe = new QLabel(this);
    m_societe->setObjectName(QStringLiteral("LabelSociete"));
    auto *societe = new QHBoxLayout;
    societe->addWidget(m_societe, 1);
    societe->addWidget(associer);

    GridUtilisateurs = new QTableWidget(0, 2, this);
    GridUtilisateurs->setObjectName(QStringLiteral("GridUtilisateurs"));
    GridUtilisateurs->setHorizontalHeaderLabels(
        { QStringLiteral("Identifiant externe"), QStringLiteral("UUID Bridge") });
    GridUtilisateurs->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridUtilisateurs->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridUtilisateurs->setSelectionMode(QAbstractItemView::SingleSelection);
    GridUtilisateurs->verticalHeader()->setVisible(false);
    GridUtilisateurs->setColumnWidth(0, 280);
    GridUtilisateurs->setColumnWidth(1, 360);
    GridUtilisateurs->horizontalHeader()->setStretchLastSection(true);
    // setText does not emit textEdited, so the selected id is shown exactly as the grid holds it,
    // without upper-casing.
    connect(GridUtilisateurs, &QTableWidget::itemSelectionChanged, this, [this] {
        const QList<QTableWidgetItem *> selected = GridUtilisateurs->selectedItems();
        if (!selected.isEmpty())
            EditUtilisateur->setText(GridUtilisateurs->item(selected.constFirst()->row(), 0)->text());
    });

    LabelInfo = new QLabel(QStringLiteral("0 utilisateur Bridge"), this);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    auto *fermer = new QPushButton(QStringLiteral("Fermer"), this);
    fermer->setObjectName(QStringLiteral("BtnFermer"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(LabelInfo, 1);
    bottom->addWidget(fermer);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->addLayout(top);
    layout->addLayout(societe);
    layout->addWidget(GridUtilisateurs, 1);
    layout->addLayout(bottom);

    // SlotGuard::run wraps every action with the dialog's DataModule and source.
    connect(creer, &QPushButton::clicked, this,
            [this] { SlotGuard::run(m_dm, kSource, [this] { BtnCreerClick(); }); });
    connect(rafraichir, &QPushButton::clicked, this,
            [this] { SlotGuard::run(m_dm, kSource, [this] { Rafraichir(); }); });
    connect(associer, &QPushButton::clicked, this,
            [this] { SlotGuard::run(m_dm, kSource, [this] { BtnAssocierClick(); }); });
    connect(fermer, &QPushButton::clicked, this, &QDialog::accept);

    // The company label is filled at once; the user list waits for the first show.
    afficherSociete();
    resize(720, 430);
}

void TFormBridgeUsersModal::Executer(QWidget *AOwner, DataModule &dm, const QString &AUtilisateurInitial)
{
    // The dialog lives on the stack and exec blocks until it is closed; the initial identifier is
    // set before it appears.
    TFormBridgeUsersModal window(dm, AOwner);
    window.setUtilisateur(AUtilisateurInitial);
    WindowStyle::centreOn(&window, AOwner);
    window.exec();
}

void TFormBridgeUsersModal::setUtilisateur(const QString &AUtilisateur)
{
    // The identifier is normalised the same way as in BtnAssocierClick.
    EditUtilisateur->setText(BridgeUsers::identifiant(AUtilisateur));
}

void TFormBridgeUsersModal::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be shown more than once; the list is fetched only on the first show, once the
    // window is on screen.
    if (m_shown)
        return;
    m_shown = true;
    SlotGuard::run(m_dm, kSource, [this] { Rafraichir(); });
}

void TFormBridgeUsersModal::afficherSociete()
{
    // Read back from the DataModule, so after an association it shows the stored value.
    const QString actuel = m_dm.utilisateur_token_soc().trimmed();
    m_societe->setText(QStringLiteral("Utilisateur Bridge de la société : ")
                       + (actuel.isEmpty() ? QStringLiteral("aucun") : actuel));
}

void TFormBridgeUsersModal::Rafraichir()
{
    CurseurOccupe curseur;
    // The call's result is not used: it fills FDMemTableusers, which is read just below.
    BridgeUsers(m_dm).liste_utilisateurs();
    const std::vector<UtilisateurBridge> &users = m_dm.bridge().FDMemTableusers;
    // Setting the count to zero first drops the previous items before the grid is sized for the
    // new list.
    GridUtilisateurs->setRowCount(0);
    GridUtilisateurs->setRowCount(static_cast<int>(users.size()));
    for (int r = 0; r < static_cast<int>(users.size()); ++r) {
        GridUtilisateurs->setItem(r, 0, new QTableWidgetItem(users[static_cast<size_t>(r)].external_user_id));
        GridUtilisateurs->setItem(r, 1, new QTableWidgetItem(users[static_cast<size_t>(r)].uuid));
    }
    LabelInfo->setText(QString::number(users.size()) + QStringLiteral(" utilisateur(s) Bridge"));
}

// Rights are checked again on each click. The check fails if the current user is no longer valid,
// or if the administrator check fails, in which case a level 9 warning follows.
bool TFormBridgeUsersModal::DroitsConfirmes()
{
    // A right withdrawn from another workstation acts at once.
    if (!m_dm.ControlerUtilisateurCourant(kSource))
        return false;
    if (m_dm.AdministrateurOuRefus(kSource, QStringLiteral("Gestion des utilisateurs Bridge refusee")))
        return true;
    m_dm.dialogs().warn(
        kTitre, QStringLiteral("Gestion des utilisateurs Bridge reservee au niveau 9 (administrateur)."));
    return false;
}

bool TFormBridgeUsersModal::identifiantAccepte(const QString &AIdentifiant)
{
    // An empty field gets its own message; otherwise verifier fills erreur when it rejects the
    // identifier. Focus goes back to the field after the warning.
    QString erreur;
    if (AIdentifiant.isEmpty())
        erreur = QStringLiteral("Saisissez un identifiant utilisateur.");
    else if (IdentifiantUtilisateurBridge::verifier(AIdentifiant, erreur))
        return true;
    m_dm.dialogs().warn(kTitre, erreur);
    EditUtilisateur->setFocus();
    return false;
}

void TFormBridgeUsersModal::BtnCreerClick()
{
    if (!DroitsConfirmes())
        return;
    // Creation takes the trimmed text as typed, while association normalises it through
    // BridgeUsers::identifiant.
    const QString id = EditUtilisateur->text().trimmed();
    if (!identifiantAccepte(id))
        return;
    {
        // The inner scope restores the pointer before Rafraichir, which sets its own busy pointer.
        CurseurOccupe curseur;
        BridgeUsers(m_dm).creation_utilisateur(id);
    }
    Rafraichir();
}

void TFormBridgeUsersModal::BtnAssocierClick()
{
    if (!DroitsConfirmes())
        return;
    const QString id = BridgeUsers::identifiant(EditUtilisateur->text());
    if (!identifiantAccepte(id))
        return;
    // Asks for confirmation, since the company's bank connections are rebound to this user.
    if (!m_dm.dialogs().askYesNo(kTitre,
                                 QStringLiteral("Rattacher les connexions bancaires de la société à "
                                                "l'utilisateur Bridge ")
                                     + id + QStringLiteral(" ?")))
        return;
    QString erreur;
    // On failure the text filled in by EnregistrerUtilisateurBridge is shown, and the company
    // label keeps its old value.
    if (!IdentificationSociete::EnregistrerUtilisateurBridge(m_dm, id, kSource, erreur)) {
        m_dm.dialogs().error(kTitre, erreur);
        return;
    }
    afficherSociete();
    m_dm.dialogs().inform(kTitre, QStringLiteral("Utilisateur Bridge de la société : ") + id);
}
