/*
 * Wraps one prepared SQLite statement taken from the raw handle of a Qt connection. The
 * constructor prepares it, the bind methods fill its positional parameters, and step() or trouve()
 * run it once through avancer() and then reset it, so the bindings can be replaced for the next
 * row. A non-OK code from preparing, binding or stepping ends in lancer(), which throws DbError
 * with SQLite's message and the first 300 characters of the simplified SQL.
 */
#include "db/SqliteStatement.h"

#include "db/DbError.h"
#include "db/SqliteCurseur.h"

#include <sqlite3.h>

SqliteStatement::SqliteStatement(const QSqlDatabase &ADb, const QString &ASql)
    : m_db(SqliteCurseur::handle(ADb)), m_sql(ASql)
{
    const QByteArray sql = ASql.toUtf8();
    // The byte length is passed so SQLite does not scan for a terminator.
    const int rc = sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK)
        echec(rc);
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::bindUtf8(int AIndex, const char *AText, int ALength)
{
    verifier(sqlite3_bind_text(m_stmt, AIndex, AText, ALength, SQLITE_TRANSIENT));
}

void SqliteStatement::bindUtf8Static(int AIndex, std::string_view AText)
{
    // An empty view may have a null data pointer, and binding a null pointer gives SQL NULL
    // instead of empty text, so a static empty string is pointed at.
    static const char vide = '\0';
    const char *data = AText.empty() ? &vide : AText.data();
    verifier(sqlite3_bind_text(m_stmt, AIndex, data, static_cast<int>(AText.size()), SQLITE_STATIC));
}

void SqliteStatement::bindNull(int AIndex)
{
    verifier(sqlite3_bind_null(m_stmt, AIndex));
}

void SqliteStatement::bindInt64(int AIndex, qint64 AValue)
{
    verifier(sqlite3_bind_int64(m_stmt, AIndex, AValue));
}

void SqliteStatement::bindDouble(int AIndex, double AValue)
{
    verifier(sqlite3_bind_double(m_stmt, AIndex, AValue));
}

int SqliteStatement::avancer()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        // The message is read before sqlite3_reset, which can replace the connection's error
        // message.
        const QString text = message(rc);
        sqlite3_reset(m_stmt);
        lancer(text);
    }
    return rc;
}

int SqliteStatement::step()
{
    avancer();
    // Read before the reset: the number of rows changed by the most recently completed INSERT,
    // UPDATE or DELETE on the connection.
    const int changes = sqlite3_changes(m_db);
    sqlite3_reset(m_stmt);
    return changes;
}

bool SqliteStatement::trouve()
{
    const bool ligne = avancer() == SQLITE_ROW;
    sqlite3_reset(m_stmt);
    return ligne;
}

void SqliteStatement::verifier(int ACode)
{
    if (ACode != SQLITE_OK)
        echec(ACode);
}

void SqliteStatement::echec(int ACode)
{
    lancer(message(ACode));
}

QString SqliteStatement::message(int ACode) const
{
    const QString text = QString::fromUtf8(sqlite3_errmsg(m_db)).trimmed();
    return text.isEmpty() ? QString::fromUtf8(sqlite3_errstr(ACode)) : text;
}

void SqliteStatement::lancer(const QString &AText) const
{
    throw DbError(QStringLiteral("Erreur base de données : ") + AText + QStringLiteral(" [")
                  + m_sql.simplified().left(300) + QStringLiteral("]"));
}
