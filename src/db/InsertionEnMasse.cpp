/*
 * Inserts rows into a copy table and a target table and reports which rows the target took. On
 * SQLite each ajouter() runs two prepared INSERTs at once and answers at once. On PostgreSQL the
 * bind calls fill one row of text fields, ajouter() appends that row and its position to a COPY
 * buffer, and envoyer() streams the batch into a temporary table, copies it into both tables, and
 * matches the returned keys back to the positions. The temporary table is dropped at commit, so on
 * PostgreSQL envoyer() must run inside the caller's transaction.
 */
#include "db/InsertionEnMasse.h"

#include "db/Moteur.h"
#include "db/RequetePostgresql.h"
#include "db/SqliteStatement.h"

#include <libpq-fe.h>

#include <QHash>

#include <charconv>

namespace {

const char *const kTemporaire = "tresoline_lot_insere";

QString marques(int ANombre)
{
    // For example, 3 gives "?, ?, ?".
    return QStringLiteral("?, ").repeated(ANombre - 1) + QStringLiteral("?");
}

// A value in COPY's text format: the separators and the escape character escaped.
void ajouterCopie(std::string &AOut, std::string_view AOctets)
{
    // Bytes are escaped one at a time, which leaves multi-byte UTF-8 sequences whole, because none
    // of their bytes equals one of these characters.
    for (const char c : AOctets) {
        switch (c) {
        case '\\':
            // Escaping the backslash keeps a literal text "\N" from being read back as the NULL
            // marker that ajouter() writes.
            AOut += "\\\\";
            break;
        case '\t':
            AOut += "\\t";
            break;
        case '\n':
            AOut += "\\n";
            break;
        case '\r':
            AOut += "\\r";
            break;
        case '\0':
            AOut += ' '; // a server text holds no NUL
            break;
        default:
            AOut += c;
        }
    }
}

} // namespace

InsertionEnMasse::InsertionEnMasse(const QSqlDatabase &ADb, const QString &ATableCopie,
                                   const QString &ATableCible, const QString &AColonnes, int ANombreColonnes,
                                   int ACle)
    : m_colonnes(AColonnes)
    , m_tableCopie(ATableCopie)
    , m_tableCible(ATableCible)
    , m_nombre(ANombreColonnes)
    , m_cle(ACle)
{
    // On SQLite every row goes straight to both tables: the copy table takes it, and the target's
    // INSERT OR IGNORE skips a row that breaks one of its constraints.
    if (moteurDe(ADb) == Moteur::Sqlite) {
        m_copie = std::make_unique<SqliteStatement>(
            ADb,
            QStringLiteral("INSERT INTO ") + ATableCopie + QStringLiteral(" (") + AColonnes
                + QStringLiteral(") VALUES (") + marques(ANombreColonnes) + QStringLiteral(")"));
        m_cible = std::make_unique<SqliteStatement>(
            ADb,
            QStringLiteral("INSERT OR IGNORE INTO ") + ATableCible + QStringLiteral(" (") + AColonnes
                + QStringLiteral(") VALUES (") + marques(ANombreColonnes) + QStringLiteral(")"));
        return;
    }
    m_pg = RequetePostgresql::handle(ADb);
    m_ligne.resize(static_cast<std::size_t>(ANombreColonnes));
    // m_nuls starts all true, so a column never bound goes as NULL. ajouter() resets neither
    // vector, so a column left unbound repeats the previous row's value.
    m_nuls.assign(static_cast<std::size_t>(ANombreColonnes), true);
    // The target's column types; dropped at the end of the caller's transaction.
    RequetePostgresql::executer(m_pg,
                                QStringLiteral("DROP TABLE IF EXISTS pg_temp.") + QLatin1String(kTemporaire));
    // position_lot holds each row's place in the batch. The DROP first removes a table left by an
    // earlier instance within the same open transaction.
    RequetePostgresql::executer(m_pg,
                                QStringLiteral("CREATE TEMPORARY TABLE ") + QLatin1String(kTemporaire)
                                    + QStringLiteral(" ON COMMIT DROP AS SELECT 0::bigint AS position_lot, ")
                                    + AColonnes + QStringLiteral(" FROM ") + ATableCible
                                    + QStringLiteral(" WHERE false"));
}

InsertionEnMasse::~InsertionEnMasse() = default;

void InsertionEnMasse::champ(int AIndex, std::string_view AOctets, bool ANul)
{
    // AIndex is 1-based, like the SQLite bind indexes. The bytes are copied, so the caller's
    // buffer need not outlive the call.
    const auto i = static_cast<std::size_t>(AIndex - 1);
    m_ligne[i].assign(AOctets.data(), AOctets.size());
    m_nuls[i] = ANul;
}

void InsertionEnMasse::bindUtf8Static(int AIndex, std::string_view AText)
{
    if (m_copie) {
        m_copie->bindUtf8Static(AIndex, AText);
        m_cible->bindUtf8Static(AIndex, AText);
        return;
    }
    champ(AIndex, AText, false);
}

void InsertionEnMasse::bindUtf8(int AIndex, const char *AText, int ALength)
{
    if (m_copie) {
        m_copie->bindUtf8(AIndex, AText, ALength);
        m_cible->bindUtf8(AIndex, AText, ALength);
        return;
    }
    champ(AIndex, std::string_view(AText, static_cast<std::size_t>(ALength)), false);
}

void InsertionEnMasse::bindNull(int AIndex)
{
    if (m_copie) {
        m_copie->bindNull(AIndex);
        m_cible->bindNull(AIndex);
        return;
    }
    champ(AIndex, {}, true);
}

void InsertionEnMasse::bindInt64(int AIndex, qint64 AValue)
{
    if (m_copie) {
        m_copie->bindInt64(AIndex, AValue);
        m_cible->bindInt64(AIndex, AValue);
        return;
    }
    // 24 bytes hold the decimal text of any 64-bit integer, which is at most 20 characters with
    // its sign.
    char tampon[24];
    const auto fin = std::to_chars(tampon, tampon + sizeof tampon, AValue).ptr;
    champ(AIndex, std::string_view(tampon, static_cast<std::size_t>(fin - tampon)), false);
}

void InsertionEnMasse::bindDouble(int AIndex, double AValue)
{
    if (m_copie) {
        m_copie->bindDouble(AIndex, AValue);
        m_cible->bindDouble(AIndex, AValue);
        return;
    }
    // The shortest text that reads back as the same double.
    char tampon[40];
    const auto fin = std::to_chars(tampon, tampon + sizeof tampon, AValue).ptr;
    champ(AIndex, std::string_view(tampon, static_cast<std::size_t>(fin - tampon)), false);
}

InsertionEnMasse::Resultat InsertionEnMasse::ajouter()
{
    if (m_copie) {
        // The copy table's result is not looked at. Only the target statement's step() result
        // decides between Inseree and Ignoree.
        m_copie->step();
        return m_cible->step() > 0 ? Resultat::Inseree : Resultat::Ignoree;
    }
    // A row starts with its position, which is the number of rows already pending: the first row
    // gets 0 and the third gets 2.
    char tampon[24];
    const auto fin = std::to_chars(tampon, tampon + sizeof tampon, m_cles.size()).ptr;
    m_copy.append(tampon, static_cast<std::size_t>(fin - tampon));
    for (std::size_t i = 0; i < m_ligne.size(); ++i) {
        m_copy += '\t';
        if (m_nuls[i])
            m_copy += "\\N";
        else
            ajouterCopie(m_copy, m_ligne[i]);
    }
    m_copy += '\n';
    const auto cle = static_cast<std::size_t>(m_cle - 1);
    // The key is kept to be matched against the RETURNING values in envoyer(). A NULL key is kept
    // as an empty string.
    m_cles.push_back(m_nuls[cle] ? std::string() : m_ligne[cle]);
    return Resultat::EnAttente;
}

std::vector<bool> InsertionEnMasse::envoyer()
{
    // On SQLite, or when no row is pending, there is nothing to send and the result is empty.
    if (m_copie || m_cles.empty())
        return {};
    const QString temporaire = QLatin1String(kTemporaire);
    const QString copy = QStringLiteral("COPY ") + temporaire + QStringLiteral(" (position_lot, ")
        + m_colonnes + QStringLiteral(") FROM STDIN");
    PGresult *r = PQexec(m_pg, copy.toUtf8().constData());
    // COPY FROM STDIN must answer PGRES_COPY_IN. Any other status goes to lancer, and the result
    // is freed if that throws.
    if (PQresultStatus(r) != PGRES_COPY_IN) {
        try {
            RequetePostgresql::lancer(m_pg, r, copy);
        } catch (...) {
            PQclear(r);
            throw;
        }
    }
    PQclear(r);
    bool envoye = PQputCopyData(m_pg, m_copy.data(), static_cast<int>(m_copy.size())) == 1;
    // A non-null message makes PQputCopyEnd abort the COPY on the server, so a failed send stores
    // nothing.
    envoye = PQputCopyEnd(m_pg, envoye ? nullptr : "envoi interrompu") == 1 && envoye;
    PGresult *erreur = nullptr;
    // The results are read until null so the connection is free again. The first one that is not
    // OK is kept for the error and the others are freed.
    while (PGresult *fin = PQgetResult(m_pg)) {
        if (PQresultStatus(fin) != PGRES_COMMAND_OK && !erreur)
            erreur = fin;
        else
            PQclear(fin);
    }
    // The buffer is emptied before any error is thrown, so a later batch does not send these rows
    // again.
    m_copy.clear();
    if (erreur || !envoye) {
        try {
            RequetePostgresql::lancer(m_pg, erreur, copy);
        } catch (...) {
            PQclear(erreur);
            throw;
        }
    }

    const QString choix = QStringLiteral(" (") + m_colonnes + QStringLiteral(") SELECT ") + m_colonnes
        + QStringLiteral(" FROM ") + temporaire + QStringLiteral(" ORDER BY position_lot");
    RequetePostgresql::executer(m_pg, QStringLiteral("INSERT INTO ") + m_tableCopie + choix);
    // The key of each row the target took; one already stored, or made earlier in
    // the same batch, leaves it out as SQLite's INSERT OR IGNORE does.
    const QString colonneCle = m_colonnes.split(QLatin1Char(',')).value(m_cle - 1).trimmed();
    const QString insertion = QStringLiteral("INSERT INTO ") + m_tableCible + choix
        + QStringLiteral(" ON CONFLICT DO NOTHING RETURNING ") + colonneCle;
    PGresult *prises = PQexec(m_pg, insertion.toUtf8().constData());
    if (PQresultStatus(prises) != PGRES_TUPLES_OK) {
        try {
            RequetePostgresql::lancer(m_pg, prises, insertion);
        } catch (...) {
            PQclear(prises);
            throw;
        }
    }
    QHash<QByteArray, int> nombreParCle;
    for (int i = 0; i < PQntuples(prises); ++i)
        ++nombreParCle[QByteArray(PQgetvalue(prises, i, 0), PQgetlength(prises, i, 0))];
    PQclear(prises);
    // Emptying the temporary table lets the next batch of the same transaction reuse it.
    RequetePostgresql::executer(m_pg, QStringLiteral("TRUNCATE ") + temporaire);

    // Rows are taken in their order: the first ones of each key.
    std::vector<bool> inseree(m_cles.size(), false);
    for (std::size_t i = 0; i < m_cles.size(); ++i) {
        const auto it = nombreParCle.find(
            QByteArray::fromRawData(m_cles[i].data(), static_cast<qsizetype>(m_cles[i].size())));
        // Example: with the keys A, B, A and one A returned, rows 0 and 1 are marked inserted and
        // row 2 is not.
        if (it != nombreParCle.end() && *it > 0) {
            --*it;
            inseree[i] = true;
        }
    }
    // Clearing the keys makes the next batch start again at position 0.
    m_cles.clear();
    return inseree;
}
