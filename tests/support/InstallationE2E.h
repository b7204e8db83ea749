#pragma once

#include "support/BaseTestPostgresql.h"
#include "support/BridgeSimFixture.h"
#include "support/SmtpRelay.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <functional>
#include <memory>

// An installation of the built programs on a temporary folder, prepared with
// tresoline-init for a simulator scenario's Bridge user, with the in-process simulator
// and a STARTTLS relay: runs `tresoline` as cron would and reads its database as
// another process. Under TRESOLINE_TEST_POSTGRESQL the installation's settings file
// names a fresh PostgreSQL database of its own.
class InstallationE2E final
{
public:
    struct Run
    {
        int exitCode = -1000;
        QString out;
        QString err;
    };

    static inline const QString kCode = QStringLiteral("ABCD1234");
    static inline const QString kEmail = QStringLiteral("compta@lefevre.test");

    // Starts the simulator on a scenario, or on a generated volume, and the relay.
    explicit InstallationE2E(const QString &AScenario);
    InstallationE2E(int AComptes, int ATransactionsParCompte);

    // Prepares the installation; false with the reason when something could not start.
    bool preparer(QString &AErreur);

    // `tresoline ARGS` with the installation's environment (no display); AExtra adds
    // or overrides variables ("NAME=value").
    Run tresoline(const QStringList &AArgs, const QStringList &AExtra = {}, int ATimeoutMs = 180000) const;
    Run synchro(const QStringList &AExtra = {}) const
    {
        return tresoline({ QStringLiteral("synchro"), kCode }, AExtra);
    }
    // `tresoline ARGS` killed (SIGKILL) after ADelaiMs unless it ended before; the run's
    // exit code is -999 when it was killed.
    Run tresolineTue(const QStringList &AArgs, int ADelaiMs) const;
    // `tresoline ARGS` killed (SIGKILL) as soon as AMoment holds, asked again and again
    // while it runs; exit code -999 when it was killed.
    Run tresolineTueQuand(const QStringList &AArgs, const std::function<bool()> &AMoment) const;
    // `export CODE8 tous - - FORMAT folder NON`.
    Run exporter(const QString &AFormat, const QString &ADossier) const;

    QVariant scalar(const QString &ASql) const;
    int count(const QString &ASql) const { return scalar(ASql).toInt(); }
    void sql(const QString &AStatement) const;
    // Every row of a query, each as its columns' values.
    QList<QVariantList> lignes(const QString &ASql) const;
    // Messages of the log with this operation (and result when given), oldest first.
    QStringList logs(const QString &AOperation, const QString &AResultat = {}) const;

    QString home() const { return m_home.path(); }
    QString dbFile() const { return home() + QStringLiteral("/datas/MORVANEBANK.db"); }
    // The installation's database setting (empty on SQLite).
    QString base() const { return m_base->reglage(); }
    BridgeSimFixture &sim() { return *m_sim; }
    SmtpRelay &relay() { return *m_relay; }

    static QString binary(const char *AName);

private:
    QProcessEnvironment environnement(const QStringList &AExtra) const;

    QTemporaryDir m_home;
    std::unique_ptr<BaseTestPostgresql> m_base;
    std::unique_ptr<BridgeSimFixture> m_sim;
    std::unique_ptr<SmtpRelay> m_relay;
};
