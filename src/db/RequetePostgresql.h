#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

// A statement run through libpq on the connection under a Qt PostgreSQL connection,
// for the loops that read or write every selected row. The text keeps SQLite's
// placeholders (":name", "?"), turned into $n; values are sent as text and typed by
// the server from the statement, as SQLite takes any value in any column. Throws
// DbError with the server's message.
class RequetePostgresql final
{
public:
    RequetePostgresql(const QSqlDatabase &ADb, const QString &ASql);
    ~RequetePostgresql();
    RequetePostgresql(const RequetePostgresql &) = delete;
    RequetePostgresql &operator=(const RequetePostgresql &) = delete;

    // The libpq connection under a Qt connection (DbError when closed or not PostgreSQL).
    static pg_conn *handle(const QSqlDatabase &ADb);
    // Runs statements without parameters nor rows (DbError on failure).
    static void executer(pg_conn *AConn, const QString &ASql);
    [[noreturn]] static void lancer(pg_conn *AConn, const pg_result *AResultat, const QString &ASql);
    // Throws DbError (freeing AResultat) unless the statement behind AResultat succeeded.
    static void exiger(pg_conn *AConn, pg_result *AResultat, const QString &ASql);

    // Position (from 1) of a named parameter, 0 when the statement has none of that name.
    int indexNom(const char *ANom) const;
    void lier(int AIndex, std::string_view AOctets);
    void lierNull(int AIndex);
    void lier(int AIndex, qint64 AValeur);
    void lier(int AIndex, double AValeur);

    // A selection too long to hold whole is read ALignes rows at a time, through a cursor
    // held past its transaction: only one page is in memory, and the loop may run other
    // statements, and commit them, between two rows. Costs two more round trips a run.
    void parPages(int ALignes) { m_pageLignes = ALignes; }

    // Runs the statement with the values bound; the rows stay until the next run.
    // Returns the number of rows it changed.
    int executer();
    // Next row, running the statement first when it has not run since its values were
    // bound; false at the end.
    bool suivante();

    bool estNull(int AColonne) const;
    bool estTexte(int AColonne) const;
    qint64 entier(int AColonne) const;
    double reel(int AColonne) const;
    // A boolean reads as "1" or "0", as SQLite stores one.
    std::string_view utf8(int AColonne) const;
    QString texte(int AColonne) const;

private:
    void liberer();
    void preparerLigne();
    pg_result *lancerParametres(const QByteArray &ATexte);
    void pageSuivante();

    pg_conn *m_conn = nullptr;
    QString m_sql;
    QByteArray m_texte; // with $n placeholders
    std::vector<QByteArray> m_noms; // name of each position, empty for "?"
    std::vector<std::string> m_valeurs;
    std::vector<bool> m_nuls;
    pg_result *m_resultat = nullptr;
    int m_ligne = -1;
    bool m_aExecuter = true;
    int m_pageLignes = 0; // 0: the whole result at once
    QByteArray m_curseur; // the open cursor's name, empty when none
};
