// A direct debit the bank announces for a later day, through the built program: the
// statements that carry balances leave it out and do not stamp it.
#include "export/LecteurExterne.h"
#include "support/InstallationE2E.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString kAVenir = QStringLiteral("38000000009001"); // the demo's direct debit in three days
const QString kIbanBnp = QStringLiteral("FR7630004028370001078891215");

// Reads the whole file as Latin-1. A file that cannot be opened gives an empty string, so the
// contains checks pass and the date parsing below gives an invalid date.
QString contenu(const QString &AChemin)
{
    QFile f(AChemin);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// The day of the closing balance of a statement file.
QDate dateCloture(const QString &AFormat, const QString &AChemin)
{
    // CAMT files are parsed by the external reader script, and the closing date is read from
    // balances.CLBD.date in ISO form.
    if (AFormat == QLatin1String("CAMT")) {
        const QJsonObject camt = lireAvec(QStringLiteral("camt053_read.py"), AChemin);
        return QDate::fromString(camt.value(QStringLiteral("balances"))
                                     .toObject()
                                     .value(QStringLiteral("CLBD"))
                                     .toObject()
                                     .value(QStringLiteral("date"))
                                     .toString(),
                                 Qt::ISODate);
    }
    const QString texte = contenu(AChemin);
    if (AFormat == QLatin1String("OFX")) {
        // OFX: the eight digits after the first DTASOF tag.
        const auto m = QRegularExpression(QStringLiteral("<DTASOF>(\\d{8})")).match(texte);
        return QDate::fromString(m.captured(1), QStringLiteral("yyyyMMdd"));
    }
    // CFONB: the first record starting with "07" gives six characters from offset 34, read as
    // ddMMyy. Qt reads a two-digit year in the 1900s, so one century is added: year "25" reads as
    // 1925 and becomes 2025.
    for (const QString &e : texte.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (e.startsWith(QLatin1String("07")))
            return QDate::fromString(e.mid(34, 6), QStringLiteral("ddMMyy")).addYears(100);
    }
    // With no "07" record, the result is an invalid date, which the caller's isValid check
    // reports.
    return {};
}

} // namespace

TEST(OperationsAVenirTest, StatementsWithBalancesLeaveOutAndDoNotStampADirectDebitStillToCome)
{
    InstallationE2E inst{ QStringLiteral("demo") };
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    const InstallationE2E::Run s = inst.synchro();
    ASSERT_EQ(s.exitCode, 0) << s.err.toStdString();
    // Precondition: the synchronisation stored exactly one row for the announced debit, flagged
    // future = 1.
    ASSERT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE id_bridge = '") + kAVenir
                         + QStringLiteral("' AND future = 1")),
              1);

    // Each format is paired with the file-name pattern its statements are written under.
    const struct
    {
        const char *format;
        const char *motif;
    } formats[] = { { "OFX", "*.ofx" }, { "CAMT", "*_camt053.xml" }, { "CFONB", "*_cfonb120.txt" } };
    for (const auto &f : formats) {
        const QString format = QString::fromLatin1(f.format);
        SCOPED_TRACE(f.format);
        QTemporaryDir dossier;
        ASSERT_TRUE(dossier.isValid());
        // Again the lines already exported, so every format writes the account's statement.
        const InstallationE2E::Run e = inst.tresoline(
            { QStringLiteral("export"), InstallationE2E::kCode, QStringLiteral("tous"), QStringLiteral("-"),
              QStringLiteral("-"), format, dossier.path(), QStringLiteral("OUI") });
        // A positive exit code means lines were exported in this format.
        ASSERT_GT(e.exitCode, 0) << e.out.toStdString() << e.err.toStdString();

        const QFileInfoList fichiers
            = QDir(dossier.path()).entryInfoList({ QString::fromLatin1(f.motif) }, QDir::Files);
        ASSERT_FALSE(fichiers.isEmpty());
        bool compteBnp = false;
        for (const QFileInfo &fichier : fichiers) {
            // The announced debit's id appears in no statement file of this format.
            EXPECT_FALSE(contenu(fichier.filePath()).contains(kAVenir)) << fichier.fileName().toStdString();
            const QDate cloture = dateCloture(format, fichier.filePath());
            EXPECT_TRUE(cloture.isValid()) << fichier.fileName().toStdString();
            // The closing balance is never dated after today, so it cannot include the debit still
            // to come.
            EXPECT_LE(cloture, QDate::currentDate()) << fichier.fileName().toStdString();
            // At least one file name carries the IBAN of the account that holds the debit.
            compteBnp = compteBnp || fichier.fileName().contains(kIbanBnp);
        }
        EXPECT_TRUE(compteBnp) << "the account of the direct debit has its statement";
        // date_export stays empty after every format, so the debit remains for a later export.
        EXPECT_TRUE(inst.scalar(QStringLiteral("SELECT date_export FROM T_ECRITURES WHERE id_bridge = '")
                                + kAVenir + QStringLiteral("'"))
                        .toString()
                        .isEmpty());
        // The export logs at INFO level that exactly one line dated after today was held back.
        const QStringList info = inst.logs(QStringLiteral("EXPORT_COMMANDE"), QStringLiteral("INFO"));
        EXPECT_TRUE(info.contains(
            QStringLiteral("1 ecriture(s) datee(s) apres aujourd'hui laissee(s) pour un prochain export")))
            << info.join(QLatin1Char('\n')).toStdString();
    }
}
