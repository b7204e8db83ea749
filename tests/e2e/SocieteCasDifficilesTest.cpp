// A company whose bank data tries every statement reader (long, accented, empty and
// formula-like labels, zero and huge amounts, value dates, a line still to come, XPF and
// USD accounts, an account number with a letter, a German IBAN), synchronised and
// exported by the built program in the four formats: each reader finds every stored
// line once, with its amount, sign, dates, currency and the words of its label.
#include "export/Cfonb120Export.h"
#include "export/LecteurExterne.h"
#include "export/OfxReadBack.h"
#include "support/InstallationE2E.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace {

// The one IBAN in the scenario that cannot carry the CFONB bank codes. It must make the
// all-accounts CFONB export fail, and it is left out of the per-account CFONB exports.
const QString kIbanAllemand = QStringLiteral("DE89370400440532013000");

// One stored line as the statements should show it. SetUp builds these once, and every reader's
// output is compared with them.
struct Ligne
{
    QString id;
    QString iban;
    QDate date;
    QDate valeur;
    double montant = 0.0;
    QString devise;
    QString libelle; // the label every statement carries
    QString description; // Bridge's cleaned label, the CSV's
    // Set when the row is flagged future or is dated after today. Such lines are expected in the
    // CSV and in none of the OFX, CAMT or CFONB files.
    bool aVenir = false;
};

// The stored lines, read as another process would.
std::vector<Ligne> lignesStockees(const InstallationE2E &AInst)
{
    std::vector<Ligne> out;
    // A fresh connection name on each call, so a call never clashes with a connection that already
    // exists.
    const QString nom = QUuid::createUuid().toString();
    {
        // The database handle and the query live in this block, so both are destroyed before
        // removeDatabase. Qt needs that to drop the connection without a warning.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), nom);
        db.setDatabaseName(AInst.dbFile());
        EXPECT_TRUE(db.open());
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(QStringLiteral(
            "SELECT id_bridge, iban, date_ecriture, value_date, amount, currency_code, description, "
            "provider_description, operation_type, future FROM T_ECRITURES ORDER BY id_bridge")));
        while (q.next()) {
            Ligne l;
            l.id = q.value(0).toString();
            l.iban = q.value(1).toString();
            // Only the first ten characters, the yyyy-MM-dd part, are parsed, so any time stored
            // after them is ignored.
            l.date = QDate::fromString(q.value(2).toString().left(10), Qt::ISODate);
            l.valeur = QDate::fromString(q.value(3).toString().left(10), Qt::ISODate);
            l.montant = q.value(4).toDouble();
            l.devise = q.value(5).toString();
            l.description = q.value(6).toString();
            const QString banque = q.value(7).toString().trimmed();
            // The label a statement carries: the bank's own text when it has any, otherwise the
            // cleaned description.
            l.libelle = !banque.isEmpty() ? banque : l.description.trimmed();
            if (l.libelle.isEmpty()) {
                // The scenario's only line without label is a direct debit.
                EXPECT_EQ(q.value(8).toString(), QStringLiteral("direct_debit")) << l.id.toStdString();
                l.libelle = QStringLiteral("Prelevement");
            }
            // The export takes ";" out of every label.
            l.libelle.remove(QLatin1Char(';'));
            // A line is still to come if the stored flag says so or if its date is later than
            // today.
            l.aVenir = q.value(9).toInt() == 1 || l.date > QDate::currentDate();
            out.push_back(l);
        }
    }
    QSqlDatabase::removeDatabase(nom);
    return out;
}

QStringList mots(const QString &ATexte)
{
    // Splits on any run of whitespace and drops empty pieces, so spacing or line breaks that a
    // format adds do not affect the comparison.
    return ATexte.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

// Every word of AAttendu is a whole word of ALu.
void motsPresents(const QString &AAttendu, const QString &ALu, const char *AOu)
{
    // Order and repetition are not checked. A word that is cut short or joined to its neighbour
    // fails.
    const QStringList lus = mots(ALu);
    for (const QString &m : mots(AAttendu))
        EXPECT_TRUE(lus.contains(m)) << AOu << ": \"" << m.toStdString() << "\" not in \""
                                     << ALu.toStdString() << "\"";
}

int decimales(const QString &ADevise)
{
    // No decimals for XPF and two for every other currency. Used both to format the expected
    // ofx-js amount and to scale CFONB amounts.
    return ADevise == QLatin1String("XPF") ? 0 : 2;
}

QStringList textes(const QJsonValue &AValeur)
{
    QStringList out;
    for (const QJsonValue &v : AValeur.toArray())
        out << v.toString();
    return out;
}

// Full paths of the folder's files that match the wildcard AMotif, for instance *.ofx.
QStringList fichiers(const QString &ADossier, const QString &AMotif)
{
    QStringList out;
    for (const QFileInfo &f : QDir(ADossier).entryInfoList({ AMotif }, QDir::Files))
        out << f.filePath();
    return out;
}

QByteArray octets(const QString &AChemin)
{
    QFile f(AChemin);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the built program's export for AComptes (one IBAN, or tous) in AFormat into ADossier. The
// two "-" arguments are passed unchanged.
InstallationE2E::Run exporter(const InstallationE2E &AInst, const QString &AComptes, const QString &AFormat,
                              const QString &ADossier)
{
    // OUI: the lines already exported in another format go out again.
    return AInst.tresoline({ QStringLiteral("export"), InstallationE2E::kCode, AComptes, QStringLiteral("-"),
                             QStringLiteral("-"), AFormat, ADossier, QStringLiteral("OUI") });
}

class SocieteCasDifficilesTest : public ::testing::Test
{
protected:
    // Each test starts from a freshly prepared installation synchronised once, so every export
    // works from the same stored lines.
    void SetUp() override
    {
        QString erreur;
        ASSERT_TRUE(m_inst.preparer(erreur)) << erreur.toStdString();
        const InstallationE2E::Run s = m_inst.synchro();
        ASSERT_EQ(s.exitCode, 0) << s.out.toStdString() << s.err.toStdString();
        // Read through a separate connection after the run has ended, so the reference is what the
        // database file holds.
        m_lignes = lignesStockees(m_inst);
        ASSERT_FALSE(m_lignes.empty());
        ASSERT_TRUE(m_dossier.isValid());
    }

    // The lines a statement with balances carries.
    std::vector<Ligne> reservees() const
    {
        std::vector<Ligne> out;
        for (const Ligne &l : m_lignes)
            if (!l.aVenir)
                out.push_back(l);
        return out;
    }

    InstallationE2E m_inst{ QStringLiteral("hard-cases") };
    // Output folder made fresh for each test. The file searches below rely on it holding only that
    // test's exports.
    QTemporaryDir m_dossier;
    std::vector<Ligne> m_lignes;
};

} // namespace

TEST_F(SocieteCasDifficilesTest, CalcReadsEveryLineOfTheCsvStatements)
{
    const InstallationE2E::Run e
        = exporter(m_inst, QStringLiteral("tous"), QStringLiteral("CSV"), m_dossier.path());
    ASSERT_GT(e.exitCode, 0) << e.out.toStdString() << e.err.toStdString();

    // Every line, the one still to come too: the CSV carries no balance.
    std::map<QString, int> vus;
    for (const QString &fichier : fichiers(m_dossier.path(), QStringLiteral("*.csv"))) {
        // The CSV is written in windows-1252, so accented labels are decoded with that codec
        // before the rows are split.
        auto decodeur = QStringDecoder("windows-1252");
        const QString texte = decodeur.decode(octets(fichier));
        // Calc's reading gives one array of cells per row, header included. That is why its size
        // is compared with the count of raw rows.
        const QJsonArray calc = lireAvec(QStringLiteral("calc_read.py"), fichier, { QStringLiteral("2057") })
                                    .value(QStringLiteral("brut"))
                                    .toArray();
        // Rows end with CRLF. Row 0 is the header, so the loop starts at 1.
        const QStringList brut = texte.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_EQ(calc.size(), brut.size()) << fichier.toStdString();
        for (qsizetype n = 1; n < brut.size(); ++n) {
            const QStringList champs = brut.at(n).split(QLatin1Char(';'));
            // Field 5 holds the line id used to find the reference line. Fields 0, 1 and 7 are the
            // booking date, the value date and the IBAN.
            const QString id = champs.value(5);
            const auto l
                = std::find_if(m_lignes.begin(), m_lignes.end(), [&](const Ligne &x) { return x.id == id; });
            ASSERT_NE(l, m_lignes.end()) << brut.at(n).toStdString();
            ++vus[id];
            SCOPED_TRACE(l->id.toStdString());
            EXPECT_EQ(champs.value(0), l->date.toString(QStringLiteral("dd/MM/yyyy")));
            EXPECT_EQ(champs.value(1), l->valeur.toString(QStringLiteral("dd/MM/yyyy")));
            EXPECT_EQ(champs.value(7), l->iban);
            // Calc's reading of the label is the field as written; the field is the label
            // without its ";", after a "'" when a spreadsheet would take it for a formula.
            const QJsonArray cellules = calc.at(n).toArray();
            // Cell 2 of Calc's row is the label. It must equal field 2 exactly as written,
            // apostrophe included.
            const QString libelle = cellules.at(2)[QStringLiteral("valeur")].toString();
            EXPECT_EQ(libelle, champs.value(2));
            QString sansApostrophe = libelle;
            if (sansApostrophe.startsWith(QLatin1Char('\'')))
                sansApostrophe.remove(0, 1);
            // The CSV label is checked against the cleaned description, not against the bank label
            // the statements use.
            motsPresents(QString(l->description).remove(QLatin1Char(';')), sansApostrophe, "CSV");
            // Debits go in field 3 and credits in field 4, both as absolute values, and 7 -
            // colonne is the other field, which must be empty. For -12.50, colonne is 3, field 3
            // reads 12.50 and field 4 is empty.
            const int colonne = l->montant < 0 ? 3 : 4;
            // A zero amount is neither debit nor credit, so both fields stay empty.
            if (l->montant == 0.0) {
                EXPECT_TRUE(champs.value(3).isEmpty() && champs.value(4).isEmpty())
                    << brut.at(n).toStdString();
            } else {
                EXPECT_TRUE(champs.value(7 - colonne).isEmpty()) << brut.at(n).toStdString();
                EXPECT_NEAR(champs.value(colonne).toDouble(), std::abs(l->montant), 0.001);
                EXPECT_NEAR(cellules.at(colonne)[QStringLiteral("valeur")].toDouble(), std::abs(l->montant),
                            0.001);
            }
        }
    }
    // Every stored line, future ones included, appears exactly once across all the CSV files.
    for (const Ligne &l : m_lignes)
        EXPECT_EQ(vus[l.id], 1) << l.id.toStdString() << " " << l.libelle.toStdString();
}

TEST_F(SocieteCasDifficilesTest, EveryOfxReaderReadsEveryBookedLine)
{
    const InstallationE2E::Run e
        = exporter(m_inst, QStringLiteral("tous"), QStringLiteral("OFX"), m_dossier.path());
    ASSERT_GT(e.exitCode, 0) << e.out.toStdString() << e.err.toStdString();

    std::map<QString, int> vus;
    for (const QString &fichier : fichiers(m_dossier.path(), QStringLiteral("*.ofx"))) {
        SCOPED_TRACE(fichier.toStdString());
        // Three separate OFX readers check the same file: libofx through OfxReadBack, and ofxparse
        // and ofx-js through external scripts.
        const OfxReadBack libofx = OfxReadBack::read(fichier);
        EXPECT_TRUE(libofx.errors.isEmpty()) << libofx.errors.join(QLatin1Char('\n')).toStdString();
        const QJsonObject ofxparse = lireAvec(QStringLiteral("ofxparse_read.py"), fichier);
        const QJsonObject ofxjs = lireAvec(QStringLiteral("ofx_js_read.mjs"), fichier);
        const QStringList ids = textes(ofxparse.value(QStringLiteral("ids")));
        // All three must list the same transaction ids in the same order, so the values taken by
        // rank below refer to the same line in each reader.
        EXPECT_EQ(textes(ofxjs.value(QStringLiteral("ids"))), ids);
        EXPECT_EQ(libofx.fitids, ids);
        for (qsizetype rang = 0; rang < ids.size(); ++rang) {
            const auto l = std::find_if(m_lignes.begin(), m_lignes.end(),
                                        [&](const Ligne &x) { return x.id == ids.at(rang); });
            ASSERT_NE(l, m_lignes.end()) << ids.at(rang).toStdString();
            ++vus[l->id];
            SCOPED_TRACE(l->id.toStdString());
            EXPECT_EQ(ofxparse.value(QStringLiteral("account")).toString(), l->iban);
            // Only the end of libofx's account id is checked against the IBAN.
            EXPECT_TRUE(libofx.accountId.endsWith(l->iban)) << libofx.accountId.toStdString();
            EXPECT_EQ(ofxparse.value(QStringLiteral("currency")).toString().toUpper(), l->devise);
            EXPECT_EQ(ofxjs.value(QStringLiteral("currency")).toString(), l->devise);
            EXPECT_EQ(libofx.currency, l->devise);
            EXPECT_NEAR(textes(ofxparse.value(QStringLiteral("amounts"))).value(rang).toDouble(), l->montant,
                        0.001);
            // ofx-js gives amounts as written, so the text must match the amount with the
            // currency's decimals: -1500 for XPF, -1500.00 otherwise.
            EXPECT_EQ(textes(ofxjs.value(QStringLiteral("amounts"))).value(rang),
                      QString::number(l->montant, 'f', decimales(l->devise)));
            EXPECT_NEAR(libofx.amounts.at(rang), l->montant, 0.001);
            EXPECT_EQ(textes(ofxparse.value(QStringLiteral("dates"))).value(rang),
                      l->date.toString(Qt::ISODate));
            // ofx-js keeps the raw OFX date, and only its leading yyyyMMdd is compared.
            EXPECT_TRUE(textes(ofxjs.value(QStringLiteral("dates")))
                            .value(rang)
                            .startsWith(l->date.toString(QStringLiteral("yyyyMMdd"))));
            // libofx gives parsed dates, compared as dates with the booking date.
            EXPECT_EQ(libofx.dates.at(rang), l->date);
            // NAME holds only the first 32 characters: the label is read from MEMO.
            motsPresents(l->libelle, textes(ofxparse.value(QStringLiteral("memos"))).value(rang), "ofxparse");
            motsPresents(l->libelle, textes(ofxjs.value(QStringLiteral("memos"))).value(rang), "ofx-js");
            motsPresents(l->libelle, libofx.memos.value(rang), "libofx");
        }
    }
    // Lines still to come are absent from the OFX files. Every other line appears exactly once.
    for (const Ligne &l : m_lignes)
        EXPECT_EQ(vus[l.id], l.aVenir ? 0 : 1) << l.id.toStdString() << " " << l.libelle.toStdString();
}

TEST_F(SocieteCasDifficilesTest, SchemaAndCamtReadersReadEveryBookedLine)
{
    const InstallationE2E::Run e
        = exporter(m_inst, QStringLiteral("tous"), QStringLiteral("CAMT"), m_dossier.path());
    ASSERT_GT(e.exitCode, 0) << e.out.toStdString() << e.err.toStdString();

    std::map<QString, int> vus;
    // Only the CAMT.053 statements are read, and each is first validated against the schema in the
    // source tree.
    for (const QString &fichier : fichiers(m_dossier.path(), QStringLiteral("*_camt053.xml"))) {
        SCOPED_TRACE(fichier.toStdString());
        QProcess xmllint;
        xmllint.start(QStringLiteral("xmllint"),
                      { QStringLiteral("--noout"), QStringLiteral("--schema"),
                        QStringLiteral(TRESOLINE_SOURCE_DIR "/tests/data/export/camt.053.001.02.xsd"),
                        fichier });
        ASSERT_TRUE(xmllint.waitForFinished(60000));
        // xmllint exits with 0 only when the document validates. Its diagnostics go to standard
        // error.
        EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();

        const QJsonObject camt = lireAvec(QStringLiteral("camt053_read.py"), fichier);
        const QJsonObject ofxstatement = lireAvec(QStringLiteral("ofxstatement_camt_read.py"), fichier);
        const QJsonArray entrees = camt.value(QStringLiteral("entries")).toArray();
        const QJsonArray lignes = ofxstatement.value(QStringLiteral("lines")).toArray();
        // Both readers must give one item per entry, so entries and lines are matched by rank.
        ASSERT_EQ(lignes.size(), entrees.size());
        for (qsizetype rang = 0; rang < entrees.size(); ++rang) {
            const QJsonObject entree = entrees.at(rang).toObject();
            const QJsonObject ligne = lignes.at(rang).toObject();
            // The entry's reference is the stored line id.
            const QString id = entree.value(QStringLiteral("reference")).toString();
            const auto l
                = std::find_if(m_lignes.begin(), m_lignes.end(), [&](const Ligne &x) { return x.id == id; });
            ASSERT_NE(l, m_lignes.end()) << id.toStdString();
            ++vus[id];
            SCOPED_TRACE(l->id.toStdString());
            EXPECT_EQ(camt.value(QStringLiteral("iban")).toString(), l->iban);
            EXPECT_EQ(camt.value(QStringLiteral("currency")).toString(), l->devise);
            EXPECT_EQ(ofxstatement.value(QStringLiteral("account")).toString(), l->iban);
            EXPECT_EQ(ofxstatement.value(QStringLiteral("currency")).toString(), l->devise);
            EXPECT_EQ(entree.value(QStringLiteral("currency")).toString(), l->devise);
            // Both readers give amounts as text, compared as numbers to within a thousandth.
            EXPECT_NEAR(entree.value(QStringLiteral("amount")).toString().toDouble(), l->montant, 0.001);
            EXPECT_NEAR(ligne.value(QStringLiteral("amount")).toString().toDouble(), l->montant, 0.001);
            EXPECT_EQ(entree.value(QStringLiteral("booking")).toString(), l->date.toString(Qt::ISODate));
            EXPECT_EQ(entree.value(QStringLiteral("value")).toString(), l->valeur.toString(Qt::ISODate));
            EXPECT_EQ(ligne.value(QStringLiteral("refnum")).toString(), l->id);
            // ofxstatement dates a line on its value date.
            EXPECT_EQ(ligne.value(QStringLiteral("date")).toString(), l->valeur.toString(Qt::ISODate));
            motsPresents(l->libelle, entree.value(QStringLiteral("label")).toString(), "camt053_read");
            // ofxstatement reads only the first Ustrd piece (140 characters) of a longer label.
            const QString memo = ligne.value(QStringLiteral("memo")).toString();
            EXPECT_EQ(memo, textes(entree.value(QStringLiteral("pieces"))).value(0));
            // When the label fits in the first piece, all its words must be in the memo. When it
            // does not, the memo holds only the start of the label, so the check runs the other
            // way.
            if (l->libelle.size() <= 140)
                motsPresents(l->libelle, memo, "ofxstatement");
            else
                motsPresents(memo, l->libelle, "ofxstatement");
        }
    }
    // Lines still to come are absent from the CAMT files. Every other line appears exactly once.
    for (const Ligne &l : m_lignes)
        EXPECT_EQ(vus[l.id], l.aVenir ? 0 : 1) << l.id.toStdString() << " " << l.libelle.toStdString();
}

namespace {

// A CFONB amount: digits, the last one overpunched with the sign, in the smallest unit.
double montantCfonb(const QString &AZone, int ADecimales)
{
    // The place of the last character in one of these strings is its digit, and which string holds
    // it gives the sign.
    static const QString kPositif = QStringLiteral("{ABCDEFGHI");
    static const QString kNegatif = QStringLiteral("}JKLMNOPQR");
    const QChar dernier = AZone.back();
    const bool negatif = kNegatif.contains(dernier);
    const qsizetype chiffre = negatif ? kNegatif.indexOf(dernier) : kPositif.indexOf(dernier);
    // The last character is replaced by its digit, and the whole is read as a count of the
    // smallest unit. For 0000000001234B with 2 decimals, B is at place 2 of the positive string,
    // which gives 12342, that is 123.42.
    const double unites = QString(AZone.left(AZone.size() - 1) + QString::number(chiffre)).toDouble();
    return (negatif ? -unites : unites) / std::pow(10.0, ADecimales);
}

QDate dateCfonb(const QString &AZone)
{
    // Qt reads a two-digit year as one in the 1900s, so 100 years are added to move it into the
    // 2000s.
    return QDate::fromString(AZone, QStringLiteral("ddMMyy")).addYears(100);
}

} // namespace

TEST_F(SocieteCasDifficilesTest, CfonbStatementsHoldEveryBookedLineOfTheFrenchAccounts)
{
    // One German IBAN among the accounts refuses the whole export, before anything is written.
    const InstallationE2E::Run tous
        = exporter(m_inst, QStringLiteral("tous"), QStringLiteral("CFONB"), m_dossier.path());
    // The all-accounts CFONB export must exit with 255 and leave the output folder empty.
    EXPECT_EQ(tous.exitCode, 255) << tous.out.toStdString();
    EXPECT_TRUE(fichiers(m_dossier.path(), QStringLiteral("*")).isEmpty());
    EXPECT_TRUE(
        m_inst.logs(QStringLiteral("EXPORT_COMMANDE"))
            .join(QLatin1Char('\n'))
            .contains(QStringLiteral("Format CFONB 120 refuse pour l'IBAN ") + kIbanAllemand
                      + QStringLiteral(" : seul un IBAN francais (FR) ou monegasque (MC) porte les codes "
                                       "banque, guichet et compte du format")))
        << m_inst.logs(QStringLiteral("EXPORT_COMMANDE")).join(QLatin1Char('\n')).toStdString();

    // Each French account on its own.
    QStringList ibans;
    // The distinct IBANs of the stored lines, in order of first appearance, without the German
    // one.
    for (const Ligne &l : m_lignes)
        if (!ibans.contains(l.iban) && l.iban != kIbanAllemand)
            ibans << l.iban;
    for (const QString &iban : ibans) {
        // All the exports share one folder, so the loop below reads every account's file.
        const InstallationE2E::Run e = exporter(m_inst, iban, QStringLiteral("CFONB"), m_dossier.path());
        EXPECT_GT(e.exitCode, 0) << iban.toStdString() << e.out.toStdString() << e.err.toStdString();
    }

    std::map<QString, int> vus;
    for (const QString &fichier : fichiers(m_dossier.path(), QStringLiteral("*_cfonb120.txt"))) {
        SCOPED_TRACE(fichier.toStdString());
        const QStringList enregistrements
            = QString::fromLatin1(octets(fichier)).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        ASSERT_GE(enregistrements.size(), 2);
        const QString ancien = enregistrements.first();
        const QString nouveau = enregistrements.last();
        // The first record must be the 01 old balance and the last the 07 new balance. Everything
        // in between must be a 04 line or a 05 complement.
        ASSERT_TRUE(ancien.startsWith(QLatin1String("01")) && nouveau.startsWith(QLatin1String("07")));
        // Character 19 of the 01 record gives the file's count of decimals, and characters 90 to
        // 103 its signed amount.
        const int decimalesFichier = ancien.mid(19, 1).toInt();
        // The running total starts at the old balance and adds each 04 amount. It must end equal
        // to the new balance.
        double total = montantCfonb(ancien.mid(90, 14), decimalesFichier);
        for (qsizetype n = 1; n + 1 < enregistrements.size(); ++n) {
            const QString e04 = enregistrements.at(n);
            ASSERT_EQ(e04.size(), 120);
            if (!e04.startsWith(QLatin1String("04"))) {
                EXPECT_TRUE(e04.startsWith(QLatin1String("05"))) << e04.toStdString();
                continue;
            }
            // The label: the 04 zone and the 05 records that follow, joined by a space.
            QString libelle = e04.mid(48, 31).trimmed();
            // The 05 records that follow extend the label, stopping before the final 07. Each must
            // carry LIB at 45 and its text from 48.
            for (qsizetype s = n + 1;
                 s + 1 < enregistrements.size() && enregistrements.at(s).startsWith(QLatin1String("05"));
                 ++s) {
                EXPECT_EQ(enregistrements.at(s).mid(45, 3), QStringLiteral("LIB"));
                libelle += QLatin1Char(' ') + enregistrements.at(s).mid(48, 70).trimmed();
            }
            // Characters 104 to 119 hold the line id, padded with spaces.
            const QString id = e04.mid(104, 16).trimmed();
            const auto l
                = std::find_if(m_lignes.begin(), m_lignes.end(), [&](const Ligne &x) { return x.id == id; });
            ASSERT_NE(l, m_lignes.end()) << e04.toStdString();
            ++vus[id];
            SCOPED_TRACE(l->id.toStdString());
            // Bank, branch and account number (letters and all) come from the IBAN.
            EXPECT_EQ(e04.mid(2, 5), l->iban.mid(4, 5));
            EXPECT_EQ(e04.mid(11, 5), l->iban.mid(9, 5));
            EXPECT_EQ(e04.mid(21, 11), l->iban.mid(14, 11));
            EXPECT_EQ(e04.mid(16, 3), l->devise);
            EXPECT_EQ(e04.mid(19, 1).toInt(), decimales(l->devise));
            // The booking date is at 34 and the value date at 42, both as ddMMyy.
            EXPECT_EQ(dateCfonb(e04.mid(34, 6)), l->date);
            EXPECT_EQ(dateCfonb(e04.mid(42, 6)), l->valeur);
            // Each line's amount is scaled by its own currency's decimals, not the file's.
            const double montant = montantCfonb(e04.mid(90, 14), decimales(l->devise));
            EXPECT_NEAR(montant, l->montant, 0.001);
            total += montant;
            // Capitals without accents, as the format writes them.
            motsPresents(Cfonb120Export::Texte(l->libelle), libelle, "CFONB");
        }
        EXPECT_NEAR(total, montantCfonb(nouveau.mid(90, 14), decimalesFichier), 0.001);
    }
    // Each line still to come of the other accounts is in no CFONB file, and each of their other
    // lines is in exactly one.
    for (const Ligne &l : m_lignes) {
        if (l.iban != kIbanAllemand) {
            EXPECT_EQ(vus[l.id], l.aVenir ? 0 : 1) << l.id.toStdString() << " " << l.libelle.toStdString();
        }
    }
}
