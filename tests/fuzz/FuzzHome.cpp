#include "FuzzHome.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Qt wants one application object before the SQL driver loads; it lives as long as the
// process (libFuzzer ends it with exit()).
void applicationQt()
{
    static int argc = 1;
    static char name[] = "tresoline-fuzz";
    static char *argv[] = { name, nullptr };
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // NOLINT: deliberately kept to the end
}

} // namespace

FuzzHome &FuzzHome::instance()
{
    static FuzzHome home;
    return home;
}

FuzzHome::FuzzHome()
{
    applicationQt();
    if (!m_dir.isValid())
        fuzzEchec("FuzzHome", QStringLiteral("no temporary folder"));
    m_config = Configuration::defaults(m_dir.path());
    m_config.systemUserName = QStringLiteral("fuzz");
    m_config.bridgeUrl = QStringLiteral("http://127.0.0.1:9"); // nothing listens there
    m_config.bridgeClientId = QStringLiteral("client-fuzz");
    m_config.bridgeClientSecret = QStringLiteral("secret-fuzz");
}

DataModule &FuzzHome::dm()
{
    if (!m_dm) {
        m_dm = std::make_unique<DataModule>(m_config, &m_clock);
        const QString error = m_dm->DataModuleCreate();
        if (!error.isEmpty())
            fuzzEchec("FuzzHome", error);
        // Closed at exit before Qt's own statics, which the creation made and which
        // the connection's closing uses.
        std::atexit([] { instance().m_dm.reset(); });
    }
    return *m_dm;
}

void fuzzEchec(const char *ACible, const QString &ARaison)
{
    std::fprintf(stderr, "\n%s: property broken: %s\n", ACible, ARaison.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}
