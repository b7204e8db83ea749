/*
 * Tests the card accounting export: two static validators, then runs on a fixture database where
 * card lines are loaded into the export selection and passed to ExporterComptableCartes. Each run
 * must call ExportSelection::ChargerExportEnMemTable with the "CARD" type before the exporter is
 * built, because the exporter only writes what that load put in memory. The tests then check the
 * CSV files written to outDir(), the T_EXPORTS rows, the export marks on T_ECRITURES and the
 * newest T_LOG_OPERATIONS message. Failure cases check that bad options or a failed record leave
 * no file, no T_EXPORTS row and no mark behind.
 */
#include "export/ExportTestBase.h"
#include "export/GoldenFile.h"
#include "export/LecteurExterne.h"

#include "cards/CardAccountingExport.h"
#include "export/ExportError.h"
#include "export/ExportSelection.h"
#include "support/PanneSimulee.h"

#include <QFile>
#include <QJsonArray>

#include <array>

namespace {

using EcrituresFixture::ecriture;

// The two IBANs differ only in their last three digits, so the file names built from them differ
// by that suffix alone.
const QString kCarteA = QStringLiteral("FR7612345000019876543210987");
const QString kCarteB = QStringLiteral("FR7612345000019876543210999");

// The cases bound the accepted length: "A" (one character) and "ABCDEFGHIJ" (ten) pass,
// "ABCDEFGHIJK" (eleven) fails; lowercase, an inner space, an accented letter and the empty string
// are refused as given.
TEST(CardAccountingRules, JournalCodes)
{
    struct Case
    {
        const char *code;
        bool valid;
    };
    constexpr std::array cases = {
        Case{"BA", true},          Case{"A", true},
        Case{"ABCDEFGHIJ", true},  Case{"CB-1_X", true},
        Case{"ba", false},         Case{"BANQUE-CB_01", false},
        Case{"ABCDEFGHIJK", false}, Case{"AC HAT", false},
        Case{"", false},           Case{"CAISSÉ", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardAccountingExport::CodeJournalValide(QString::fromUtf8(c.code)), c.valid) << c.code;
}

// Accepted accounts here begin with 511 or 58 and are digits only, from "58" (two digits) up to
// twenty digits; "5", the 21-digit value, a letter, a leading space and other prefixes such as 512
// or 4711100 fail.
TEST(CardAccountingRules, CardAccounts)
{
    struct Case
    {
        const char *account;
        bool valid;
    };
    constexpr std::array cases = {
        Case{"511", true},     Case{"58", true},
        Case{"5110", true},    Case{"58000000000000000000", true},
        Case{"512000", false}, Case{"511A", false},
        Case{"5", false},      Case{"", false},
        Case{"511000000000000000000", false}, // 21 digits
        Case{" 511", false},   Case{"4711100", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CardAccountingExport::Compte511Valide(QString::fromUtf8(c.account)), c.valid)
            << c.account;
}

class CardAccountingExportTest : public ExportTestBase
{
protected:
    // Sets compte_id and account_id "acc-<compte>" so that the file name and the log line can be
    // traced back to the card account.
    qint64 addCard(const QString &id, const QString &iban, qint64 compte, const QString &date,
                   double amount, const QString &label = QStringLiteral("Achat"))
    {
        auto e = ecriture(id, iban, date, amount, label);
        e.compte_id = compte;
        e.account_type = QStringLiteral("card");
        e.account_id = QStringLiteral("acc-") + QString::number(compte);
        return addEcriture(e);
    }

    // The defaults, lowercase "ba" and " 5110 " with spaces, both fail the static validators, yet
    // runs with them succeed and write "BA", so the exporter must normalise its options before
    // checking them.
    int run(int &files, const QString &journal = QStringLiteral("ba"),
            const QString &account = QStringLiteral(" 5110 "), const QString &mode = QStringLiteral("EXPORT"))
    {
        ExportSelection selection(dm());
        // The fifth argument is true only in REEXPORT mode; the selection must be loaded before
        // the exporter is created.
        selection.ChargerExportEnMemTable({}, {}, {}, {}, mode == QLatin1String("REEXPORT"),
                                          QStringLiteral("CARD"));
        CardAccountingExport exporter(dm());
        // Returns the number of entries written and sets files to the number of CSV files
        // delivered.
        return exporter.ExporterComptableCartes(journal, account, outDir(), mode, files);
    }

    // Takes the newest log row for this operation with the given result; returns an empty string
    // if there is none.
    QString lastLog(const QString &result)
    {
        SqlQuery q(db(), QStringLiteral("SELECT message FROM T_LOG_OPERATIONS WHERE operation = "
                                        "'EXPORT_CARTES_COMPTABLE' AND resultat = :r AND source = 'Cartes' "
                                        "ORDER BY log_id DESC LIMIT 1"));
        q.bind(QStringLiteral(":r"), result).exec();
        return q.next() ? q.text(0) : QString();
    }
};

TEST_F(CardAccountingExportTest, EntriesMatchGoldenFile)
{
    // The padded label with inner quotes checks trimming and CSV quoting in the golden file.
    const qint64 payment = addCard(QStringLiteral("cb-1"), kCarteA, 12, QStringLiteral("2024-01-04"),
                                   -45.9, QStringLiteral("  Restaurant \"Le Zinc\"  "));
    // A refund with an empty label but a padded provider description and currency tests which
    // field fills the label and that both are trimmed.
    auto refund = ecriture(QStringLiteral("cb-2"), kCarteA, QStringLiteral("2024-01-09"), 10.0, QString());
    refund.compte_id = 12;
    refund.account_type = QStringLiteral("card");
    refund.account_id = QStringLiteral("acc-12");
    refund.provider_description = QStringLiteral(" AVOIR DÉCATHLON ");
    refund.currency_code = QStringLiteral(" EUR ");
    const qint64 refundId = addEcriture(refund);
    // A zero-amount line: it is loaded but produces no entry.
    addCard(QStringLiteral("cb-3"), kCarteA, 12, QStringLiteral("2024-01-10"), 0.0);
    // Pinning the ids keeps the golden comparison stable.
    ASSERT_EQ(payment, 1);
    ASSERT_EQ(refundId, 2);

    int files = -1;
    // Two entries (payment and refund), the zero line skipped, all in one file for card account
    // 12.
    EXPECT_EQ(run(files), 2);
    EXPECT_EQ(files, 1);
    // The name joins the IBAN, "C" plus compte_id, and the fixed test date and time.
    const QString name = QStringLiteral("cartes_comptables_FR7612345000019876543210987_C12_20240205_101502.csv");
    ASSERT_EQ(filesIn(outDir(), QStringLiteral("*.csv")), QStringList{name});
    EXPECT_TRUE(sameAsGolden(outDir() + name, QStringLiteral("export/cartes_comptables.csv")));

    SqlQuery q(db(), QStringLiteral("SELECT format_export, type_export, compte_id, iban, nb_ecritures_exportees, "
                                    "total_debit_exporte, total_credit_exporte, date_debut_export, "
                                    "date_fin_export FROM T_EXPORTS"));
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), QStringLiteral("CSV-COMPTA-CB"));
    EXPECT_EQ(q.text(1), QStringLiteral("EXPORT"));
    EXPECT_EQ(q.value(2).toLongLong(), 12);
    EXPECT_EQ(q.text(3), kCarteA);
    EXPECT_EQ(q.value(4).toInt(), 2);
    // Debit total 45.9 comes from the payment, credit 10.0 from the refund.
    EXPECT_DOUBLE_EQ(q.value(5).toDouble(), 45.9);
    EXPECT_DOUBLE_EQ(q.value(6).toDouble(), 10.0);
    // The date range runs from 2024-01-04 to 2024-01-10, the zero line's date, even though that
    // line is not written.
    EXPECT_EQ(q.text(7), QStringLiteral("2024-01-04"));
    EXPECT_EQ(q.text(8), QStringLiteral("2024-01-10"));
    // The zero-amount line is not written and not marked.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE format_dernier_export = "
                                   "'CSV-COMPTA-CB' AND nb_exports = 1")),
              2);
    // Lignes_comptables=4 because each of the two entries gives two accounting lines.
    EXPECT_EQ(lastLog(QStringLiteral("OK")),
              QStringLiteral("Fichier=") + outDir() + name
                  + QStringLiteral(" Carte_id=12 IBAN=") + kCarteA
                  + QStringLiteral(" Account_id=acc-12 Ecritures=2 Lignes_comptables=4"));
}

// A card label comes from the merchant: one a spreadsheet would take for a formula is
// written as text; dates and amounts keep their values (read back by Calc in French).
TEST_F(CardAccountingExportTest, LabelsThatReadAsFormulasAreWrittenAsText)
{
    // The semicolon inside the label is the CSV separator: the expected output shows it dropped,
    // giving "'=SOMME(12)".
    addCard(QStringLiteral("cb-1"), kCarteA, 12, QStringLiteral("2024-01-04"), -45.9,
            QStringLiteral("=SOMME(1;2)"));
    auto refund = ecriture(QStringLiteral("cb-2"), kCarteA, QStringLiteral("2024-01-09"), 10.0,
                           QStringLiteral("-remboursement"));
    refund.compte_id = 12;
    refund.account_type = QStringLiteral("card");
    refund.currency_code = QStringLiteral("@EUR");
    addEcriture(refund);
    int files = 0;
    ASSERT_EQ(run(files), 2);
    const QString fichier = outDir() + filesIn(outDir(), QStringLiteral("*.csv")).value(0);
    QFile file(fichier);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 5);
    // Columns: date as dd/MM/yyyy, journal, account 4711100, an empty column, the reference, the
    // label, debit, credit with a decimal comma, two empty columns, then currency; each leading
    // "=", "-" or "@" gets an apostrophe.
    EXPECT_EQ(lines[1],
              QStringLiteral(
                  "\"04/01/2024\";\"BA\";\"4711100\";;\"CB-1\";\"'=SOMME(12)\";\"45,90\";\"\";;;\"EUR\""));
    EXPECT_EQ(
        lines[4],
        QStringLiteral(
            "\"09/01/2024\";\"BA\";\"4711100\";;\"CB-2\";\"'-remboursement\";\"\";\"10,00\";;;\"'@EUR\""));

    // Runs the external reader script on the file with the argument shown; it returns the sheets
    // "brut" and "rogne" as JSON rows of typed cells.
    const QJsonObject feuilles
        = lireAvec(QStringLiteral("calc_read.py"), fichier, { QStringLiteral("1036") });
    for (const QString &nom : { QStringLiteral("brut"), QStringLiteral("rogne") }) {
        const QJsonArray lignes = feuilles.value(nom).toArray();
        ASSERT_GE(lignes.size(), 5) << nom.toStdString();
        // No cell in any row of either sheet may come back as a formula.
        for (const QJsonValue &ligne : lignes) {
            for (const QJsonValue &cellule : ligne.toArray())
                EXPECT_NE(cellule[QStringLiteral("type")].toString(), QStringLiteral("formule"))
                    << nom.toStdString() << ": "
                    << cellule[QStringLiteral("valeur")].toString().toStdString();
        }
        struct Attendu
        {
            int ligne;
            const char *date;
            const char *libelle;
            int colonneMontant;
        };
        // The payment's amount sits in the debit column (6) and the refund's in the credit column
        // (7); the date cell must read as a real date in ISO form.
        for (const Attendu &a : { Attendu{ 1, "2024-01-04", "'=SOMME(12)", 6 },
                                  Attendu{ 4, "2024-01-09", "'-remboursement", 7 } }) {
            const QJsonArray c = lignes.at(a.ligne).toArray();
            EXPECT_EQ(c[0][QStringLiteral("type")].toString(), QStringLiteral("date")) << a.libelle;
            EXPECT_EQ(c[0][QStringLiteral("valeur")].toString(), QLatin1String(a.date)) << a.libelle;
            EXPECT_EQ(c[5][QStringLiteral("valeur")].toString(), QLatin1String(a.libelle));
            EXPECT_EQ(c[a.colonneMontant][QStringLiteral("type")].toString(), QStringLiteral("nombre"))
                << a.libelle;
        }
        // The amounts must keep their numeric values, 45.9 and 10.0, once read back with the
        // decimal comma.
        EXPECT_DOUBLE_EQ(lignes.at(1)[6][QStringLiteral("valeur")].toDouble(), 45.9);
        EXPECT_DOUBLE_EQ(lignes.at(4)[7][QStringLiteral("valeur")].toDouble(), 10.0);
    }
}

// Card 12 has one line, card 13 two, and card 14 only a zero amount, so 3 entries go into 2 files
// and no file is made for card 14.
TEST_F(CardAccountingExportTest, OneFilePerCardAccountAndNoneForZeroAmounts)
{
    addCard(QStringLiteral("a1"), kCarteA, 12, QStringLiteral("2024-01-04"), -5.0);
    addCard(QStringLiteral("b1"), kCarteB, 13, QStringLiteral("2024-01-05"), -6.0);
    addCard(QStringLiteral("b2"), kCarteB, 13, QStringLiteral("2024-01-06"), 2.5);
    addCard(QStringLiteral("z1"), QStringLiteral("FR76ZERO"), 14, QStringLiteral("2024-01-06"), 0.0);
    int files = 0;
    // Journal "CB" and account "58" are the shortest values the validators accept.
    EXPECT_EQ(run(files, QStringLiteral("CB"), QStringLiteral("58")), 3);
    EXPECT_EQ(files, 2);
    EXPECT_EQ(filesIn(outDir(), QStringLiteral("*.csv")),
              (QStringList{QStringLiteral("cartes_comptables_") + kCarteA + QStringLiteral("_C12_20240205_101502.csv"),
                           QStringLiteral("cartes_comptables_") + kCarteB + QStringLiteral("_C13_20240205_101502.csv")}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS WHERE format_export = 'CSV-COMPTA-CB'")), 2);
}

// With no IBAN, account_id "acc-12" names the file; with no IBAN and a blank account_id, the name
// falls back to "CARTE".
TEST_F(CardAccountingExportTest, FileIdentifierFallsBackToAccountIdThenCarte)
{
    addCard(QStringLiteral("a1"), QString(), 12, QStringLiteral("2024-01-04"), -5.0);
    auto nothing = ecriture(QStringLiteral("b1"), QString(), QStringLiteral("2024-01-05"), -6.0);
    nothing.compte_id = 13;
    nothing.account_type = QStringLiteral("card");
    nothing.account_id = QStringLiteral("  ");
    addEcriture(nothing);
    int files = 0;
    EXPECT_EQ(run(files), 2);
    EXPECT_EQ(filesIn(outDir(), QStringLiteral("*.csv")),
              (QStringList{QStringLiteral("cartes_comptables_CARTE_C13_20240205_101502.csv"),
                           QStringLiteral("cartes_comptables_acc-12_C12_20240205_101502.csv")}));
}

// Each invalid option throws ExportError before any file or T_EXPORTS row exists.
TEST_F(CardAccountingExportTest, InvalidOptionsWriteNothing)
{
    addCard(QStringLiteral("a1"), kCarteA, 12, QStringLiteral("2024-01-04"), -5.0);
    int files = 0;
    EXPECT_THROW(run(files, QStringLiteral("AC HAT")), ExportError);
    EXPECT_THROW(run(files, QStringLiteral("BA"), QStringLiteral("512000")), ExportError);
    EXPECT_TRUE(filesIn(outDir(), QStringLiteral("*")).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);
}

TEST_F(CardAccountingExportTest, NothingLoadedWritesNothing)
{
    // Preset to 5 to show that the exporter resets the count to 0 when nothing is loaded.
    int files = 5;
    EXPECT_EQ(run(files), 0);
    EXPECT_EQ(files, 0);
}

TEST_F(CardAccountingExportTest, AFailingRecordIsLoggedAndDeliversNoFileOfTheRun)
{
    addCard(QStringLiteral("a1"), kCarteA, 12, QStringLiteral("2024-01-04"), -5.0);
    addCard(QStringLiteral("b1"), kCarteB, 13, QStringLiteral("2024-01-05"), -6.0);
    // The trigger fails only the T_EXPORTS insert for card account 13, after card 12 has been
    // processed.
    creerPanne(db(), QStringLiteral("panne"), QStringLiteral("T_EXPORTS"), QStringLiteral("BEFORE INSERT"),
               QStringLiteral("NEW.compte_id = 13"), QStringLiteral("panne simulee"));
    int files = 0;
    EXPECT_ANY_THROW(run(files));
    // The file for card 13 must not exist.
    const QString second = outDir() + QStringLiteral("cartes_comptables_") + kCarteB
        + QStringLiteral("_C13_20240205_101502.csv");
    EXPECT_FALSE(QFile::exists(second));
    // The failure is logged as ECHEC with the cancellation prefix followed by the trigger's
    // message.
    EXPECT_TRUE(
        lastLog(QStringLiteral("ECHEC"))
            .startsWith(QStringLiteral("Export comptable des cartes annule, aucun fichier livre : ")));
    EXPECT_TRUE(lastLog(QStringLiteral("ECHEC")).contains(QStringLiteral("panne simulee")));
    // Neither account is recorded or marked, and no file of the run is left.
    EXPECT_TRUE(filesIn(outDir(), QStringLiteral("*")).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE nb_exports > 0")), 0);
}

} // namespace
