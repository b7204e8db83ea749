#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <optional>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

// What SqliteCurseur does on a PostgreSQL connection, through libpq under the Qt
// connection: the statement prepared once on the server (":name" and "?" become $n, one
// name one parameter), values sent and read as text, a reading statement's rows read
// whole at its first step. Columns read as SqliteCurseur reads them.
class CurseurPostgresql final
{
public:
    CurseurPostgresql(const QSqlDatabase &ADb, const QString &ASql);
    ~CurseurPostgresql();
    CurseurPostgresql(const CurseurPostgresql &) = delete;
    CurseurPostgresql &operator=(const CurseurPostgresql &) = delete;

    // Position (from 1) of a named parameter, 0 when the statement has none of that name.
    int position(const char *ANom) const;
    // AValeur empty: NULL.
    void lier(int AIndex, std::optional<QByteArray> AValeur);
    bool suivante();
    void executer();

    bool estNull(int AColonne) const;
    bool estTexte(int AColonne) const;
    qint64 entier(int AColonne) const;
    double reel(int AColonne) const;
    std::string_view utf8(int AColonne) const;
    QString texte(int AColonne) const;

private:
    void lancer(const QString &ATexte) const;
    void liberer();
    void executerRequete();
    unsigned type(int AColonne) const;

    pg_conn *m_conn = nullptr;
    QString m_sql;
    QByteArray m_sqlServeur;
    QByteArray m_nom; // of the prepared statement, empty until prepared
    std::vector<QByteArray> m_noms; // parameter names by position ("?" has none)
    std::vector<std::optional<QByteArray>> m_valeurs;
    pg_result *m_resultat = nullptr;
    int m_ligne = -1;
};
