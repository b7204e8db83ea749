/*
 * Wraps QSqlQuery so that every failure becomes a DbError carrying the driver's text and the start
 * of the statement. The constructor checks the connection and refuses one that is waiting on the
 * write lock. It prepares the statement unless it is a parameterless one on PostgreSQL. exec runs
 * either the prepared form or the raw text, then asks VerrouEcriture whether the wait was
 * cancelled before it looks at the result. run and scalar are constructor-plus-exec shortcuts.
 */
#include "db/SqlQuery.h"

#include "db/DbError.h"
#include "db/Moteur.h"
#include "db/VerrouEcriture.h"

#include <QSqlDriver>
#include <QSqlError>

namespace {

QString describe(const QSqlQuery &query, const QString &sql)
{
    const QSqlError error = query.lastError();
    QString text = error.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("erreur inconnue");
    // The SQL is collapsed to single spaces and cut at 300 characters, so a long statement stays
    // readable in the message.
    return QStringLiteral("Erreur base de données : ") + text + QStringLiteral(" [")
        + sql.simplified().left(300) + QStringLiteral("]");
}

} // namespace

SqlQuery::SqlQuery(const QSqlDatabase &db, const QString &sql) : m_sql(sql), m_query(db)
{
    if (!db.isOpen())
        throw DbError(QStringLiteral("Erreur base de données : connexion fermée"));
    // A window event handled while this connection waits for the write lock.
    if (VerrouEcriture::enAttente(db.driver()))
        throw DbError(
            QStringLiteral("Erreur base de données : la connexion attend la fin d'une autre écriture"));
    // Qt's PostgreSQL driver reads a forward-only result row by row and drops what is
    // left of it when the connection runs another statement: there the result is read whole.
    const bool postgresql = moteurDe(db) == Moteur::Postgresql;
    m_query.setForwardOnly(!postgresql);
    // Example: "CREATE TABLE t (...)" on PostgreSQL is not prepared and later runs through
    // exec(m_sql). "SELECT ... WHERE id = :id" is prepared on both engines.
    m_prepare = !postgresql || aDesParametres(sql);
    if (m_prepare && !m_query.prepare(sql))
        throw DbError(describe(m_query, sql));
}

SqlQuery &SqlQuery::bind(const QString &name, const QVariant &value)
{
    m_query.bindValue(name, value);
    return *this;
}

SqlQuery &SqlQuery::exec()
{
    const bool ok = m_prepare ? m_query.exec() : m_query.exec(m_sql);
    // finAttente is asked after every execution, even a failed one, so a cancelled wait is
    // reported ahead of the driver's own error.
    const QString annulation = VerrouEcriture::finAttente(m_query.driver());
    if (!annulation.isEmpty())
        throw DbError(annulation);
    if (!ok)
        throw DbError(describe(m_query, m_sql));
    return *this;
}

void SqlQuery::run(const QSqlDatabase &db, const QString &sql)
{
    SqlQuery query(db, sql);
    query.exec();
}

QVariant SqlQuery::scalar(const QSqlDatabase &db, const QString &sql)
{
    SqlQuery query(db, sql);
    query.exec();
    // Only the first row is read. An empty result gives an invalid QVariant rather than an
    // exception.
    return query.next() ? query.value(0) : QVariant();
}

QVariant SqlQuery::lastInsertId() const
{
    // Qt's PostgreSQL driver gives the row's OID, which tables no longer have.
    if (m_query.driver() && m_query.driver()->dbmsType() == QSqlDriver::PostgreSQL) {
        // lastval() runs on a new result from the same driver, so it reads the same connection's
        // last sequence value without disturbing m_query's result.
        QSqlQuery lastval(m_query.driver()->createResult());
        return lastval.exec(QStringLiteral("SELECT lastval()")) && lastval.next() ? lastval.value(0)
                                                                                  : QVariant();
    }
    return m_query.lastInsertId();
}

bool SqlQuery::aDesParametres(const QString &ASql)
{
    const qsizetype n = ASql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = ASql.at(i);
        // A quote skips to the next occurrence of the same character, and an unclosed quote ends
        // the scan with no parameter found. A doubled quote such as 'it''s' reads as two texts
        // back to back and ends at the same place.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype fin = ASql.indexOf(c, i + 1);
            if (fin < 0)
                return false;
            i = fin;
        } else if (c == QLatin1Char('$')) {
            // $tag$ ... $tag$ (a "$1" is no quote: its tag would start with a digit)
            const qsizetype fermeture = ASql.indexOf(QLatin1Char('$'), i + 1);
            if (fermeture < 0)
                continue;
            // Example: "$body$" has only letters inside, so the scan jumps past the next "$body$".
            // "$$" has nothing inside and counts as a tag. In "$1, $2" the text between the
            // dollars fails the letter test and the scan goes on.
            const QString tag = ASql.mid(i, fermeture - i + 1);
            bool estTag = true;
            for (qsizetype k = 1; k + 1 < tag.size(); ++k)
                estTag = estTag && (tag.at(k).isLetter() || tag.at(k) == QLatin1Char('_'));
            if (!estTag)
                continue;
            const qsizetype fin = ASql.indexOf(tag, fermeture + 1);
            if (fin < 0)
                return false;
            // i lands on the closing tag's last '$', and the loop's increment resumes after it.
            i = fin + tag.size() - 1;
        } else if (c == QLatin1Char('?')) {
            return true;
        } else if (c == QLatin1Char(':') && i + 1 < n && (i == 0 || ASql.at(i - 1) != QLatin1Char(':'))) {
            const QChar suivant = ASql.at(i + 1);
            if (suivant.isLetter() || suivant == QLatin1Char('_'))
                return true;
        }
    }
    return false;
}
