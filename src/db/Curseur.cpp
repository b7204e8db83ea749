/*
 * Forwards each call to one of two statements chosen once at construction: a RequetePostgresql
 * when moteurDe reports PostgreSQL for the Qt connection, otherwise a SqliteCurseur. Exactly one
 * of m_sqlite and m_pg is set for the object's whole life. Every method therefore tests m_sqlite
 * and otherwise uses m_pg. Text reaches the PostgreSQL side as UTF-8 bytes, and a null QString is
 * bound there as NULL.
 */
#include "db/Curseur.h"

#include "db/DbError.h"
#include "db/Moteur.h"
#include "db/RequetePostgresql.h"
#include "db/SqliteCurseur.h"

Curseur::Curseur(const QSqlDatabase &ADb, const QString &ASql)
{
    if (moteurDe(ADb) == Moteur::Postgresql)
        m_pg = std::make_unique<RequetePostgresql>(ADb, ASql);
    else
        m_sqlite = std::make_unique<SqliteCurseur>(ADb, ASql);
}

Curseur::Curseur(sqlite3 *AHandle, const QString &ASql)
    : m_sqlite(std::make_unique<SqliteCurseur>(AHandle, ASql))
{ }

Curseur::~Curseur() = default;

Curseur &Curseur::lier(const char *ANom, const QString &AValeur)
{
    if (m_sqlite) {
        m_sqlite->lier(ANom, AValeur);
        return *this;
    }
    // On PostgreSQL a name the statement lacks gives an index of 0 or less, and the binding is
    // then skipped silently. A known name goes through the by-index overload below, so both paths
    // share one conversion.
    const int index = m_pg->indexNom(ANom);
    return index > 0 ? lier(index, AValeur) : *this;
}

int Curseur::index(const char *ANom) const
{
    if (m_sqlite)
        return m_sqlite->index(ANom);
    // Unlike the by-name lier, asking here for the index of a name the PostgreSQL statement lacks
    // throws DbError instead of being ignored.
    const int index = m_pg->indexNom(ANom);
    if (index <= 0)
        throw DbError(QStringLiteral("Erreur base de données : paramètre ") + QLatin1String(ANom)
                      + QStringLiteral(" inconnu"));
    return index;
}

Curseur &Curseur::lier(int AIndex, const QString &AValeur)
{
    if (m_sqlite) {
        m_sqlite->lier(AIndex, AValeur);
    } else if (AValeur.isNull()) {
        m_pg->lierNull(AIndex);
    } else {
        const QByteArray utf8 = AValeur.toUtf8();
        m_pg->lier(AIndex, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    }
    return *this;
}

Curseur &Curseur::lier(int AIndex, qint64 AValeur)
{
    if (m_sqlite)
        m_sqlite->lier(AIndex, AValeur);
    else
        m_pg->lier(AIndex, AValeur);
    return *this;
}

Curseur &Curseur::lier(int AIndex, double AValeur)
{
    if (m_sqlite)
        m_sqlite->lier(AIndex, AValeur);
    else
        m_pg->lier(AIndex, AValeur);
    return *this;
}

Curseur &Curseur::parPages(int ALignes)
{
    if (m_pg)
        m_pg->parPages(ALignes);
    return *this;
}

bool Curseur::suivante()
{
    return m_sqlite ? m_sqlite->suivante() : m_pg->suivante();
}

void Curseur::executer()
{
    if (m_sqlite)
        m_sqlite->executer();
    else
        m_pg->executer();
}

bool Curseur::estNull(int AColonne) const
{
    return m_sqlite ? m_sqlite->estNull(AColonne) : m_pg->estNull(AColonne);
}

bool Curseur::estTexte(int AColonne) const
{
    return m_sqlite ? m_sqlite->estTexte(AColonne) : m_pg->estTexte(AColonne);
}

qint64 Curseur::entier(int AColonne) const
{
    return m_sqlite ? m_sqlite->entier(AColonne) : m_pg->entier(AColonne);
}

double Curseur::reel(int AColonne) const
{
    return m_sqlite ? m_sqlite->reel(AColonne) : m_pg->reel(AColonne);
}

std::string_view Curseur::utf8(int AColonne) const
{
    return m_sqlite ? m_sqlite->utf8(AColonne) : m_pg->utf8(AColonne);
}

QString Curseur::texte(int AColonne) const
{
    return m_sqlite ? m_sqlite->texte(AColonne) : m_pg->texte(AColonne);
}
