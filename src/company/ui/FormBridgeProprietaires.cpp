/*
 * Dialog holding the register of bank-account owners: a grid lists every owner loaded by
 * BridgeProprietaires::ChargerListe, and four edits show the owner being created or corrected.
 * SelectionnerProprietaire builds the window, Init stores the proposed name and address, and on
 * first show FormShow fills the grid and either shows the stored owner of that address or
 * pre-fills a new entry. Grid row r always shows FQuery[r], so the current row, the edits and
 * FCurrentId stay in step through afficher. Saving goes through
 * BridgeProprietaires::SauverCourant, which fills FSelected; Selectionner saves, then accepts, and
 * the caller reads FSelected.
 */
#include "company/ui/FormBridgeProprietaires.h"

#include "common/UserDialogs.h"
#include "common/ui/SlotGuard.h"
#include "common/ui/WindowStyle.h"
#include "company/BridgeProprietaires.h"
#include "db/DataModule.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Title of the window and of every warning and information box it raises.
const QString kTitre = QStringLiteral("Proprietaire du compte bancaire");
// Label passed to SlotGuard::run with every button, double-click and first-show action.
const QString kSource = QStringLiteral("Proprietaires");

// Builds a named line edit whose maximum length caps what the user can type.
QLineEdit *champ(const QString &ANom, int ALongueur, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(ANom);
    edit->setMaxLength(ALongueur);
    return edit;
}

} // namespace

TFormBridgeProprietaires::TFormBridgeProprietaires(DataModule &dm, QWidget *owner) : QDialog(owner), m_dm(dm)
{
    setObjectName(QStringLiteral("TFormBridgeProprietaires"));
    setWindowTitle(kTitre);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setMinimumSize(640, 420);

    EditNom = champ(QStringLiteral("EditNom"), 200, this);
    EditEmail = champ(QStringLiteral("EditEmail"), 120, this);
    EditTelephone = champ(QStringLiteral("EditTelephone"), 50, this);
    MemoObservation = new QPlainTextEdit(this);
    MemoObservation->setObjectName(QStringLiteral("MemoObservation"));
    MemoObservation->setTabChangesFocus(true);
    MemoObservation->setFixedHeight(MemoObservation->fontMetrics().lineSpacing() * 3 + 12);

    // Every button runs its member function through SlotGuard::run. Auto-default is off, so Enter
    // in a field goes only to the default button, Selectionner.
    const auto bouton = [this](const QString &ATexte, const QString &ANom, void (TFormBridgeProprietaires::*AAction)()) {
        auto *b = new QPushButton(ATexte, this);
        b->setObjectName(ANom);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this,
                [this, AAction] { SlotGuard::run(m_dm, kSource, [this, AAction] { (this->*AAction)(); }); });
        return b;
    };
    auto *nouveau = bouton(QStringLiteral("Nouveau"), QStringLiteral("BtnNouveau"), &TFormBridgeProprietaires::BtnNouveauClick);
    auto *enregistrer = bouton(QStringLiteral("Enregistrer"), QStringLiteral("BtnEnregistrer"),
                               &TFormBridgeProprietaires::BtnEnregistrerClick);
    auto *selectionner = bouton(QStringLiteral("Selectionner"), QStringLiteral("BtnSelectionner"),
                                &TFormBridgeProprietaires::BtnSelectionnerClick);
    // Enter in any field therefore saves the entry and closes the window with it.
    selectionner->setDefault(true);
    auto *annuler = bouton(QStringLiteral("Annuler"), QStringLiteral("BtnAnnuler"), &TFormBridgeProprietaires::BtnAnnulerClick);

    auto *haut = new QGridLayout;
    haut->setHorizontalSpacing(10);
    haut->setVerticalSpacing(6);
    const struct
    {
        const char *libelle;
        QWidget *champ;
    } lignes[] = {{"Societe / client proprietaire", EditNom},
                  {"Courriel (Email)", EditEmail},
                  {"Telephone", EditTelephone},
                  {"Observation", MemoObservation}};
    // After the loop r is 4, the number of field rows, which the action column then spans.
    int r = 0;
    for (const auto &l : lignes) {
        auto *label = new QLabel(QString::fromUtf8(l.libelle), this);
        label->setBuddy(l.champ);
        // The memo is three lines high, so its label is aligned to the top rather than centred.
        const bool memo = l.champ == MemoObservation;
        haut->addWidget(label, r, 0, Qt::AlignLeft | (memo ? Qt::AlignTop : Qt::AlignVCenter));
        haut->addWidget(l.champ, r, 1);
        ++r;
    }
    for (QPushButton *b : {nouveau, enregistrer})
        b->setMinimumWidth(110);
    auto *actions = new QVBoxLayout;
    actions->addWidget(nouveau);
    actions->addWidget(enregistrer);
    actions->addStretch(1);
    haut->addLayout(actions, 0, 2, r, 1);
    haut->setColumnStretch(1, 1);

    // Five columns, matching the five texts per owner written by ChargerListe and the five widths
    // in ConfigurerColonnesGrille.
    DBGrid1 = new QTableWidget(0, 5, this);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGrid1->setAlternatingRowColors(true);
    DBGrid1->verticalHeader()->setVisible(false);
    DBGrid1->verticalHeader()->setDefaultSectionSize(DBGrid1->fontMetrics().height() + 8);
    ConfigurerColonnesGrille();
    // A double-click copies the clicked row into the edits.
    connect(DBGrid1, &QTableWidget::cellDoubleClicked, this,
            [this] { SlotGuard::run(m_dm, kSource, [this] { DBGrid1DblClick(); }); });

    auto *bas = new QHBoxLayout;
    bas->addStretch(1);
    bas->addWidget(selectionner);
    bas->addWidget(annuler);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->addLayout(haut);
    layout->addWidget(DBGrid1, 1);
    layout->addLayout(bas);
    resize(760, 520);
}

void TFormBridgeProprietaires::ConfigurerColonnesGrille()
{
    const struct
    {
        const char *legende;
        int largeur;
    } colonnes[] = {{"ID", 50}, {"Societe / client", 220}, {"Email", 220}, {"Telephone", 110}, {"Observation", 220}};
    QStringList legendes;
    for (const auto &c : colonnes)
        legendes << QString::fromUtf8(c.legende);
    DBGrid1->setHorizontalHeaderLabels(legendes);
    for (int i = 0; i < DBGrid1->columnCount(); ++i)
        DBGrid1->setColumnWidth(i, colonnes[i].largeur);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

bool TFormBridgeProprietaires::SelectionnerProprietaire(QWidget *AOwner, DataModule &dm, const QString &ADefaultNom,
                                                        const QString &ADefaultEmail, Proprietaire &AChoix)
{
    // Cleared first so that a cancelled window leaves AChoix empty.
    AChoix = Proprietaire();
    TFormBridgeProprietaires fenetre(dm, AOwner);
    fenetre.Init(ADefaultNom, ADefaultEmail);
    WindowStyle::centreOn(&fenetre, AOwner);
    if (fenetre.exec() != QDialog::Accepted)
        return false;
    AChoix = fenetre.selection();
    // Even an accepted window yields false when the saved owner's address is blank or only spaces.
    return !AChoix.Email.trimmed().isEmpty();
}

void TFormBridgeProprietaires::Init(const QString &ADefaultNom, const QString &ADefaultEmail)
{
    // Trimmed, so a default made only of spaces counts as empty in FormShow.
    FDefaultNom = ADefaultNom.trimmed();
    FDefaultEmail = ADefaultEmail.trimmed();
    FCurrentId = 0;
    FSelected = Proprietaire();
}

void TFormBridgeProprietaires::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The owners are loaded only on the first show, not each time the window reappears.
    if (m_showVu)
        return;
    m_showVu = true;
    // The zero-delay timer runs FormShow after the show event has returned; m_ouverte is set
    // whatever FormShow did, even after a reject.
    QTimer::singleShot(0, this, [this] {
        SlotGuard::run(m_dm, kSource, [this] { FormShow(); });
        m_ouverte = true;
    });
}

void TFormBridgeProprietaires::FormShow()
{
    // Without a connection the window warns and closes as cancelled, so SelectionnerProprietaire
    // returns false.
    if (!m_dm.connectionOpen()) {
        avertir(QStringLiteral("Base SQLite non connectee. Impossible de lire les proprietaires de comptes."));
        reject();
        return;
    }
    BridgeProprietaires::EnsureTable(m_dm);
    ChargerListe();
    Proprietaire connu;
    if (BridgeProprietaires::ProprietaireDeLAdresse(m_dm, FDefaultEmail, connu)) {
        // The account's address belongs to a known owner: show what is stored, so
        // choosing it keeps that owner as it is.
        afficher(connu);
        // afficher has set FCurrentId to the stored owner's id, so the matching grid row is made
        // current.
        selectionnerLigne(FCurrentId);
    } else if (!FDefaultNom.isEmpty() || !FDefaultEmail.isEmpty()) {
        // FCurrentId keeps the 0 set by Init, as after Nouveau, and only name and address are
        // pre-filled.
        EditNom->setText(FDefaultNom);
        EditEmail->setText(FDefaultEmail);
    }
    EditNom->setFocus();
}

void TFormBridgeProprietaires::afficher(const Proprietaire &AProprietaire)
{
    FCurrentId = AProprietaire.ProprietaireId;
    EditNom->setText(AProprietaire.Nom);
    EditEmail->setText(AProprietaire.Email);
    EditTelephone->setText(AProprietaire.Telephone);
    MemoObservation->setPlainText(AProprietaire.Observation);
}

void TFormBridgeProprietaires::ChargerListe()
{
    FQuery = BridgeProprietaires::ChargerListe(m_dm);
    // The grid is rebuilt from FQuery so that row r is FQuery[r]; ChargerCourantDepuisQuery and
    // selectionnerLigne rely on that.
    DBGrid1->clearContents();
    DBGrid1->setRowCount(static_cast<int>(FQuery.size()));
    for (int r = 0; r < static_cast<int>(FQuery.size()); ++r) {
        const Proprietaire &p = FQuery[static_cast<size_t>(r)];
        const QString textes[] = {QString::number(p.ProprietaireId), p.Nom, p.Email, p.Telephone, p.Observation};
        for (int c = 0; c < DBGrid1->columnCount(); ++c)
            DBGrid1->setItem(r, c, new QTableWidgetItem(textes[c]));
    }
    // The first owner becomes current, so Selectionner with empty edits picks it.
    if (!FQuery.empty())
        DBGrid1->setCurrentCell(0, 0);
}

void TFormBridgeProprietaires::selectionnerLigne(int AProprietaireId)
{
    // Linear search by id; when no row matches, for instance id 0, the current row is left as it
    // was.
    for (int r = 0; r < static_cast<int>(FQuery.size()); ++r) {
        if (FQuery[static_cast<size_t>(r)].ProprietaireId == AProprietaireId) {
            DBGrid1->setCurrentCell(r, 0);
            DBGrid1->scrollToItem(DBGrid1->item(r, 0));
            return;
        }
    }
}

void TFormBridgeProprietaires::ChargerCourantDepuisQuery()
{
    // currentRow is -1 when nothing is current; out-of-range rows leave the edits untouched.
    const int r = DBGrid1->currentRow();
    if (r < 0 || r >= static_cast<int>(FQuery.size()))
        return;
    afficher(FQuery[static_cast<size_t>(r)]);
}

void TFormBridgeProprietaires::ViderEdition()
{
    FCurrentId = 0;
    EditNom->clear();
    EditEmail->clear();
    EditTelephone->clear();
    MemoObservation->clear();
    EditNom->setFocus();
}

bool TFormBridgeProprietaires::SauverCourant()
{
    // The texts are passed untrimmed, in the order id, name, address, telephone, observation.
    const Proprietaire courant{FCurrentId, EditNom->text(), EditEmail->text(), EditTelephone->text(),
                               MemoObservation->toPlainText()};
    QString message;
    // On failure the message is shown and the grid is not reloaded.
    if (!BridgeProprietaires::SauverCourant(m_dm, courant, FSelected, message)) {
        avertir(message);
        return false;
    }
    // Takes the id from FSelected so the saved owner stays the one being edited; the list is then
    // reloaded and that row reselected.
    FCurrentId = FSelected.ProprietaireId;
    ChargerListe();
    selectionnerLigne(FCurrentId);
    return true;
}

void TFormBridgeProprietaires::DBGrid1DblClick()
{
    ChargerCourantDepuisQuery();
}

void TFormBridgeProprietaires::BtnNouveauClick()
{
    ViderEdition();
}

void TFormBridgeProprietaires::BtnEnregistrerClick()
{
    // Failures were already shown by SauverCourant, so only success is reported here.
    if (SauverCourant())
        m_dm.dialogs().inform(kTitre, QStringLiteral("Proprietaire du compte bancaire enregistre."));
}

void TFormBridgeProprietaires::BtnSelectionnerClick()
{
    // With name and address both blank the grid's current row is taken, so a row picked by a
    // single click can be selected.
    if (EditNom->text().trimmed().isEmpty() && EditEmail->text().trimmed().isEmpty())
        ChargerCourantDepuisQuery();
    // The window closes only when the save succeeded; otherwise it stays open with the warning
    // shown.
    if (SauverCourant())
        accept();
}

void TFormBridgeProprietaires::BtnAnnulerClick()
{
    reject();
}

void TFormBridgeProprietaires::avertir(const QString &ATexte)
{
    // All warnings go through the data module's dialogs under the window title.
    m_dm.dialogs().warn(kTitre, ATexte);
}
