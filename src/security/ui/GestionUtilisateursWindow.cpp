/*
 * Dialog in which a level-9 session lists, creates, edits and deletes Tresoline accounts; every
 * rule and database write goes through RegistreUtilisateurs, and the window only fills fields and
 * shows the messages it gets back. Selecting a row loads that record into the form. Enregistrer
 * and Supprimer pass the form to the registry and, on success, reload the list and clear the form.
 * The m_remplissage flag silences the selection slot while the list is rebuilt or deselected, and
 * the slots that touch the database run inside SlotGuard::run with the data module and a source
 * name.
 */
#include "security/ui/GestionUtilisateursWindow.h"

#include "common/UserDialogs.h"
#include "common/ui/SlotGuard.h"
#include "common/ui/WindowStyle.h"
#include "db/DataModule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Title of the window and of every message box it raises.
const QString kTitre = QStringLiteral("Utilisateurs Tresoline");

// Creates a line edit owned by parent, with an object name and a length cap; the caps below bound
// what can be typed, for example 50 characters for a login.
QLineEdit *nouvelEdit(const char *name, int maxLength, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    return e;
}

} // namespace

// Only builds the widgets and their connections; the data is loaded on the first show, in
// showEvent, not here.
GestionUtilisateursWindow::GestionUtilisateursWindow(DataModule &dm, const QString &ACurrentLogin, QWidget *owner)
    : QDialog(owner), m_dm(dm), FCurrentLogin(ACurrentLogin)
{
    setObjectName(QStringLiteral("TGestionUtilisateurs"));
    setWindowTitle(kTitre);
    setMinimumSize(560, 460);

    auto *title = WindowStyle::titleLabel(QStringLiteral("Utilisateurs d'acces a Tresoline"), 11, this);

    // Single selection, read-only and unsorted, so rows stay in the order ChargerListe receives
    // them.
    lvUsers = new QTreeWidget(this);
    lvUsers->setObjectName(QStringLiteral("lvUsers"));
    lvUsers->setRootIsDecorated(false);
    lvUsers->setUniformRowHeights(true);
    lvUsers->setSortingEnabled(false);
    lvUsers->setSelectionMode(QAbstractItemView::SingleSelection);
    lvUsers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvUsers->setHeaderLabels({QStringLiteral("Login"), QStringLiteral("Nom"), QStringLiteral("Fonction"),
                              QStringLiteral("Niveau"), QStringLiteral("Actif")});
    // One width per header label, in the same order as the five columns.
    const int widths[] = {110, 190, 150, 100, 50};
    for (int c = 0; c < 5; ++c)
        lvUsers->setColumnWidth(c, widths[c]);

    EditLogin = nouvelEdit("EditLogin", 50, this);
    EditNom = nouvelEdit("EditNom", 120, this);
    EditFonction = nouvelEdit("EditFonction", 80, this);
    EditEmail = nouvelEdit("EditEmail", 100, this);
    EditMotDePasse = nouvelEdit("EditMotDePasse", 128, this);
    EditMotDePasse->setEchoMode(QLineEdit::Password);
    ComboNiveau = new QComboBox(this);
    ComboNiveau->setObjectName(QStringLiteral("ComboNiveau"));
    CheckActif = new QCheckBox(QStringLiteral("Compte actif"), this);
    CheckActif->setObjectName(QStringLiteral("CheckActif"));
    // A new account starts active, as ViderFiche also sets it.
    CheckActif->setChecked(true);

    auto *form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->addRow(QStringLiteral("Login"), EditLogin);
    form->addRow(QStringLiteral("Nom"), EditNom);
    form->addRow(QStringLiteral("Fonction"), EditFonction);
    form->addRow(QStringLiteral("Email"), EditEmail);
    form->addRow(QStringLiteral("Mot de passe"), EditMotDePasse);
    auto *niveau = new QHBoxLayout;
    niveau->addWidget(ComboNiveau, 1);
    niveau->addSpacing(12);
    niveau->addWidget(CheckActif);
    form->addRow(QStringLiteral("Niveau d'accès"), niveau);

    auto *hint = new QLabel(QStringLiteral("Email obligatoire. Mot de passe vide en modification = inchange."), this);
    hint->setObjectName(QStringLiteral("LabelAide"));
    hint->setWordWrap(true);
    hint->setForegroundRole(QPalette::PlaceholderText);

    auto *nouveau = new QPushButton(QStringLiteral("Nouveau"), this);
    nouveau->setObjectName(QStringLiteral("BtnNouveau"));
    BtnSupprimer = new QPushButton(QStringLiteral("Supprimer"), this);
    BtnSupprimer->setObjectName(QStringLiteral("BtnSupprimer"));
    auto *enregistrer = new QPushButton(QStringLiteral("Enregistrer"), this);
    enregistrer->setObjectName(QStringLiteral("BtnEnregistrer"));
    enregistrer->setDefault(true);
    auto *fermer = new QPushButton(QStringLiteral("Fermer"), this);
    fermer->setObjectName(QStringLiteral("BtnFermer"));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(nouveau);
    bottom->addWidget(BtnSupprimer);
    bottom->addStretch(1);
    bottom->addWidget(enregistrer);
    bottom->addWidget(fermer);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    layout->addWidget(title);
    layout->addWidget(lvUsers, 1);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addLayout(bottom);

    // The same source name that showEvent uses, given to SlotGuard for each guarded slot.
    const QString source = QStringLiteral("Utilisateurs");
    connect(lvUsers, &QTreeWidget::itemSelectionChanged, this,
            [this, source] { SlotGuard::run(m_dm, source, [this] { lvUsersSelectItem(); }); });
    // Nouveau only resets the form and reads no database, so it runs without SlotGuard.
    connect(nouveau, &QPushButton::clicked, this, [this] { ViderFiche(); });
    connect(enregistrer, &QPushButton::clicked, this,
            [this, source] { SlotGuard::run(m_dm, source, [this] { BtnEnregistrerClick(); }); });
    connect(BtnSupprimer, &QPushButton::clicked, this,
            [this, source] { SlotGuard::run(m_dm, source, [this] { BtnSupprimerClick(); }); });
    // Fermer closes through accept; Ouvrir does not look at the result.
    connect(fermer, &QPushButton::clicked, this, &QDialog::accept);

    resize(640, 486);
}

// Warns with PeutOuvrir's message and returns when the session may not open the window; otherwise
// it runs the dialog modally as a local object that is destroyed on return.
void GestionUtilisateursWindow::Ouvrir(DataModule &dm, const QString &ACurrentLogin, int ACurrentNiveau,
                                       QWidget *owner)
{
    QString message;
    if (!RegistreUtilisateurs::PeutOuvrir(dm, ACurrentNiveau, message)) {
        dm.dialogs().warn(kTitre, message);
        return;
    }
    GestionUtilisateursWindow window(dm, ACurrentLogin, owner);
    WindowStyle::centreOn(&window, nullptr);
    window.exec();
}

// m_shown makes the loading run once, so later show events keep the list and the form as they are.
void GestionUtilisateursWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    SlotGuard::run(m_dm, QStringLiteral("Utilisateurs"), [this] { FormShow(); });
}

// The combo is filled first because ViderFiche selects a level through it, and the table is
// ensured before the list is read from it.
void GestionUtilisateursWindow::FormShow()
{
    RemplirComboNiveau();
    RegistreUtilisateurs::EnsureTable(m_dm);
    ChargerListe();
    ViderFiche();
}

// One entry per level from NIVEAU_MIN to NIVEAU_MAX, which gives four entries for 6 to 9, each
// carrying its level as item data.
void GestionUtilisateursWindow::RemplirComboNiveau()
{
    ComboNiveau->clear();
    for (int n = RegistreUtilisateurs::NIVEAU_MIN; n <= RegistreUtilisateurs::NIVEAU_MAX; ++n)
        ComboNiveau->addItem(RegistreUtilisateurs::EntreeNiveau(n), n);
    ComboNiveau->setCurrentIndex(0);
}

// Falls back to NIVEAU_MIN when the current entry has no data, for example when the combo is
// empty.
int GestionUtilisateursWindow::NiveauSelectionne() const
{
    const QVariant level = ComboNiveau->currentData();
    return level.isValid() ? level.toInt() : RegistreUtilisateurs::NIVEAU_MIN;
}

// A level with no entry, say 3, selects the first entry, level 6, so the combo never keeps a stale
// selection.
void GestionUtilisateursWindow::SelectionnerNiveau(int ANiveau)
{
    const int index = ComboNiveau->findData(ANiveau);
    ComboNiveau->setCurrentIndex(index >= 0 ? index : 0);
}

// m_remplissage is raised around the rebuild so that selection changes caused by clear() or by the
// inserts do not load a record.
void GestionUtilisateursWindow::ChargerListe()
{
    m_remplissage = true;
    lvUsers->clear();
    for (const LigneUtilisateur &ligne : RegistreUtilisateurs::ChargerListe(m_dm)) {
        auto *item = new QTreeWidgetItem(lvUsers, {ligne.login, ligne.nom, ligne.fonction, ligne.niveau, ligne.actif});
        // The row keeps the user id under Qt::UserRole in column 0; lvUsersSelectItem reads it
        // there, so the loaded record does not depend on the row's position.
        item->setData(0, Qt::UserRole, ligne.userId);
    }
    m_remplissage = false;
}

// Puts the form back in creation mode: m_fiche is reset to a default record, the login becomes
// editable, level and active are unlocked and deletion is disabled until a record is loaded.
void GestionUtilisateursWindow::ViderFiche()
{
    m_fiche = FicheUtilisateur{};
    for (QLineEdit *e : {EditLogin, EditNom, EditFonction, EditEmail, EditMotDePasse})
        e->clear();
    SelectionnerNiveau(RegistreUtilisateurs::NIVEAU_MIN);
    CheckActif->setChecked(true);
    EditLogin->setReadOnly(false);
    ComboNiveau->setEnabled(true);
    CheckActif->setEnabled(true);
    BtnSupprimer->setEnabled(false);
    // Keeps the selection slot quiet while the list is deselected.
    m_remplissage = true;
    lvUsers->clearSelection();
    lvUsers->setCurrentItem(nullptr);
    m_remplissage = false;
    EditLogin->setFocus();
}

// Ignored while the list is being filled. With single selection only the first selected item
// counts, and an emptied selection leaves the form untouched.
void GestionUtilisateursWindow::lvUsersSelectItem()
{
    if (m_remplissage)
        return;
    const QList<QTreeWidgetItem *> selected = lvUsers->selectedItems();
    if (selected.isEmpty())
        return;
    ChargerFiche(selected.constFirst()->data(0, Qt::UserRole).toInt());
}

// A user gone since the list was read leaves both the form and m_fiche unchanged. Otherwise the
// login is locked, the password field is emptied, and the level combo, the active box and the
// delete button follow the registry's rules for the session login.
void GestionUtilisateursWindow::ChargerFiche(int AUserId)
{
    FicheUtilisateur fiche;
    if (!RegistreUtilisateurs::ChargerFiche(m_dm, AUserId, fiche))
        return;
    m_fiche = fiche;
    EditLogin->setText(fiche.login);
    EditNom->setText(fiche.nom);
    EditFonction->setText(fiche.fonction);
    EditEmail->setText(fiche.email);
    EditMotDePasse->clear();
    SelectionnerNiveau(fiche.niveau);
    CheckActif->setChecked(fiche.actif);
    EditLogin->setReadOnly(true);
    const bool modifiable = RegistreUtilisateurs::NiveauEtActifModifiables(fiche, FCurrentLogin);
    ComboNiveau->setEnabled(modifiable);
    CheckActif->setEnabled(modifiable);
    BtnSupprimer->setEnabled(RegistreUtilisateurs::SuppressionPossible(fiche, FCurrentLogin));
}

// Maps the registry's focus hint to a widget; Aucun gives nullptr, so nothing is focused.
QWidget *GestionUtilisateursWindow::champ(RegistreUtilisateurs::Champ c) const
{
    switch (c) {
    case RegistreUtilisateurs::Champ::Login:
        return EditLogin;
    case RegistreUtilisateurs::Champ::MotDePasse:
        return EditMotDePasse;
    case RegistreUtilisateurs::Champ::Email:
        return EditEmail;
    case RegistreUtilisateurs::Champ::Niveau:
        return ComboNiveau;
    case RegistreUtilisateurs::Champ::Actif:
        return CheckActif;
    case RegistreUtilisateurs::Champ::Aucun:
        break;
    }
    return nullptr;
}

// Starts from m_fiche so that whatever the form does not show of the loaded record goes along with
// the save.
void GestionUtilisateursWindow::BtnEnregistrerClick()
{
    FicheUtilisateur fiche = m_fiche;
    fiche.login = EditLogin->text();
    fiche.nom = EditNom->text();
    fiche.fonction = EditFonction->text();
    fiche.email = EditEmail->text();
    fiche.motDePasse = EditMotDePasse->text();
    fiche.niveau = NiveauSelectionne();
    fiche.actif = CheckActif->isChecked();
    QString message;
    RegistreUtilisateurs::Champ focus = RegistreUtilisateurs::Champ::Aucun;
    // On refusal the form is kept for correction: an empty message shows no box, as when the
    // session user was found inactive, and the named field gets the focus.
    if (!RegistreUtilisateurs::Enregistrer(m_dm, fiche, FCurrentLogin, message, focus)) {
        if (!message.isEmpty())
            m_dm.dialogs().warn(kTitre, message);
        if (QWidget *w = champ(focus))
            w->setFocus();
        return;
    }
    // On success the list is reloaded and the form cleared before the registry's message is shown.
    ChargerListe();
    ViderFiche();
    m_dm.dialogs().inform(kTitre, message);
}

// Deletes the record held in m_fiche, not the edited fields. A failure with an empty message, such
// as a declined confirmation, shows nothing.
void GestionUtilisateursWindow::BtnSupprimerClick()
{
    QString message;
    if (!RegistreUtilisateurs::Supprimer(m_dm, m_fiche, FCurrentLogin, message)) {
        if (!message.isEmpty())
            m_dm.dialogs().warn(kTitre, message);
        return;
    }
    ChargerListe();
    ViderFiche();
}
