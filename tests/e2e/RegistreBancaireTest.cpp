// The books stay true through the built program, as a scheduled task runs it: twice
// the same synchronisation and export, a bank connected again, an operation the bank
// withdraws, and answers the client cannot read.
#include "support/InstallationE2E.h"

#include "bridge-sim/FaultRule.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using bridgesim::Scenario;
using nlohmann::json;

namespace {

const QString kBnp = QStringLiteral("FR7630004028370001078891215");
const std::int64_t kItemBnp = 8100002;
const std::int64_t kCourantBnp = 41000003;
const std::int64_t kCourantCm = 41000001;
const QString kIbanCm = QStringLiteral("FR7610278063120002145860150");

class RegistreBancaireTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString erreur;
        ASSERT_TRUE(inst.preparer(erreur)) << erreur.toStdString();
        ASSERT_TRUE(sorties.isValid());
    }

    // Functional key -> stored rows carrying it.
    QMap<QString, int> cles() const
    {
        QMap<QString, int> out;
        // Builds the key in SQL as iban|date|amount with two decimals|description, joins the keys
        // with newlines, then splits and counts them. A count above 1 means the same operation was
        // stored twice, and comparing two maps shows both duplicates and additions.
        const QStringList lignes
            = inst.scalar(QStringLiteral(
                              "SELECT group_concat(k, char(10)) FROM (SELECT iban || '|' || date_ecriture || "
                              "'|' || printf('%.2f', amount) || '|' || description AS k FROM T_ECRITURES)"))
                  .toString()
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &k : lignes)
            ++out[k];
        return out;
    }

    // Data lines of every CSV statement in the folder (the first line of a file is its header).
    int lignesCsv() const
    {
        int n = 0;
        for (const QFileInfo &f :
             QDir(sorties.path()).entryInfoList({ QStringLiteral("*.csv") }, QDir::Files)) {
            QFile file(f.filePath());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Assumes every line ends with CRLF: a header plus three data lines gives 4 - 1 = 3.
            n += static_cast<int>(file.readAll().count("\r\n")) - 1;
        }
        return n;
    }

    int nonCartes() const
    {
        // Rows that are neither card lines nor marked deleted: what a full export should hand out.
        return inst.count(
            QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE LOWER(COALESCE(account_type, '')) <> "
                           "'card' AND COALESCE(deleted, 0) = 0"));
    }

    json transactionDe(std::int64_t AAccount, std::size_t ARang)
    {
        // The ARang-th transaction of the account for the scenario's first user, read inside
        // withScenario. at() throws when that rank does not exist.
        return inst.sim().withScenario([&](Scenario &s) {
            Scenario::TransactionFilter filtre;
            filtre.accountId = AAccount;
            return s.transactionsOf(s.users().at(0).at("external_user_id").get<std::string>(), filtre)
                .at(ARang)
                ->value;
        });
    }

    // Later than every update time of the scenario, whose future-dated operations are
    // stamped on their own dates.
    static std::string maintenant(int AMinute = 0)
    {
        // Same layout as in the other tests: a minute of 5 gives "23:05".
        return QDate::currentDate().addYears(1).toString(Qt::ISODate).toStdString()
            + "T23:" + (AMinute < 10 ? "0" : "") + std::to_string(AMinute) + ":00.000Z";
    }

    InstallationE2E inst{ QStringLiteral("demo") };
    QTemporaryDir sorties;
};

} // namespace

TEST_F(RegistreBancaireTest, SynchroAndExportTwiceHandEachLineOutOnce)
{
    const InstallationE2E::Run s1 = inst.synchro();
    ASSERT_EQ(s1.exitCode, 0) << s1.err.toStdString();
    const QMap<QString, int> apresPremier = cles();
    const InstallationE2E::Run s2 = inst.synchro();
    ASSERT_EQ(s2.exitCode, 0) << s2.err.toStdString();
    // A second synchronisation of unchanged data neither adds keys nor duplicates any.
    EXPECT_EQ(cles(), apresPremier);

    const int attendues = nonCartes();
    ASSERT_GT(attendues, 100);
    const InstallationE2E::Run e1 = inst.exporter(QStringLiteral("CSV"), sorties.path());
    // The exit code equals the number of lines handed out, which is also the number of data lines
    // written.
    EXPECT_EQ(e1.exitCode, attendues) << e1.err.toStdString();
    EXPECT_EQ(lignesCsv(), attendues);
    const auto fichiers = QDir(sorties.path()).entryList(QDir::Files);

    // The second export hands out nothing: it exits with 0, creates no new file and adds no line.
    const InstallationE2E::Run e2 = inst.exporter(QStringLiteral("CSV"), sorties.path());
    EXPECT_EQ(e2.exitCode, 0) << e2.out.toStdString();
    EXPECT_EQ(QDir(sorties.path()).entryList(QDir::Files), fichiers);
    EXPECT_EQ(lignesCsv(), attendues);
}

TEST_F(RegistreBancaireTest, ABankConnectedAgainHandsNothingOutAgain)
{
    ASSERT_EQ(inst.synchro().exitCode, 0);
    ASSERT_GT(inst.exporter(QStringLiteral("CSV"), sorties.path()).exitCode, 0);
    const QMap<QString, int> avant = cles();

    // Reconnects the BNP item with its old connection still listed, stamped after every scenario
    // update.
    const Scenario::Reconnection r = inst.sim().withScenario([&](Scenario &s) {
        return s.reconnectItem(kItemBnp, Scenario::OldConnection::Listed, maintenant());
    });
    const InstallationE2E::Run s = inst.synchro();
    EXPECT_EQ(s.exitCode, 0) << s.err.toStdString();
    // No operation stored once before is stored twice now, cards included.
    EXPECT_EQ(cles(), avant);
    // No account row is created with the BNP IBAN plus a "CB02" suffix.
    EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_COMPTES WHERE iban = '") + kBnp
                         + QStringLiteral("CB02'")),
              0);
    // The card row reached through the reconnection's account mapping keeps the "CB01" IBAN.
    EXPECT_EQ(inst.scalar(QStringLiteral("SELECT iban FROM T_CARTES_BRIDGE WHERE account_id = '")
                          + QString::number(r.accounts.at(41000004)) + QStringLiteral("'"))
                  .toString(),
              kBnp + QStringLiteral("CB01"));
    // The reconnection leaves at least one WARN line in the logs.
    EXPECT_FALSE(inst.logs(QStringLiteral("WARN")).isEmpty());

    const InstallationE2E::Run e = inst.exporter(QStringLiteral("CSV"), sorties.path());
    // After reconnecting, the export exits with 0: nothing already handed out goes out again.
    EXPECT_EQ(e.exitCode, 0) << e.out.toStdString() << e.err.toStdString();
}

TEST_F(RegistreBancaireTest, AWithdrawnOperationIsReportedAndNeverExportedAgain)
{
    ASSERT_EQ(inst.synchro().exitCode, 0);
    ASSERT_GT(inst.exporter(QStringLiteral("CSV"), sorties.path()).exitCode, 0);
    // The first transaction of the BNP current account, already exported by the line above, is
    // withdrawn with a later stamp.
    const json retiree = transactionDe(kCourantBnp, 0);
    const std::int64_t id = retiree.at("id").get<std::int64_t>();
    inst.sim().withScenario([&](Scenario &s) { s.withdrawTransaction(id, maintenant()); });
    inst.relay().clear();

    const InstallationE2E::Run s = inst.synchro();
    EXPECT_EQ(s.exitCode, 0) << s.err.toStdString();
    const QString idTexte = QString::number(id);
    // count reads the first column of the query; here that is the row's deleted flag, expected to
    // be 1.
    EXPECT_EQ(inst.count(QStringLiteral("SELECT deleted FROM T_ECRITURES WHERE id_bridge = '") + idTexte
                         + QStringLiteral("'")),
              1);
    // One alert names both the withdrawn id and its IBAN, and the mail's subject and section ask
    // for a check.
    const QStringList alertes = inst.logs(QStringLiteral("SYNCHRO"), QStringLiteral("ALERTE"));
    ASSERT_EQ(alertes.size(), 1);
    EXPECT_TRUE(alertes.front().contains(QStringLiteral("id_bridge=") + idTexte));
    EXPECT_TRUE(alertes.front().contains(QStringLiteral("IBAN=") + kBnp));
    const auto mails = inst.relay().messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(mails[0].subject.endsWith(QStringLiteral(" - A VERIFIER"))) << mails[0].subject.toStdString();
    EXPECT_TRUE(mails[0].body.contains(QStringLiteral("OPERATIONS RETIREES PAR LA BANQUE APRES EXPORT")));
    EXPECT_TRUE(mails[0].body.contains(QStringLiteral("id_bridge=") + idTexte))
        << mails[0].body.toStdString();

    // One more operation, withdrawn before any export: the export hands out the new one only.
    const std::int64_t nouvelle
        = inst.sim().addTransaction({ { "account_id", kCourantBnp },
                                      { "date", QDate::currentDate().toString(Qt::ISODate).toStdString() },
                                      { "amount", -20.0 },
                                      { "clean_description", "Nouvelle" },
                                      { "updated_at", maintenant() } });
    // Stored by the next synchronisation, then withdrawn at minute 30, after its own addition
    // stamp, before any export.
    const std::int64_t annulee
        = inst.sim().addTransaction({ { "account_id", kCourantBnp },
                                      { "date", QDate::currentDate().toString(Qt::ISODate).toStdString() },
                                      { "amount", -30.0 },
                                      { "clean_description", "Annulee" },
                                      { "updated_at", maintenant() } });
    ASSERT_EQ(inst.synchro().exitCode, 0);
    inst.sim().withScenario([&](Scenario &sc) { sc.withdrawTransaction(annulee, maintenant(30)); });
    ASSERT_EQ(inst.synchro().exitCode, 0);
    // Exit code 1: only "Nouvelle" is exported. The row for "Annulee" stays without date_export.
    EXPECT_EQ(inst.exporter(QStringLiteral("CSV"), sorties.path()).exitCode, 1);
    EXPECT_EQ(
        inst.count(
            QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL AND id_bridge = '")
            + QString::number(nouvelle) + QStringLiteral("'")),
        1);
    EXPECT_EQ(
        inst.count(
            QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL AND id_bridge = '")
            + QString::number(annulee) + QStringLiteral("'")),
        0);
}

// Each broken answer fails the account's read without harming the process: nothing of
// that IBAN is stored, the run says so (exit 1), and once the service answers well again
// the next run stores everything.
TEST_F(RegistreBancaireTest, BrokenAnswersFailTheAccountAndAreReadAgainNextRun)
{
    // Faults are attached to the transactions endpoint of the simulator.
    const std::string path = "/v3/aggregation/transactions";
    // Keeps the untouched transaction, so its amount can be restored after each case.
    const json ligne = transactionDe(kCourantCm, 0);
    const std::int64_t id = ligne.at("id").get<std::int64_t>();
    // Each case breaks the kCourantCm account's answer differently: an amount as text, an amount
    // wrapped in 200000 parentheses, a page whose date has a month out of range, cut JSON, and
    // 100000 nested arrays.
    const struct
    {
        const char *nom;
        std::function<void()> casser;
    } cas[] = {
        { "montant texte",
          [&] {
              inst.sim().updateTransaction(id, { { "amount", "douze euros" } });
          } },
        { "montant entre parentheses",
          [&] {
              inst.sim().updateTransaction(
                  id, { { "amount", std::string(200000, '(') + "1" + std::string(200000, ')') } });
          } },
        { "date illisible",
          [&] {
              const json page = { { "resources",
                                    { { { "id", id },
                                        { "account_id", kCourantCm },
                                        { "date", "2026-13-45" },
                                        { "amount", -1.0 } } } },
                                  { "pagination", json::object() } };
              // The hand-built page is served with status 200, only for that account.
              inst.sim().addFault(bridgesim::FaultRule::statusCode(path, 200)
                                      .forAccount(std::to_string(kCourantCm))
                                      .withBody(page.dump()));
          } },
        { "JSON coupe",
          [&] {
              inst.sim().addFault(
                  bridgesim::FaultRule::malformedJson(path).forAccount(std::to_string(kCourantCm)));
          } },
        { "JSON trop imbrique",
          [&] {
              inst.sim().addFault(bridgesim::FaultRule::statusCode(path, 200)
                                      .forAccount(std::to_string(kCourantCm))
                                      .withBody(std::string(100000, '[') + std::string(100000, ']')));
          } },
    };
    for (const auto &c : cas) {
        SCOPED_TRACE(c.nom);
        // Clears that IBAN's rows first, so both the empty count and the refilled count reflect
        // this run alone.
        inst.sql(QStringLiteral("DELETE FROM T_ECRITURES WHERE iban = '") + kIbanCm + QStringLiteral("'"));
        c.casser();
        const InstallationE2E::Run s = inst.synchro();
        // Exit 1, and no row stored for the IBAN: the account's read fails as a whole.
        EXPECT_EQ(s.exitCode, 1) << s.out.toStdString() << s.err.toStdString();
        EXPECT_EQ(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE iban = '") + kIbanCm
                             + QStringLiteral("'")),
                  0);

        // Removes every fault and restores the original amount, so the next run gets well-formed
        // answers.
        inst.sim().clearFaults();
        inst.sim().updateTransaction(id, { { "amount", ligne.at("amount") } });
        const InstallationE2E::Run ensuite = inst.synchro();
        EXPECT_EQ(ensuite.exitCode, 0) << ensuite.err.toStdString();
        EXPECT_GT(inst.count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE iban = '") + kIbanCm
                             + QStringLiteral("'")),
                  0);
    }
}
