// The statement writers fed with hostile stored lines: transactions stored as the
// synchronisation stores them (labels with control characters, quotes, "<&>", very long
// texts, odd currencies and IBANs, dates at the edges, amounts up to ±1e13), loaded by
// the export selection, then written as CAMT.053, CFONB 120, OFX and CSV. Each file
// written must stay well formed for its readers:
// - CAMT: XML that QXmlStreamReader reads without error;
// - CFONB: records of exactly 120 printable ASCII characters, each followed by CR LF,
//   of codes 01, 04, 05 and 07 only;
// - OFX: every tag opened is closed, in order; no control character but CR LF;
// - CSV: the header, then records of exactly 10 fields split on ";" (the writer quotes
//   nothing).
#include "FuzzHome.h"
#include "db/DbTransaction.h"
#include "export/Camt053Export.h"
#include "export/Cfonb120Export.h"
#include "export/CsvStatementExport.h"
#include "export/EcrituresFixture.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"
#include "export/OfxStatementExport.h"
#include "export/ReleveCompte.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QXmlStreamReader>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

namespace {

// This name is passed to every check in the file, to mark the failure reports.
const char *const kCible = "fuzz_statement_writers";

// Consumes up to AMax bytes and decodes them as UTF-8. Only a non-empty text costs the extra draw
// of 0..15, and value 0 makes it long. Example: "ab" is repeated 2000/2+1 = 1001 times, giving
// 2002 characters. Any non-empty text ends just over 2000 characters.
QString texte(FuzzedDataProvider &AEntree, std::size_t AMax)
{
    const std::string octets = AEntree.ConsumeRandomLengthString(AMax);
    QString t = QString::fromUtf8(octets.data(), static_cast<qsizetype>(octets.size()));
    // Now and then a very long text: the same again many times.
    if (!t.isEmpty() && AEntree.ConsumeIntegralInRange(0, 15) == 0)
        t = t.repeated(static_cast<qsizetype>(2000 / t.size()) + 1);
    return t;
}

// The texts of an account or a transaction other than its labels (IBAN, ids, account
// type, currency, operation type): control characters and ";" included.
QString code(FuzzedDataProvider &AEntree, std::size_t AMax)
{
    // Same draws as texte, long repetition included, because it simply delegates.
    return texte(AEntree, AMax);
}

// The index is drawn from 0 to N inclusive, and N stands for "none of the list". Example: with
// kIbans (N = 5), draws 0..4 pick a listed IBAN and draw 5 consumes a fuzzed code of up to AMax
// bytes.
template <std::size_t N>
QString choix(FuzzedDataProvider &AEntree, const std::array<const char *, N> &AValeurs, std::size_t AMax)
{
    const std::size_t i = AEntree.ConsumeIntegralInRange<std::size_t>(0, N);
    return i < N ? QString::fromUtf8(AValeurs[i]) : code(AEntree, AMax);
}

// The first IBAN appears twice, so it comes up on 2 of the 6 possible draws and lines often share
// one account. The last entry is the same kind of number written with spaces.
const std::array<const char *, 5> kIbans
    = { "FR7630004000031234567890143", "FR7630004000031234567890143", "MC5811222000010123456789030",
        "DE89370400440532013000", "FR76 3000 4000 0312 3456 7890 143" };
// Month-end and leap dates sit next to the extreme years. The list also holds "2024-13-01" and an
// empty string, which the writers must also survive.
const std::array<const char *, 10> kDates
    = { "2024-01-03", "2024-01-31", "2024-02-29", "2024-02-05", "2024-02-06",
        "1000-01-01", "9999-12-31", "0001-01-01", "2024-13-01", "" };
// Upper-case codes sit alongside an empty code, a lower-case code and a four-letter one.
const std::array<const char *, 8> kDevises = { "EUR", "", "USD", "XPF", "JPY", "BHD", "eur", "EURO" };
const std::array<const char *, 6> kTypes = { "card", "transfer", "direct_debit", "withdrawal", "", "check" };
const std::array<const char *, 3> kMisesAJour = { "2024-02-01T08:00:00.000Z", "2024-02-01", "=1+1" };

// Amounts are drawn as integer cents so the division by 100 below gives exactly two decimals.
qint64 centimes(FuzzedDataProvider &AEntree)
{
    // Mostly everyday amounts, sometimes up to the largest stored (below 1e13).
    switch (AEntree.ConsumeIntegralInRange(0, 3)) {
    case 0:
        // Draw 0 (one in four) reaches ±999,999,999,999,999 cents, which is just under ±1e13 once
        // divided by 100.
        return AEntree.ConsumeIntegralInRange<qint64>(-999'999'999'999'999LL, 999'999'999'999'999LL);
    case 1:
        // Draw 1 stays within ±100,000.00 once divided by 100.
        return AEntree.ConsumeIntegralInRange<qint64>(-10'000'000, 10'000'000);
    default:
        // Draws 2 and 3 (half the time) stay within ±1,000.00.
        return AEntree.ConsumeIntegralInRange<qint64>(-100'000, 100'000);
    }
}

// Empties the lines, exports and accounts tables, then inserts 1 to 8 fuzzed lines. Everything
// happens inside one DbTransaction that is committed at the end. Since n is at least 1, even an
// empty input stores one line; once the input is exhausted the provider returns its minimum
// values.
void stocker(FuzzedDataProvider &AEntree, const QSqlDatabase &db)
{
    DbTransaction transaction(db);
    for (const char *table : { "T_ECRITURES", "T_EXPORTS", "T_COMPTES" })
        SqlQuery::run(db, QStringLiteral("DELETE FROM ") + QLatin1String(table));
    // Holds the IBANs already stored, so each distinct IBAN gets exactly one account row, inserted
    // the first time it is drawn.
    QSet<QString> comptes;
    const int n = AEntree.ConsumeIntegralInRange(1, 8);
    for (int i = 0; i < n; ++i) {
        EcrituresFixture::Ecriture e;
        e.iban = choix(AEntree, kIbans, 40);
        if (!comptes.contains(e.iban)) {
            comptes.insert(e.iban);
            EcrituresFixture::Compte compte;
            compte.iban = e.iban;
            compte.type_compte = code(AEntree, 20);
            EcrituresFixture::insertCompte(db, compte);
        }
        e.compte_id = comptes.size();
        // When chosen, the numeric ids 38000000000000 + i are distinct within one run. Otherwise
        // the id is any fuzzed text.
        e.id_bridge = AEntree.ConsumeBool() ? QString::number(38000000000000LL + i) : code(AEntree, 30);
        e.date_ecriture = choix(AEntree, kDates, 12);
        // Example: 123456 cents gives an amount of 1234.56.
        e.amount = static_cast<double>(centimes(AEntree)) / 100.0;
        e.description = texte(AEntree, 200);
        e.provider_description = texte(AEntree, 200);
        e.value_date = choix(AEntree, kDates, 12);
        e.account_id = AEntree.ConsumeBool() ? QStringLiteral("1001") : code(AEntree, 20);
        e.account_type = AEntree.ConsumeBool() ? QStringLiteral("checking") : code(AEntree, 20);
        e.currency_code = choix(AEntree, kDevises, 6);
        e.operation_type = choix(AEntree, kTypes, 20);
        e.updated_at = choix(AEntree, kMisesAJour, 30);
        // One draw in four (value 0 of 0..3) stores the line as already exported once. The export
        // date, time and user are fixed, so the selection sees both exported and fresh lines.
        if (AEntree.ConsumeIntegralInRange(0, 3) == 0) {
            e.date_export = QStringLiteral("2024-01-15");
            e.heure_export = QStringLiteral("09:00:00");
            e.user_export = QStringLiteral("COMPTABLE");
            e.nb_exports = 1;
        }
        EcrituresFixture::insertEcriture(db, e);
    }
    transaction.commit();
}

// Returns the contents of every file in the folder, in name order. A folder that does not exist
// gives an empty list, and a file that cannot be opened fails the run.
QList<QByteArray> fichiers(const QString &ADossier)
{
    QList<QByteArray> contenus;
    for (const QFileInfo &info : QDir(ADossier).entryInfoList(QDir::Files, QDir::Name)) {
        QFile f(info.filePath());
        if (!f.open(QIODevice::ReadOnly))
            fuzzEchec(kCible, QStringLiteral("cannot read ") + info.filePath());
        contenus.append(f.readAll());
    }
    return contenus;
}

// Latin-1 maps every byte to a character, so the first 200 bytes of any record can go into a
// failure message.
QString debut(const QByteArray &AOctets)
{
    return QString::fromLatin1(AOctets.left(200));
}

// Reads to the end because QXmlStreamReader only reports an error when it reaches the faulty
// token. The line and column of the error go into the message.
void verifierCamt(const QByteArray &AFichier)
{
    QXmlStreamReader xml(AFichier);
    while (!xml.atEnd())
        xml.readNext();
    fuzzVerifier(!xml.hasError(), kCible,
                 QStringLiteral("CAMT not read as XML: ") + xml.errorString()
                     + QStringLiteral(" at line %1 column %2").arg(xml.lineNumber()).arg(xml.columnNumber()));
}

// The final CR LF is checked, then cut off, and the rest is split on LF. Each piece then loses its
// trailing CR. Example: "A\r\nB\r\n" becomes "A\r\nB", then ["A\r", "B"], then "A" and "B". Each
// piece must be 120 bytes long.
void verifierCfonb(const QByteArray &AFichier)
{
    fuzzVerifier(AFichier.endsWith("\r\n"), kCible, QStringLiteral("CFONB file without a final CR LF"));
    const QList<QByteArray> enregistrements = AFichier.chopped(2).split('\n');
    for (QByteArray e : enregistrements) {
        if (e.endsWith('\r'))
            e.chop(1);
        fuzzVerifier(e.size() == 120, kCible,
                     QStringLiteral("CFONB record of %1 characters: ").arg(e.size()) + debut(e));
        // Whether char is signed or not, a byte from 0x80 fails one of the two comparisons: it is
        // negative under c < 0x20 or above 0x7E. DEL (0x7F) fails the second.
        for (const char c : e)
            if (c < 0x20 || c > 0x7E)
                fuzzEchec(kCible,
                          QStringLiteral("CFONB record with byte %1: ").arg(static_cast<unsigned char>(c))
                              + debut(e));
        // The first two characters are the record code. Only 01, 04, 05 and 07 are accepted.
        const QByteArray code = e.left(2);
        fuzzVerifier(code == "01" || code == "04" || code == "05" || code == "07", kCible,
                     QStringLiteral("CFONB record code ") + QString::fromLatin1(code));
    }
    // A lone CR or LF would have split a record above; CR LF pairs only.
    fuzzVerifier(AFichier.count("\r\n") == AFichier.count('\r')
                     && AFichier.count('\r') == AFichier.count('\n'),
                 kCible, QStringLiteral("CFONB line break other than CR LF"));
}

// A first pass rejects every control byte except CR and LF. About 60 bytes around the byte are
// percent-encoded for the message, keeping "<>/:. " readable.
void verifierOfx(const QByteArray &AFichier)
{
    for (qsizetype i = 0; i < AFichier.size(); ++i) {
        const auto u = static_cast<unsigned char>(AFichier[i]);
        if (u < 0x20 && u != '\r' && u != '\n')
            fuzzEchec(kCible,
                      QStringLiteral("OFX with control character %1 in: ").arg(u)
                          + QString::fromLatin1(
                              AFichier.mid(std::max<qsizetype>(0, i - 40), 60).toPercentEncoding("<>/:. ")));
    }
    // The tag scan starts at <OFX>, so the header lines before it are only checked for control
    // bytes.
    const qsizetype racine = AFichier.indexOf("<OFX>");
    fuzzVerifier(racine >= 0, kCible, QStringLiteral("OFX without <OFX>"));
    QList<QByteArray> ouvertes;
    qsizetype i = racine;
    // A stack check: each opening name is pushed, and each "/name" must match the top before it is
    // popped. Example: <OFX><A></A></OFX> pushes OFX and A, then pops A and OFX, leaving the stack
    // empty. A tag that is never closed fails at the end.
    while ((i = AFichier.indexOf('<', i)) >= 0) {
        const qsizetype fin = AFichier.indexOf('>', i);
        // indexOf returns -1 when no '>' follows, which fails the fin > i test.
        fuzzVerifier(fin > i, kCible, QStringLiteral("OFX tag not ended"));
        const QByteArray nom = AFichier.mid(i + 1, fin - i - 1);
        fuzzVerifier(!nom.isEmpty() && !nom.contains(' ') && !nom.contains('<') && !nom.contains('\n'),
                     kCible, QStringLiteral("OFX tag ") + QString::fromLatin1(nom.left(60)));
        if (nom.startsWith('/')) {
            fuzzVerifier(
                !ouvertes.isEmpty() && ouvertes.back() == nom.mid(1), kCible,
                QStringLiteral("OFX closes ") + QString::fromLatin1(nom) + QStringLiteral(" while open: ")
                    + QString::fromLatin1(ouvertes.isEmpty() ? QByteArray("(none)") : ouvertes.back()));
            ouvertes.removeLast();
        } else {
            ouvertes.append(nom);
        }
        i = fin + 1;
    }
    fuzzVerifier(ouvertes.isEmpty(), kCible,
                 QStringLiteral("OFX tag left open: ")
                     + QString::fromLatin1(ouvertes.isEmpty() ? "" : ouvertes.back()));
    // After the last '>' only whitespace may remain. An empty trimmed tail has size 0, so the
    // negation holds.
    fuzzVerifier(!AFichier.mid(AFichier.lastIndexOf('>') + 1).trimmed().size(), kCible,
                 QStringLiteral("OFX text after its last tag"));
}

// The final CR LF is cut off and the text is split on LF. The first line must equal the header in
// Latin-1 followed by CR, and every line but the last must end in CR. Each line needs exactly 9
// ";" for its 10 fields. The address comparison finds the last line, which lost its CR to
// chopped(2).
void verifierCsv(const QByteArray &AFichier)
{
    fuzzVerifier(AFichier.endsWith("\r\n"), kCible, QStringLiteral("CSV file without a final CR LF"));
    const QList<QByteArray> lignes = AFichier.chopped(2).split('\n');
    fuzzVerifier(lignes.first() == CsvStatementExport::EnTete().toLatin1() + '\r', kCible,
                 QStringLiteral("CSV header ") + debut(lignes.first()));
    for (const QByteArray &l : lignes) {
        fuzzVerifier(l.endsWith('\r') || &l == &lignes.back(), kCible,
                     QStringLiteral("CSV line break without CR"));
        const QByteArray ligne = l.endsWith('\r') ? l.chopped(1) : l;
        fuzzVerifier(!ligne.contains('\r'), kCible, QStringLiteral("CR inside a CSV line: ") + debut(ligne));
        fuzzVerifier(ligne.count(';') == 9, kCible,
                     QStringLiteral("CSV line of %1 fields: ").arg(ligne.count(';') + 1) + debut(ligne));
    }
}

// Empties the output folder first, so files from an earlier run or format are never checked
// against this format. Format 0 writes CAMT, 1 CFONB, 2 OFX through the silent writer, and any
// other value CSV. nbFichiers and erreur are not checked; only the files written are.
void exporter(DataModule &dm, const QString &ADossier, int AFormat)
{
    QDir(ADossier).removeRecursively();
    const QSqlDatabase db = dm.UnConnection_dossier();
    const std::vector<ExportLine> &lignes = dm.exports().FDMemTableExport;
    const QString type = QStringLiteral("REEXPORT");
    const QString user = dm.user_courant_login();
    int nbFichiers = 0;
    QString erreur;
    switch (AFormat) {
    case 0:
        ExportUtils::ExporterReleves(db, lignes, ADossier, type, user, Camt053Export::Format(), nbFichiers,
                                     erreur, FuzzHome::instance().clock());
        for (const QByteArray &f : fichiers(ADossier))
            verifierCamt(f);
        break;
    case 1:
        ExportUtils::ExporterReleves(db, lignes, ADossier, type, user, Cfonb120Export::Format(), nbFichiers,
                                     erreur, FuzzHome::instance().clock());
        for (const QByteArray &f : fichiers(ADossier))
            verifierCfonb(f);
        break;
    case 2:
        ExportUtils::ExporterRelevesOFXSilencieux(db, lignes, ADossier, type, user, nbFichiers, erreur,
                                                  FuzzHome::instance().clock());
        for (const QByteArray &f : fichiers(ADossier))
            verifierOfx(f);
        break;
    default:
        // The CSV writer can throw. Any files it wrote before throwing are still checked below.
        try {
            CsvStatementExport(dm).ExporterCSVCompte(QStringLiteral("fuzz"), ADossier, type, true);
        } catch (const std::exception &) {
            // A refusal or a database failure: nothing written to check.
        }
        for (const QByteArray &f : fichiers(ADossier))
            verifierCsv(f);
        break;
    }
}

} // namespace

// Each run stores fuzzed lines, loads them into the export table, and writes and checks every
// format in turn.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzHome &home = FuzzHome::instance();
    DataModule &dm = home.dm();
    // A static initialiser, so it runs once per process. It opens a session as COMPTABLE, sets
    // level 9 while keeping the current rights, and turns off synchronous writes.
    static const bool session = [&dm] {
        Session::Utilisateur utilisateur = dm.session().utilisateur();
        utilisateur.login = QStringLiteral("COMPTABLE");
        dm.session().ouvrir(std::move(utilisateur));
        dm.session().changerDroits(9, dm.user_courant_droits());
        // A lost database is nothing here: commits without waiting for the disk.
        SqlQuery::run(dm.UnConnection_dossier(), QStringLiteral("PRAGMA synchronous = OFF"));
        return true;
    }();
    (void)session;

    // All draws in stocker come from this provider, in a fixed order, so the same input always
    // stores the same lines.
    FuzzedDataProvider entree(data, size);
    stocker(entree, dm.UnConnection_dossier());
    // Fills FDMemTableExport from the stored lines. This is the table exporter passes to every
    // writer.
    ExportSelection(dm, ExportSelection::Usage::Fichiers)
        .ChargerExportEnMemTable({}, {}, {}, {}, true, QStringLiteral("NOCARD"));
    const QString sortie = home.home() + QStringLiteral("sortie/");
    // Each format writes into its own subfolder, sortie/0 to sortie/3.
    for (int format = 0; format < 4; ++format)
        exporter(dm, sortie + QString::number(format), format);
    // The counter persists across runs. Every 500th run empties T_LOG_OPERATIONS so that table
    // does not grow for the whole fuzzing session.
    static int runs = 0;
    if (++runs % 500 == 0)
        SqlQuery::run(dm.UnConnection_dossier(), QStringLiteral("DELETE FROM T_LOG_OPERATIONS"));
    return 0;
}
