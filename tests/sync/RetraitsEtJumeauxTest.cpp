// Operations the bank withdraws after we stored them, and genuine identical operations.
#include "SynchronisationFixture.h"

#include "db/SqlQuery.h"
#include "export/ExportSelection.h"
#include "sync/SyncState.h"

#include <gtest/gtest.h>

namespace {

const QString kCourant = QStringLiteral("41000101");
const QString kParent = QStringLiteral("FR7610278060440002037450180");

class RetraitsEtJumeauxTest : public SynchronisationTest
{
protected:
    void charger() override { sim.loadScenario(QStringLiteral("cards")); }

    QString colonne(const QString &AColonne, const QString &AIdBridge)
    {
        return scalar(QStringLiteral("SELECT ") + AColonne
                      + QStringLiteral(" FROM T_ECRITURES WHERE id_bridge = '") + AIdBridge
                      + QStringLiteral("'"))
            .toString();
    }
};

} // namespace

TEST_F(RetraitsEtJumeauxTest, AWithdrawnOperationIsMarkedAndReportedWhenItWasExported)
{
    ASSERT_TRUE(synchroniser(dm()).complet());
    const QString exportee = QStringLiteral("38000000101002"); // Cedeo, -642.30
    const QString neuve = QStringLiteral("38000000101003");
    exec(QStringLiteral(
             "UPDATE T_ECRITURES SET date_export = '2026-02-01', heure_export = '08:30:00', user_export = "
             "'COMPTABLE', nb_exports = 1 WHERE id_bridge = '")
         + exportee + QStringLiteral("'"));
    for (const QString &id : { exportee, neuve })
        sim.withScenario([&](bridgesim::Scenario &s) {
            s.withdrawTransaction(id.toLongLong(), horodatage(0).toStdString());
        });

    auto second = nouveauProcessus();
    const ResultatSynchro r = synchroniser(*second);
    EXPECT_TRUE(r.complet()) << r.detail().toStdString();
    for (const QString &id : { exportee, neuve }) {
        EXPECT_EQ(colonne(QStringLiteral("deleted"), id), QStringLiteral("1")) << id.toStdString();
        EXPECT_EQ(colonne(QStringLiteral("deleted_date"), id),
                  clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    }
    // Only the exported one needs the accountant: one line naming it, in the log and the report.
    ASSERT_EQ(r.retraitsExportes.size(), 1);
    const QString ligne = r.retraitsExportes.front();
    for (const QString &part :
         QStringList{ QStringLiteral("id_bridge=") + exportee, QStringLiteral("IBAN=") + kParent,
                      QStringLiteral("montant=-642.30"), QStringLiteral("libelle=Cedeo"),
                      QStringLiteral("date=")
                          + clock.now().date().addDays(-5).toString(QStringLiteral("dd/MM/yyyy")) })
        EXPECT_TRUE(ligne.contains(part)) << ligne.toStdString() << " / " << part.toStdString();
    EXPECT_EQ(count(QStringLiteral(
                        "SELECT COUNT(*) FROM T_LOG_OPERATIONS WHERE resultat = 'ALERTE' AND message LIKE "
                        "'Operation retiree par la banque apres export : id_bridge=")
                    + exportee + QStringLiteral("%'")),
              1);
    EXPECT_TRUE(
        r.sectionsRapport().contains(QStringLiteral("OPERATIONS RETIREES PAR LA BANQUE APRES EXPORT")));
    EXPECT_TRUE(r.sectionsRapport().contains(ligne));

    // Already marked: the next run says nothing more about it.
    auto troisieme = nouveauProcessus();
    const ResultatSynchro r3 = synchroniser(*troisieme);
    EXPECT_TRUE(r3.retraitsExportes.isEmpty());
    EXPECT_TRUE(r3.sectionsRapport().isEmpty());
}

TEST_F(RetraitsEtJumeauxTest, AWithdrawalOfAnIbanWhoseReadFailsWaitsForTheNextRun)
{
    ASSERT_TRUE(synchroniser(dm()).complet());
    const QString id = QStringLiteral("38000000101001");
    sim.withScenario(
        [&](bridgesim::Scenario &s) { s.withdrawTransaction(id.toLongLong(), horodatage(0).toStdString()); });
    sim.addFault(bridgesim::FaultRule::statusCode("/v3/aggregation/transactions", 500)
                     .forAccount("41000101")
                     .onPage(2));
    // A second page on the checking account, so the walk fails after reading the withdrawal.
    for (int k = 0; k < 600; ++k)
        ajouterTransaction(kCourant, jour(-20 - k % 300), -1.0 - k, QStringLiteral("Ligne %1").arg(k),
                           horodatage(0));

    auto second = nouveauProcessus();
    EXPECT_FALSE(synchroniser(*second).succes());
    EXPECT_EQ(colonne(QStringLiteral("COALESCE(deleted, 0)"), id), QStringLiteral("0"));

    sim.clearFaults();
    auto troisieme = nouveauProcessus();
    EXPECT_TRUE(synchroniser(*troisieme).complet());
    EXPECT_EQ(colonne(QStringLiteral("deleted"), id), QStringLiteral("1"));
}

// Two identical card payments on one day are two operations: the second, met in a
// later run of the same process under a new id, is stored and listed for review.
TEST_F(RetraitsEtJumeauxTest, AnIdenticalOperationUnderANewIdIsStoredAndListedNeverDropped)
{
    ASSERT_TRUE(synchroniser(dm()).complet());
    const QString original = QStringLiteral("38000000102002"); // Point P, -324.78
    const std::int64_t jumeau = sim.withScenario([&](bridgesim::Scenario &s) {
        return s.twinTransaction(original.toLongLong(), horodatage(0).toStdString());
    });

    const ResultatSynchro r = synchroniser(dm()); // same process: the history knows the first one
    EXPECT_TRUE(r.complet()) << r.detail().toStdString();
    EXPECT_EQ(r.nouvellesEcritures, 1);
    EXPECT_EQ(storedIds(QStringLiteral("41000102")),
              (QStringList{ QStringLiteral("38000000102001"), original, QString::number(jumeau) }));
    ASSERT_EQ(r.doublonsPossibles.size(), 1);
    EXPECT_TRUE(
        r.doublonsPossibles.front().startsWith(QStringLiteral("id_bridge=") + QString::number(jumeau)))
        << r.doublonsPossibles.front().toStdString();
    EXPECT_EQ(logs(QStringLiteral("Doublon possible conservé : id_bridge=") + QString::number(jumeau)).size(),
              1);
    EXPECT_TRUE(r.sectionsRapport().contains(QStringLiteral("DOUBLONS POSSIBLES")));
    // What came back with a known id is still set aside.
    for (const DoublonFonctionnel &d : dm().sync().FDMemTableDoublons)
        EXPECT_NE(d.transaction_id, QString::number(jumeau));

    // Read again with nothing new: nothing is listed again.
    const ResultatSynchro ensuite = synchroniser(dm());
    EXPECT_EQ(ensuite.nouvellesEcritures, 0);
    EXPECT_TRUE(ensuite.doublonsPossibles.isEmpty());
}
