/*
 * Tests the step that turns a Bridge retrieval into the process's bank history. It covers rows set
 * aside because the history already knows their id, rows skipped for want of an IBAN or outside a
 * prefix, overlap cleanup between two account ids of one IBAN, the history's order and the
 * per-account retrieval records. Each test either runs the fixture's importer or fills the bridge
 * table and calls Traiter_FDMemTable1 directly. It then reads SyncState's lists, the log lines and
 * the stored rows. The fixture registers an account without IBAN, so each lot also checks the skip
 * count.
 */
#include "sync/ImportEcritures.h"

#include "SyncFixture.h"
#include "bridge/BridgeState.h"
#include "sync/SyncState.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The IBANs of accounts 1001 and 2001; later tests rely on how these two strings compare, since
// the history is ordered by IBAN.
const QString kIbanA = QStringLiteral("FR7630001007941234567890185");
const QString kIbanB = QStringLiteral("FR7610107001011234567890129");

class ImportEcrituresTest : public SyncFixture
{
protected:
    // The base SetUp runs first so that dm() exists before the three accounts are registered
    // against it.
    void SetUp() override
    {
        SyncFixture::SetUp();
        addCompte(QStringLiteral("1001"), kIbanA);
        addCompte(QStringLiteral("2001"), kIbanB);
        addCompte(QStringLiteral("3001"), QString()); // an account Bridge lists without IBAN
    }

    // Three rows on accounts with an IBAN and one, n1, on 3001 without one, so every run of this
    // lot stores or sets aside three rows and skips exactly one.
    std::vector<TransactionBridge> lot()
    {
        return { tx(QStringLiteral("a1"), QStringLiteral("1001"), QDate(2026, 3, 1), -20.0,
                    QStringLiteral("CB UN")),
                 tx(QStringLiteral("a2"), QStringLiteral("1001"), QDate(2026, 3, 2), 30.0,
                    QStringLiteral("VIR DEUX")),
                 tx(QStringLiteral("b1"), QStringLiteral("2001"), QDate(2026, 3, 1), -5.0,
                    QStringLiteral("CB TROIS")),
                 tx(QStringLiteral("n1"), QStringLiteral("3001"), QDate(2026, 3, 1), -1.0,
                    QStringLiteral("SANS IBAN")) };
    }

    // A reference into the live state, so each read after a later importer call sees that run's
    // lists, not a snapshot.
    SyncState &state() { return dm().sync(); }
};

} // namespace

TEST_F(ImportEcrituresTest, SameRetrievalTwiceInOneProcessMakesEveryRowWithAnIbanADuplicate)
{
    importer(lot());
    EXPECT_TRUE(state().FDMemTableDoublons.empty());
    EXPECT_EQ(state().FDMemTableHistoriqueBancaire.size(), 3u);
    EXPECT_EQ(dm().sync().FTotalNouvellesEcritures, 3);
    EXPECT_EQ(logs(QStringLiteral("  Skippées sans IBAN : ")),
              QStringList{ QStringLiteral("  Skippées sans IBAN : 1") });

    // Second identical run: a1, a2 and b1 are each known to the history by id, so all three are
    // set aside and nothing is added; n1 is skipped again rather than listed.
    importer(lot());
    ASSERT_EQ(state().FDMemTableDoublons.size(), 3u);
    // The first duplicate is a1, first in the lot, even though b1's IBAN sorts first in the
    // history.
    const DoublonFonctionnel &d = state().FDMemTableDoublons.front();
    EXPECT_EQ(d.transaction_id, QStringLiteral("a1"));
    EXPECT_EQ(d.iban, kIbanA);
    EXPECT_EQ(d.duplicate_reason, QStringLiteral("Déjà présent dans HistoriqueBancaire"));
    EXPECT_EQ(d.date_ecriture, QDate(2026, 3, 1));
    EXPECT_EQ(state().FDMemTableHistoriqueBancaire.size(), 3u);
    EXPECT_EQ(logs(QStringLiteral("Doublons détectés")).last(),
              QStringLiteral("  Doublons détectés (inter-sessions) : 3"));
    EXPECT_EQ(logs(QStringLiteral("Ajoutées dans")).last(),
              QStringLiteral("  Ajoutées dans HistoriqueBancaire : 0"));
    // Counted over both runs, this line appears once, from the second run that had nothing new to
    // store.
    EXPECT_EQ(logs(QStringLiteral("Persistance : aucun account_id")).size(), 1);
    // The total is not reset by the second run and it adds zero, so it stays at the first run's 3.
    EXPECT_EQ(dm().sync().FTotalNouvellesEcritures, 3);
    // The duplicates of a run are replaced by the next run's.
    importer({});
    EXPECT_TRUE(state().FDMemTableDoublons.empty());
}

// Identical operations are never lost: only a row whose Bridge id the history already
// knows is set aside; the same functional key under new ids is stored and listed.
TEST_F(ImportEcrituresTest, IdenticalRowsUnderNewIdsAreStoredAndListedOnlyKnownIdsSetAside)
{
    importer({ tx(QStringLiteral("x1"), QStringLiteral("1001"), QDate(2026, 3, 5), -9.9,
                  QStringLiteral("Boulangerie")) });
    // x1 is known by id and set aside; x2 and x3 share account, date and amount with it and differ
    // only in case and punctuation of the label, so they are stored and flagged.
    importer({ tx(QStringLiteral("x1"), QStringLiteral("1001"), QDate(2026, 3, 5), -9.9,
                  QStringLiteral("Boulangerie")),
               tx(QStringLiteral("x2"), QStringLiteral("1001"), QDate(2026, 3, 5), -9.9,
                  QStringLiteral("BOULANGERIE")),
               tx(QStringLiteral("x3"), QStringLiteral("1001"), QDate(2026, 3, 5), -9.9,
                  QStringLiteral("boulangerie.")) });
    ASSERT_EQ(state().FDMemTableDoublons.size(), 1u);
    EXPECT_EQ(state().FDMemTableDoublons.front().transaction_id, QStringLiteral("x1"));
    // All three ids end up stored on 1001: setting x1 aside does not remove the copy stored by the
    // first run.
    EXPECT_EQ(storedIds(QStringLiteral("1001")),
              (QStringList{ QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("x3") }));
    // The possible duplicates keep the order they had in the retrieval.
    ASSERT_EQ(state().doublonsPossibles.size(), 2u);
    EXPECT_EQ(state().doublonsPossibles[0].transaction_id, QStringLiteral("x2"));
    EXPECT_EQ(state().doublonsPossibles[1].transaction_id, QStringLiteral("x3"));
    // One log line per kept possible duplicate.
    EXPECT_EQ(logs(QStringLiteral("Doublon possible conservé : id_bridge=x2")).size(), 1);

    // The same key under another account id of the IBAN is a channel, not a twin: stored,
    // left to the account-id reconciliation, not listed.
    addCompte(QStringLiteral("1002"), kIbanA);
    importer({ tx(QStringLiteral("y1"), QStringLiteral("1002"), QDate(2026, 3, 5), -9.9,
                  QStringLiteral("Boulangerie")) });
    // This run's list replaces the previous run's, which held x2 and x3, and y1 is not added to
    // it.
    EXPECT_TRUE(state().doublonsPossibles.empty());
    EXPECT_EQ(storedIds(QStringLiteral("1002")), QStringList{ QStringLiteral("y1") });
}

// The history holds the retrieved rows without copying them; a row of the table
// changed afterwards is the table's own, the history keeps what was retrieved.
TEST_F(ImportEcrituresTest, TheHistorySharesTheRetrievedRowsAndKeepsThemWhenTheTableChanges)
{
    importer(lot());
    const TableTransactions &table = dm().bridge().FDMemTable1;
    const auto &historique = state().FDMemTableHistoriqueBancaire;
    const auto trouvee = std::find_if(historique.begin(), historique.end(), [](const EcritureHistorique &h) {
        return h->id == QStringLiteral("a1");
    });
    ASSERT_NE(trouvee, historique.end());
    const EcritureHistorique &a1 = *trouvee;
    ASSERT_EQ(table[0].id, QStringLiteral("a1"));
    // Right after import the history entry points at the table's own row: no copy was made.
    EXPECT_EQ(a1.ligne.get(), &table[0]);

    // Writing through the non-const table gives that row its own storage.
    dm().bridge().FDMemTable1[0].description = QStringLiteral("CHANGE");
    EXPECT_EQ(table[0].description, QStringLiteral("CHANGE"));
    EXPECT_EQ(a1->description, QStringLiteral("CB UN"));
    // The pointers now differ, so the history kept the object as retrieved and the change went to
    // a separate one.
    EXPECT_NE(a1.ligne.get(), &table[0]);
}

TEST_F(ImportEcrituresTest, PrefixLimitsTheImportAndUnlistedRowsAreSkipped)
{
    dm().bridge().FDMemTable1 = lot();
    // The prefix is the first eight characters of kIbanB, so only rows of account 2001 pass and
    // the dates become the retrieval records' period.
    ImportEcritures(dm()).Traiter_FDMemTable1(QStringLiteral("2026-03-01"), QStringLiteral("2026-03-31"),
                                              kIbanB.left(8));
    ASSERT_EQ(state().FDMemTableHistoriqueBancaire.size(), 1u);
    EXPECT_EQ(state().FDMemTableHistoriqueBancaire.front()->id, QStringLiteral("b1"));
    EXPECT_EQ(dm().bridge().FDMemTable1.size(), 4u); // the retrieved table itself is left as it was
    // 3 skipped: a1 and a2 fail the prefix and n1 has no IBAN.
    EXPECT_EQ(logs(QStringLiteral("  Skippées sans IBAN : ")).last(),
              QStringLiteral("  Skippées sans IBAN : 3"));

    // One retrieval row per account that brought rows, with its cleaned count.
    const auto &recups = state().FDMemTableHistoriqueRecup;
    // Accounts 1001, 2001 and 3001 each brought rows, so each gets a record even when nothing of
    // it was kept.
    ASSERT_EQ(recups.size(), 3u);
    EXPECT_EQ(recups[0].account_id, QStringLiteral("1001"));
    EXPECT_EQ(recups[0].iban, kIbanA);
    EXPECT_EQ(recups[0].libelle_compte, QStringLiteral("Compte 1001"));
    EXPECT_EQ(recups[0].date_debut, QStringLiteral("2026-03-01"));
    EXPECT_EQ(recups[0].date_fin, QStringLiteral("2026-03-31"));
    // 1001 brought a1 and a2, both outside the prefix, so its count after cleaning is 0; 2001 kept
    // b1, hence 1.
    EXPECT_EQ(recups[0].nb_ecritures_recup, 0);
    EXPECT_EQ(recups[1].nb_ecritures_recup, 1);
    EXPECT_EQ(recups[2].iban, QString());
    // Every record of the run carries the session's retrieval timestamp.
    EXPECT_EQ(recups[0].date_recup, dm().sync().FDateRecupSessionCourante);
}

TEST_F(ImportEcrituresTest, OlderChannelLosesTheDaysFromTheNewerChannelsFirstDay)
{
    // Account 1002 shares kIbanA with 1001; its first day, 2026-03-10, is later than 1001's,
    // 2026-03-01.
    addCompte(QStringLiteral("1002"), kIbanA);
    const QString a = QStringLiteral("1001");
    const QString b = QStringLiteral("1002");
    importer({ tx(QStringLiteral("o1"), a, QDate(2026, 3, 1), -1.0, QStringLiteral("UN")),
               tx(QStringLiteral("o2"), a, QDate(2026, 3, 9), -2.0, QStringLiteral("DEUX")),
               tx(QStringLiteral("o3"), a, QDate(2026, 3, 10), -3.0, QStringLiteral("TROIS")),
               tx(QStringLiteral("o4"), a, QDate(2026, 3, 20), -4.0, QStringLiteral("QUATRE")),
               tx(QStringLiteral("o5"), a, QDate(), -5.0, QStringLiteral("SANS DATE")),
               tx(QStringLiteral("n1"), b, QDate(2026, 3, 10), -3.0, QStringLiteral("TROIS")),
               tx(QStringLiteral("n2"), b, QDate(2026, 3, 25), -6.0, QStringLiteral("SIX")) });
    // 1001 loses o3 and o4, dated on or after 1002's first day 2026-03-10; o5 has no date and is
    // kept.
    EXPECT_EQ(storedIds(a),
              (QStringList{ QStringLiteral("o1"), QStringLiteral("o2"), QStringLiteral("o5") }));
    EXPECT_EQ(storedIds(b), (QStringList{ QStringLiteral("n1"), QStringLiteral("n2") }));
    // o3 and o4 make the 2 rows removed.
    EXPECT_EQ(logs(QStringLiteral("Nettoyage chevauchements")),
              QStringList{ QStringLiteral("Nettoyage chevauchements : 2 écritures supprimées") });
    const QString ligneA
        = QStringLiteral("  ") + kIbanA + QStringLiteral(" [Banque Test / Compte 1001] account_id=1001 : ");
    // Account 1001 is logged before and after cleaning: 5 rows up to 20/03, then 3 rows up to
    // 09/03, the undated o5 counting but not widening the period.
    EXPECT_EQ(logs(ligneA),
              (QStringList{ ligneA + QStringLiteral("5 écritures du 01/03/2026 au 20/03/2026"),
                            ligneA + QStringLiteral("3 écritures du 01/03/2026 au 09/03/2026") }));
    const auto &recups = dm().sync().FDMemTableHistoriqueRecup;
    ASSERT_EQ(recups.size(), 2u);
    // The retrieval records hold the cleaned counts: 3 for 1001, 2 for 1002.
    EXPECT_EQ(recups[0].nb_ecritures_recup, 3);
    EXPECT_EQ(recups[1].nb_ecritures_recup, 2);
}

TEST_F(ImportEcrituresTest, EqualFirstDaysKeepTheGreaterAccountId)
{
    // Both channels start on 2026-03-01, so the tie is settled on the account id.
    addCompte(QStringLiteral("999"), kIbanA);
    importer(
        { tx(QStringLiteral("n1"), QStringLiteral("1001"), QDate(2026, 3, 1), -1.0, QStringLiteral("UN")),
          tx(QStringLiteral("o1"), QStringLiteral("999"), QDate(2026, 3, 1), -1.0, QStringLiteral("UN BIS")),
          tx(QStringLiteral("o2"), QStringLiteral("999"), QDate(2026, 3, 2), -2.0, QStringLiteral("DEUX")) });
    // 1001 is kept over 999, so the ids compare as numbers; as text 999 would win. All of 999's
    // rows, o2 too, go, since every day it covers is on or after the kept channel's first day.
    EXPECT_EQ(storedIds(QStringLiteral("1001")), QStringList{ QStringLiteral("n1") });
    EXPECT_TRUE(storedIds(QStringLiteral("999")).isEmpty());
}

TEST_F(ImportEcrituresTest, HistoryOfARunIsInIbanThenDateOrderKeepingTheRetrievalOrderOnTies)
{
    // a1 and a2 share 2026-03-02 and must stay in lot order; a0 has no date; b rows arrive out of
    // date order.
    importer(
        { tx(QStringLiteral("b2"), QStringLiteral("2001"), QDate(2026, 3, 5), -1.0, QStringLiteral("X1")),
          tx(QStringLiteral("a3"), QStringLiteral("1001"), QDate(2026, 3, 9), -1.0, QStringLiteral("X2")),
          tx(QStringLiteral("a1"), QStringLiteral("1001"), QDate(2026, 3, 2), -1.0, QStringLiteral("X3")),
          tx(QStringLiteral("a0"), QStringLiteral("1001"), QDate(), -1.0, QStringLiteral("X4")),
          tx(QStringLiteral("a2"), QStringLiteral("1001"), QDate(2026, 3, 2), -1.0, QStringLiteral("X5")),
          tx(QStringLiteral("b1"), QStringLiteral("2001"), QDate(2026, 3, 1), -1.0, QStringLiteral("X6")) });
    QStringList ordre;
    for (const EcritureHistorique &h : state().FDMemTableHistoriqueBancaire)
        ordre.append(h->id);
    // kIbanB sorts before kIbanA; a row without date comes first in its IBAN.
    EXPECT_EQ(ordre,
              (QStringList{ QStringLiteral("b1"), QStringLiteral("b2"), QStringLiteral("a0"),
                            QStringLiteral("a1"), QStringLiteral("a2"), QStringLiteral("a3") }));
}

TEST_F(ImportEcrituresTest, TwoRunsAtTheSameClockInstantKeepTheirRowsApart)
{
    dm().bridge().FDMemTable1
        = { tx(QStringLiteral("a1"), QStringLiteral("1001"), QDate(2026, 3, 1), -1.0, QStringLiteral("UN")) };
    // Empty dates and prefix: the whole table is imported with no period.
    ImportEcritures(dm()).Traiter_FDMemTable1({}, {}, {});
    const QDateTime premier = dm().sync().FDateRecupSessionCourante;
    dm().bridge().FDMemTable1 = { tx(QStringLiteral("b1"), QStringLiteral("2001"), QDate(2026, 3, 1), -2.0,
                                     QStringLiteral("DEUX")) };
    ImportEcritures(dm()).Traiter_FDMemTable1({}, {}, {});
    // The second run gets a later session stamp even at the same clock instant, so its rows stay
    // distinct from the first run's.
    EXPECT_GT(dm().sync().FDateRecupSessionCourante, premier);
    // The second run wrote its own row only: no second audit copy of the first run's row.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_AUDIT_ECRITURES")), 2);
    // One import row per run, each for its own account.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_HISTORIQUE_IMPORTS")), 2);
    // Neither run logged an account cancelled for having no new row.
    EXPECT_EQ(logs(QStringLiteral("0 nouvelle écriture")), QStringList());
    EXPECT_EQ(dm().sync().FDMemTableHistoriqueRecup.size(), 2u);
}
