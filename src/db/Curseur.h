#pragma once

#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <string_view>

class RequetePostgresql;
class SqliteCurseur;
struct sqlite3;

// A statement for the loops that read or stamp every selected row, on either engine:
// SQLite's own statement on the handle under the Qt connection, or libpq's on a
// PostgreSQL one. No value goes through QVariant nor UTF-16. The same interface as
// SqliteCurseur; throws DbError.
class Curseur final
{
public:
    Curseur(const QSqlDatabase &ADb, const QString &ASql);
    // On an SQLite connection of its own (a reading thread's), not owned.
    Curseur(sqlite3 *AHandle, const QString &ASql);
    ~Curseur();
    Curseur(const Curseur &) = delete;
    Curseur &operator=(const Curseur &) = delete;

    // Named parameters (":name") that the statement does not hold are ignored.
    Curseur &lier(const char *ANom, const QString &AValeur);
    int index(const char *ANom) const;
    Curseur &lier(int AIndex, const QString &AValeur);
    Curseur &lier(int AIndex, qint64 AValeur);
    Curseur &lier(int AIndex, double AValeur);

    // A selection read to its end over a long loop: on PostgreSQL ALignes rows at a time
    // rather than whole (SQLite's statement already steps row by row). Before the first row.
    Curseur &parPages(int ALignes);

    bool suivante();
    void executer();

    bool estNull(int AColonne) const;
    bool estTexte(int AColonne) const;
    qint64 entier(int AColonne) const;
    double reel(int AColonne) const;
    std::string_view utf8(int AColonne) const;
    QString texte(int AColonne) const;

private:
    std::unique_ptr<SqliteCurseur> m_sqlite;
    std::unique_ptr<RequetePostgresql> m_pg;
};
