#include "db/DbTransaction.h"

#include "db/DbError.h"
#include "db/VerrouEcriture.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Runs a transaction statement; a wait the user cancelled throws its own text.
bool executer(const QSqlDatabase &db, const QString &sql, QString &erreur)
{
    if (VerrouEcriture::enAttente(db.driver()))
        throw DbError(
            QStringLiteral("Erreur base de données : la connexion attend la fin d'une autre écriture"));
    QSqlQuery query(db);
    const bool ok = query.exec(sql);
    const QString annulation = VerrouEcriture::finAttente(db.driver());
    if (!annulation.isEmpty())
        throw DbError(annulation);
    erreur = query.lastError().text();
    return ok;
}

} // namespace

DbTransaction::DbTransaction(const QSqlDatabase &db) : m_db(db)
{
    // IMMEDIATE takes the write lock here, where the busy handler waits for it. A
    // deferred transaction that has read fails at once when another connection holds
    // the lock (SQLite calls no busy handler for a read turning into a write).
    QString erreur;
    if (!m_db.isOpen() || !executer(m_db, QStringLiteral("BEGIN IMMEDIATE"), erreur))
        throw DbError(QStringLiteral("Erreur base de données : impossible d'ouvrir une transaction : ")
                      + (m_db.isOpen() ? erreur : QStringLiteral("connexion fermée")));
    m_open = true;
}

DbTransaction::~DbTransaction()
{
    if (m_open)
        annuler();
}

void DbTransaction::commit()
{
    QString erreur;
    m_open = false;
    if (!executer(m_db, QStringLiteral("COMMIT"), erreur)) {
        annuler();
        throw DbError(QStringLiteral("Erreur base de données : validation impossible : ") + erreur);
    }
}

void DbTransaction::annuler() noexcept
{
    try {
        QString erreur;
        executer(m_db, QStringLiteral("ROLLBACK"), erreur);
    } catch (...) {
        // Nothing to undo that SQLite has not undone already.
    }
}
