// A card correction and a user saved while the built program's synchronisation of a
// large company holds the write lock: the saves wait for its transaction and then
// succeed, and the synchronisation stores every line once.
#include "cards/CorrectionsCartes.h"
#include "common/Configuration.h"
#include "db/AttenteEcriture.h"
#include "db/DataModule.h"
#include "db/SqlQuery.h"
#include "export/EcrituresFixture.h"
#include "security/RegistreUtilisateurs.h"
#include "support/InstallationE2E.h"
#include "support/SessionSous.h"
#include "support/UtilisateurExemple.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <future>

namespace {

// 10 accounts of 10,000 lines: 100,000 lines, the volume an office's first run brings.
constexpr int kComptes = 10;
constexpr int kLignesParCompte = 10000;

// As the desktop waits (no limit of its own), without a window.
class AttenteSansFin final : public AttenteEcriture
{
public:
    bool patienter(std::chrono::milliseconds AEcoule) override
    {
        plusLongue = std::max(plusLongue, AEcoule);
        return true;
    }
    void terminer() override { }

    std::chrono::milliseconds plusLongue{ 0 };
};

// Another connection that never waits: BEGIN IMMEDIATE fails while someone writes.
class Sonde final
{
public:
    explicit Sonde(const QString &AFichier) : m_nom(QUuid::createUuid().toString())
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_nom);
        m_db.setDatabaseName(AFichier);
        m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        m_db.open();
    }
    ~Sonde()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_nom);
    }
    Sonde(const Sonde &) = delete;
    Sonde &operator=(const Sonde &) = delete;

    bool verrouTenu()
    {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return true;
        q.exec(QStringLiteral("ROLLBACK"));
        return false;
    }

private:
    QString m_nom;
    QSqlDatabase m_db;
};

} // namespace

TEST(EcrituresPendantSynchro, ACardCorrectionAndAUserSavedDuringALargeSynchronisationWaitAndSucceed)
{
    InstallationE2E inst(kComptes, kLignesParCompte);
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();

    // The desktop's data module, opened before the synchronisation, with a card line.
    DataModule dm(Configuration::defaults(inst.home()));
    ASSERT_EQ(dm.DataModuleCreate(), QString());
    ouvrirSessionSous(dm, QStringLiteral("COMPTABLE"));
    dm.session().changerDroits(9, dm.user_courant_droits());
    RegistreUtilisateurs::EnsureTable(dm);
    auto carte = EcrituresFixture::ecriture(QStringLiteral("carte-e2e-1"), QStringLiteral("FR76CARTEE2E"),
                                            QStringLiteral("2024-01-04"), -45.9, QStringLiteral("CB RESTO"));
    carte.account_type = QStringLiteral("card");
    const qint64 ligneCarte = EcrituresFixture::insertEcriture(dm.UnConnection_dossier(), carte);
    ASSERT_GT(ligneCarte, 0);
    AttenteSansFin attente;
    dm.setAttenteEcriture(&attente);

    auto synchro = std::async(std::launch::async, [&inst] {
        return inst.synchro({ QStringLiteral("TRESOLINE_BRIDGE_LIMITES=aucune") });
    });
    // The persistence's transaction: the lock found held on three tries in a row (a log
    // line holds it for a moment only).
    {
        Sonde sonde(inst.dbFile());
        int tenu = 0;
        while (tenu < 3 && synchro.wait_for(std::chrono::milliseconds(20)) == std::future_status::timeout)
            tenu = sonde.verrouTenu() ? tenu + 1 : 0;
        ASSERT_EQ(tenu, 3) << "the synchronisation ended before its lines were seen being stored";
    }

    ValeursEcritureCarte corrigee;
    corrigee.dateEcriture = QDate(2024, 1, 6);
    corrigee.libelleOriginal = QStringLiteral("CB RESTO corrige");
    corrigee.libelleQuelvo = QStringLiteral("Restaurant");
    corrigee.montant = -40.0;
    QString message;
    EXPECT_TRUE(CorrectionsCartes(dm).ModifierEcriture(ligneCarte, corrigee, message))
        << message.toStdString();
    EXPECT_GT(attente.plusLongue.count(), 0) << "the correction waited for the synchronisation";

    EXPECT_TRUE(enregistrerUtilisateurExemple(dm, message)) << message.toStdString();

    const InstallationE2E::Run run = synchro.get();
    std::printf("%d lignes : la correction a attendu %.1f s la fin de la synchronisation\n",
                kComptes * kLignesParCompte, double(attente.plusLongue.count()) / 1000.0);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
    const int lignes = kComptes * kLignesParCompte;
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE id_bridge <> 'carte-e2e-1'")),
              lignes);
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(DISTINCT id_bridge) FROM T_ECRITURES "
                                        "WHERE id_bridge <> 'carte-e2e-1'")),
              lignes);
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE id_bridge = 'carte-e2e-1' "
                                        "AND amount = -40")),
              1);
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")), 1);
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_USERS WHERE user_login = 'MARTIN'")), 1);
}
