#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

// A statement prepared on the SQLite handle of a Qt connection, for the loops that
// read or stamp every selected row: no value goes through QVariant nor UTF-16. Binds
// by name or position; throws DbError with the texts SqlQuery gives.
class SqliteCurseur final
{
public:
    SqliteCurseur(const QSqlDatabase &ADb, const QString &ASql);
    // On a connection of its own (a reading thread's), not owned.
    SqliteCurseur(sqlite3 *AHandle, const QString &ASql);
    ~SqliteCurseur();
    SqliteCurseur(const SqliteCurseur &) = delete;
    SqliteCurseur &operator=(const SqliteCurseur &) = delete;

    // The SQLite handle under a Qt connection (DbError when closed or not SQLite); the
    // persistence's prepared inserts use it too.
    static sqlite3 *handle(const QSqlDatabase &ADb);

    // Named parameters (":name") that the statement does not hold are ignored, as
    // QSqlQuery does.
    SqliteCurseur &lier(const char *ANom, const QString &AValeur);
    // Position of a named parameter, for binding it row after row.
    int index(const char *ANom) const;
    SqliteCurseur &lier(int AIndex, const QString &AValeur);
    SqliteCurseur &lier(int AIndex, qint64 AValeur);
    SqliteCurseur &lier(int AIndex, double AValeur);

    // Next row of a reading statement; false at the end.
    bool suivante();
    // Runs a writing statement and makes it ready for the next bound values.
    void executer();

    bool estNull(int AColonne) const;
    // Stored as text: utf8() then gives the stored bytes unconverted.
    bool estTexte(int AColonne) const;
    qint64 entier(int AColonne) const;
    // A text column read as QVariant::toDouble would: 0 when it is no number.
    double reel(int AColonne) const;
    // The stored UTF-8 bytes; empty for NULL. Valid until the next step.
    std::string_view utf8(int AColonne) const;
    // The column as QVariant::toString gives it (null QString for NULL).
    QString texte(int AColonne) const;

private:
    [[noreturn]] void lancer(const QString &ATexte) const;
    void verifier(int ACode, const char *AQuoi) const;

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_sql;
    bool m_apresPas = false;
};
