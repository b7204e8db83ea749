// The cursor of the hot paths reads and writes the same values on both engines.
#include "db/Curseur.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/DbTransaction.h"
#include "db/Moteur.h"
#include "db/SqlQuery.h"
#include "support/TempHome.h"

class CurseurTest : public TempHomeTest
{
protected:
    const QSqlDatabase &db() { return dm().UnConnection_dossier(); }
};

TEST_F(CurseurTest, WritesBindByNameAndPositionAndReadsBackEveryKindOfValue)
{
    DataModule::ExecuterSchema(db(),
                               QStringLiteral("CREATE TABLE T_ESSAI (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                              "libelle TEXT(80), montant REAL, nb INTEGER, note TEXT)"));
    {
        // ":lib" twice is one parameter; a name the statement lacks is ignored.
        Curseur insertion(db(),
                          QStringLiteral("INSERT INTO T_ESSAI (libelle, montant, nb, note) "
                                         "VALUES (:lib, :montant, :nb, :lib || '!')"));
        const int montant = insertion.index(":montant");
        const int nb = insertion.index(":nb");
        struct Ligne
        {
            const char *libelle;
            double montant;
            qint64 nb;
        };
        for (const Ligne l : { Ligne{ "Café L'Étoile", -12.5, 3 }, Ligne{ "Loyer", 1250.1, 9000000000LL } }) {
            insertion.lier(":lib", QString::fromUtf8(l.libelle)).lier(":absent", QStringLiteral("x"));
            insertion.lier(montant, l.montant).lier(nb, l.nb);
            insertion.executer();
        }
        insertion.lier(":lib", QString()).lier(montant, 0.0).lier(nb, qint64(0));
        insertion.executer();
    }
    Curseur lecture(db(),
                    QStringLiteral("SELECT libelle, montant, nb, note, id FROM T_ESSAI "
                                   "WHERE id >= :premier ORDER BY id"));
    lecture.lier(":premier", QStringLiteral("1"));
    for (int tour = 0; tour < 2; ++tour) { // after its end the statement runs again
        ASSERT_TRUE(lecture.suivante());
        EXPECT_EQ(lecture.texte(0), QStringLiteral("Café L'Étoile"));
        EXPECT_TRUE(lecture.estTexte(0));
        EXPECT_EQ(lecture.utf8(0), std::string_view("Café L'Étoile"));
        EXPECT_DOUBLE_EQ(lecture.reel(1), -12.5);
        EXPECT_EQ(lecture.texte(1), QStringLiteral("-12.5"));
        EXPECT_EQ(lecture.entier(2), 3);
        EXPECT_EQ(lecture.texte(3), QStringLiteral("Café L'Étoile!"));
        ASSERT_TRUE(lecture.suivante());
        EXPECT_EQ(lecture.entier(2), 9000000000LL);
        EXPECT_EQ(lecture.texte(1), QStringLiteral("1250.1"));
        EXPECT_FALSE(lecture.estTexte(1));
        ASSERT_TRUE(lecture.suivante());
        EXPECT_TRUE(lecture.estNull(0));
        EXPECT_TRUE(lecture.texte(0).isNull());
        EXPECT_TRUE(lecture.utf8(0).empty());
        EXPECT_EQ(lecture.entier(0), 0);
        EXPECT_TRUE(lecture.estNull(3));
        EXPECT_FALSE(lecture.suivante());
    }
    // A new binding starts the statement again.
    ASSERT_TRUE(lecture.suivante());
    lecture.lier(":premier", QStringLiteral("3"));
    ASSERT_TRUE(lecture.suivante());
    EXPECT_EQ(lecture.entier(4), 3);
    EXPECT_THROW(lecture.index(":absent"), DbError);
    EXPECT_THROW(Curseur(db(), QStringLiteral("SELECT * FROM T_ABSENTE")).suivante(), DbError);
}

// An export reads every selected line while it records each account's file: the rows
// come a page at a time, once each, across the loop's own commits, and a cursor read to
// its end or left part way leaves nothing open on the server.
TEST_F(CurseurTest, ALongSelectionReadInPagesGivesEveryRowOnceAcrossTheLoopsCommits)
{
    DataModule::ExecuterSchema(db(),
                               QStringLiteral("CREATE TABLE T_ESSAI (id INTEGER PRIMARY KEY, n INTEGER)"));
    DataModule::ExecuterSchema(db(), QStringLiteral("CREATE TABLE T_VUS (id INTEGER)"));
    for (int i = 1; i <= 7; ++i)
        SqlQuery::run(db(), QStringLiteral("INSERT INTO T_ESSAI (id, n) VALUES (%1, %1)").arg(i));
    const auto curseursOuverts = [&] {
        return moteurDe(db()) == Moteur::Postgresql
            ? SqlQuery::scalar(db(), QStringLiteral("SELECT COUNT(*) FROM pg_cursors")).toInt()
            : 0;
    };
    Curseur lecture(db(), QStringLiteral("SELECT id FROM T_ESSAI WHERE id <= :max ORDER BY id"));
    lecture.parPages(3);
    for (const int max : { 7, 6, 0, 2 }) { // pages: partial last, exactly full, none, one
        SCOPED_TRACE(max);
        SqlQuery::run(db(), QStringLiteral("DELETE FROM T_VUS"));
        lecture.lier(":max", QString::number(max));
        QList<qint64> lus;
        while (lecture.suivante()) {
            lus.append(lecture.entier(0));
            DbTransaction transaction(db());
            SqlQuery::run(db(), QStringLiteral("INSERT INTO T_VUS (id) VALUES (%1)").arg(lus.last()));
            transaction.commit();
        }
        QList<qint64> attendus;
        for (int i = 1; i <= max; ++i)
            attendus.append(i);
        EXPECT_EQ(lus, attendus);
        EXPECT_EQ(SqlQuery::scalar(db(), QStringLiteral("SELECT COUNT(*) FROM T_VUS")).toInt(), max);
        EXPECT_EQ(curseursOuverts(), 0);
    }
    {
        Curseur abandonnee(db(), QStringLiteral("SELECT id FROM T_ESSAI ORDER BY id"));
        abandonnee.parPages(3);
        ASSERT_TRUE(abandonnee.suivante());
        ASSERT_TRUE(abandonnee.suivante());
    }
    EXPECT_EQ(curseursOuverts(), 0);
    EXPECT_THROW(Curseur(db(), QStringLiteral("SELECT * FROM T_ABSENTE")).parPages(3).suivante(), DbError);
}
