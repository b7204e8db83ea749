/*
 * Creates a throwaway PostgreSQL database for one test and drops it when the object goes, sending
 * each statement through its own short-lived admin connection to the server's postgres maintenance
 * database. When the server variable is unset, nothing is created and every accessor returns
 * empty.
 */
#include "support/BaseTestPostgresql.h"

#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

BaseTestPostgresql::BaseTestPostgresql()
{
    // No server is configured, so m_nom stays empty, active() is false, and the destructor drops
    // nothing.
    if (serveur().isEmpty())
        return;
    // Id128 gives the UUID without braces or dashes, so the name is a plain unquoted identifier
    // that is unique to each instance.
    const QString nom = QStringLiteral("t_") + QUuid::createUuid().toString(QUuid::Id128);
    // C collation and character type: text sorts and changes case as SQLite does it.
    if (executer(QStringLiteral("CREATE DATABASE ") + nom
                 + QStringLiteral(" TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'")))
        m_nom = nom;
}

BaseTestPostgresql::~BaseTestPostgresql()
{
    if (active())
        executer(QStringLiteral("DROP DATABASE IF EXISTS ") + m_nom + QStringLiteral(" WITH (FORCE)"));
}

QString BaseTestPostgresql::serveur()
{
    return QProcessEnvironment::systemEnvironment().value(QStringLiteral("TRESOLINE_TEST_POSTGRESQL"));
}

QString BaseTestPostgresql::reglage() const
{
    return active() ? serveur() + QStringLiteral(" dbname=") + m_nom : QString();
}

bool BaseTestPostgresql::executer(const QString &ASql)
{
    return administrer(ASql, m_erreur);
}

bool BaseTestPostgresql::administrer(const QString &ASql, QString &AErreur)
{
    const QString connexion
        = QStringLiteral("tresoline_test_admin_") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connexion);
        // Admin statements connect to the postgres database, because the test database can be
        // neither created nor dropped while connected to it.
        db.setConnectOptions(serveur() + QStringLiteral(" dbname=postgres"));
        if (!db.open()) {
            AErreur = db.lastError().text();
        } else {
            QSqlQuery query(db);
            ok = query.exec(ASql);
            if (!ok)
                AErreur = query.lastError().text();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connexion);
    return ok;
}
