/*
 * Runs one SQL statement through libpq on the connection beneath a Qt PostgreSQL connection. The
 * constructor rewrites the text once, turning "?" and ":name" into numbered parameters. The first
 * execution prepares it on the server under a process-unique name, which is reused until the
 * destructor deallocates it. Bindings are kept as text, or as an empty optional for NULL, and each
 * binding drops the current result so the next step runs the statement again. suivante fetches the
 * whole result on its first call and walks m_ligne through it; the accessors parse the current
 * row's text according to the column's type OID.
 */
#include "db/CurseurPostgresql.h"

#include "db/ConnexionBase.h"
#include "db/DbError.h"

#include <QLocale>
#include <QVariant>

#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>

namespace {

// The type OIDs of PostgreSQL's catalogue read here.
constexpr unsigned kBool = 16;
constexpr unsigned kInt8 = 20;
constexpr unsigned kInt2 = 21;
constexpr unsigned kInt4 = 23;
constexpr unsigned kText = 25;
constexpr unsigned kFloat4 = 700;
constexpr unsigned kFloat8 = 701;
constexpr unsigned kBpchar = 1042;
constexpr unsigned kVarchar = 1043;
constexpr unsigned kNumeric = 1700;

// Integer types whose text form strtoll reads directly.
bool estEntier(unsigned AType)
{
    return AType == kInt8 || AType == kInt2 || AType == kInt4;
}

// numeric is grouped with the floating types, so its text is read with strtod and is rounded to
// double precision.
bool estReel(unsigned AType)
{
    return AType == kFloat4 || AType == kFloat8 || AType == kNumeric;
}

// A character that may continue a parameter name after ':'; the first character must be a letter
// or '_', as the constructor tests.
bool estCaractereNom(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

} // namespace

CurseurPostgresql::CurseurPostgresql(const QSqlDatabase &ADb, const QString &ASql)
    : m_conn(ConnexionBase::handlePostgresql(ADb)), m_sql(ASql)
{
    // Parameters become $n outside quoted texts, identifiers and casts ("::").
    QString sql;
    sql.reserve(ASql.size() + 16);
    const qsizetype n = ASql.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = ASql.at(i);
        // A quoted text or identifier is copied as it stands up to the next identical quote, so a
        // "?" or ":x" inside it stays literal. An unclosed quote runs to the end. A doubled quote
        // ('it''s') ends one run and starts the next, which keeps the content intact.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            qsizetype fin = ASql.indexOf(c, i + 1);
            if (fin < 0)
                fin = n - 1;
            sql += ASql.mid(i, fin - i + 1);
            i = fin;
        } else if (c == QLatin1Char('?')) {
            // Each "?" gets a new position with an empty name, so two of them are two parameters:
            // "a = ? AND b = ?" becomes "a = $1 AND b = $2".
            m_noms.emplace_back();
            sql += QLatin1Char('$') + QString::number(m_noms.size());
        } else if (c == QLatin1Char(':') && i + 1 < n
                   && (ASql.at(i + 1).isLetter() || ASql.at(i + 1) == QLatin1Char('_'))
                   && (i == 0 || ASql.at(i - 1) != QLatin1Char(':'))) {
            // Reached only for a ':' that is followed by a letter or '_' and not preceded by ':',
            // so the cast in "x::text" is copied untouched.
            qsizetype fin = i + 1;
            while (fin < n && estCaractereNom(ASql.at(fin)))
                ++fin;
            // The name is kept with its colon (":id"), the form that position() is later asked
            // for.
            const QByteArray nom = ASql.mid(i, fin - i).toUtf8();
            int position = 0;
            // A name seen before reuses its position: ":id OR :id" becomes "$1 OR $1", so one
            // binding serves both occurrences.
            for (std::size_t k = 0; k < m_noms.size() && position == 0; ++k)
                position = m_noms[k] == nom ? int(k) + 1 : 0;
            if (position == 0) {
                m_noms.push_back(nom);
                position = int(m_noms.size());
            }
            sql += QLatin1Char('$') + QString::number(position);
            // fin is just past the name; the loop's ++i resumes there.
            i = fin - 1;
        } else {
            sql += c;
        }
    }
    m_sqlServeur = sql.toUtf8();
    // One slot per position, each empty and so NULL until it is bound.
    m_valeurs.resize(m_noms.size());
}

CurseurPostgresql::~CurseurPostgresql()
{
    liberer();
    if (!m_nom.isEmpty())
        PQclear(PQexec(m_conn, QByteArray("DEALLOCATE " + m_nom).constData()));
}

int CurseurPostgresql::position(const char *ANom) const
{
    for (std::size_t k = 0; k < m_noms.size(); ++k) {
        if (m_noms[k] == ANom)
            return int(k) + 1;
    }
    return 0;
}

void CurseurPostgresql::lier(int AIndex, std::optional<QByteArray> AValeur)
{
    liberer(); // a new binding starts the statement again, as sqlite3_reset does
    // Positions run from 1 to the number of parameters found in the text; any other index throws.
    if (AIndex < 1 || std::size_t(AIndex) > m_valeurs.size())
        lancer(QStringLiteral("Unable to bind parameters"));
    m_valeurs[std::size_t(AIndex - 1)] = std::move(AValeur);
}

void CurseurPostgresql::executerRequete()
{
    if (m_nom.isEmpty()) {
        // A process-wide atomic counter gives each prepared statement a distinct name, even when
        // cursors are built on several threads.
        static std::atomic<quint64> compteur{ 0 };
        const QByteArray nom = "tresoline_curseur_" + QByteArray::number(++compteur);
        PGresult *prepare
            = PQprepare(m_conn, nom.constData(), m_sqlServeur.constData(), int(m_noms.size()), nullptr);
        const bool ok = PQresultStatus(prepare) == PGRES_COMMAND_OK;
        PQclear(prepare);
        if (!ok)
            lancer(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        m_nom = nom;
    }
    std::vector<const char *> valeurs;
    valeurs.reserve(m_valeurs.size());
    for (const std::optional<QByteArray> &valeur : m_valeurs)
        valeurs.push_back(valeur ? valeur->constData() : nullptr);
    m_resultat
        = PQexecPrepared(m_conn, m_nom.constData(), int(valeurs.size()), valeurs.data(), nullptr, nullptr, 0);
    const ExecStatusType statut = PQresultStatus(m_resultat);
    // Both row-returning and command results count as success. On failure the message is copied
    // before liberer clears the result it lives in.
    if (statut != PGRES_TUPLES_OK && statut != PGRES_COMMAND_OK) {
        const QString erreur = QString::fromUtf8(PQresultErrorMessage(m_resultat)).trimmed();
        liberer();
        lancer(erreur);
    }
    m_ligne = -1;
}

bool CurseurPostgresql::suivante()
{
    if (!m_resultat)
        executerRequete();
    // With two rows, the calls return true (row 0), true (row 1), then false with the result
    // freed; a fourth call executes the statement again.
    if (++m_ligne < PQntuples(m_resultat))
        return true;
    liberer(); // the next step runs the statement again, as SQLite does after its end
    return false;
}

void CurseurPostgresql::executer()
{
    // A pending reading result is dropped first and the statement's own result afterwards, so the
    // next suivante runs afresh.
    liberer();
    executerRequete();
    liberer();
}

void CurseurPostgresql::liberer()
{
    if (m_resultat) {
        PQclear(m_resultat);
        m_resultat = nullptr;
    }
    m_ligne = -1;
}

unsigned CurseurPostgresql::type(int AColonne) const
{
    // Every accessor reads m_resultat at m_ligne, so each is meaningful only after suivante has
    // returned true and before the next binding, end of rows or executer.
    return PQftype(m_resultat, AColonne);
}

bool CurseurPostgresql::estNull(int AColonne) const
{
    return PQgetisnull(m_resultat, m_ligne, AColonne) != 0;
}

bool CurseurPostgresql::estTexte(int AColonne) const
{
    const unsigned t = type(AColonne);
    // Only character types count as text, and a NULL never does, even though libpq hands every
    // column over as text.
    return !estNull(AColonne) && (t == kText || t == kVarchar || t == kBpchar);
}

qint64 CurseurPostgresql::entier(int AColonne) const
{
    if (estNull(AColonne))
        return 0;
    const unsigned t = type(AColonne);
    const char *valeur = PQgetvalue(m_resultat, m_ligne, AColonne);
    if (estEntier(t))
        return std::strtoll(valeur, nullptr, 10);
    // Booleans come in text form as 't' or 'f'.
    if (t == kBool)
        return valeur[0] == 't' ? 1 : 0;
    if (estReel(t))
        return QVariant(std::strtod(valeur, nullptr)).toLongLong();
    return QVariant(texte(AColonne)).toLongLong();
}

double CurseurPostgresql::reel(int AColonne) const
{
    if (estNull(AColonne))
        return 0.0;
    const unsigned t = type(AColonne);
    const char *valeur = PQgetvalue(m_resultat, m_ligne, AColonne);
    if (estEntier(t) || estReel(t))
        return std::strtod(valeur, nullptr);
    if (t == kBool)
        return valeur[0] == 't' ? 1.0 : 0.0;
    return QVariant(texte(AColonne)).toDouble();
}

std::string_view CurseurPostgresql::utf8(int AColonne) const
{
    if (estNull(AColonne))
        return {};
    return { PQgetvalue(m_resultat, m_ligne, AColonne),
             static_cast<std::size_t>(PQgetlength(m_resultat, m_ligne, AColonne)) };
}

QString CurseurPostgresql::texte(int AColonne) const
{
    if (estNull(AColonne))
        return {};
    const unsigned t = type(AColonne);
    // Floating values are re-formatted in shortest form rather than taken as the server's text,
    // and a boolean 't' reads as "1".
    if (t == kFloat8 || t == kFloat4)
        return QString::number(reel(AColonne), 'g', QLocale::FloatingPointShortest);
    if (t == kBool)
        return QString::number(entier(AColonne));
    const std::string_view octets = utf8(AColonne);
    return QString::fromUtf8(octets.data(), static_cast<qsizetype>(octets.size()));
}

void CurseurPostgresql::lancer(const QString &ATexte) const
{
    // The message carries the statement's first 300 characters, with whitespace collapsed, so the
    // failing statement can be told apart.
    throw DbError(QStringLiteral("Erreur base de données : ") + ATexte + QStringLiteral(" [")
                  + m_sql.simplified().left(300) + QStringLiteral("]"));
}
