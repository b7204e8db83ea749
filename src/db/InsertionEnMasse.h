#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SqliteStatement;
struct pg_conn;

// The persistence's hot path: each row goes into a copy table (every row) and into a
// table whose unique key may already hold it (the row is then left out there). SQLite
// runs both prepared inserts for each row at once; on PostgreSQL the rows are queued
// and sent with COPY into a temporary table, then moved with two statements, so a run
// costs a few round trips per batch instead of two per row. Throws DbError.
class InsertionEnMasse final
{
public:
    enum class Resultat {
        Inseree,
        Ignoree,
        EnAttente, // queued: envoyer() says what became of it
    };

    // AColonnes: the column list both tables take, in binding order; ACle: the
    // position (from 1) of the target's unique key among them. Runs inside the
    // caller's transaction.
    InsertionEnMasse(const QSqlDatabase &ADb, const QString &ATableCopie, const QString &ATableCible,
                     const QString &AColonnes, int ANombreColonnes, int ACle);
    ~InsertionEnMasse();
    InsertionEnMasse(const InsertionEnMasse &) = delete;
    InsertionEnMasse &operator=(const InsertionEnMasse &) = delete;

    // The values of the row being built. The bytes (UTF-8) must stay alive until
    // ajouter() returns.
    void bindUtf8Static(int AIndex, std::string_view AText);
    // The bytes are copied.
    void bindUtf8(int AIndex, const char *AText, int ALength);
    void bindNull(int AIndex);
    void bindInt64(int AIndex, qint64 AValue);
    void bindDouble(int AIndex, double AValue);

    Resultat ajouter();
    std::size_t enAttente() const { return m_cles.size(); }
    // Sends the queued rows; for each, in the order they were added, whether the
    // target took it. Empty when nothing was queued (always on SQLite).
    std::vector<bool> envoyer();

private:
    void champ(int AIndex, std::string_view AOctets, bool ANul);

    std::unique_ptr<SqliteStatement> m_copie;
    std::unique_ptr<SqliteStatement> m_cible;
    pg_conn *m_pg = nullptr;
    QString m_colonnes;
    QString m_tableCopie;
    QString m_tableCible;
    int m_nombre = 0;
    int m_cle = 0;
    // PostgreSQL: the row being built, then the COPY text of the queued rows.
    std::vector<std::string> m_ligne;
    std::vector<bool> m_nuls;
    std::string m_copy;
    std::vector<std::string> m_cles;
};
