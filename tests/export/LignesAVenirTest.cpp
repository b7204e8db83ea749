/*
 * Checks that the OFX, CAMT.053 and CFONB 120 statement exports leave out a line the bank has not
 * booked yet, whether it is flagged as future or dated after the export day. They still close on
 * the export day with the bank's balance and stamp only the lines they wrote. The fixture's
 * preparer rebuilds three lines and a reference balance for each case, and exporter selects,
 * writes one format and reads the file back. OFX is read with regular expressions, CAMT through an
 * outside Python reader, and CFONB by fixed positions.
 */
#include "export/ExportTestBase.h"
#include "export/LecteurExterne.h"

#include "export/Camt053Export.h"
#include "export/Cfonb120Export.h"
#include "export/ControleSoldes.h"
#include "export/ExportSelection.h"
#include "export/ExportState.h"
#include "export/OfxStatementExport.h"
#include "export/ReleveCompte.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

namespace {

using EcrituresFixture::ecriture;

const QString kIban = QStringLiteral("FR7630004000031234567890143");
const QString kAchat = QStringLiteral("38000000201001");
const QString kVirement = QStringLiteral("38000000201002");
const QString kAVenir = QStringLiteral("38000000201003");

// What a statement file says: the references of its lines and its balances.
struct Lu
{
    QStringList references;
    std::optional<qint64> ouverture; // cents; OFX has no opening balance
    qint64 cloture = 0;
    QDate dateCloture;
};

// Reads the file as Latin-1; a file that cannot be opened gives an empty string.
QString contenu(const QString &AChemin)
{
    QFile f(AChemin);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Rounds to the nearest cent: "-12.50" gives -1250. An unreadable or empty amount reads as 0.
qint64 centimes(const QString &AMontant)
{
    return std::llround(AMontant.toDouble() * 100.0);
}

// Takes the references from every FITID element. The closing balance and its date come from the
// BALAMT and the eight-digit DTASOF that follow LEDGERBAL.
Lu lireOfx(const QString &AChemin)
{
    const QString texte = contenu(AChemin);
    Lu lu;
    auto it = QRegularExpression(QStringLiteral("<FITID>([^<]*)</FITID>")).globalMatch(texte);
    while (it.hasNext())
        lu.references << it.next().captured(1);
    const auto solde
        = QRegularExpression(QStringLiteral("<LEDGERBAL>\\s*<BALAMT>([-0-9.]+)</BALAMT>\\s*<DTASOF>(\\d{8})"))
              .match(texte);
    EXPECT_TRUE(solde.hasMatch()) << texte.toStdString();
    lu.cloture = centimes(solde.captured(1));
    lu.dateCloture = QDate::fromString(solde.captured(2), QStringLiteral("yyyyMMdd"));
    return lu;
}

Lu lireCamt(const QString &AChemin)
{
    // The reader prints entries with their reference, and balances keyed by OPBD for the opening
    // and CLBD for the closing; amounts arrive as strings.
    const QJsonObject camt = lireAvec(QStringLiteral("camt053_read.py"), AChemin);
    Lu lu;
    for (const QJsonValue &e : camt.value(QStringLiteral("entries")).toArray())
        lu.references << e.toObject().value(QStringLiteral("reference")).toString();
    const QJsonObject soldes = camt.value(QStringLiteral("balances")).toObject();
    lu.ouverture = centimes(
        soldes.value(QStringLiteral("OPBD")).toObject().value(QStringLiteral("amount")).toString());
    const QJsonObject cloture = soldes.value(QStringLiteral("CLBD")).toObject();
    lu.cloture = centimes(cloture.value(QStringLiteral("amount")).toString());
    lu.dateCloture = QDate::fromString(cloture.value(QStringLiteral("date")).toString(), Qt::ISODate);
    return lu;
}

// Positions 91 to 104, the last character carrying the sign.
qint64 montantCfonb(const QString &AEnregistrement)
{
    // mid(90, 14) covers positions 91 to 104. The first 13 digits are followed by a last character
    // that stands for the last digit and the sign: '{' and 'A'..'I' mean 0 to 9 positive, '}' and
    // 'J'..'R' mean 0 to 9 negative. For example "0000000000125}" gives 125 × 10 + 0 = 1250, made
    // negative: -1250.
    const QString m = AEnregistrement.mid(90, 14);
    const QString positifs = QStringLiteral("{ABCDEFGHI");
    const QString negatifs = QStringLiteral("}JKLMNOPQR");
    const bool negatif = negatifs.contains(m.back());
    const qint64 valeur
        = m.left(13).toLongLong() * 10 + (negatif ? negatifs.indexOf(m.back()) : positifs.indexOf(m.back()));
    return negatif ? -valeur : valeur;
}

Lu lireCfonb(const QString &AChemin)
{
    Lu lu;
    // Records are separated by CR LF. Code 01 carries the opening, 04 a line with its reference at
    // positions 105 to 120, and 07 the closing with its date at positions 35 to 40.
    for (const QString &e : contenu(AChemin).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const QString code = e.left(2);
        if (code == QLatin1String("01"))
            lu.ouverture = montantCfonb(e);
        else if (code == QLatin1String("04"))
            lu.references << e.mid(104, 16).trimmed();
        else if (code == QLatin1String("07")) {
            lu.cloture = montantCfonb(e);
            // QDate::fromString reads "yy" as a year of the 1900s, so 050224 gives 5 February
            // 1924, and 100 years are added back.
            lu.dateCloture = QDate::fromString(e.mid(34, 6), QStringLiteral("ddMMyy")).addYears(100);
        }
    }
    return lu;
}

// nom chooses the writer in exporter, motif is the pattern of the written file's name, and lire
// reads that file back into a Lu.
struct Format
{
    const char *nom;
    const char *motif;
    Lu (*lire)(const QString &);
};

const Format kFormats[] = {
    { "OFX", "*.ofx", lireOfx },
    { "CAMT", "*_camt053.xml", lireCamt },
    { "CFONB", "*_cfonb120.txt", lireCfonb },
};

class LignesAVenirTest : public ExportTestBase
{
protected:
    // Lines of 1 February and of the export day, the bank's booked balance read on the
    // export day, and the line of the case.
    qint64 preparer(const QString &ADate, bool AFuture)
    {
        // Each case starts from no lines, no balance checks and no output folder, so nothing from
        // an earlier case or format is selected or read.
        SqlQuery::run(db(), QStringLiteral("DELETE FROM T_ECRITURES"));
        ControleSoldes::EnsureTable(db());
        SqlQuery::run(db(), QStringLiteral("DELETE FROM T_CONTROLES_SOLDES"));
        QDir(outDir()).removeRecursively();
        addEcriture(ecriture(kAchat, kIban, QStringLiteral("2024-02-01"), -12.5, QStringLiteral("Frais")));
        addEcriture(
            ecriture(kVirement, kIban, QStringLiteral("2024-02-05"), 50.0, QStringLiteral("VIR SEPA")));
        const qint64 id
            = addEcriture(ecriture(kAVenir, kIban, ADate, -20.0, QStringLiteral("PRLV SEPA URSSAF")));
        // The future flag is set only when the case asks for it; otherwise only the line's date
        // can keep it out.
        if (AFuture)
            SqlQuery(db(), QStringLiteral("UPDATE T_ECRITURES SET future = 1 WHERE ecriture_id = :id"))
                .bind(QStringLiteral(":id"), id)
                .exec();
        // The bank's balance of 1000.00, or 100000 cents, is recorded as the reference for the
        // export day.
        SqlQuery(db(),
                 QStringLiteral("INSERT INTO T_CONTROLES_SOLDES (iban, date_controle, solde_banque, "
                                "statut) VALUES (:i, '2024-02-05', 1000.0, 'REFERENCE')"))
            .bind(QStringLiteral(":i"), kIban)
            .exec();
        return id;
    }

    // Selects and writes one format; the lines written, and the file read back.
    int exporter(const Format &AFormat, const QString &ADateMax, Lu &ALu, QStringList &AAvertissements)
    {
        // Selects the lines up to ADateMax (empty for no limit), without card lines.
        ExportSelection(dm()).ChargerExportEnMemTable({}, {}, ADateMax, {}, false, QStringLiteral("NOCARD"));
        // Removed after the selection and before the writing, so the only file found is the one
        // this call wrote.
        QDir(outDir()).removeRecursively();
        int fichiers = 0;
        QString erreur;
        const std::vector<ExportLine> &lignes = dm().exports().FDMemTableExport;
        const QString nom = QString::fromLatin1(AFormat.nom);
        const int n = nom == QLatin1String("OFX")
            ? ExportUtils::ExporterRelevesOFXSilencieux(db(), lignes, outDir(), QStringLiteral("EXPORT"),
                                                        dm().user_courant_login(), fichiers, erreur, clock,
                                                        &AAvertissements)
            : ExportUtils::ExporterReleves(
                db(), lignes, outDir(), QStringLiteral("EXPORT"), dm().user_courant_login(),
                nom == QLatin1String("CAMT") ? Camt053Export::Format() : Cfonb120Export::Format(), fichiers,
                erreur, clock, &AAvertissements);
        EXPECT_GE(n, 0) << erreur.toStdString();
        const QStringList noms = filesIn(outDir(), QString::fromLatin1(AFormat.motif));
        EXPECT_EQ(noms.size(), n > 0 ? 1 : 0) << noms.join(QLatin1Char(' ')).toStdString();
        if (!noms.isEmpty())
            ALu = AFormat.lire(outDir() + noms.first());
        return n;
    }

    bool estampillee(qint64 AId)
    {
        // A line counts as stamped when its date_export is not empty.
        return !EcrituresFixture::champ(db(), AId, QStringLiteral("date_export")).toString().isEmpty();
    }
};

TEST_F(LignesAVenirTest, StatementsWithBalancesLeaveOutWhatTheBankHasNotBookedUntilItsDay)
{
    const struct
    {
        const char *cas;
        const char *date;
        bool future;
        const char *dateMax; // the range the user asked for, empty for none
        bool ecrite;
        qint64 cloture; // cents at the end of the export day
    } cas[] = {
        { "flagged by the bank, in three days", "2024-02-08", true, "", false, 100000 },
        { "dated tomorrow without the flag", "2024-02-06", false, "", false, 102000 },
        { "dated on the export day", "2024-02-05", false, "", true, 100000 },
        { "flagged, range ending in the future", "2024-02-08", true, "29/02/2024", false, 100000 },
    };
    // The export day is 5 February 2024, read from the fixture's clock before any case moves it.
    const QDate jourExport = clock.now().date();
    for (const Format &format : kFormats) {
        for (const auto &c : cas) {
            SCOPED_TRACE(std::string(format.nom) + ": " + c.cas);
            // Reset for each case, because the follow-up export of a left-out line moves the clock
            // to 9 February.
            clock.set(QDateTime(jourExport, QTime(10, 15, 2)));
            const qint64 id = preparer(QString::fromLatin1(c.date), c.future);
            Lu lu;
            QStringList avertissements;
            // Three lines are written when the line of the case is included, and two otherwise
            // (the purchase of 1 February and the transfer of the export day).
            ASSERT_EQ(exporter(format, QString::fromLatin1(c.dateMax), lu, avertissements), c.ecrite ? 3 : 2);
            EXPECT_TRUE(avertissements.isEmpty()) << avertissements.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(lu.references.contains(kAVenir), c.ecrite)
                << lu.references.join(QLatin1Char(' ')).toStdString();
            EXPECT_TRUE(lu.references.contains(kVirement));
            EXPECT_EQ(estampillee(id), c.ecrite);
            EXPECT_EQ(lu.dateCloture, jourExport);
            EXPECT_EQ(lu.cloture, c.cloture);
            if (lu.ouverture) {
                // The lines add +50.00 and -12.50, plus -20.00 when the case's line is written.
                // For the line dated on the export day, the closing is 100000, so the opening must
                // be 100000 - 5000 + 1250 + 2000 = 98250.
                EXPECT_EQ(*lu.ouverture + 5000 - 1250 - (c.ecrite ? 2000 : 0), lu.cloture)
                    << "the opening and the written lines make the closing";
            }
            if (c.ecrite)
                continue;

            // Once its day has come and the bank booked it, the next export carries it alone.
            clock.set(QDateTime(QDate(2024, 2, 9), QTime(9, 0, 0)));
            SqlQuery(db(), QStringLiteral("UPDATE T_ECRITURES SET future = 0 WHERE ecriture_id = :id"))
                .bind(QStringLiteral(":id"), id)
                .exec();
            Lu suivant;
            avertissements.clear();
            // Only one line is written, because the other two were stamped by the first export.
            ASSERT_EQ(exporter(format, QString::fromLatin1(c.dateMax), suivant, avertissements), 1);
            EXPECT_EQ(suivant.references, QStringList{ kAVenir });
            EXPECT_TRUE(estampillee(id));
        }
    }
}

TEST_F(LignesAVenirTest, AFlaggedLineStaysOutEvenOnceItsDateHasComeUntilTheBankBooksIt)
{
    // Dated 3 February, before the export day, but flagged as future.
    const qint64 id = preparer(QStringLiteral("2024-02-03"), true);
    for (const Format &format : kFormats) {
        SCOPED_TRACE(format.nom);
        Lu lu;
        QStringList avertissements;
        ASSERT_EQ(exporter(format, {}, lu, avertissements), 2);
        EXPECT_FALSE(lu.references.contains(kAVenir));
        EXPECT_FALSE(estampillee(id));
        // The stamps are cleared so that the next format selects the two booked lines again.
        SqlQuery::run(db(),
                      QStringLiteral("UPDATE T_ECRITURES SET date_export = NULL, heure_export = NULL, "
                                     "user_export = NULL"));
    }
}

TEST_F(LignesAVenirTest, OnlyLinesNotBookedYetWriteNoFileAndAreCountedForTheUser)
{
    SqlQuery::run(db(), QStringLiteral("DELETE FROM T_ECRITURES"));
    // The only line is dated the day after the export day, without the future flag.
    const qint64 id = addEcriture(ecriture(kAVenir, kIban, QStringLiteral("2024-02-06"), -20.0));
    ExportSelection(dm()).ChargerExportEnMemTable({}, {}, {}, {}, false, QStringLiteral("NOCARD"));
    // NombreAVenir counts that line against the export day: 1.
    EXPECT_EQ(ExportSelection::NombreAVenir(dm().exports().FDMemTableExport, clock.now().date()), 1);
    for (const Format &format : kFormats) {
        SCOPED_TRACE(format.nom);
        Lu lu;
        QStringList avertissements;
        EXPECT_EQ(exporter(format, {}, lu, avertissements), 0);
        EXPECT_FALSE(estampillee(id));
    }
}

} // namespace
