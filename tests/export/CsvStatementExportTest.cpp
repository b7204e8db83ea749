/*
 * Checks the CSV statement export end to end: each test stores transaction rows through the
 * fixture, fills the export selection with load(), then runs exportCsv() and inspects the files in
 * outDir(), the T_EXPORTS rows, the stamps on T_ECRITURES and the INFO log. The order add, load,
 * export is required, because the exporter reads only what the selection holds. The export writes
 * one file per IBAN and one T_EXPORTS record per file. It stamps every exported line, and a failed
 * run leaves no file, record or stamp. Expected names and times assume the run instant the base's
 * clock reports, ending in 101502.
 */
#include "export/ExportTestBase.h"
#include "export/GoldenFile.h"

#include "export/CsvStatementExport.h"
#include "export/ExportError.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"

#include "common/AnsiText.h"
#include "support/PanneSimulee.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace {

using EcrituresFixture::ecriture;

// As text kIbanB sorts below kIbanA, and the tests that use both expect B's file and record to
// come first.
const QString kIbanA = QStringLiteral("FR7630004000031234567890143");
const QString kIbanB = QStringLiteral("FR7610107001011234567890129");

class CsvStatementExportTest : public ExportTestBase
{
protected:
    // Returns how many lines went into the selection, counting lines without an IBAN. With
    // withExported false, lines already stamped by an earlier export stay out.
    int load(bool withExported = false)
    {
        ExportSelection selection(dm());
        return selection.ChargerExportEnMemTable({}, {}, {}, {}, withExported,
                                                 QStringLiteral("NOCARD"));
    }

    // Returns the number of lines written over all files. The mode is matched without regard to
    // case, since "reexport" is recorded as REEXPORT. forced true lets a re-export through
    // whatever the user's level.
    int exportCsv(const QString &mode = QStringLiteral("EXPORT"), bool forced = false,
                  const QString &prefix = {})
    {
        CsvStatementExport csv(dm());
        return csv.ExporterCSVCompte(prefix, outDir(), mode, forced);
    }

    // The statement of January used by the golden file: a label with accents and a
    // semicolon, the value-date forms, a debit, a credit and a zero amount.
    void addJanuary()
    {
        auto a = ecriture(QStringLiteral("tx-1001"), kIbanA, QStringLiteral("2024-01-02"), -12.5,
                          QStringLiteral("Prélèvement; EDF"));
        // The three lines give a value date as an ISO date-time, as dd/MM/yyyy and not at all, so
        // the golden file fixes how each form is written.
        a.value_date = QStringLiteral("2024-01-03T00:00:00");
        a.account_id = QStringLiteral("9001");
        a.updated_at = QStringLiteral("2024-01-04T06:00:00Z");
        addEcriture(a);
        auto b = ecriture(QStringLiteral("tx-1002"), kIbanA, QStringLiteral("2024-01-15"), 1234.5,
                          QStringLiteral("Virement reçu 50 €"));
        b.value_date = QStringLiteral("16/01/2024");
        b.account_id = QStringLiteral("9001");
        b.updated_at = QStringLiteral("2024-01-16T06:00:00Z");
        addEcriture(b);
        auto c = ecriture(QStringLiteral("tx-1003"), kIbanA, QStringLiteral("2024-01-31"), 0.0,
                          QStringLiteral("Frais annulés"));
        c.account_id = QStringLiteral("9001");
        c.updated_at = QStringLiteral("2024-02-01T06:00:00Z");
        addEcriture(c);
    }

    // Holds one T_EXPORTS row in the column order of the SELECT below; user_export is checked in
    // records() and not kept.
    struct Record
    {
        QString iban, date, heure, type, format, fichier, debut, fin;
        int nb = 0;
        double debit = 0, credit = 0;
        qint64 compte = 0;
    };

    std::vector<Record> records()
    {
        // Ordering by export_id gives creation order, so rows[0] is the first file the run
        // recorded.
        SqlQuery q(db(), QStringLiteral("SELECT iban, date_export, heure_export, type_export, "
                                        "format_export, fichier_genere, date_debut_export, "
                                        "date_fin_export, nb_ecritures_exportees, total_debit_exporte, "
                                        "total_credit_exporte, compte_id, user_export "
                                        "FROM T_EXPORTS ORDER BY export_id"));
        q.exec();
        std::vector<Record> list;
        while (q.next()) {
            // Every test expects records written under the user COMPTABLE.
            EXPECT_EQ(q.text(12), QStringLiteral("COMPTABLE"));
            list.push_back({q.text(0), q.text(1), q.text(2), q.text(3), q.text(4), q.text(5),
                            q.text(6), q.text(7), q.value(8).toInt(), q.value(9).toDouble(),
                            q.value(10).toDouble(), q.value(11).toLongLong()});
        }
        return list;
    }

    int markedLines()
    {
        // Counts lines stamped by at least one export, whatever run stamped them.
        return count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE nb_exports > 0"));
    }
};

TEST_F(CsvStatementExportTest, StatementMatchesGoldenFile)
{
    addJanuary();
    // The zero-amount line is loaded and counted like the others.
    ASSERT_EQ(load(), 3);
    EXPECT_EQ(exportCsv(), 3);

    // The name is "export_", the IBAN, the first and last transaction dates of the file as
    // dd-MM-yyyy, then "_du_" and the run instant as dd-MM-yyyy_hhmmss.
    const QString name =
        QStringLiteral("export_FR7630004000031234567890143_02-01-2024_31-01-2024_du_05-02-2024_101502.csv");
    ASSERT_EQ(filesIn(outDir(), QStringLiteral("*.csv")), QStringList{name});
    EXPECT_TRUE(sameAsGolden(outDir() + name, QStringLiteral("export/statement.csv")));

    const std::vector<Record> rows = records();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].iban, kIbanA);
    EXPECT_EQ(rows[0].format, QStringLiteral("CSV"));
    EXPECT_EQ(rows[0].type, QStringLiteral("EXPORT"));
    EXPECT_EQ(rows[0].date, QStringLiteral("2024-02-05"));
    EXPECT_EQ(rows[0].heure, QStringLiteral("10:15:02"));
    EXPECT_EQ(rows[0].debut, QStringLiteral("2024-01-02"));
    EXPECT_EQ(rows[0].fin, QStringLiteral("2024-01-31"));
    EXPECT_EQ(rows[0].nb, 3);
    // Debit is the sum of the negative amounts as a positive figure, here only -12.5. Credit is
    // 1234.5. The 0.0 line adds to neither total but still counts in nb = 3.
    EXPECT_DOUBLE_EQ(rows[0].debit, 12.5);
    EXPECT_DOUBLE_EQ(rows[0].credit, 1234.5);
    // 1 is the fixture's default compte_id.
    EXPECT_EQ(rows[0].compte, 1);
    // fichier stores the full path, not only the name.
    EXPECT_EQ(rows[0].fichier, outDir() + name);
    EXPECT_EQ(markedLines(), 3);
    // Each exported line takes the run's date, time, user and format, and nb_exports goes from 0
    // to 1.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export = '2024-02-05' "
                                   "AND heure_export = '10:15:02' AND user_export = 'COMPTABLE' "
                                   "AND format_dernier_export = 'CSV' AND nb_exports = 1")),
              3);

    // The log writes amounts with a decimal comma (12,50), while the file uses a point (12.50).
    const QStringList info = logged(QStringLiteral("INFO"));
    for (const QString &expected : QStringList{
             QStringLiteral("  ") + kIbanA + QStringLiteral(" : 3 écritures (Débit 12,50 / Crédit 1234,50)"),
             QStringLiteral("    Fichier : ") + outDir() + name,
             QStringLiteral("Historique export : ") + kIbanA + QStringLiteral(" / EXPORT / 3 ligne(s) flaguée(s)"),
             QStringLiteral("--- Export CSV terminé ---"), QStringLiteral("Mode demandé : EXPORT"),
             QStringLiteral("Préfixe : (aucun)"), QStringLiteral("Chemin : ") + outDir(),
             QStringLiteral("Nombre de fichiers : 1"), QStringLiteral("Total écritures : 3"),
             QStringLiteral("Total débit global  : 12,50 €"),
             QStringLiteral("Total crédit global : 1234,50 €")})
        EXPECT_TRUE(info.contains(expected)) << expected.toStdString();
}

TEST_F(CsvStatementExportTest, PrefixAndDefaultFolder)
{
    addJanuary();
    load();
    CsvStatementExport csv(dm());
    // The prefix is trimmed and put before "export_". A blank folder falls back to
    // dm().chemin_releve(), and an empty mode still exports all three lines.
    EXPECT_EQ(csv.ExporterCSVCompte(QStringLiteral(" CLIENT1 "), QStringLiteral("  "),
                                    QStringLiteral(""), false),
              3);
    EXPECT_EQ(filesIn(dm().chemin_releve(), QStringLiteral("*.csv")),
              QStringList{ QStringLiteral("CLIENT1_export_FR7630004000031234567890143_02-01-2024_"
                                          "31-01-2024_du_05-02-2024_101502.csv") });
    EXPECT_TRUE(logged(QStringLiteral("INFO")).contains(QStringLiteral("Préfixe : CLIENT1")));
}

TEST_F(CsvStatementExportTest, MixedIbanIsRecordedAsReexportAndKeepsFirstStamps)
{
    auto old = ecriture(QStringLiteral("ancienne"), kIbanA, QStringLiteral("2024-01-05"), -20.0);
    old.date_export = QStringLiteral("2024-01-10");
    old.heure_export = QStringLiteral("08:00:00");
    old.user_export = QStringLiteral("ADMIN");
    old.nb_exports = 1;
    const qint64 oldId = addEcriture(old);
    const qint64 newId =
        addEcriture(ecriture(QStringLiteral("nouvelle"), kIbanA, QStringLiteral("2024-01-25"), -5.0));

    // load(true) takes in the already stamped line next to the new one.
    ASSERT_EQ(load(true), 2);
    EXPECT_EQ(exportCsv(QStringLiteral("reexport")), 2);

    const std::vector<Record> rows = records();
    ASSERT_EQ(rows.size(), 1u);
    // One stamped line is enough to record the whole file as REEXPORT.
    EXPECT_EQ(rows[0].type, QStringLiteral("REEXPORT"));
    // The old line keeps its first date and user and only its counter moves from 1 to 2. The new
    // line gets the run's stamps and 1.
    EXPECT_EQ(EcrituresFixture::champ(db(), oldId, QStringLiteral("date_export")).toString(),
              QStringLiteral("2024-01-10"));
    EXPECT_EQ(EcrituresFixture::champ(db(), oldId, QStringLiteral("user_export")).toString(),
              QStringLiteral("ADMIN"));
    EXPECT_EQ(EcrituresFixture::champ(db(), oldId, QStringLiteral("nb_exports")).toInt(), 2);
    EXPECT_EQ(EcrituresFixture::champ(db(), newId, QStringLiteral("date_export")).toString(),
              QStringLiteral("2024-02-05"));
    EXPECT_EQ(EcrituresFixture::champ(db(), newId, QStringLiteral("user_export")).toString(),
              QStringLiteral("COMPTABLE"));
    EXPECT_EQ(EcrituresFixture::champ(db(), newId, QStringLiteral("nb_exports")).toInt(), 1);
}

TEST_F(CsvStatementExportTest, ReexportModeWithoutExportedLinesIsRecordedAsExport)
{
    addJanuary();
    load(false);
    exportCsv(QStringLiteral("REEXPORT"));
    ASSERT_EQ(records().size(), 1u);
    // The record type follows the lines in the file, not the mode asked for: with no stamped line,
    // REEXPORT is recorded as EXPORT.
    EXPECT_EQ(records()[0].type, QStringLiteral("EXPORT"));
}

TEST_F(CsvStatementExportTest, TwoIbansGiveTwoFilesWithTheSameRunInstant)
{
    addEcriture(ecriture(QStringLiteral("a"), kIbanA, QStringLiteral("2024-01-05"), -20.0));
    auto b = ecriture(QStringLiteral("b"), kIbanB, QStringLiteral("2024-01-06"), 7.0);
    b.compte_id = 2;
    addEcriture(b);
    load();
    // The clock moves between the two files: the names may differ, the record may not.
    int calls = 0;
    // dm() calls the hook while the export runs, and the first call moves the clock 3 s, between
    // B's file and A's.
    dm().setIdleHook([&] {
        if (++calls == 1)
            clock.advanceSecs(3);
    });
    EXPECT_EQ(exportCsv(), 2);

    const QStringList files = filesIn(outDir(), QStringLiteral("*.csv"));
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("export_") + kIbanB));
    EXPECT_TRUE(files[0].endsWith(QStringLiteral("_du_05-02-2024_101502.csv")));
    // The second file's name takes the clock as read after the move (101505), while both records
    // below keep the single run time 10:15:02.
    EXPECT_TRUE(files[1].endsWith(QStringLiteral("_du_05-02-2024_101505.csv")));
    const std::vector<Record> rows = records();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].iban, kIbanB);
    EXPECT_EQ(rows[1].iban, kIbanA);
    EXPECT_EQ(rows[0].compte, 2);
    for (const Record &r : rows) {
        EXPECT_EQ(r.date, QStringLiteral("2024-02-05"));
        EXPECT_EQ(r.heure, QStringLiteral("10:15:02"));
    }
    // One history line is logged per file.
    EXPECT_EQ(logged(QStringLiteral("INFO")).filter(QStringLiteral("Historique export : ")).size(), 2);
}

TEST_F(CsvStatementExportTest, ReexportBelowLevelNineIsRefusedBeforeAnyFile)
{
    addJanuary();
    load(true);
    // Level 8 is below the 9 that a re-export needs, so an ExportError comes before any file or
    // record.
    dm().session().changerDroits(8, dm().user_courant_droits());
    try {
        exportCsv(QStringLiteral("REEXPORT"));
        FAIL() << "re-export accepted at level 8";
    } catch (const ExportError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("Réexportation réservée au niveau 9"));
    }
    EXPECT_TRUE(filesIn(outDir(), QStringLiteral("*")).isEmpty());
    EXPECT_TRUE(records().empty());

    // The command line forces it whatever the level.
    dm().session().changerDroits(0, dm().user_courant_droits());
    // forced true passes even at level 0 and exports all three lines.
    EXPECT_EQ(exportCsv(QStringLiteral("REEXPORT"), true), 3);
}

TEST_F(CsvStatementExportTest, ExportedLinesBelowLevelNineStopBeforeTheirFile)
{
    addEcriture(ecriture(QStringLiteral("a"), kIbanA, QStringLiteral("2024-01-05"), -20.0));
    auto old = ecriture(QStringLiteral("b-old"), kIbanB, QStringLiteral("2024-01-06"), -3.0);
    old.compte_id = 2;
    // B's only stamp is user_export, yet that is enough for the level check to stop a plain EXPORT
    // at level 7.
    old.user_export = QStringLiteral("ADMIN");
    addEcriture(old);
    load(true);
    dm().session().changerDroits(7, dm().user_courant_droits());
    EXPECT_THROW(exportCsv(QStringLiteral("EXPORT")), ExportError);
    // B sorts first and holds an exported line: nothing is written at all.
    EXPECT_TRUE(filesIn(outDir(), QStringLiteral("*.csv")).isEmpty());
    EXPECT_TRUE(records().empty());
    // No line is stamped, since the check fails before the first file of the run.
    EXPECT_EQ(markedLines(), 0);
}

TEST_F(CsvStatementExportTest, LinesWithoutIbanAreLeftOut)
{
    addEcriture(ecriture(QStringLiteral("orpheline"), QString(), QStringLiteral("2024-01-05"), -20.0));
    addEcriture(ecriture(QStringLiteral("a"), kIbanA, QStringLiteral("2024-01-06"), -3.0));
    ASSERT_EQ(load(), 2);
    // The line without an IBAN is loaded but not written. It is only counted in the log.
    EXPECT_EQ(exportCsv(), 1);
    const QStringList files = filesIn(outDir(), QStringLiteral("*.csv"));
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].startsWith(QStringLiteral("export_") + kIbanA));
    EXPECT_EQ(markedLines(), 1);
    EXPECT_TRUE(logged(QStringLiteral("INFO"))
                    .contains(QStringLiteral("1 écriture(s) sans IBAN non exportée(s)")));
}

TEST_F(CsvStatementExportTest, IbanCannotLeaveTheChosenFolder)
{
    addEcriture(ecriture(QStringLiteral("a"), QStringLiteral("../../x/FR76"),
                         QStringLiteral("2024-01-06"), -3.0));
    load();
    EXPECT_EQ(exportCsv(), 1);
    // Each "/" in the IBAN becomes "_", so the name stays a single file inside outDir(). The dots
    // are kept as they are.
    EXPECT_EQ(filesIn(outDir(), QStringLiteral("*.csv")),
              QStringList{QStringLiteral("export_.._.._x_FR76_06-01-2024_06-01-2024_du_05-02-2024_101502.csv")});
}

TEST_F(CsvStatementExportTest, LineBreakInLabelKeepsOneLinePerTransaction)
{
    addEcriture(ecriture(QStringLiteral("a"), kIbanA, QStringLiteral("2024-01-06"), -3.0,
                         QStringLiteral("Achat\r\nMagasin\nB")));
    load();
    exportCsv();
    QFile file(outDir() + filesIn(outDir(), QStringLiteral("*.csv")).value(0));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Records end in CR LF, so splitting on LF leaves an empty last item.
    ASSERT_EQ(lines.size(), 3); // header, the line, and nothing after the last CR LF
    // CR LF and a lone LF inside the label each become one space. The fields run: date, value date
    // (the date again when none is stored), label, debit 3.00 for -3.0, empty credit, reference.
    EXPECT_TRUE(lines[1].startsWith("06/01/2024;06/01/2024;Achat Magasin B;3.00;;a;"));
}

// A spreadsheet takes a cell that starts with "=", "+", "-" or "@" (after blanks its import
// may trim) for a formula: anyone who sends the company a transfer chooses its label.
TEST_F(CsvStatementExportTest, LabelsThatReadAsFormulasAreWrittenAsText)
{
    // Pairs a stored label with the text expected in the file's label column.
    struct Cas
    {
        const char *libelle;
        const char *ecrit;
    };
    // A leading "=", "+", "-" or "@", even after tabs or spaces, gets an apostrophe in front.
    // Semicolons are dropped, so "=SOMME(1;2)" becomes "'=SOMME(12)". In "\r\n-x" the line break
    // becomes a space first. Labels starting with an apostrophe or "%", and signs inside the text,
    // are left alone.
    constexpr std::array cas = {
        Cas{ "=SOMME(1;2)", "'=SOMME(12)" },
        Cas{ "=HYPERLINK(\"http://exemple.fr\",\"clic\")", "'=HYPERLINK(\"http://exemple.fr\",\"clic\")" },
        Cas{ "+33 6 12 34 56 78", "'+33 6 12 34 56 78" },
        Cas{ "-remboursement", "'-remboursement" },
        Cas{ "-12.50", "'-12.50" },
        Cas{ "@cmd", "'@cmd" },
        Cas{ "\t=1+1", "'\t=1+1" },
        Cas{ "  =1+1", "'  =1+1" },
        Cas{ "\r\n-x", "' -x" },
        Cas{ "Prélèvement EDF", "Prélèvement EDF" },
        Cas{ "Achat - remboursement = 3", "Achat - remboursement = 3" },
        Cas{ "'déjà cité", "'déjà cité" },
        Cas{ "%20 |cmd", "%20 |cmd" },
        Cas{ "", "" },
    };
    for (std::size_t i = 0; i < cas.size(); ++i) {
        // Each case gets its own day, so its date column can be checked. Its reference tx-i is
        // what finds its row below.
        const QString date = QDate(2024, 1, 1).addDays(qint64(i)).toString(Qt::ISODate);
        addEcriture(
            ecriture(QStringLiteral("tx-%1").arg(i), kIbanA, date, -12.5, QString::fromUtf8(cas[i].libelle)));
    }
    ASSERT_EQ(load(), int(cas.size()));
    exportCsv();
    QFile file(outDir() + filesIn(outDir(), QStringLiteral("*.csv")).value(0));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is read back with AnsiText::decode, so accented labels compare with their UTF-8
    // source.
    const QStringList lignes = AnsiText::decode(file.readAll()).split(QStringLiteral("\r\n"));
    for (std::size_t i = 0; i < cas.size(); ++i) {
        const QString reference = QStringLiteral("tx-%1").arg(i);
        const auto ligne = std::find_if(lignes.begin(), lignes.end(), [&](const QString &l) {
            return l.section(QLatin1Char(';'), 5, 5) == reference;
        });
        ASSERT_NE(ligne, lignes.end()) << cas[i].libelle;
        const QStringList champs = ligne->split(QLatin1Char(';'));
        // Ten fields prove that no semicolon survived in the label.
        ASSERT_EQ(champs.size(), 10) << cas[i].libelle;
        EXPECT_EQ(champs[2], QString::fromUtf8(cas[i].ecrit)) << cas[i].libelle;
        // Dates and amounts stay as they were.
        EXPECT_EQ(champs[0], QDate(2024, 1, 1).addDays(qint64(i)).toString(QStringLiteral("dd/MM/yyyy")));
        EXPECT_EQ(champs[3], QStringLiteral("12.50")) << cas[i].libelle;
        EXPECT_EQ(champs[4], QString()) << cas[i].libelle;
    }
}

// The other text cells come from the bank too.
TEST_F(CsvStatementExportTest, BankTextsThatReadAsFormulasAreWrittenAsText)
{
    auto e = ecriture(QStringLiteral("-4711"), kIbanA, QStringLiteral("2024-01-06"), 7.25,
                      QStringLiteral("Virement"));
    e.account_id = QStringLiteral("=1+1");
    e.account_type = QStringLiteral("@type");
    addEcriture(e);
    load();
    exportCsv();
    QFile file(outDir() + filesIn(outDir(), QStringLiteral("*.csv")).value(0));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    // The reference "-4711", account_id "=1+1" and account_type "@type" get the apostrophe like a
    // label. The IBAN and updated_at columns need none.
    EXPECT_EQ(lines[1],
              QByteArray("06/01/2024;06/01/2024;Virement;;7.25;'-4711;'=1+1;") + kIbanA.toLatin1()
                  + ";'@type;2024-02-01T08:00:00Z\r");
}

TEST_F(CsvStatementExportTest, NothingLoaded)
{
    // With nothing loaded the export returns 0 and does not even create the output folder.
    EXPECT_EQ(exportCsv(), 0);
    EXPECT_TRUE(logged(QStringLiteral("INFO"))
                    .contains(QStringLiteral("Aucune donnée à exporter (chargez d'abord)")));
    EXPECT_FALSE(QDir(outDir()).exists());
}

// A failing statement stands for a crash between writing the files and marking them.
TEST_F(CsvStatementExportTest, TheFilesOfARunAreDeliveredWithTheirRecordsAndStampsOrNotAtAll)
{
    addEcriture(ecriture(QStringLiteral("a1"), kIbanA, QStringLiteral("2024-01-05"), -20.0));
    const qint64 a2 =
        addEcriture(ecriture(QStringLiteral("a2"), kIbanA, QStringLiteral("2024-01-06"), -21.0));
    auto b = ecriture(QStringLiteral("b1"), kIbanB, QStringLiteral("2024-01-07"), 7.0);
    b.compte_id = 2;
    addEcriture(b);
    load();
    // B's file is complete; A fails on the stamp of its second line.
    creerPanne(db(), QStringLiteral("panne"), QStringLiteral("T_ECRITURES"),
               QStringLiteral("BEFORE UPDATE OF nb_exports"),
               QStringLiteral("NEW.ecriture_id = ") + QString::number(a2), QStringLiteral("panne simulee"));
    EXPECT_ANY_THROW(exportCsv());

    EXPECT_TRUE(records().empty());
    // Neither file, nor any temporary one, is left in the folder.
    EXPECT_EQ(filesIn(outDir(), QStringLiteral("*")), QStringList());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE nb_exports > 0 OR "
                                   "date_export IS NOT NULL")),
              0);
    // T_LIVRAISONS_EXPORT is expected to stay empty too.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_LIVRAISONS_EXPORT")), 0);

    // Once the fault is gone the next export delivers each line exactly once.
    retirerPanne(db(), QStringLiteral("panne"), QStringLiteral("T_ECRITURES"));
    // The selection is loaded again before the second run.
    load();
    EXPECT_EQ(exportCsv(), 3);
    // A complete run gives two records, one per IBAN, and three stamped lines.
    EXPECT_EQ(records().size(), 2u);
    EXPECT_EQ(markedLines(), 3);
}

} // namespace

namespace {

// Found by fuzzing: the writer quotes nothing, so a ";" or a control character in a value
// other than a label moved the following fields of its record.
TEST_F(CsvStatementExportTest, EveryRecordKeepsTenFieldsWhateverItsCodesHold)
{
    // In the reference, IBAN, account_id, account_type and updated_at, semicolons are dropped and
    // each control character (0x01, 0x0c, 0x7f, 0x1f) becomes one space, so "ref;1\x01" is written
    // "ref1 ".
    auto e = ecriture(QStringLiteral("ref;1\x01"), QStringLiteral("FR76;3000\x0c"), QStringLiteral("2024-01-05"), -20.0);
    e.account_id = QStringLiteral("acc;2");
    e.account_type = QStringLiteral("check\x7fing;");
    e.updated_at = QStringLiteral("2024-02-01;08:00\x1f");
    addEcriture(e);
    load();
    ASSERT_EQ(exportCsv(), 1);
    const QStringList files = filesIn(outDir(), QStringLiteral("*.csv"));
    ASSERT_EQ(files.size(), 1);
    QFile f(outDir() + files.first());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[1], QByteArray("05/01/2024;05/01/2024;Achat;20.00;;ref1 ;acc2;FR763000 ;check ing;2024-02-0108:00 \r"));
}

} // namespace
