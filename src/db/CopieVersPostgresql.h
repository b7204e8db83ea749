#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Copies an installation's SQLite database into a PostgreSQL database whose schema has
// just been made: every table, row for row, values in the form SQLite holds them (the
// card corrections and running totals copied as they are, their triggers held back
// meanwhile), identity counters set past the copied ids. Then every table is checked:
// same row count, same total of each numeric column. All in one transaction: a copy
// that fails or does not check out leaves nothing. The SQLite file is only read.
class CopieVersPostgresql final
{
public:
    struct Table
    {
        QString nom;
        qint64 lignes = 0;
        QStringList colonnesControlees; // numeric columns whose totals were compared
    };
    using Progression = std::function<void(const QString &)>;

    CopieVersPostgresql(const QSqlDatabase &ASource, const QSqlDatabase &ACible);

    // The tables of the source that hold rows in the target already (a copy needs a
    // database without lines of its own; the rows a new schema seeds do not count).
    QStringList tablesDejaRemplies(const QStringList &ASemees) const;
    // Throws DbError with the table and the reason.
    std::vector<Table> copier(const Progression &AProgression);
    // Once the copy is committed: the server's statistics of the copied rows, so that the
    // first windows and exports are planned on them rather than on an empty database's.
    // A failure is left to the server's own analysis later.
    void analyser();

    // The source's tables, in name order.
    QStringList tablesSource() const;

private:
    struct Colonne
    {
        QString nom;
        bool numerique = false;
        bool entiere = false;
    };
    std::vector<Colonne> colonnesCommunes(const QString &ATable) const;
    qint64 copierTable(const QString &ATable, const std::vector<Colonne> &AColonnes,
                       const Progression &AProgression);
    void recalerIdentites(const QString &ATable);
    Table controler(const QString &ATable, const std::vector<Colonne> &AColonnes, qint64 ACopiees);

    QSqlDatabase m_source;
    QSqlDatabase m_cible;
};
