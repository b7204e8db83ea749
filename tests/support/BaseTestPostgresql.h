#pragma once

#include <QString>

// A database of its own on the tests' PostgreSQL server, for one test: created empty
// when TRESOLINE_TEST_POSTGRESQL names the server (libpq keyword=value string), dropped
// (whatever still uses it) when the object goes. Without the variable the tests run on
// SQLite and nothing is created.
class BaseTestPostgresql final
{
public:
    BaseTestPostgresql();
    ~BaseTestPostgresql();
    BaseTestPostgresql(const BaseTestPostgresql &) = delete;
    BaseTestPostgresql &operator=(const BaseTestPostgresql &) = delete;

    // The server's connection string; empty when the tests run on SQLite.
    static QString serveur();
    bool active() const { return !m_nom.isEmpty(); }
    // The database setting of an installation on this database (empty on SQLite).
    QString reglage() const;
    // Why the database could not be created (empty when it was, or on SQLite).
    const QString &erreur() const { return m_erreur; }
    // The database's name (empty on SQLite).
    const QString &nom() const { return m_nom; }
    // A statement run on the server's maintenance database (CREATE/DROP DATABASE ...);
    // false with AErreur on a failure.
    static bool administrer(const QString &ASql, QString &AErreur);

private:
    bool executer(const QString &ASql);

    QString m_nom;
    QString m_erreur;
};
