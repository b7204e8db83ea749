/*
 * Tests the delivery of export files through LivraisonExport. ajouter writes each file under a
 * temporary name and keeps an ECRITURE row for it in T_LIVRAISONS_EXPORT. livrer then writes the
 * T_EXPORTS records and stamps the lines, which moves the rows to A_RENOMMER, and gives each file
 * its final name. An object destroyed without livrer leaves no file, record or stamp. Reprendre,
 * at the next start, renames files whose lines are recorded, removes those that are not, and
 * empties the journal.
 */
#include "export/ExportTestBase.h"

#include "db/SchemaSql.h"
#include "export/ExportError.h"
#include "export/ExportUtils.h"
#include "export/LivraisonExport.h"

#include <QFile>

namespace {

using EcrituresFixture::ecriture;

const QString kIban = QStringLiteral("FR7630004000031234567890143");

class LivraisonExportTest : public ExportTestBase
{
protected:
    // The output folder exists before each test, and holds two lines of the same account: -20.00
    // on 5 January and +12.00 on 6 January.
    void SetUp() override
    {
        ExportTestBase::SetUp();
        QDir().mkpath(outDir());
        m_ids = { addEcriture(ecriture(QStringLiteral("a1"), kIban, QStringLiteral("2024-01-05"), -20.0)),
                  addEcriture(ecriture(QStringLiteral("a2"), kIban, QStringLiteral("2024-01-06"), 12.0)) };
    }

    ExportRecord record(const QString &AFichier)
    {
        // The record's totals, 20.0 and 12.0, match the two lines; its date comes from the
        // fixture's clock.
        return ExportUtils::EnregistrementExport(
            1, kIban, QStringLiteral("CSV"), QStringLiteral("EXPORT"), AFichier, QStringLiteral("2024-01-05"),
            QStringLiteral("2024-01-06"), QStringLiteral("COMPTABLE"), 20.0, 12.0, clock.now());
    }

    // What an export killed at that moment left: the journal row and the files on disk.
    void laisser(const QString &AEtat, const QString &ANom, bool ATemporaire, bool AFinal)
    {
        const QString final = outDir() + ANom;
        const QString temporaire = final + QStringLiteral(".tresoline-0badf00d.tmp");
        SqlQuery insert(db(),
                        QStringLiteral("INSERT INTO T_LIVRAISONS_EXPORT (lot, fichier_temporaire, "
                                       "fichier_final, etat) VALUES ('0badf00d', :t, :f, :e)"));
        insert.bind(QStringLiteral(":t"), temporaire)
            .bind(QStringLiteral(":f"), final)
            .bind(QStringLiteral(":e"), AEtat)
            .exec();
        if (ATemporaire)
            ecrire(temporaire, "nouveau");
        if (AFinal)
            ecrire(final, "ancien");
    }

    static void ecrire(const QString &AChemin, const QByteArray &AContenu)
    {
        QFile f(AChemin);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AContenu);
    }

    static QByteArray lire(const QString &AChemin)
    {
        QFile f(AChemin);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    int stampees() { return count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE nb_exports > 0")); }

    std::vector<qint64> m_ids;
};

TEST_F(LivraisonExportTest, FilesAppearWithTheirRecordsAndStampsOnlyOnDelivery)
{
    const QString un = outDir() + QStringLiteral("un.csv");
    const QString deux = outDir() + QStringLiteral("deux.csv");
    {
        LivraisonExport livraison(db());
        livraison.ajouter(un, "1", record(un), { m_ids[0] });
        // Id 0 matches no line, so the record of deux.csv counts a single line.
        livraison.ajouter(deux, "2", record(deux), { m_ids[1], 0 });
        // Written, but under names no import takes for a statement, and not recorded.
        EXPECT_EQ(filesIn(outDir(), QStringLiteral("*.csv")), QStringList());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_LIVRAISONS_EXPORT WHERE etat = 'ECRITURE'")),
                  2);
        EXPECT_EQ(stampees(), 0);
        livraison.livrer();
    }
    // Only the two final names remain: no temporary file is left, and both journal rows are gone.
    EXPECT_EQ(filesIn(outDir(), QStringLiteral("*")),
              (QStringList{ QStringLiteral("deux.csv"), QStringLiteral("un.csv") }));
    EXPECT_EQ(lire(deux), "2");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT nb_ecritures_exportees FROM T_EXPORTS WHERE fichier_genere = '")
                    + deux + QLatin1Char('\'')),
              1);
    EXPECT_EQ(stampees(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_LIVRAISONS_EXPORT")), 0);
}

TEST_F(LivraisonExportTest, AnExportThatStopsBeforeDeliveryLeavesNothing)
{
    const QString un = outDir() + QStringLiteral("un.csv");
    {
        LivraisonExport livraison(db());
        // The object is destroyed without livrer, which must undo the temporary file and the
        // journal row.
        livraison.ajouter(un, "1", record(un), m_ids);
        // A refusal or an error of the writer: the delivery never comes.
    }
    EXPECT_EQ(filesIn(outDir(), QStringLiteral("*")), QStringList());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);
    EXPECT_EQ(stampees(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_LIVRAISONS_EXPORT")), 0);
}

TEST_F(LivraisonExportTest, AFileThatCannotBeWrittenStopsTheExportAndLeavesNothing)
{
    const QString un = outDir() + QStringLiteral("un.csv");
    // A file where the folder of the second one should be.
    ecrire(outDir() + QStringLiteral("fichier"), "x");
    const QString bloque = outDir() + QStringLiteral("fichier/deux.csv");
    {
        LivraisonExport livraison(db());
        livraison.ajouter(un, "1", record(un), { m_ids[0] });
        // The second file cannot be written; after the throw and the destruction, the first file's
        // temporary copy must be gone as well.
        EXPECT_THROW(livraison.ajouter(bloque, "2", record(bloque), { m_ids[1] }), ExportError);
    }
    EXPECT_EQ(filesIn(outDir(), QStringLiteral("*")), QStringList{ QStringLiteral("fichier") });
    EXPECT_EQ(stampees(), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_LIVRAISONS_EXPORT")), 0);
}

// What a kill at each moment leaves, and what the next start makes of it.
TEST_F(LivraisonExportTest, TheNextStartCompletesARecordedExportAndUndoesAnUnrecordedOne)
{
    // The journal table must exist before laisser inserts rows into it, since no LivraisonExport
    // is built in this test.
    DataModule::AssurerTable(db(), SchemaSql::tableLivraisonsExport());
    const struct
    {
        const char *nom;
        const char *etat;
        bool temporaire;
        bool final;
        const char *reste; // the final file's content afterwards, "" for none
    } cas[] = {
        { "ecrit.csv", "ECRITURE", true, false, "" }, // killed while writing
        { "avant.csv", "ECRITURE", false, false, "" }, // killed before the file existed
        { "recorde.csv", "A_RENOMMER", true, false, "nouveau" }, // killed after the commit
        { "remplace.csv", "A_RENOMMER", true, true, "nouveau" }, // same name as an earlier file
        { "renomme.csv", "A_RENOMMER", false, true, "ancien" }, // killed after the rename
    };
    for (const auto &c : cas)
        laisser(QString::fromLatin1(c.etat), QString::fromLatin1(c.nom), c.temporaire, c.final);

    const LivraisonExport::Reprise reprise = LivraisonExport::Reprendre(db());
    // The two A_RENOMMER rows that still have a temporary file are delivered, and one abandoned
    // row is counted between the two ECRITURE cases. remplace.csv ends with "nouveau" over the
    // older file, while renomme.csv keeps its "ancien" content.
    EXPECT_EQ(reprise.livres, 2);
    EXPECT_EQ(reprise.abandonnes, 1);
    EXPECT_TRUE(reprise.introuvables.isEmpty());
    EXPECT_TRUE(reprise.erreurs.isEmpty());
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        EXPECT_EQ(lire(outDir() + QString::fromLatin1(c.nom)), QByteArray(c.reste));
    }
    EXPECT_EQ(filesIn(outDir(), QStringLiteral("*.tmp")), QStringList());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_LIVRAISONS_EXPORT")), 0);
}

TEST_F(LivraisonExportTest, ARecordedFileWhoseNamesAreBothGoneIsReportedForAReexport)
{
    DataModule::AssurerTable(db(), SchemaSql::tableLivraisonsExport());
    laisser(QStringLiteral("A_RENOMMER"), QStringLiteral("perdu.csv"), false, false);
    // The overload taking the data module writes its alerts to the operation log under
    // EXPORT_REPRISE, where this test reads them back.
    LivraisonExport::Reprendre(dm());
    const QStringList alertes = logged(QStringLiteral("EXPORT_REPRISE"));
    ASSERT_EQ(alertes.size(), 1);
    EXPECT_EQ(alertes.first(),
              QStringLiteral("Fichier d'export introuvable apres interruption : ") + outDir()
                  + QStringLiteral("perdu.csv ; ses lignes sont marquees exportees, reexportez-les "
                                   "si besoin"));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_LIVRAISONS_EXPORT")), 0);
}

TEST_F(LivraisonExportTest, AFileThatCannotTakeItsNameAfterTheRecordIsNamedAtTheNextStart)
{
    // A folder in the way of the final name: the rename fails once the lines are stamped.
    const QString un = outDir() + QStringLiteral("un.csv");
    // A folder at the final name makes the rename fail after the lines are stamped. The row is
    // left in state A_RENOMMER and the temporary file is kept.
    QDir().mkpath(un + QStringLiteral("/occupe"));
    {
        LivraisonExport livraison(db());
        livraison.ajouter(un, "1", record(un), m_ids);
        EXPECT_THROW(livraison.livrer(), ExportError);
    }
    EXPECT_EQ(stampees(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_LIVRAISONS_EXPORT WHERE etat = 'A_RENOMMER'")), 1);
    EXPECT_EQ(filesIn(outDir(), QStringLiteral("*.tmp")).size(), 1);

    // Once the folder is gone, the next start gives the file its name and content "1", and no
    // temporary file remains.
    QDir(un).removeRecursively();
    EXPECT_EQ(LivraisonExport::Reprendre(db()).livres, 1);
    EXPECT_EQ(lire(un), "1");
    EXPECT_EQ(filesIn(outDir(), QStringLiteral("*.tmp")), QStringList());
}

} // namespace
