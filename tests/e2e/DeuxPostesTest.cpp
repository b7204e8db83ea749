// Two workstations on one set of books (two program folders on one PostgreSQL database):
// while one synchronises, the other is refused the synchronisation and the command-line
// export by the installation's lock, with the usual texts, and saves a card correction;
// every line ends up stored once and the correction stays.
#include "cards/CorrectionsCartes.h"
#include "common/Configuration.h"
#include "db/DataModule.h"
#include "support/InstallationE2E.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr int kComptes = 6;
constexpr int kLignesParCompte = 4000;

} // namespace

TEST(DeuxPostesTest, WhileOneWorkstationSynchronisesTheOtherIsRefusedByTheLockAndSavesACardCorrection)
{
    InstallationE2E inst(kComptes, kLignesParCompte);
    QString erreur;
    ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    // The second workstation: a program folder of its own naming the same database.
    QTemporaryDir posteB;
    ASSERT_TRUE(posteB.isValid());
    ASSERT_TRUE(QDir().mkpath(posteB.path() + QStringLiteral("/datas")));
    {
        QSettings reglages(posteB.path() + QStringLiteral("/datas/Tresoline.ini"), QSettings::IniFormat);
        reglages.setValue(QString::fromLatin1(Configuration::kCleBase), inst.base());
    }
    const QString chezB = QStringLiteral("TRESOLINE_HOME=") + posteB.path();

    // A first run capped at a few lines, so that the next one has most of them to store.
    const InstallationE2E::Run premier = inst.synchro({ QStringLiteral("TRESOLINE_MAX_LIGNES=500") });
    ASSERT_EQ(premier.exitCode, 0) << premier.err.toStdString();
    const int avant = inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES"));
    ASSERT_GT(avant, 0);
    ASSERT_LT(avant, kComptes * kLignesParCompte);
    const qint64 carte = inst.scalar(QStringLiteral("SELECT MIN(ecriture_id) FROM T_ECRITURES")).toLongLong();
    inst.sql(QStringLiteral("UPDATE T_ECRITURES SET account_type = 'card' WHERE ecriture_id = ")
             + QString::number(carte));

    Configuration configurationB = Configuration::defaults(posteB.path());
    configurationB.base = inst.base();
    DataModule dmB(configurationB);
    ASSERT_EQ(dmB.DataModuleCreate(), QString());

    bool fait = false;
    InstallationE2E::Run syncB;
    InstallationE2E::Run exportB;
    bool correction = false;
    QString message;
    QTemporaryDir dossier;
    const InstallationE2E::Run syncA
        = inst.tresolineTueQuand({ QStringLiteral("synchro"), InstallationE2E::kCode }, [&] {
              if (fait || inst.count(QStringLiteral("SELECT COUNT(*) FROM T_VERROU_INSTALLATION")) == 0)
                  return false;
              fait = true;
              syncB = inst.tresoline({ QStringLiteral("synchro"), InstallationE2E::kCode }, { chezB });
              exportB = inst.tresoline({ QStringLiteral("export"), InstallationE2E::kCode,
                                         QStringLiteral("TOUS"), QStringLiteral("-"), QStringLiteral("-"),
                                         QStringLiteral("CSV"), dossier.path(), QStringLiteral("NON") },
                                       { chezB });
              ValeursEcritureCarte v;
              v.dateEcriture = QDate(2024, 1, 6);
              v.libelleQuelvo = QStringLiteral("Restaurant du port");
              v.montant = -40.0;
              correction = CorrectionsCartes(dmB).ModifierEcriture(carte, v, message);
              return false; // A goes on to its end
          });
    ASSERT_TRUE(fait) << "the synchronisation ended before the other workstation acted";
    EXPECT_EQ(syncA.exitCode, 0) << syncA.err.toStdString();

    EXPECT_EQ(syncB.exitCode, 0) << syncB.err.toStdString();
    EXPECT_TRUE(inst.logs(QStringLiteral("SYNCHRO"))
                    .contains(QStringLiteral(
                        "Synchronisation ignoree : une autre instance Tresoline synchronise deja")));
    EXPECT_NE(exportB.exitCode, 0);
    EXPECT_FALSE(
        inst.logs(QStringLiteral("EXPORT_COMMANDE"), QStringLiteral("ECHEC"))
            .filter(QStringLiteral("Export refuse : une synchronisation ou un export est deja en cours"))
            .isEmpty());
    EXPECT_TRUE(QDir(dossier.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(correction) << message.toStdString();
    for (const InstallationE2E::Run &r : { syncA, syncB, exportB })
        EXPECT_FALSE(r.err.contains(QStringLiteral("locked"), Qt::CaseInsensitive)) << r.err.toStdString();

    // Every line once; the correction kept beside the lines A stored.
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), kComptes * kLignesParCompte);
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(DISTINCT id_bridge) FROM T_ECRITURES")),
              kComptes * kLignesParCompte);
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_CORRECTIONS_CARTES")), 1);
    EXPECT_EQ(inst.scalar(QStringLiteral("SELECT amount FROM T_ECRITURES WHERE ecriture_id = ")
                          + QString::number(carte))
                  .toDouble(),
              -40.0);
    // Once A is done, B synchronises (nothing new) and exports.
    const InstallationE2E::Run ensuite
        = inst.tresoline({ QStringLiteral("synchro"), InstallationE2E::kCode }, { chezB });
    EXPECT_EQ(ensuite.exitCode, 0) << ensuite.err.toStdString();
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), kComptes * kLignesParCompte);
}
