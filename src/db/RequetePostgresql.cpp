/*
 * Runs SQLite-style statements through libpq. The constructor rewrites ":name" and "?"
 * placeholders into $n once. The lier methods store each value as text. executer sends them with
 * PQexecParams, either directly or, after parPages, through a WITH HOLD cursor read one page at a
 * time. suivante walks the rows and fetches the next page when needed. At the end of the rows, or
 * at the next bind, the result is freed and the statement is marked to run again, which mirrors a
 * SQLite step loop. The static helpers turn any failed result into a DbError.
 */
#include "db/RequetePostgresql.h"

#include "db/DbError.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// Type oids of the PostgreSQL catalogue the readers need.
constexpr Oid kBool = 16;
constexpr Oid kName = 19;
constexpr Oid kText = 25;
constexpr Oid kUnknown = 705;
constexpr Oid kBpchar = 1042;
constexpr Oid kVarchar = 1043;

// A placeholder name must start with a letter or underscore, so ":1" stays literal text.
bool debutNom(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool suiteNom(char c)
{
    return debutNom(c) || (c >= '0' && c <= '9');
}

} // namespace

// Reads the PGconn pointer that Qt's PostgreSQL driver exposes as its handle. The type name is
// checked before the variant's storage is cast, so any other driver is refused with a DbError.
pg_conn *RequetePostgresql::handle(const QSqlDatabase &ADb)
{
    if (!ADb.isOpen())
        throw DbError(QStringLiteral("Erreur base de données : connexion fermée"));
    const QVariant handle = ADb.driver()->handle();
    // The driver names the type as libpq's header spells it.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "pg_conn*") != 0 && qstrcmp(handle.typeName(), "PGconn*") != 0))
        throw DbError(QStringLiteral("Erreur base de données : connexion PostgreSQL introuvable"));
    PGconn *h = *static_cast<PGconn *const *>(handle.constData());
    if (!h)
        throw DbError(QStringLiteral("Erreur base de données : connexion PostgreSQL introuvable"));
    return h;
}

void RequetePostgresql::executer(pg_conn *AConn, const QString &ASql)
{
    PGresult *r = PQexec(AConn, ASql.toUtf8().constData());
    exiger(AConn, r, ASql);
    PQclear(r);
}

// On success the caller keeps AResultat and must clear it. On failure it is cleared here before
// the DbError propagates, so a throw never leaks it.
void RequetePostgresql::exiger(pg_conn *AConn, pg_result *AResultat, const QString &ASql)
{
    const ExecStatusType statut = PQresultStatus(AResultat);
    if (statut == PGRES_COMMAND_OK || statut == PGRES_TUPLES_OK)
        return;
    try {
        lancer(AConn, AResultat, ASql);
    } catch (...) {
        PQclear(AResultat);
        throw;
    }
}

void RequetePostgresql::lancer(pg_conn *AConn, const pg_result *AResultat, const QString &ASql)
{
    // A null result, as PQexec returns when it cannot build one, falls back to the connection's
    // message. So does a result with an empty message. The SQL is cut to 300 characters after
    // simplifying its spaces.
    const char *message = AResultat ? PQresultErrorMessage(AResultat) : nullptr;
    QString texte = QString::fromUtf8(message && *message ? message : PQerrorMessage(AConn)).trimmed();
    throw DbError(QStringLiteral("Erreur base de données : ") + texte + QStringLiteral(" [")
                  + ASql.simplified().left(300) + QStringLiteral("]"));
}

// Translates the placeholders once. For example, "x = :iban AND y = ? AND z = :iban" becomes "x =
// $1 AND y = $2 AND z = $1", with m_noms {":iban", ""}. Quoted text and "--" comments are copied
// unchanged, so a ':' or '?' inside them is not a placeholder.
RequetePostgresql::RequetePostgresql(const QSqlDatabase &ADb, const QString &ASql)
    : m_conn(handle(ADb)), m_sql(ASql)
{
    // SQLite's placeholders become $n outside quotes and comments; "::" is a cast.
    const QByteArray sql = ASql.toUtf8();
    m_texte.reserve(sql.size() + 16);
    const qsizetype n = sql.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            // A doubled quote such as 'it''s' splits into two adjacent quoted runs, each copied
            // whole. An unterminated quote runs to the end of the text.
            qsizetype fin = sql.indexOf(c, i + 1);
            fin = fin < 0 ? n : fin + 1;
            m_texte.append(sql.constData() + i, fin - i);
            i = fin;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The comment stops before its newline, which the last branch then copies.
            qsizetype fin = sql.indexOf('\n', i);
            fin = fin < 0 ? n : fin;
            m_texte.append(sql.constData() + i, fin - i);
            i = fin;
        } else if (c == ':' && i + 1 < n && sql[i + 1] == ':') {
            // Both colons are consumed, so in "x::text" the cast name is not taken for a
            // parameter.
            m_texte.append("::");
            i += 2;
        } else if (c == ':' && i + 1 < n && debutNom(sql[i + 1])) {
            qsizetype fin = i + 1;
            while (fin < n && suiteNom(sql[fin]))
                ++fin;
            // The name keeps its colon. A name already seen reuses its position, so every
            // occurrence binds the same value.
            const QByteArray nom = sql.mid(i, fin - i);
            std::size_t position = 0;
            while (position < m_noms.size() && m_noms[position] != nom)
                ++position;
            if (position == m_noms.size())
                m_noms.push_back(nom);
            m_texte.append('$').append(QByteArray::number(static_cast<qulonglong>(position + 1)));
            i = fin;
        } else if (c == '?') {
            // Each "?" opens a new position with an empty name, which indexNom never matches.
            m_noms.emplace_back();
            m_texte.append('$').append(QByteArray::number(static_cast<qulonglong>(m_noms.size())));
            ++i;
        } else {
            m_texte.append(c);
            ++i;
        }
    }
    m_valeurs.resize(m_noms.size());
    // Every position starts as NULL, so a parameter never bound is sent as NULL.
    m_nuls.assign(m_noms.size(), true);
}

RequetePostgresql::~RequetePostgresql()
{
    liberer();
}

// Frees the current page or result and closes the cursor, if any. After this no row is current and
// the column readers have nothing to read.
void RequetePostgresql::liberer()
{
    if (m_resultat)
        PQclear(m_resultat);
    m_resultat = nullptr;
    m_ligne = -1;
    if (!m_curseur.isEmpty()) {
        // Nothing to do about a failure: the cursor goes with the session anyway.
        PQclear(PQexec(m_conn, QByteArray("CLOSE " + m_curseur).constData()));
        m_curseur.clear();
    }
}

// Names are stored with their colon, so callers pass ":iban", not "iban".
int RequetePostgresql::indexNom(const char *ANom) const
{
    for (std::size_t i = 0; i < m_noms.size(); ++i) {
        if (m_noms[i] == ANom)
            return static_cast<int>(i + 1);
    }
    return 0;
}

// Only the first bind after a run frees the previous result. Later binds of the same row find
// m_aExecuter already true.
void RequetePostgresql::preparerLigne()
{
    if (!m_aExecuter) {
        liberer();
        m_aExecuter = true;
    }
}

void RequetePostgresql::lier(int AIndex, std::string_view AOctets)
{
    preparerLigne();
    // An index outside 1..count is ignored without error.
    if (AIndex < 1 || static_cast<std::size_t>(AIndex) > m_valeurs.size())
        return;
    std::string &valeur = m_valeurs[static_cast<std::size_t>(AIndex - 1)];
    valeur.assign(AOctets.data(), AOctets.size());
    // The value is passed to libpq as a C string, so an embedded NUL would end the text early.
    // Replacing it with a space keeps the full length.
    std::replace(valeur.begin(), valeur.end(), '\0', ' '); // a server text holds no NUL
    m_nuls[static_cast<std::size_t>(AIndex - 1)] = false;
}

void RequetePostgresql::lierNull(int AIndex)
{
    preparerLigne();
    if (AIndex >= 1 && static_cast<std::size_t>(AIndex) <= m_nuls.size())
        m_nuls[static_cast<std::size_t>(AIndex - 1)] = true;
}

void RequetePostgresql::lier(int AIndex, qint64 AValeur)
{
    // Integer text is at most 20 characters, such as the minimum "-9223372036854775808", so 24
    // bytes suffice.
    char tampon[24];
    const auto fin = std::to_chars(tampon, tampon + sizeof tampon, AValeur).ptr;
    lier(AIndex, std::string_view(tampon, static_cast<std::size_t>(fin - tampon)));
}

void RequetePostgresql::lier(int AIndex, double AValeur)
{
    // The shortest text that reads back as the same double.
    char tampon[40];
    const auto fin = std::to_chars(tampon, tampon + sizeof tampon, AValeur).ptr;
    lier(AIndex, std::string_view(tampon, static_cast<std::size_t>(fin - tampon)));
}

pg_result *RequetePostgresql::lancerParametres(const QByteArray &ATexte)
{
    // A null pointer marks a NULL parameter. Passing no types lets the server infer each one from
    // the statement, and every value and the result use text format.
    std::vector<const char *> valeurs(m_valeurs.size(), nullptr);
    std::vector<int> longueurs(m_valeurs.size(), 0);
    for (std::size_t i = 0; i < m_valeurs.size(); ++i) {
        if (!m_nuls[i]) {
            valeurs[i] = m_valeurs[i].c_str();
            longueurs[i] = static_cast<int>(m_valeurs[i].size());
        }
    }
    return PQexecParams(m_conn, ATexte.constData(), static_cast<int>(valeurs.size()), nullptr, valeurs.data(),
                        longueurs.data(), nullptr, 0);
}

void RequetePostgresql::pageSuivante()
{
    if (m_resultat)
        PQclear(m_resultat);
    m_resultat = nullptr;
    // The page is taken into m_resultat only after exiger has succeeded. On failure m_resultat
    // stays null and exiger has freed the page.
    PGresult *page = PQexec(
        m_conn,
        QByteArray("FETCH FORWARD " + QByteArray::number(m_pageLignes) + " FROM " + m_curseur).constData());
    try {
        exiger(m_conn, page, m_sql);
    } catch (const DbError &) {
        m_aExecuter = true; // the next call runs the statement again
        throw;
    }
    m_resultat = page;
    m_ligne = -1;
}

int RequetePostgresql::executer()
{
    liberer();
    m_aExecuter = true; // until it has run: a failure runs it again
    if (m_pageLignes > 0) {
        // The object's address in hex is unique among the live objects of this process, so two
        // statements in use never share a cursor name.
        const QByteArray nom
            = "tresoline_lecture_" + QByteArray::number(reinterpret_cast<quintptr>(this), 16);
        PGresult *declaration
            = lancerParametres("DECLARE " + nom + " NO SCROLL CURSOR WITH HOLD FOR " + m_texte);
        exiger(m_conn, declaration, m_sql);
        PQclear(declaration);
        m_curseur = nom;
        pageSuivante();
        m_aExecuter = false;
        return 0;
    }
    PGresult *resultat = lancerParametres(m_texte);
    exiger(m_conn, resultat, m_sql);
    m_aExecuter = false;
    m_resultat = resultat;
    // PQcmdTuples gives the count of an INSERT, UPDATE or DELETE as text, and an empty string for
    // other commands, which counts as 0.
    const char *changees = PQcmdTuples(m_resultat);
    return changees && *changees ? std::atoi(changees) : 0;
}

bool RequetePostgresql::suivante()
{
    if (m_aExecuter)
        executer();
    if (!m_resultat)
        return false;
    ++m_ligne;
    if (m_ligne < PQntuples(m_resultat))
        return true;
    // Only a full page can have a successor. With 500-row pages and 1200 rows, the pages hold 500,
    // 500 and 200, and the short page ends the walk. With exactly 1000 rows, a third, empty fetch
    // ends it.
    if (!m_curseur.isEmpty() && PQntuples(m_resultat) == m_pageLignes) {
        pageSuivante();
        if (++m_ligne < PQntuples(m_resultat))
            return true;
    }
    // Read to the end: the next call runs the statement again, as a SQLite step does.
    liberer();
    m_aExecuter = true;
    return false;
}

bool RequetePostgresql::estNull(int AColonne) const
{
    // The column readers are valid only after suivante has returned true, because they read the
    // row m_ligne of m_resultat.
    return PQgetisnull(m_resultat, m_ligne, AColonne) != 0;
}

bool RequetePostgresql::estTexte(int AColonne) const
{
    if (estNull(AColonne))
        return false;
    const Oid type = PQftype(m_resultat, AColonne);
    return type == kText || type == kVarchar || type == kBpchar || type == kName || type == kUnknown;
}

std::string_view RequetePostgresql::utf8(int AColonne) const
{
    if (estNull(AColonne))
        return {};
    if (PQftype(m_resultat, AColonne) == kBool)
        return *PQgetvalue(m_resultat, m_ligne, AColonne) == 't' ? std::string_view("1")
                                                                 : std::string_view("0");
    // The view points into the libpq result. It dies at the next page, the next run or the next
    // bind.
    return { PQgetvalue(m_resultat, m_ligne, AColonne),
             static_cast<std::size_t>(PQgetlength(m_resultat, m_ligne, AColonne)) };
}

QString RequetePostgresql::texte(int AColonne) const
{
    if (estNull(AColonne))
        return {};
    const std::string_view octets = utf8(AColonne);
    return QString::fromUtf8(octets.data(), static_cast<qsizetype>(octets.size()));
}

qint64 RequetePostgresql::entier(int AColonne) const
{
    if (estNull(AColonne))
        return 0;
    const std::string_view octets = utf8(AColonne);
    qint64 valeur = 0;
    // The fast path needs the whole text to be an integer. For example, "42" gives 42, and a
    // boolean's "1" gives 1. Anything else, such as "1.5", goes through Qt's conversion: of the
    // text for a text column, of reel() otherwise.
    const auto [fin, erreur] = std::from_chars(octets.data(), octets.data() + octets.size(), valeur);
    if (erreur == std::errc() && fin == octets.data() + octets.size())
        return valeur;
    if (estTexte(AColonne))
        return QVariant(texte(AColonne)).toLongLong();
    return QVariant(reel(AColonne)).toLongLong();
}

double RequetePostgresql::reel(int AColonne) const
{
    if (estNull(AColonne))
        return 0.0;
    // Converts through the column's text, so a boolean reads as 1.0 or 0.0.
    return QVariant(texte(AColonne)).toDouble();
}
