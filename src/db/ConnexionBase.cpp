/*
 * Turns the installation's database setting into libpq connect options, opens QPSQL connections
 * with them and reaches libpq's handle beneath Qt. depuisReglage parses and checks the setting
 * once, keeping the options string for ouvrir and the service, database and host for description;
 * handlePostgresql serves ouvrir and any caller that needs libpq directly.
 */
#include "db/ConnexionBase.h"

#include "db/DbError.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <libpq-fe.h>

#include <memory>

namespace {

// libpq's quoting of a keyword=value value.
QString entreQuotes(const QString &AValeur)
{
    // Backslashes are doubled before quotes are escaped, so the quote's own backslash is not
    // doubled again: O'Brien becomes 'O\'Brien'.
    QString v = AValeur;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

// A value with '=' or a PostgreSQL URI scheme goes to libpq as it stands.
bool estChaineConnexion(const QString &AReglage)
{
    return AReglage.contains(QLatin1Char('=')) || AReglage.startsWith(QLatin1String("postgresql://"))
        || AReglage.startsWith(QLatin1String("postgres://"));
}

} // namespace

ConnexionBase ConnexionBase::depuisReglage(const QString &AReglage)
{
    ConnexionBase connexion;
    const QString reglage = AReglage.trimmed();
    // An empty or blank setting keeps the SQLite default.
    if (reglage.isEmpty())
        return connexion;
    connexion.m_moteur = Moteur::Postgresql;
    // A bare word is a service of pg_service.conf.
    const QString chaine
        = estChaineConnexion(reglage) ? reglage : QStringLiteral("service=") + entreQuotes(reglage);

    char *erreur = nullptr;
    const std::unique_ptr<PQconninfoOption, decltype(&PQconninfoFree)> options(
        PQconninfoParse(chaine.toUtf8().constData(), &erreur), &PQconninfoFree);
    // PQconninfoParse returns null on a syntax error, with its message in erreur, or on lack of
    // memory, with erreur left null.
    if (!options) {
        const QString texte
            = erreur ? QString::fromUtf8(erreur).trimmed() : QStringLiteral("memoire insuffisante");
        PQfreemem(erreur);
        throw DbError(QStringLiteral("Base PostgreSQL : reglage de connexion illisible : ") + texte);
    }
    bool nomApplication = false;
    // The array ends at a null keyword, and only keywords the setting itself gave carry a value;
    // each is quoted again into m_options, so "host=srv dbname=compta" yields host='srv' and
    // dbname='compta', plus application_name='tresoline'.
    for (const PQconninfoOption *o = options.get(); o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString cle = QString::fromLatin1(o->keyword);
        const QString valeur = QString::fromUtf8(o->val);
        if (cle == QLatin1String("password"))
            throw DbError(QStringLiteral(
                "Base PostgreSQL : le reglage de connexion ne doit contenir aucun mot de passe ; "
                "placez-le dans ~/.pgpass ou le fichier de service de PostgreSQL"));
        if (cle == QLatin1String("service"))
            connexion.m_service = valeur;
        else if (cle == QLatin1String("dbname"))
            connexion.m_base = valeur;
        else if (cle == QLatin1String("host"))
            connexion.m_hote = valeur;
        else if (cle == QLatin1String("application_name"))
            nomApplication = true;
        if (!connexion.m_options.isEmpty())
            connexion.m_options += QLatin1Char(' ');
        connexion.m_options += cle + QLatin1Char('=') + entreQuotes(valeur);
    }
    // The server is given the program's name unless the setting named one.
    if (!nomApplication)
        connexion.m_options += QStringLiteral(" application_name='tresoline'");
    // The Qt driver turns ';' into a separator of its options.
    if (connexion.m_options.contains(QLatin1Char(';')))
        throw DbError(
            QStringLiteral("Base PostgreSQL : le reglage de connexion ne peut contenir de point-virgule"));
    return connexion;
}

QString ConnexionBase::description() const
{
    if (m_moteur == Moteur::Sqlite)
        return QStringLiteral("SQLite");
    // The parts join as "service cabinet, compta".
    QStringList parts;
    if (!m_service.isEmpty())
        parts << QStringLiteral("service ") + m_service;
    if (!m_base.isEmpty())
        parts << m_base;
    QString texte = parts.join(QStringLiteral(", "));
    // A socket folder is no name the user chose: only a server name is shown.
    if (!m_hote.isEmpty() && !m_hote.startsWith(QLatin1Char('/')))
        texte += (texte.isEmpty() ? QString() : QStringLiteral(" ")) + QStringLiteral("sur ") + m_hote;
    return texte.isEmpty() ? QStringLiteral("PostgreSQL")
                           : QStringLiteral("PostgreSQL (") + texte + QLatin1Char(')');
}

void ConnexionBase::ouvrir(QSqlDatabase &ADb) const
{
    // Database and host names are cleared so that only the connect options reach libpq.
    ADb.setDatabaseName({});
    ADb.setHostName({});
    ADb.setConnectOptions(m_options);
    if (!ADb.open())
        throw DbError(QStringLiteral("Base PostgreSQL injoignable : ") + ADb.lastError().text().trimmed());
    // The server's notices ("... does not exist, skipping") are no output of the program.
    PQsetNoticeProcessor(
        handlePostgresql(ADb), [](void *, const char *) {}, nullptr);
}

pg_conn *ConnexionBase::handlePostgresql(const QSqlDatabase &ADb)
{
    // The driver's handle holds the libpq connection pointer, whose type name may be spelt either
    // way; any other handle, or a closed connection, throws.
    const QVariant handle = ADb.isOpen() ? ADb.driver()->handle() : QVariant();
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        throw DbError(QStringLiteral("Erreur base de données : connexion PostgreSQL introuvable"));
    PGconn *h = *static_cast<PGconn *const *>(handle.constData());
    if (!h)
        throw DbError(QStringLiteral("Erreur base de données : connexion PostgreSQL introuvable"));
    return h;
}
