/*
 * Runs balance controls through whole synchronisations against the simulated bank. On each run, a
 * non-card IBAN that was read gets a row in T_CONTROLES_SOLDES. The first row is a reference;
 * later rows compare the change of the bank balance with the sum of the lines recorded and are
 * either ok or a difference. A difference is also logged as a CONTROLE_SOLDE alert and makes
 * earlier end-of-day balances unknown. Later runs use nouveauProcessus, so each one reads the
 * database as a fresh process would. The last tests hold the trigger-kept running totals to a full
 * sum of the lines and replace a stored reference that is out of range.
 */
#include "export/ControleSoldes.h"
#include "SynchronisationFixture.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"
#include "export/SoldesComptables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Each account is named twice: by its simulator id to add lines and faults, and by its IBAN to
// read the tables.
const QString kCourant = QStringLiteral("41000001"); // accounting_balance given
const QString kIbanCourant = QStringLiteral("FR7610278063120002145860150");
const QString kBnp = QStringLiteral("41000003");
const QString kIbanBnp = QStringLiteral("FR7630004028370001078891215");
const QString kQonto = QStringLiteral("41000005"); // balance only
const QString kIbanQonto = QStringLiteral("FR7616958000014712039856118");

class ControleSoldesTest : public SynchronisationTest
{
protected:
    void charger() override { sim.loadScenario(QStringLiteral("demo")); }

    // Adds a line dated today with today's update time, so the next run fetches it; the returned
    // simulator id lets a test hide, withdraw or track that line.
    qint64 ajouter(const QString &AAccountId, double AMontant, const QString &ALibelle)
    {
        return sim.addTransaction({ { "account_id", AAccountId.toLongLong() },
                                    { "date", jour(0).toStdString() },
                                    { "amount", AMontant },
                                    { "clean_description", ALibelle.toStdString() },
                                    { "updated_at", horodatage(0).toStdString() } });
    }

    // Statuses of one IBAN in controle_id order, so the list reads as the history of the runs.
    QStringList statuts(const QString &AIban)
    {
        QStringList out;
        SqlQuery q(
            dm().UnConnection_dossier(),
            QStringLiteral("SELECT statut FROM T_CONTROLES_SOLDES WHERE iban = :i ORDER BY controle_id"));
        q.bind(QStringLiteral(":i"), AIban).exec();
        while (q.next())
            out.append(q.text(0));
        return out;
    }

    // Messages of CONTROLE_SOLDE alerts only, oldest first.
    QStringList alertes()
    {
        QStringList out;
        SqlQuery q(dm().UnConnection_dossier(),
                   QStringLiteral("SELECT message FROM T_LOG_OPERATIONS WHERE operation = 'CONTROLE_SOLDE' "
                                  "AND resultat = 'ALERTE' ORDER BY log_id"));
        q.exec();
        while (q.next())
            out.append(q.text(0));
        return out;
    }
};

TEST_F(ControleSoldesTest, AMissingLineRaisesTheAlertAndMakesEarlierBalancesUnknown)
{
    // First run: every account that is not a card records its reference.
    ResultatSynchro r = synchroniser(dm());
    ASSERT_TRUE(r.complet()) << r.detail().toStdString();
    EXPECT_TRUE(r.ecartsSoldes.isEmpty());
    for (const QString &iban : { kIbanCourant, kIbanBnp, kIbanQonto })
        EXPECT_EQ(statuts(iban), QStringList{ ControleSoldes::kStatutReference }) << iban.toStdString();
    // No card IBAN, which here holds CB, gets a control row.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_CONTROLES_SOLDES WHERE iban LIKE '%CB%'")), 0);
    // The reference keeps the current account's accounting_balance, 23612.1, compared within a
    // thousandth rather than exactly.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_CONTROLES_SOLDES WHERE iban = '") + kIbanCourant
                    + QStringLiteral(
                        "' AND source_solde = 'accounting_balance' AND ABS(solde_banque - 23612.1) < 0.001")),
              1);

    // The bank books three lines; one never reaches the transaction lists. Another
    // account cannot be read this run.
    ajouter(kCourant, -50.0, QStringLiteral("Visible"));
    const qint64 cachee = ajouter(kCourant, -20.15, QStringLiteral("Jamais servie"));
    ajouter(kQonto, 310.0, QStringLiteral("Virement client"));
    // The hidden line still moves the bank balance but never appears in the transaction lists. The
    // 503 fault makes the kBnp account's transactions unreadable until the faults are cleared.
    sim.addFault(bridgesim::FaultRule::hideTransaction(cachee));
    sim.addFault(
        bridgesim::FaultRule::statusCode("/v3/aggregation/transactions", 503).forAccount(kBnp.toStdString()));
    // A new process reads the database from scratch, as a separate process would.
    auto second = nouveauProcessus();
    r = synchroniser(*second);

    EXPECT_EQ(statuts(kIbanCourant),
              (QStringList{ ControleSoldes::kStatutReference, ControleSoldes::kStatutEcart }));
    // kQonto received 310.0 and recorded it, so its change is explained.
    EXPECT_EQ(statuts(kIbanQonto),
              (QStringList{ ControleSoldes::kStatutReference, ControleSoldes::kStatutOk }));
    EXPECT_EQ(statuts(kIbanBnp), QStringList{ ControleSoldes::kStatutReference })
        << "an account not read proves nothing";
    // Numbers: the balance falls by 50.00 + 20.15 = 70.15, from 23612.10 to 23541.95, but only
    // -50.00 was recorded, so the difference is -70.15 - (-50.00) = -20.15.
    const QString attendu
        = QStringLiteral("Ecart de solde IBAN ") + kIbanCourant
        + QStringLiteral(
              " : solde banque 23612.10 -> 23541.95 (variation -70.15), mouvements enregistres -50.00, "
              "ecart -20.15");
    EXPECT_EQ(r.ecartsSoldes, QStringList{ attendu });
    EXPECT_EQ(alertes(), QStringList{ attendu });
    EXPECT_TRUE(r.sectionsRapport().contains(QStringLiteral("ECARTS DE SOLDE")));
    EXPECT_TRUE(r.sectionsRapport().contains(attendu));
    // DerniersControles gives each IBAN its latest control, here the difference just stored.
    const auto derniers = ControleSoldes(*second).DerniersControles();
    EXPECT_EQ(derniers.at(kIbanCourant).statut, ControleSoldes::kStatutEcart);
    EXPECT_NEAR(derniers.at(kIbanCourant).ecart, -20.15, 1e-9);

    // The balance of a day before the difference is no longer known; the day itself is.
    const QSqlDatabase &db = second->UnConnection_dossier();
    const QDate aujourdhui = clock.now().date();
    SoldeFinDeJour s = SoldesComptables::FinDeJour(db, kIbanCourant, aujourdhui.addDays(-1));
    EXPECT_FALSE(s.connu);
    EXPECT_TRUE(s.raison.startsWith(QStringLiteral("ecart de solde constate le "))) << s.raison.toStdString();
    // kQonto had no difference, so today's end balance is the reference 4127.90 plus the 310.0
    // received today.
    s = SoldesComptables::FinDeJour(db, kIbanQonto, aujourdhui);
    EXPECT_TRUE(s.connu) << s.raison.toStdString();
    EXPECT_NEAR(s.solde, 4127.90 + 310.0, 1e-9);
    s = SoldesComptables::FinDeJour(db, kIbanQonto, aujourdhui.addDays(-1));
    EXPECT_TRUE(s.connu);
    EXPECT_NEAR(s.solde, 4127.90, 1e-9) << "today's line is after the end of yesterday";
    // Tomorrow lies after the latest control and two years back lies before the recorded history,
    // so neither balance is known.
    s = SoldesComptables::FinDeJour(db, kIbanQonto, aujourdhui.addDays(1));
    EXPECT_FALSE(s.connu) << "after the latest control";
    s = SoldesComptables::FinDeJour(db, kIbanQonto, aujourdhui.addYears(-2));
    EXPECT_FALSE(s.connu);
    EXPECT_TRUE(s.raison.startsWith(QStringLiteral("historique enregistre a partir du ")))
        << s.raison.toStdString();

    // Next run, nothing new: the difference is not counted again.
    sim.clearFaults();
    // With the faults cleared the kBnp account reads again, but the line stays hidden. The current
    // account's balance has not moved and nothing new was recorded, so both accounts turn ok.
    sim.addFault(bridgesim::FaultRule::hideTransaction(cachee));
    auto troisieme = nouveauProcessus();
    r = synchroniser(*troisieme);
    EXPECT_TRUE(r.ecartsSoldes.isEmpty());
    EXPECT_EQ(statuts(kIbanCourant).last(), ControleSoldes::kStatutOk);
    EXPECT_EQ(statuts(kIbanBnp).last(), ControleSoldes::kStatutOk);

    // The missing line arrives at last: the balance had counted it already, so the run
    // that brings it shows the opposite difference, which settles the first one.
    sim.clearFaults();
    // Trace: the line arrives while the balance stays at 23541.95, so the change of 0.00 minus the
    // -20.15 recorded gives a difference of +20.15.
    auto quatrieme = nouveauProcessus();
    r = synchroniser(*quatrieme);
    ASSERT_EQ(r.ecartsSoldes.size(), 1);
    EXPECT_TRUE(r.ecartsSoldes.first().endsWith(QStringLiteral("mouvements enregistres -20.15, ecart 20.15")))
        << r.ecartsSoldes.first().toStdString();
}

TEST_F(ControleSoldesTest, AWithdrawnLineAndATwinKeepTheBalanceExplained)
{
    ASSERT_TRUE(synchroniser(dm()).complet());
    // A payment of -75.0 on kQonto is read by the second run, which finds no difference.
    const qint64 paye = ajouter(kQonto, -75.0, QStringLiteral("Fournisseur"));
    auto second = nouveauProcessus();
    EXPECT_TRUE(synchroniser(*second).ecartsSoldes.isEmpty());

    // The bank withdraws the payment and books the same operation twice under new ids.
    sim.withScenario(
        [&](bridgesim::Scenario &s) { s.withdrawTransaction(paye, horodatage(0).toStdString()); });
    sim.withScenario([&](bridgesim::Scenario &s) {
        const qint64 a = s.addTransaction({ { "account_id", kQonto.toLongLong() },
                                            { "date", jour(0).toStdString() },
                                            { "amount", -12.0 },
                                            { "clean_description", "Peage" },
                                            { "updated_at", horodatage(0).toStdString() } });
        return s.twinTransaction(a, horodatage(0).toStdString());
    });
    auto troisieme = nouveauProcessus();
    const ResultatSynchro r = synchroniser(*troisieme);
    EXPECT_TRUE(r.ecartsSoldes.isEmpty()) << r.ecartsSoldes.join(QLatin1Char('\n')).toStdString();
    // Three rows: the reference, the ok after the payment, and the ok after the withdrawal and the
    // twin.
    EXPECT_EQ(statuts(kIbanQonto),
              (QStringList{ ControleSoldes::kStatutReference, ControleSoldes::kStatutOk,
                            ControleSoldes::kStatutOk }));
    // Movements: the withdrawn payment counts back as +75.0 and the line and its twin count -12.0
    // each, so 75 - 24 = 51 and the balance is explained.
    EXPECT_NEAR(ControleSoldes(*troisieme).DerniersControles().at(kIbanQonto).mouvements, 75.0 - 24.0, 1e-9);
}

// The control reads a running total per IBAN kept by triggers; after any change of the
// stored lines it must be the sum a full read of the lines gives.
TEST_F(ControleSoldesTest, TheRunningTotalIsTheSumOfTheLinesAfterEveryChange)
{
    ASSERT_TRUE(synchroniser(dm()).complet());
    const QSqlDatabase &db = dm().UnConnection_dossier();
    const QDate aujourdhui = clock.now().date();
    const QString iso = aujourdhui.toString(Qt::ISODate);
    const QString nouvelIban = QStringLiteral("FR7630001007941234567890185");
    // Inserts a line for compte_id 1 and import_id 1, dated AJours from today, with the future
    // flag. The amount goes in as SQL text, so NULL and 100.005 stay as written.
    auto ligne
        = [&](const QString &AId, const QString &AIban, const QString &AMontant, int AJours, int AFuture) {
              return QStringLiteral(
                         "INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, iban, date_ecriture, "
                         "amount, future) VALUES (1, 1, '%1', '%2', '%3', %4, %5)")
                  .arg(AId, AIban, aujourdhui.addDays(AJours).toString(Qt::ISODate), AMontant)
                  .arg(AFuture);
          };
    auto modifier = [](const QString &AId, const QString &ASet) {
        return QStringLiteral("UPDATE T_ECRITURES SET %1 WHERE id_bridge = '%2'").arg(ASet, AId);
    };
    // Each change targets one way the running total could drift from the lines: dates ahead,
    // future flags, a missing amount, a new IBAN, card corrections applied by triggers, a
    // withdrawal and its undo, a move between IBANs, an update touching no counted column, and
    // deletions.
    const struct
    {
        const char *quoi;
        QString sql;
    } changements[] = {
        { "booked line", ligne(QStringLiteral("T-1"), kIbanCourant, QStringLiteral("-12.34"), 0, 0) },
        { "line dated tomorrow", ligne(QStringLiteral("T-2"), kIbanCourant, QStringLiteral("-40.10"), 1, 1) },
        { "future line whose day came",
          ligne(QStringLiteral("T-3"), kIbanCourant, QStringLiteral("7.77"), -1, 1) },
        { "line without amount", ligne(QStringLiteral("T-4"), kIbanCourant, QStringLiteral("NULL"), 0, 0) },
        { "first line of an IBAN",
          ligne(QStringLiteral("T-5"), nouvelIban, QStringLiteral("100.005"), 0, 0) },
        { "card line rewritten by its correction's trigger",
          QStringLiteral(
              "INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, iban, account_type, date_ecriture, "
              "amount) VALUES (1, 1, 'C-1', '%1', 'card', '%2', -10)")
              .arg(nouvelIban, iso) },
        { "card line kept out by a deletion",
          QStringLiteral(
              "INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, iban, account_type, date_ecriture, "
              "amount) VALUES (1, 1, 'C-2', '%1', 'card', '%2', -20)")
              .arg(nouvelIban, iso) },
        { "withdrawn", modifier(QStringLiteral("T-1"), QStringLiteral("deleted = 1")) },
        { "withdrawal undone", modifier(QStringLiteral("T-1"), QStringLiteral("deleted = 0")) },
        { "deleted by a card correction", modifier(QStringLiteral("T-5"), QStringLiteral("supprimee = 1")) },
        { "amount corrected", modifier(QStringLiteral("T-1"), QStringLiteral("amount = -12.43")) },
        { "no longer future", modifier(QStringLiteral("T-2"), QStringLiteral("future = 0")) },
        { "moved to another IBAN",
          modifier(QStringLiteral("T-2"), QStringLiteral("iban = '") + kIbanQonto + QStringLiteral("'")) },
        { "export stamp only",
          modifier(QStringLiteral("T-1"), QStringLiteral("date_export = '") + iso + QStringLiteral("'")) },
        { "one line deleted", QStringLiteral("DELETE FROM T_ECRITURES WHERE id_bridge = 'T-3'") },
        { "every line of an IBAN deleted",
          QStringLiteral("DELETE FROM T_ECRITURES WHERE iban = '") + kIbanQonto + QStringLiteral("'") },
    };
    // For all four IBANs after each change, compares in cents at today's date the trigger-kept
    // total with the total summed from the lines.
    auto verifier = [&](const std::string &AApres) {
        for (const QString &iban : { kIbanCourant, kIbanQonto, kIbanBnp, nouvelIban })
            EXPECT_EQ(ControleSoldes::TotalCourantCentimes(db, iban, iso),
                      ControleSoldes::TotalComptabiliseCentimes(db, iban, iso))
                << iban.toStdString() << " after: " << AApres;
    };
    // The corrections go in before the card lines C-1 and C-2, so those lines find them when
    // inserted: C-1 ends at -99.99 and C-2 is not kept, as checked after the loop.
    exec(QStringLiteral(
             "INSERT INTO T_CORRECTIONS_CARTES (id_bridge, action, nouvelle_date_ecriture, nouveau_montant) "
             "VALUES ('C-1', 'MODIFICATION', '%1', -99.99), ('C-2', 'SUPPRESSION', NULL, NULL)")
             .arg(iso));
    verifier("first control");
    // Guards against both totals being zero, which would make every equality pass.
    EXPECT_NE(ControleSoldes::TotalCourantCentimes(db, kIbanCourant, iso), 0);
    for (const auto &c : changements) {
        exec(c.sql);
        verifier(c.quoi);
    }
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE id_bridge = 'C-1' AND amount = -99.99")),
        1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE id_bridge = 'C-2'")), 0);

    // A trigger dropped behind the program's back: the totals are made again from the lines.
    exec(SchemaSql::supprimerTrigger(moteurDe(db), QStringLiteral("trg_totaux_insertion"),
                                     QStringLiteral("T_ECRITURES")));
    // With the insert trigger gone, T-6 leaves the running total behind. AssurerTotaux must
    // restore it, and T-7 shows that inserts are counted again.
    exec(ligne(QStringLiteral("T-6"), kIbanCourant, QStringLiteral("-5"), 0, 0));
    ControleSoldes::AssurerTotaux(db);
    verifier("trigger made again");
    exec(ligne(QStringLiteral("T-7"), kIbanCourant, QStringLiteral("-6"), 0, 0));
    verifier("insert after the trigger was made again");
}

} // namespace

// A reference an older version stored out of range proves nothing: the next balance
// becomes the reference, and the balances at a date are not estimated from it.
TEST_F(ControleSoldesTest, AReferenceStoredOutOfRangeIsReplacedAndNeverRounded)
{
    ASSERT_TRUE(synchroniser(dm()).complet());
    // 1e300 as kQonto's stored bank balance is a reference out of range; FinDeJour then refuses an
    // estimate and names that reason.
    SqlQuery::run(dm().UnConnection_dossier(),
                  QStringLiteral("UPDATE T_CONTROLES_SOLDES SET solde_banque = 1e300 WHERE iban = '") + kIbanQonto
                      + QStringLiteral("'"));
    const SoldeFinDeJour avant
        = SoldesComptables::FinDeJour(dm().UnConnection_dossier(), kIbanQonto, clock.now().date());
    EXPECT_FALSE(avant.estime);
    EXPECT_EQ(avant.raison, QStringLiteral("dernier solde bancaire releve hors limites"));

    auto second = nouveauProcessus();
    const ResultatSynchro r = synchroniser(*second);
    EXPECT_TRUE(r.ecartsSoldes.isEmpty()) << r.ecartsSoldes.join(QLatin1Char('\n')).toStdString();
    // The next run stores a second reference instead of a difference measured from 1e300, and
    // today's balance is known again at 4127.90.
    EXPECT_EQ(statuts(kIbanQonto),
              (QStringList{ ControleSoldes::kStatutReference, ControleSoldes::kStatutReference }));
    const SoldeFinDeJour apres
        = SoldesComptables::FinDeJour(second->UnConnection_dossier(), kIbanQonto, clock.now().date());
    EXPECT_TRUE(apres.connu) << apres.raison.toStdString();
    EXPECT_NEAR(apres.solde, 4127.90, 1e-9);
}
