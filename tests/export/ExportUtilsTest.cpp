/*
 * Tests the export helpers in three groups. The first covers the text helpers: CSV cells, OFX text
 * and file-name parts. The second covers the export folder and the Windows-1252 file writer. The
 * third covers MarquerEcrituresExportees, which stamps lines of T_ECRITURES and adds one row to
 * T_EXPORTS per call. The database tests run on ExportUtilsDb, which adds a line of account FR76A
 * and a marking call with fixed arguments to the shared fixture.
 */
#include "export/ExportTestBase.h"

#include "db/DbError.h"
#include "db/DbTransaction.h"
#include "export/ExportUtils.h"
#include "support/PanneSimulee.h"
#include "support/SessionSous.h"

#include <QFile>

#include <algorithm>
#include <array>

namespace {

struct TextCase
{
    const char *input;
    const char *expected;
};

QString u(const char *text)
{
    return QString::fromUtf8(text);
}

TEST(ExportUtilsText, CsvCellAlwaysQuotesAndDoublesQuotes)
{
    // Every cell is wrapped in quotes, even an empty one, and each inner quote is doubled: a lone
    // `"` gives four quotes. A semicolon needs no other treatment once it is inside the quotes.
    constexpr std::array cases = {
        TextCase{ "", "\"\"" },
        TextCase{ "Achat", "\"Achat\"" },
        TextCase{ "Carte \"Gold\"", "\"Carte \"\"Gold\"\"\"" },
        TextCase{ "\"", "\"\"\"\"" },
        TextCase{ "a;b", "\"a;b\"" },
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(ExportUtils::CsvCell(u(c.input)), u(c.expected)) << c.input;
}

TEST(ExportUtilsText, OfxTextEscapesOnlyMarkup)
{
    // Only &, < and > are escaped. An existing entity is escaped again, so "&amp;" becomes
    // "&amp;amp;". Quotes, apostrophes and accented letters pass through unchanged.
    constexpr std::array cases = {
        TextCase{ "A&B <C>", "A&amp;B &lt;C&gt;" },
        TextCase{ "&amp;", "&amp;amp;" },
        TextCase{ "Prélèvement \"EDF\" 'x'", "Prélèvement \"EDF\" 'x'" },
        TextCase{ "", "" },
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(ExportUtils::OfxText(u(c.input)), u(c.expected)) << c.input;
}

TEST(ExportUtilsText, SafeFilePartReplacesForbiddenCharacters)
{
    constexpr std::array cases = {
        TextCase{ "  FR76 3000/4  ", "FR76_3000_4" },
        TextCase{ "   ", "compte" },
        TextCase{ "", "compte" },
        TextCase{ "FR7630004000031234567890143", "FR7630004000031234567890143" },
        TextCase{ "a\"b*c/d:e<f>g?h\\i|j", "a_b_c_d_e_f_g_h_i_j" },
        TextCase{ "../../etc", ".._.._etc" },
        TextCase{ "Société Générale €", "Société_Générale_€" },
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(ExportUtils::SafeFilePart(u(c.input)), u(c.expected)) << c.input;
}

class ExportUtilsDb : public ExportTestBase
{
protected:
    void setCompanyFolder(const QString &folder)
    {
        SqlQuery q(db(), QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET repertoire_export = :r"));
        q.bind(QStringLiteral(":r"), folder).exec();
    }

    // Adds one line of -5.0 on account FR76A, dated 10 January 2024, and returns its id.
    qint64 line(const QString &idBridge)
    {
        return addEcriture(EcrituresFixture::ecriture(idBridge, QStringLiteral("FR76A"),
                                                      QStringLiteral("2024-01-10"), -5.0));
    }

    void mark(const QStringList &ids, const QString &format, double debit = 5.0)
    {
        ExportUtils::MarquerEcrituresExportees(db(), ids, 1, QStringLiteral("FR76A"), format,
                                               QStringLiteral("EXPORT"), QStringLiteral("/f.ofx"),
                                               QStringLiteral("2024-01-10"), QStringLiteral("2024-01-10"),
                                               QStringLiteral("COMPTABLE"), debit, 0.0, clock);
    }
};

// The stored value has spaces around it: the result is trimmed, ends with a slash, and the folder
// has been created on disk.
TEST_F(ExportUtilsDb, CompanyFolderIsUsedAndCreated)
{
    const QString folder = home() + QStringLiteral("compta/releves");
    setCompanyFolder(QStringLiteral("  ") + folder + QStringLiteral("  "));
    EXPECT_EQ(ExportUtils::RepertoireExportSociete(dm()), folder + QLatin1Char('/'));
    EXPECT_TRUE(QDir(folder).exists());
}

// With no folder set, the result is the program's datas/releves/ folder. The same result comes
// back when the folder that is set cannot be created.
TEST_F(ExportUtilsDb, CompanyFolderFallsBackToReleves)
{
    const QString fallback = dm().chemin_prog() + QStringLiteral("datas/releves/");
    EXPECT_EQ(ExportUtils::RepertoireExportSociete(dm()), fallback);

    // A folder below a plain file can never be created.
    QFile blocker(home() + QStringLiteral("fichier"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    setCompanyFolder(home() + QStringLiteral("fichier/releves"));
    EXPECT_EQ(ExportUtils::RepertoireExportSociete(dm()), fallback);
}

// The parent folders sous/dossier do not exist beforehand, so writing must create them.
TEST_F(ExportUtilsDb, SauverAnsiWritesWindows1252WithCrLf)
{
    const QString path = outDir() + QStringLiteral("sous/dossier/t.csv");
    ExportUtils::SauverAnsi({ u("Débit 12,50 €"), u("日本"), QString() }, path);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // In Windows-1252, é is 0xE9 and € is 0x80. The two characters of "日本" have no code there and
    // each becomes '?'. The null string gives an empty line, and every line, the last included,
    // ends with CR LF. The literal is split after \xE9 because a hex escape would otherwise
    // swallow the 'b' that follows.
    EXPECT_EQ(file.readAll(),
              QByteArray("D\xE9"
                         "bit 12,50 \x80\r\n??\r\n\r\n"));
}

TEST_F(ExportUtilsDb, SauverAnsiFailureThrows)
{
    QFile blocker(home() + QStringLiteral("fichier"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_ANY_THROW(ExportUtils::SauverAnsi({ u("x") }, home() + QStringLiteral("fichier/t.csv")));
}

// Marks the same list twice, with a different clock, session, user and format the second time. The
// first stamp must survive.
TEST_F(ExportUtilsDb, MarkingTwiceKeepsTheFirstStamp)
{
    const qint64 a = line(QStringLiteral("tx-a"));
    const qint64 b = line(QStringLiteral("tx-b"));
    // "abc" and "0" stamp nothing and are not counted in nb_ecritures_exportees, which stays at 2.
    const QStringList ids
        = { QString::number(a), QString::number(b), QStringLiteral("abc"), QStringLiteral("0") };
    mark(ids, QStringLiteral("ofx"));

    clock.set(QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0)));
    ouvrirSessionSous(dm(), QStringLiteral("AUTRE"));
    ExportUtils::MarquerEcrituresExportees(
        db(), ids, 1, QStringLiteral("FR76A"), QStringLiteral("CSV-COMPTA-CB"),
        QStringLiteral("REEXPORT-TRES-LONG-TYPE-EXPORT"), QStringLiteral("/g.csv"), {}, {},
        QStringLiteral("AUTRE"), 5.0, 0.0, clock);

    // After both calls, date, time and user of the export stay those of the first call. Only
    // format_dernier_export follows the latest call, and nb_exports counts both calls.
    for (const qint64 id : { a, b }) {
        EXPECT_EQ(EcrituresFixture::champ(db(), id, QStringLiteral("date_export")).toString(),
                  QStringLiteral("2024-02-05"));
        EXPECT_EQ(EcrituresFixture::champ(db(), id, QStringLiteral("heure_export")).toString(),
                  QStringLiteral("10:15:02"));
        EXPECT_EQ(EcrituresFixture::champ(db(), id, QStringLiteral("user_export")).toString(),
                  QStringLiteral("COMPTABLE"));
        EXPECT_EQ(EcrituresFixture::champ(db(), id, QStringLiteral("format_dernier_export")).toString(),
                  QStringLiteral("CSV-COMPTA-CB"));
        EXPECT_EQ(EcrituresFixture::champ(db(), id, QStringLiteral("nb_exports")).toInt(), 2);
    }
    SqlQuery rows(db(),
                  QStringLiteral("SELECT format_export, nb_ecritures_exportees, type_export, "
                                 "date_export, user_export FROM T_EXPORTS ORDER BY export_id"));
    rows.exec();
    ASSERT_TRUE(rows.next());
    // The format "ofx" was stored upper-cased.
    EXPECT_EQ(rows.text(0), QStringLiteral("OFX"));
    EXPECT_EQ(rows.value(1).toInt(), 2); // the two readable ids only
    EXPECT_EQ(rows.text(2), QStringLiteral("EXPORT"));
    ASSERT_TRUE(rows.next());
    // The second row takes its date and user from the second call, even though that call passed
    // empty dates.
    EXPECT_EQ(rows.text(2), QStringLiteral("REEXPORT-TRES-LONG-T")); // cut to 20
    EXPECT_EQ(rows.text(3), QStringLiteral("2024-03-01"));
    EXPECT_EQ(rows.text(4), QStringLiteral("AUTRE"));
    EXPECT_FALSE(rows.next());
}

// An id listed twice is stamped twice, as when each id had its own statement; the
// record counts every readable id.
TEST_F(ExportUtilsDb, MarkingCountsAnIdListedTwice)
{
    const qint64 a = line(QStringLiteral("tx-a"));
    const qint64 b = line(QStringLiteral("tx-b"));
    mark({ QString::number(a), QString::number(b), QString::number(a) }, QStringLiteral("OFX"));
    EXPECT_EQ(EcrituresFixture::champ(db(), a, QStringLiteral("nb_exports")).toInt(), 2);
    EXPECT_EQ(EcrituresFixture::champ(db(), b, QStringLiteral("nb_exports")).toInt(), 1);
    // Lines a, b and a again give a count of 3, not of the 2 distinct lines.
    EXPECT_EQ(count(QStringLiteral("SELECT nb_ecritures_exportees FROM T_EXPORTS")), 3);
}

// A file's lines are stamped by one statement over the list of their ids: every listed
// line, and only those, whatever the number of lines and the gaps between their ids.
TEST_F(ExportUtilsDb, MarkingAFileOfManyLinesStampsExactlyTheListedOnes)
{
    std::vector<qint64> lignes;
    {
        DbTransaction transaction(db());
        // All 2500 insertions go into one transaction, committed before the marking.
        for (int i = 0; i < 2500; ++i)
            lignes.push_back(line(QStringLiteral("tx-%1").arg(i)));
        transaction.commit();
    }
    QStringList ids;
    for (std::size_t i = 0; i < lignes.size(); ++i) {
        // Every line at an index i with i % 3 == 1 is left out: 833 of the 2500, so 1667 ids are
        // listed, with gaps between them.
        if (i % 3 != 1)
            ids.append(QString::number(lignes[i]));
    }
    mark(ids, QStringLiteral("OFX"));
    EXPECT_EQ(count(QStringLiteral("SELECT nb_ecritures_exportees FROM T_EXPORTS")), ids.size());
    SqlQuery q(db(), QStringLiteral("SELECT ecriture_id, nb_exports, date_export FROM T_ECRITURES"));
    q.exec();
    int vues = 0;
    while (q.next()) {
        // The row's index in insertion order is recovered by searching lignes for its id, so the
        // same rule decides whether the row should have been stamped.
        const auto position = static_cast<std::size_t>(
            std::find(lignes.begin(), lignes.end(), q.value(0).toLongLong()) - lignes.begin());
        const bool listee = position % 3 != 1;
        EXPECT_EQ(q.value(1).toInt(), listee ? 1 : 0) << position;
        EXPECT_EQ(q.text(2), listee ? QStringLiteral("2024-02-05") : QString()) << position;
        ++vues;
    }
    // Every line must have been visited, stamped or not.
    EXPECT_EQ(vues, 2500);
}

// PostgreSQL writes a new version of every stamped line: with room left in the lines'
// pages and no index over the stamps, it is a heap-only update that touches no index.
TEST_F(ExportUtilsDb, OnPostgresqlTheStampingOfAnExportTouchesNoIndex)
{
    QStringList ids;
    {
        DbTransaction transaction(db());
        for (int i = 0; i < 300; ++i)
            ids.append(QString::number(line(QStringLiteral("tx-%1").arg(i))));
        transaction.commit();
    }
    // The marking runs inside an open transaction, so the pg_stat_get_xact_* counters count only
    // its own updates.
    DbTransaction transaction(db());
    mark(ids, QStringLiteral("CSV"));
    // to_regclass takes 't_ecritures' in lower case, the way PostgreSQL folds unquoted table
    // names.
    const auto compte = [&](const char *fonction) {
        return SqlQuery::scalar(
                   db(), QStringLiteral("SELECT %1(to_regclass('t_ecritures'))").arg(QLatin1String(fonction)))
            .toInt();
    };
    EXPECT_EQ(compte("pg_stat_get_xact_tuples_updated"), 300);
    // The same count of 300 for heap-only updates as for all updates means that none of the stamps
    // touched an index.
    EXPECT_EQ(compte("pg_stat_get_xact_tuples_hot_updated"), 300);
    transaction.commit();
}

TEST_F(ExportUtilsDb, FailingMarkingRollsBackItsGroup)
{
    const qint64 a = line(QStringLiteral("tx-a"));
    const qint64 b = line(QStringLiteral("tx-b"));
    // Sets up a failure on updates of line b only, so the stamp of line a, made in the same call,
    // must be undone with it.
    creerPanne(db(), QStringLiteral("panne"), QStringLiteral("T_ECRITURES"), QStringLiteral("BEFORE UPDATE"),
               QStringLiteral("NEW.ecriture_id = ") + QString::number(b), QStringLiteral("panne simulee"));
    EXPECT_THROW(mark({ QString::number(a), QString::number(b) }, QStringLiteral("OFX")), DbError);
    // Neither the T_EXPORTS row nor the stamp of a remains after the failure.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL "
                                   "OR nb_exports > 0")),
              0);
}

TEST_F(ExportUtilsDb, MarkingWithoutIdsOrConnection)
{
    // An empty id list is not an error and writes no T_EXPORTS row.
    EXPECT_NO_THROW(mark({}, QStringLiteral("OFX")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);
    // A default, invalid connection with one id throws DbError.
    EXPECT_THROW(ExportUtils::MarquerEcrituresExportees(QSqlDatabase(), { QStringLiteral("1") }, 1, {},
                                                        QStringLiteral("OFX"), {}, {}, {}, {}, {}, 0.0, 0.0,
                                                        clock),
                 DbError);
}

} // namespace
