// The built tresoline in its command modes, against the Bridge simulator and a
// real STARTTLS relay, as cron or a systemd timer would run it.
#include "app/GlobalLock.h"
#include "db/DbTransaction.h"
#include "db/SqlQuery.h"
#include "support/BridgeSimFixture.h"
#include "support/QtPrinting.h"
#include "support/SmtpRelay.h"

#include "bridge-sim/FaultRule.h"
#include "bridge-sim/IbanMaker.h"
#include "export/LecteurExterne.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// The console code given to tresoline-init in SetUp. The refusal cases vary it: one character
// short, one too many, or another value.
const QString kCode = QStringLiteral("ABCD1234");
const QString kEmail = QStringLiteral("compta@lefevre.test");
// Subject of the report mailed when a command is refused at start.
const QString kSubjectRefus = QStringLiteral("[Tresoline] Rapport de commande silencieuse - ECHEC");

// Path of a built program under the bin directory of TRESOLINE_BINARY_DIR, fixed at compile time.
QString binary(const char *name)
{
    return QStringLiteral(TRESOLINE_BINARY_DIR) + QStringLiteral("/bin/") + QString::fromLatin1(name);
}

// Result of one run of the program. exitCode stays -1000 when the run times out and becomes -999
// after an abnormal end, so neither can pass for a real exit status.
struct ProcessRun
{
    int exitCode = -1000;
    QString out;
    QString err;
};

// A short-lived connection on the installation's database, as another process.
class Base final
{
public:
    // The UUID connection name keeps each Base apart from the other Qt connections of the test
    // process, so several can be open at once.
    explicit Base(const QString &file) : m_name(QUuid::createUuid().toString())
    {
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(file);
        m_db.open();
    }
    // The handle is reset before removeDatabase, because Qt warns and treats the connection as
    // still in use while a QSqlDatabase refers to it.
    ~Base()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    QVariant scalar(const QString &sql) { return SqlQuery::scalar(m_db, sql); }
    void run(const QString &sql) { SqlQuery::run(m_db, sql); }
    const QSqlDatabase &db() const { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

// Returns a readable placeholder for an empty list, so a missing log line fails the comparison
// with a clear value rather than an empty string.
QString lastOf(const QStringList &list)
{
    return list.isEmpty() ? QStringLiteral("<aucune ligne>") : list.last();
}

} // namespace

class CommandModeTest : public ::testing::Test
{
protected:
    // Each test starts from a fresh temporary home, the demo simulator, a running SMTP relay and
    // an installation made by tresoline-init. The installation gets the company, the mail address,
    // the console code and the simulator's external user.
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        m_sim = std::make_unique<BridgeSimFixture>(QStringLiteral("demo"));
        m_relay = std::make_unique<SmtpRelay>();
        ASSERT_TRUE(m_relay->running()) << m_relay->startError().toStdString();
        QProcess init;
        init.start(binary("tresoline-init"),
                   {QStringLiteral("--home"), home(), QStringLiteral("--societe"), QStringLiteral("Atelier Lefevre"),
                    QStringLiteral("--email"), kEmail, QStringLiteral("--code"), kCode, QStringLiteral("--bridge-user"),
                    m_sim->externalUserId()});
        // The initialisation has up to 60 s; a non-zero exit prints its standard error.
        ASSERT_TRUE(init.waitForFinished(60000));
        ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
    }

    QString home() const { return m_home.path(); }
    QString dbFile() const { return home() + QStringLiteral("/datas/MORVANEBANK.db"); }

    // Runs the built program with its settings given only through TRESOLINE_* variables. These
    // come from the defaults for this home once the simulator and the relay have put in their own
    // addresses and credentials.
    ProcessRun tresoline(const QStringList &args)
    {
        Configuration c = Configuration::defaults(home());
        m_sim->configure(c);
        m_relay->configure(c);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // a window would fail to open
        env.insert(QStringLiteral("TRESOLINE_HOME"), home());
        env.insert(QStringLiteral("TRESOLINE_BRIDGE_URL"), c.bridgeUrl);
        env.insert(QStringLiteral("TRESOLINE_BRIDGE_CLIENT_ID"), c.bridgeClientId);
        env.insert(QStringLiteral("TRESOLINE_BRIDGE_CLIENT_SECRET"), c.bridgeClientSecret);
        env.insert(QStringLiteral("TRESOLINE_SMTP_HOST"), c.smtpHost);
        env.insert(QStringLiteral("TRESOLINE_SMTP_PORT"), QString::number(c.smtpPort));
        env.insert(QStringLiteral("TRESOLINE_SMTP_USER"), c.smtpUser);
        env.insert(QStringLiteral("TRESOLINE_SMTP_PASSWORD"), c.smtpPassword);
        env.insert(QStringLiteral("TRESOLINE_SMTP_FROM"), c.smtpFrom);
        env.insert(QStringLiteral("TRESOLINE_SMTP_CAFILE"), c.smtpCaFile);
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(binary("tresoline"), args);
        ProcessRun r;
        // After 120 s the process is killed and the result returned empty, with exitCode still
        // -1000.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "tresoline did not finish";
            return r;
        }
        // An abnormal end maps to -999. Both output streams are read only after the end and
        // decoded as UTF-8.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -999;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // Messages of the log with this operation, oldest first.
    QStringList logs(const QString &operation, const QString &resultat = {})
    {
        // A new connection on each call reads what the finished process committed.
        Base base(dbFile());
        // The resultat filter is added and bound only when one is given; an empty resultat returns
        // every line of the operation. Lines come ordered by log_id, so the last element is the
        // latest.
        SqlQuery q(base.db(), QStringLiteral("SELECT message FROM T_LOG_OPERATIONS WHERE operation = :op")
                                  + (resultat.isEmpty() ? QString() : QStringLiteral(" AND resultat = :res"))
                                  + QStringLiteral(" ORDER BY log_id"));
        q.bind(QStringLiteral(":op"), operation);
        if (!resultat.isEmpty())
            q.bind(QStringLiteral(":res"), resultat);
        q.exec();
        QStringList out;
        while (q.next())
            out << q.text(0);
        return out;
    }

    // Returns the first column of the query as an int; a NULL gives 0.
    int count(const QString &sql)
    {
        Base base(dbFile());
        return base.scalar(sql).toInt();
    }

    // Runs one statement on its own short-lived connection, used to change the installation before
    // a run.
    void sql(const QString &statement)
    {
        Base base(dbFile());
        base.run(statement);
    }

    // Non-card lines written straight into the database, for the export cases.
    void addLines(const QString &iban, int n, const QString &type = QStringLiteral("checking"))
    {
        // All inserts share one transaction, committed after the loop.
        Base base(dbFile());
        DbTransaction tx(base.db());
        // OR IGNORE keeps a second call for the same IBAN from failing when its account row
        // already exists. The line insert finds the account through its subselect on the IBAN.
        SqlQuery(base.db(), QStringLiteral("INSERT OR IGNORE INTO T_COMPTES (iban, type_compte, nom_banque) "
                                           "VALUES (:i, :t, 'Banque Test')"))
            .bind(QStringLiteral(":i"), iban)
            .bind(QStringLiteral(":t"), type)
            .exec();
        SqlQuery insert(base.db(), QStringLiteral(
            "INSERT INTO T_ECRITURES (compte_id, import_id, id_bridge, account_id, iban, bank_name, account_type, "
            "date_ecriture, description, provider_description, amount, amount_txt, currency_code) VALUES "
            "((SELECT compte_id FROM T_COMPTES WHERE iban = :i), 1, :id, '1', :i, 'Banque Test', :t, :d, :l, :l, "
            ":a, :at, 'EUR')"));
        // Line k gets the id IBAN-k, the date 2024-01-01 plus k % 300 days and the amount -10.5 -
        // k. For k = 2 that is 2024-01-03 and -12.5, stored as the text -12.50. Every line belongs
        // to import 1.
        for (int k = 0; k < n; ++k) {
            insert.bind(QStringLiteral(":i"), iban)
                .bind(QStringLiteral(":id"), QString(iban + QLatin1Char('-') + QString::number(k)))
                .bind(QStringLiteral(":t"), type)
                .bind(QStringLiteral(":d"), QDate(2024, 1, 1).addDays(k % 300).toString(Qt::ISODate))
                .bind(QStringLiteral(":l"), QString(QStringLiteral("Opération ") + QString::number(k)))
                .bind(QStringLiteral(":a"), -10.5 - k)
                .bind(QStringLiteral(":at"), QString::number(-10.5 - k, 'f', 2))
                .exec();
        }
        tx.commit();
    }

    // Mails the relay received since it started or was last cleared.
    std::vector<SmtpRelayMail> mails() const { return m_relay->messages(); }

    QTemporaryDir m_home;
    std::unique_ptr<BridgeSimFixture> m_sim;
    std::unique_ptr<SmtpRelay> m_relay;
};

// Six refusals at start. Each is checked for its exit code, the message on standard error, the
// last REFUSE line of SECURITE_COMMANDE, and exactly one refusal mail to the company's address.
TEST_F(CommandModeTest, RefusalsAtStartAreLoggedReportedAndCoded)
{
    struct Case
    {
        QStringList args;
        QString message;
        int exitCode;
    };
    // The 7-character code, the 9-character code and a wrong 8-character code all get this
    // message. So the slash and double-dash forms of the command still reach the code check.
    const QString invalide = QStringLiteral("Commande refusee : authentification console invalide");
    // Synchro refusals exit with 1. Export refusals and the request for both commands exit with
    // 255.
    const std::vector<Case> cases = {
        {{QStringLiteral("synchro")}, QStringLiteral("Commande refusee : code de securite absent"), 1},
        {{QStringLiteral("--synchro"), QStringLiteral("ABCD123")}, invalide, 1},
        {{QStringLiteral("/synchro"), QStringLiteral("ABCD12345")}, invalide, 1},
        {{QStringLiteral("synchro"), QStringLiteral("ZZZZ9999")}, invalide, 1},
        {{QStringLiteral("synchro"), kCode, QStringLiteral("export")},
         QStringLiteral("Commande refusee : synchro et export ne peuvent pas etre demandes ensemble"), 255},
        {{QStringLiteral("--export")}, QStringLiteral("Commande refusee : code de securite absent"), 255},
    };
    for (const Case &c : cases) {
        // Clearing before each case makes the one-mail check count only this run's mail.
        m_relay->clear();
        const ProcessRun r = tresoline(c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << what;
        EXPECT_TRUE(r.err.contains(c.message)) << what << ": " << r.err.toStdString();
        EXPECT_EQ(lastOf(logs(QStringLiteral("SECURITE_COMMANDE"), QStringLiteral("REFUSE"))), c.message) << what;
        const auto received = mails();
        ASSERT_EQ(received.size(), 1u) << what;
        EXPECT_EQ(received[0].subject, kSubjectRefus);
        EXPECT_TRUE(received[0].body.contains(QStringLiteral("Detail : ") + c.message)) << what;
        EXPECT_EQ(received[0].rcptTos, QStringList{kEmail});
    }
    // Nothing was synchronised: no line is stored and no account request reached the simulator.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 0);
    EXPECT_EQ(m_sim->countRequests(QStringLiteral("/v3/aggregation/accounts")), 0);
}

TEST_F(CommandModeTest, MissingStoredCodeRefusesWithItsReason)
{
    // With the stored code cleared the command must still be refused. Only the prefix and a
    // non-empty reason are checked, not the wording.
    sql(QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET code_securite_console = NULL"));
    const ProcessRun r = tresoline({QStringLiteral("synchro"), kCode});
    EXPECT_EQ(r.exitCode, 1);
    const QString refus = logs(QStringLiteral("SECURITE_COMMANDE"), QStringLiteral("REFUSE")).value(0);
    EXPECT_TRUE(refus.startsWith(QStringLiteral("Commande refusee : "))) << refus.toStdString();
    EXPECT_GT(refus.size(), QStringLiteral("Commande refusee : ").size());
    ASSERT_EQ(mails().size(), 1u);
    EXPECT_EQ(mails()[0].subject, kSubjectRefus);
}

TEST_F(CommandModeTest, SynchronisationWithLowerCaseCodeStoresAndReports)
{
    // The option is given in upper case and the code in lower case, unlike in the other tests, so
    // both comparisons must ignore case.
    const ProcessRun r = tresoline({QStringLiteral("--SYNCHRO"), kCode.toLower()});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("Fin du mode synchro : succes"));
    const int stored = count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES"));
    // The demo data yields more than 100 lines. The count of the last synchronisation equals them
    // because the database started empty.
    EXPECT_GT(stored, 100);
    EXPECT_EQ(count(QStringLiteral("SELECT derniere_sync_nb FROM T_IDENTIFICATION_SOCIETE")), stored);
    EXPECT_EQ(lastOf(logs(QStringLiteral("SECURITE_COMMANDE"))), QStringLiteral("Authentification console acceptee"));
    EXPECT_TRUE(logs(QStringLiteral("SYNCHRO")).contains(QStringLiteral("Verrou global de synchronisation libere")));

    const auto received = mails();
    ASSERT_EQ(received.size(), 1u);
    // The demo's BNP consent ends within 10 days.
    EXPECT_EQ(received[0].subject,
              QStringLiteral("[Tresoline] Rapport de synchronisation - SUCCES - ALERTE CONSENTEMENT"));
    // The report body gives the same count of new lines as the database holds.
    EXPECT_TRUE(received[0].body.contains(QStringLiteral("Detail : Synchronisation terminee. ") + QString::number(stored)
                                          + QStringLiteral(" nouvelle(s) ecriture(s) ajoutee(s).")))
        << received[0].body.toStdString();
    EXPECT_TRUE(received[0].body.contains(QStringLiteral("consentement(s) DSP2 a renouveler.")));
    // QFile::size is 0 both for an empty lock file and for a missing one, so this check passes
    // either way.
    EXPECT_TRUE(QFile(home() + QStringLiteral("/datas/Tresoline_Synchronisation_V1.lock")).size() == 0);
}

TEST_F(CommandModeTest, TokenThatCannotBeObtainedFailsWithReport)
{
    // An external user unknown to the simulator makes the token step fail. The run then ends with
    // exit 1, "echec" on standard output and a failure report.
    sql(QStringLiteral("UPDATE T_IDENTIFICATION_SOCIETE SET bridge_external_user_id = 'INCONNU-CHEZ-BRIDGE'"));
    const ProcessRun r = tresoline({QStringLiteral("synchro"), kCode});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("Fin du mode synchro : echec"));
    ASSERT_EQ(mails().size(), 1u);
    EXPECT_EQ(mails()[0].subject, QStringLiteral("[Tresoline] Rapport de synchronisation - ECHEC"));
    EXPECT_TRUE(mails()[0].body.contains(QStringLiteral("Token Bridge manquant ou impossible a rafraichir")));
}

TEST_F(CommandModeTest, AccountFailingAtBridgeMakesTheRunFailButKeepsTheOthers)
{
    // Only the transaction requests of account 41000001 fail with 500. Its IBAN ends with no line
    // stored, while the other accounts' lines are kept.
    m_sim->addFault(bridgesim::FaultRule::statusCode("/v3/aggregation/transactions", 500).forAccount("41000001"));
    const ProcessRun r = tresoline({QStringLiteral("synchro"), kCode});
    EXPECT_EQ(r.exitCode, 1);
    const QString failing = QStringLiteral("FR7610278063120002145860150");
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE iban = '") + failing + QLatin1Char('\'')), 0);
    EXPECT_GT(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES")), 0);
    ASSERT_EQ(mails().size(), 1u);
    // The subject is compared on its first 46 characters, the length of the failure subject, so a
    // suffix after it is accepted.
    EXPECT_EQ(mails()[0].subject.left(46), QStringLiteral("[Tresoline] Rapport de synchronisation - ECHEC"));
    EXPECT_TRUE(mails()[0].body.contains(failing)) << mails()[0].body.toStdString();
}

TEST_F(CommandModeTest, ExportParametersAndResolution)
{
    // Two checking IBANs that differ only in their last digits, plus a card IBAN. Lines are of
    // type checking unless a type is given.
    addLines(QStringLiteral("FR7630004000011111111111111"), 3);
    addLines(QStringLiteral("FR7630004000011111111111122"), 2);
    addLines(QStringLiteral("FR7699999000099999999999999CB01"), 2, QStringLiteral("card"));
    // Files of the successful exports land here. The /proc directory is the one that cannot be
    // written.
    const QString out = home() + QStringLiteral("/sorties");
    struct Case
    {
        QStringList args;
        int exitCode;
        QString log; // last EXPORT_COMMANDE line
    };
    // Builds the eight arguments of an export: command, code, account, start, end, format,
    // directory and option.
    auto cmd = [&](const char *iban, const char *d1, const char *d2, const char *fmt, const QString &dir,
                   const char *opt) {
        return QStringList{QStringLiteral("export"), kCode, QString::fromUtf8(iban), QString::fromUtf8(d1),
                           QString::fromUtf8(d2), QString::fromUtf8(fmt), dir, QString::fromUtf8(opt)};
    };
    // Traced: "FR76" alone is a syntax error, and 2024-02-30 is not a date. 3000400001111111
    // occurs in both checking IBANs, while 111111111122 occurs only in the second, whose 2 lines
    // fall inside the range. Then "tous" finds the first IBAN's 3 lines and leaves out the card
    // lines. A repeat finds nothing left and exits 0. The exit code is the exported count, and 255
    // a refusal.
    const std::vector<Case> cases = {
        {{QStringLiteral("export"), kCode, QStringLiteral("FR76")}, 255,
         QStringLiteral("Syntaxe : tresoline.exe export CODE8 IBAN date_debut date_fin CSV|OFX repertoire OUI|NON")},
        {cmd("tous", "2024-02-30", "-", "csv", out, "non"), 255,
         QStringLiteral("Date de debut invalide. Formats acceptes : aaaa-mm-jj, jj/mm/aaaa ou -")},
        {cmd("3000400001111111", "-", "-", "csv", out, "non"), 255,
         QStringLiteral("Numero de compte ambigu : 3000400001111111 correspond a 2 IBAN")},
        {cmd("99999000099999999", "-", "-", "csv", out, "non"), 255,
         QStringLiteral("IBAN ou numero de compte inconnu : 99999000099999999")},
        {cmd("tous", "-", "-", "csv", QStringLiteral("/proc/tresoline/interdit"), "non"), 255,
         QStringLiteral("Repertoire inaccessible : /proc/tresoline/interdit/")},
        {cmd("111111111122", "31/12/2023", "2024-12-31", "csv", out, "non"), 2,
         QStringLiteral("Export silencieux termine : 2 ecriture(s)")},
        {cmd("tous", "-", "-", "csv", out, "non"), 3, QStringLiteral("Export silencieux termine : 3 ecriture(s)")},
        {cmd("tous", "-", "-", "csv", out, "non"), 0,
         QStringLiteral("Aucune ecriture a exporter avec les criteres demandes")},
    };
    for (const Case &c : cases) {
        const ProcessRun r = tresoline(c.args);
        const std::string what = c.args.join(u' ').toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << what << " " << r.err.toStdString();
        // Only the latest EXPORT_COMMANDE line is compared, since each run adds its own.
        EXPECT_EQ(lastOf(logs(QStringLiteral("EXPORT_COMMANDE"))), c.log) << what;
    }
    // The partial account number is logged with the full IBAN it resolved to.
    EXPECT_TRUE(logs(QStringLiteral("EXPORT_COMMANDE"))
                    .contains(QStringLiteral("Numero de compte 111111111122 resolu en IBAN FR7630004000011111111111122")));
    // Card lines are never part of a command export; no mail for an export.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE date_export IS NOT NULL AND account_type = 'card'")), 0);
    // Two files, one for each run that exported lines.
    EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 2);
    EXPECT_TRUE(mails().empty());
}

TEST_F(CommandModeTest, ExitCodeSurvivesPosixLimits)
{
    // 57 lines exported with "*" and OFX give 57 as the exit code.
    addLines(QStringLiteral("FR7630004000012345678901234"), 57);
    const QString out = home() + QStringLiteral("/sorties");
    ProcessRun r = tresoline({QStringLiteral("export"), kCode, QStringLiteral("*"), QStringLiteral("-"), QStringLiteral("-"),
                       QStringLiteral("OFX"), out, QStringLiteral("NON")});
    EXPECT_EQ(r.exitCode, 57);
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("Fin du mode export : 57 ecriture(s) exportee(s)"));
    // With 300 lines the code stops at 254, since an exit status cannot pass 255 and 255 marks a
    // refusal. Standard output still prints the full count. The IBAN given in groups with spaces
    // is still resolved.
    addLines(QStringLiteral("FR7630004000098765432109876"), 300);
    r = tresoline({QStringLiteral("export"), kCode, QStringLiteral("FR76 3000 4000 0987 6543 2109 876"), QStringLiteral("-"),
                   QStringLiteral("-"), QStringLiteral("CSV"), out, QStringLiteral("NON")});
    EXPECT_EQ(r.exitCode, 254);
    EXPECT_EQ(r.out.trimmed(), QStringLiteral("Fin du mode export : 300 ecriture(s) exportee(s)"));
}

TEST_F(CommandModeTest, LockHeldBySynchronisationOrExport)
{
    addLines(QStringLiteral("FR7630004000012345678901234"), 4);
    // The lock file for the data directory, the one the program checks, so a lock taken here is
    // seen by the child process.
    const QString lockPath = GlobalLock::cheminPour(home() + QStringLiteral("/datas"));
    const QStringList exportArgs = {QStringLiteral("export"), kCode, QStringLiteral("tous"), QStringLiteral("-"),
                                    QStringLiteral("-"), QStringLiteral("csv"), home() + QStringLiteral("/sorties"),
                                    QStringLiteral("non")};
    {
        // While this lock is held for synchro, an export is refused with 255. A synchro is skipped
        // with exit 0, calls no Bridge endpoint and sends no mail.
        GlobalLock other(lockPath);
        ASSERT_EQ(other.tenter(QStringLiteral("synchro")), GlobalLock::Resultat::Acquis);
        ProcessRun r = tresoline(exportArgs);
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(lastOf(logs(QStringLiteral("EXPORT_COMMANDE"))),
                  QStringLiteral("Export refuse : une synchronisation ou un export est deja en cours"));
        r = tresoline({QStringLiteral("synchro"), kCode});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(logs(QStringLiteral("SYNCHRO")).contains(
            QStringLiteral("Synchronisation ignoree : une autre instance Tresoline synchronise deja")));
        EXPECT_EQ(m_sim->countRequests(QStringLiteral("/v3/aggregation/accounts")), 0);
        EXPECT_TRUE(mails().empty());
    }
    {
        // Held for export, a synchro fails with exit 1 instead, and still sends no mail.
        GlobalLock other(lockPath);
        ASSERT_EQ(other.tenter(QStringLiteral("export")), GlobalLock::Resultat::Acquis);
        const ProcessRun r = tresoline({QStringLiteral("synchro"), kCode});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(lastOf(logs(QStringLiteral("SYNCHRO"), QStringLiteral("ECHEC"))),
                  QStringLiteral("Synchronisation non executee : un export est en cours dans une autre instance Tresoline"));
        EXPECT_EQ(m_sim->countRequests(QStringLiteral("/v3/aggregation/accounts")), 0);
        EXPECT_TRUE(mails().empty());
    }
    {
        // A lock file with content but no GlobalLock holding it, as an instance that stopped
        // abnormally would leave. The next synchro takes it over, logs the recovery, mails its one
        // report and leaves the file empty.
        QFile dead(lockPath);
        ASSERT_TRUE(dead.open(QIODevice::WriteOnly));
        dead.write("4242 synchro\n");
    }
    const ProcessRun r = tresoline({QStringLiteral("synchro"), kCode});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(logs(QStringLiteral("SYNCHRO"))
                    .contains(QStringLiteral("Verrou global recupere apres l'arret anormal d'une autre instance")));
    EXPECT_EQ(QFile(lockPath).size(), 0);
    EXPECT_EQ(mails().size(), 1u);
}

TEST_F(CommandModeTest, HelpAndVersionTouchNothing)
{
    // An empty home with no database. The checks below show that help and version create none.
    QDir(home()).removeRecursively();
    QDir().mkpath(home());
    ProcessRun r = tresoline({QStringLiteral("--version")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("Tresoline 1."))) << r.out.toStdString();
    r = tresoline({QStringLiteral("--help")});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.contains(QStringLiteral("Codes de sortie")));
    // Neither run created the database file.
    EXPECT_FALSE(QFile::exists(dbFile()));
}

TEST_F(CommandModeTest, ALineTheBankBookedButNeverSentIsReportedAndStatementsReconcile)
{
    // courant is the account that gets the hidden line; qonto's balance stays explained by its
    // lines.
    const QString courant = QStringLiteral("FR7610278063120002145860150");
    const QString qonto = QStringLiteral("FR7616958000014712039856118");
    // A first synchro on the demo data raises no balance alert.
    ASSERT_EQ(tresoline({ QStringLiteral("synchro"), kCode }).exitCode, 0);
    EXPECT_TRUE(logs(QStringLiteral("CONTROLE_SOLDE"), QStringLiteral("ALERTE")).isEmpty());

    // The bank books two payments; one never reaches the transaction lists.
    const std::string today = QDate::currentDate().toString(Qt::ISODate).toStdString();
    m_sim->addTransaction({ { "account_id", 41000001 },
                            { "date", today },
                            { "amount", -80.0 },
                            { "clean_description", "Visible" } });
    const std::int64_t cachee = m_sim->addTransaction({ { "account_id", 41000001 },
                                                        { "date", today },
                                                        { "amount", -19.99 },
                                                        { "clean_description", "Jamais recue" } });
    // Hiding the -19.99 line leaves a gap between the balance and the -80.00 recorded, and the
    // alert states that gap.
    m_sim->addFault(bridgesim::FaultRule::hideTransaction(cachee));
    ProcessRun r = tresoline({ QStringLiteral("synchro"), kCode });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList alertes = logs(QStringLiteral("CONTROLE_SOLDE"), QStringLiteral("ALERTE"));
    ASSERT_EQ(alertes.size(), 1);
    EXPECT_TRUE(alertes.first().startsWith(QStringLiteral("Ecart de solde IBAN ") + courant));
    EXPECT_TRUE(alertes.first().endsWith(QStringLiteral("mouvements enregistres -80.00, ecart -19.99")))
        << alertes.first().toStdString();
    const auto received = mails();
    // Two mails: the first synchro's report and this one, flagged A VERIFIER with its balance
    // section and the alert's own text.
    ASSERT_EQ(received.size(), 2u);
    EXPECT_TRUE(received[1].subject.endsWith(QStringLiteral(" - A VERIFIER")))
        << received[1].subject.toStdString();
    EXPECT_TRUE(received[1].body.contains(QStringLiteral("ECARTS DE SOLDE")));
    EXPECT_TRUE(received[1].body.contains(alertes.first()));
    EXPECT_TRUE(received[1].body.contains(QStringLiteral(" 1 ecart(s) de solde a verifier.")));

    // Statements of an account whose balance is explained: written without a warning.
    const int lignes = count(QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES WHERE iban = '") + qonto
                             + QStringLiteral("'"));
    ASSERT_GT(lignes, 0);
    // Each statement format is run on qonto with option OUI. Both runs report every one of its
    // lines, exit with the count capped at 254, print nothing on standard error, write one file
    // and add one T_EXPORTS row.
    for (const QString &format : { QStringLiteral("CAMT"), QStringLiteral("CFONB") }) {
        SCOPED_TRACE(format.toStdString());
        const QString out = home() + QStringLiteral("/sorties/") + format;
        r = tresoline({ QStringLiteral("export"), kCode, qonto, QStringLiteral("-"), QStringLiteral("-"),
                        format, out, QStringLiteral("OUI") });
        EXPECT_EQ(r.exitCode, std::min(lignes, 254)) << r.err.toStdString();
        EXPECT_EQ(r.out.trimmed(),
                  QStringLiteral("Fin du mode export : ") + QString::number(lignes)
                      + QStringLiteral(" ecriture(s) exportee(s)"));
        EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
        EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM T_EXPORTS WHERE format_export = '") + format
                        + QStringLiteral("' AND iban = '") + qonto + QStringLiteral("'")),
                  1);
    }
    // The only file in the CFONB directory.
    QFile cfonb(home() + QStringLiteral("/sorties/CFONB/")
                + QDir(home() + QStringLiteral("/sorties/CFONB")).entryList(QDir::Files).value(0));
    ASSERT_TRUE(cfonb.open(QIODevice::ReadOnly));
    // The trailing newline is trimmed first, so the last element is the closing record.
    const QList<QByteArray> enregistrements = cfonb.readAll().trimmed().split('\n');
    EXPECT_TRUE(enregistrements.last().startsWith("0716958"));
    // mid(90, 14) takes zero-based positions 90 to 103 of the closing record.
    EXPECT_EQ(enregistrements.last().mid(90, 14), "0000000041279{") << "the bank's balance, 4127.90";
    // Every movement carries its interbank operation code, entry number and a label.
    for (const QByteArray &e : enregistrements) {
        // Only records starting with 04, the movements, are checked; the zone offsets are
        // zero-based.
        if (!e.startsWith("04"))
            continue;
        // True when every byte of the zone is an ASCII digit, and also for an empty zone.
        const auto chiffres = [](const QByteArray &AZone) {
            return std::all_of(AZone.begin(), AZone.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        EXPECT_TRUE(chiffres(e.mid(32, 2))) << e.toStdString();
        EXPECT_TRUE(chiffres(e.mid(81, 7))) << e.toStdString();
        EXPECT_FALSE(e.mid(48, 31).trimmed().isEmpty()) << e.toStdString();
    }

    // The account with the difference: still written, with the warning on standard error.
    r = tresoline({ QStringLiteral("export"), kCode, courant, QStringLiteral("-"), QStringLiteral("-"),
                    QStringLiteral("CAMT"), home() + QStringLiteral("/sorties/ecart"),
                    QStringLiteral("NON") });
    // A positive exit code means lines were still written. The warning opens standard error, and
    // one ALERTE line is logged for this export.
    EXPECT_GT(r.exitCode, 0);
    EXPECT_TRUE(r.err.startsWith(QStringLiteral("ATTENTION : Releve CAMT ") + courant))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("ecart de solde constate le "))) << r.err.toStdString();
    EXPECT_EQ(logs(QStringLiteral("EXPORT_COMMANDE"), QStringLiteral("ALERTE")).size(), 1);

    // A non-French IBAN cannot be a CFONB statement: refused, nothing written.
    addLines(QStringLiteral("DE89370400440532013000"), 2);
    r = tresoline({ QStringLiteral("export"), kCode, QStringLiteral("DE89370400440532013000"),
                    QStringLiteral("-"), QStringLiteral("-"), QStringLiteral("CFONB"),
                    home() + QStringLiteral("/sorties/de"), QStringLiteral("NON") });
    // Refused with 255, an ECHEC line naming the reason, and no file in the directory.
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(lastOf(logs(QStringLiteral("EXPORT_COMMANDE"), QStringLiteral("ECHEC")))
                    .contains(QStringLiteral("seul un IBAN francais (FR)")));
    EXPECT_TRUE(QDir(home() + QStringLiteral("/sorties/de")).entryList(QDir::Files).isEmpty());
}

namespace {

// xmllint's verdict on a file against the ISO 20022 schema of camt.053.001.02.
QString erreursSchemaCamt(const QString &AFichier)
{
    // Runs xmllint against the XSD in the test data directory. Returns an empty string when the
    // file validates; otherwise returns xmllint's standard error tagged "(xmllint)", including
    // after a 60 s timeout or when xmllint cannot run.
    QProcess xmllint;
    xmllint.start(QStringLiteral("xmllint"),
                  { QStringLiteral("--noout"), QStringLiteral("--schema"),
                    QStringLiteral(TRESOLINE_TEST_DATA_DIR "/export/camt.053.001.02.xsd"), AFichier });
    if (!xmllint.waitForFinished(60000) || xmllint.exitCode() != 0)
        return QString::fromUtf8(xmllint.readAllStandardError()) + QStringLiteral(" (xmllint)");
    return {};
}

} // namespace

// A Pacific franc account synchronised from the simulator and exported as CAMT by the
// built program: amounts without decimals in XPF, every label and id as the bank sent
// them, read by two importers.
TEST_F(CommandModeTest, CamtStatementOfAPacificFrancAccountIsReadAsTheBankSentIt)
{
    // IbanMaker::french builds the IBAN of the new account 41000950 from its three numbers. The
    // account is in XPF, with a balance of 250000.
    const std::string iban = bridgesim::IbanMaker::french("12739", "00070", "50123456789");
    m_sim->addAccount({ { "id", 41000950 },
                        { "item_id", 8100003 },
                        { "name", "Compte Noumea" },
                        { "type", "checking" },
                        { "currency_code", "XPF" },
                        { "balance", 250000 },
                        { "iban", iban } });
    QString long300;
    // Appends numbered invoice words until the text reaches 300 characters, then drops the
    // trailing space, which leaves at least 299.
    for (int i = 1; long300.size() < 300; ++i)
        long300 += QStringLiteral("Facture%1 chantier Magenta ").arg(i);
    long300 = long300.trimmed();
    // Per case: the amount and label sent, the operation type, the amount text both readers must
    // return, and the label the CAMT reader must return. Tab and newline come back as single
    // spaces with the long text whole, an empty card label as "Paiement par carte", and &, <, >
    // and quotes unchanged.
    const struct
    {
        double montant;
        QString libelle;
        const char *type;
        const char *lu;
        QString libelleLu;
    } cas[] = {
        { 15000, QStringLiteral("VIR RECU OPT NOUMEA"), "transfer", "15000",
          QStringLiteral("VIR RECU OPT NOUMEA") },
        { -1500, QStringLiteral("PRLV\tEEC\nNOUMEA ") + long300, "direct_debit", "-1500",
          QStringLiteral("PRLV EEC NOUMEA ") + long300 },
        { -800, QString(), "card", "-800", QStringLiteral("Paiement par carte") },
        { -250, QStringLiteral("R&D <Nouméa> \"OPT\""), "bank_fee", "-250",
          QStringLiteral("R&D <Nouméa> \"OPT\"") },
    };
    std::vector<std::int64_t> ids;
    // Line i is dated i - 6 days from today, so the four dates differ and follow the case order.
    // ids keeps the simulator's ids for the reference checks.
    for (std::size_t i = 0; i < std::size(cas); ++i)
        ids.push_back(m_sim->addTransaction(
            { { "account_id", 41000950 },
              { "date", QDate::currentDate().addDays(qint64(i) - 6).toString(Qt::ISODate).toStdString() },
              { "amount", cas[i].montant },
              { "operation_type", cas[i].type },
              { "clean_description", cas[i].libelle.toStdString() },
              { "provider_description", cas[i].libelle.toStdString() } }));
    ProcessRun r = tresoline({ QStringLiteral("synchro"), kCode });
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

    const QString out = home() + QStringLiteral("/sorties/xpf");
    r = tresoline({ QStringLiteral("export"), kCode, QString::fromStdString(iban), QStringLiteral("-"),
                    QStringLiteral("-"), QStringLiteral("CAMT"), out, QStringLiteral("NON") });
    // The exit code equals the 4 lines exported.
    ASSERT_EQ(r.exitCode, int(std::size(cas))) << r.err.toStdString();
    const QStringList fichiers = QDir(out).entryList(QDir::Files);
    ASSERT_EQ(fichiers.size(), 1);
    const QString fichier = out + QLatin1Char('/') + fichiers.first();
    // An empty string means the file validated.
    EXPECT_EQ(erreursSchemaCamt(fichier), QString());

    // Each importer script reads the same file and gives its result as JSON.
    const QJsonObject camt = lireAvec(QStringLiteral("camt053_read.py"), fichier);
    const QJsonObject ofxstatement = lireAvec(QStringLiteral("ofxstatement_camt_read.py"), fichier);
    EXPECT_EQ(camt.value(QStringLiteral("currency")).toString(), QStringLiteral("XPF"));
    EXPECT_EQ(ofxstatement.value(QStringLiteral("currency")).toString(), QStringLiteral("XPF"));
    const QJsonArray entrees = camt.value(QStringLiteral("entries")).toArray();
    const QJsonArray lignes = ofxstatement.value(QStringLiteral("lines")).toArray();
    ASSERT_EQ(entrees.size(), qsizetype(std::size(cas)));
    ASSERT_EQ(lignes.size(), qsizetype(std::size(cas)));
    // Entries and lines are compared by position, so both readers must keep the booking order.
    for (std::size_t i = 0; i < std::size(cas); ++i) {
        SCOPED_TRACE(cas[i].lu);
        const QString id = QString::number(ids[i]);
        const QString jour = QDate::currentDate().addDays(qint64(i) - 6).toString(Qt::ISODate);
        const QJsonObject entree = entrees.at(qsizetype(i)).toObject();
        // Amounts come back as whole numbers with no decimals, as sent in XPF.
        EXPECT_EQ(entree.value(QStringLiteral("amount")).toString(), QLatin1String(cas[i].lu));
        EXPECT_EQ(entree.value(QStringLiteral("currency")).toString(), QStringLiteral("XPF"));
        EXPECT_EQ(entree.value(QStringLiteral("booking")).toString(), jour);
        EXPECT_EQ(entree.value(QStringLiteral("reference")).toString(), id);
        EXPECT_EQ(entree.value(QStringLiteral("detail_reference")).toString(), id);
        EXPECT_EQ(entree.value(QStringLiteral("label")).toString(), cas[i].libelleLu);
        const QJsonObject ligne = lignes.at(qsizetype(i)).toObject();
        EXPECT_EQ(ligne.value(QStringLiteral("amount")).toString(), QLatin1String(cas[i].lu));
        EXPECT_EQ(ligne.value(QStringLiteral("booking")).toString(), jour);
        EXPECT_EQ(ligne.value(QStringLiteral("refnum")).toString(), id);
        // The ofxstatement memo only has to be a prefix of the expected label, so a shortened memo
        // passes. The simulator's id must come back as reference, detail reference and refnum.
        EXPECT_TRUE(cas[i].libelleLu.startsWith(ligne.value(QStringLiteral("memo")).toString()))
            << ligne.value(QStringLiteral("memo")).toString().toStdString();
    }
}
