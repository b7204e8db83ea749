/*
 * Checks the 120-character statement export and its helpers. Each record produced from a fixed
 * February statement is cut into the zones of kTables, and each zone is tested by conforme.
 * Amounts are decoded back by montant to check that the old balance plus the movements gives the
 * new balance. Operation codes, label splitting, currency and IBAN decomposition are then checked
 * on their own. mouvement and releve only build input, while zone, conforme and montant only read
 * the produced strings; LibelleReleve and DeviseReleve are called directly.
 */
#include "export/Cfonb120Export.h"
#include "export/DeviseReleve.h"
#include "export/ExportError.h"
#include "export/LibelleReleve.h"
#include "export/ReleveCompte.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QRegularExpression>

#include <limits>
#include <map>
#include <vector>

namespace {

// What a zone of the banks' record tables must hold.
enum class Contenu {
    Fixe, // exactly `valeur`
    Blanc, // reserved: spaces
    Chiffres, // digits only
    Lettres, // capitals only (currency code)
    Date, // ddMMyy, a real day
    Montant, // 13 digits and the sign's letter
    Texte, // allowed characters, not blank, no leading space
    TexteOuBlanc, // allowed characters or spaces
    Code, // an interbank operation code of the table
};

// One zone of a record table, from debut to fin, both 1-based and inclusive, so a one-character
// zone has debut == fin. valeur is read only for Contenu::Fixe.
struct Zone
{
    int debut; // 1-based, inclusive
    int fin;
    const char *nom;
    Contenu contenu;
    const char *valeur = "";
};

// The record tables of the 120-character statement (old balance 01, movement 04,
// complement 05, new balance 07), zone by zone, with the values this fixture expects.
const std::map<QString, std::vector<Zone>> kTables{
    { QStringLiteral("01"),
      { { 1, 2, "record code", Contenu::Fixe, "01" },
        { 3, 7, "bank code", Contenu::Fixe, "30004" },
        { 8, 11, "reserved", Contenu::Blanc },
        { 12, 16, "branch code", Contenu::Fixe, "00003" },
        { 17, 19, "currency code", Contenu::Fixe, "EUR" },
        { 20, 20, "decimals", Contenu::Fixe, "2" },
        { 21, 21, "reserved", Contenu::Blanc },
        { 22, 32, "account number", Contenu::Fixe, "12345678901" },
        { 33, 34, "reserved", Contenu::Blanc },
        { 35, 40, "old balance date", Contenu::Fixe, "310124" },
        { 41, 90, "reserved", Contenu::Blanc },
        { 91, 104, "old balance", Contenu::Montant },
        { 105, 120, "reserved", Contenu::Blanc } } },
    { QStringLiteral("04"),
      { { 1, 2, "record code", Contenu::Fixe, "04" },
        { 3, 7, "bank code", Contenu::Fixe, "30004" },
        { 8, 11, "internal operation code", Contenu::TexteOuBlanc },
        { 12, 16, "branch code", Contenu::Fixe, "00003" },
        { 17, 19, "currency code", Contenu::Lettres },
        { 20, 20, "decimals", Contenu::Chiffres },
        { 21, 21, "reserved", Contenu::Blanc },
        { 22, 32, "account number", Contenu::Fixe, "12345678901" },
        { 33, 34, "interbank operation code", Contenu::Code },
        { 35, 40, "booking date", Contenu::Date },
        { 41, 42, "rejection reason", Contenu::Blanc },
        { 43, 48, "value date", Contenu::Date },
        { 49, 79, "label", Contenu::Texte },
        { 80, 81, "reserved", Contenu::Blanc },
        { 82, 88, "entry number", Contenu::Chiffres },
        { 89, 89, "commission exemption", Contenu::Blanc },
        { 90, 90, "unavailability", Contenu::Blanc },
        { 91, 104, "amount", Contenu::Montant },
        { 105, 120, "reference", Contenu::TexteOuBlanc } } },
    { QStringLiteral("05"),
      { { 1, 2, "record code", Contenu::Fixe, "05" },
        { 3, 7, "bank code", Contenu::Fixe, "30004" },
        { 8, 11, "internal operation code", Contenu::TexteOuBlanc },
        { 12, 16, "branch code", Contenu::Fixe, "00003" },
        { 17, 19, "currency code", Contenu::Lettres },
        { 20, 20, "decimals", Contenu::Chiffres },
        { 21, 21, "reserved", Contenu::Blanc },
        { 22, 32, "account number", Contenu::Fixe, "12345678901" },
        { 33, 34, "interbank operation code", Contenu::Code },
        { 35, 40, "booking date", Contenu::Date },
        { 41, 45, "reserved", Contenu::Blanc },
        { 46, 48, "complement qualifier", Contenu::Fixe, "LIB" },
        { 49, 118, "complementary information", Contenu::Texte },
        { 119, 120, "reserved", Contenu::Blanc } } },
    { QStringLiteral("07"),
      { { 1, 2, "record code", Contenu::Fixe, "07" },
        { 3, 7, "bank code", Contenu::Fixe, "30004" },
        { 8, 11, "reserved", Contenu::Blanc },
        { 12, 16, "branch code", Contenu::Fixe, "00003" },
        { 17, 19, "currency code", Contenu::Fixe, "EUR" },
        { 20, 20, "decimals", Contenu::Fixe, "2" },
        { 21, 21, "reserved", Contenu::Blanc },
        { 22, 32, "account number", Contenu::Fixe, "12345678901" },
        { 33, 34, "reserved", Contenu::Blanc },
        { 35, 40, "new balance date", Contenu::Fixe, "290224" },
        { 41, 90, "reserved", Contenu::Blanc },
        { 91, 104, "new balance", Contenu::Montant },
        { 105, 120, "reserved", Contenu::Blanc } } },
};

// Converts the 1-based inclusive range to QString::mid's 0-based start and length: zone(e, 91,
// 104) is mid(90, 14). A record shorter than fin gives a shorter string.
QString zone(const QString &AEnregistrement, int ADebut, int AFin)
{
    return AEnregistrement.mid(ADebut - 1, AFin - ADebut + 1);
}

// Tells whether one zone's text satisfies its Contenu. A value the switch does not handle falls
// through to false.
bool conforme(const QString &AValeur, const Zone &AZone)
{
    // Accepts capitals, digits, space and the listed punctuation only. The * quantifier lets an
    // empty or all-space value match, so Texte adds its own non-blank test.
    static const QRegularExpression texte(QStringLiteral("^[A-Z0-9./,'()+:?&*% -]*$"));
    // The interbank operation codes a 04 or 05 record may carry; they are the codes CodeOperation
    // is expected to return further down.
    static const QStringList codes{ QStringLiteral("01"), QStringLiteral("02"), QStringLiteral("04"),
                                    QStringLiteral("05"), QStringLiteral("06"), QStringLiteral("08"),
                                    QStringLiteral("09"), QStringLiteral("11"), QStringLiteral("62"),
                                    QStringLiteral("72"), QStringLiteral("91") };
    // Applies a predicate to every character; an empty value passes.
    const auto tout
        = [&AValeur](auto APredicat) { return std::all_of(AValeur.begin(), AValeur.end(), APredicat); };
    switch (AZone.contenu) {
    case Contenu::Fixe:
        return AValeur == QLatin1String(AZone.valeur);
    case Contenu::Blanc:
        return AValeur.trimmed().isEmpty();
    case Contenu::Chiffres:
        return tout([](QChar c) { return c >= u'0' && c <= u'9'; });
    case Contenu::Lettres:
        return tout([](QChar c) { return c >= u'A' && c <= u'Z'; });
    case Contenu::Date:
        return QDate::fromString(QStringLiteral("20") + AValeur.mid(4, 2) + AValeur.left(4),
                                 QStringLiteral("yyyyMMdd"))
            .isValid();
    case Contenu::Montant:
        return AValeur.left(13).toLongLong() >= 0 && AValeur.left(13).size() == 13
            && std::all_of(AValeur.begin(), AValeur.begin() + 13, [](QChar c) { return c.isDigit(); })
            && QStringLiteral("{ABCDEFGHI}JKLMNOPQR").contains(AValeur.back());
    case Contenu::Texte:
        return !AValeur.trimmed().isEmpty() && !AValeur.startsWith(QLatin1Char(' '))
            && texte.match(AValeur).hasMatch();
    case Contenu::TexteOuBlanc:
        return texte.match(AValeur).hasMatch();
    case Contenu::Code:
        return codes.contains(AValeur);
    }
    return false;
}

// Decodes the 14-character amount zone into signed minor units. The 13 digits are the tens, and
// the last character's index in its row is the last digit. For 0000000012345O, O is index 6 in the
// negative row, giving -(123450 + 6) = -123456.
qint64 montant(const QString &AEnregistrement)
{
    const QString m = zone(AEnregistrement, 91, 104);
    const QString positifs = QStringLiteral("{ABCDEFGHI");
    const QString negatifs = QStringLiteral("}JKLMNOPQR");
    const bool negatif = negatifs.contains(m.back());
    const qint64 chiffre = negatif ? negatifs.indexOf(m.back()) : positifs.indexOf(m.back());
    const qint64 valeur = m.left(13).toLongLong() * 10 + chiffre;
    return negatif ? -valeur : valeur;
}

// The value date is the day after the booking date. centimes is the amount rounded to hundredths,
// so -45.9 gives -4590.
MouvementReleve mouvement(const QDate &ADate, double AMontant, const QString &ALibelle, const QString &AType,
                          const QString &AId)
{
    MouvementReleve m;
    m.dateComptable = ADate;
    m.dateValeur = ADate.addDays(1);
    m.montant = AMontant;
    m.centimes = qRound64(AMontant * 100.0);
    m.libelle = ALibelle;
    m.operationType = AType;
    m.idBridge = AId;
    return m;
}

// A February statement with one line of every operation type, labels long and short.
ReleveCompte releve()
{
    ReleveCompte r;
    // Decomposes into bank 30004, branch 00003 and account 12345678901, the Fixe values the tables
    // expect.
    r.iban = QStringLiteral("FR7630004000031234567890143");
    r.debut = QDate(2024, 2, 1);
    // The new balance date 290224 in the 07 table is this end date. The old balance date 310124 in
    // the 01 table is the day before debut.
    r.fin = QDate(2024, 2, 29);
    // The closing balance is the opening plus the ten movements below, so the exported balances
    // must reconcile with the 04 amounts.
    r.soldes = {
        true, 1000.0, 1000.0 - 30.0 + 1250.0 - 45.9 - 12.0 - 60.0 - 80.0 + 300.0 + 150.0 - 412.37 - 7.1, {}
    };
    const QDate d(2024, 2, 5);
    // Ten movements, all on 5 February. The last has a type the code table does not list, no id,
    // and non-ASCII letters in its label.
    r.mouvements = {
        mouvement(d, -30.0, QStringLiteral("CB Boulangerie"), QStringLiteral("card"), QStringLiteral("tx-1")),
        mouvement(d, 1250.0,
                  QStringLiteral("VIR SEPA RECU /DE MAIRIE DE SAINT-ETIENNE /MOTIF facture F 2024-0412 "
                                 "regularisation des loyers du premier trimestre /REF 0042-AB"),
                  QStringLiteral("transfer"), QStringLiteral("tx-2")),
        mouvement(d, -45.9, QStringLiteral("PRLV SEPA EDF"), QStringLiteral("direct_debit"),
                  QStringLiteral("tx-3")),
        mouvement(d, -12.0, QStringLiteral("Frais tenue de compte"), QStringLiteral("bank_fee"),
                  QStringLiteral("tx-4")),
        mouvement(d, -60.0, QStringLiteral("Retrait DAB"), QStringLiteral("withdrawal"),
                  QStringLiteral("tx-5")),
        mouvement(d, -80.0, QStringLiteral("Cheque 1234567"), QStringLiteral("check"),
                  QStringLiteral("tx-6")),
        mouvement(d, 300.0, QStringLiteral("Versement especes"), QStringLiteral("deposit"),
                  QStringLiteral("tx-7")),
        mouvement(d, 150.0, QStringLiteral("Remise cheques"), QStringLiteral("check"),
                  QStringLiteral("tx-8")),
        mouvement(d, -412.37, QStringLiteral("Echeance pret"), QStringLiteral("loan_repayment"),
                  QStringLiteral("tx-9")),
        mouvement(d, -7.1, QStringLiteral("Cœur de bœuf"), QStringLiteral("somethingnew"), QString()),
    };
    return r;
}

TEST(Cfonb120LayoutTest, EveryRecordHoldsItsZonesAsTheRecordTablesDescribe)
{
    // The tables themselves cover 120 positions without a gap.
    for (const auto &[code, zones] : kTables) {
        // suivante is where the next zone must start. After the last zone it must be 121, so the
        // zones tile positions 1 to 120 with no gap or overlap.
        int suivante = 1;
        for (const Zone &z : zones) {
            EXPECT_EQ(z.debut, suivante) << code.toStdString() << " " << z.nom;
            suivante = z.fin + 1;
        }
        EXPECT_EQ(suivante, 121) << code.toStdString();
    }

    const QStringList enregistrements = Cfonb120Export::Enregistrements(releve());
    QString precedent;
    for (const QString &e : enregistrements) {
        SCOPED_TRACE(e.toStdString());
        ASSERT_EQ(e.size(), 120);
        // The record code in the first two characters picks the table; a code with no table stops
        // the checks for that record.
        const auto table = kTables.find(e.left(2));
        ASSERT_NE(table, kTables.end());
        for (const Zone &z : table->second)
            EXPECT_TRUE(conforme(zone(e, z.debut, z.fin), z))
                << z.debut << "-" << z.fin << " " << z.nom << ": [" << zone(e, z.debut, z.fin).toStdString()
                << "]";
        // A complement follows its movement and repeats its operation code and date.
        if (e.startsWith(QLatin1String("05"))) {
            // A long label gives a chain of 05 records after its 04. Each must copy positions 33
            // to 40 from the record just before it, so the whole chain carries the 04's operation
            // code and booking date.
            ASSERT_TRUE(precedent.startsWith(QLatin1String("04"))
                        || precedent.startsWith(QLatin1String("05")));
            EXPECT_EQ(zone(e, 33, 40), zone(precedent, 33, 40));
        }
        precedent = e;
    }
    // The statement opens with the old balance record and closes with the new balance record.
    EXPECT_TRUE(enregistrements.front().startsWith(QLatin1String("01")));
    EXPECT_TRUE(enregistrements.back().startsWith(QLatin1String("07")));
}

TEST(Cfonb120LayoutTest, OldBalancePlusTheMovementsIsTheNewBalance)
{
    ReleveCompte r = releve();
    // The openings with a third decimal test rounding. With 1000.004 the closing balance is
    // 2052.634, so the new balance zone must read 205263. That is 100000 for the old balance plus
    // 105263 for the movements.
    for (const double ouverture : { 1000.0, 1000.004, -250.335 }) {
        SCOPED_TRACE(ouverture);
        r.soldes.ouverture = ouverture;
        double total = 0.0;
        for (const MouvementReleve &m : r.mouvements)
            total += m.montant;
        r.soldes.cloture = ouverture + total;
        const QStringList enregistrements = Cfonb120Export::Enregistrements(r);
        // Only 04 records are summed: 05 complements have no amount zone in their table.
        qint64 somme = 0;
        for (const QString &e : enregistrements)
            if (e.startsWith(QLatin1String("04")))
                somme += montant(e);
        EXPECT_EQ(montant(enregistrements.front()) + somme, montant(enregistrements.back()));
        EXPECT_EQ(montant(enregistrements.back()), qRound64(r.soldes.cloture * 100.0));
    }
}

TEST(Cfonb120LayoutTest, EachOperationTypeHasItsInterbankCodeAndEachLineANumber)
{
    const struct
    {
        const char *type;
        const char *debit;
        const char *credit;
    } cas[] = {
        { "card", "11", "11" },      { "withdrawal", "11", "11" },
        { "transfer", "06", "05" },  { "direct_debit", "08", "09" },
        { "check", "01", "02" },     { "deposit", "04", "04" },
        { "bank_fee", "62", "62" },  { "loan_repayment", "72", "72" },
        { "other", "91", "91" },     { "", "91", "91" },
        { "Transfer ", "06", "05" }, { "instant_payment", "91", "91" },
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.type);
        // The sign argument picks debit (-1) or credit (1). The cases expect the type to be
        // trimmed and case-folded, as with Transfer with a trailing space, and any unlisted type,
        // empty included, to give 91.
        EXPECT_EQ(Cfonb120Export::CodeOperation(QString::fromLatin1(c.type), -1), QLatin1String(c.debit));
        EXPECT_EQ(Cfonb120Export::CodeOperation(QString::fromLatin1(c.type), 1), QLatin1String(c.credit));
    }

    QStringList numeros;
    QStringList codes;
    for (const QString &e : Cfonb120Export::Enregistrements(releve())) {
        if (e.startsWith(QLatin1String("04"))) {
            numeros << zone(e, 82, 88);
            codes << zone(e, 33, 34);
        }
    }
    // The codes follow releve()'s movements in order. For example, the -30 card gives 11, the 1250
    // transfer credit 05, the 150 cheque credit 02, and the unlisted type 91.
    EXPECT_EQ(codes.join(QLatin1Char(' ')), QStringLiteral("11 05 08 62 11 01 04 02 72 91"));
    // Entry numbers count 04 records from 1 on seven zero-padded digits. The complements of the
    // long second label take no number, since the third movement still gets 0000003.
    EXPECT_EQ(
        numeros.join(QLatin1Char(' ')),
        QStringLiteral("0000001 0000002 0000003 0000004 0000005 0000006 0000007 0000008 0000009 0000010"));
}

TEST(Cfonb120LayoutTest, LabelsAreCutBetweenWordsIntoComplements)
{
    // 40 characters: longer than the 31-character label zone of a 04 (positions 49 to 79), shorter
    // than the 70-character text zone of a 05 (49 to 118).
    const QString mot40 = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCD");
    const QString mot80 = mot40 + mot40;
    // Expected cuts: a label of exactly 31 characters stays in the 04. A word that would cross a
    // zone's end moves whole to the next record. A word longer than 70 is cut mid-word: mot80
    // gives 31 characters to the 04, then its remaining 49 characters and FIN fit one complement.
    // Letters are upper-cased with accents removed and ligatures spelt out, and characters outside
    // the allowed set are dropped.
    const struct
    {
        const char *cas;
        QString libelle;
        QStringList zones; // the 04 label then each 05's, trimmed
    } cas[] = {
        { "short", QStringLiteral("Loyer"), { QStringLiteral("LOYER") } },
        { "exactly the zone",
          QStringLiteral("PRLV SEPA DGFIP IMPOT 202401234"),
          { QStringLiteral("PRLV SEPA DGFIP IMPOT 202401234") } },
        { "a word across the zone's end",
          QStringLiteral("Prelevement SEPA MAIRIE DE PARIS facture F 2024-0412"),
          { QStringLiteral("PRELEVEMENT SEPA MAIRIE DE"), QStringLiteral("PARIS FACTURE F 2024-0412") } },
        { "several complements",
          QStringLiteral("VIR SEPA RECU /DE SOFTWARE CONSULTING EUROPE /MOTIF reglement des factures F "
                         "2024-0412 F 2024-0413 F 2024-0414 et F 2024-0415 du premier trimestre /REF "
                         "CONTRAT 2023-17 AVENANT 4"),
          { QStringLiteral("VIR SEPA RECU /DE SOFTWARE"),
            QStringLiteral("CONSULTING EUROPE /MOTIF REGLEMENT DES FACTURES F 2024-0412 F"),
            QStringLiteral("2024-0413 F 2024-0414 ET F 2024-0415 DU PREMIER TRIMESTRE /REF CONTRAT"),
            QStringLiteral("2023-17 AVENANT 4") } },
        { "a first word longer than the zone",
          QStringLiteral("VIR ") + mot40 + QStringLiteral(" FIN"),
          { QStringLiteral("VIR"), mot40 + QStringLiteral(" FIN") } },
        { "a word longer than a complement",
          mot80 + QStringLiteral(" FIN"),
          { mot80.left(31), mot80.mid(31) + QStringLiteral(" FIN") } },
        { "a word longer than a complement later",
          QStringLiteral("VIR ") + mot80,
          { QStringLiteral("VIR"), mot80.left(70), mot80.mid(70) } },
        { "ligatures spelt out",
          QStringLiteral("Cœur de bœuf Ægée Straße æ"),
          { QStringLiteral("COEUR DE BOEUF AEGEE STRASSE AE") } },
        { "accents removed",
          QStringLiteral("Société Générale à Noël l’été ; °"),
          { QStringLiteral("SOCIETE GENERALE A NOEL L'ETE") } },
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.cas);
        ReleveCompte r = releve();
        // One card movement per case, so the records are 01, one 04, its 05s, and 07.
        r.mouvements = { mouvement(QDate(2024, 2, 5), -1.0, c.libelle, QStringLiteral("card"), {}) };
        const QStringList enregistrements = Cfonb120Export::Enregistrements(r);
        QStringList zones;
        // The 04's label and each 05's text are padded with spaces, hence the trimming before
        // comparison.
        for (const QString &e : enregistrements) {
            if (e.startsWith(QLatin1String("04")))
                zones << zone(e, 49, 79).trimmed();
            else if (e.startsWith(QLatin1String("05")))
                zones << zone(e, 49, 118).trimmed();
        }
        // Joining with a separator makes a failure show where each cut fell.
        EXPECT_EQ(zones.join(QStringLiteral(" | ")).toStdString(),
                  c.zones.join(QStringLiteral(" | ")).toStdString());
    }
}

TEST(Cfonb120LayoutTest, CurrencyAndDecimalsComeFromTheStatementsCurrency)
{
    // The decimals follow the currency: XPF and JPY have 0 and TND 3. -1235 XPF is 1235 units,
    // written as 123 with N for a negative 5. 12.345 TND is 12345 units, written as 1234 with E. A
    // lower-case code is upper-cased, and an empty code falls back to EUR with 2 decimals.
    const struct
    {
        const char *devise;
        double montant;
        const char *entete; // positions 17 to 20
        const char *zoneMontant;
    } cas[] = {
        { "EUR", -1234.56, "EUR2", "0000000012345O" }, { "USD", 1234.56, "USD2", "0000000012345F" },
        { "XPF", -1235.0, "XPF0", "0000000000123N" },  { "JPY", 5000.0, "JPY0", "0000000000500{" },
        { "tnd", 12.345, "TND3", "0000000001234E" },   { "", 10.0, "EUR2", "0000000000100{" },
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.devise);
        ReleveCompte r = releve();
        r.devise = QString::fromLatin1(c.devise);
        r.mouvements = { mouvement(QDate(2024, 2, 5), c.montant, QStringLiteral("Achat"), {}, {}) };
        // With a zero opening, the new balance equals the single movement, so the 04 amount zone
        // and the 07 amount zone must read the same.
        r.soldes = { true, 0.0, c.montant, {} };
        const QStringList enregistrements = Cfonb120Export::Enregistrements(r);
        for (const QString &e : enregistrements)
            EXPECT_EQ(zone(e, 17, 20), QLatin1String(c.entete)) << e.toStdString();
        // at(1) is the single 04 record, right after the 01.
        EXPECT_EQ(zone(enregistrements.at(1), 91, 104), QLatin1String(c.zoneMontant));
        EXPECT_EQ(zone(enregistrements.back(), 91, 104), QLatin1String(c.zoneMontant));
    }
}

TEST(Cfonb120LayoutTest, MonacoIbansShareTheFrenchLayoutOthersAreRefused)
{
    const struct
    {
        const char *iban;
        const char *banque;
        const char *guichet;
        const char *compte;
    } acceptes[] = {
        { "FR7630004000031234567890143", "30004", "00003", "12345678901" },
        { "MC5811222000010123456789030", "11222", "00001", "01234567890" },
        { "mc58 1122 2000 0101 2345 6789 030", "11222", "00001", "01234567890" },
    };
    // The spaced, lower-case Monaco IBAN decomposes like the compact one, so the input is
    // normalised before being cut. An empty refus text means the format accepts the IBAN.
    for (const auto &c : acceptes) {
        SCOPED_TRACE(c.iban);
        Cfonb120Export::CompteFrancais compte;
        QString erreur;
        ASSERT_TRUE(Cfonb120Export::DecomposerIban(QString::fromLatin1(c.iban), compte, erreur))
            << erreur.toStdString();
        EXPECT_EQ(compte.banque, QLatin1String(c.banque));
        EXPECT_EQ(compte.guichet, QLatin1String(c.guichet));
        EXPECT_EQ(compte.compte, QLatin1String(c.compte));
        EXPECT_TRUE(Cfonb120Export::Format().refus(QString::fromLatin1(c.iban)).isEmpty());
    }
    // German and Belgian IBANs are refused, and so is a Monaco IBAN of 25 characters where the
    // accepted ones have 27.
    for (const char *iban : { "DE89370400440532013000", "BE68539007547034", "MC58112220000101234567890" }) {
        SCOPED_TRACE(iban);
        EXPECT_FALSE(Cfonb120Export::Format().refus(QString::fromLatin1(iban)).isEmpty());
    }

    ReleveCompte r = releve();
    r.iban = QStringLiteral("MC5811222000010123456789030");
    for (const QString &e : Cfonb120Export::Enregistrements(r))
        EXPECT_EQ(zone(e, 3, 32), QStringLiteral("11222    00001EUR2 01234567890")) << e.toStdString();
}

TEST(LibelleReleveTest, ALineNeverGoesOutWithoutALabel)
{
    // The expected order is: the label if it is not blank, otherwise the other text, otherwise a
    // fixed text for the operation type. A padded upper-case type still matches, and an unknown or
    // empty type gives Operation bancaire.
    const struct
    {
        const char *libelle;
        const char *autre;
        const char *type;
        const char *attendu;
    } cas[] = {
        { "PRLV SEPA EDF", "EDF", "direct_debit", "PRLV SEPA EDF" },
        { "  ", "EDF", "direct_debit", "EDF" },
        { "", "  ", "card", "Paiement par carte" },
        { "", "", "transfer", "Virement" },
        { "", "", "direct_debit", "Prelevement" },
        { "", "", "bank_fee", "Frais bancaires" },
        { "", "", "withdrawal", "Retrait d'especes" },
        { "", "", "check", "Cheque" },
        { "", "", "deposit", "Versement d'especes" },
        { "", "", "loan_repayment", "Echeance de pret" },
        { "", "", "other", "Operation bancaire" },
        { "", "", "", "Operation bancaire" },
        { "", "", " CARD ", "Paiement par carte" },
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(std::string(c.libelle) + "|" + c.autre + "|" + c.type);
        EXPECT_EQ(LibelleReleve::Choisir(QString::fromLatin1(c.libelle), QString::fromLatin1(c.autre),
                                         QString::fromLatin1(c.type)),
                  QString::fromLatin1(c.attendu));
    }
}

TEST(DeviseReleveTest, MinorUnitsFollowIso4217)
{
    // KWD has 3 decimals. 0.1 + 0.2 must give 30 units despite binary floating point, and 999.6
    // XOF rounds to 1000. A blank code reads as EUR.
    const struct
    {
        const char *code;
        const char *lu;
        int decimales;
        double montant;
        qint64 unites;
    } cas[] = {
        { "EUR", "EUR", 2, 12.34, 1234 },   { "usd", "USD", 2, -0.05, -5 },
        { "XPF", "XPF", 0, 1235.0, 1235 },  { "JPY", "JPY", 0, -500.0, -500 },
        { "KWD", "KWD", 3, 1.234, 1234 },   { " ", "EUR", 2, 1.0, 100 },
        { "GBP", "GBP", 2, 0.1 + 0.2, 30 }, { "XOF", "XOF", 0, 999.6, 1000 },
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.code);
        const DeviseReleve devise(QString::fromLatin1(c.code));
        EXPECT_EQ(devise.code(), QLatin1String(c.lu));
        EXPECT_EQ(devise.decimales(), c.decimales);
        EXPECT_EQ(devise.enUnites(c.montant), c.unites);
    }
}

// No file carries an amount no minor unit count holds: the export stops with the line named.
TEST(DeviseReleveTest, AnAmountOutOfRangeStopsTheExport)
{
    const struct
    {
        const char *code;
        qint64 plusGrand; // -9999999999999 in minor units
    } devises[] = { { "EUR", -999999999999900 }, { "XPF", -9999999999999 }, { "KWD", -9999999999999000 } };
    // An amount of -9999999999999 in the currency converts for 2, 0 and 3 decimals alike. The
    // bound is on the amount's 13 integer digits, so 1e13, one unit beyond it, must throw.
    for (const auto &d : devises) {
        const DeviseReleve devise(QString::fromLatin1(d.code));
        EXPECT_EQ(devise.enUnites(-9999999999999.0), d.plusGrand) << d.code;
        for (const double montant : { 1e13, -1e14, 1e308, std::numeric_limits<double>::infinity() }) {
            try {
                // The second argument names the line, and it is quoted in the error message.
                devise.enUnites(montant, QStringLiteral("3800000000042"));
                // Reached only when no ExportError was thrown.
                ADD_FAILURE() << d.code << " " << montant;
            } catch (const ExportError &e) {
                EXPECT_TRUE(e.message().startsWith(
                    QStringLiteral("Montant hors limites de l'operation 3800000000042 (")))
                    << e.message().toStdString();
                EXPECT_TRUE(e.message().endsWith(
                    QStringLiteral(") : export refuse, corrigez ou supprimez la ligne")));
            }
        }
    }
}

} // namespace
