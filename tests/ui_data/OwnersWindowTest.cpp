/*
 * Tests of the account owners window and of sending a bank connection link through it.
 * OwnersWindowTest stores owners through BridgeProprietaires::SauverCourant, opens
 * TFormBridgeProprietaires with an optional name and e-mail, and checks the grid, saving,
 * selection and field checks. LinkActionTest runs CreationLienBridge::EnvoyerLienConnexion against
 * a simulator and an SMTP relay shared by the whole suite. Its view is built from two memo panes,
 * a token, a fixed account and an inactivity counter, and whenModalShown drives the owners window
 * that the call opens. Results are read from the panes, the dialogs, the relay's messages and the
 * T_ENVOIS_LIENS_BRIDGE and T_PROPRIETAIRES_COMPTES tables.
 */
#include "company/ui/FormBridgeProprietaires.h"

#include "app/CreationLienBridge.h"
#include "bridge/BridgeTransport.h"
#include "company/BridgeProprietaires.h"
#include "company/ui/LienBridgeVueFenetre.h"
#include "db/SqlQuery.h"
#include "support/BridgeSimFixture.h"
#include "support/SmtpRelay.h"
#include "ui/UiTestSupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <memory>

namespace {

class OwnersWindowTest : public UiTest
{
protected:
    // Saves an owner with id 0 and empty phone and observation, and returns the id given back; a
    // failed save is recorded with its message.
    int proprietaire(const QString &nom, const QString &email)
    {
        Proprietaire saved;
        QString message;
        EXPECT_TRUE(BridgeProprietaires::SauverCourant(data(), {0, nom, email, {}, {}}, saved, message))
            << message.toStdString();
        return saved.ProprietaireId;
    }

    // The name and e-mail go to Init, and the third test shows them seeding a new entry, trimmed;
    // the helper then waits for ouverte.
    std::unique_ptr<TFormBridgeProprietaires> ouvrir(const QString &nom = {}, const QString &email = {})
    {
        auto w = std::make_unique<TFormBridgeProprietaires>(data(), nullptr);
        w->Init(nom, email);
        w->show();
        EXPECT_TRUE(waitFor([&] { return w->ouverte(); }));
        return w;
    }

    QLineEdit *edit(QWidget &w, const char *nom) { return w.findChild<QLineEdit *>(QString::fromLatin1(nom)); }
    void cliquer(QWidget &w, const char *nom) { w.findChild<QPushButton *>(QString::fromLatin1(nom))->click(); }
    // Counts every stored owner; the tests use it to show that a save or a selection added no row.
    int proprietaires() { return SqlQuery::scalar(data().UnConnection_dossier(), QStringLiteral("SELECT COUNT(*) FROM T_PROPRIETAIRES_COMPTES")).toInt(); }
};

} // namespace

TEST_F(OwnersWindowTest, ANewEntryWithAKnownAddressInAnotherCaseUpdatesThatOwner)
{
    loginAs(9);
    // The id of the first owner is kept; the second owner's name sorts first in the grid.
    const int dupont = proprietaire(QStringLiteral("SARL Dupont"), QStringLiteral("compta@dupont.fr"));
    proprietaire(QStringLiteral("Martin SA"), QStringLiteral("martin@client.fr"));
    auto w = ouvrir();
    auto *grille = w->findChild<QTableWidget *>(QStringLiteral("DBGrid1"));
    ASSERT_EQ(grille->rowCount(), 2);
    QStringList titres;
    for (int c = 0; c < grille->columnCount(); ++c)
        titres << grille->horizontalHeaderItem(c)->text() + QLatin1Char('/') + QString::number(grille->columnWidth(c));
    EXPECT_EQ(titres, (QStringList{QStringLiteral("ID/50"), QStringLiteral("Societe / client/220"), QStringLiteral("Email/220"),
                                   QStringLiteral("Telephone/110"), QStringLiteral("Observation/220")}));
    EXPECT_EQ(grille->item(0, 1)->text(), QStringLiteral("Martin SA")) << "ordered by name";
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Proprietaire du compte bancaire"));
    // clippedTexts must return nothing; when it does return texts, they are joined into the
    // failure message.
    EXPECT_TRUE(clippedTexts(w.get()).isEmpty()) << clippedTexts(w.get()).join(QLatin1Char(',')).toStdString();
    saveScreenshot(w.get(), QStringLiteral("proprietaires"));

    cliquer(*w, "BtnNouveau");
    // The name has surrounding spaces, and the e-mail matches the first owner's except for case;
    // saving updates that owner instead of adding one.
    edit(*w, "EditNom")->setText(QStringLiteral(" Dupont et Fils "));
    edit(*w, "EditEmail")->setText(QStringLiteral("COMPTA@Dupont.FR"));
    edit(*w, "EditTelephone")->setText(QStringLiteral("01 02 03 04 05"));
    cliquer(*w, "BtnEnregistrer");
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Proprietaire du compte bancaire enregistre.")});
    EXPECT_EQ(proprietaires(), 2) << "no second owner for the same address";
    EXPECT_EQ(w->selection().ProprietaireId, dupont);
    EXPECT_EQ(w->idCourant(), dupont);
    // The stored name has lost its surrounding spaces, and the new phone is saved with it.
    EXPECT_EQ(SqlQuery::scalar(data().UnConnection_dossier(),
                               QStringLiteral("SELECT nom || '|' || telephone FROM T_PROPRIETAIRES_COMPTES WHERE proprietaire_id = ")
                                   + QString::number(dupont))
                  .toString(),
              QStringLiteral("Dupont et Fils|01 02 03 04 05"));
    // The grid's current row has moved to the updated owner.
    EXPECT_EQ(grille->item(grille->currentRow(), 1)->text(), QStringLiteral("Dupont et Fils")) << "the list moved to it";
}

TEST_F(OwnersWindowTest, SelectWithEmptyFieldsTakesTheHighlightedRow)
{
    loginAs(9);
    proprietaire(QStringLiteral("Alpha"), QStringLiteral("alpha@client.fr"));
    const int zeta = proprietaire(QStringLiteral("Zeta"), QStringLiteral("zeta@client.fr"));
    Proprietaire choisi;
    // Runs when SelectionnerProprietaire below shows the window modally: it waits for the window
    // to open, checks the name field is empty, highlights a row and selects.
    whenModalShown(QStringLiteral("TFormBridgeProprietaires"), [&](QWidget *d) {
        auto *w = qobject_cast<TFormBridgeProprietaires *>(d);
        waitFor([w] { return w->ouverte(); });
        EXPECT_TRUE(edit(*w, "EditNom")->text().isEmpty());
        // Row 1 holds the owner whose name sorts second; the column does not affect which owner is
        // taken.
        w->findChild<QTableWidget *>(QStringLiteral("DBGrid1"))->setCurrentCell(1, 2);
        cliquer(*w, "BtnSelectionner");
    });
    // A static call with no parent and an empty name and e-mail returns true and fills choisi from
    // the highlighted row.
    EXPECT_TRUE(TFormBridgeProprietaires::SelectionnerProprietaire(nullptr, data(), {}, {}, choisi));
    EXPECT_EQ(choisi.ProprietaireId, zeta);
    EXPECT_EQ(choisi.Email, QStringLiteral("zeta@client.fr"));
    EXPECT_EQ(proprietaires(), 2);
}

TEST_F(OwnersWindowTest, OpensOnANewEntryFromTheAccountAndChecksItBeforeSaving)
{
    loginAs(9);
    const int existant = proprietaire(QStringLiteral("Ancien"), QStringLiteral("ancien@client.fr"));
    // The given values are trimmed into the fields, and idCourant 0 marks a new entry.
    auto w = ouvrir(QStringLiteral("  SARL Neuve "), QStringLiteral(" neuve@client.fr "));
    EXPECT_EQ(edit(*w, "EditNom")->text(), QStringLiteral("SARL Neuve"));
    EXPECT_EQ(edit(*w, "EditEmail")->text(), QStringLiteral("neuve@client.fr"));
    EXPECT_EQ(w->idCourant(), 0);

    w->findChild<QTableWidget *>(QStringLiteral("DBGrid1"))->setCurrentCell(0, 1);
    // The double-click loads the highlighted row; row 0 is the only stored owner.
    w->DBGrid1DblClick();
    EXPECT_EQ(w->idCourant(), existant);
    EXPECT_EQ(edit(*w, "EditNom")->text(), QStringLiteral("Ancien"));
    cliquer(*w, "BtnNouveau");
    // BtnNouveau returns to a new entry with id 0.
    EXPECT_EQ(w->idCourant(), 0);

    // Each case pairs a name and an e-mail with the dialog text expected: an empty name, an e-mail
    // without '@', and an e-mail of blanks only.
    const struct
    {
        const char *nom, *email, *message;
    } cas[] = {{"", "x@y.fr", "Le nom du client ou de la societe est obligatoire."},
               {"SARL Neuve", "sans-arobase", "Email obligatoire et valide."},
               {"SARL Neuve", "  ", "Email obligatoire et valide."}};
    for (const auto &c : cas) {
        edit(*w, "EditNom")->setText(QString::fromUtf8(c.nom));
        edit(*w, "EditEmail")->setText(QString::fromUtf8(c.email));
        cliquer(*w, "BtnSelectionner");
        EXPECT_EQ(dialogs.texts().constLast(), QString::fromUtf8(c.message));
        // After each refusal the window stays open for correction.
        EXPECT_TRUE(w->isVisible());
    }
    // None of the refused cases was saved; only the owner from the start remains.
    EXPECT_EQ(proprietaires(), 1);
    cliquer(*w, "BtnAnnuler");
    EXPECT_EQ(w->result(), QDialog::Rejected);
}

namespace {

// The main window's action through the owners window, against the simulator and a
// real STARTTLS relay.
class LinkActionTest : public UiTest
{
public:
    // One relay for the suite, created before its first test and destroyed after its last; SetUp
    // checks it is running and clears its messages.
    static void SetUpTestSuite() { s_relay = std::make_unique<SmtpRelay>(); }
    static void TearDownTestSuite() { s_relay.reset(); }

protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(s_relay->running()) << s_relay->startError().toStdString();
        s_relay->clear();
        // The simulator and the relay take the same config(); the user is linked to the
        // simulator's external user before the token is fetched.
        sim.configure(config());
        s_relay->configure(config());
        loginAs(9);
        data().session().lierUtilisateurBridge(sim.externalUserId());
        // Gives the company identity a name with a non-ASCII letter and an e-mail address.
        SqlQuery::run(data().UnConnection_dossier(),
                      QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET raison_sociale = 'Cabinet Bréhat', "
                                     "email = 'compta@cabinet-brehat.fr'"));
        // The token is fetched once here; the view's lambda returns this value on each call.
        token = BridgeTransport(data()).ObtenirTokenBridge({}, sim.externalUserId());
        // Old text in both panes lets the tests tell whether the action emptied them.
        memo1.setPlainText(QStringLiteral("ancienne trace"));
        memo2.setPlainText(QStringLiteral("ancien json"));
    }

    LienBridgeVueFenetre vue()
    {
        LienBridgeVueFenetre::Elements e;
        e.memo1 = &memo1;
        e.memo2 = &memo2;
        // The lambdas capture this, so a view must not outlive its fixture.
        e.token = [this] { return token; };
        // The account proposed to the owners window: a contact e-mail and a client name, which the
        // window shows when opened.
        e.compte = [] {
            CompteSelectionne c;
            c.banque_contact_email = QStringLiteral("contact@duval.fr");
            c.client_raison_sociale = QStringLiteral("SARL Duval");
            return c;
        };
        // Suspensions count up and resumes count down, so zero afterwards means every suspension
        // was matched by a resume.
        e.suspendreInactivite = [this] { ++suspensions; };
        e.reprendreInactivite = [this] { --suspensions; };
        return LienBridgeVueFenetre(data(), std::move(e));
    }

    BridgeSimFixture sim{QStringLiteral("cards")};
    QPlainTextEdit memo1;
    QPlainTextEdit memo2;
    QString token;
    int suspensions = 0;
    static inline std::unique_ptr<SmtpRelay> s_relay;
};

} // namespace

TEST_F(LinkActionTest, TheChosenOwnerGetsTheLinkFoundUnderRedirectUrl)
{
    // The simulator returns the connect link under the redirect_url member; the test then expects
    // it in memo2's JSON and in memo1's trace.
    sim.setConnectLinkMember("redirect_url");
    whenModalShown(QStringLiteral("TFormBridgeProprietaires"), [](QWidget *d) {
        auto *w = qobject_cast<TFormBridgeProprietaires *>(d);
        waitFor([w] { return w->ouverte(); });
        EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("EditNom"))->text(), QStringLiteral("SARL Duval"));
        EXPECT_EQ(w->findChild<QLineEdit *>(QStringLiteral("EditEmail"))->text(), QStringLiteral("contact@duval.fr"));
        // Selecting with the account's values creates an owner, which is checked in the table at
        // the end.
        w->findChild<QPushButton *>(QStringLiteral("BtnSelectionner"))->click();
    });
    LienBridgeVueFenetre v = vue();
    EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(data(), v), CreationLienBridge::Resultat::Envoye);

    const auto sessions = sim.connectSessions();
    // Exactly one connect session was opened, and its URL is the link expected in the trace and in
    // the stored send.
    ASSERT_EQ(sessions.size(), 1u);
    const QString lien = QString::fromStdString(sessions.back().url);
    const QStringList traces = memo1.toPlainText().split(QLatin1Char('\n'));
    EXPECT_FALSE(traces.contains(QStringLiteral("ancienne trace"))) << "both panes emptied first";
    EXPECT_TRUE(traces.contains(QStringLiteral("Lien Bridge recupere : ") + lien)) << memo1.toPlainText().toStdString();
    EXPECT_TRUE(traces.contains(QStringLiteral("Lien Bridge envoye par mail a contact@duval.fr")));
    EXPECT_TRUE(memo2.toPlainText().contains(QStringLiteral("\"redirect_url\"")));
    EXPECT_EQ(suspensions, 0) << "the inactivity count is resumed";
    EXPECT_EQ(dialogs.texts().constLast(), QStringLiteral("Lien d'autorisation bancaire envoye a contact@duval.fr"));

    const auto mails = s_relay->messages();
    // The relay received exactly one mail.
    ASSERT_EQ(mails.size(), 1u);
    // The recorded send is joined to its owner, giving the result OK, the link and the owner's
    // name.
    SqlQuery envoi(data().UnConnection_dossier(),
                   QStringLiteral("SELECT e.resultat, e.lien_bridge, p.nom FROM T_ENVOIS_LIENS_BRIDGE e "
                                  "JOIN T_PROPRIETAIRES_COMPTES p ON p.proprietaire_id = e.proprietaire_id"));
    envoi.exec();
    ASSERT_TRUE(envoi.next());
    EXPECT_EQ(envoi.text(0), QStringLiteral("OK"));
    EXPECT_EQ(envoi.text(1), lien);
    EXPECT_EQ(envoi.text(2), QStringLiteral("SARL Duval")) << "the owner was created from the account's values";
}

TEST_F(LinkActionTest, LevelEightIsRefusedBeforeAnything)
{
    // The rights level drops to 8 before the view is built.
    data().session().changerDroits(8, data().user_courant_droits());
    LienBridgeVueFenetre v = vue();
    // The refusal is logged and shown in one dialog, and it leaves memo1 and the simulator
    // untouched.
    EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(data(), v), CreationLienBridge::Resultat::Refuse);
    EXPECT_EQ(logLines(data()).constFirst(),
              QStringLiteral("DROITS|Tentative d'ajout de compte bancaire refusee pour TESTEUR|REFUSE|Form2"));
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("Demande de compte bancaire reservee au niveau 9 (administrateur).")});
    EXPECT_EQ(memo1.toPlainText(), QStringLiteral("ancienne trace"));
    EXPECT_TRUE(sim.connectSessions().empty());
}

TEST_F(LinkActionTest, AKnownOwnerIsShownAndKeptAsStored)
{
    Proprietaire stocke;
    QString message;
    // The stored owner's e-mail differs from the account's contact only in case, while its name,
    // phone and observation are its own.
    ASSERT_TRUE(BridgeProprietaires::SauverCourant(
        data(),
        { 0, QStringLiteral("Menuiserie Duval"), QStringLiteral("Contact@Duval.fr"),
          QStringLiteral("02 99 11 22 33"), QStringLiteral("client depuis 2019") },
        stocke, message))
        << message.toStdString();
    // Reads the whole owner row as one piped string, so the register can be compared before and
    // after the send.
    const auto ligne = [this] {
        return SqlQuery::scalar(
                   data().UnConnection_dossier(),
                   QStringLiteral("SELECT nom || '|' || email || '|' || telephone || '|' || observation "
                                  "FROM T_PROPRIETAIRES_COMPTES"))
            .toString();
    };
    const QString avant = ligne();
    QStringList affiche;
    whenModalShown(QStringLiteral("TFormBridgeProprietaires"), [&affiche](QWidget *d) {
        auto *w = qobject_cast<TFormBridgeProprietaires *>(d);
        waitFor([w] { return w->ouverte(); });
        // Collects the three fields and the observation as the window shows them, to compare with
        // the stored values.
        for (const char *nom : { "EditNom", "EditEmail", "EditTelephone" })
            affiche << w->findChild<QLineEdit *>(QString::fromLatin1(nom))->text();
        affiche << w->findChild<QPlainTextEdit *>(QStringLiteral("MemoObservation"))->toPlainText();
        saveScreenshot(w, QStringLiteral("proprietaires-connu"));
        w->findChild<QPushButton *>(QStringLiteral("BtnSelectionner"))->click();
    });
    LienBridgeVueFenetre v = vue(); // proposes "SARL Duval" <contact@duval.fr> from the account
    EXPECT_EQ(CreationLienBridge::EnvoyerLienConnexion(data(), v), CreationLienBridge::Resultat::Envoye);

    EXPECT_EQ(affiche,
              (QStringList{ QStringLiteral("Menuiserie Duval"), QStringLiteral("Contact@Duval.fr"),
                            QStringLiteral("02 99 11 22 33"), QStringLiteral("client depuis 2019") }));
    EXPECT_EQ(ligne(), avant) << "the link request changed the register";
    // The send records the stored owner's id, name and e-mail in their stored case, not the values
    // proposed by the account.
    EXPECT_EQ(SqlQuery::scalar(
                  data().UnConnection_dossier(),
                  QStringLiteral("SELECT proprietaire_id || '|' || nom || '|' || email || '|' || resultat "
                                 "FROM T_ENVOIS_LIENS_BRIDGE"))
                  .toString(),
              QString::number(stocke.ProprietaireId)
                  + QStringLiteral("|Menuiserie Duval|Contact@Duval.fr|OK"));
    ASSERT_EQ(s_relay->messages().size(), 1u);
}
