// Help and version words beside a mode word, through the built program as a
// scheduled task runs it: the command still does its job, logs and mails.
#include "support/InstallationE2E.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Only the start of the subject is fixed; the tests compare it with startsWith, so whatever the
// report appends after it is free.
const QString kSucces = QStringLiteral("[Tresoline] Rapport de synchronisation - SUCCES");

// Each test gets a freshly prepared "demo" installation and an empty temporary output folder;
// SetUp stops the test if either cannot be made, and shows the preparation error.
class MotsAideCommandeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString erreur;
        ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
        ASSERT_TRUE(sorties.isValid());
    }

    InstallationE2E inst{ QStringLiteral("demo") };
    QTemporaryDir sorties;
};

} // namespace

TEST_F(MotsAideCommandeTest, SynchroBesideAHelpOrVersionWordStillSynchronises)
{
    const QString code = InstallationE2E::kCode;
    // Each case spells the mode word differently (plain, with a slash, with a double dash in
    // capitals) and puts help or version words before, between or after the code. Every case must
    // still run a full synchronisation.
    const std::vector<QStringList> cases = {
        { QStringLiteral("synchro"), code, QStringLiteral("-v") },
        { QStringLiteral("--help"), QStringLiteral("/synchro"), code },
        { QStringLiteral("--SYNCHRO"), code, QStringLiteral("/?"), QStringLiteral("--version") },
    };
    // Logs pile up across the loop, so runs counts the commands made so far. After the third case,
    // three SECURITE_COMMANDE OK lines and three end-of-synchro lines are expected.
    int runs = 0;
    for (const QStringList &args : cases) {
        const std::string what = args.join(u' ').toStdString();
        // The relay is emptied before each command, so the single mail checked below belongs to
        // this run.
        inst.relay().clear();
        const InstallationE2E::Run r = inst.tresoline(args);
        ++runs;
        EXPECT_EQ(r.exitCode, 0) << what << ": " << r.err.toStdString();
        EXPECT_EQ(r.out.trimmed(), QStringLiteral("Fin du mode synchro : succes")) << what;
        // A help text would contain "Utilisation"; its absence shows that the help or version word
        // was ignored rather than answered.
        EXPECT_FALSE(r.out.contains(QStringLiteral("Utilisation"))) << what;
        EXPECT_EQ(inst.logs(QStringLiteral("SECURITE_COMMANDE"), QStringLiteral("OK")).size(), runs) << what;
        EXPECT_EQ(inst.logs(QStringLiteral("PROGRAMME"), QStringLiteral("OK"))
                      .count(QStringLiteral("Fin du mode synchro : succes")),
                  runs)
            << what;
        const auto mails = inst.relay().messages();
        // Exactly one mail per run: a successful report sent only to the installation's address.
        ASSERT_EQ(mails.size(), 1u) << what;
        EXPECT_TRUE(mails[0].subject.startsWith(kSucces)) << what << ": " << mails[0].subject.toStdString();
        EXPECT_EQ(mails[0].rcptTos, QStringList{ InstallationE2E::kEmail }) << what;
    }
    // After the three runs, the entries table holds more than 100 rows, and the accounts endpoint
    // of the simulator was called at least once per run.
    EXPECT_GT(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 100);
    EXPECT_GE(inst.sim().countRequests(QStringLiteral("/v3/aggregation/accounts")), runs);
}

TEST_F(MotsAideCommandeTest, ExportEndingWithAHelpWordWritesItsFiles)
{
    // Synchronise first, so there are entries to export.
    ASSERT_EQ(inst.synchro().exitCode, 0);
    // The expected count leaves out card accounts and bank names containing "/ CARTE", matching
    // the lines the export writes.
    const int attendues = inst.count(
        QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE LOWER(COALESCE(account_type, '')) <> 'card' "
                       "AND UPPER(COALESCE(bank_name, '')) NOT LIKE '%/ CARTE%'"));
    ASSERT_GT(attendues, 0);
    // "--help" comes after the last argument of a complete export command, so it must not change
    // what is exported.
    const InstallationE2E::Run r
        = inst.tresoline({ QStringLiteral("export"), InstallationE2E::kCode, QStringLiteral("tous"),
                           QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("CSV"), sorties.path(),
                           QStringLiteral("NON"), QStringLiteral("--help") });
    // The exit code carries the number of exported lines, capped at 254: 30 lines give 30, 300
    // lines give 254.
    EXPECT_EQ(r.exitCode, std::min(attendues, 254)) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(),
              QStringLiteral("Fin du mode export : ") + QString::number(attendues)
                  + QStringLiteral(" ecriture(s) exportee(s)"));
    EXPECT_FALSE(QDir(sorties.path()).entryList({ QStringLiteral("*.csv") }, QDir::Files).isEmpty());
    // Every exported line is stamped with date_export, so the number of stamped rows equals the
    // number written.
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL")),
              attendues);
}

TEST_F(MotsAideCommandeTest, HelpWordInPlaceOfTheCodeIsARefusedCommandNotAHelpText)
{
    // "--help" sits where the code is expected, so console authentication fails. The run exits
    // with 1, logs one REFUSE line, sends a failure mail and stores no entry.
    const InstallationE2E::Run r = inst.tresoline({ QStringLiteral("synchro"), QStringLiteral("--help") });
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.out.contains(QStringLiteral("Utilisation")));
    EXPECT_EQ(inst.logs(QStringLiteral("SECURITE_COMMANDE"), QStringLiteral("REFUSE")),
              QStringList{ QStringLiteral("Commande refusee : authentification console invalide") });
    const auto mails = inst.relay().messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, QStringLiteral("[Tresoline] Rapport de commande silencieuse - ECHEC"));
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 0);
}
