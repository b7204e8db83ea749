/*
 * End-to-end tests of Synchronisation::synchroniser_tout against the Bridge simulator. A first run
 * bootstraps each IBAN and trims the older channel to the days before the newer one starts, and
 * later runs fetch incrementally from the stored maximum updated_at. When the account list, one
 * account's walk or one row's amount cannot be read, nothing of what failed is stored. A row cap
 * leaves continuation points that later runs complete whatever the service's order and date
 * bounds. Most tests run once, then use nouveauProcessus to build a fresh data module on the same
 * folder as the next process, and check the result object, the log table and the stored rows.
 */
#include "sync/Synchronisation.h"

#include "SynchronisationFixture.h"
#include "bridge/BridgeTransport.h"
#include "db/DbError.h"
#include "db/SqlQuery.h"
#include "export/ExportSelection.h"
#include "support/BridgeSimFixture.h"
#include "support/PanneSimulee.h"
#include "sync/StatutDerniereSync.h"
#include "sync/SyncState.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <memory>

using nlohmann::json;

TEST_F(SynchronisationTest, FirstRunBootstrapsEveryChannelTrimsTheOlderOneAndStoresTheStatus)
{
    // The old connection no longer refreshes: only a first synchronisation still reads it.
    sim.updateAccount(kAncien.toLongLong(), { { "last_refresh_status", "failed" } });
    QStringList etapes;
    // Records every progress label in order; the list below is the exact sequence for a single
    // IBAN.
    dm().setOnSyncProgress([&](const QString &e) { etapes.append(e); });

    const ResultatSynchro r = synchroniser(dm());

    EXPECT_TRUE(r.complet()) << r.detail().toStdString();
    EXPECT_EQ(etapes,
              (QStringList{ QStringLiteral("Initialisation..."),
                            QStringLiteral("Récupération de la liste des comptes Bridge..."),
                            QStringLiteral("Synchronisation IBAN ") + kIban + QStringLiteral(" (1/1)..."),
                            QStringLiteral("Nettoyage des account_id redondants..."),
                            QStringLiteral("Persistance des écritures en base..."),
                            QStringLiteral("Controle des account_id en doublon..."),
                            QStringLiteral("Finalisation...") }));
    EXPECT_EQ(logs(QStringLiteral("Première synchro")).size(), 1);
    EXPECT_EQ(logs(QStringLiteral("--- IBAN ")),
              QStringList{ QStringLiteral("--- IBAN ") + kIban
                           + QStringLiteral(" : BOOTSTRAP (jamais synchronisé) ---") });
    EXPECT_EQ(logs(QStringLiteral("  Bootstrap account_id=")),
              (QStringList{ QStringLiteral("  Bootstrap account_id=") + kAncien,
                            QStringLiteral("  Bootstrap account_id=") + kNouveau }));

    // The older channel keeps only the days before the newer one's first day.
    const std::vector<json> nouveaux = transactionsDe(kNouveau);
    // A sentinel later than any ISO date, so the loop ends with the new channel's earliest day.
    // ISO dates sort correctly as text, which makes std::min on strings valid.
    QString premierJourNouveau = QStringLiteral("9999-12-31");
    for (const json &t : nouveaux)
        premierJourNouveau
            = std::min(premierJourNouveau, QString::fromStdString(t.at("date").get<std::string>()));
    int anciensAvant = 0;
    for (const json &t : transactionsDe(kAncien))
        anciensAvant += QString::fromStdString(t.at("date").get<std::string>()) < premierJourNouveau ? 1 : 0;
    // ASSERT, so the trimming checks below cannot pass on a scenario that has no older rows at
    // all.
    ASSERT_GT(anciensAvant, 0);
    EXPECT_EQ(storedIds(kAncien).size(), anciensAvant);
    EXPECT_EQ(storedIds(kNouveau).size(), static_cast<qsizetype>(nouveaux.size()));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE account_id = '") + kAncien
                    + QStringLiteral("' AND date_ecriture >= '") + premierJourNouveau + QStringLiteral("'")),
              0);

    // Both ids are stored; the older one is deactivated, with nothing left to purge.
    EXPECT_EQ(scalar(QStringLiteral(
                         "SELECT garde_account_id || '/' || nb_ecritures_purgees FROM T_ACCOUNTS_DESACTIVES "
                         "WHERE account_id = '")
                     + kAncien + QStringLiteral("'"))
                  .toString(),
              kNouveau + QStringLiteral("/0"));

    // New rows are the trimmed old-channel rows plus all new-channel rows. The stored status is
    // that count, a space and the last-sync date, which equals the clock after the run.
    const int total = anciensAvant + static_cast<int>(nouveaux.size());
    EXPECT_EQ(r.nouvellesEcritures, total);
    EXPECT_EQ(dm().sync().FTotalNouvellesEcritures, total);
    EXPECT_EQ(statutStocke(),
              QString::number(total) + QLatin1Char(' ')
                  + dm().sync().FDateDerniereSync.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(dm().sync().FDateDerniereSync, clock.now());
    EXPECT_EQ(logs(QStringLiteral("=== Synchronisation terminée ===")).size(), 1);
}

TEST_F(SynchronisationTest, NextRunsFetchOnlyWhatChangedAndKeepTheStatusWhenNothingIsNew)
{
    const QString livret = QStringLiteral("41000500");
    const QString ibanLivret = QStringLiteral("FR7618206002106509876543285");
    // A savings account on its own IBAN with one deposit, giving the second run an account whose
    // only row changes without being new.
    sim.addAccount({ { "id", livret.toLongLong() },
                     { "item_id", 8100402 },
                     { "name", "Livret" },
                     { "type", "savings" },
                     { "iban", ibanLivret.toStdString() },
                     { "balance", 500.0 } });
    ajouterTransaction(livret, jour(-10), 100.0, QStringLiteral("Versement"), horodatage(-10));
    ASSERT_TRUE(synchroniser(dm()).complet());
    // The stored maximum for the shared IBAN; the second run must log it as its since.
    const QString since = scalar(QStringLiteral("SELECT MAX(updated_at) FROM T_ECRITURES WHERE iban = '")
                                 + kIban + QStringLiteral("'"))
                              .toString();

    // Three new transactions on the kept channel, a changed one on the savings account,
    // and an id lower than the stored ones appearing on the IBAN.
    for (int i = 0; i < 3; ++i)
        ajouterTransaction(kNouveau, jour(0), -10.0 - i, QStringLiteral("Nouvelle %1").arg(i), horodatage(0));
    // Only updated_at changes, so the row is fetched again yet counts as "0 nouvelle", and the new
    // total stays at the 3 added rows.
    const qint64 versement = transactionsDe(livret).front().at("id").get<qint64>();
    sim.updateTransaction(versement, { { "updated_at", horodatage(0).toStdString() } });
    // A third id on the shared IBAN, listed after the newer channel was imported. It must be
    // ignored as redundant rather than bootstrapped.
    sim.addAccount({ { "id", 41000300 },
                     { "item_id", 8100401 },
                     { "name", "Ancien" },
                     { "type", "checking" },
                     { "iban", kIban.toStdString() } });
    // Request counts restart here, so only the second run's calls are counted.
    sim.clearRequests();

    auto second = nouveauProcessus();
    const ResultatSynchro r = synchroniser(*second);
    EXPECT_TRUE(r.complet()) << r.detail().toStdString();
    EXPECT_EQ(r.nouvellesEcritures, 3);
    EXPECT_EQ(logs(QStringLiteral("Première synchro")).size(), 1);
    EXPECT_EQ(logs(QStringLiteral("--- IBAN ") + kIban).last(),
              QStringLiteral("--- IBAN ") + kIban + QStringLiteral(" : INCREMENTAL since=") + since
                  + QStringLiteral(" ---"));
    // The deactivated old channel is filtered by its T_ACCOUNTS_DESACTIVES entry, while the newly
    // listed id is ignored with a different message.
    EXPECT_EQ(logs(QStringLiteral("  FILTRE account_id=")),
              QStringList{ QStringLiteral("  FILTRE account_id=") + kAncien
                           + QStringLiteral(" (desactive - doublon de canal, cf. T_ACCOUNTS_DESACTIVES)") });
    EXPECT_EQ(
        logs(QStringLiteral("  IGNORE account_id=")),
        QStringList{
            QStringLiteral("  IGNORE account_id=41000300 (ancien account_id redondant : une connexion plus "
                           "récente est déjà importée pour IBAN ")
            + kIban + QStringLiteral(")") });
    // Besides the log lines, only two transaction requests are made: the kept channel of the IBAN
    // and the savings account.
    EXPECT_EQ(logs(QStringLiteral("  Incrémental account_id=") + kNouveau).last(),
              QStringLiteral("  Incrémental account_id=") + kNouveau + QStringLiteral(" since=") + since);
    EXPECT_EQ(logs(QStringLiteral("  account_id=") + livret + QStringLiteral(" : 0 nouvelle")).size(), 1);
    // Only the two listed, active ids of the IBAN and the savings account were asked for.
    EXPECT_EQ(sim.countRequests(QStringLiteral("/v3/aggregation/transactions")), 2);
    EXPECT_EQ(statutStocke(),
              QStringLiteral("3 ") + clock.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Time of the run that stored 3 rows; the third run, an hour later, finds nothing new and must
    // keep this status and date.
    const QDateTime dateStatut = clock.now();

    // Nothing new: the stored status stays and is read back as the last synchronisation.
    auto troisieme = nouveauProcessus();
    EXPECT_TRUE(synchroniser(*troisieme).complet());
    EXPECT_EQ(troisieme->sync().FTotalNouvellesEcritures, 0);
    EXPECT_EQ(statutStocke(),
              QStringLiteral("3 ") + dateStatut.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(troisieme->sync().FDateDerniereSync, dateStatut);
    EXPECT_EQ(logs(QStringLiteral("0 nouvelle ecriture : statut derniere synchro active conserve")).size(),
              1);
}

TEST_F(SynchronisationTest, FailedPersistenceRetriedInTheSameProcessStoresEveryRow)
{
    // While this fault is in place the run throws DbError. The checks below require that it leaves
    // no stored row and no last-sync date.
    creerPanne(dm().UnConnection_dossier(), QStringLiteral("trg_test_verrou"),
               QStringLiteral("T_HISTORIQUE_IMPORTS"), QStringLiteral("BEFORE INSERT"), QString(),
               QStringLiteral("database is locked"));
    EXPECT_THROW(synchroniser(dm()), DbError);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 0);
    EXPECT_TRUE(scalar(QStringLiteral("SELECT derniere_sync_date FROM T_IDENTIFICATION_SOCIETE")).isNull());

    // The retry is in the same data module. It must store every row and report no functional
    // duplicates, so nothing kept in memory by the failed attempt may make its rows look already
    // seen.
    retirerPanne(dm().UnConnection_dossier(), QStringLiteral("trg_test_verrou"),
                 QStringLiteral("T_HISTORIQUE_IMPORTS"));
    const ResultatSynchro r = synchroniser(dm());
    EXPECT_TRUE(r.complet());
    EXPECT_GT(r.nouvellesEcritures, 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), r.nouvellesEcritures);
    EXPECT_TRUE(dm().sync().FDMemTableDoublons.empty());
}

TEST_F(SynchronisationTest, ReconnectionHandsTheExportStampsToTheNewChannel)
{
    // Only the old channel remains, so the first run stores all its rows under its own id.
    sim.removeAccount(kNouveau.toLongLong());
    ASSERT_TRUE(synchroniser(dm()).complet());
    const QString debut = clock.now().date().addDays(-120).toString(Qt::ISODate);
    const QString fin = clock.now().date().addDays(-60).toString(Qt::ISODate);
    // Rows between 120 and 60 days ago are marked exported. This text, starting with a space, is
    // appended to each WHERE below.
    const QString periode = QStringLiteral(" date_ecriture BETWEEN '") + debut + QStringLiteral("' AND '")
        + fin + QStringLiteral("'");
    exec(QStringLiteral("UPDATE T_ECRITURES SET date_export = '2026-02-01', heure_export = '08:30:00', "
                        "user_export = 'COMPTABLE', format_dernier_export = 'CSV', nb_exports = 1 WHERE")
         + periode);
    const int exportees = count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE") + periode);
    ASSERT_GT(exportees, 0);

    // The holder connects the bank again: a new id delivers the same period under new ids.
    const QString reconnecte = QStringLiteral("41000403");
    // Same item and IBAN under a new id. The loop copies the old rows of the period with the same
    // dates, amounts and descriptions under new ids.
    sim.addAccount({ { "id", reconnecte.toLongLong() },
                     { "item_id", 8100402 },
                     { "name", "Compte courant Garage Petit" },
                     { "type", "checking" },
                     { "iban", kIban.toStdString() } });
    for (const json &t : transactionsDe(kAncien)) {
        const QString date = QString::fromStdString(t.at("date").get<std::string>());
        if (date >= debut && date <= fin)
            ajouterTransaction(reconnecte, date, t.at("amount").get<double>(),
                               QString::fromStdString(t.at("clean_description").get<std::string>()),
                               horodatage(0));
    }

    auto second = nouveauProcessus();
    ASSERT_TRUE(synchroniser(*second).complet());
    EXPECT_EQ(logs(QStringLiteral("  Bootstrap account_id=") + reconnecte).size(), 1);
    // After the run, the old id has no row left in the period; those rows were purged and counted
    // in nb_ecritures_purgees.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE account_id = '") + kAncien
                    + QStringLiteral("' AND") + periode),
              0);
    // Every export stamp moved to the copies, so the stamped count on the new id equals the number
    // exported before.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE account_id = '") + reconnecte
                    + QStringLiteral(
                        "' AND user_export = 'COMPTABLE' AND date_export = '2026-02-01' AND nb_exports = 1 "
                        "AND format_dernier_export = 'CSV' AND")
                    + periode),
              exportees);
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT nb_ecritures_purgees FROM T_ACCOUNTS_DESACTIVES WHERE account_id = '")
               + kAncien + QStringLiteral("'"))
            .toInt(),
        exportees);

    const QDate d = QDate::fromString(debut, Qt::ISODate);
    const QDate f = QDate::fromString(fin, Qt::ISODate);
    // With the stamps carried over, this export selection for the period returns 0 rows.
    EXPECT_EQ(ExportSelection(*second).ChargerExportEnMemTable(
                  kIban, d.toString(QStringLiteral("dd/MM/yyyy")), f.toString(QStringLiteral("dd/MM/yyyy")),
                  {}, false, QStringLiteral("NOCARD")),
              0);
}

TEST_F(SynchronisationTest, AccountListThatCannotBeReadFailsTheRun)
{
    // Every call to the account list answers 500. The result sets listeComptesEnEchec, is not a
    // success and stores no row.
    sim.addFault(bridgesim::FaultRule::statusCode("/v3/aggregation/accounts", 500));
    const ResultatSynchro r = synchroniser(dm());
    EXPECT_TRUE(r.listeComptesEnEchec);
    EXPECT_FALSE(r.succes());
    EXPECT_TRUE(r.detail().startsWith(
        QStringLiteral("Synchronisation terminee avec erreurs : liste des comptes Bridge "
                       "non lue")))
        << r.detail().toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 0);
}

namespace {

// A generated scenario of 3 accounts with 1200 rows each. SetUp records the id and IBAN of each
// "BENCH" account after the base setup has loaded the simulator.
class SynchronisationVolumeTest : public SynchronisationTest
{
protected:
    void charger() override { sim.loadGenerated(3, 1200); }
    void SetUp() override
    {
        SynchronisationTest::SetUp();
        sim.withScenario([&](bridgesim::Scenario &s) {
            for (const nlohmann::json *a : s.accountsOf("BENCH", std::nullopt))
                comptes.append({ QString::number(a->at("id").get<qint64>()),
                                 QString::fromStdString(a->at("iban").get<std::string>()) });
        });
    }

    QList<QPair<QString, QString>> comptes; // account id, IBAN
};

} // namespace

TEST_F(SynchronisationVolumeTest, AccountWhoseWalkFailsStoresNothingAndIsReadInFullNextTime)
{
    ASSERT_EQ(comptes.size(), 3);
    // Only the second account fails, and only on its second page, so its first page was already
    // read when the walk fails.
    const auto [enPanne, ibanEnPanne] = comptes[1];
    sim.addFault(bridgesim::FaultRule::statusCode("/v3/aggregation/transactions", 500)
                     .forAccount(enPanne.toStdString())
                     .onPage(2));

    const ResultatSynchro r = synchroniser(dm());
    EXPECT_FALSE(r.succes());
    ASSERT_EQ(r.comptesEnEchec.size(), 1);
    EXPECT_EQ(r.comptesEnEchec.front().iban, ibanEnPanne);
    EXPECT_EQ(r.comptesEnEchec.front().accountId, enPanne);
    EXPECT_TRUE(
        r.detail().startsWith(QStringLiteral("Synchronisation terminee avec erreurs : compte non lu IBAN ")
                              + ibanEnPanne + QStringLiteral(" account_id=") + enPanne))
        << r.detail().toStdString();
    EXPECT_EQ(logs(r.detail()).size(), 1);
    // Nothing of the failing IBAN is kept, not even the first page, while the other two accounts
    // are stored whole: 2 × 1200 = 2400 new rows.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE iban = '") + ibanEnPanne
                    + QStringLiteral("'")),
              0);
    EXPECT_EQ(storedIds(comptes[0].first).size(), 1200);
    EXPECT_EQ(storedIds(comptes[2].first).size(), 1200);
    EXPECT_EQ(r.nouvellesEcritures, 2400);

    // Same window, Bridge back: the account is read from its start again and stored whole.
    sim.clearFaults();
    const ResultatSynchro ensuite = synchroniser(dm());
    EXPECT_TRUE(ensuite.complet()) << ensuite.detail().toStdString();
    // With nothing stored for it, the IBAN is bootstrapped again rather than read incrementally,
    // and all 1200 rows arrive.
    EXPECT_EQ(logs(QStringLiteral("--- IBAN ") + ibanEnPanne).last(),
              QStringLiteral("--- IBAN ") + ibanEnPanne
                  + QStringLiteral(" : BOOTSTRAP (jamais synchronisé) ---"));
    EXPECT_EQ(storedIds(enPanne).size(), 1200);
    EXPECT_EQ(ensuite.nouvellesEcritures, 1200);
}

TEST_F(SynchronisationVolumeTest, AccountCutAtTheCapIsNamedIncomplete)
{
    // Same steps as synchroniser, with an empty stored token and a cap of 1000.
    clock.advanceSecs(3600);
    const QString token = BridgeTransport(dm()).ObtenirTokenBridge({}, dm().utilisateur_token_soc());
    const ResultatSynchro r = Synchronisation(dm()).synchroniser_tout(token, 1000);
    // A success that is not complete: each of the 3 accounts is cut at 1000, giving 3000 new rows,
    // and the detail names the cap.
    EXPECT_TRUE(r.succes());
    EXPECT_FALSE(r.complet());
    EXPECT_EQ(r.comptesIncomplets.size(), 3);
    EXPECT_EQ(r.plafond, 1000);
    EXPECT_EQ(r.nouvellesEcritures, 3000);
    EXPECT_TRUE(
        r.detail().startsWith(QStringLiteral("Synchronisation terminee incomplete : compte incomplet IBAN ")))
        << r.detail().toStdString();
    EXPECT_TRUE(r.detail().contains(QStringLiteral("1000"))) << r.detail().toStdString();
}

// A walk cut at the cap leaves a continuation point: the next runs take up the older
// rows until the account is whole, and say it is incomplete until then.
TEST_F(SynchronisationVolumeTest, AnAccountCutAtTheCapIsCompletedByTheNextRuns)
{
    // A cap of 500, so each run adds at most 500 rows per account.
    const auto lancer = [&](DataModule &ADm) {
        clock.advanceSecs(3600);
        const QString token
            = BridgeTransport(ADm).ObtenirTokenBridge(ADm.bridge().bridge_token, ADm.utilisateur_token_soc());
        return Synchronisation(ADm).synchroniser_tout(token, 500);
    };
    const ResultatSynchro premier = lancer(dm());
    EXPECT_EQ(premier.comptesIncomplets.size(), 3);
    // 3 accounts × 500 = 1500 rows, and one continuation row is left per cut account.
    EXPECT_EQ(premier.nouvellesEcritures, 1500);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_REPRISES_RECUPERATION")), 3);

    int runs = 1;
    ResultatSynchro r;
    // Each later run is a new process. The loop stops once complete or after 6 runs, so a
    // continuation that never finishes fails the test instead of looping.
    do {
        auto suivant = nouveauProcessus();
        r = lancer(*suivant);
        EXPECT_TRUE(r.succes()) << r.detail().toStdString();
        ++runs;
    } while (!r.complet() && runs < 6);
    EXPECT_TRUE(r.complet()) << r.detail().toStdString();
    // 1200 rows in walks of 500 take three walks (500, 500, 200). runs includes the first run, so
    // at most 4 runs are allowed.
    EXPECT_LE(runs, 4); // 1200 rows in walks of 500
    for (const auto &[account, iban] : comptes) {
        Q_UNUSED(iban);
        EXPECT_EQ(storedIds(account).size(), 1200) << account.toStdString();
    }
    // Continuation rows are deleted once their account is whole, and the first account's
    // completion is logged.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_REPRISES_RECUPERATION")), 0);
    EXPECT_FALSE(logs(QStringLiteral("Reprise terminee account_id=") + comptes[0].first).isEmpty());
}

// The service's "since" keeps what changed strictly after it: a row stamped with the
// stored maximum but not stored yet must still come.
TEST_F(SynchronisationTest, ARowStampedWithTheStoredMaximumIsStillFetched)
{
    ASSERT_TRUE(synchroniser(dm()).complet());
    const QString max = scalar(QStringLiteral("SELECT MAX(updated_at) FROM T_ECRITURES WHERE iban = '")
                               + kIban + QStringLiteral("'"))
                            .toString();
    // The new row carries exactly the stored maximum as its updated_at.
    ajouterTransaction(kNouveau, jour(0), -7.0, QStringLiteral("Meme horodatage"), max);
    auto second = nouveauProcessus();
    const ResultatSynchro r = synchroniser(*second);
    EXPECT_TRUE(r.complet());
    EXPECT_EQ(r.nouvellesEcritures, 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE description = 'Meme horodatage'")),
              1);
    // SinceDemande moves a readable timestamp back by one second and keeps the millisecond form;
    // text that is not a date is returned unchanged.
    EXPECT_EQ(Synchronisation::SinceDemande(QStringLiteral("2026-03-16T06:05:00.000Z")),
              QStringLiteral("2026-03-16T06:04:59.000Z"));
    EXPECT_EQ(Synchronisation::SinceDemande(QStringLiteral("pas une date")), QStringLiteral("pas une date"));
}

// An unreadable amount fails the account's read: nothing of its IBAN is stored, the
// incremental point does not move, and once the answer is readable again every row comes.
TEST_F(SynchronisationTest, AnUnreadableAmountStoresNothingOfItsIbanUntilItCanBeRead)
{
    ASSERT_TRUE(synchroniser(dm()).complet());
    const QString avant = statutStocke();
    const QString since = scalar(QStringLiteral("SELECT MAX(updated_at) FROM T_ECRITURES WHERE iban = '")
                                 + kIban + QStringLiteral("'"))
                              .toString();
    ajouterTransaction(kNouveau, jour(0), -3.0, QStringLiteral("Bonne ligne"), horodatage(0));
    // The amount is a text of 5000 opening parentheses followed by a 1, which is not a number. It
    // is stamped a day later than the good line.
    const std::int64_t casse = sim.addTransaction({ { "account_id", kNouveau.toLongLong() },
                                                    { "date", jour(-1).toStdString() },
                                                    { "amount", std::string(5000, '(') + "1" },
                                                    { "clean_description", "Montant illisible" },
                                                    { "updated_at", horodatage(1).toStdString() } });

    auto second = nouveauProcessus();
    const ResultatSynchro r = synchroniser(*second);
    // The account fails with an error naming the transaction. Neither the good row nor the bad one
    // is stored, so no row of the IBAN is committed without the others.
    EXPECT_FALSE(r.succes());
    ASSERT_EQ(r.comptesEnEchec.size(), 1);
    EXPECT_TRUE(
        r.comptesEnEchec.front().erreur.startsWith(QStringLiteral("Transaction ") + QString::number(casse)
                                                   + QStringLiteral(" illisible : montant non numérique")))
        << r.comptesEnEchec.front().erreur.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE description IN ('Bonne ligne', "
                                   "'Montant illisible')")),
              0);
    // Neither the stored maximum nor the status moves, so the next run asks again from the same
    // point.
    EXPECT_EQ(scalar(QStringLiteral("SELECT MAX(updated_at) FROM T_ECRITURES WHERE iban = '") + kIban
                     + QStringLiteral("'"))
                  .toString(),
              since);
    EXPECT_EQ(statutStocke(), avant);

    // Once the amount is numeric, the next run stores both rows.
    sim.updateTransaction(casse, { { "amount", -9.99 } });
    auto troisieme = nouveauProcessus();
    const ResultatSynchro r3 = synchroniser(*troisieme);
    EXPECT_TRUE(r3.complet()) << r3.detail().toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE description IN ('Bonne ligne', "
                                   "'Montant illisible')")),
              2);
}

namespace {

// One pairing of the simulator's answer order and date-bound kind; nom names the instance.
struct CasService
{
    bridgesim::BridgeSimServer::Order ordre;
    bridgesim::BridgeSimServer::DateBounds bornes;
    const char *nom;
};

// Lets gtest print the case by its name in failure messages and test listings.
void PrintTo(const CasService &ACas, std::ostream *os)
{
    *os << ACas.nom;
}

// One account of 800 operations over a year (two or three a day), read with a cap of 300 rows.
class SynchronisationOrdreTest : public SynchronisationTest, public ::testing::WithParamInterface<CasService>
{
protected:
    void charger() override { sim.loadGenerated(1, 800); }

    // A cap of 300 on an 800-row account, so at least three runs are needed to read it whole.
    ResultatSynchro lancer(DataModule &ADm)
    {
        clock.advanceSecs(3600);
        const QString token
            = BridgeTransport(ADm).ObtenirTokenBridge(ADm.bridge().bridge_token, ADm.utilisateur_token_soc());
        return Synchronisation(ADm).synchroniser_tout(token, 300);
    }

    // Stored rows of the account that are not deleted, sorted by id_bridge text.
    QStringList idsVivants(const QString &AAccountId)
    {
        QStringList ids;
        SqlQuery q(dm().UnConnection_dossier(),
                   QStringLiteral("SELECT id_bridge FROM T_ECRITURES WHERE account_id = :acc "
                                  "AND COALESCE(deleted, 0) = 0 ORDER BY id_bridge"));
        q.bind(QStringLiteral(":acc"), AAccountId).exec();
        while (q.next())
            ids.append(q.text(0));
        return ids;
    }
};

} // namespace

// The service documents neither the order of its answer nor whether its date bounds keep
// the bound's day: an account cut at the cap is completed over the next runs either way,
// with a withdrawal and a new operation in between, each operation stored once.
TEST_P(SynchronisationOrdreTest, ACappedAccountEndsWithEveryOperationOnceWhateverTheAnswersOrder)
{
    sim.setTransactionOrder(GetParam().ordre, 7);
    sim.setDateBounds(GetParam().bornes);
    const QString compte = sim.withScenario([](bridgesim::Scenario &s) {
        return QString::number(s.accountsOf("BENCH", std::nullopt).front()->at("id").get<qint64>());
    });
    const ResultatSynchro premier = lancer(dm());
    EXPECT_EQ(premier.comptesIncomplets.size(), 1);
    const QStringList lus = storedIds(compte);
    // ASSERT, because the withdrawals below use the first stored id and an id outside the stored
    // list.
    ASSERT_EQ(lus.size(), 300);

    // The bank withdraws an operation stored and one not read yet, and books a new one.
    QString nonLue;
    // Keeps the last id, in the simulator's listing order, that is not yet stored; it is withdrawn
    // before ever being read.
    for (const json &t : transactionsDe(compte)) {
        const QString id = QString::number(t.at("id").get<qint64>());
        if (!lus.contains(id))
            nonLue = id;
    }
    sim.withScenario([&](bridgesim::Scenario &s) {
        s.withdrawTransaction(lus.front().toLongLong(), horodatage(0).toStdString());
        s.withdrawTransaction(nonLue.toLongLong(), horodatage(0).toStdString());
    });
    ajouterTransaction(compte, jour(0), -12.34, QStringLiteral("Achat du jour"), horodatage(0));

    ResultatSynchro r;
    int runs = 0;
    // Each run is a new process, with at most 6 more runs.
    do {
        auto suivant = nouveauProcessus();
        r = lancer(*suivant);
        EXPECT_TRUE(r.succes()) << r.detail().toStdString();
    } while (!r.complet() && ++runs < 6);
    EXPECT_TRUE(r.complet()) << r.detail().toStdString();

    // Ids the simulator lists after the withdrawals and the new operation, sorted. They must equal
    // the live stored ids, so a missing or duplicated row fails.
    QStringList attendus;
    for (const json &t : transactionsDe(compte))
        attendus.append(QString::number(t.at("id").get<qint64>()));
    attendus.sort();
    EXPECT_EQ(idsVivants(compte), attendus);
    // The withdrawn row that had already been stored stays in the table, marked deleted.
    EXPECT_EQ(scalar(QStringLiteral("SELECT deleted FROM T_ECRITURES WHERE id_bridge = '") + lus.front()
                     + QStringLiteral("'"))
                  .toInt(),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_REPRISES_RECUPERATION")), 0);
}

// Six instances, three answer orders by two kinds of date bound, each named by its nom.
INSTANTIATE_TEST_SUITE_P(
    OrdresEtBornes, SynchronisationOrdreTest,
    ::testing::Values(CasService{ bridgesim::BridgeSimServer::Order::NewestFirst,
                                  bridgesim::BridgeSimServer::DateBounds::Inclusive, "RecentsInclusives" },
                      CasService{ bridgesim::BridgeSimServer::Order::NewestFirst,
                                  bridgesim::BridgeSimServer::DateBounds::Exclusive, "RecentsExclusives" },
                      CasService{ bridgesim::BridgeSimServer::Order::OldestFirst,
                                  bridgesim::BridgeSimServer::DateBounds::Inclusive, "AnciensInclusives" },
                      CasService{ bridgesim::BridgeSimServer::Order::OldestFirst,
                                  bridgesim::BridgeSimServer::DateBounds::Exclusive, "AnciensExclusives" },
                      CasService{ bridgesim::BridgeSimServer::Order::Shuffled,
                                  bridgesim::BridgeSimServer::DateBounds::Inclusive, "MelangesInclusives" },
                      CasService{ bridgesim::BridgeSimServer::Order::Shuffled,
                                  bridgesim::BridgeSimServer::DateBounds::Exclusive, "MelangesExclusives" }),
    [](const ::testing::TestParamInfo<CasService> &info) { return std::string(info.param.nom); });

// An older version's continuation point (with the date it stopped at) is still taken up.
TEST_F(SynchronisationVolumeTest, AnOlderVersionsContinuationPointIsStillTakenUp)
{
    const auto [compte, iban] = comptes[0];
    const auto lancer = [&](DataModule &ADm) {
        clock.advanceSecs(3600);
        const QString token
            = BridgeTransport(ADm).ObtenirTokenBridge(ADm.bridge().bridge_token, ADm.utilisateur_token_soc());
        return Synchronisation(ADm).synchroniser_tout(token, 500);
    };
    // After this capped run, the first account's continuation row gets a date_limite 30 days back,
    // the form the comment above attributes to an older version.
    lancer(dm());
    // As an older version left it: the walk's since and the earliest date it read.
    exec(QStringLiteral("UPDATE T_REPRISES_RECUPERATION SET date_limite = '") + jour(-30)
         + QStringLiteral("' WHERE account_id = '") + compte + QStringLiteral("'"));
    ResultatSynchro r;
    int runs = 0;
    do {
        auto suivant = nouveauProcessus();
        r = lancer(*suivant);
    } while (!r.complet() && ++runs < 4);
    EXPECT_TRUE(r.complet()) << r.detail().toStdString();
    EXPECT_EQ(storedIds(compte).size(), 1200);
}

namespace {

// A new connection brings only the last 30 days at first; the bank sends the rest later.
class SynchronisationHistoriqueTest : public SynchronisationTest
{
protected:
    void charger() override { sim.loadScenario(QStringLiteral("demo")); }
};

} // namespace

TEST_F(SynchronisationHistoriqueTest, AHistoryThatArrivesLateIsStoredOnceWithoutABalanceDifference)
{
    // The company user's first item; its accounts are collected next.
    const qint64 item = sim.withScenario([&](bridgesim::Scenario &s) {
        return s.itemsOf(utilisateur().toStdString()).front().at("id").get<qint64>();
    });
    QStringList comptesItem;
    sim.withScenario([&](bridgesim::Scenario &s) {
        for (const nlohmann::json *a : s.accountsOf(utilisateur().toStdString(), item))
            comptesItem.append(QString::number(a->at("id").get<qint64>()));
    });
    // At first the item exposes only its last 30 days of history.
    sim.withScenario([&](bridgesim::Scenario &s) { s.limitHistory(item, 30); });
    const ResultatSynchro premier = synchroniser(dm());
    EXPECT_TRUE(premier.complet()) << premier.detail().toStdString();

    // The rest of the history is released with today's stamp. The next run must store it once per
    // row and find no balance gap.
    sim.withScenario([&](bridgesim::Scenario &s) { s.releaseHistory(item, horodatage(0).toStdString()); });
    auto suivant = nouveauProcessus();
    const ResultatSynchro ensuite = synchroniser(*suivant);
    EXPECT_TRUE(ensuite.complet()) << ensuite.detail().toStdString();
    EXPECT_TRUE(ensuite.ecartsSoldes.isEmpty()) << ensuite.ecartsSoldes.join(QLatin1Char('\n')).toStdString();
    for (const QString &compte : comptesItem) {
        QStringList attendus;
        for (const json &t : transactionsDe(compte))
            attendus.append(QString::number(t.at("id").get<qint64>()));
        attendus.sort();
        // For each account of the item, the stored ids must equal the simulator's ids, both
        // sorted.
        EXPECT_EQ(storedIds(compte), attendus) << compte.toStdString();
    }
}
