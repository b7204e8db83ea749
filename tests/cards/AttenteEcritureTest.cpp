#include "export/ExportTestBase.h"

#include "cards/CorrectionsCartes.h"
#include "db/AttenteEcriture.h"
#include "db/DbError.h"
#include "db/DbTransaction.h"
#include "db/VerrouEcriture.h"
#include "security/RegistreUtilisateurs.h"
#include "support/UtilisateurExemple.h"

#include <functional>
#include <optional>

// A save from a window while another connection (a synchronisation) holds the write lock.
namespace {

using std::chrono::milliseconds;

// An AttenteEcriture whose answer the test gives; it keeps what it saw.
class AttenteScriptee final : public AttenteEcriture
{
public:
    explicit AttenteScriptee(std::function<bool(milliseconds)> AReponse) : m_reponse(std::move(AReponse)) { }

    bool patienter(milliseconds AEcoule) override
    {
        plusLongue = std::max(plusLongue, AEcoule);
        return m_reponse(AEcoule);
    }
    void terminer() override { terminee = true; }

    milliseconds plusLongue{ 0 };
    bool terminee = false;

private:
    std::function<bool(milliseconds)> m_reponse;
};

// What a window saves, through the core call it makes; false with the text shown.
struct Enregistrement
{
    const char *nom;
    std::function<bool(DataModule &, QString &)> enregistrer;
    std::function<bool(DataModule &)> enregistre;
};

class AttenteEcritureTest : public ExportTestBase
{
protected:
    void SetUp() override
    {
        ExportTestBase::SetUp();
        auto ligne
            = EcrituresFixture::ecriture(QStringLiteral("cb-1"), QStringLiteral("FR76CARTE"),
                                         QStringLiteral("2024-01-04"), -45.9, QStringLiteral("CB RESTO"));
        ligne.account_type = QStringLiteral("card");
        m_carte = addEcriture(ligne);
        RegistreUtilisateurs::EnsureTable(dm()); // as the users window does when it opens
        m_synchro = openAnother();
    }

    // The synchronisation's transaction, as PersistanceEcritures opens it.
    void prendreVerrou() { m_transaction.emplace(m_synchro->UnConnection_dossier()); }
    void rendreVerrou()
    {
        if (m_transaction) {
            m_transaction->commit();
            m_transaction.reset();
        }
    }

    std::vector<Enregistrement> enregistrements()
    {
        return {
            { "correction de carte",
              [this](DataModule &dm, QString &message) {
                  ValeursEcritureCarte v;
                  v.dateEcriture = QDate(2024, 1, 6);
                  v.libelleOriginal = QStringLiteral("CB RESTO corrige");
                  v.libelleQuelvo = QStringLiteral("Restaurant");
                  v.montant = -40.0;
                  try {
                      return CorrectionsCartes(dm).ModifierEcriture(m_carte, v, message);
                  } catch (const DbError &e) {
                      message = e.message(); // what SlotGuard shows
                      return false;
                  }
              },
              [this](DataModule &) {
                  return count(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")) == 1
                      && count(QStringLiteral(
                                   "SELECT COUNT(*) FROM T_ECRITURES WHERE amount = -40 AND ecriture_id = ")
                               + QString::number(m_carte))
                      == 1;
              } },
            { "utilisateur",
              [](DataModule &dm, QString &message) { return enregistrerUtilisateurExemple(dm, message); },
              [this](DataModule &) {
                  return count(QStringLiteral("SELECT COUNT(*) FROM T_USERS WHERE user_login = 'MARTIN'"))
                      == 1;
              } },
        };
    }

    qint64 m_carte = 0;
    std::unique_ptr<DataModule> m_synchro;
    std::optional<DbTransaction> m_transaction;
};

TEST_F(AttenteEcritureTest, SaveWaitsForTheSynchronisationToEnd)
{
    for (const Enregistrement &e : enregistrements()) {
        SCOPED_TRACE(e.nom);
        prendreVerrou();
        // The synchronisation ends once the wait has lasted long enough for the message.
        AttenteScriptee attente([this](milliseconds ecoule) {
            if (ecoule >= milliseconds(1000))
                rendreVerrou();
            return true;
        });
        dm().setAttenteEcriture(&attente);
        QString message;
        EXPECT_TRUE(e.enregistrer(dm(), message)) << message.toStdString();
        EXPECT_TRUE(e.enregistre(dm()));
        EXPECT_GE(attente.plusLongue, milliseconds(1000));
        EXPECT_TRUE(attente.terminee);
        EXPECT_FALSE(m_transaction.has_value());
        dm().setAttenteEcriture(nullptr);
    }
}

TEST_F(AttenteEcritureTest, CancelledWaitStoresNothing)
{
    prendreVerrou();
    AttenteScriptee attente([](milliseconds ecoule) { return ecoule < milliseconds(1000); });
    dm().setAttenteEcriture(&attente);
    for (const Enregistrement &e : enregistrements()) {
        SCOPED_TRACE(e.nom);
        attente.terminee = false;
        QString message;
        EXPECT_FALSE(e.enregistrer(dm(), message));
        EXPECT_TRUE(message.contains(VerrouEcriture::texteAnnulation())) << message.toStdString();
        EXPECT_TRUE(attente.terminee);
    }
    rendreVerrou();
    for (const Enregistrement &e : enregistrements())
        EXPECT_FALSE(e.enregistre(dm())) << e.nom;
    // The connection is usable again, and the save goes through once the lock is free.
    for (const Enregistrement &e : enregistrements()) {
        QString message;
        EXPECT_TRUE(e.enregistrer(dm(), message)) << e.nom << ' ' << message.toStdString();
    }
}

TEST_F(AttenteEcritureTest, CommandModeGivesUpWithTheDatabaseError)
{
    // No AttenteEcriture: the 5 s busy timeout of before.
    prendreVerrou();
    const Enregistrement e = enregistrements().front();
    QString message;
    EXPECT_FALSE(e.enregistrer(dm(), message));
    EXPECT_TRUE(message.contains(QStringLiteral("database is locked"))) << message.toStdString();
    rendreVerrou();
    EXPECT_FALSE(e.enregistre(dm()));
}

// A statement run from a window event handled during the wait would re-enter SQLite's
// busy handler: it is refused, and the wait goes on.
TEST_F(AttenteEcritureTest, NoStatementRunsOnTheConnectionDuringTheWait)
{
    prendreVerrou();
    QString refus;
    AttenteScriptee attente([this, &refus](milliseconds) {
        try {
            SqlQuery::scalar(db(), QStringLiteral("SELECT COUNT(*) FROM T_USERS"));
        } catch (const DbError &e) {
            refus = e.message();
        }
        EXPECT_TRUE(dm().attenteEcritureEnCours());
        rendreVerrou();
        return true;
    });
    dm().setAttenteEcriture(&attente);
    QString message;
    EXPECT_TRUE(enregistrements().back().enregistrer(dm(), message)) << message.toStdString();
    EXPECT_FALSE(refus.isEmpty());
    EXPECT_FALSE(dm().attenteEcritureEnCours());
}

} // namespace
