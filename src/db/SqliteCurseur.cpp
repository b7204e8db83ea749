/*
 * Drives one sqlite3 statement directly: prepared at construction, finalized at destruction, bound
 * through lier, stepped through suivante or executer, and read column by column. m_apresPas
 * records that a step has run since the last reset. The next bind then resets the statement first,
 * so a loop can rebind and rerun without calling reset itself. Every code other than SQLITE_OK
 * goes through verifier to a DbError worded like SqlQuery's.
 */
#include "db/SqliteCurseur.h"

#include "db/DbError.h"

#include <QLocale>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

sqlite3 *SqliteCurseur::handle(const QSqlDatabase &ADb)
{
    if (!ADb.isOpen())
        throw DbError(QStringLiteral("Erreur base de données : connexion fermée"));
    const QVariant handle = ADb.driver()->handle();
    // The driver hands over its handle as a QVariant whose type name is "sqlite3*". Checking that
    // name before the cast refuses any other driver's handle.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw DbError(QStringLiteral("Erreur base de données : connexion SQLite introuvable"));
    sqlite3 *h = *static_cast<sqlite3 *const *>(handle.constData());
    if (!h)
        throw DbError(QStringLiteral("Erreur base de données : connexion SQLite introuvable"));
    return h;
}

SqliteCurseur::SqliteCurseur(const QSqlDatabase &ADb, const QString &ASql) : SqliteCurseur(handle(ADb), ASql)
{ }

SqliteCurseur::SqliteCurseur(sqlite3 *AHandle, const QString &ASql) : m_db(AHandle), m_sql(ASql)
{
    const QByteArray sql = ASql.toUtf8();
    // The byte length is passed explicitly. sqlite3_prepare_v2 compiles only the first statement,
    // and any text after it is ignored because the tail pointer is not asked for.
    const int rc = sqlite3_prepare_v2(m_db, sql.constData(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    verifier(rc, "Unable to execute statement");
}

SqliteCurseur::~SqliteCurseur()
{
    sqlite3_finalize(m_stmt);
}

SqliteCurseur &SqliteCurseur::lier(const char *ANom, const QString &AValeur)
{
    const int index = sqlite3_bind_parameter_index(m_stmt, ANom);
    // An unknown name leaves the cursor unchanged here, while index() throws for the same case.
    return index > 0 ? lier(index, AValeur) : *this;
}

int SqliteCurseur::index(const char *ANom) const
{
    const int index = sqlite3_bind_parameter_index(m_stmt, ANom);
    if (index <= 0)
        lancer(QStringLiteral("paramètre ") + QLatin1String(ANom) + QStringLiteral(" inconnu"));
    return index;
}

SqliteCurseur &SqliteCurseur::lier(int AIndex, const QString &AValeur)
{
    // SQLite refuses to bind to a statement that has stepped without a reset, so the first bind
    // after a step resets it. Values bound earlier stay, since reset keeps bindings.
    if (m_apresPas) {
        sqlite3_reset(m_stmt);
        m_apresPas = false;
    }
    // A null QString binds NULL, as QSqlQuery binds it.
    if (AValeur.isNull()) {
        verifier(sqlite3_bind_null(m_stmt, AIndex), "Unable to bind parameters");
        return *this;
    }
    // The bytes are copied by SQLITE_TRANSIENT, which is needed because utf8 is freed when this
    // call returns.
    const QByteArray utf8 = AValeur.toUtf8();
    verifier(
        sqlite3_bind_text(m_stmt, AIndex, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT),
        "Unable to bind parameters");
    return *this;
}

SqliteCurseur &SqliteCurseur::lier(int AIndex, qint64 AValeur)
{
    if (m_apresPas) {
        sqlite3_reset(m_stmt);
        m_apresPas = false;
    }
    verifier(sqlite3_bind_int64(m_stmt, AIndex, AValeur), "Unable to bind parameters");
    return *this;
}

SqliteCurseur &SqliteCurseur::lier(int AIndex, double AValeur)
{
    if (m_apresPas) {
        sqlite3_reset(m_stmt);
        m_apresPas = false;
    }
    verifier(sqlite3_bind_double(m_stmt, AIndex, AValeur), "Unable to bind parameters");
    return *this;
}

bool SqliteCurseur::suivante()
{
    // Set before the step, so even a finished or failed step makes the next bind reset.
    m_apresPas = true;
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The specific message of a failed step comes with the reset.
    sqlite3_reset(m_stmt);
    verifier(rc, "Unable to fetch row");
    return false;
}

void SqliteCurseur::executer()
{
    while (suivante()) { }
    // Resetting after SQLITE_DONE readies the statement at once and clears m_apresPas, so the next
    // binds skip their own reset.
    sqlite3_reset(m_stmt);
    m_apresPas = false;
}

bool SqliteCurseur::estNull(int AColonne) const
{
    return sqlite3_column_type(m_stmt, AColonne) == SQLITE_NULL;
}

bool SqliteCurseur::estTexte(int AColonne) const
{
    return sqlite3_column_type(m_stmt, AColonne) == SQLITE_TEXT;
}

qint64 SqliteCurseur::entier(int AColonne) const
{
    // NULL reads as 0. REAL and TEXT go through QVariant's conversions, so a text that is no
    // number gives 0.
    switch (sqlite3_column_type(m_stmt, AColonne)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(m_stmt, AColonne);
    case SQLITE_NULL:
        return 0;
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, AColonne)).toLongLong();
    default:
        return QVariant(texte(AColonne)).toLongLong();
    }
}

double SqliteCurseur::reel(int AColonne) const
{
    switch (sqlite3_column_type(m_stmt, AColonne)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
        // SQLite converts an INTEGER value to double itself.
        return sqlite3_column_double(m_stmt, AColonne);
    case SQLITE_NULL:
        return 0.0;
    default:
        return QVariant(texte(AColonne)).toDouble();
    }
}

std::string_view SqliteCurseur::utf8(int AColonne) const
{
    // sqlite3_column_text gives a null pointer for NULL, which becomes an empty view. The length
    // is read with sqlite3_column_bytes after the text call, the order SQLite asks for.
    const auto *texte = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, AColonne));
    if (!texte)
        return {};
    return { texte, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, AColonne)) };
}

QString SqliteCurseur::texte(int AColonne) const
{
    switch (sqlite3_column_type(m_stmt, AColonne)) {
    case SQLITE_NULL:
        return {};
    case SQLITE_INTEGER:
        return QString::number(sqlite3_column_int64(m_stmt, AColonne));
    case SQLITE_FLOAT:
        // FloatingPointShortest writes the fewest digits that read back to the same double, e.g.
        // 0.1 rather than 0.10000000000000001.
        return QString::number(sqlite3_column_double(m_stmt, AColonne), 'g', QLocale::FloatingPointShortest);
    default: {
        const std::string_view octets = utf8(AColonne);
        return QString::fromUtf8(octets.data(), static_cast<qsizetype>(octets.size()));
    }
    }
}

void SqliteCurseur::verifier(int ACode, const char *AQuoi) const
{
    if (ACode == SQLITE_OK)
        return;
    // Worded as the Qt driver words it, so the logged error is the same.
    QString texte = QString::fromUtf8(sqlite3_errmsg(m_db)).trimmed();
    if (!texte.isEmpty())
        texte += QLatin1Char(' ');
    lancer(texte + QLatin1String(AQuoi));
}

void SqliteCurseur::lancer(const QString &ATexte) const
{
    // Same wording and 300-character excerpt of the statement as SqlQuery's errors, so both
    // classes log failures alike.
    throw DbError(QStringLiteral("Erreur base de données : ") + ATexte + QStringLiteral(" [")
                  + m_sql.simplified().left(300) + QStringLiteral("]"));
}
