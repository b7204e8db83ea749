// The triggers the schema keeps besides the card corrections', on each engine: the
// running totals of the balance control and the initial administrator's protection.
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"
#include "support/PanneSimulee.h"
#include "support/TempHome.h"

namespace {

// Fixture on TempHomeTest whose helpers all go through the connection from
// dm().UnConnection_dossier(), so each statement of a test sees the rows and triggers left by the
// earlier ones.
class TriggersTest : public TempHomeTest
{
protected:
    const QSqlDatabase &db() { return dm().UnConnection_dossier(); }
    // Reads the running total in cents for one IBAN. With no row it returns 0, so an IBAN never
    // booked and one whose lines cancel out read the same, and the steps below can expect 0 either
    // way.
    qint64 total(const QString &AIban)
    {
        SqlQuery q(db(), QStringLiteral("SELECT total_centimes FROM T_TOTAUX_COMPTABILISES WHERE iban = :i"));
        q.bind(QStringLiteral(":i"), AIban).exec();
        return q.next() ? q.value(0).toLongLong() : 0;
    }
    // Runs a statement that returns no rows. A refused statement reaches the caller as a DbError,
    // which the protection and fault tests catch.
    void executer(const QString &ASql) { SqlQuery::run(db(), ASql); }
};

} // namespace

TEST_F(TriggersTest, RunningTotalsFollowEveryChangeOfTheBookedLines)
{
    // The engine picks the SQL dialect of the count, fill and trigger statements taken from
    // SchemaSql.
    const Moteur moteur = moteurDe(db());
    // This line is booked before any totals trigger exists, so its 10.25 can reach the totals only
    // through the fill below.
    executer(QStringLiteral("INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, iban, amount) "
                            "VALUES (1, 1, 'avant', 'FR1', 10.25)"));
    // The count reads 0 here and 3 once the triggers are installed, so it sees only the totals
    // triggers and not the other triggers of the schema.
    EXPECT_EQ(SqlQuery::scalar(db(), SchemaSql::compterTriggersTotaux(moteur)).toInt(), 0);
    DataModule::AssurerTable(db(), SchemaSql::tableTotauxComptabilises());
    // The fill seeds the table from lines already present: 10.25 becomes 1025 cents, checked
    // below. The triggers only follow changes made afterwards.
    executer(SchemaSql::remplirTotaux(moteur));
    for (const QString &trigger : SchemaSql::triggersTotaux(moteur))
        DataModule::ExecuterSchema(db(), trigger);
    // Each name is checked on its own, so a failure names the missing trigger.
    for (const QString &nom : SchemaSql::nomsTriggersTotaux())
        EXPECT_TRUE(DataModule::TriggerExiste(db(), nom)) << nom.toStdString();
    EXPECT_EQ(SqlQuery::scalar(db(), SchemaSql::compterTriggersTotaux(moteur)).toInt(), 3);
    EXPECT_EQ(total(QStringLiteral("FR1")), 1025);

    // One statement and the totals in cents expected for FR1, FR2 and FR3 right after it. The
    // steps are cumulative, each starting from the state the previous one left.
    struct Etape
    {
        const char *sql;
        qint64 fr1, fr2, fr3;
    };
    // Traced from 1025: inserting -3.10 gives 715; the future line adds nothing until its flag
    // drops to 0 (10715); turning -3.10 into 0.07 gives 10715 + 310 + 7 = 11032; moving that 7 to
    // FR2 leaves 11025 and FR2 7; flagging 'avant' deleted removes 1025 (10000); supprimee on 'f'
    // removes 10000 (0); a description change moves nothing.
    for (const Etape e : {
             Etape{ "INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, iban, amount) "
                    "VALUES (1, 1, 'a', 'FR1', -3.10)",
                    715, 0, 0 },
             Etape{ "INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, iban, amount, future) "
                    "VALUES (1, 1, 'f', 'FR1', 100, 1)",
                    715, 0, 0 },
             Etape{ "UPDATE T_ECRITURES SET future = 0 WHERE id_bridge = 'f'", 10715, 0, 0 },
             Etape{ "UPDATE T_ECRITURES SET amount = 0.07 WHERE id_bridge = 'a'", 11032, 0, 0 },
             Etape{ "UPDATE T_ECRITURES SET iban = 'FR2' WHERE id_bridge = 'a'", 11025, 7, 0 },
             Etape{ "UPDATE T_ECRITURES SET deleted = 1 WHERE id_bridge = 'avant'", 10000, 7, 0 },
             Etape{ "UPDATE T_ECRITURES SET supprimee = 1 WHERE id_bridge = 'f'", 0, 7, 0 },
             Etape{ "UPDATE T_ECRITURES SET description = 'rien' WHERE id_bridge = 'a'", 0, 7, 0 },
             Etape{ "DELETE FROM T_ECRITURES WHERE id_bridge = 'a'", 0, 0, 0 },
             // A run's lines come many to a statement; a corrected card line counts with
             // its corrected amount, one deleted by its holder not at all.
             Etape{ "INSERT INTO T_CORRECTIONS_CARTES (id_bridge, action, nouveau_montant, "
                    "nouvelle_date_ecriture) VALUES ('c', 'MODIFICATION', -20, '2024-01-02'), "
                    "('s', 'SUPPRESSION', NULL, NULL)",
                    0, 0, 0 },
             Etape{ "INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, iban, amount, account_type) "
                    "VALUES (1, 1, 'c', 'FR3', -5, 'card'), (1, 1, 's', 'FR3', -7, 'card'), "
                    "(1, 1, 'm1', 'FR2', 1.5, NULL), (1, 1, 'm2', 'FR2', 2.5, NULL), "
                    "(1, 1, 'm3', 'FR1', 4, NULL), (1, 1, 'm4', 'FR1', 9, NULL)",
                    1300, 400, -2000 },
             Etape{ "DELETE FROM T_ECRITURES WHERE iban IN ('FR2', 'FR3') OR id_bridge = 'm4'", 400, 0, 0 },
         }) {
        // In the many-row step FR1 gets 4 + 9 = 13.00 (1300) and FR2 1.5 + 2.5 = 4.00 (400). FR3
        // gets only card line 'c' at its corrected -20 (-2000), since 's' is left out. The last
        // delete keeps only m3's 400 on FR1.
        executer(QString::fromLatin1(e.sql));
        // The statement goes with each failed expectation, so the failing step is named.
        EXPECT_EQ(total(QStringLiteral("FR1")), e.fr1) << e.sql;
        EXPECT_EQ(total(QStringLiteral("FR2")), e.fr2) << e.sql;
        EXPECT_EQ(total(QStringLiteral("FR3")), e.fr3) << e.sql;
    }
}

TEST_F(TriggersTest, TheInitialAdministratorCannotBeDeletedNorLoseItsFlag)
{
    DataModule::AssurerTable(db(), SchemaSql::tableUsers());
    DataModule::AssurerTable(db(), SchemaSql::tableUsers()); // a second start changes nothing
    // CHEF carries the protected flag. AIDE, with admin_initial = 0, checks that an ordinary user
    // stays deletable.
    executer(QStringLiteral("INSERT INTO T_USERS (user_login, admin_initial) VALUES ('CHEF', 1)"));
    executer(QStringLiteral("INSERT INTO T_USERS (user_login, admin_initial) VALUES ('AIDE', 0)"));
    // Both deleting CHEF and clearing its flag must be refused, each by an error carrying the
    // protection message.
    for (const char *sql : { "DELETE FROM T_USERS WHERE user_login = 'CHEF'",
                             "UPDATE T_USERS SET admin_initial = 0 WHERE user_login = 'CHEF'" }) {
        try {
            executer(QString::fromLatin1(sql));
            // Reached only when the statement went through, and that counts as a failure.
            ADD_FAILURE() << sql;
        } catch (const DbError &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("Administrateur initial protege"))) << sql;
        }
    }
    // Other columns of the protected row stay writable: the refusal covers only deleting the row
    // or clearing its flag.
    executer(QStringLiteral("UPDATE T_USERS SET user_nom = 'Chef' WHERE user_login = 'CHEF'"));
    executer(QStringLiteral("DELETE FROM T_USERS WHERE user_login = 'AIDE'"));
    // One flagged user left shows that neither refused statement took partial effect.
    EXPECT_EQ(SqlQuery::scalar(db(), QStringLiteral("SELECT COUNT(*) FROM T_USERS WHERE admin_initial = 1"))
                  .toInt(),
              1);
}

TEST_F(TriggersTest, ASimulatedFaultFailsTheStatementItNamesUntilRemoved)
{
    // Asks creerPanne for a BEFORE INSERT trigger named trg_test_panne on T_ECRITURES that fails
    // with "panne simulee" when the new id_bridge is 'c2'.
    creerPanne(db(), QStringLiteral("trg_test_panne"), QStringLiteral("T_ECRITURES"),
               QStringLiteral("BEFORE INSERT"), QStringLiteral("NEW.id_bridge = 'c2'"),
               QStringLiteral("panne simulee"));
    const QString insertion
        = QStringLiteral("INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge) VALUES (1, 1, '%1')");
    // 'c1' does not meet the condition and must go through.
    executer(insertion.arg(QStringLiteral("c1")));
    try {
        executer(insertion.arg(QStringLiteral("c2")));
        ADD_FAILURE() << "c2";
    } catch (const DbError &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("panne simulee"))) << e.message().toStdString();
    }
    retirerPanne(db(), QStringLiteral("trg_test_panne"), QStringLiteral("T_ECRITURES"));
    // Once the trigger is removed, the same insertion succeeds. The count of 2 shows that the
    // refused 'c2' left no row.
    executer(insertion.arg(QStringLiteral("c2")));
    EXPECT_EQ(SqlQuery::scalar(db(), QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")).toInt(), 2);
}

// A database made by an earlier version keeps the lines' triggers in their older form
// (the card correction after the insertion, the totals once per line): the next start
// makes them again in this version's, once.
TEST_F(TriggersTest, OnPostgresqlTheLinesTriggersOfAnOlderFormAreMadeAgain)
{
    const Moteur moteur = moteurDe(db());
    // Rebuilds the card trigger in the older AFTER INSERT form that a database from an earlier
    // version would hold.
    executer(QStringLiteral("DROP TRIGGER trg_cartes_appliquer_modification ON T_ECRITURES"));
    executer(QStringLiteral("CREATE TRIGGER trg_cartes_appliquer_modification AFTER INSERT ON T_ECRITURES "
                            "FOR EACH ROW EXECUTE FUNCTION trg_cartes_appliquer_modification_fn()"));
    // The second opening plays the next start. Its check of the triggers is expected to remake the
    // card trigger, and it is read through its own connection.
    auto ensuite = openAnother();
    const QSqlDatabase &autre = ensuite->UnConnection_dossier();
    // Before, insert, each row (7), only for a card line.
    EXPECT_EQ(SqlQuery::scalar(autre,
                               QStringLiteral("SELECT tgtype || CASE WHEN tgqual IS NULL THEN '' ELSE "
                                              "' quand' END FROM pg_trigger WHERE tgname = "
                                              "'trg_cartes_appliquer_modification'"))
                  .toString(),
              QStringLiteral("7 quand"));
    // With the remade trigger, a card line whose correction already exists is stored with the
    // corrected amount: -5 becomes -20, read as '-20.00' in amount_txt.
    executer(QStringLiteral("INSERT INTO T_CORRECTIONS_CARTES (id_bridge, action, nouveau_montant) "
                            "VALUES ('c', 'MODIFICATION', -20)"));
    executer(QStringLiteral("INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, iban, amount, "
                            "account_type) VALUES (1, 1, 'c', 'FR3', -5, 'card')"));
    EXPECT_EQ(SqlQuery::scalar(db(), QStringLiteral("SELECT amount_txt FROM T_ECRITURES")).toString(),
              QStringLiteral("-20.00"));

    // The same situation for the totals: all three triggers are made, then trg_totaux_insertion is
    // swapped for the per-row form that calls the modification function.
    DataModule::AssurerTable(db(), SchemaSql::tableTotauxComptabilises());
    for (const QString &trigger : SchemaSql::triggersTotaux(moteur))
        DataModule::ExecuterSchema(db(), trigger);
    executer(QStringLiteral("DROP TRIGGER trg_totaux_insertion ON T_ECRITURES"));
    executer(QStringLiteral("CREATE TRIGGER trg_totaux_insertion AFTER INSERT ON T_ECRITURES FOR EACH ROW "
                            "EXECUTE FUNCTION trg_totaux_modification_fn()"));
    // The per-row form is not counted, so the count drops from 3 to 2.
    EXPECT_EQ(SqlQuery::scalar(db(), SchemaSql::compterTriggersTotaux(moteur)).toInt(), 2);
}
