/*
 * Tests how an import run is written to the dossier database: the lines in T_ECRITURES, one
 * T_HISTORIQUE_IMPORTS row per account with its coverage and totals, an audit copy per received
 * row and the dernier_updated_at of each account in T_COMPTES. The scenarios add rows already
 * stored, a simulated database error that must undo the whole run, a card line deleted by a
 * correction, an IBAN unknown to the database, reset mode, texts that need escaping and a large
 * batch mixing stored and new rows. Counts are checked through SQL on the dossier connection and
 * through the run's log lines.
 */
#include "sync/PersistanceEcritures.h"

#include "SyncFixture.h"
#include "bridge/BridgeState.h"
#include "db/DbError.h"
#include "db/SqlQuery.h"
#include "support/PanneSimulee.h"
#include "sync/ImportEcritures.h"
#include "sync/SyncState.h"

#include <gtest/gtest.h>

namespace {

// IBANs of accounts 1, 2 and 3; the accounts are written in the order of these strings.
const QString kIbanA = QStringLiteral("FR7630001007941234567890185");
const QString kIbanB = QStringLiteral("FR7610107001011234567890129");
const QString kIbanC = QStringLiteral("FR7620041010050500013M02606");

class PersistanceEcrituresTest : public SyncFixture
{
protected:
    void SetUp() override
    {
        SyncFixture::SetUp();
        addCompte(QStringLiteral("1"), kIbanA);
        addCompte(QStringLiteral("2"), kIbanB);
        addCompte(QStringLiteral("3"), kIbanC);
    }

    // Account 1's updated_at stamps are out of date order: the greatest, 2026-03-04, is a2's
    // though a3 is the latest line; a2's amount is zero. The other rows carry no stamp.
    std::vector<TransactionBridge> troisComptes()
    {
        return {tx(QStringLiteral("a1"), QStringLiteral("1"), QDate(2026, 3, 1), -20.0, QStringLiteral("A1"),
                   QStringLiteral("2026-03-02T08:00:00Z")),
                tx(QStringLiteral("a2"), QStringLiteral("1"), QDate(2026, 3, 2), 0.0, QStringLiteral("A2"),
                   QStringLiteral("2026-03-04T08:00:00Z")),
                tx(QStringLiteral("a3"), QStringLiteral("1"), QDate(2026, 3, 3), 30.0, QStringLiteral("A3"),
                   QStringLiteral("2026-03-03T08:00:00Z")),
                tx(QStringLiteral("b1"), QStringLiteral("2"), QDate(2026, 3, 1), -7.5, QStringLiteral("B1")),
                tx(QStringLiteral("c1"), QStringLiteral("3"), QDate(2026, 3, 1), -1.0, QStringLiteral("C1")),
                tx(QStringLiteral("c2"), QStringLiteral("3"), QDate(2026, 3, 2), -2.0, QStringLiteral("C2"))};
    }

    // Zero means the run left no line, audit copy or import row behind.
    int rowsOfRun()
    {
        return count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES"))
            + count(QStringLiteral("SELECT COUNT(*) FROM T_AUDIT_ECRITURES"))
            + count(QStringLiteral("SELECT COUNT(*) FROM T_HISTORIQUE_IMPORTS"));
    }
};

} // namespace

TEST_F(PersistanceEcrituresTest, StoresRowsImportsAndAuditCopiesOfTheRun)
{
    importer(troisComptes());
    EXPECT_EQ(dm().sync().FTotalNouvellesEcritures, 6);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_AUDIT_ECRITURES")), 6);

    SqlQuery imp(dm().UnConnection_dossier(),
                 QStringLiteral("SELECT compte_id, iban, account_id, date_import, heure_import, user_import, "
                                "date_debut_couverture, date_fin_couverture, nb_ecritures_brutes, "
                                "nb_ecritures_inserees, nb_ecritures_doublons, total_debit, total_credit, mode_recup, "
                                "updated_at_max_recu, import_id FROM T_HISTORIQUE_IMPORTS WHERE account_id = '1'"));
    imp.exec();
    ASSERT_TRUE(imp.next());
    const QDateTime t = dm().sync().FDateRecupSessionCourante;
    EXPECT_EQ(imp.text(1), kIbanA);
    // The import's date and time are the session's retrieval stamp split in two.
    EXPECT_EQ(imp.text(3), t.date().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(imp.text(4), t.time().toString(QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(imp.text(5), dm().user_courant_login());
    EXPECT_EQ(imp.text(6), QStringLiteral("2026-03-01"));
    // Coverage runs from the account's first to last line date, 03-01 to 03-03.
    EXPECT_EQ(imp.text(7), QStringLiteral("2026-03-03"));
    EXPECT_EQ(imp.value(8).toInt(), 3);
    EXPECT_EQ(imp.value(9).toInt(), 3);
    EXPECT_EQ(imp.value(10).toInt(), 0);
    // Debit -20 is a1 alone and credit 30 is a3; a2's zero adds to neither.
    EXPECT_DOUBLE_EQ(imp.value(11).toDouble(), -20.0);
    EXPECT_DOUBLE_EQ(imp.value(12).toDouble(), 30.0);
    EXPECT_EQ(imp.text(13), QStringLiteral("COMPTABLE_PERIODE"));
    // The maximum updated_at received is a2's, not the last line's.
    EXPECT_EQ(imp.text(14), QStringLiteral("2026-03-04T08:00:00Z"));
    const qint64 importId = imp.value(15).toLongLong();

    // The first column is 1 when the line's compte_id is that of the account holding its IBAN.
    SqlQuery row(dm().UnConnection_dossier(),
                 QStringLiteral("SELECT e.compte_id = c.compte_id, e.import_id, e.date_ecriture, e.amount, e.amount_txt, "
                                "e.description, e.deleted, e.future, e.date_recup, e.date_import, e.nb_exports, "
                                "e.date_export FROM T_ECRITURES e JOIN T_COMPTES c ON c.iban = e.iban "
                                "WHERE e.id_bridge = 'a1'"));
    row.exec();
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.value(0).toInt(), 1);
    EXPECT_EQ(row.value(1).toLongLong(), importId);
    EXPECT_EQ(row.text(2), QStringLiteral("2026-03-01"));
    EXPECT_DOUBLE_EQ(row.value(3).toDouble(), -20.0);
    EXPECT_EQ(row.text(4), QStringLiteral("-20.00"));
    EXPECT_EQ(row.text(5), QStringLiteral("A1"));
    EXPECT_EQ(row.value(6).toInt(), 0);
    EXPECT_EQ(row.value(7).toInt(), 0);
    // date_recup keeps the full timestamp, date_import the date only.
    EXPECT_EQ(row.text(8), t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    EXPECT_EQ(row.text(9), t.date().toString(QStringLiteral("yyyy-MM-dd")));
    // A new line has never been exported: no count, no export date.
    EXPECT_EQ(row.value(10).toInt(), 0);
    EXPECT_TRUE(row.value(11).isNull());

    // The account's watermark becomes the greatest stamp stored.
    EXPECT_EQ(scalar(QStringLiteral("SELECT dernier_updated_at FROM T_COMPTES WHERE iban = '") + kIbanA
                     + QStringLiteral("'")).toString(),
              QStringLiteral("2026-03-04T08:00:00Z"));
    EXPECT_EQ(logs(QStringLiteral("  Persisté account_id=1 : ")),
              QStringList{QStringLiteral("  Persisté account_id=1 : 3 écriture(s) nouvelle(s) (import_id=")
                          + QString::number(importId) + QStringLiteral(") updated_at_max_ins=2026-03-04T08:00:00Z")});
    EXPECT_EQ(logs(QStringLiteral("Persistance terminée (commit OK)")).size(), 1);
}

TEST_F(PersistanceEcrituresTest, RowsAlreadyStoredCancelTheImportButKeepTheirAuditCopies)
{
    importer(troisComptes());
    // Account 2's watermark is pushed past every stamp of the run, to check it is not lowered.
    exec(QStringLiteral("UPDATE T_COMPTES SET dernier_updated_at = '2027-01-01T00:00:00Z' WHERE iban = '") + kIbanB
         + QStringLiteral("'"));
    // A new process: the history is empty, the database holds every row already.
    dm().sync().FDMemTableHistoriqueBancaire.clear();
    dm().sync().FTotalNouvellesEcritures = 0;
    auto rows = troisComptes();
    rows.push_back(tx(QStringLiteral("b2"), QStringLiteral("2"), QDate(2026, 3, 9), -3.0, QStringLiteral("B2"),
                      QStringLiteral("2026-03-09T00:00:00Z")));
    // Only b2 is new: the history was cleared, so the six others are found already in the
    // database.
    importer(rows);
    EXPECT_EQ(dm().sync().FTotalNouvellesEcritures, 1);
    // 13 = 6 copies from the first run plus 7, one for every row received by this one, stored or
    // not.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_AUDIT_ECRITURES")), 13);
    // 3 from the first run plus 1 for account 2's b2; accounts 1 and 3 stored nothing and their
    // import is cancelled.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_HISTORIQUE_IMPORTS")), 4);
    // Accounts are written in IBAN order.
    EXPECT_EQ(logs(QStringLiteral(" : 0 nouvelle écriture (doublon since, import annulé)")),
              (QStringList{QStringLiteral("  account_id=3 : 0 nouvelle écriture (doublon since, import annulé)"),
                           QStringLiteral("  account_id=1 : 0 nouvelle écriture (doublon since, import annulé)")}));
    // A smaller updated_at than the stored one leaves dernier_updated_at alone.
    EXPECT_EQ(scalar(QStringLiteral("SELECT dernier_updated_at FROM T_COMPTES WHERE iban = '") + kIbanB
                     + QStringLiteral("'")).toString(),
              QStringLiteral("2027-01-01T00:00:00Z"));
}

TEST_F(PersistanceEcrituresTest, ErrorDuringThirdAccountLeavesNothingAndARetryStoresEverything)
{
    // A trigger makes the insert of c2 fail, so rows inserted before it in the run must be undone
    // too.
    creerPanne(dm().UnConnection_dossier(), QStringLiteral("trg_test_echec"), QStringLiteral("T_ECRITURES"),
               QStringLiteral("BEFORE INSERT"), QStringLiteral("NEW.id_bridge = 'c2'"),
               QStringLiteral("panne simulee"));
    dm().sync().FTotalNouvellesEcritures = 0;
    try {
        importer(troisComptes());
        // Reached only if importer returns normally.
        FAIL() << "the database error must reach the caller";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("panne simulee"))) << e.message().toStdString();
    }
    // Nothing of the run stays: the lines, audit copies and import rows were all rolled back.
    EXPECT_EQ(rowsOfRun(), 0);
    EXPECT_EQ(dm().sync().FTotalNouvellesEcritures, 0);
    EXPECT_EQ(logs(QStringLiteral("ERREUR persistance : ")).size(), 1);
    // No watermark was written either.
    EXPECT_TRUE(scalar(QStringLiteral("SELECT dernier_updated_at FROM T_COMPTES WHERE iban = '") + kIbanA
                       + QStringLiteral("'")).isNull());
    // The run left nothing in the process's history either.
    EXPECT_TRUE(dm().sync().FDMemTableHistoriqueBancaire.empty());
    EXPECT_TRUE(dm().sync().FDMemTableHistoriqueRecup.empty());

    retirerPanne(dm().UnConnection_dossier(), QStringLiteral("trg_test_echec"),
                 QStringLiteral("T_ECRITURES"));
    // With the trigger gone the same lot stores all six, none being taken for a duplicate since
    // the failed run left the history empty.
    importer(troisComptes());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 6);
    EXPECT_EQ(dm().sync().FTotalNouvellesEcritures, 6);
    EXPECT_TRUE(dm().sync().FDMemTableDoublons.empty());
}

TEST_F(PersistanceEcrituresTest, CardLineDeletedByACorrectionIsNeitherStoredNorCounted)
{
    const QString carte = kIbanA + QStringLiteral("CB01");
    addCompte(QStringLiteral("9"), carte, QStringLiteral("card"));
    // A deletion correction recorded before the line is ever imported.
    exec(QStringLiteral("INSERT INTO T_CORRECTIONS_CARTES (id_bridge, action) VALUES ('k1', 'SUPPRESSION')"));
    importer({tx(QStringLiteral("k1"), QStringLiteral("9"), QDate(2026, 3, 1), -12.0, QStringLiteral("CB SUPPRIMEE")),
              tx(QStringLiteral("k2"), QStringLiteral("9"), QDate(2026, 3, 2), -13.0, QStringLiteral("CB GARDEE"))});
    EXPECT_EQ(storedIds(QStringLiteral("9")), QStringList{QStringLiteral("k2")});
    EXPECT_EQ(dm().sync().FTotalNouvellesEcritures, 1);
    // The import row counts only k2.
    EXPECT_EQ(scalar(QStringLiteral("SELECT nb_ecritures_inserees FROM T_HISTORIQUE_IMPORTS")).toInt(), 1);
}

TEST_F(PersistanceEcrituresTest, AccountWhoseIbanIsNotInTheDatabaseIsSkippedWithAWarning)
{
    // Account 4's IBAN is not in T_COMPTES, as the warning below shows; account 1's line in the
    // same run is still stored.
    addCompte(QStringLiteral("4"), QStringLiteral("FR00HORSBASE"), QStringLiteral("checking"), QStringLiteral("i"), false);
    importer({tx(QStringLiteral("h1"), QStringLiteral("4"), QDate(2026, 3, 1), -1.0),
              tx(QStringLiteral("a1"), QStringLiteral("1"), QDate(2026, 3, 1), -1.0)});
    EXPECT_EQ(logs(QStringLiteral("AVERT : iban ")),
              QStringList{QStringLiteral("AVERT : iban FR00HORSBASE (account_id=4) absent de T_COMPTES")});
    EXPECT_EQ(storedIds(QStringLiteral("4")), QStringList());
    EXPECT_EQ(storedIds(QStringLiteral("1")), QStringList{QStringLiteral("a1")});
}

TEST_F(PersistanceEcrituresTest, ResetModeEmptiesTheStoredRowsFirst)
{
    importer(troisComptes());
    dm().session().changerModePersistance(QStringLiteral("RAZ"));
    // In RAZ mode the earlier six lines are removed before z1 is stored, leaving one.
    importer({tx(QStringLiteral("z1"), QStringLiteral("1"), QDate(2026, 4, 1), -1.0)});
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 1);
    EXPECT_EQ(logs(QStringLiteral("Mode RAZ : T_ECRITURES vidée")).size(), 1);
}

// A server takes the rows as COPY text: every byte that text format escapes must come
// back as it was sent, in the stored row and in its audit copy, and a NULL stays NULL
// (the received date's text is the one nullable text).
TEST_F(PersistanceEcrituresTest, AwkwardTextsAreStoredByteForByteInTheRowAndItsAuditCopy)
{
    // Each case sets the label, provider label and received date text to the same value.
    struct Cas
    {
        const char *id;
        QString texte;
    };
    // Quotes, tabs, backslashes, line breaks, non-ASCII and a character outside the basic plane; v
    // is a null string and e an empty one, and s is a literal backslash-N that must not come back
    // as NULL.
    const std::vector<Cas> cas = {
        { "q", QStringLiteral("L'ARRONDI \"CB\" ;") },
        { "t", QStringLiteral("avant\tapres\t") },
        { "b", QStringLiteral("C:\\chemin\\N\\t \\\\") },
        { "n", QStringLiteral("ligne 1\nligne 2\r\nfin\r") },
        { "a", QStringLiteral("Prélèvement ÉDF — 10 € ✓ 😀") },
        { "v", QString() },
        { "e", QStringLiteral("") },
        { "s", QStringLiteral("\\N") },
    };
    std::vector<TransactionBridge> rows;
    for (const Cas &c : cas) {
        TransactionBridge t
            = tx(QString::fromLatin1(c.id), QStringLiteral("1"), QDate(2026, 3, 1), -1.5, c.texte);
        t.provider_description = c.texte;
        t.date_iso = c.texte; // stored NULL when null
        rows.push_back(t);
    }
    importer(rows);
    ASSERT_EQ(dm().sync().FTotalNouvellesEcritures, static_cast<int>(cas.size()));
    for (const QString &table : { QStringLiteral("T_ECRITURES"), QStringLiteral("T_AUDIT_ECRITURES") }) {
        for (const Cas &c : cas) {
            SqlQuery q(dm().UnConnection_dossier(),
                       QStringLiteral("SELECT date_iso, description, provider_description, amount FROM ") + table
                           + QStringLiteral(" WHERE id_bridge = :id"));
            q.bind(QStringLiteral(":id"), QString::fromLatin1(c.id)).exec();
            ASSERT_TRUE(q.next()) << table.toStdString() << " " << c.id;
            // Only the null string may come back NULL; the empty one stays an empty text.
            EXPECT_EQ(q.value(0).isNull(), c.texte.isNull()) << table.toStdString() << " " << c.id;
            EXPECT_EQ(q.text(0), c.texte) << table.toStdString() << " " << c.id;
            EXPECT_EQ(q.text(1), c.texte) << table.toStdString() << " " << c.id;
            EXPECT_EQ(q.text(2), c.texte) << table.toStdString() << " " << c.id;
            // The amount goes through the same path and must be unchanged.
            EXPECT_EQ(q.value(3).toDouble(), -1.5);
        }
    }
}

// Rows sent again beside new ones in one batch: each new one is stored once, the ones
// already stored are brought up to date, in their order, whatever the batch's size.
TEST_F(PersistanceEcrituresTest, ABatchMixingStoredAndNewRowsStoresEachNewRowOnceAndUpdatesTheOthers)
{
    std::vector<TransactionBridge> premiers;
    // First run: the 3000 even-numbered ids with the old label and amount.
    for (int i = 0; i < 6000; i += 2)
        premiers.push_back(tx(QStringLiteral("x%1").arg(i), QStringLiteral("1"), QDate(2026, 3, 1), -1.0,
                              QStringLiteral("AVANT"), QStringLiteral("2026-03-01T10:00:00Z")));
    importer(premiers);
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 3000);

    // A new process: the history is cleared, so the even ids are recognised from the database
    // only.
    dm().sync().FDMemTableHistoriqueBancaire.clear();
    dm().sync().FTotalNouvellesEcritures = 0;
    std::vector<TransactionBridge> tous;
    for (int i = 0; i < 6000; ++i)
        tous.push_back(tx(QStringLiteral("x%1").arg(i), QStringLiteral("1"), QDate(2026, 3, 1), -2.0,
                          QStringLiteral("APRES"), QStringLiteral("2026-03-02T10:00:00Z")));
    // All 6000 ids with new values and a later stamp: the 3000 odd ones are new, the 3000 even
    // ones are updates.
    importer(tous);
    EXPECT_EQ(dm().sync().FTotalNouvellesEcritures, 3000);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 6000);
    // The distinct count catches any id inserted twice.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(DISTINCT id_bridge) FROM T_ECRITURES")), 6000);
    EXPECT_EQ(
        count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE description = 'APRES' AND amount = -2")),
        6000);
    // 9000 = 3000 copies from the first run plus one for each of the 6000 received in the second.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_AUDIT_ECRITURES")), 9000);
    EXPECT_EQ(logs(QStringLiteral("ecriture(s) modifiee(s) par la banque")),
              QStringList{
                  QStringLiteral("  Mis a jour account_id=1 : 3000 ecriture(s) modifiee(s) par la banque") });
}
