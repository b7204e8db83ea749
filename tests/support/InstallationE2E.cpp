/*
 * Drives an end-to-end installation. The constructors start the test database, the Bridge
 * simulator and the SMTP relay. preparer() writes the PostgreSQL setting, if there is one, and
 * runs tresoline-init, and it comes before any run because it builds the folder those runs use.
 * The tresoline* methods launch the built binary with an environment pointing at the simulator and
 * relay. The query helpers each open a fresh connection through Base, on either the SQLite file or
 * the PostgreSQL setting, and close it on return.
 */
#include "support/InstallationE2E.h"

#include "db/ConnexionBase.h"
#include "db/DbError.h"
#include "db/SqlQuery.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlRecord>
#include <QUuid>

namespace {

// A short-lived connection on the installation's database, as another process.
class Base final
{
public:
    // A non-empty setting selects PostgreSQL and an empty one opens the SQLite file. The UUID
    // connection name keeps each Base apart in Qt's connection registry.
    Base(const QString &AFile, const QString &AReglage) : m_name(QUuid::createUuid().toString())
    {
        if (!AReglage.isEmpty()) {
            m_db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
            try {
                ConnexionBase::depuisReglage(AReglage).ouvrir(m_db);
            } catch (const DbError &) {
                // Closed: the first statement says why.
            }
            return;
        }
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        m_db.setDatabaseName(AFile);
        m_db.open();
    }
    // Closing the connection, then releasing m_db before removeDatabase, drops the last handle on
    // it, so Qt removes the connection cleanly.
    ~Base()
    {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    Base(const Base &) = delete;
    Base &operator=(const Base &) = delete;
    const QSqlDatabase &db() const { return m_db; }

private:
    QString m_name;
    QSqlDatabase m_db;
};

} // namespace

// Members are built in declaration order (home folder, database, simulator, relay) and destroyed
// in reverse. Failures of the database or the relay are recorded here and only reported by
// preparer().
InstallationE2E::InstallationE2E(const QString &AScenario)
    : m_base(std::make_unique<BaseTestPostgresql>())
    , m_sim(std::make_unique<BridgeSimFixture>(AScenario))
    , m_relay(std::make_unique<SmtpRelay>())
{ }

InstallationE2E::InstallationE2E(int AComptes, int ATransactionsParCompte)
    : m_base(std::make_unique<BaseTestPostgresql>())
    , m_sim(std::make_unique<BridgeSimFixture>())
    , m_relay(std::make_unique<SmtpRelay>())
{
    m_sim->loadGenerated(AComptes, ATransactionsParCompte);
}

QString InstallationE2E::binary(const char *AName)
{
    // TRESOLINE_BINARY_DIR comes from the build, so binary("tresoline") gives that directory
    // followed by /bin/tresoline.
    return QStringLiteral(TRESOLINE_BINARY_DIR) + QStringLiteral("/bin/") + QString::fromLatin1(AName);
}

bool InstallationE2E::preparer(QString &AErreur)
{
    // An invalid m_home means the temporary folder could not be created. The message still appends
    // the relay's startError, which may be empty when only the folder failed.
    if (!m_home.isValid() || !m_relay->running()) {
        AErreur = QStringLiteral("dossier temporaire ou relais indisponible : ") + m_relay->startError();
        return false;
    }
    // A non-empty error means CREATE DATABASE failed. On SQLite it stays empty and this check
    // passes.
    if (!m_base->erreur().isEmpty()) {
        AErreur = QStringLiteral("base PostgreSQL de test : ") + m_base->erreur();
        return false;
    }
    // The setting is written under Configuration::kCleBase before tresoline-init runs, so init and
    // every later run find the PostgreSQL database.
    if (m_base->active()) {
        QDir().mkpath(home() + QStringLiteral("/datas"));
        QSettings reglages(home() + QStringLiteral("/datas/Tresoline.ini"), QSettings::IniFormat);
        reglages.setValue(QString::fromLatin1(Configuration::kCleBase), m_base->reglage());
        reglages.sync();
    }
    QProcess init;
    init.start(binary("tresoline-init"),
               { QStringLiteral("--home"), home(), QStringLiteral("--societe"),
                 QStringLiteral("Atelier Lefevre"), QStringLiteral("--email"), kEmail,
                 QStringLiteral("--code"), kCode, QStringLiteral("--bridge-user"), m_sim->externalUserId() });
    // Both a 60 s timeout and a non-zero exit fail, and the reason given is init's standard error.
    if (!init.waitForFinished(60000) || init.exitCode() != 0) {
        AErreur = QString::fromUtf8(init.readAllStandardError());
        return false;
    }
    return true;
}

QProcessEnvironment InstallationE2E::environnement(const QStringList &AExtra) const
{
    // The defaults are filled with the simulator's and relay's addresses and credentials, then
    // copied into the TRESOLINE_* variables below.
    Configuration c = Configuration::defaults(home());
    m_sim->configure(c);
    m_relay->configure(c);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")); // a window would fail to open
    env.insert(QStringLiteral("TRESOLINE_HOME"), home());
    env.remove(QStringLiteral("TRESOLINE_BASE")); // the settings file's key chooses
    env.insert(QStringLiteral("TRESOLINE_BRIDGE_URL"), c.bridgeUrl);
    env.insert(QStringLiteral("TRESOLINE_BRIDGE_CLIENT_ID"), c.bridgeClientId);
    env.insert(QStringLiteral("TRESOLINE_BRIDGE_CLIENT_SECRET"), c.bridgeClientSecret);
    env.insert(QStringLiteral("TRESOLINE_SMTP_HOST"), c.smtpHost);
    env.insert(QStringLiteral("TRESOLINE_SMTP_PORT"), QString::number(c.smtpPort));
    env.insert(QStringLiteral("TRESOLINE_SMTP_USER"), c.smtpUser);
    env.insert(QStringLiteral("TRESOLINE_SMTP_PASSWORD"), c.smtpPassword);
    env.insert(QStringLiteral("TRESOLINE_SMTP_FROM"), c.smtpFrom);
    env.insert(QStringLiteral("TRESOLINE_SMTP_CAFILE"), c.smtpCaFile);
    // Extras are inserted last, so they override anything set above. Each one is split at its
    // first '=', so "A=b=c" sets A to "b=c".
    for (const QString &extra : AExtra) {
        const qsizetype egal = extra.indexOf(QLatin1Char('='));
        env.insert(extra.left(egal), extra.mid(egal + 1));
    }
    return env;
}

InstallationE2E::Run InstallationE2E::tresolineTue(const QStringList &AArgs, int ADelaiMs) const
{
    QProcess p;
    p.setProcessEnvironment(environnement({}));
    p.start(binary("tresoline"), AArgs);
    Run r;
    // On timeout the child is killed and waited for, so exitStatus is a crash and the code becomes
    // -999. The output read afterwards is whatever the child wrote before it was killed.
    if (!p.waitForFinished(ADelaiMs)) {
        p.kill();
        p.waitForFinished();
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -999;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

InstallationE2E::Run InstallationE2E::tresolineTueQuand(const QStringList &AArgs,
                                                        const std::function<bool()> &AMoment) const
{
    QProcess p;
    p.setProcessEnvironment(environnement({}));
    p.start(binary("tresoline"), AArgs);
    Run r;
    // The loop polls every millisecond and asks AMoment between polls. The state check also ends
    // the loop when the process never started or has already finished.
    while (p.state() != QProcess::NotRunning && !p.waitForFinished(1)) {
        if (AMoment()) {
            p.kill();
            p.waitForFinished();
            break;
        }
    }
    // -999 marks a kill or a crash, while a normal end keeps the child's own exit code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -999;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

InstallationE2E::Run InstallationE2E::tresoline(const QStringList &AArgs, const QStringList &AExtra,
                                                int ATimeoutMs) const
{
    QProcess p;
    p.setProcessEnvironment(environnement(AExtra));
    p.start(binary("tresoline"), AArgs);
    Run r;
    // Unlike tresolineTue, a timeout here returns the default exitCode of -1000 and a fixed
    // message instead of the child's output.
    if (!p.waitForFinished(ATimeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.err = QStringLiteral("tresoline did not finish");
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -999;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

InstallationE2E::Run InstallationE2E::exporter(const QString &AFormat, const QString &ADossier) const
{
    return tresoline({ QStringLiteral("export"), kCode, QStringLiteral("tous"), QStringLiteral("-"),
                       QStringLiteral("-"), AFormat, ADossier, QStringLiteral("NON") });
}

QVariant InstallationE2E::scalar(const QString &ASql) const
{
    // A new connection is opened for each call and closed when connexion leaves scope, so every
    // query reads the database afresh.
    Base connexion(dbFile(), base());
    return SqlQuery::scalar(connexion.db(), ASql);
}

QList<QVariantList> InstallationE2E::lignes(const QString &ASql) const
{
    Base connexion(dbFile(), base());
    SqlQuery q(connexion.db(), ASql);
    q.exec();
    QList<QVariantList> resultat;
    while (q.next()) {
        QVariantList ligne;
        // The column count comes from the query's record, so each row holds every selected column
        // in order.
        for (int i = 0; i < q.raw().record().count(); ++i)
            ligne << q.value(i);
        resultat << ligne;
    }
    return resultat;
}

void InstallationE2E::sql(const QString &AStatement) const
{
    Base connexion(dbFile(), base());
    SqlQuery::run(connexion.db(), AStatement);
}

QStringList InstallationE2E::logs(const QString &AOperation, const QString &AResultat) const
{
    Base connexion(dbFile(), base());
    // The result filter is added only when AResultat is given, and its placeholder is bound under
    // the same condition, keeping the SQL and its bindings in step. Ordering by log_id gives the
    // sequence.
    SqlQuery q(connexion.db(),
               QStringLiteral("SELECT message FROM T_LOG_OPERATIONS WHERE operation = :op")
                   + (AResultat.isEmpty() ? QString() : QStringLiteral(" AND resultat = :res"))
                   + QStringLiteral(" ORDER BY log_id"));
    q.bind(QStringLiteral(":op"), AOperation);
    if (!AResultat.isEmpty())
        q.bind(QStringLiteral(":res"), AResultat);
    q.exec();
    QStringList out;
    while (q.next())
        out << q.text(0);
    return out;
}
