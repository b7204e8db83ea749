#pragma once

#include "common/Clock.h"
#include "common/Configuration.h"
#include "db/DataModule.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// What every fuzz target shares for the life of the process: a Qt application, a
// temporary program folder and (on demand) one data module created on it, reused from
// input to input so an execution costs the code under test, not a database creation.
class FuzzHome final
{
public:
    static FuzzHome &instance();

    // The program folder, ending with '/'.
    QString home() const { return m_dir.path() + QLatin1Char('/'); }
    // Settle before the first dm() call: the data module copies it.
    Configuration &config() { return m_config; }
    DataModule &dm();
    // The data module's clock: 5 February 2024, 10:15:02, so runs repeat exactly.
    const Clock &clock() const { return m_clock; }

private:
    class HorlogeFixe final : public Clock
    {
    public:
        QDateTime now() const override { return QDateTime(QDate(2024, 2, 5), QTime(10, 15, 2)); }
    };

    FuzzHome();

    HorlogeFixe m_clock;
    QTemporaryDir m_dir;
    Configuration m_config;
    std::unique_ptr<DataModule> m_dm;
};

// Stops the run with the reason when a checked property does not hold: libFuzzer keeps
// the input that led there.
[[noreturn]] void fuzzEchec(const char *ACible, const QString &ARaison);
inline void fuzzVerifier(bool ACondition, const char *ACible, const QString &ARaison)
{
    if (!ACondition)
        fuzzEchec(ACible, ARaison);
}
