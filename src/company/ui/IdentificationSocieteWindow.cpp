/*
 * Dialog through which the issuing company's record is viewed and edited; loading, checking and
 * saving belong to IdentificationSociete. The constructor builds the labelled fields; on the first
 * show ChargerEcran asks IdentificationSociete::ChargerEcran for a SocieteFiche, fills the fields
 * and keeps that fiche in m_chargee. fiche() lays the edited texts over that copy, so values
 * without a visible field are carried into the save. Enregistrer passes the result to
 * IdentificationSociete::EnregistrerEcran and closes the window only on success, setting
 * FEnregistre, which Executer returns.
 */
#include "company/ui/IdentificationSocieteWindow.h"

#include "common/UserDialogs.h"
#include "common/ui/SlotGuard.h"
#include "common/ui/WindowStyle.h"
#include "company/IdentificationSociete.h"
#include "db/DataModule.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include <initializer_list>
#include <tuple>

namespace {

// Title of the window and of every error and warning box it shows.
const QString kTitre = QStringLiteral("Identification societe - rapports Tresoline");

// The buddy lets the label's mnemonic move focus to its field.
QLabel *libelle(const QString &text, QWidget *buddy, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}

} // namespace

QLineEdit *IdentificationSocieteWindow::edit(const char *name, QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

IdentificationSocieteWindow::IdentificationSocieteWindow(DataModule &dm, QWidget *owner)
    : QDialog(owner), m_dm(dm)
{
    setObjectName(QStringLiteral("TIdentificationSociete"));
    setWindowTitle(kTitre);
    setMinimumSize(520, 480);

    auto *title = WindowStyle::titleLabel(
        QStringLiteral("Identification de la societe et destinataire des rapports Tresoline"), 11, this);
    title->setWordWrap(true);

    EditRaisonSociale = edit("EditRaisonSociale", this);
    EditRaisonSociale->setMaxLength(200);
    EditSiret = edit("EditSiret", this);
    EditSiret->setMaxLength(20);
    EditAdresse = edit("EditAdresse", this);
    EditAdresse->setMaxLength(255);
    EditCodePostal = edit("EditCodePostal", this);
    EditCodePostal->setMaxLength(20);
    EditVille = edit("EditVille", this);
    EditVille->setMaxLength(100);
    EditTelephone = edit("EditTelephone", this);
    EditTelephone->setMaxLength(30);
    EditEmail = edit("EditEmail", this);
    EditEmail->setMaxLength(100);
    EditContactNom = edit("EditContactNom", this);
    EditContactNom->setMaxLength(120);
    EditContactEmail = edit("EditContactEmail", this);
    // Hidden, yet filled by ChargerEcran and read by fiche(), so its stored value goes back
    // unchanged into each save.
    EditContactEmail->setVisible(false);
    EditRepertoireExport = edit("EditRepertoireExport", this);
    EditRepertoireExport->setMaxLength(255);
    EditCodeSecuriteConsole = edit("EditCodeSecuriteConsole", this);
    EditCodeSecuriteConsole->setMaxLength(8);
    // Accepts up to eight letters or digits: "ab12" is allowed, "ab-1" is refused.
    EditCodeSecuriteConsole->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9A-Za-z]{0,8}")), EditCodeSecuriteConsole));
    QFont mono = EditCodeSecuriteConsole->font();
    mono.setFamily(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    EditCodeSecuriteConsole->setFont(mono);
    // textEdited fires only on user edits, not on the setText below, so this does not recurse; the
    // cursor is put back because setText moves it to the end.
    connect(EditCodeSecuriteConsole, &QLineEdit::textEdited, this, [this](const QString &text) {
        const int pos = EditCodeSecuriteConsole->cursorPosition();
        EditCodeSecuriteConsole->setText(text.toUpper());
        EditCodeSecuriteConsole->setCursorPosition(pos);
    });

    auto *choisir = new QPushButton(QStringLiteral("..."), this);
    choisir->setObjectName(QStringLiteral("BtnChoisirRepertoire"));
    choisir->setToolTip(QStringLiteral("Choisir le repertoire des exports bancaires"));
    choisir->setFixedWidth(36);

    MemoInfo = new QPlainTextEdit(this);
    MemoInfo->setObjectName(QStringLiteral("MemoInfo"));
    MemoInfo->setReadOnly(true);
    MemoInfo->setMinimumHeight(72);

    // Rows of labelled fields; the stretch factors give each field a width that suits it.
    auto *fields = new QVBoxLayout;
    fields->setSpacing(8);
    // Each tuple is label, field and stretch factor: in the first row the name and SIRET share the
    // width in the ratio 3:2.
    const auto rangee = [this, fields](std::initializer_list<std::tuple<QString, QWidget *, int>> cells) {
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        for (const auto &[text, field, stretch] : cells) {
            auto *cell = new QVBoxLayout;
            cell->setSpacing(3);
            cell->addWidget(libelle(text, field, this));
            cell->addWidget(field);
            row->addLayout(cell, stretch);
        }
        fields->addLayout(row);
    };
    rangee({{QStringLiteral("Raison sociale *"), EditRaisonSociale, 3}, {QStringLiteral("SIRET"), EditSiret, 2}});
    rangee({{QStringLiteral("Adresse"), EditAdresse, 1}});
    rangee({{QStringLiteral("Code postal"), EditCodePostal, 1}, {QStringLiteral("Ville"), EditVille, 3}});
    rangee({{QStringLiteral("Téléphone"), EditTelephone, 2},
            {QStringLiteral("Courriel (Email) des rapports de synchronisation *"), EditEmail, 5}});
    rangee({{QStringLiteral("Nom du contact (optionnel)"), EditContactNom, 1}});
    // Added without a label because it is never visible.
    fields->addWidget(EditContactEmail);
    // The folder edit and its button are grouped in one widget so they fill a single labelled
    // cell.
    auto *dossier = new QWidget(this);
    auto *dossierLayout = new QHBoxLayout(dossier);
    dossierLayout->setContentsMargins(0, 0, 0, 0);
    dossierLayout->setSpacing(4);
    dossierLayout->addWidget(EditRepertoireExport, 1);
    dossierLayout->addWidget(choisir);
    rangee({{QStringLiteral("Répertoire des exports"), dossier, 1}});
    // Placed outside rangee so the code field keeps its 200-pixel maximum instead of stretching
    // across the row.
    auto *codeLabel = libelle(QStringLiteral("Code de securite des commandes (8 caracteres) *"),
                              EditCodeSecuriteConsole, this);
    fields->addWidget(codeLabel);
    EditCodeSecuriteConsole->setMaximumWidth(200);
    fields->addWidget(EditCodeSecuriteConsole);

    auto *enregistrer = new QPushButton(QStringLiteral("Enregistrer"), this);
    enregistrer->setObjectName(QStringLiteral("BtnEnregistrer"));
    enregistrer->setDefault(true);
    enregistrer->setMinimumWidth(110);
    auto *annuler = new QPushButton(QStringLiteral("Annuler"), this);
    annuler->setObjectName(QStringLiteral("BtnAnnuler"));
    annuler->setMinimumWidth(110);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(enregistrer);
    bottom->addWidget(annuler);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(10);
    layout->addWidget(title);
    layout->addLayout(fields);
    layout->addWidget(MemoInfo, 1);
    layout->addLayout(bottom);

    connect(choisir, &QPushButton::clicked, this,
            [this] { SlotGuard::run(m_dm, QStringLiteral("Societe"), [this] { BtnChoisirRepertoireClick(); }); });
    connect(enregistrer, &QPushButton::clicked, this,
            [this] { SlotGuard::run(m_dm, QStringLiteral("Societe"), [this] { BtnEnregistrerClick(); }); });
    // Cancelling leaves FEnregistre false.
    connect(annuler, &QPushButton::clicked, this, &QDialog::reject);

    resize(620, 542);
}

bool IdentificationSocieteWindow::Executer(DataModule &dm, QWidget *owner)
{
    IdentificationSocieteWindow window(dm, owner);
    // Centred with no reference window, whatever owner was given.
    WindowStyle::centreOn(&window, nullptr);
    window.exec();
    // Returns whether a save succeeded, not the dialog's result code.
    return window.FEnregistre;
}

void IdentificationSocieteWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Loading happens only on the first show.
    if (m_shown)
        return;
    m_shown = true;
    // Runs inside the show event itself.
    SlotGuard::run(m_dm, QStringLiteral("Societe"), [this] { ChargerEcran(); });
}

void IdentificationSocieteWindow::ChargerEcran()
{
    SocieteFiche f;
    QString avertissement;
    const bool ok = IdentificationSociete::ChargerEcran(m_dm, f, avertissement);
    // When nothing can be shown the error appears, the fields stay empty and m_chargee keeps its
    // default value.
    if (!ok) {
        m_dm.dialogs().error(kTitre, avertissement);
        return;
    }
    // Kept so fiche() can carry over values that have no edit on screen.
    m_chargee = f;
    EditRaisonSociale->setText(f.raisonSociale);
    EditSiret->setText(f.siret);
    EditAdresse->setText(f.adresse);
    EditCodePostal->setText(f.codePostal);
    EditVille->setText(f.ville);
    EditTelephone->setText(f.telephone);
    EditEmail->setText(f.email);
    EditContactNom->setText(f.contactNom);
    EditContactEmail->setText(f.contactEmail);
    EditRepertoireExport->setText(f.repertoireExport);
    EditCodeSecuriteConsole->setText(f.codeSecuriteConsole);
    // Windows line breaks are turned into plain newlines for the memo.
    MemoInfo->setPlainText(IdentificationSociete::TexteInformation().replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // A warning from a successful load is shown after the fields are filled.
    if (!avertissement.isEmpty())
        m_dm.dialogs().warn(kTitre, avertissement);
}

SocieteFiche IdentificationSocieteWindow::fiche() const
{
    // Starts from the loaded fiche; the edited texts are taken as typed, untrimmed.
    SocieteFiche f = m_chargee;
    f.raisonSociale = EditRaisonSociale->text();
    f.siret = EditSiret->text();
    f.adresse = EditAdresse->text();
    f.codePostal = EditCodePostal->text();
    f.ville = EditVille->text();
    f.telephone = EditTelephone->text();
    f.email = EditEmail->text();
    f.contactNom = EditContactNom->text();
    f.contactEmail = EditContactEmail->text();
    f.repertoireExport = EditRepertoireExport->text();
    f.codeSecuriteConsole = EditCodeSecuriteConsole->text();
    return f;
}

void IdentificationSocieteWindow::BtnChoisirRepertoireClick()
{
    QString folder = EditRepertoireExport->text().trimmed();
    // The dialog starts at the current trimmed folder; the edit changes only when a folder was
    // chosen.
    if (m_dm.dialogs().chooseFolder(QStringLiteral("Choisir le repertoire des exports bancaires"), folder))
        EditRepertoireExport->setText(folder);
}

void IdentificationSocieteWindow::BtnEnregistrerClick()
{
    QString erreur;
    if (IdentificationSociete::EnregistrerEcran(m_dm, fiche(), erreur)) {
        FEnregistre = true;
        accept();
        return;
    }
    // A failure with no message is the inactive-user case, already reported by the data module, so
    // nothing more is shown.
    if (!erreur.isEmpty())
        m_dm.dialogs().warn(kTitre, IdentificationSociete::MessageEchecEnregistrement(erreur));
}
