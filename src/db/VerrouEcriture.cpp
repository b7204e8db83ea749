/*
 * Keeps one busy-handler object per connection as a named direct child of its QSqlDriver, so the
 * static calls find it from the driver alone. installer() creates or reuses it and registers
 * occupe() with SQLite. SQLite then calls occupe() while another connection holds the lock, and
 * attendre() sleeps and asks the AttenteEcriture whether to continue. Three flags record whether a
 * wait began, whether it was cancelled, and whether the AttenteEcriture call is running;
 * finAttente() clears the first two after a statement.
 */
#include "db/VerrouEcriture.h"

#include "db/AttenteEcriture.h"
#include "db/DbError.h"
#include "db/SqliteCurseur.h"

#include <QSqlDatabase>
#include <QSqlDriver>

#include <sqlite3.h>

#include <algorithm>
#include <thread>

namespace {

const QString kNom = QStringLiteral("VerrouEcriture");

// Short pauses first (a save of another workstation ends in milliseconds), then a
// steady 25 ms, so a released lock is taken soon and a window stays responsive.
std::chrono::milliseconds pause(int AEssais)
{
    // The pause is 1 << n with n capped at 5, then capped at 25 ms: 1, 2, 4, 8 and 16 ms for
    // AEssais 0 to 4, then 25 ms from AEssais 5 on (32 gives 25).
    return std::chrono::milliseconds(std::min(1 << std::min(AEssais, 5), 25));
}

} // namespace

VerrouEcriture::VerrouEcriture(QSqlDriver *ADriver) : QObject(ADriver)
{
    setObjectName(kNom);
}

VerrouEcriture *VerrouEcriture::de(const QSqlDriver *ADriver)
{
    return ADriver ? ADriver->findChild<VerrouEcriture *>(kNom, Qt::FindDirectChildrenOnly) : nullptr;
}

void VerrouEcriture::installer(const QSqlDatabase &ADb, AttenteEcriture *AAttente)
{
    VerrouEcriture *verrou = de(ADb.driver());
    if (!verrou)
        verrou = new VerrouEcriture(ADb.driver()); // owned by the driver
    verrou->m_attente = AAttente;
    // A fresh installation starts with no wait in progress.
    verrou->m_attenteCommencee = false;
    if (sqlite3_busy_handler(SqliteCurseur::handle(ADb), &VerrouEcriture::occupe, verrou) != SQLITE_OK)
        throw DbError(QStringLiteral("Erreur base de données : attente du verrou d'écriture impossible"));
}

void VerrouEcriture::changerAttente(const QSqlDatabase &ADb, AttenteEcriture *AAttente)
{
    if (VerrouEcriture *verrou = de(ADb.driver()))
        verrou->m_attente = AAttente;
}

QString VerrouEcriture::finAttente(const QSqlDriver *ADriver)
{
    VerrouEcriture *verrou = de(ADriver);
    if (!verrou || !verrou->m_attenteCommencee)
        return {};
    verrou->m_attenteCommencee = false;
    if (verrou->m_attente)
        verrou->m_attente->terminer();
    // std::exchange reads and clears the cancelled flag in one step, so the cancellation text is
    // returned once per cancelled wait.
    return std::exchange(verrou->m_annulee, false) ? texteAnnulation() : QString();
}

bool VerrouEcriture::enAttente(const QSqlDriver *ADriver)
{
    const VerrouEcriture *verrou = de(ADriver);
    return verrou && verrou->m_dansAttente;
}

QString VerrouEcriture::texteAnnulation()
{
    return QStringLiteral("Enregistrement annule : une synchronisation ou un export occupait la base. "
                          "Rien n'a ete enregistre ; recommencez une fois l'operation terminee.");
}

int VerrouEcriture::occupe(void *AVerrou, int AEssais) noexcept
{
    return static_cast<VerrouEcriture *>(AVerrou)->attendre(AEssais) ? 1 : 0;
}

bool VerrouEcriture::attendre(int AEssais) noexcept
{
    const auto maintenant = std::chrono::steady_clock::now();
    // SQLite passes 0 on the first call for a new lock conflict. That, or a wait already closed by
    // finAttente(), restarts the timing from now.
    if (AEssais == 0 || !m_attenteCommencee) {
        // A wait that ended where no SqlQuery saw it end (a SqliteCurseur step).
        if (m_attenteCommencee && m_attente) {
            try {
                m_attente->terminer();
            } catch (...) { }
        }
        m_debut = maintenant;
        m_attenteCommencee = true;
        m_annulee = false;
    }
    const auto ecoule = std::chrono::duration_cast<std::chrono::milliseconds>(maintenant - m_debut);
    // Without an AttenteEcriture, waiting stops once kDelaiSansAttente has elapsed since m_debut.
    bool continuer = ecoule < kDelaiSansAttente;
    if (m_attente) {
        m_dansAttente = true;
        try {
            continuer = m_attente->patienter(ecoule);
        } catch (...) {
            continuer = false; // nothing may cross SQLite's C frames
        }
        m_dansAttente = false;
        m_annulee = !continuer;
    }
    if (continuer)
        std::this_thread::sleep_for(pause(AEssais));
    return continuer;
}
