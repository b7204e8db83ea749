// A connection that needs its holder does not fail the run: its accounts keep their
// lines and are named every run; once it is back, what was booked meanwhile arrives.
#include "SynchronisationFixture.h"

#include <gtest/gtest.h>

namespace {

// The kQonto IBAN of the demo scenario and the simulator item of its connection, which the test
// cuts and then restores.
const QString kQonto = QStringLiteral("FR7616958000014712039856118");
const std::int64_t kItemQonto = 8100003;

class ConnexionARetablirSyncTest : public SynchronisationTest
{
protected:
    void charger() override { sim.loadScenario(QStringLiteral("demo")); }

    // Stored lines of the kQonto IBAN, counted before, during and after the cut.
    int lignesQonto()
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE iban = '") + kQonto
                     + QStringLiteral("'"));
    }
    // Later than any update time of the scenario (future operations carry their dates).
    std::string plusTard() { return jour(400).toStdString() + "T08:00:00.000Z"; }
};

} // namespace

TEST_F(ConnexionARetablirSyncTest, ItsAccountsAreNamedEachRunKeepTheirLinesAndCatchUpOnceBack)
{
    const ResultatSynchro premier = synchroniser(dm());
    ASSERT_TRUE(premier.complet()) << premier.detail().toStdString();
    EXPECT_TRUE(premier.connexionsARetablir.isEmpty());
    const int avant = lignesQonto();
    ASSERT_GT(avant, 0);

    // Status 1010 SCA_REQUIRED puts the connection in need of its holder. The line added meanwhile
    // on account 41000005 carries a later update time, so a run that reaches the account will
    // fetch it.
    sim.setItemStatus(kItemQonto, 1010, "SCA_REQUIRED", "Authentification forte requise");
    const std::int64_t pendant = sim.addTransaction({ { "account_id", 41000005 },
                                                      { "date", jour(0).toStdString() },
                                                      { "amount", -61.25 },
                                                      { "clean_description", "Passee pendant la coupure" },
                                                      { "updated_at", plusTard() } });
    // Two runs show that the connection is named on every run, not only the first, and that each
    // run logs the line once more.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const ResultatSynchro r = synchroniser(dm());
        // Every other account was read: the run succeeds.
        EXPECT_TRUE(r.succes()) << r.detail().toStdString();
        // A connection to re-establish is not counted as a failed account.
        EXPECT_TRUE(r.comptesEnEchec.isEmpty());
        ASSERT_EQ(r.connexionsARetablir.size(), 1);
        const QString ligne = r.connexionsARetablir.front();
        EXPECT_TRUE(ligne.contains(kQonto)) << ligne.toStdString();
        EXPECT_TRUE(
            ligne.contains(QStringLiteral("statut 1010 SCA_REQUIRED : Authentification forte requise")))
            << ligne.toStdString();
        EXPECT_TRUE(ligne.contains(QStringLiteral("s'authentifier de nouveau"))) << ligne.toStdString();
        EXPECT_TRUE(r.sectionsRapport().contains(QStringLiteral("CONNEXIONS A RETABLIR\r\n")));
        EXPECT_TRUE(r.sectionsRapport().contains(ligne));
        EXPECT_EQ(logs(ligne).size(), run + 1);
        // While the connection is cut, no stored line of the account is added or removed.
        EXPECT_EQ(lignesQonto(), avant);
    }

    // Status 0 restores the connection. The next run must bring exactly the line booked meanwhile,
    // found once by its id_bridge, and drop the report section.
    sim.setItemStatus(kItemQonto, 0);
    const ResultatSynchro retour = synchroniser(dm());
    EXPECT_TRUE(retour.complet()) << retour.detail().toStdString();
    EXPECT_TRUE(retour.connexionsARetablir.isEmpty());
    EXPECT_FALSE(retour.sectionsRapport().contains(QStringLiteral("CONNEXIONS A RETABLIR")));
    EXPECT_EQ(lignesQonto(), avant + 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE id_bridge = '")
                    + QString::number(pendant) + QStringLiteral("'")),
              1);
}
