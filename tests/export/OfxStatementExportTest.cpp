/*
 * Checks the OFX statement export from stored lines to files read back. Each test adds lines
 * through the fixture, loads them into the export table with load, writes them with exportOfx,
 * then reads the result with libofx through OfxReadBack and, in some tests, with external readers
 * through lireAvec or against a golden file. Queries on T_EXPORTS and T_ECRITURES check that each
 * file is recorded and each written line stamped. Other cases cover failure returns, one file per
 * IBAN, a run undone by one failing record, and control characters in labels and account codes.
 */
#include "export/ExportTestBase.h"
#include "export/GoldenFile.h"
#include "export/LecteurExterne.h"
#include "export/OfxReadBack.h"

#include "export/DeviseReleve.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"
#include "export/LibelleReleve.h"
#include "export/OfxStatementExport.h"
#include "support/PanneSimulee.h"

#include <QFile>
#include <QJsonArray>

namespace {

using EcrituresFixture::ecriture;

// Three IBANs, each giving its own statement file; the file names are built from them.
const QString kIbanA = QStringLiteral("FR7630004000031234567890143");
const QString kIbanB = QStringLiteral("FR7610107001011234567890129");
const QString kIbanC = QStringLiteral("FR7614410000011234567890163");

// A stored line and what every reader must read back from the file.
struct LigneLue
{
    const char *id;
    const char *montant; // as written, with the currency's decimals
    QString banque; // provider_description
    QString bridge; // description
    const char *type; // operation_type
    QString libelle; // the label read back (MEMO; NAME is its first 32 characters)
};

// Turns a reader's JSON array into a QStringList; a value that is not an array gives an empty list
// and an item that is not a string gives an empty string, so a missing field fails the comparison
// instead of stopping the test.
QStringList texts(const QJsonValue &AValue)
{
    QStringList out;
    for (const QJsonValue &v : AValue.toArray())
        out << v.toString();
    return out;
}

class OfxStatementExportTest : public ExportTestBase
{
protected:
    // Loads every stored line with empty filters and false for already exported lines, returning
    // the count placed in the export table.
    int load()
    {
        ExportSelection selection(dm());
        return selection.ChargerExportEnMemTable({}, {}, {}, {}, false, QStringLiteral("NOCARD"));
    }

    // A null folder means outDir(); any other string, blank ones included, is passed on as given.
    // The result is the count of lines written, 0 when nothing was loaded and -1 on failure, with
    // files and error filled through the references.
    int exportOfx(int &files, QString &error, const QString &folder = {},
                  const QString &type = QStringLiteral("EXPORT"))
    {
        return ExportUtils::ExporterRelevesOFXSilencieux(db(), dm().exports().FDMemTableExport,
                                                         folder.isNull() ? outDir() : folder, type,
                                                         dm().user_courant_login(), files, error, clock);
    }

    // A debit of 30 and a credit of 50 on a savings account; labels that need escaping
    // and cutting.
    void addStatement()
    {
        auto debit = ecriture(QStringLiteral("tx-2001"), kIbanA, QStringLiteral("2024-01-03"), -30.0,
                              QStringLiteral("Bridge label"));
        // The spaces around it are trimmed, and &, < and > must come back unescaped in NAME, as
        // the golden test checks.
        debit.provider_description = QStringLiteral("  CB M&S <Paris> 02/01  ");
        debit.account_type = QStringLiteral("Savings");
        addEcriture(debit);
        auto credit = ecriture(QStringLiteral("tx-2002"), kIbanA, QStringLiteral("2024-01-20"), 50.0,
                               QStringLiteral("VIR SEPA REÇU DE SOCIÉTÉ GÉNÉRALE POUR01"));
        // With no provider description the 40-character description becomes the label, longer than
        // the 32 characters NAME keeps.
        credit.provider_description = QString();
        credit.account_type = QStringLiteral("Savings");
        addEcriture(credit);
    }

    // A file is readable when libofx reports no error, one statement, the given number of
    // transactions and both DTSTART and DTEND.
    void expectReadable(const QString &path, std::size_t transactions)
    {
        const OfxReadBack r = OfxReadBack::read(path);
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(r.statements, 1);
        EXPECT_EQ(r.amounts.size(), transactions);
        EXPECT_TRUE(r.periodGiven);
    }
};

TEST_F(OfxStatementExportTest, StatementMatchesGoldenFileAndReadsBack)
{
    addStatement();
    ASSERT_EQ(load(), 2);
    int files = -1;
    // error starts non-empty so the check below shows that a successful run clears it.
    QString error = QStringLiteral("x");
    // Two lines written, in one file since both share kIbanA.
    EXPECT_EQ(exportOfx(files, error), 2);
    EXPECT_EQ(files, 1);
    EXPECT_TRUE(error.isEmpty());

    // The name joins the IBAN with the stamp taken from the clock passed to the export.
    const QString name = QStringLiteral("releve_FR7630004000031234567890143_20240205_101502.ofx");
    ASSERT_EQ(filesIn(outDir(), QStringLiteral("*.ofx")), QStringList{ name });
    EXPECT_TRUE(sameAsGolden(outDir() + name, QStringLiteral("export/statement.ofx")));

    const OfxReadBack r = OfxReadBack::read(outDir() + name);
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(r.statements, 1);
    EXPECT_TRUE(r.periodGiven);
    // Only the right end is compared, so a prefix libofx may put before the account id does not
    // matter.
    EXPECT_EQ(r.accountId.right(kIbanA.size()), kIbanA);
    ASSERT_EQ(r.amounts.size(), 2u);
    EXPECT_DOUBLE_EQ(r.amounts[0], -30.0);
    EXPECT_DOUBLE_EQ(r.amounts[1], 50.0);
    ASSERT_TRUE(r.ledgerBalance.has_value());
    // 20 is the sum of the two lines, -30 and 50.
    EXPECT_DOUBLE_EQ(*r.ledgerBalance, 20.0);
    EXPECT_EQ(r.fitids, (QStringList{ QStringLiteral("tx-2001"), QStringLiteral("tx-2002") }));
    EXPECT_EQ(r.names[0], QStringLiteral("CB M&S <Paris> 02/01"));
    // 40 characters: 32 in the name, all of them in the memo.
    EXPECT_EQ(r.names[1], QStringLiteral("VIR SEPA REÇU DE SOCIÉTÉ GÉNÉRAL"));
    EXPECT_EQ(r.memos[1], QStringLiteral("VIR SEPA REÇU DE SOCIÉTÉ GÉNÉRALE POUR01"));

    // One T_EXPORTS row for the one file: the debit and credit totals are kept apart as positive
    // sums, and the period runs from the first booking date to the last.
    SqlQuery q(db(),
               QStringLiteral("SELECT format_export, type_export, nb_ecritures_exportees, "
                              "total_debit_exporte, total_credit_exporte, date_debut_export, "
                              "date_fin_export, fichier_genere FROM T_EXPORTS"));
    q.exec();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.text(0), QStringLiteral("OFX"));
    EXPECT_EQ(q.text(1), QStringLiteral("EXPORT"));
    EXPECT_EQ(q.value(2).toInt(), 2);
    EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 30.0);
    EXPECT_DOUBLE_EQ(q.value(4).toDouble(), 50.0);
    EXPECT_EQ(q.text(5), QStringLiteral("2024-01-03"));
    EXPECT_EQ(q.text(6), QStringLiteral("2024-01-20"));
    EXPECT_EQ(q.text(7), outDir() + name);
    EXPECT_FALSE(q.next());
    // Each written line is stamped with the format, an export count of one and the current user's
    // login.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE format_dernier_export = 'OFX' "
                                   "AND nb_exports = 1 AND user_export = 'COMPTABLE'")),
              2);
}

TEST_F(OfxStatementExportTest, ReaderRejectsAListWithoutItsPeriod)
{
    // The check above can fail: the same statement without DTSTART and DTEND is an error.
    QFile golden(QStringLiteral(TRESOLINE_TEST_DATA_DIR "/export/statement.ofx"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    QByteArray text = golden.readAll();
    // The removals must match the golden file's exact bytes, CRLF included; if either matched
    // nothing the copy would keep its period and the expectation below would fail.
    text.replace("<DTSTART>20240103120000</DTSTART>\r\n", "");
    text.replace("<DTEND>20240120120000</DTEND>\r\n", "");
    const QString path = home() + QStringLiteral("sans_periode.ofx");
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(text);
    copy.close();
    EXPECT_FALSE(OfxReadBack::read(path).errors.isEmpty());
}

TEST_F(OfxStatementExportTest, TwoIbansGiveTwoFiles)
{
    addEcriture(ecriture(QStringLiteral("a"), kIbanA, QStringLiteral("2024-01-05"), -20.0));
    auto b1 = ecriture(QStringLiteral("b1"), kIbanB, QStringLiteral("2024-01-06"), 7.0);
    // kIbanB's lines get compte_id 2, which the T_EXPORTS query below uses to find their run.
    b1.compte_id = 2;
    addEcriture(b1);
    auto b2 = ecriture(QStringLiteral("b2"), kIbanB, QString(), -1.25); // no date: today
    b2.compte_id = 2;
    addEcriture(b2);
    // A line with no IBAN: load counts it among the 4, but the export writes only 3.
    addEcriture(ecriture(QStringLiteral("orpheline"), QString(), QStringLiteral("2024-01-06"), -3.0));
    ASSERT_EQ(load(), 4);

    int files = 0;
    QString error;
    // The folder is taken trimmed of its outer spaces, so the files are found under outDir()/ofx/.
    EXPECT_EQ(exportOfx(files, error, QStringLiteral(" ") + outDir() + QStringLiteral("ofx "),
                        QStringLiteral("REEXPORT")),
              3);
    EXPECT_EQ(files, 2);
    const QString folder = outDir() + QStringLiteral("ofx/");
    const QStringList names = filesIn(folder, QStringLiteral("releve_*.ofx"));
    ASSERT_EQ(names.size(), 2);
    // The test takes the first name to be kIbanB's file, whose IBAN sorts before kIbanA's, holding
    // two transactions; the second, kIbanA's, holds one.
    expectReadable(folder + names[0], 2);
    expectReadable(folder + names[1], 1);
    const OfxReadBack b = OfxReadBack::read(folder + names[0]);
    // 5.75 = 7 - 1.25, the sum of kIbanB's two lines.
    EXPECT_DOUBLE_EQ(b.ledgerBalance.value_or(0), 5.75);

    // One record per file, each with the REEXPORT type given to the export.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS WHERE format_export = 'OFX' "
                                   "AND type_export = 'REEXPORT'")),
              2);
    // b2 had no date, so it took the clock's day and ends kIbanB's period on 2024-02-05.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS WHERE compte_id = 2 AND "
                                   "date_fin_export = '2024-02-05'")),
              1);
    // The line without IBAN is neither written nor marked.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE nb_exports > 0")), 3);
}

TEST_F(OfxStatementExportTest, FailuresComeBackAsMinusOne)
{
    int files = 0;
    QString error;
    EXPECT_EQ(exportOfx(files, error), 0); // nothing loaded
    EXPECT_TRUE(error.isEmpty());

    addEcriture(ecriture(QStringLiteral("a"), kIbanA, QStringLiteral("2024-01-05"), -20.0));
    load();
    // A blank folder is refused before anything is written.
    EXPECT_EQ(exportOfx(files, error, QStringLiteral("  ")), -1);
    EXPECT_EQ(error, QStringLiteral("Repertoire de destination obligatoire"));

    // A plain file named fichier stands where a folder is needed, so fichier/ofx cannot be
    // created.
    QFile blocker(home() + QStringLiteral("fichier"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString below = home() + QStringLiteral("fichier/ofx");
    EXPECT_EQ(exportOfx(files, error, below), -1);
    EXPECT_EQ(error, QStringLiteral("Repertoire de destination inaccessible : ") + below);

    // An invalid database handle gives -1 and the SQLite message.
    EXPECT_EQ(ExportUtils::ExporterRelevesOFXSilencieux(QSqlDatabase(), dm().exports().FDMemTableExport,
                                                        outDir(), QStringLiteral("EXPORT"), {}, files, error,
                                                        clock),
              -1);
    EXPECT_EQ(error, QStringLiteral("Base SQLite non connectee"));
    {
        // A database server's connection lost says so in its own name.
        const QSqlDatabase serveur = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("perdue"));
        EXPECT_EQ(ExportUtils::ExporterRelevesOFXSilencieux(serveur, dm().exports().FDMemTableExport, outDir(),
                                                            QStringLiteral("EXPORT"), {}, files, error, clock),
                  -1);
        EXPECT_EQ(error, QStringLiteral("Base PostgreSQL non connectee"));
    }
    // Removed only after the scope closes, once no QSqlDatabase object refers to the connection
    // any more.
    QSqlDatabase::removeDatabase(QStringLiteral("perdue"));
    // None of the failing runs left a record.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);
}

TEST_F(OfxStatementExportTest, AFailingRecordLeavesNoFileOfTheRun)
{
    auto b = ecriture(QStringLiteral("b1"), kIbanB, QStringLiteral("2024-01-06"), 7.0);
    b.compte_id = 2;
    addEcriture(b);
    addEcriture(ecriture(QStringLiteral("a1"), kIbanA, QStringLiteral("2024-01-05"), -20.0));
    load();
    // Makes the T_EXPORTS insert fail with the message panne simulee when the row's iban is
    // kIbanA, while kIbanB's row is allowed.
    creerPanne(db(), QStringLiteral("panne"), QStringLiteral("T_EXPORTS"), QStringLiteral("BEFORE INSERT"),
               QStringLiteral("NEW.iban = '") + kIbanA + QStringLiteral("'"),
               QStringLiteral("panne simulee"));
    int files = 0;
    QString error;
    EXPECT_EQ(exportOfx(files, error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("panne simulee"))) << error.toStdString();
    // One failing record undoes the whole run: no record, no file and no stamped line, kIbanB's
    // included.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);
    EXPECT_TRUE(QDir(outDir()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE nb_exports > 0")), 0);

    retirerPanne(db(), QStringLiteral("panne"), QStringLiteral("T_EXPORTS"));
    // With the failure removed the same loaded lines export in full, showing the failed run left
    // them unstamped.
    EXPECT_EQ(exportOfx(files, error), 2) << error.toStdString();
    EXPECT_EQ(files, 2);
    EXPECT_EQ(QDir(outDir()).entryList({ QStringLiteral("*.ofx") }, QDir::Files).size(), 2);
}

TEST(LibelleReleveTest, ControlCharactersBecomeSpacesAndNothingElseChanges)
{
    // Each case pairs an input with what SansControles must return. The NUL case is built with
    // fromUtf16 and an explicit length of 8 so the U+0000 stays inside the string; CR LF gives two
    // spaces since each control character becomes one.
    const struct
    {
        QString texte;
        QString attendu;
    } cas[] = {
        { QStringLiteral("VIR\tSEPA"), QStringLiteral("VIR SEPA") },
        { QStringLiteral("A\r\nB\nC\rD"), QStringLiteral("A  B C D") },
        { QString::fromUtf16(u"NUL\u0000\u001fFIN", 8), QStringLiteral("NUL  FIN") },
        { QStringLiteral("DEL\u007fC1\u0080\u0085\u009f."), QStringLiteral("DEL C1   .") },
        // Not control characters: kept as they are.
        { QStringLiteral("\u00a0Société & Cie < > € \u2028 ~"),
          QStringLiteral("\u00a0Société & Cie < > € \u2028 ~") },
        { QString(), QString() },
    };
    for (const auto &c : cas)
        EXPECT_EQ(LibelleReleve::SansControles(c.texte), c.attendu) << c.texte.toStdString();
}

TEST_F(OfxStatementExportTest, EveryReaderReadsLabelsAmountsAndCurrencyAsStored)
{
    const QString vide;
    // Four accounts in four currencies, 20 lines in all. When the provider description is empty or
    // only blanks and control characters, the description is the label; when both are empty, a
    // label follows from the operation type, Operation bancaire for instant_payment or no type. In
    // eur-controls every control character becomes a space and the trailing one is trimmed.
    const std::vector<std::pair<QString, std::vector<LigneLue>>> comptes = {
        { QStringLiteral("EUR"),
          {
              { "eur-card", "-12.34", vide, vide, "card", QStringLiteral("Paiement par carte") },
              { "eur-transfer", "1500.00", vide, vide, "transfer", QStringLiteral("Virement") },
              { "eur-dd", "-45.60", vide, vide, "direct_debit", QStringLiteral("Prelevement") },
              { "eur-fee", "-3.50", vide, vide, "bank_fee", QStringLiteral("Frais bancaires") },
              { "eur-cash", "-60.00", vide, vide, "withdrawal", QStringLiteral("Retrait d'especes") },
              { "eur-check", "-250.00", vide, vide, "check", QStringLiteral("Cheque") },
              { "eur-deposit", "300.00", vide, vide, "deposit", QStringLiteral("Versement d'especes") },
              { "eur-loan", "-812.47", vide, vide, "loan_repayment", QStringLiteral("Echeance de pret") },
              { "eur-other", "-1.00", vide, vide, "instant_payment", QStringLiteral("Operation bancaire") },
              { "eur-none", "0.01", vide, vide, "", QStringLiteral("Operation bancaire") },
              { "eur-blank", "-7.00", QStringLiteral(" \t\r\n\x01 "), QStringLiteral("Loyer janvier"), "",
                QStringLiteral("Loyer janvier") },
              { "eur-controls", "-8.00", QStringLiteral("VIR\tSEPA\r\nLOYER\x7f\u0085FEVRIER\x02"), vide,
                "transfer", QStringLiteral("VIR SEPA  LOYER  FEVRIER") },
              { "eur-entities", "99.99", QStringLiteral("Dupont & Fils <SARL> > Frères"), vide, "transfer",
                QStringLiteral("Dupont & Fils <SARL> > Frères") },
              { "eur-long", "-1234.56",
                QStringLiteral("Prélèvement échéance crédit-bail Citroën Berlingo n° 42 œuvre à Noël"), vide,
                "direct_debit",
                QStringLiteral("Prélèvement échéance crédit-bail Citroën Berlingo n° 42 œuvre à Noël") },
          } },
        { QStringLiteral("XPF"),
          {
              { "xpf-debit", "-1500", QStringLiteral("Boulangerie Papeete"), vide, "card",
                QStringLiteral("Boulangerie Papeete") },
              { "xpf-credit", "250000", vide, vide, "transfer", QStringLiteral("Virement") },
          } },
        { QStringLiteral("USD"),
          {
              { "usd-debit", "-12.50", vide, QStringLiteral("Coffee & Co"), "card",
                QStringLiteral("Coffee & Co") },
              { "usd-credit", "1000.05", vide, vide, "", QStringLiteral("Operation bancaire") },
          } },
        { QStringLiteral("TND"),
          {
              { "tnd-debit", "-1.250", QStringLiteral("Souk"), vide, "card", QStringLiteral("Souk") },
              { "tnd-credit", "1234.567", vide, vide, "deposit", QStringLiteral("Versement d'especes") },
          } },
    };
    // ibans[c] goes with comptes[c]; the fourth IBAN is used only here.
    const QStringList ibans = { kIbanA, kIbanB, kIbanC, QStringLiteral("FR7630004000010000098765432") };
    for (std::size_t c = 0; c < comptes.size(); ++c) {
        // Lines are dated 1, 2, 3 January and on in their listed order, rebuilt the same way below
        // for the expected dates.
        int jour = 1;
        for (const LigneLue &l : comptes[c].second) {
            // The amount is parsed from the same text the readers must print back, e.g. -1.250 for
            // TND.
            auto e = ecriture(QString::fromLatin1(l.id), ibans[int(c)],
                              QDate(2024, 1, jour++).toString(Qt::ISODate), QByteArray(l.montant).toDouble(),
                              l.bridge);
            e.compte_id = qint64(c) + 1;
            e.provider_description = l.banque;
            e.currency_code = comptes[c].first;
            e.operation_type = QString::fromLatin1(l.type);
            addEcriture(e);
        }
    }
    ASSERT_EQ(load(), 20);
    int files = 0;
    QString error;
    ASSERT_EQ(exportOfx(files, error), 20) << error.toStdString();

    for (std::size_t c = 0; c < comptes.size(); ++c) {
        const QString &devise = comptes[c].first;
        SCOPED_TRACE(devise.toStdString());
        const QString fichier
            = outDir() + QStringLiteral("releve_") + ibans[int(c)] + QStringLiteral("_20240205_101502.ofx");
        QStringList ids, montants, dates, noms, memos;
        int jour = 1;
        for (const LigneLue &l : comptes[c].second) {
            ids << QString::fromLatin1(l.id);
            montants << QString::fromLatin1(l.montant);
            dates << QDate(2024, 1, jour++).toString(Qt::ISODate);
            // NAME is the first 32 characters of the label, trimmed; MEMO is the whole label.
            noms << l.libelle.left(32).trimmed();
            memos << l.libelle;
        }

        const OfxReadBack libofx = OfxReadBack::read(fichier);
        EXPECT_TRUE(libofx.errors.isEmpty()) << libofx.errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(libofx.currency, devise);
        EXPECT_EQ(libofx.accountId.right(ibans[int(c)].size()), ibans[int(c)]);
        QStringList montantsLibofx, datesLibofx;
        for (std::size_t i = 0; i < libofx.amounts.size(); ++i) {
            // libofx gives doubles, so each is printed with the currency's decimal count before
            // the text comparison: 0 decimals turn -1500 for XPF into -1500, 3 turn -1.25 for TND
            // into -1.250.
            montantsLibofx << QString::number(libofx.amounts[i], 'f', DeviseReleve::Decimales(devise));
            datesLibofx << libofx.dates[i].toString(Qt::ISODate);
        }
        EXPECT_EQ(montantsLibofx, montants);
        EXPECT_EQ(datesLibofx, dates);
        EXPECT_EQ(libofx.fitids, ids);
        EXPECT_EQ(libofx.names, noms);
        EXPECT_EQ(libofx.memos, memos);

        const QJsonObject ofxparse = lireAvec(QStringLiteral("ofxparse_read.py"), fichier);
        // Upper-cased first, so only the case of ofxparse's currency may differ.
        EXPECT_EQ(ofxparse.value(QStringLiteral("currency")).toString().toUpper(), devise);
        // Compared whole here, unlike libofx's accountId.
        EXPECT_EQ(ofxparse.value(QStringLiteral("account")).toString(), ibans[int(c)]);
        EXPECT_EQ(texts(ofxparse.value(QStringLiteral("amounts"))), montants);
        EXPECT_EQ(texts(ofxparse.value(QStringLiteral("dates"))), dates);
        EXPECT_EQ(texts(ofxparse.value(QStringLiteral("ids"))), ids);
        EXPECT_EQ(texts(ofxparse.value(QStringLiteral("names"))), noms);
        EXPECT_EQ(texts(ofxparse.value(QStringLiteral("memos"))), memos);

        const QJsonObject ofxjs = lireAvec(QStringLiteral("ofx_js_read.mjs"), fichier);
        EXPECT_EQ(ofxjs.value(QStringLiteral("currency")).toString(), devise);
        EXPECT_EQ(ofxjs.value(QStringLiteral("account")).toString(), ibans[int(c)]);
        EXPECT_EQ(texts(ofxjs.value(QStringLiteral("amounts"))), montants);
        QStringList datesOfxJs;
        // This reader gives OFX date text; its first eight characters, yyyyMMdd, are turned into
        // ISO dates.
        for (const QString &d : texts(ofxjs.value(QStringLiteral("dates"))))
            datesOfxJs << QDate::fromString(d.left(8), QStringLiteral("yyyyMMdd")).toString(Qt::ISODate);
        EXPECT_EQ(datesOfxJs, dates);
        EXPECT_EQ(texts(ofxjs.value(QStringLiteral("ids"))), ids);
        EXPECT_EQ(texts(ofxjs.value(QStringLiteral("names"))), noms);
        EXPECT_EQ(texts(ofxjs.value(QStringLiteral("memos"))), memos);
    }
}

} // namespace

namespace {

// Found by fuzzing: the account's texts went raw into the OFX header.
TEST_F(OfxStatementExportTest, ControlCharactersOfTheAccountsCodesBecomeSpaces)
{
    // The id's literal is split after \x01 so the 1 is not read into the hex escape; the NUL after
    // FR76 is a QChar put inside the IBAN, and the currency code holds a form feed.
    auto e = ecriture(QStringLiteral("tx\x01" "1"), QString(QLatin1Char('\0')).prepend(QStringLiteral("FR76")) + QStringLiteral("30004000031234567890143"),
                      QStringLiteral("2024-01-05"), -20.0);
    e.currency_code = QStringLiteral("EU\x0cR");
    addEcriture(e);
    ASSERT_EQ(load(), 1);
    int files = 0;
    QString error;
    ASSERT_EQ(exportOfx(files, error), 1) << error.toStdString();
    const QStringList written = QDir(outDir()).entryList({ QStringLiteral("*.ofx") }, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    QFile f(outDir() + written.first());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray contenu = f.readAll();
    // Fails on any byte below 0x20 other than CR and LF, or on DEL.
    EXPECT_FALSE(std::any_of(contenu.begin(), contenu.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\r' && c != '\n') || u == 0x7F;
    }));
    // The NUL became one space inside ACCTID.
    EXPECT_TRUE(contenu.contains("<ACCTID>FR76 30004000031234567890143</ACCTID>"));
    // The file's name too: a NUL in it cut it short, without its extension.
    EXPECT_TRUE(written.first().startsWith(QStringLiteral("releve_FR76_30004000031234567890143_")))
        << written.first().toStdString();
    // The \x01 of the id became a space too.
    EXPECT_TRUE(contenu.contains("<FITID>tx 1</FITID>"));
    // An independent reader takes the file whole.
    const QJsonObject ofxparse = lireAvec(QStringLiteral("ofxparse_read.py"), outDir() + written.first());
    EXPECT_EQ(ofxparse.value(QStringLiteral("account")).toString(), QStringLiteral("FR76 30004000031234567890143"));
    EXPECT_EQ(texts(ofxparse.value(QStringLiteral("ids"))), QStringList{ QStringLiteral("tx 1") });
}

} // namespace
