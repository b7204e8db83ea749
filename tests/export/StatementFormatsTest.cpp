/*
 * Tests the OFX balance, CAMT.053, CFONB 120 and CSV statement writers. Fixture tests add lines,
 * sometimes record a bank balance with soldeBanque, load them with charger and export through
 * exporter or the OFX and CSV entry points; the file is then read back with libofx, with external
 * reader scripts through lireAvec, against the schema with xmllint, or by character positions
 * through Enregistrement. Plain tests call the writers' helpers for amount text, label pieces and
 * control characters directly. Queries on T_EXPORTS and T_ECRITURES check that a run is recorded
 * and that a refused export writes and stamps nothing.
 */
#include "export/ExportTestBase.h"
#include "export/LecteurExterne.h"
#include "export/OfxReadBack.h"

#include "export/Camt053Export.h"
#include "export/Cfonb120Export.h"
#include "export/ControleSoldes.h"
#include "export/ExportError.h"
#include "export/CsvStatementExport.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"
#include "export/LibelleReleve.h"
#include "export/OfxStatementExport.h"
#include "export/ReleveCompte.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using EcrituresFixture::ecriture;

// The same IBAN as kIbanA of the OFX tests; its bank, branch and account codes are what the CFONB
// records carry.
const QString kIban = QStringLiteral("FR7630004000031234567890143");
// An IBAN outside France and Monaco, which CFONB 120 refuses.
const QString kIbanAllemand = QStringLiteral("DE89370400440532013000");

// One record of a CFONB 120 file, read by its positions (1-based, inclusive).
struct Enregistrement
{
    QString texte;
    // Turns 1-based inclusive positions into QString::mid arguments: zone(35, 40) is mid(34, 6).
    // Positions past the end give a shorter or empty string.
    QString zone(int ADebut, int AFin) const { return texte.mid(ADebut - 1, AFin - ADebut + 1); }
    // The amount of positions 91 to 104, its last character carrying the sign.
    qint64 montant() const
    {
        const QString m = zone(91, 104);
        const QString positifs = QStringLiteral("{ABCDEFGHI");
        const QString negatifs = QStringLiteral("}JKLMNOPQR");
        const QChar dernier = m.back();
        const bool negatif = negatifs.contains(dernier);
        const int chiffre = negatif ? int(negatifs.indexOf(dernier)) : int(positifs.indexOf(dernier));
        // A last character in neither list gives -1 from indexOf; the expectation reports the
        // record, and a value is still returned.
        EXPECT_GE(chiffre, 0) << texte.toStdString();
        const qint64 valeur = m.left(13).toLongLong() * 10 + chiffre;
        return negatif ? -valeur : valeur;
    }
};

// Its helpers share the fixture's database, output folder and clock: ajouterLignes and soldeBanque
// prepare the data, charger loads it, exporter writes it, and seulFichier finds the single
// resulting file.
class StatementFormatsTest : public ExportTestBase
{
protected:
    // Three lines in January; a long label with accents and characters to escape.
    void ajouterLignes()
    {
        auto achat = ecriture(QStringLiteral("38000000101001"), kIban, QStringLiteral("2024-01-03"), -30.0,
                              QStringLiteral("Achat"));
        achat.provider_description
            = QStringLiteral("CB M&S <Paris> café crème déjeuner équipe chantier Lyon 02/01");
        addEcriture(achat);
        auto virement = ecriture(QStringLiteral("38000000101002"), kIban, QStringLiteral("2024-01-20"), 50.0,
                                 QStringLiteral("VIR SEPA RECU"));
        // A value date two days after booking, which CAMT reports as value and CFONB writes as
        // 220124.
        virement.value_date = QStringLiteral("2024-01-22");
        addEcriture(virement);
        // The lines total 7.50 (-30 + 50 - 12.50), and this one on 1 February ends the period,
        // which sets the closing balance's date.
        addEcriture(ecriture(QStringLiteral("38000000101003"), kIban, QStringLiteral("2024-02-01"), -12.5,
                             QStringLiteral("Frais")));
    }

    // The synchronisation of 5 February found the bank's booked balance at 1000.00.
    void soldeBanque(const QString &AIban, double ASolde,
                     const QString &AStatut = QStringLiteral("REFERENCE"))
    {
        // The table is created when missing before the insert; the control day is always
        // 2024-02-05, the day of the stamp in the file names, and AStatut defaults to REFERENCE.
        ControleSoldes::EnsureTable(db());
        SqlQuery(db(),
                 QStringLiteral("INSERT INTO T_CONTROLES_SOLDES (iban, date_controle, solde_banque, statut) "
                                "VALUES (:i, '2024-02-05', :s, :st)"))
            .bind(QStringLiteral(":i"), AIban)
            .bind(QStringLiteral(":s"), ASolde)
            .bind(QStringLiteral(":st"), AStatut)
            .exec();
    }

    // With AInclureExportees false, lines already exported are left out, which the second case of
    // StatementsWhoseBalancesAreNotKnown relies on.
    int charger(bool AInclureExportees = false)
    {
        return ExportSelection(dm()).ChargerExportEnMemTable({}, {}, {}, {}, AInclureExportees,
                                                             QStringLiteral("NOCARD"));
    }

    // Exports with the chosen format into outDir(); warnings are gathered only when a list is
    // passed.
    int exporter(const ExportUtils::FormatReleve &AFormat, int &AFichiers, QString &AErreur,
                 QStringList *AAvertissements = nullptr)
    {
        return ExportUtils::ExporterReleves(db(), dm().exports().FDMemTableExport, outDir(),
                                            QStringLiteral("EXPORT"), dm().user_courant_login(), AFormat,
                                            AFichiers, AErreur, clock, AAvertissements);
    }

    // Records a failure unless exactly one file matches; returns the first match's full path, or
    // an empty string when nothing matched.
    QString seulFichier(const QString &AMotif)
    {
        const QStringList fichiers = filesIn(outDir(), AMotif);
        EXPECT_EQ(fichiers.size(), 1) << fichiers.join(QLatin1Char(' ')).toStdString();
        return fichiers.isEmpty() ? QString() : outDir() + fichiers.first();
    }
};

TEST_F(StatementFormatsTest, OfxLedgerBalanceIsTheBankBalanceAtTheLastDayWhenKnown)
{
    ajouterLignes();
    soldeBanque(kIban, 1000.0);
    // A line of 3 February, after the period, still counts in the bank balance of 5 February.
    addEcriture(ecriture(QStringLiteral("38000000101004"), kIban, QStringLiteral("2024-02-03"), -100.0));
    // The third filter, 01/02/2024, stops the load at 1 February, so three of the four lines are
    // loaded.
    ASSERT_EQ(ExportSelection(dm()).ChargerExportEnMemTable({}, {}, QStringLiteral("01/02/2024"), {}, false,
                                                            QStringLiteral("NOCARD")),
              3);
    int fichiers = 0;
    QString erreur;
    QStringList avertissements;
    ASSERT_EQ(ExportUtils::ExporterRelevesOFXSilencieux(db(), dm().exports().FDMemTableExport, outDir(),
                                                        QStringLiteral("EXPORT"), dm().user_courant_login(),
                                                        fichiers, erreur, clock, &avertissements),
              3)
        << erreur.toStdString();
    EXPECT_TRUE(avertissements.isEmpty()) << avertissements.join(QLatin1Char('\n')).toStdString();
    const QString fichier = seulFichier(QStringLiteral("*.ofx"));

    // The line of 3 February is after the statement: the balance at its end is 1100.00,
    // not the lines' own total 7.50.
    const OfxReadBack libofx = OfxReadBack::read(fichier);
    EXPECT_TRUE(libofx.errors.isEmpty()) << libofx.errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(libofx.ledgerBalance);
    // 1100 = 1000 + 100: the balance of 5 February with the debit of 3 February added back.
    EXPECT_DOUBLE_EQ(*libofx.ledgerBalance, 1100.0);
    const QJsonObject ofxparse = lireAvec(QStringLiteral("ofxparse_read.py"), fichier);
    EXPECT_EQ(ofxparse.value(QStringLiteral("balance")).toString(), QStringLiteral("1100.00"));
    // Dated the statement's last day, not the control's.
    EXPECT_EQ(ofxparse.value(QStringLiteral("balance_date")).toString(), QStringLiteral("2024-02-01"));
    EXPECT_EQ(ofxparse.value(QStringLiteral("amounts")).toArray().size(), 3);
}

TEST_F(StatementFormatsTest, WithoutAKnownBalanceOfxKeepsTheLinesTotalAndSaysSo)
{
    ajouterLignes();
    // A difference found after the statement's last day: the bank's balance no longer
    // reaches back to it.
    soldeBanque(kIban, 1000.0, ControleSoldes::kStatutEcart);
    ASSERT_EQ(charger(), 3);
    int fichiers = 0;
    QString erreur;
    QStringList avertissements;
    ASSERT_EQ(ExportUtils::ExporterRelevesOFXSilencieux(db(), dm().exports().FDMemTableExport, outDir(),
                                                        QStringLiteral("EXPORT"), dm().user_courant_login(),
                                                        fichiers, erreur, clock, &avertissements),
              3);
    // The single warning names the IBAN, the date of the difference in dd/MM/yyyy and that
    // LEDGERBAL is then the lines' total.
    EXPECT_EQ(avertissements,
              QStringList{
                  QStringLiteral("Releve OFX ") + kIban
                  + QStringLiteral(" : le releve ne porte pas de solde bancaire (ecart de solde constate le "
                                   "05/02/2024) ; LEDGERBAL = somme des lignes du releve") });
    const QJsonObject ofxparse
        = lireAvec(QStringLiteral("ofxparse_read.py"), seulFichier(QStringLiteral("*.ofx")));
    // 7.50 = -30 + 50 - 12.50, the lines' total.
    EXPECT_EQ(ofxparse.value(QStringLiteral("balance")).toString(), QStringLiteral("7.50"));
}

TEST_F(StatementFormatsTest, Camt053ReadsBackWithBalancesThatTheEntriesExplain)
{
    ajouterLignes();
    soldeBanque(kIban, 1000.0);
    ASSERT_EQ(charger(), 3);
    int fichiers = 0;
    QString erreur;
    QStringList avertissements;
    ASSERT_EQ(exporter(Camt053Export::Format(), fichiers, erreur, &avertissements), 3)
        << erreur.toStdString();
    EXPECT_EQ(fichiers, 1);
    EXPECT_TRUE(avertissements.isEmpty()) << avertissements.join(QLatin1Char('\n')).toStdString();
    const QString fichier = seulFichier(QStringLiteral("*.xml"));
    // The CAMT file name ends in _camt053.xml after the usual IBAN and stamp.
    EXPECT_EQ(QFileInfo(fichier).fileName(),
              QStringLiteral("releve_FR7630004000031234567890143_20240205_101502_camt053.xml"));

    const QJsonObject camt = lireAvec(QStringLiteral("camt053_read.py"), fichier);
    EXPECT_EQ(camt.value(QStringLiteral("iban")).toString(), kIban);
    const QJsonObject soldes = camt.value(QStringLiteral("balances")).toObject();
    // Opening 992.50 = closing 1000.00 minus the lines' 7.50, dated the day before the first line;
    // the closing balance is dated 1 February, the last line's day.
    EXPECT_EQ(soldes.value(QStringLiteral("OPBD")).toObject().value(QStringLiteral("amount")).toString(),
              QStringLiteral("992.50"));
    EXPECT_EQ(soldes.value(QStringLiteral("OPBD")).toObject().value(QStringLiteral("date")).toString(),
              QStringLiteral("2024-01-02"));
    EXPECT_EQ(soldes.value(QStringLiteral("CLBD")).toObject().value(QStringLiteral("amount")).toString(),
              QStringLiteral("1000.00"));
    EXPECT_EQ(soldes.value(QStringLiteral("CLBD")).toObject().value(QStringLiteral("date")).toString(),
              QStringLiteral("2024-02-01"));
    const QJsonArray entrees = camt.value(QStringLiteral("entries")).toArray();
    ASSERT_EQ(entrees.size(), 3);
    const QJsonObject achat = entrees.at(0).toObject();
    EXPECT_EQ(achat.value(QStringLiteral("amount")).toString(), QStringLiteral("-30.00"));
    EXPECT_EQ(achat.value(QStringLiteral("currency")).toString(), QStringLiteral("EUR"));
    EXPECT_EQ(achat.value(QStringLiteral("booking")).toString(), QStringLiteral("2024-01-03"));
    EXPECT_EQ(achat.value(QStringLiteral("reference")).toString(), QStringLiteral("38000000101001"));
    // The long label is kept whole, accents and &, < and > included.
    EXPECT_EQ(achat.value(QStringLiteral("label")).toString(),
              QStringLiteral("CB M&S <Paris> café crème déjeuner équipe chantier Lyon 02/01"));
    // The transfer's value date, set apart from its booking date.
    EXPECT_EQ(entrees.at(1).toObject().value(QStringLiteral("value")).toString(),
              QStringLiteral("2024-01-22"));

    // Stamped and recorded like any statement, under the format's name.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS WHERE format_export = 'CAMT' AND "
                                   "nb_ecritures_exportees = 3")),
              1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE format_dernier_export = 'CAMT'")),
              3);
}

// The file is valid against the ISO 20022 schema of camt.053.001.02.
void attendreSchemaValide(const QString &AFichier)
{
    // An ASSERT failure returns only from this helper, so after a timeout the calling test goes
    // on; a non-zero exit code shows xmllint's error output.
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"),
                  { QStringLiteral("--noout"), QStringLiteral("--schema"),
                    QStringLiteral(TRESOLINE_TEST_DATA_DIR "/export/camt.053.001.02.xsd"), AFichier });
    ASSERT_TRUE(xmllint.waitForFinished(60000));
    EXPECT_EQ(xmllint.exitCode(), 0) << xmllint.readAllStandardError().toStdString();
}

// Accounts in other currencies than the euro, labels a bank may send (long, with
// control characters, with XML's own characters, none at all): the schema accepts the
// file and two importers read every amount, date, sign, currency, reference and label.
TEST_F(StatementFormatsTest, Camt053IsReadRightInTheAccountsCurrencyWithEveryLabelAndReference)
{
    // Adds numbered words until the label reaches 300 characters, then trims the trailing space,
    // so it must be cut into several pieces of at most 140.
    QString long300;
    for (int i = 1; long300.size() < 300; ++i)
        long300 += QStringLiteral("Facture%1 reglement fournisseur ").arg(i);
    long300 = long300.trimmed();
    // montantLu and libelleLu are the amount and label both importers must read; the other fields
    // are what is stored.
    struct Cas
    {
        const char *iban;
        const char *devise;
        const char *id;
        double montant;
        const char *date;
        const char *valeur;
        QString libelle;
        const char *type;
        const char *montantLu;
        QString libelleLu;
    };
    const QString xpf = QStringLiteral("FR7612739000705012345678923");
    // The USD account's lines store their currency as usd in lower case; the readers must give
    // USD.
    const QString usd = QStringLiteral("FR7630004000031234567890143");
    // XPF amounts read back with no decimals. The third XPF line has no label, so Paiement par
    // carte comes from its card type. In the first USD label the tab and \x01 become spaces, the
    // latter beside an existing space giving two, and the trailing DEL becomes a space that is
    // trimmed.
    const Cas cas[] = {
        { "FR7612739000705012345678923", "XPF", "38000000301001", 15000.0, "2024-01-04", "2024-01-05",
          QStringLiteral("VIR RECU OPT NOUMEA"), "transfer", "15000", QStringLiteral("VIR RECU OPT NOUMEA") },
        { "FR7612739000705012345678923", "XPF", "38000000301002", -1500.0, "2024-01-06", "2024-01-06",
          long300, "direct_debit", "-1500", long300 },
        { "FR7612739000705012345678923",
          "XPF",
          "38000000301003",
          -800.0,
          "2024-01-07",
          "2024-01-07",
          {},
          "card",
          "-800",
          QStringLiteral("Paiement par carte") },
        { "FR7630004000031234567890143", "usd", "38000000302001", -12.5, "2024-01-04", "2024-01-06",
          QStringLiteral("CB\tNEW YORK\x01 DELI\x7f"), "card", "-12.50",
          QStringLiteral("CB NEW YORK  DELI") },
        { "FR7630004000031234567890143", "usd", "38000000302002", 1234.07, "2024-01-05", "2024-01-05",
          QStringLiteral("R&D <Inc> \"US\" 'wire'"), "transfer", "1234.07",
          QStringLiteral("R&D <Inc> \"US\" 'wire'") },
    };
    for (const Cas &c : cas) {
        auto e = ecriture(QString::fromLatin1(c.id), QString::fromLatin1(c.iban), QString::fromLatin1(c.date),
                          c.montant, QString());
        e.provider_description = c.libelle;
        e.value_date = QString::fromLatin1(c.valeur);
        e.currency_code = QString::fromLatin1(c.devise);
        e.operation_type = QString::fromLatin1(c.type);
        addEcriture(e);
    }
    ASSERT_EQ(charger(), int(std::size(cas)));
    int fichiers = 0;
    QString erreur;
    QStringList avertissements;
    ASSERT_EQ(exporter(Camt053Export::Format(), fichiers, erreur, &avertissements), int(std::size(cas)))
        << erreur.toStdString();
    // Two IBANs give two files.
    ASSERT_EQ(fichiers, 2);

    for (const QString &iban : { xpf, usd }) {
        SCOPED_TRACE(iban.toStdString());
        // Each IBAN has exactly one file, its name starting with releve_ and the IBAN.
        const QString fichier = seulFichier(QStringLiteral("releve_") + iban + QStringLiteral("_*.xml"));
        attendreSchemaValide(fichier);
        const QString devise = iban == xpf ? QStringLiteral("XPF") : QStringLiteral("USD");
        const QJsonObject camt = lireAvec(QStringLiteral("camt053_read.py"), fichier);
        const QJsonObject ofxstatement = lireAvec(QStringLiteral("ofxstatement_camt_read.py"), fichier);
        EXPECT_EQ(camt.value(QStringLiteral("currency")).toString(), devise);
        EXPECT_EQ(ofxstatement.value(QStringLiteral("currency")).toString(), devise);
        EXPECT_EQ(ofxstatement.value(QStringLiteral("account")).toString(), iban);
        const QJsonObject soldes = camt.value(QStringLiteral("balances")).toObject();
        for (const QString &code : { QStringLiteral("OPBD"), QStringLiteral("CLBD") })
            EXPECT_EQ(soldes.value(code).toObject().value(QStringLiteral("currency")).toString(), devise);
        // ofxstatement's end balance must equal the CAMT closing balance, both compared as text.
        EXPECT_EQ(ofxstatement.value(QStringLiteral("end_balance")).toString(),
                  soldes.value(QStringLiteral("CLBD")).toObject().value(QStringLiteral("amount")).toString());

        const QJsonArray entrees = camt.value(QStringLiteral("entries")).toArray();
        const QJsonArray lignes = ofxstatement.value(QStringLiteral("lines")).toArray();
        // This IBAN's cases in cas order, which is the order the entries must follow.
        std::vector<const Cas *> attendus;
        for (const Cas &c : cas)
            if (QString::fromLatin1(c.iban) == iban)
                attendus.push_back(&c);
        // Both readers must list one entry per case of this IBAN.
        ASSERT_EQ(entrees.size(), qsizetype(attendus.size()));
        ASSERT_EQ(lignes.size(), qsizetype(attendus.size()));
        for (std::size_t i = 0; i < attendus.size(); ++i) {
            const Cas &c = *attendus[i];
            SCOPED_TRACE(c.id);
            const QJsonObject entree = entrees.at(qsizetype(i)).toObject();
            EXPECT_EQ(entree.value(QStringLiteral("amount")).toString(), QLatin1String(c.montantLu));
            EXPECT_EQ(entree.value(QStringLiteral("currency")).toString(), devise);
            EXPECT_EQ(entree.value(QStringLiteral("booking")).toString(), QLatin1String(c.date));
            EXPECT_EQ(entree.value(QStringLiteral("value")).toString(), QLatin1String(c.valeur));
            EXPECT_EQ(entree.value(QStringLiteral("reference")).toString(), QLatin1String(c.id));
            // The id must appear both as the entry reference and as its detail reference.
            EXPECT_EQ(entree.value(QStringLiteral("detail_reference")).toString(), QLatin1String(c.id));
            EXPECT_EQ(entree.value(QStringLiteral("label")).toString(), c.libelleLu);
            const QJsonArray morceaux = entree.value(QStringLiteral("pieces")).toArray();
            // Each piece must hold 1 to 140 characters with no space at either end, so the cuts
            // fall between words.
            for (const QJsonValue &m : morceaux) {
                const QString morceau = m.toString();
                EXPECT_LE(morceau.size(), 140);
                EXPECT_FALSE(morceau.isEmpty() || morceau.startsWith(QLatin1Char(' '))
                             || morceau.endsWith(QLatin1Char(' ')))
                    << "cut at a space, between words: [" << morceau.toStdString() << "]";
            }

            const QJsonObject ligne = lignes.at(qsizetype(i)).toObject();
            EXPECT_EQ(ligne.value(QStringLiteral("amount")).toString(), QLatin1String(c.montantLu));
            EXPECT_EQ(ligne.value(QStringLiteral("booking")).toString(), QLatin1String(c.date));
            EXPECT_EQ(ligne.value(QStringLiteral("date")).toString(), QLatin1String(c.valeur));
            EXPECT_EQ(ligne.value(QStringLiteral("refnum")).toString(), QLatin1String(c.id));
            // This importer reads the first piece of the label only.
            EXPECT_EQ(ligne.value(QStringLiteral("memo")).toString(), morceaux.at(0).toString());
            // The first piece must also be the start of the full label.
            EXPECT_TRUE(c.libelleLu.startsWith(morceaux.at(0).toString()));
        }
    }
}

TEST(Camt053Test, AmountsHaveExactlyTheCurrencysDecimals)
{
    const struct
    {
        qint64 unites;
        int decimales;
        const char *texte;
    } cas[] = { { 15000, 0, "15000" }, { 0, 0, "0" },     { 1250, 2, "12.50" },      { -7, 2, "0.07" },
                { 0, 2, "0.00" },      { 5, 3, "0.005" }, { -123456, 3, "123.456" }, { 10, 4, "0.0010" } };
    for (const auto &c : cas)
        EXPECT_EQ(Camt053Export::Montant(c.unites, c.decimales), QLatin1String(c.texte))
            << c.unites << " " << c.decimales;
}

// Morceaux cuts at the last space that fits within 140 characters, dropping that space, and cuts a
// word longer than 140 at 140 itself. Example: four 40-letter words with their spaces take 163
// characters; three of them with two spaces take 122, and a fourth would pass 140, so it goes
// alone.
TEST(Camt053Test, LongLabelsGoInPiecesOf140CutBetweenWords)
{
    const QString mot40 = QString(39, QLatin1Char('a')) + QLatin1Char('b');
    const QString mot200 = QString(200, QLatin1Char('x'));
    const QString cent40 = QString(140, QLatin1Char('c'));
    const struct
    {
        const char *cas;
        QString texte;
        QStringList morceaux;
    } cas[] = {
        { "short", QStringLiteral("Frais"), { QStringLiteral("Frais") } },
        { "exactly 140", cent40, { cent40 } },
        { "space right after 140", cent40 + QStringLiteral(" fin"), { cent40, QStringLiteral("fin") } },
        { "four words of 40",
          mot40 + QLatin1Char(' ') + mot40 + QLatin1Char(' ') + mot40 + QLatin1Char(' ') + mot40,
          { mot40 + QLatin1Char(' ') + mot40 + QLatin1Char(' ') + mot40, mot40 } },
        { "a word longer than a piece",
          QStringLiteral("REF ") + mot200,
          { QStringLiteral("REF"), mot200.left(140), mot200.mid(140) } },
    };
    for (const auto &c : cas)
        EXPECT_EQ(Camt053Export::Morceaux(c.texte), c.morceaux) << c.cas;
}

TEST(LibelleReleveTest, EveryControlCharacterAndDelBecomeASpace)
{
    // The literals are split after each hex escape so the next letter is not read into it: \x01e
    // would be one escape. U+0085 and U+009F become two spaces; é, € and the no-break space stay.
    EXPECT_EQ(LibelleReleve::SansControles(QStringLiteral("a\tb\nc\rd\x01"
                                                          "e\x1f"
                                                          "f\x7f"
                                                          "g")
                                           + QChar(0x85) + QChar(0x9f) + QStringLiteral("é€ \u00a0z")),
              QStringLiteral("a b c d e f g  é€ \u00a0z"));
}

TEST_F(StatementFormatsTest, StatementsWhoseBalancesAreNotKnownStayConsistentAndAreNamed)
{
    // Each case gives the reason the warning must hold and the balances CAMT must write. Without a
    // control, opening is 0.00 and closing the lines' total 7.50; with the transfer already
    // exported, closing is the bank's 1000.00 and opening 1042.50 = 1000 - (-30 - 12.50) from the
    // two lines loaded.
    const struct
    {
        const char *cas;
        bool controle;
        bool dejaExportee; // the line of 20 January went out in an earlier file
        const char *raison;
        const char *ouverture;
        const char *cloture;
    } cas[] = {
        { "no balance ever read", false, false, "aucun solde bancaire releve pour ce compte", "0.00",
          "7.50" },
        { "a line of the period already exported", true, true,
          "des lignes de la periode ne sont pas dans le releve (deja exportees ou a venir)", "1042.50",
          "1000.00" },
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.cas);
        // Lines, controls and the output folder are cleared because both cases run in one fixture.
        SqlQuery::run(db(), QStringLiteral("DELETE FROM T_ECRITURES"));
        ControleSoldes::EnsureTable(db());
        SqlQuery::run(db(), QStringLiteral("DELETE FROM T_CONTROLES_SOLDES"));
        QDir(outDir()).removeRecursively();
        ajouterLignes();
        if (c.controle)
            soldeBanque(kIban, 1000.0);
        // Setting date_export marks the 50.00 transfer as exported, so charger leaves it out and
        // loads the two others.
        if (c.dejaExportee)
            SqlQuery::run(db(),
                          QStringLiteral("UPDATE T_ECRITURES SET date_export = '2024-01-25', heure_export = "
                                         "'08:00:00', user_export = 'X' WHERE id_bridge = '38000000101002'"));
        ASSERT_GT(charger(), 0);
        int fichiers = 0;
        QString erreur;
        QStringList avertissements;
        ASSERT_GT(exporter(Camt053Export::Format(), fichiers, erreur, &avertissements), 0)
            << erreur.toStdString();
        // One warning per case, naming why the bank balance cannot be used.
        ASSERT_EQ(avertissements.size(), 1);
        EXPECT_TRUE(avertissements.first().contains(QString::fromLatin1(c.raison)))
            << avertissements.first().toStdString();
        const QJsonObject camt
            = lireAvec(QStringLiteral("camt053_read.py"), seulFichier(QStringLiteral("*.xml")));
        const QJsonObject soldes = camt.value(QStringLiteral("balances")).toObject();
        EXPECT_EQ(soldes.value(QStringLiteral("OPBD")).toObject().value(QStringLiteral("amount")).toString(),
                  QString::fromLatin1(c.ouverture));
        EXPECT_EQ(soldes.value(QStringLiteral("CLBD")).toObject().value(QStringLiteral("amount")).toString(),
                  QString::fromLatin1(c.cloture));
    }
}

TEST_F(StatementFormatsTest, Cfonb120RecordsHoldTheirCodesPositionsAndBalances)
{
    ajouterLignes();
    soldeBanque(kIban, 1000.0);
    ASSERT_EQ(charger(), 3);
    int fichiers = 0;
    QString erreur;
    QStringList avertissements;
    ASSERT_EQ(exporter(Cfonb120Export::Format(), fichiers, erreur, &avertissements), 3)
        << erreur.toStdString();
    EXPECT_TRUE(avertissements.isEmpty());
    const QString fichier = seulFichier(QStringLiteral("*_cfonb120.txt"));
    QFile f(fichier);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray brut = f.readAll();
    // Every record, the last included, ends in CR LF; chopped(1) drops the final LF so split
    // leaves no empty item, and each part must then still end in CR.
    ASSERT_TRUE(brut.endsWith("\r\n"));
    std::vector<Enregistrement> enregistrements;
    for (const QByteArray &ligne : brut.chopped(1).split('\n')) {
        ASSERT_TRUE(ligne.endsWith('\r')) << "CR LF after every record";
        const QByteArray sansCr = ligne.chopped(1);
        for (const char octet : sansCr)
            ASSERT_TRUE(octet >= 0x20 && octet < 0x7f) << "plain characters only: " << sansCr.toStdString();
        enregistrements.push_back({ QString::fromLatin1(sansCr) });
    }

    QStringList codes;
    for (const Enregistrement &e : enregistrements) {
        EXPECT_EQ(e.texte.size(), 120) << e.texte.toStdString();
        codes << e.zone(1, 2);
        // kIban splits as FR76, bank 30004, branch 00003 and account 12345678901, and every record
        // repeats these codes, the EUR code and its 2 decimals.
        EXPECT_EQ(e.zone(3, 7), QStringLiteral("30004")) << "bank code";
        EXPECT_EQ(e.zone(12, 16), QStringLiteral("00003")) << "branch code";
        EXPECT_EQ(e.zone(17, 19), QStringLiteral("EUR"));
        EXPECT_EQ(e.zone(20, 20), QStringLiteral("2")) << "decimals";
        EXPECT_EQ(e.zone(22, 32), QStringLiteral("12345678901")) << "account number";
    }
    // The long label goes on in a complement after its 31 first characters.
    EXPECT_EQ(codes,
              (QStringList{ QStringLiteral("01"), QStringLiteral("04"), QStringLiteral("05"),
                            QStringLiteral("04"), QStringLiteral("04"), QStringLiteral("07") }));
    // The first record is the 01 and the last the 07, as the code list above shows.
    const Enregistrement &ancien = enregistrements.front();
    const Enregistrement &nouveau = enregistrements.back();
    // Opening record: dated 020124 (ddMMyy), the day before the first line, for 0000000009925{ =
    // 99250 cents, 992.50; the closing one is dated 1 February for 1000.00.
    EXPECT_EQ(ancien.zone(35, 40), QStringLiteral("020124"));
    EXPECT_EQ(ancien.zone(91, 104), QStringLiteral("0000000009925{"));
    EXPECT_EQ(nouveau.zone(35, 40), QStringLiteral("010224"));
    EXPECT_EQ(nouveau.zone(91, 104), QStringLiteral("0000000010000{"));
    const Enregistrement &achat = enregistrements[1];
    EXPECT_EQ(achat.zone(35, 40), QStringLiteral("030124")) << "booking date";
    EXPECT_EQ(achat.zone(43, 48), QStringLiteral("030124")) << "value date";
    // 31 characters, upper-cased without accents or < and >; CREME is the last word that fits,
    // since adding DEJEUNER would need 32, and the zone is padded with spaces.
    EXPECT_EQ(achat.zone(49, 79), QStringLiteral("CB M&S PARIS CAFE CREME        ")) << "cut between words";
    EXPECT_EQ(achat.zone(91, 104), QStringLiteral("0000000000300}"));
    // The reference fills positions 105 to 120, padded on the right.
    EXPECT_EQ(achat.zone(105, 120), QStringLiteral("38000000101001  "));
    // The complement record carries LIB and the rest of the label, the words that did not fit in
    // 49 to 79.
    EXPECT_EQ(enregistrements[2].zone(46, 48), QStringLiteral("LIB"));
    EXPECT_EQ(enregistrements[2].zone(49, 118).trimmed(),
              QStringLiteral("DEJEUNER EQUIPE CHANTIER LYON 02/01"));
    // The transfer's value date, 22 January, at 43 to 48.
    EXPECT_EQ(enregistrements[3].zone(43, 48), QStringLiteral("220124"));
    EXPECT_EQ(enregistrements[3].zone(91, 104), QStringLiteral("0000000000500{"));

    // Movements -3000 + 5000 - 1250 = 750 cents; 99250 + 750 = 100000, the closing amount.
    qint64 mouvements = 0;
    for (const Enregistrement &e : enregistrements)
        if (e.zone(1, 2) == QLatin1String("04"))
            mouvements += e.montant();
    EXPECT_EQ(ancien.montant() + mouvements, nouveau.montant()) << "01 + movements = 07";
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS WHERE format_export = 'CFONB'")), 1);
}

TEST_F(StatementFormatsTest, Cfonb120TakesCurrencyOperationTypeAndLabelFromTheStoredLines)
{
    // A Pacific franc account: no decimals; one line without any label.
    const QString iban = QStringLiteral("FR7612739000705012345678923");
    // Each case gives the stored type and label and the expected operation code at 33 to 34, label
    // zone and amount zone. xpf-1 has no label, so PRELEVEMENT comes from its direct_debit type;
    // xpf-3 has no type. With no decimals, -1500 XPF is 1500 units: 150 * 10 + 0 with the negative
    // }.
    const struct
    {
        const char *id;
        double montant;
        const char *type;
        const char *libelle;
        const char *code;
        const char *zoneLibelle;
        const char *zoneMontant;
    } cas[] = {
        { "xpf-1", -1500.0, "direct_debit", "", "08", "PRELEVEMENT", "0000000000150}" },
        { "xpf-2", 250000.0, "transfer", "VIR RECU OPT NOUMEA", "05", "VIR RECU OPT NOUMEA",
          "0000000025000{" },
        { "xpf-3", -800.0, nullptr, "Frais", "91", "FRAIS", "0000000000080}" },
    };
    for (const auto &c : cas) {
        auto e = ecriture(QString::fromLatin1(c.id), iban, QStringLiteral("2024-01-10"), c.montant,
                          QString::fromLatin1(c.libelle));
        e.currency_code = QStringLiteral("XPF");
        // fromLatin1 of a null pointer gives a null QString, so xpf-3 has no operation type.
        e.operation_type = QString::fromLatin1(c.type);
        addEcriture(e);
    }
    ASSERT_EQ(charger(), 3);
    int fichiers = 0;
    QString erreur;
    ASSERT_EQ(exporter(Cfonb120Export::Format(), fichiers, erreur), 3) << erreur.toStdString();
    QFile f(seulFichier(QStringLiteral("*_cfonb120.txt")));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<Enregistrement> mouvements;
    // Records are trimmed of CR LF and empty items skipped; the format checks are in the test
    // above.
    for (const QByteArray &ligne : f.readAll().split('\n')) {
        const Enregistrement e{ QString::fromLatin1(ligne.trimmed()) };
        if (e.texte.isEmpty())
            continue;
        // XPF and its decimal count 0 at 17 to 20 of every record.
        EXPECT_EQ(e.zone(17, 20), QStringLiteral("XPF0")) << e.texte.toStdString();
        if (e.zone(1, 2) == QLatin1String("04"))
            mouvements.push_back(e);
    }
    ASSERT_EQ(mouvements.size(), std::size(cas));
    for (std::size_t i = 0; i < mouvements.size(); ++i) {
        SCOPED_TRACE(cas[i].id);
        // The reference zone holds the id upper-cased.
        EXPECT_EQ(mouvements[i].zone(105, 120).trimmed(), QString::fromLatin1(cas[i].id).toUpper());
        EXPECT_EQ(mouvements[i].zone(33, 34), QLatin1String(cas[i].code));
        EXPECT_EQ(mouvements[i].zone(49, 79).trimmed(), QLatin1String(cas[i].zoneLibelle));
        EXPECT_EQ(mouvements[i].zone(91, 104), QLatin1String(cas[i].zoneMontant));
    }
}

// A line an older version stored with an amount no cent count holds: no statement
// carries it rounded, the export stops naming it and nothing is written or stamped.
TEST_F(StatementFormatsTest, ALineStoredOutOfRangeStopsTheStatementExport)
{
    const struct
    {
        const char *nom;
        ExportUtils::FormatReleve format;
    } formats[] = { { "CAMT", Camt053Export::Format() }, { "CFONB", Cfonb120Export::Format() } };
    // Two amounts the export refuses, 1e14 and -1e308; each pass starts from fresh lines plus the
    // oversized one.
    for (const double montant : { 1e14, -1e308 }) {
        SqlQuery::run(db(), QStringLiteral("DELETE FROM T_ECRITURES"));
        ajouterLignes();
        addEcriture(ecriture(QStringLiteral("38000000109999"), kIban, QStringLiteral("2024-01-10"), montant,
                             QStringLiteral("Enorme")));
        // Three lines from ajouterLignes and the oversized one.
        ASSERT_EQ(charger(), 4);
        // Each format returns -1, names the operation in its message, writes no file and stamps no
        // line.
        for (const auto &f : formats) {
            SCOPED_TRACE(std::string(f.nom) + " " + std::to_string(montant));
            int fichiers = 0;
            QString erreur;
            EXPECT_EQ(exporter(f.format, fichiers, erreur), -1);
            EXPECT_TRUE(erreur.startsWith(QStringLiteral("Montant hors limites de l'operation 38000000109999 (")))
                << erreur.toStdString();
            EXPECT_TRUE(filesIn(outDir(), QStringLiteral("*")).isEmpty());
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL")),
                      0);
        }
        // The writers that print an amount as stored refuse it the same way.
        int fichiers = 0;
        QString erreur;
        EXPECT_EQ(ExportUtils::ExporterRelevesOFXSilencieux(db(), dm().exports().FDMemTableExport, outDir(),
                                                            QStringLiteral("EXPORT"), dm().user_courant_login(),
                                                            fichiers, erreur, clock),
                  -1);
        EXPECT_TRUE(erreur.startsWith(QStringLiteral("Montant hors limites de l'operation 38000000109999 (")))
            << erreur.toStdString();
        // The CSV writer reports the refusal by throwing ExportError; if it returns instead, the
        // test records a failure.
        try {
            CsvStatementExport(dm()).ExporterCSVCompte(QString(), outDir(), QStringLiteral("EXPORT"), false);
            ADD_FAILURE() << "CSV export accepted " << montant;
        } catch (const ExportError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Montant hors limites de l'operation 38000000109999 (")))
                << e.message().toStdString();
        }
        // The CSV refusal also leaves no file and no stamped line.
        EXPECT_TRUE(filesIn(outDir(), QStringLiteral("*")).isEmpty());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL")), 0);
    }
}

// Found by fuzzing: an amount the storage accepts but whose cents take 15 digits pushed
// the later zones of its CFONB record one place right.
TEST_F(StatementFormatsTest, ACfonbAmountOfFifteenDigitsIsRefusedAndTheOtherFormatsWriteIt)
{
    // 99,999,999,999,999 cents fits: 13 digits and a last 9 folded to I. -100,000,000,000,000
    // needs 15 digits and throws ExportError.
    EXPECT_EQ(Cfonb120Export::Montant(99'999'999'999'999), QStringLiteral("9999999999999I"));
    EXPECT_THROW(Cfonb120Export::Montant(-100'000'000'000'000), ExportError);
    ajouterLignes();
    // -9999999999999.99 is -999,999,999,999,999 cents, 15 digits: CFONB refuses the run, while
    // CAMT writes all four lines.
    addEcriture(ecriture(QStringLiteral("38000000109998"), kIban, QStringLiteral("2024-01-10"), -9999999999999.99,
                         QStringLiteral("Enorme")));
    ASSERT_EQ(charger(), 4);
    int fichiers = 0;
    QString erreur;
    EXPECT_EQ(exporter(Cfonb120Export::Format(), fichiers, erreur), -1);
    EXPECT_TRUE(erreur.startsWith(QStringLiteral("Montant trop grand pour le format CFONB 120 (")))
        << erreur.toStdString();
    EXPECT_TRUE(filesIn(outDir(), QStringLiteral("*")).isEmpty());
    EXPECT_EQ(exporter(Camt053Export::Format(), fichiers, erreur), 4) << erreur.toStdString();
}

TEST_F(StatementFormatsTest, Cfonb120RefusesANonFrenchIbanBeforeWritingAnything)
{
    ajouterLignes();
    // The DE IBAN cannot give the bank, branch and account codes, so the run stops before any
    // file, record or stamp, with files left at 0.
    addEcriture(ecriture(QStringLiteral("tx-de-1"), kIbanAllemand, QStringLiteral("2024-01-10"), -8.0));
    ASSERT_EQ(charger(), 4);
    int fichiers = 0;
    QString erreur;
    EXPECT_EQ(exporter(Cfonb120Export::Format(), fichiers, erreur), -1);
    EXPECT_EQ(erreur,
              QStringLiteral("Format CFONB 120 refuse pour l'IBAN ") + kIbanAllemand
                  + QStringLiteral(" : seul un IBAN francais (FR) ou monegasque (MC) porte les codes banque, "
                                   "guichet et compte du format"));
    EXPECT_EQ(fichiers, 0);
    EXPECT_TRUE(filesIn(outDir(), QStringLiteral("*")).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL")), 0);
}

TEST(Cfonb120Test, AmountsCarryTheirSignInTheLastCharacter)
{
    const struct
    {
        qint64 centimes;
        const char *zone;
    } cas[] = { { 0, "0000000000000{" },         { 1, "0000000000000A" },  { 99250, "0000000009925{" },
                { -3000, "0000000000300}" },     { -1, "0000000000000J" }, { -129, "0000000000012R" },
                { 123456789, "0000012345678I" }, { -5, "0000000000000N" } };
    // Examples: 1 gives A as its last character; -129 gives 12 then 9 negative, R; -5 gives 0 then
    // N.
    for (const auto &c : cas)
        EXPECT_EQ(Cfonb120Export::Montant(c.centimes), QString::fromLatin1(c.zone)) << c.centimes;
    // Texte upper-cases, removes accents, drops or turns into spaces the characters outside its
    // set, and leaves single spaces between words with none at the ends.
    EXPECT_EQ(Cfonb120Export::Texte(QStringLiteral("Société Générale ; réf° 12_34 «€»")),
              QStringLiteral("SOCIETE GENERALE REF 12 34"));
}

// Calc opens the CSV statement as a user would, with and without trimming spaces: no
// label a sender chose may become a formula, and dates and amounts stay dates and numbers.
TEST_F(StatementFormatsTest, CsvStatementOpensInCalcWithoutAnyFormula)
{
    struct Cas
    {
        const char *reference;
        const char *libelle;
        double montant;
        const char *lu; // the label as Calc shows it
    };
    // Labels starting with =, +, -, @, a tab or spaces must show with a leading apostrophe, so
    // they stay text. The last case is a plain label whose reference, -4711, starts with a minus
    // sign instead.
    constexpr std::array cas = {
        Cas{ "38000000201001", "=SOMME(1;2)", -12.5, "'=SOMME(12)" },
        Cas{ "38000000201002", "=HYPERLINK(\"http://exemple.fr\",\"clic\")", 30.0,
             "'=HYPERLINK(\"http://exemple.fr\",\"clic\")" },
        Cas{ "38000000201003", "+33 6 12 34 56 78", -1.05, "'+33 6 12 34 56 78" },
        Cas{ "38000000201004", "-remboursement", 99.99, "'-remboursement" },
        Cas{ "38000000201005", "@cmd", -2.0, "'@cmd" },
        Cas{ "38000000201006", "\t=1+1", 1234.5, "'\t=1+1" },
        Cas{ "38000000201007", "  =1+1", -0.01, "'  =1+1" },
        Cas{ "-4711", "Prélèvement EDF", -45.9, "Prélèvement EDF" },
    };
    // Line i is booked on 2 January plus i days with its value date one day later; the rows are
    // found again by this booking date.
    const QDate premier(2024, 1, 2);
    for (std::size_t i = 0; i < cas.size(); ++i) {
        auto e = ecriture(QString::fromUtf8(cas[i].reference), kIban,
                          premier.addDays(qint64(i)).toString(Qt::ISODate), cas[i].montant,
                          QString::fromUtf8(cas[i].libelle));
        e.value_date = premier.addDays(qint64(i) + 1).toString(Qt::ISODate);
        addEcriture(e);
    }
    ASSERT_EQ(charger(), int(cas.size()));
    // The CSV export is given no account, so it writes the loaded lines into the one file found
    // below.
    CsvStatementExport(dm()).ExporterCSVCompte({}, outDir(), QStringLiteral("EXPORT"), false);

    // English (UK): the file's dd/mm/yyyy dates and point decimals read as dates and numbers.
    const QJsonObject feuilles = lireAvec(QStringLiteral("calc_read.py"),
                                          seulFichier(QStringLiteral("*.csv")), { QStringLiteral("2057") });
    for (const QString &nom : { QStringLiteral("brut"), QStringLiteral("rogne") }) {
        const QJsonArray lignes = feuilles.value(nom).toArray();
        ASSERT_FALSE(lignes.isEmpty()) << nom.toStdString();
        for (const QJsonValue &ligne : lignes) {
            // No cell of either sheet may be a formula.
            for (const QJsonValue &cellule : ligne.toArray())
                EXPECT_NE(cellule[QStringLiteral("type")].toString(), QStringLiteral("formule"))
                    << nom.toStdString() << ": "
                    << cellule[QStringLiteral("valeur")].toString().toStdString();
        }
        for (std::size_t i = 0; i < cas.size(); ++i) {
            const QString date = premier.addDays(qint64(i)).toString(Qt::ISODate);
            // Rows are matched on the booking date in column 0, so their order in the sheet does
            // not matter.
            const auto trouvee = std::find_if(lignes.begin(), lignes.end(), [&](const QJsonValue &l) {
                return l[0][QStringLiteral("valeur")].toString() == date;
            });
            ASSERT_NE(trouvee, lignes.end()) << nom.toStdString() << " " << cas[i].libelle;
            const QJsonArray c = trouvee->toArray();
            const std::string ou = nom.toStdString() + " " + cas[i].libelle;
            EXPECT_EQ(c[0][QStringLiteral("type")].toString(), QStringLiteral("date")) << ou;
            EXPECT_EQ(c[1][QStringLiteral("type")].toString(), QStringLiteral("date")) << ou;
            EXPECT_EQ(c[1][QStringLiteral("valeur")].toString(),
                      premier.addDays(qint64(i) + 1).toString(Qt::ISODate))
                << ou;
            EXPECT_EQ(c[2][QStringLiteral("type")].toString(), QStringLiteral("texte")) << ou;
            EXPECT_EQ(c[2][QStringLiteral("valeur")].toString(), QString::fromUtf8(cas[i].lu)) << ou;
            // The debit or the credit column, the other one empty.
            const int colonne = cas[i].montant < 0 ? 3 : 4;
            EXPECT_EQ(c[colonne][QStringLiteral("type")].toString(), QStringLiteral("nombre")) << ou;
            EXPECT_DOUBLE_EQ(c[colonne][QStringLiteral("valeur")].toDouble(), std::abs(cas[i].montant)) << ou;
            // 7 - colonne is the other amount column: 4 beside a debit, 3 beside a credit.
            EXPECT_EQ(c[7 - colonne][QStringLiteral("type")].toString(), QStringLiteral("vide")) << ou;
        }
    }
    // In the raw sheet, the row of the plain label is found by its label in column 2.
    const QJsonArray brut = feuilles.value(QStringLiteral("brut")).toArray();
    const auto prelevement = std::find_if(brut.begin(), brut.end(), [](const QJsonValue &l) {
        return l[2][QStringLiteral("valeur")].toString() == QStringLiteral("Prélèvement EDF");
    });
    ASSERT_NE(prelevement, brut.end());
    // The reference column, 5, gets the apostrophe too.
    EXPECT_EQ((*prelevement)[5][QStringLiteral("valeur")].toString(), QStringLiteral("'-4711"));
}

} // namespace
