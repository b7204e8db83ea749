// Two workstations on one installation: a synchronisation run by the built program while
// another workstation holds the installation's lock is refused with the texts and exit
// codes of a lock held on the same machine (on PostgreSQL the lock is the database's).
#include "app/GlobalLock.h"
#include "common/Configuration.h"
#include "db/DataModule.h"
#include "support/InstallationE2E.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class VerrouPostesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString erreur;
        ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
        Configuration configuration = Configuration::defaults(inst.home());
        configuration.base = inst.base();
        autrePoste = std::make_unique<DataModule>(configuration);
        ASSERT_EQ(autrePoste->DataModuleCreate(), QString());
    }

    InstallationE2E inst{ QStringLiteral("demo") };
    std::unique_ptr<DataModule> autrePoste;
};

} // namespace

TEST_F(VerrouPostesTest, ASynchronisationWaitsForNoOtherWorkstationAndIsRefusedByItsLock)
{
    {
        GlobalLock verrou(*autrePoste);
        ASSERT_EQ(verrou.tenter(QStringLiteral("synchro")), GlobalLock::Resultat::Acquis);
        const InstallationE2E::Run r = inst.synchro();
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(inst.logs(QStringLiteral("SYNCHRO"))
                        .contains(QStringLiteral(
                            "Synchronisation ignoree : une autre instance Tresoline synchronise deja")));
        EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 0);
    }
    {
        GlobalLock verrou(*autrePoste);
        ASSERT_EQ(verrou.tenter(QStringLiteral("export")), GlobalLock::Resultat::Acquis);
        const InstallationE2E::Run r = inst.synchro();
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(
            inst.logs(QStringLiteral("SYNCHRO"), QStringLiteral("ECHEC")).value(0),
            QStringLiteral(
                "Synchronisation non executee : un export est en cours dans une autre instance Tresoline"));
    }
    const InstallationE2E::Run r = inst.synchro();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_GT(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 0);
    // The lock taken by the other workstation can be taken again once the run is over.
    GlobalLock verrou(*autrePoste);
    EXPECT_EQ(verrou.tenter(QStringLiteral("export")), GlobalLock::Resultat::Acquis);
}
