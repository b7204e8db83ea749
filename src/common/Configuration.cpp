/*
 * Builds the program's Configuration in two layers. defaults fills every field from the compiled
 * BuildConfig values and unscrambles the stored secrets. fromEnvironment then replaces each field
 * whose TRESOLINE_* variable is present. The program folder is resolved through DossierProgramme
 * before anything else, because lireBase reads the database setting from the settings file under
 * that folder.
 */
#include "common/Configuration.h"

#include "common/BuildConfig.h"
#include "common/DossierProgramme.h"
#include "common/Scrambler.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QSettings>

#include <algorithm>

namespace {

QString withSlash(const QString &path)
{
    // Native separators become '/', and a single '/' is added only when missing, so "/opt/t" gives
    // "/opt/t/" and "/opt/t/" stays as it is.
    QString p = QDir::fromNativeSeparators(path);
    if (!p.endsWith(QLatin1Char('/')))
        p += QLatin1Char('/');
    return p;
}

// A variable that is present but empty still wins over the fallback, so setting it to nothing
// clears that value.
QString envOr(const QProcessEnvironment &env, const char *name, const QString &fallback)
{
    const QString key = QString::fromLatin1(name);
    return env.contains(key) ? env.value(key) : fallback;
}

// The settings file is read, never created, here: an installation without one stays on SQLite.
QString baseDuFichierReglages(const QString &programDir)
{
    const QString path = programDir + QStringLiteral("datas/Tresoline.ini");
    if (!QFileInfo::exists(path))
        return {};
    const QSettings ini(path, QSettings::IniFormat);
    return ini.value(QString::fromLatin1(Configuration::kCleBase)).toString().trimmed();
}

} // namespace

Configuration Configuration::defaults(const QString &programDir)
{
    Configuration c;
    c.programDir = withSlash(programDir);
    c.bridgeUrl = QString::fromUtf8(BuildConfig::BridgeUrl);
    c.bridgeClientId = Scrambler::Decrypt(QString::fromUtf8(BuildConfig::ClientIdCrypte));
    c.bridgeClientSecret = Scrambler::Decrypt(QString::fromUtf8(BuildConfig::ClientSecretCrypte));
    c.smtpHost = QString::fromUtf8(BuildConfig::SmtpHost);
    // Text that is not a number converts to 0, which falls back to port 587 like any other value
    // that is not above zero.
    c.smtpPort = QString::fromUtf8(BuildConfig::SmtpPort).toInt();
    if (c.smtpPort <= 0)
        c.smtpPort = 587;
    c.smtpUser = QString::fromUtf8(BuildConfig::SmtpUser);
    c.smtpPassword = Scrambler::Decrypt(QString::fromUtf8(BuildConfig::SmtpPasswordCrypte));
    c.smtpFrom = QString::fromUtf8(BuildConfig::SmtpFrom);
    c.updateUrl = QString::fromUtf8(BuildConfig::UpdateUrl);
    c.websiteUrl = QString::fromUtf8(BuildConfig::WebsiteUrl);
    c.systemUserName = QStringLiteral("UNKNOWN");
    return c;
}

QString Configuration::lireBase(const QString &programDir)
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    return env.contains(QStringLiteral("TRESOLINE_BASE")) ? env.value(QStringLiteral("TRESOLINE_BASE"))
                                                          : baseDuFichierReglages(withSlash(programDir));
}

Configuration Configuration::fromEnvironment()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    Configuration c = defaults(DossierProgramme::resoudre(env.value(QStringLiteral("TRESOLINE_HOME")),
                                                          QCoreApplication::applicationDirPath()));

    c.bridgeUrl = envOr(env, "TRESOLINE_BRIDGE_URL", c.bridgeUrl);
    c.bridgeClientId = envOr(env, "TRESOLINE_BRIDGE_CLIENT_ID", c.bridgeClientId);
    c.bridgeClientSecret = envOr(env, "TRESOLINE_BRIDGE_CLIENT_SECRET", c.bridgeClientSecret);
    c.bridgeLimites = envOr(env, "TRESOLINE_BRIDGE_LIMITES", c.bridgeLimites);
    // A missing, unreadable or negative value ends at 0.
    c.maxLignes = std::max(0, env.value(QStringLiteral("TRESOLINE_MAX_LIGNES")).toInt());
    c.smtpHost = envOr(env, "TRESOLINE_SMTP_HOST", c.smtpHost);
    // Unlike the text settings, the port is replaced only by a positive number; an empty or
    // invalid variable keeps the compiled or default port.
    const int port = env.value(QStringLiteral("TRESOLINE_SMTP_PORT")).toInt();
    if (port > 0)
        c.smtpPort = port;
    c.smtpUser = envOr(env, "TRESOLINE_SMTP_USER", c.smtpUser);
    c.smtpPassword = envOr(env, "TRESOLINE_SMTP_PASSWORD", c.smtpPassword);
    c.smtpFrom = envOr(env, "TRESOLINE_SMTP_FROM", c.smtpFrom);
    c.smtpCaFile = envOr(env, "TRESOLINE_SMTP_CAFILE", c.smtpCaFile);
    c.updateUrl = envOr(env, "TRESOLINE_UPDATE_URL", c.updateUrl);
    c.websiteUrl = envOr(env, "TRESOLINE_WEBSITE_URL", c.websiteUrl);

    // This is read last because it needs programDir. A TRESOLINE_BASE that is present, even empty,
    // overrides the settings file, and an empty result means the SQLite file.
    c.base = lireBase(c.programDir);

    QString user = env.value(QStringLiteral("USER"));
    if (user.isEmpty())
        user = env.value(QStringLiteral("USERNAME"));
    c.systemUserName = user.isEmpty() ? QStringLiteral("UNKNOWN") : user;
    return c;
}
