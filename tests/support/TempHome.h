#pragma once

#include "common/Configuration.h"
#include "common/Clock.h"
#include "db/DataModule.h"
#include "support/BaseTestPostgresql.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

// A clock the test moves by hand.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 3, 15), QTime(10, 0, 0)))
        : m_now(std::move(start))
    {
    }
    QDateTime now() const override { return m_now; }
    void set(const QDateTime &t) { m_now = t; }
    void advanceSecs(qint64 s) { m_now = m_now.addSecs(s); }

private:
    QDateTime m_now;
};

// Fixture base: every test gets a fresh temporary program folder, a configuration
// pointing at it, and (on demand) a data module created on it. Under
// TRESOLINE_TEST_POSTGRESQL the configuration names a fresh PostgreSQL database instead
// of the folder's SQLite file.
class TempHomeTest : public ::testing::Test
{
protected:
    void SetUp() override;

    QString home() const { return m_home.path() + QLatin1Char('/'); }
    Configuration &config() { return m_config; }
    // True when the test runs on a PostgreSQL database (TRESOLINE_TEST_POSTGRESQL).
    bool surPostgresql() const { return !m_config.base.isEmpty(); }
    // Creates (once) the data module on the temporary folder and runs its creation.
    DataModule &dm();
    // A second data module on the same folder, as a second process would have.
    std::unique_ptr<DataModule> openAnother(const Clock *clock = nullptr);
    // Copies tests/data/<relative> into the temporary folder; returns the copy's path.
    QString copyFixture(const QString &relative);

    ManualClock *clockOverride = nullptr; // set before dm() to run on a manual clock

private:
    QTemporaryDir m_home;
    // Before the data module: dropped after it closed its connection.
    std::unique_ptr<BaseTestPostgresql> m_basePostgresql;
    Configuration m_config;
    std::unique_ptr<DataModule> m_dm;
};
