// A bank connection that needs its holder, through the built program as a scheduled
// task runs it: named in the log and in the report mail while it lasts, the run still
// succeeds, and once it is back the operations booked meanwhile are stored.
#include "support/InstallationE2E.h"

#include <QDate>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

// IBAN that identifies the connection's rows in T_ECRITURES; the alert line must quote it right
// after "IBAN=".
const QString kQonto = QStringLiteral("FR7616958000014712039856118");
// Item id given to setItemStatus, first to put this connection into status 1010 and later to
// restore it with status 0.
const std::int64_t kItemQonto = 8100003;
// Account id under which the operation booked during the outage is added, so that once stored it
// counts among the kQonto rows.
const std::int64_t kCompteQonto = 41000005;
// Text the report mail must carry next to the BNP end-of-consent alert.
const QString kRenouvellement = QStringLiteral("Un lien de renouvellement qui conserve la connexion");

class ConnexionsARetablirTest : public ::testing::Test
{
protected:
    // Each test starts from an installation that the harness has prepared; if preparation fails,
    // the test stops with the harness's own message.
    void SetUp() override
    {
        QString erreur;
        ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
    }

    // Counts the stored rows for kQonto; the test compares this count before the outage, during it
    // and after it.
    int lignesQonto() const
    {
        return inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE iban = '") + kQonto
                          + QStringLiteral("'"));
    }

    // Later than every update time of the scenario (future operations carry their dates).
    static std::string plusTard()
    {
        // Gives today's date plus one year at 08:00 UTC in ISO form, so the added operation counts
        // as updated after every earlier run.
        return QDate::currentDate().addYears(1).toString(Qt::ISODate).toStdString() + "T08:00:00.000Z";
    }

    // Built from the "demo" scenario; gtest creates a new fixture for each test, so each test gets
    // its own installation.
    InstallationE2E inst{ QStringLiteral("demo") };
};

} // namespace

TEST_F(ConnexionsARetablirTest, AConnectionAskingToAuthenticateAgainIsNamedUntilBackAndLosesNothing)
{
    // The first run happens while the connection is healthy; a positive baseline makes the
    // unchanged count during the outage meaningful.
    const InstallationE2E::Run premier = inst.synchro();
    ASSERT_EQ(premier.exitCode, 0) << premier.err.toStdString();
    const int avant = lignesQonto();
    ASSERT_GT(avant, 0);

    // Sets the item to status 1010 SCA_REQUIRED; the code, name and text must appear word for word
    // in the expected alert line.
    inst.sim().setItemStatus(kItemQonto, 1010, "SCA_REQUIRED", "Authentification forte requise");
    // The id the simulator returns is kept so that, after the recovery, a match on id_bridge can
    // show the operation was stored once.
    const std::int64_t pendant
        = inst.sim().addTransaction({ { "account_id", kCompteQonto },
                                      { "date", QDate::currentDate().toString(Qt::ISODate).toStdString() },
                                      { "amount", -61.25 },
                                      { "clean_description", "Passee pendant la coupure" },
                                      { "updated_at", plusTard() } });
    // Two runs during the outage show that the alert repeats on every run while the connection
    // stays blocked, not only on the first run.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        // The relay is emptied before each run, so the single expected mail is this run's report.
        inst.relay().clear();
        const InstallationE2E::Run s = inst.synchro();
        // Every other account was read: the run succeeds.
        EXPECT_EQ(s.exitCode, 0) << s.out.toStdString() << s.err.toStdString();
        const QStringList alertes = inst.logs(QStringLiteral("CONNEXION"), QStringLiteral("ALERTE"));
        // The log builds up across runs, so a count equal to run (1, then 2) means exactly one new
        // alert per run.
        ASSERT_EQ(alertes.size(), run);
        const QString ligne = alertes.back();
        EXPECT_TRUE(ligne.contains(QStringLiteral("IBAN=") + kQonto)) << ligne.toStdString();
        EXPECT_TRUE(
            ligne.contains(QStringLiteral("statut 1010 SCA_REQUIRED : Authentification forte requise")))
            << ligne.toStdString();
        EXPECT_TRUE(ligne.contains(QStringLiteral("s'authentifier de nouveau"))) << ligne.toStdString();

        const auto mails = inst.relay().messages();
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_TRUE(mails[0].subject.contains(QStringLiteral(" - SUCCES"))) << mails[0].subject.toStdString();
        EXPECT_TRUE(mails[0].subject.endsWith(QStringLiteral(" - A VERIFIER")))
            << mails[0].subject.toStdString();
        EXPECT_TRUE(mails[0].body.contains(QStringLiteral("CONNEXIONS A RETABLIR\r\n")))
            << mails[0].body.toStdString();
        // The mail must quote the same alert text as the newest log line.
        EXPECT_TRUE(mails[0].body.contains(ligne)) << mails[0].body.toStdString();
        EXPECT_TRUE(mails[0].body.contains(QStringLiteral("1 connexion(s) bancaire(s) a retablir")))
            << mails[0].body.toStdString();
        // The BNP consent ends within 8 days: its alert says where a renewal link comes from.
        EXPECT_TRUE(mails[0].body.contains(QStringLiteral("[FIN DE CONSENTEMENT] Banque=BNP Paribas")))
            << mails[0].body.toStdString();
        EXPECT_TRUE(mails[0].body.contains(kRenouvellement)) << mails[0].body.toStdString();
        // While the connection is blocked, no kQonto row is added; the pending operation is not
        // stored yet.
        EXPECT_EQ(lignesQonto(), avant);
    }

    inst.sim().setItemStatus(kItemQonto, 0);
    inst.relay().clear();
    const InstallationE2E::Run retour = inst.synchro();
    EXPECT_EQ(retour.exitCode, 0) << retour.err.toStdString();
    // The count stays at 2: the run after the recovery writes no new alert.
    EXPECT_EQ(inst.logs(QStringLiteral("CONNEXION"), QStringLiteral("ALERTE")).size(), 2);
    // Exactly one row is added, and the id_bridge query below shows it is the operation booked
    // during the outage.
    EXPECT_EQ(lignesQonto(), avant + 1);
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE id_bridge = '")
                         + QString::number(pendant) + QStringLiteral("'")),
              1);
    const auto mails = inst.relay().messages();
    ASSERT_EQ(mails.size(), 1u);
    // Once the connection is back, the report mail no longer has the section listing connections
    // to restore.
    EXPECT_FALSE(mails[0].body.contains(QStringLiteral("CONNEXIONS A RETABLIR")));
}
