/*
 * Builds each engine-specific SQL piece by asking moteurDe which engine the connection runs. Any
 * engine that is not PostgreSQL gets SQLite's form.
 */
#include "db/SqlDialecte.h"

#include "db/Moteur.h"

#include <QStringList>

namespace SqlDialecte {

QString colonneDansIds(const QSqlDatabase &ADb, const QString &AColonne, const QString &AParametre)
{
    if (moteurDe(ADb) == Moteur::Postgresql)
        return AColonne + QStringLiteral(" = ANY (CAST(") + AParametre + QStringLiteral(" AS bigint[]))");
    return AColonne + QStringLiteral(" IN (SELECT value FROM json_each(") + AParametre + QStringLiteral("))");
}

QString listeIds(const QSqlDatabase &ADb, const std::vector<qint64> &AIds)
{
    const bool pg = moteurDe(ADb) == Moteur::Postgresql;
    // Example: ids 3 and 17 give "{3,17}", PostgreSQL's array literal, or "[3,17]", a JSON array
    // for json_each. No ids give "{}" or "[]".
    QString liste = pg ? QStringLiteral("{") : QStringLiteral("[");
    liste.reserve(static_cast<qsizetype>(AIds.size()) * 8 + 2);
    bool premier = true;
    for (const qint64 id : AIds) {
        if (!premier)
            liste += QLatin1Char(',');
        premier = false;
        liste += QString::number(id);
    }
    liste += pg ? QLatin1Char('}') : QLatin1Char(']');
    return liste;
}

QString ordre(const QSqlDatabase &ADb, const QString &AColonnes)
{
    if (moteurDe(ADb) != Moteur::Postgresql)
        return AColonnes;
    QStringList termes = AColonnes.split(QLatin1Char(','));
    for (QString &terme : termes) {
        terme = terme.trimmed();
        // Only a term ending in " DESC" after trimming counts as descending. Example: "a, b DESC"
        // becomes "a NULLS FIRST, b DESC NULLS LAST".
        const bool desc = terme.endsWith(QLatin1String(" DESC"), Qt::CaseInsensitive);
        terme += desc ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST");
    }
    return termes.join(QStringLiteral(", "));
}

QString sansIndex(const QSqlDatabase &ADb, const QString &AColonne)
{
    // On SQLite the unary plus leaves the value unchanged, but the term is no longer a bare
    // column, so the planner passes over that column's index.
    return moteurDe(ADb) == Moteur::Postgresql ? AColonne : QStringLiteral("+") + AColonne;
}

} // namespace SqlDialecte
