#include "app/ui/FenetreAttenteEcriture.h"
#include "company/IdentificationSociete.h"
#include "company/ui/IdentificationSocieteWindow.h"
#include "db/DbTransaction.h"
#include "db/SqlQuery.h"
#include "db/VerrouEcriture.h"
#include "ui/UiTestSupport.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>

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
        data().setAttenteEcriture(nullptr);
        UiTest::TearDown();
    }

    // The synchronisation's transaction, as its persistence opens it (after the window
    // opened: opening it stores the console code).
    void prendreVerrou() { m_transaction.emplace(m_synchro->UnConnection_dossier()); }
    void rendreVerrou()
    {
        if (m_transaction) {
            m_transaction->commit();
            m_transaction.reset();
        }
    }

    QString raisonStockee()
    {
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
        whenModalShown(QStringLiteral("FenetreAttenteEcriture"), [&](QWidget *modal) {
            auto *message = qobject_cast<QProgressDialog *>(modal);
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
        rendreVerrou();
    });
    EXPECT_EQ(texte, FenetreAttenteEcriture::texteAttente());
    EXPECT_EQ(modalite, Qt::ApplicationModal);
    EXPECT_EQ(boutons, QStringList{ QStringLiteral("Annuler") });
    EXPECT_TRUE(window.FEnregistre);
    EXPECT_EQ(raisonStockee(), QStringLiteral("SARL Dupont"));
    EXPECT_EQ(attente.dialogue(), nullptr) << "the message closes with the wait";
    EXPECT_TRUE(dialogs.shown().empty());
}

TEST_F(AttenteEcritureWindowTest, AnnulerStopsTheSaveWithOneMessageAndNothingStored)
{
    IdentificationSocieteWindow window(data(), nullptr);
    window.show();
    prendreVerrou();
    enregistrer(window, [](QProgressDialog *message) { message->findChild<QPushButton *>()->click(); });
    EXPECT_FALSE(window.FEnregistre);
    EXPECT_TRUE(window.isVisible()) << "the user may save again once the synchronisation ends";
    EXPECT_EQ(attente.dialogue(), nullptr);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown().front().text,
              IdentificationSociete::MessageEchecEnregistrement(VerrouEcriture::texteAnnulation()));
    rendreVerrou();
    EXPECT_NE(raisonStockee(), QStringLiteral("SARL Dupont"));

    window.findChild<QPushButton *>(QStringLiteral("BtnEnregistrer"))->click();
    EXPECT_TRUE(window.FEnregistre);
    EXPECT_EQ(raisonStockee(), QStringLiteral("SARL Dupont"));
}
