#pragma once

#include "db/Moteur.h"

#include <QSqlDatabase>
#include <QString>

struct pg_conn;

// Which database an installation uses, read from its setting (TRESOLINE_BASE or the
// settings file's key): empty is the SQLite file in datas/; otherwise a libpq
// connection string ("host=srv dbname=compta"), a URI ("postgresql:///tresoline?service=cabinet")
// or a bare service name ("cabinet") names a PostgreSQL database.
class ConnexionBase final
{
public:
    // Throws DbError for a setting libpq cannot read or one that holds a password
    // (passwords come from ~/.pgpass, the service file or a client certificate).
    static ConnexionBase depuisReglage(const QString &AReglage);

    // The advisory locks the installation takes on PostgreSQL: (kCleVerrous, one of these).
    static constexpr int kCleVerrous = 0x54524553; // "TRES"
    static constexpr int kVerrouSchema = 1;
    static constexpr int kVerrouInstallation = 2;

    // Opens ADb (a QPSQL connection) on this database; DbError "Base PostgreSQL
    // injoignable : ..." when the server does not answer or refuses.
    void ouvrir(QSqlDatabase &ADb) const;
    // libpq's handle under an open QPSQL connection (DbError otherwise).
    static pg_conn *handlePostgresql(const QSqlDatabase &ADb);

    Moteur moteur() const { return m_moteur; }
    // The keyword='value' form the Qt driver hands to libpq (its connect options).
    const QString &optionsLibpq() const { return m_options; }
    // What the status bar and the log show: "PostgreSQL (service cabinet)",
    // "PostgreSQL (tresoline sur srv)"; never a password.
    QString description() const;

private:
    Moteur m_moteur = Moteur::Sqlite;
    QString m_options;
    QString m_service;
    QString m_base;
    QString m_hote;
};
