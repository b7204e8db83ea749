/*
 * Tests, with a second DataModule holding an open transaction as the write lock, how saving the
 * company identification window or a card correction waits under the application-modal
 * FenetreAttenteEcriture message. SetUp logs in, installs the fixture's `attente` as the data
 * module's waiting handler and opens the second module. Each test takes the lock after its window
 * exists. For the window tests, enregistrer fills the fields, registers a handler for the message
 * and clicks save; the handler then releases the lock or cancels. TearDown commits any transaction
 * still held, so the lock never outlives a test.
 */
#include "app/ui/FenetreAttenteEcriture.h"
#include "cards/CorrectionsCartes.h"
#include "common/ui/SlotGuard.h"
#include "company/IdentificationSociete.h"
#include "company/ui/IdentificationSocieteWindow.h"
#include "db/DbTransaction.h"
#include "db/SqlQuery.h"
#include "db/VerrouEcriture.h"
#include "export/EcrituresFixture.h"
#include "ui/UiTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <optional>

// The company saved from its window while another process's synchronisation holds
// the write lock: the desktop's message, then the save or its cancellation.
namespace {

class AttenteEcritureWindowTest : public UiTest
{
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        loginAs(9);
        data().setAttenteEcriture(&attente);
        m_synchro = openAnother();
    }
    void TearDown() override
    {
        rendreVerrou();
        // `attente` is a fixture member, so the data module must stop pointing at it before the
        // fixture is destroyed.
        data().setAttenteEcriture(nullptr);
        UiTest::TearDown();
    }

    // The synchronisation's transaction, as its persistence opens it (after the window
    // opened: opening it stores the console code).
    void prendreVerrou() { m_transaction.emplace(m_synchro->UnConnection_dossier()); }
    void rendreVerrou()
    {
        // The optional makes this safe to call twice: tests release inside the handler or
        // mid-test, and TearDown calls it again.
        if (m_transaction) {
            m_transaction->commit();
            m_transaction.reset();
        }
    }

    QString raisonStockee()
    {
        // Reads the lowest societe_id row, which is enough to tell whether a save reached the
        // database.
        return SqlQuery::scalar(data().UnConnection_dossier(),
                                QStringLiteral("SELECT raison_sociale FROM T_IDENTIFICATION_SOCIETE "
                                               "ORDER BY societe_id LIMIT 1"))
            .toString();
    }

    // Fills the window and clicks Enregistrer; `pendantAttente` runs on the message.
    void enregistrer(IdentificationSocieteWindow &window,
                     const std::function<void(QProgressDialog *)> &pendantAttente)
    {
        window.findChild<QLineEdit *>(QStringLiteral("EditRaisonSociale"))
            ->setText(QStringLiteral("SARL Dupont"));
        window.findChild<QLineEdit *>(QStringLiteral("EditEmail"))
            ->setText(QStringLiteral("compta@dupont.fr"));
        // Registered before the click because the click only returns once the wait has ended; a
        // handler added afterwards would never see the message.
        whenModalShown(QStringLiteral("FenetreAttenteEcriture"), [&](QWidget *modal) {
            auto *message = qobject_cast<QProgressDialog *>(modal);
            // ASSERT_NE inside the lambda only returns from the lambda, so pendantAttente is
            // skipped but the save still blocks until something ends the wait.
            ASSERT_NE(message, nullptr);
            pendantAttente(message);
        });
        window.findChild<QPushButton *>(QStringLiteral("BtnEnregistrer"))->click();
    }

    FenetreAttenteEcriture attente;
    std::unique_ptr<DataModule> m_synchro;
    std::optional<DbTransaction> m_transaction;
};

} // namespace

TEST_F(AttenteEcritureWindowTest, TheSaveWaitsUnderAMessageAndEndsWithTheSynchronisation)
{
    IdentificationSocieteWindow window(data(), nullptr);
    window.show();
    prendreVerrou();
    QString texte;
    QStringList boutons;
    Qt::WindowModality modalite = Qt::NonModal;
    enregistrer(window, [&](QProgressDialog *message) {
        texte = message->labelText();
        modalite = message->windowModality();
        for (QPushButton *b : message->findChildren<QPushButton *>())
            boutons << b->text();
        saveScreenshot(message, QStringLiteral("attente_ecriture"));
        // Values are read before this line; releasing the lock lets the blocked save finish and
        // close the message.
        rendreVerrou();
    });
    EXPECT_EQ(texte, FenetreAttenteEcriture::texteAttente());
    EXPECT_EQ(modalite, Qt::ApplicationModal);
    EXPECT_EQ(boutons, QStringList{ QStringLiteral("Annuler") });
    EXPECT_TRUE(window.FEnregistre);
    EXPECT_EQ(raisonStockee(), QStringLiteral("SARL Dupont"));
    EXPECT_EQ(attente.dialogue(), nullptr) << "the message closes with the wait";
    // An empty list shows the successful save raised no error dialog.
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(AttenteEcritureWindowTest, AnnulerStopsTheSaveWithOneMessageAndNothingStored)
{
    IdentificationSocieteWindow window(data(), nullptr);
    window.show();
    prendreVerrou();
    // The message's only button is Annuler, as the first test checks, so the first QPushButton
    // found is it.
    enregistrer(window, [](QProgressDialog *message) { message->findChild<QPushButton *>()->click(); });
    EXPECT_FALSE(window.FEnregistre);
    EXPECT_TRUE(window.isVisible()) << "the user may save again once the synchronisation ends";
    EXPECT_EQ(attente.dialogue(), nullptr);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown().front().text,
              IdentificationSociete::MessageEchecEnregistrement(VerrouEcriture::texteAnnulation()));
    // The lock is released before the read and the second save so neither has to wait.
    rendreVerrou();
    EXPECT_NE(raisonStockee(), QStringLiteral("SARL Dupont"));

    window.findChild<QPushButton *>(QStringLiteral("BtnEnregistrer"))->click();
    EXPECT_TRUE(window.FEnregistre);
    EXPECT_EQ(raisonStockee(), QStringLiteral("SARL Dupont"));
}

// A card correction fails by a DbError, which the slot's guard logs and shows: once the
// user has cancelled, the log line gives up at once instead of asking again.
TEST_F(AttenteEcritureWindowTest, ACancelledCorrectionIsShownOnceByTheSlotGuard)
{
    auto ligne = EcrituresFixture::ecriture(QStringLiteral("cb-1"), QStringLiteral("FR76CARTE"),
                                            QStringLiteral("2024-01-04"), -45.9, QStringLiteral("CB RESTO"));
    ligne.account_type = QStringLiteral("card");
    const qint64 id = EcrituresFixture::insertEcriture(data().UnConnection_dossier(), ligne);
    prendreVerrou();
    // Every message that comes is cancelled and counted.
    int messages = 0;
    // Polling, rather than a single whenModalShown handler, counts every message that appears,
    // proving the cancel is not followed by a second request.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&messages] {
        QWidget *modal = QApplication::activeModalWidget();
        // The name check keeps the poll from clicking the guard's error dialog.
        if (modal && modal->isVisible() && modal->objectName() == QLatin1String("FenetreAttenteEcriture")) {
            ++messages;
            modal->findChild<QPushButton *>()->click();
        }
    });
    poll.start();
    ValeursEcritureCarte v;
    v.dateEcriture = QDate(2024, 1, 6);
    v.libelleQuelvo = QStringLiteral("Restaurant");
    v.montant = -40.0;
    QString message;
    // SlotGuard::run returns false because the cancelled correction fails by a DbError, which the
    // guard logs and shows.
    EXPECT_FALSE(SlotGuard::run(data(), QStringLiteral("Cartes"),
                                [&] { CorrectionsCartes(data()).ModifierEcriture(id, v, message); }));
    EXPECT_EQ(messages, 1);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // Unlike the window's save, the guard shows the bare cancellation text without the
    // save-failure wrapper.
    EXPECT_EQ(dialogs.shown().front().text, VerrouEcriture::texteAnnulation());
    rendreVerrou();
    // Zero rows confirms the cancelled correction stored nothing.
    EXPECT_EQ(SqlQuery::scalar(data().UnConnection_dossier(),
                               QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES"))
                  .toInt(),
              0);
}
