#pragma once

#include <QString>

// Deployment values, read once at start: compiled defaults (secrets unscrambled)
// overridden by the TRESOLINE_* environment variables. No other code reads the
// environment; tests build a Configuration by hand.
struct Configuration
{
    QString programDir; // see DossierProgramme; ends with '/'
    QString bridgeUrl;
    QString bridgeClientId;
    QString bridgeClientSecret;
    QString bridgeLimites; // TRESOLINE_BRIDGE_LIMITES; empty: the service's published limits
    int maxLignes = 0; // TRESOLINE_MAX_LIGNES, rows read per account and run; 0: the program's
    QString smtpHost;
    int smtpPort = 587;
    QString smtpUser;
    QString smtpPassword;
    QString smtpFrom;
    QString smtpCaFile;
    QString updateUrl;
    QString websiteUrl;
    QString systemUserName; // USER, then USERNAME, else "UNKNOWN"
    // The database: empty for the SQLite file in datas/, else a PostgreSQL connection
    // (libpq string, URI or service name). TRESOLINE_BASE, else the settings file's
    // key kCleBase.
    QString base;

    static constexpr const char *kCleBase = "BASE/Connexion";

    static Configuration fromEnvironment();
    // The database setting of the installation in programDir (ends with '/'):
    // TRESOLINE_BASE when set, else the settings file's key.
    static QString lireBase(const QString &programDir);
    // Compiled defaults only, with the given program folder; what tests start from.
    static Configuration defaults(const QString &programDir);
};
