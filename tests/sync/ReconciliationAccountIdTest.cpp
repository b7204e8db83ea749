/*
 * Tests for the handling of one IBAN delivered under several account ids, through
 * ReconciliationAccountId built over the fixture's data module.
 * NettoyerFDMemTable1AccountIdRedondants works on the in-memory FDMemTable1. It compares the dated
 * period of each id on an IBAN, logs which id it keeps, and deletes the rows of any id whose
 * period lies inside the kept one. DetecterEtDesactiverAccountIdInferieurs works on the stored
 * rows in T_ECRITURES. It deactivates the lower id of an IBAN into T_ACCOUNTS_DESACTIVES and
 * purges that id's rows one for one against the kept id's rows of the same date and amount. A
 * purged row's export stamp moves to its counterpart. The fixture helpers write rows and export
 * stamps directly in SQL, so each test controls the exact stored state.
 */
#include "sync/ReconciliationAccountId.h"

#include "SyncFixture.h"
#include "bridge/BridgeState.h"
#include "db/SqlQuery.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Default IBAN shared by every stored row unless a test passes another one, so the ids compete on
// the same IBAN.
const QString kIban = QStringLiteral("FR7630001007941234567890185");

class ReconciliationAccountIdTest : public SyncFixture
{
protected:
    // A fresh instance is built on every call, so anything that carries over between calls lives
    // in the database or the data module.
    ReconciliationAccountId reco() { return ReconciliationAccountId(dm()); }

    // A stored transaction, as the persistence leaves it.
    void stocker(const QString &AIdBridge, const QString &AAccountId, const QString &ADate, double AAmount,
                 const QString &AIban = kIban)
    {
        // The item id is derived as "item-" plus the account id, which is why the deactivation row
        // for 100 later reads item-100.
        SqlQuery(dm().UnConnection_dossier(),
                 QStringLiteral(
                     "INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, account_id, item_id, iban, "
                     "date_ecriture, amount, updated_at) VALUES (1, 1, :id, :acc, :item, :iban, :dt, :amt, "
                     "'2026-01-31T00:00:00Z')"))
            .bind(QStringLiteral(":id"), AIdBridge)
            .bind(QStringLiteral(":acc"), AAccountId)
            .bind(QStringLiteral(":item"), QString(QStringLiteral("item-") + AAccountId))
            .bind(QStringLiteral(":iban"), AIban)
            .bind(QStringLiteral(":dt"), ADate)
            .bind(QStringLiteral(":amt"), AAmount)
            .exec();
    }

    // These stamp values are the ones expected to reappear on a counterpart row after a purge, for
    // example "2026-02-05;09:00:00;COMPTABLE;OFX" with the given nb_exports.
    void marquerExportee(const QString &AIdBridge, int ANbExports = 1)
    {
        exec(QStringLiteral("UPDATE T_ECRITURES SET date_export = '2026-02-05', heure_export = '09:00:00', "
                            "user_export = 'COMPTABLE', format_dernier_export = 'OFX', nb_exports = ")
             + QString::number(ANbExports) + QStringLiteral(" WHERE id_bridge = '") + AIdBridge
             + QStringLiteral("'"));
    }

    // Returns the distinct account ids of FDMemTable1 in first-seen order, so the comparison with
    // restants also checks their order.
    QStringList accountIdsInMemory()
    {
        QStringList ids;
        for (const TransactionBridge &t : dm().bridge().FDMemTable1) {
            if (!ids.contains(t.account_id))
                ids.append(t.account_id);
        }
        return ids;
    }
};

// One in-memory scenario: the first and last dated day of ids 100 and 200, the ids expected to
// survive, and the id expected in the single GARDE log line.
struct CasMemoire
{
    const char *nom;
    QDate debut100, fin100, debut200, fin200;
    QStringList restants;
    const char *garde;
};

} // namespace

// The parse trims spaces and returns -1 for text, empty or overflowing input. 9007199254740993 is
// 2^53 + 1, a value a double cannot hold exactly, so a 64-bit integer parse is required to get it
// back.
TEST(OrdreNumeriqueTest, AccountIdsCompareAsSixtyFourBitIntegers)
{
    EXPECT_EQ(ReconciliationAccountId::OrdreNumerique(QStringLiteral(" 42 ")), 42);
    EXPECT_EQ(ReconciliationAccountId::OrdreNumerique(QStringLiteral("9007199254740993")),
              9007199254740993LL);
    EXPECT_EQ(ReconciliationAccountId::OrdreNumerique(QStringLiteral("abc")), -1);
    EXPECT_EQ(ReconciliationAccountId::OrdreNumerique(QString()), -1);
    // Twenty digits exceed the 64-bit maximum of about 9.22e18, so the parse fails and yields -1
    // rather than a truncated value.
    EXPECT_EQ(ReconciliationAccountId::OrdreNumerique(QStringLiteral("99999999999999999999")), -1);
}

TEST_F(ReconciliationAccountIdTest, InMemoryCleanUpDropsOnlyIdsWhosePeriodIsInsideTheKeepers)
{
    const std::array<CasMemoire, 3> cas{ {
        // Same last day: the greater id is kept; 100 starts earlier and stays.
        { "complementaire",
          { 2026, 1, 1 },
          { 2026, 3, 31 },
          { 2026, 2, 1 },
          { 2026, 3, 31 },
          { QStringLiteral("100"), QStringLiteral("200") },
          "200" },
        // 100 lies inside 200: every row of 100 goes, its undated one included.
        { "inclus",
          { 2026, 2, 1 },
          { 2026, 3, 15 },
          { 2026, 1, 1 },
          { 2026, 3, 31 },
          { QStringLiteral("200") },
          "200" },
        // The latest last day wins over the greater id, which lies inside it.
        { "plus recent",
          { 2026, 1, 1 },
          { 2026, 4, 30 },
          { 2026, 2, 1 },
          { 2026, 3, 31 },
          { QStringLiteral("100") },
          "100" },
    } };
    addCompte(QStringLiteral("100"), kIban);
    addCompte(QStringLiteral("200"), kIban);
    // Each case keeps its own periods but reuses the same two declared accounts.
    for (const CasMemoire &c : cas) {
        SCOPED_TRACE(c.nom);
        // Clearing the log between cases makes the count of GARDE lines refer to this case only.
        exec(QStringLiteral("DELETE FROM T_LOG_OPERATIONS"));
        // The whole table is replaced per case. Row c of id 100 has no date, so it can only go
        // with the rest of its id, never by its own period.
        dm().bridge().FDMemTable1 = { tx(QStringLiteral("a"), QStringLiteral("100"), c.debut100, 1.0),
                                      tx(QStringLiteral("b"), QStringLiteral("100"), c.fin100, 2.0),
                                      tx(QStringLiteral("c"), QStringLiteral("100"), QDate(), 3.0),
                                      tx(QStringLiteral("d"), QStringLiteral("200"), c.debut200, 4.0),
                                      tx(QStringLiteral("e"), QStringLiteral("200"), c.fin200, 5.0) };
        reco().NettoyerFDMemTable1AccountIdRedondants();
        EXPECT_EQ(accountIdsInMemory(), c.restants);
        // The search text ends with " (" so that "GARDE account_id=100" cannot also match a longer
        // id.
        EXPECT_EQ(
            logs(QStringLiteral("→ GARDE account_id=") + QString::fromUtf8(c.garde) + QStringLiteral(" ("))
                .size(),
            1);
    }
}

// With 100 from 01/02 to 15/03 and 200 from 01/01 to 31/03, 100 is inside 200. The total of 3
// counts a, b and the undated c.
TEST_F(ReconciliationAccountIdTest, InMemoryCleanUpLogsItsDecisions)
{
    addCompte(QStringLiteral("100"), kIban);
    addCompte(QStringLiteral("200"), kIban);
    // The undated row c is left out of the printed period of 100, which runs from its first to its
    // last dated row.
    dm().bridge().FDMemTable1 = { tx(QStringLiteral("a"), QStringLiteral("100"), QDate(2026, 2, 1), 1.0),
                                  tx(QStringLiteral("b"), QStringLiteral("100"), QDate(2026, 3, 15), 2.0),
                                  tx(QStringLiteral("c"), QStringLiteral("100"), QDate(), 3.0),
                                  tx(QStringLiteral("d"), QStringLiteral("200"), QDate(2026, 1, 1), 4.0),
                                  tx(QStringLiteral("e"), QStringLiteral("200"), QDate(2026, 3, 31), 5.0) };
    reco().NettoyerFDMemTable1AccountIdRedondants();
    const QString p = QStringLiteral("    ");
    EXPECT_EQ(
        logs(QStringLiteral("account_id")),
        (QStringList{
            QStringLiteral("=== Nettoyage account_id redondants dans FDMemTable1 ==="),
            QStringLiteral("  IBAN ") + kIban + QStringLiteral(" : 2 account_id détectés"),
            p + QStringLiteral("account_id=100 période 01/02/2026 → 15/03/2026"),
            p + QStringLiteral("account_id=200 période 01/01/2026 → 31/03/2026"),
            p + QStringLiteral("→ GARDE account_id=200 (01/01/2026 → 31/03/2026)"),
            p + QStringLiteral("→ SUPPRIME account_id=100 (entièrement inclus dans 200)"),
            QStringLiteral("  Total : 3 écritures supprimées de FDMemTable1 (1 account_id éliminés)") }));
}

TEST_F(ReconciliationAccountIdTest, DatabaseCleanUpPurgesOneForOneAndDeactivatesTheLowerId)
{
    // Trace for 100 on kIban: on 03-03 at 12.50 two old rows face one kept row (n-1), so only one
    // old row goes; o-3 has no twin and stays; on 03-05 one old row faces two kept rows, so o-4
    // goes. That makes 2 purged rows and one deactivated id.
    stocker(QStringLiteral("o-2"), QStringLiteral("100"), QStringLiteral("2026-03-03"), 12.50);
    stocker(QStringLiteral("o-1"), QStringLiteral("100"), QStringLiteral("2026-03-03"), 12.50);
    stocker(QStringLiteral("o-3"), QStringLiteral("100"), QStringLiteral("2026-03-04"),
            8.00); // no counterpart
    stocker(QStringLiteral("o-4"), QStringLiteral("100"), QStringLiteral("2026-03-05"), 1.00);
    stocker(QStringLiteral("n-1"), QStringLiteral("200"), QStringLiteral("2026-03-03"), 12.50);
    stocker(QStringLiteral("n-2"), QStringLiteral("200"), QStringLiteral("2026-03-05"), 1.00);
    stocker(QStringLiteral("n-3"), QStringLiteral("200"), QStringLiteral("2026-03-05"), 1.00);
    // Same id 100 but another IBAN: x-1 is left as it is and stays among the ids stored for 100.
    stocker(QStringLiteral("x-1"), QStringLiteral("100"), QStringLiteral("2026-03-03"), 12.50,
            QStringLiteral("FR-AUTRE")); // another IBAN is never touched

    EXPECT_EQ(reco().DetecterEtDesactiverAccountIdInferieurs(), 1);
    EXPECT_EQ(storedIds(QStringLiteral("100")),
              (QStringList{ QStringLiteral("o-2"), QStringLiteral("o-3"), QStringLiteral("x-1") }));
    // The kept id loses nothing: n-1, n-2 and n-3 all remain.
    EXPECT_EQ(storedIds(QStringLiteral("200")).size(), 3);

    SqlQuery row(
        dm().UnConnection_dossier(),
        QStringLiteral(
            "SELECT iban, item_id, garde_account_id, date_desactivation, motif, nb_ecritures_purgees "
            "FROM T_ACCOUNTS_DESACTIVES WHERE account_id = '100'"));
    row.exec();
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.text(0), kIban);
    EXPECT_EQ(row.text(1), QStringLiteral("item-100"));
    EXPECT_EQ(row.text(2), QStringLiteral("200"));
    EXPECT_EQ(row.text(3), QStringLiteral("2026-03-15 10:00:00"));
    EXPECT_EQ(row.text(4), QStringLiteral("Doublon de canal : account_id inferieur a 200 sur le meme IBAN"));
    // The purge count recorded for the deactivation matches the trace above: o-1 and o-4.
    EXPECT_EQ(row.value(5).toInt(), 2);
    EXPECT_EQ(
        logs(QStringLiteral("DESACTIVATION")),
        QStringList{ QStringLiteral("DESACTIVATION account_id=100 (IBAN ") + kIban
                     + QStringLiteral(", item item-100) -> garde=200, 2 ecriture(s) en doublon purgee(s)") });
    // The lookup trims its argument; the kept id and an empty id are not deactivated.
    EXPECT_TRUE(reco().EstAccountIdDesactive(QStringLiteral(" 100 ")));
    EXPECT_FALSE(reco().EstAccountIdDesactive(QStringLiteral("200")));
    EXPECT_FALSE(reco().EstAccountIdDesactive(QString()));

    // A second pass finds no IBAN with two active ids.
    EXPECT_EQ(reco().DetecterEtDesactiverAccountIdInferieurs(), 0);
    EXPECT_EQ(logs(QStringLiteral("Controle doublons account_id : ")),
              (QStringList{
                  QStringLiteral("Controle doublons account_id : 1 account_id desactive(s) - detail dans "
                                 "T_ACCOUNTS_DESACTIVES"),
                  QStringLiteral("Controle doublons account_id : RAS (aucun IBAN multi-account actif)") }));
}

TEST_F(ReconciliationAccountIdTest, ALineWithoutIbanHidesNoneOfTheAccountsOtherIbans)
{
    // A row of 100 with no IBAN at all. It does not stop 100 from being deactivated through its
    // kIban row, and it has no counterpart, so it survives the purge.
    exec(
        QStringLiteral("INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, account_id, date_ecriture, "
                       "amount) VALUES (1, 1, 'o-0', '100', '2026-03-01', 3.0)"));
    stocker(QStringLiteral("o-1"), QStringLiteral("100"), QStringLiteral("2026-03-03"), 12.50);
    stocker(QStringLiteral("n-1"), QStringLiteral("200"), QStringLiteral("2026-03-03"), 12.50);

    EXPECT_EQ(reco().DetecterEtDesactiverAccountIdInferieurs(), 1);
    EXPECT_TRUE(reco().EstAccountIdDesactive(QStringLiteral("100")));
    EXPECT_EQ(storedIds(QStringLiteral("100")), QStringList{ QStringLiteral("o-0") });
}

TEST_F(ReconciliationAccountIdTest, NonNumericIdLosesAgainstANumericOne)
{
    // "zzz" parses to -1 and "0" to 0, so "zzz" is the lower id. It is deactivated, and its only
    // row is purged against t-2.
    stocker(QStringLiteral("t-1"), QStringLiteral("zzz"), QStringLiteral("2026-03-03"), 5.0);
    stocker(QStringLiteral("t-2"), QStringLiteral("0"), QStringLiteral("2026-03-03"), 5.0);
    reco().DetecterEtDesactiverAccountIdInferieurs();
    EXPECT_TRUE(reco().EstAccountIdDesactive(QStringLiteral("zzz")));
    EXPECT_FALSE(reco().EstAccountIdDesactive(QStringLiteral("0")));
    EXPECT_EQ(storedIds(QStringLiteral("zzz")), QStringList());
}

TEST_F(ReconciliationAccountIdTest, PurgedRowHandsItsExportStampToItsCounterpart)
{
    // January was exported from the old connection; the new one delivers it again.
    stocker(QStringLiteral("o-1"), QStringLiteral("100"), QStringLiteral("2026-01-10"), -40.0);
    stocker(QStringLiteral("o-2"), QStringLiteral("100"), QStringLiteral("2026-01-12"), -15.0);
    stocker(QStringLiteral("o-3"), QStringLiteral("100"), QStringLiteral("2026-01-12"), -15.0);
    marquerExportee(QStringLiteral("o-1"), 2);
    marquerExportee(QStringLiteral("o-2"));
    marquerExportee(QStringLiteral("o-3"));
    stocker(QStringLiteral("n-1"), QStringLiteral("200"), QStringLiteral("2026-01-10"), -40.0);
    stocker(QStringLiteral("n-2"), QStringLiteral("200"), QStringLiteral("2026-01-12"), -15.0);
    stocker(QStringLiteral("n-3"), QStringLiteral("200"), QStringLiteral("2026-01-12"), -15.0);
    // n-3 was already exported on its own: it keeps its first stamp.
    exec(QStringLiteral(
        "UPDATE T_ECRITURES SET date_export = '2026-02-20', heure_export = '18:00:00', "
        "user_export = 'AUTRE', format_dernier_export = 'CSV', nb_exports = 1 WHERE id_bridge = 'n-3'"));

    // The arguments are the IBAN, the id being deactivated and the id kept. The return value is
    // the number of old rows purged, here all 3.
    EXPECT_EQ(reco().PurgerEcrituresAccountIdDesactive(kIban, QStringLiteral("100"), QStringLiteral("200")),
              3);
    SqlQuery rows(
        dm().UnConnection_dossier(),
        QStringLiteral("SELECT id_bridge, date_export, heure_export, user_export, format_dernier_export, "
                       "nb_exports FROM T_ECRITURES ORDER BY id_bridge"));
    rows.exec();
    QStringList lignes;
    while (rows.next()) {
        QStringList cols;
        for (int i = 0; i < 6; ++i)
            cols.append(rows.text(i));
        lignes.append(cols.join(QLatin1Char(';')));
    }
    // n-1 receives o-1's stamp together with its nb_exports of 2, n-2 receives a stamp from one of
    // the old 01-12 rows, and n-3 keeps its own earlier CSV stamp instead of being overwritten.
    EXPECT_EQ(lignes,
              (QStringList{ QStringLiteral("n-1;2026-02-05;09:00:00;COMPTABLE;OFX;2"),
                            QStringLiteral("n-2;2026-02-05;09:00:00;COMPTABLE;OFX;1"),
                            QStringLiteral("n-3;2026-02-20;18:00:00;AUTRE;CSV;1") }));
    // Nothing of January is left to export.
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE TRIM(COALESCE(date_export, '')) = ''")),
        0);
}

TEST_F(ReconciliationAccountIdTest, GreaterIdAlreadyStoredForTheIban)
{
    // Stored ids on kIban are 500 and "abc". The cases check which candidates count as having a
    // greater stored id.
    stocker(QStringLiteral("s-1"), QStringLiteral("500"), QStringLiteral("2026-03-03"), 1.0);
    stocker(QStringLiteral("s-2"), QStringLiteral("abc"), QStringLiteral("2026-03-03"), 1.0);
    struct Cas
    {
        const char *id;
        bool attendu;
    };
    // 400 is below 500 and "ab" sorts before "abc", so both are true. An equal id (500) is false,
    // and so are 600 and "abd", which sorts after "abc".
    const std::array<Cas, 5> cas{
        { { "400", true }, { "500", false }, { "600", false }, { "ab", true }, { "abd", false } }
    };
    for (const Cas &c : cas)
        EXPECT_EQ(reco().ExisteAccountIdPlusRecentEnBase(QString::fromUtf8(c.id), kIban), c.attendu) << c.id;
    // Stored rows on another IBAN, or an empty IBAN, never count.
    EXPECT_FALSE(reco().ExisteAccountIdPlusRecentEnBase(QStringLiteral("400"), QStringLiteral("FR-AUTRE")));
    EXPECT_FALSE(reco().ExisteAccountIdPlusRecentEnBase(QStringLiteral("400"), QString()));
}

// One day, one amount: the old connection's rows and the kept connection's, each
// exported (E) or not (N), in id order. After the purge every operation given to the
// accounting is still counted exported, once, and nothing already exported is offered.
TEST_F(ReconciliationAccountIdTest, PurgeKeepsEachExportedOperationStampedOnce)
{
    // Strings encode one row per letter in id order: E is exported, N is not. For example, "NE"
    // against "N": the old exported row pairs with the kept N, its stamp moves there, and the old
    // N is left over.
    const struct
    {
        const char *anciennes;
        const char *gardees;
        const char *anciennesRestantes; // stamps of the old rows left
        const char *gardeesApres; // stamps of the kept rows, in id order
    } cas[] = {
        { "E", "EN", "", "EE" }, // the exported twin of the kept connection sorts first
        { "NE", "N", "N", "E" }, // the old exported row goes, its stamp follows
        { "EE", "NNN", "", "EEN" }, { "E", "E", "", "E" }, { "N", "E", "", "E" }, { "NEN", "NN", "N", "EN" },
    };
    // Each case gets its own IBAN so the rows of earlier cases never pair with this one's.
    int k = 0;
    for (const auto &c : cas) {
        SCOPED_TRACE(std::string(c.anciennes) + " / " + c.gardees);
        const QString iban = QStringLiteral("FR76CAS") + QString::number(++k);
        // Every row has the same day and amount, so any old row can pair with any kept row. The
        // ids are prefix plus index, and with under ten rows their text order equals their index
        // order.
        const auto poser = [&](const char *etats, const QString &acc, const QString &prefixe) {
            for (int i = 0; etats[i]; ++i) {
                const QString id = prefixe + QString::number(i);
                stocker(id, acc, QStringLiteral("2026-01-12"), -15.0, iban);
                if (etats[i] == 'E')
                    marquerExportee(id);
            }
        };
        poser(c.anciennes, QStringLiteral("100"), iban + QStringLiteral("-o"));
        poser(c.gardees, QStringLiteral("200"), iban + QStringLiteral("-n"));
        reco().PurgerEcrituresAccountIdDesactive(iban, QStringLiteral("100"), QStringLiteral("200"));
        // Reads the E or N state of the remaining rows of one id in id_bridge order, the same
        // order as the expected strings.
        const auto etats = [&](const QString &acc) {
            SqlQuery q(dm().UnConnection_dossier(),
                       QStringLiteral(
                           "SELECT CASE WHEN TRIM(COALESCE(date_export, '')) <> '' THEN 'E' ELSE 'N' END "
                           "FROM T_ECRITURES WHERE iban = :iban AND account_id = :acc ORDER BY id_bridge"));
            q.bind(QStringLiteral(":iban"), iban).bind(QStringLiteral(":acc"), acc).exec();
            QString out;
            while (q.next())
                out += q.text(0);
            return out;
        };
        EXPECT_EQ(etats(QStringLiteral("100")), QString::fromLatin1(c.anciennesRestantes));
        EXPECT_EQ(etats(QStringLiteral("200")), QString::fromLatin1(c.gardeesApres));
    }
}
