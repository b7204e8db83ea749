#include "db/DbTransaction.h"

#include "db/ConnexionBase.h"
#include "db/DbError.h"
#include "db/SqliteCurseur.h"
#include "db/VerrouEcriture.h"

#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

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

// Whether the connection is inside a transaction already.
bool dansTransaction(const QSqlDatabase &db)
{
    if (moteurDe(db) == Moteur::Postgresql) {
        const PGTransactionStatusType statut = PQtransactionStatus(ConnexionBase::handlePostgresql(db));
        return statut == PQTRANS_INTRANS || statut == PQTRANS_INERROR;
    }
    return sqlite3_get_autocommit(SqliteCurseur::handle(db)) == 0;
}

} // namespace

DbTransaction::DbTransaction(const QSqlDatabase &db) : m_db(db)
{
    // IMMEDIATE takes the write lock here, where the busy handler waits for it. A
    // deferred transaction that has read fails at once when another connection holds
    // the lock (SQLite calls no busy handler for a read turning into a write).
    QString erreur;
    if (m_db.isOpen() && dansTransaction(m_db)) {
        static_assert(sizeof(void *) <= sizeof(quintptr));
        m_savepoint = QStringLiteral("tresoline_") + QString::number(reinterpret_cast<quintptr>(this), 16);
        if (!executer(m_db, QStringLiteral("SAVEPOINT ") + m_savepoint, erreur))
            throw DbError(QStringLiteral("Erreur base de données : impossible d'ouvrir une transaction : ")
                          + erreur);
        m_open = true;
        return;
    }
    // PostgreSQL takes row locks as it writes; nothing to take at the start.
    const QString debut
        = moteurDe(m_db) == Moteur::Postgresql ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
    if (!m_db.isOpen() || !executer(m_db, debut, erreur))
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
    const QString sql
        = m_savepoint.isEmpty() ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + m_savepoint;
    if (!executer(m_db, sql, erreur)) {
        annuler();
        throw DbError(QStringLiteral("Erreur base de données : validation impossible : ") + erreur);
    }
}

void DbTransaction::annuler() noexcept
{
    try {
        QString erreur;
        if (m_savepoint.isEmpty()) {
            executer(m_db, QStringLiteral("ROLLBACK"), erreur);
        } else {
            executer(m_db, QStringLiteral("ROLLBACK TO ") + m_savepoint, erreur);
            executer(m_db, QStringLiteral("RELEASE ") + m_savepoint, erreur);
        }
    } catch (...) {
        // Nothing to undo that SQLite has not undone already.
    }
}
