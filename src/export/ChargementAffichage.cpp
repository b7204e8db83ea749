/*
 * Loads the selection into the grids' line store one whole account at a time, either from a thread
 * of its own or on the window's connection through a cursor. ouvrir builds the query and its
 * bindings, then starts the reading and the count. avancer publishes accounts from the current lot
 * and calls prochainLot for the next one. The thread and the window share only Partage, guarded by
 * its mutex: the queued lots and their line count, a caught error, an open failure and a stop
 * flag. terminer and arreter release the reading, and journaliser logs the load once.
 */
#include "export/ChargementAffichage.h"

#include "db/ComptageEnFond.h"
#include "db/Curseur.h"
#include "db/DataModule.h"
#include "db/LectureEnFond.h"
#include "export/ExportSelection.h"
#include "export/LectureEcriture.h"
#include "export/LignesAffichees.h"
#include "export/RecapCompteExport.h"

#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>

namespace {

// A lot is about one office account; the reading stays at most a few lots ahead of
// what the window has taken, so the memory follows what is shown.
constexpr int kLignesParLot = 5000;
// The thread checks this before queuing a lot it has already read, so the queue can exceed it by
// one lot: with 49999 lines queued, a 5000-line lot is still pushed, giving 54999.
constexpr std::size_t kLignesEnAvance = 50000;

} // namespace

// What the reading thread hands over to the window's thread.
struct ChargementAffichage::Partage
{
    // Guards every field below. Both sides wait on signal and notify it after each change.
    std::mutex garde;
    std::condition_variable signal;
    std::deque<LectureComptes::Lot> lots;
    // Sum of the lines of the queued lots: the thread waits on it, and prochainLot lowers it as it
    // takes lots.
    std::size_t lignesEnFile = 0;
    // An exception caught in the thread, rethrown in the window's thread by prochainLot.
    std::exception_ptr erreur;
    // Set when the thread got no opener; the window then reads on its own connection.
    bool ouvertureImpossible = false;
    // Set by arreterFil; the thread returns at its next wait and drops the lot it holds.
    bool arret = false;
};

ChargementAffichage::ChargementAffichage(DataModule &dm, LignesAffichees &ALignes,
                                         std::vector<RecapCompteExport> &ARecap, Choix AChoix)
    : m_dm(dm), m_lignes(ALignes), m_recap(ARecap), m_choix(std::move(AChoix))
{ }

ChargementAffichage::~ChargementAffichage()
{
    arreterFil();
}

bool ChargementAffichage::ouvrir()
{
    m_lignes.vider();
    // Swapping with an empty vector also releases the old capacity, which clear() would keep.
    std::vector<RecapCompteExport>().swap(m_recap);
    QString condition;
    ExportSelection::Bornes bornes;
    // On failure both flags are set, so later calls to avancer do nothing and no load is logged.
    if (!ExportSelection(m_dm).ConditionGrilles(m_choix.iban, m_choix.dateMin, m_choix.dateMax,
                                                m_choix.inclureDejaExportees, m_choix.filtre, condition,
                                                bornes)) {
        m_termine = true;
        m_journalise = true;
        return false;
    }
    m_sql = LectureComptes::requete(m_dm.UnConnection_dossier(), condition);
    const std::pair<const char *, const QString *> valeurs[]
        = { { ":iban", &bornes.iban }, { ":dmin", &bornes.dateMin }, { ":dmax", &bornes.dateMax } };
    // A bound left blank is not bound at all; the same list serves the cursor, the thread and the
    // count.
    for (const auto &[nom, valeur] : valeurs) {
        if (!valeur->isEmpty())
            m_liens.emplace_back(QByteArray(nom), *valeur);
    }
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    if (LectureEnFond::possible(db))
        lancerFil(db);
    else
        lireIci();
    // Started after the reading, with the same condition and bindings, so total() counts the rows
    // being read.
    m_comptage = std::make_unique<ComptageEnFond>(
        db, QStringLiteral("SELECT COUNT(*) FROM T_ECRITURES ") + condition, m_liens);
    return true;
}

void ChargementAffichage::lancerFil(const QSqlDatabase &ADb)
{
    m_partage = std::make_shared<Partage>();
    // The lambda captures copies of the query, the bindings and the flag, plus its own reference
    // to Partage, so it needs nothing from this object and Partage outlives arreterFil's reset.
    auto travail = [partage = m_partage, sql = m_sql, liens = m_liens,
                    inclure = m_choix.inclureDejaExportees](const LectureEnFond::Ouvrir &AOuvrir) {
        Partage &p = *partage;
        if (!AOuvrir) {
            const std::lock_guard<std::mutex> garde(p.garde);
            p.ouvertureImpossible = true;
            p.signal.notify_all();
            return;
        }
        try {
            const std::unique_ptr<Curseur> ouvert = AOuvrir(sql);
            Curseur &curseur = *ouvert;
            for (const auto &[nom, valeur] : liens)
                curseur.lier(nom.constData(), valeur);
            curseur.parPages(kLignesParLot);
            LectureComptes lecture(inclure);
            bool dernier = false;
            while (!dernier) {
                LectureComptes::Lot lot = lecture.lire(curseur, kLignesParLot, 0);
                dernier = lot.dernier;
                // Taken before the lot is moved into the queue below.
                const std::size_t lignes = lot.lignes->size();
                std::unique_lock<std::mutex> garde(p.garde);
                // Waits while the queue is full; prochainLot's notify after taking a lot, or
                // arret, wakes it.
                p.signal.wait(garde, [&p] { return p.arret || p.lignesEnFile < kLignesEnAvance; });
                if (p.arret)
                    return;
                p.lots.push_back(std::move(lot));
                p.lignesEnFile += lignes;
                p.signal.notify_all();
            }
        } catch (...) {
            const std::lock_guard<std::mutex> garde(p.garde);
            p.erreur = std::current_exception();
            p.signal.notify_all();
        }
    };
    m_fil = std::make_unique<LectureEnFond>(ADb, std::move(travail));
}

void ChargementAffichage::lireIci()
{
    m_curseur = std::make_unique<Curseur>(m_dm.UnConnection_dossier(), m_sql);
    for (const auto &[nom, valeur] : m_liens)
        m_curseur->lier(nom.constData(), valeur);
    m_lecture = std::make_unique<LectureComptes>(m_choix.inclureDejaExportees);
}

qint64 ChargementAffichage::total() const
{
    // A load that ran to its end has published the whole selection, so the published count is the
    // total; after arreter the count is the only figure, or -1 if there is none.
    if (m_termine && !m_arrete)
        return static_cast<qint64>(m_publiees);
    return m_comptage ? m_comptage->resultat() : -1;
}

void ChargementAffichage::avancer(int AMinLignes, int AMinMs)
{
    if (m_termine)
        return;
    QElapsedTimer chrono;
    chrono.start();
    int publiees = 0;
    bool unCompte = false;
    while (true) {
        if (!m_lot.lignes || m_compteDansLot >= m_lot.finsComptes.size()) {
            if (m_lot.dernier) {
                terminer();
                return;
            }
            // Before this call has published an account the wait has no limit; afterwards it is
            // only the time left of AMinMs: AMinMs 200 with 150 ms spent waits 50 ms, and with 250
            // ms spent it waits 0.
            const int attente = unCompte ? std::max<int>(0, AMinMs - static_cast<int>(chrono.elapsed())) : -1;
            // Nothing came in time: return with the accounts already published.
            if (!prochainLot(attente))
                return;
            continue;
        }
        const std::size_t debut = m_compteDansLot == 0 ? 0 : m_lot.finsComptes[m_compteDansLot - 1];
        const std::size_t fin = m_lot.finsComptes[m_compteDansLot++];
        publierCompte(*m_lot.lignes, debut, fin);
        publiees += static_cast<int>(fin - debut);
        unCompte = true;
        // Finishing right after the last account makes termine() true without another call.
        if (m_lot.dernier && m_compteDansLot >= m_lot.finsComptes.size()) {
            terminer();
            return;
        }
        if (publiees >= AMinLignes && chrono.elapsed() >= AMinMs)
            return;
    }
}

bool ChargementAffichage::prochainLot(int AAttenteMs)
{
    m_compteDansLot = 0;
    m_lot = {};
    if (m_curseur) {
        // One account at a time: the caller decides when to stop.
        m_lot = m_lecture->lire(*m_curseur, 0, 0);
        return true;
    }
    Partage &p = *m_partage;
    std::unique_lock<std::mutex> garde(p.garde);
    const auto pret = [&p] { return !p.lots.empty() || p.erreur || p.ouvertureImpossible; };
    // A negative wait has no limit.
    if (AAttenteMs < 0)
        p.signal.wait(garde, pret);
    else if (!p.signal.wait_for(garde, std::chrono::milliseconds(AAttenteMs), pret))
        return false;
    if (!p.lots.empty()) {
        m_lot = std::move(p.lots.front());
        p.lots.pop_front();
        p.lignesEnFile -= m_lot.lignes->size();
        // Wakes the thread if it waits for room.
        p.signal.notify_all();
        return true;
    }
    if (p.erreur) {
        const std::exception_ptr erreur = p.erreur;
        // Unlocked first, because terminer calls arreterFil, which locks the same non-recursive
        // mutex.
        garde.unlock();
        terminer();
        std::rethrow_exception(erreur);
    }
    // The file could not be opened a second time: read on the window's connection.
    garde.unlock();
    arreterFil();
    lireIci();
    // m_curseur is now set, so the nested call reads one account on the window's connection and
    // returns true.
    return prochainLot(AAttenteMs);
}

void ChargementAffichage::publierCompte(const LignesAffichees &ASource, std::size_t ADebut, std::size_t AFin)
{
    // reprendre appends the account's lines after the store's current end; only those appended
    // lines are summed.
    const std::size_t debut = m_lignes.size();
    m_lignes.reprendre(ASource, ADebut, AFin);
    RecapCompteExport recap;
    std::string_view updated;
    for (std::size_t i = debut; i < m_lignes.size(); ++i) {
        // Withdrawn lines stay in the store but count in no recap.
        if (m_lignes.retiree(i))
            continue;
        if (recap.Nbre_ecritures == 0)
            recap.iban = m_lignes.compteDe(i).iban;
        ++recap.Nbre_ecritures;
        const QDate date = m_lignes.dateEcriture(i);
        if (date.isValid()) {
            if (!recap.Date_mini.isValid() || date < recap.Date_mini)
                recap.Date_mini = date;
            if (!recap.Date_maxi.isValid() || date > recap.Date_maxi)
                recap.Date_maxi = date;
        }
        if (const auto debit = m_lignes.debit(i))
            recap.TotalDebit += *debit;
        if (const auto credit = m_lignes.credit(i))
            recap.TotalCredit += *credit;
        const std::string_view u = m_lignes.utf8(i, LignesAffichees::Texte::UpdatedAt);
        // updated points into the store, which is not modified during this loop; the greatest
        // value wins, starting from empty.
        if (LignesAffichees::comparerUtf8(u, updated) > 0)
            updated = u;
    }
    recap.updated_at = LectureEcriture::depuisUtf8(updated);
    // Counts withdrawn lines too, since it is the store's size.
    m_publiees = m_lignes.size();
    // Lines without IBAN get no recap row.
    if (recap.Nbre_ecritures > 0 && !recap.iban.isEmpty()) {
        ExportSelection(m_dm).CompleterRecap(recap);
        m_recap.push_back(std::move(recap));
    }
}

void ChargementAffichage::arreterFil()
{
    if (m_partage) {
        // The flag is set and notified before the thread object goes, so a thread waiting for room
        // wakes and returns.
        const std::lock_guard<std::mutex> garde(m_partage->garde);
        m_partage->arret = true;
        m_partage->signal.notify_all();
    }
    m_fil.reset();
    m_partage.reset();
}

void ChargementAffichage::terminer()
{
    m_termine = true;
    arreterFil();
    m_curseur.reset();
    m_lecture.reset();
    m_lot = {};
    m_comptage.reset();
    // journaliser logs only once, whether the load ends here or through arreter.
    journaliser();
}

void ChargementAffichage::arreter()
{
    if (m_termine)
        return;
    m_arrete = true;
    m_termine = true;
    arreterFil();
    m_curseur.reset();
    m_lecture.reset();
    m_lot = {};
    // The count goes on: the window still tells how much of the selection it holds.
    journaliser();
}

void ChargementAffichage::journaliser()
{
    if (m_journalise)
        return;
    m_journalise = true;
    ExportSelection(m_dm).JournaliserChargement(m_choix.iban, m_choix.dateMin, m_choix.dateMax,
                                                m_choix.inclureDejaExportees, m_lignes.nombreGardees(),
                                                static_cast<int>(m_recap.size()));
}
