// Command-line exports killed at random moments, each followed by a start of the program:
// a statement file is in the folder if and only if its lines are stamped and its export
// recorded, and no temporary file stays.
#include "support/InstallationE2E.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>

namespace {

// Six accounts of 300 lines give 1,800 lines, the total that every fully delivered export must
// show in its files, its T_EXPORTS rows and its stamps.
constexpr int kComptes = 6;
constexpr int kLignesParCompte = 300;

// The transactions a statement file holds, read back from the file.
int lignesDuFichier(const QString &AChemin)
{
    // Returns -1 when the file cannot be opened, which then lowers the folder's line sum and makes
    // the comparison with the total fail.
    QFile f(AChemin);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray octets = f.readAll();
    // An OFX statement is counted by its opening transaction tags, one per line.
    if (AChemin.endsWith(QLatin1String(".ofx")))
        return static_cast<int>(octets.count("<STMTTRN>"));
    // A CSV statement whose every line, the last included, ends in CRLF: a header and 300 lines
    // give 301 line ends, so 300.
    return static_cast<int>(octets.count("\r\n")) - 1; // the header line
}

// One export folder seen from both sides, the files on disk and the rows T_EXPORTS records for
// that folder, so the test can require that each holds exactly what the other does.
struct Etat
{
    QSet<QString> fichiers; // in the folder
    QSet<QString> enregistres; // in T_EXPORTS
    QStringList temporaires;
    int lignesFichiers = 0;
    int lignesEnregistrees = 0;
};

// Files ending in .tmp are only listed as leftovers, never counted as statements.
Etat lire(const InstallationE2E &AInst, const QString &ADossier)
{
    Etat e;
    const QDir dossier(ADossier);
    for (const QString &nom : dossier.entryList(QDir::Files)) {
        const QString chemin = dossier.filePath(nom);
        if (nom.endsWith(QLatin1String(".tmp"))) {
            e.temporaires << nom;
            continue;
        }
        e.fichiers.insert(chemin);
        e.lignesFichiers += lignesDuFichier(chemin);
    }
    // The pattern is the folder path followed by "/%", so the rows of folder "1" do not also pick
    // up those of folder "10".
    for (const QVariantList &ligne :
         AInst.lignes(QStringLiteral("SELECT fichier_genere, nb_ecritures_exportees FROM T_EXPORTS WHERE "
                                     "fichier_genere LIKE '")
                      + dossier.path() + QStringLiteral("/%'"))) {
        // Recorded paths are cleaned so they compare equal to the paths built from the folder
        // listing.
        e.enregistres.insert(QDir::cleanPath(ligne.at(0).toString()));
        e.lignesEnregistrees += ligne.at(1).toInt();
    }
    return e;
}

} // namespace

TEST(ExportsInterrompusTest, AKilledExportLeavesEveryFileWithItsStampsOrNoneAndNoTemporaryFile)
{
    InstallationE2E inst(kComptes, kLignesParCompte);
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    // The export reads stored lines, so a synchronisation must first fill T_ECRITURES.
    ASSERT_EQ(inst.synchro().exitCode, 0);
    const int total = inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES"));
    ASSERT_EQ(total, kComptes * kLignesParCompte);

    QTemporaryDir racine;
    ASSERT_TRUE(racine.isValid());
    // Arguments of a command-line export of every account into one folder; only the format and the
    // folder change between calls.
    const auto exporter = [&](const QString &AFormat, const QString &ADossier) {
        return QStringList{ QStringLiteral("export"),
                            InstallationE2E::kCode,
                            QStringLiteral("tous"),
                            QStringLiteral("-"),
                            QStringLiteral("-"),
                            AFormat,
                            ADossier,
                            QStringLiteral("OUI") };
    };
    // A whole export's length, from which the kills are drawn.
    QElapsedTimer chrono;
    chrono.start();
    // A full uninterrupted export, timed so the kill delays are drawn across the length of a real
    // export; its exit code must be above zero, like the other full exports here.
    ASSERT_GT(
        inst.tresoline(exporter(QStringLiteral("CSV"), racine.filePath(QStringLiteral("mesure")))).exitCode,
        0);
    const int duree = static_cast<int>(chrono.elapsed());

    // A fixed seed gives the same 50 delays on every run of the test.
    std::mt19937 hasard(20261213);
    int livres = 0;
    int annules = 0;
    for (int i = 0; i < 50; ++i) {
        // Even iterations export CSV and odd ones OFX, 25 of each, each into a folder of its own
        // so a folder shows one export only.
        const QString format = i % 2 == 0 ? QStringLiteral("CSV") : QStringLiteral("OFX");
        const QString dossier = racine.filePath(QString::number(i));
        // The delay runs from 0 to the measured length inclusive, so some exports are killed at
        // once and some may finish before the kill.
        const int delai = std::uniform_int_distribution<int>(0, duree)(hasard);
        SCOPED_TRACE(
            QStringLiteral("export %1 (%2) tue apres %3 ms").arg(i).arg(format).arg(delai).toStdString());
        // The stamp sum taken before, so the difference afterwards counts the stamps added by the
        // killed export and the start that follows.
        const int avant = inst.count(QStringLiteral("SELECT COALESCE(SUM(nb_exports), 0) FROM T_ECRITURES"));

        inst.tresolineTue(exporter(format, dossier), delai);
        // The next start: an export with nothing to write.
        const InstallationE2E::Run demarrage
            = inst.tresoline({ QStringLiteral("export"), InstallationE2E::kCode, QStringLiteral("tous"),
                               QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("CSV"),
                               racine.filePath(QStringLiteral("rien")), QStringLiteral("NON") });
        // The start must succeed whatever state the killed export left behind.
        ASSERT_EQ(demarrage.exitCode, 0) << demarrage.err.toStdString();

        const Etat e = lire(inst, dossier);
        EXPECT_TRUE(e.temporaires.isEmpty()) << e.temporaires.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(e.fichiers, e.enregistres);
        // After each start no row may remain in this table.
        EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_LIVRAISONS_EXPORT")), 0);
        const int stampees
            = inst.count(QStringLiteral("SELECT COALESCE(SUM(nb_exports), 0) FROM T_ECRITURES")) - avant;
        // All or nothing: an empty folder must come with no new stamp, a full one with one
        // statement per account and all 1,800 lines in the files, in the records and in the
        // stamps.
        if (e.fichiers.isEmpty()) {
            EXPECT_EQ(stampees, 0);
            ++annules;
        } else {
            EXPECT_EQ(e.fichiers.size(), kComptes);
            EXPECT_EQ(e.lignesFichiers, total);
            EXPECT_EQ(e.lignesEnregistrees, total);
            EXPECT_EQ(stampees, total);
            ++livres;
        }
    }
    // None of the 50 starts may write anything into the folder of the export that has nothing to
    // write.
    EXPECT_TRUE(QDir(racine.filePath(QStringLiteral("rien"))).isEmpty());
    // The recovery messages are only counted and printed by their two openings; no count is
    // asserted.
    const QStringList reprises = inst.logs(QStringLiteral("EXPORT_REPRISE"));
    const auto nombre = [&reprises](const QString &ADebut) {
        return std::count_if(reprises.begin(), reprises.end(),
                             [&ADebut](const QString &m) { return m.startsWith(ADebut); });
    };
    std::cout << "exports tues : " << livres << " livres en entier, " << annules
              << " sans rien ; reprises : " << nombre(QStringLiteral("Export interrompu apres"))
              << " renommages termines, " << nombre(QStringLiteral("Export interrompu avant"))
              << " temporaires supprimes" << std::endl;
}
