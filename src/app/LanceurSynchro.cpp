/*
 * Runs one bank synchronisation, started from the window or automatically. LancerSynchro checks
 * the user, rights and re-entry, takes the installation lock as "synchro", then arms FinDeRun and
 * calls executer. executer loads providers, gets the service token, synchronises the accounts,
 * builds the summary and checks consent expiry. Once the lock is held, a report mail is always
 * attempted, even after an exception, from the per-run state collected in Run. Dialogs appear only
 * for manual runs, and the view may be null, so every view call is guarded.
 */
#include "app/LanceurSynchro.h"

#include "app/GlobalLock.h"
#include "app/VueLanceurSynchro.h"
#include "bridge/BridgeAccounts.h"
#include "bridge/BridgeProviders.h"
#include "bridge/BridgeState.h"
#include "bridge/BridgeTransport.h"
#include "bridge/ConnexionsARetablir.h"
#include "common/ErreurTexte.h"
#include "common/UserDialogs.h"
#include "db/DataModule.h"
#include "mail/DataModuleMail.h"
#include "sync/SyncState.h"
#include "sync/Synchronisation.h"

#include <QStringList>

#include <exception>
#include <utility>

namespace {

// Source and category written with every log entry of this file.
const QString kSource = QStringLiteral("Form2");
const QString kSynchro = QStringLiteral("SYNCHRO");

// Runs the clean-up of a run on every path, also when an error escapes.
class FinDeRun final
{
public:
    FinDeRun(DataModule &dm, VueLanceurSynchro *view, GlobalLock &lock) : m_dm(dm), m_view(view), m_lock(lock)
    { }
    // Undoes the run's setup: inactivity resumes only if it was suspended, and the lock is
    // released and logged only while still held. The previous progress handler is then put back.
    // Declared after the lock in LancerSynchro, this object is destroyed first, so the release is
    // logged before the lock's own destructor runs.
    ~FinDeRun()
    {
        if (m_inactiviteSuspendue && m_view)
            m_view->ReprendreInactivite();
        if (m_lock.possede()) {
            m_lock.liberer();
            m_dm.LogOperation(kSynchro, QStringLiteral("Verrou global de synchronisation libere"),
                              QStringLiteral("OK"), kSource);
        }
        m_dm.setOnSyncProgress(std::move(m_progressionPrecedente));
    }
    FinDeRun(const FinDeRun &) = delete;
    FinDeRun &operator=(const FinDeRun &) = delete;

    void suspendreInactivite()
    {
        if (m_view)
            m_view->SuspendreInactivite();
        m_inactiviteSuspendue = true;
    }
    void remplacerProgression(std::function<void(const QString &)> handler)
    {
        // setOnSyncProgress returns the handler it replaces, and keeping it lets the destructor
        // restore it.
        m_progressionPrecedente = m_dm.setOnSyncProgress(std::move(handler));
    }

private:
    DataModule &m_dm;
    VueLanceurSynchro *m_view;
    GlobalLock &m_lock;
    bool m_inactiviteSuspendue = false;
    std::function<void(const QString &)> m_progressionPrecedente;
};

} // namespace

// Per-run state filled by executer and verifierConsentements and read afterwards by the report.
// detail keeps its default only if nothing sets it.
struct LanceurSynchro::Run
{
    bool automatique = false;
    QDateTime debut;
    QString detail = QStringLiteral("Synchronisation non executee");
    QString alertes;
    QString sectionsEcritures; // withdrawn exported operations, possible duplicates
    // Set once the consent check has returned, so LancerSynchro repeats the check only when
    // executer never reached it or it threw.
    bool consentementsVerifies = false;
};

LanceurSynchro::LanceurSynchro(DataModule &dm, VueLanceurSynchro *view) : m_dm(dm), m_view(view)
{ }

// Automatic runs show nothing. Manual runs get an error or information box even without a view.
void LanceurSynchro::montrer(bool AAutomatique, bool erreur, const QString &texte) const
{
    if (AAutomatique)
        return;
    // The progress window stays on top: close it first or the box hides behind it.
    if (m_view)
        m_view->FermerFenetreSync();
    if (erreur)
        m_dm.dialogs().error(QStringLiteral("Tresoline"), texte);
    else
        m_dm.dialogs().inform(QStringLiteral("Tresoline"), texte);
}

void LanceurSynchro::SyncProgressHandler(const QString &AEtape)
{
    if (m_view)
        m_view->MajFenetreSync(AEtape);
}

// Returns true on success and also when another instance is already synchronising. Refusals, a
// busy export, lock errors and failed runs return false.
bool LanceurSynchro::LancerSynchro(bool AAutomatique)
{
    Run run;
    run.automatique = AAutomatique;
    run.debut = m_dm.now();

    // These refusals return before the lock is taken, so they send no report.
    if (!m_dm.ControlerUtilisateurCourant(QStringLiteral("Form2.LancerSynchro")))
        return false;
    if (!m_dm.UserPeutImporter()) {
        m_dm.LogOperation(QStringLiteral("DROITS"),
                          QStringLiteral("Synchronisation refusee pour ") + m_dm.user_courant_login()
                              + QStringLiteral(" (niveau ") + QString::number(m_dm.user_courant_niveau())
                              + QStringLiteral(")"),
                          QStringLiteral("REFUSE"), QStringLiteral("Form2.LancerSynchro"));
        montrer(AAutomatique, false, QStringLiteral("Synchronisation reservee aux niveaux 8 et 9."));
        return false;
    }
    // Blocks a second call on this object while a run is in progress. It is only logged and shows
    // no box.
    if (m_syncEnCours) {
        m_dm.LogOperation(kSynchro, QStringLiteral("Synchronisation deja en cours - ignoree"),
                          QStringLiteral("INFO"), kSource);
        return false;
    }

    GlobalLock lock(m_dm);
    switch (lock.tenter(QStringLiteral("synchro"))) {
    case GlobalLock::Resultat::CreationImpossible: {
        const QString message
            = QStringLiteral("Impossible de creer le verrou global de synchronisation : ") + lock.erreur();
        m_dm.LogOperation(kSynchro, message, QStringLiteral("ECHEC"), kSource);
        montrer(AAutomatique, true, message);
        return false;
    }
    case GlobalLock::Resultat::Occupe:
        // An empty or unknown holder kind falls to the branch below and is treated as a
        // synchronisation.
        if (lock.typeDetenteur() == QLatin1String("export")) {
            // An export holds the lock: this request was not served, say so.
            const QString message = QStringLiteral(
                "Synchronisation non executee : un export est en cours dans une autre instance Tresoline");
            m_dm.LogOperation(kSynchro, message, QStringLiteral("ECHEC"), kSource);
            montrer(AAutomatique, true, message);
            return false;
        }
        m_dm.LogOperation(
            kSynchro,
            QStringLiteral("Synchronisation ignoree : une autre instance Tresoline synchronise deja"),
            QStringLiteral("INFO"), kSource);
        montrer(AAutomatique, false,
                QStringLiteral("Une synchronisation est deja en cours dans une autre instance Tresoline."));
        // Counted as served, since the other instance's run covers this request.
        return true;
    case GlobalLock::Resultat::AttenteImpossible: {
        const QString message
            = QStringLiteral("Erreur pendant l'attente du verrou global : ") + lock.erreur();
        m_dm.LogOperation(kSynchro, message, QStringLiteral("ECHEC"), kSource);
        montrer(AAutomatique, true, message);
        return false;
    }
    // A note left by a holder that ended abnormally is only logged, and the run goes on normally.
    case GlobalLock::Resultat::AcquisApresAbandon:
        m_dm.LogOperation(kSynchro,
                          QStringLiteral("Verrou global recupere apres l'arret anormal d'une autre instance"),
                          QStringLiteral("INFO"), kSource);
        break;
    case GlobalLock::Resultat::Acquis:
        m_dm.LogOperation(kSynchro, QStringLiteral("Verrou global de synchronisation acquis"),
                          QStringLiteral("OK"), kSource);
        break;
    }

    // From here on, every exit, normal or by exception, runs FinDeRun's destructor.
    FinDeRun fin(m_dm, m_view, lock);
    fin.suspendreInactivite();
    fin.remplacerProgression([this](const QString &etape) { SyncProgressHandler(etape); });
    m_syncEnCours = true;
    // Reset so that the summary and the report count only this run's new lines.
    m_dm.sync().FTotalNouvellesEcritures = 0;
    if (m_view) {
        m_view->AfficherFenetreSync();
        m_view->MajFenetreSync(QStringLiteral("Obtention du token Bridge..."));
    }

    bool resultat = false;
    // An exception from executer turns into a failed run whose message is logged, shown and
    // carried to the report. The cursor is reset because executer may have set it busy.
    try {
        resultat = executer(run);
    } catch (const std::exception &e) {
        resultat = false;
        if (m_view)
            m_view->CurseurOccupe(false);
        run.detail = QStringLiteral("Erreur de synchronisation : ") + ErreurTexte(e);
        m_dm.LogOperation(kSynchro, run.detail, QStringLiteral("ECHEC"), kSource);
        montrer(AAutomatique, true, run.detail);
    }
    if (m_view)
        m_view->FermerFenetreSync();

    // If executer stopped before its own check (missing token or an exception), consents are
    // checked here without changing detail or showing a box. A failure here is only logged.
    if (!run.consentementsVerifies) {
        try {
            verifierConsentements(run, false);
        } catch (const std::exception &e) {
            m_dm.LogOperation(QStringLiteral("CONSENTEMENT"),
                              QStringLiteral("Controle des consentements impossible : ") + ErreurTexte(e),
                              QStringLiteral("ECHEC"), kSource);
        }
    }
    try {
        // The report is sent for every run past the lock, successful or not. A mail failure is
        // only logged and does not change the result.
        DataModuleMail::EnvoyerRapportSynchronisation(m_dm, resultat, m_dm.sync().FTotalNouvellesEcritures,
                                                      run.debut, m_dm.now(), run.detail, run.alertes,
                                                      run.sectionsEcritures);
    } catch (const std::exception &e) {
        m_dm.LogOperation(QStringLiteral("RAPPORT_SYNC"),
                          QStringLiteral("Erreur envoi rapport de synchronisation : ") + ErreurTexte(e),
                          QStringLiteral("ECHEC"), kSource);
    }
    m_syncEnCours = false;
    // The last run's detail stays on the object for callers.
    m_detail = run.detail;
    return resultat;
}

bool LanceurSynchro::executer(Run &run)
{
    BridgeProviders catalogue(m_dm);
    // The provider catalogue is loaded only while it is still empty, passing kAgeMaxCatalogueJours
    // as the cache age.
    if (m_dm.bridge().providers.empty()) {
        m_dm.LogOperation(QStringLiteral("PROVIDERS"),
                          QStringLiteral("Initialisation des providers avant synchronisation"),
                          QStringLiteral("DEBUT"), kSource);
        catalogue.ChargerProvidersAvecCache(kAgeMaxCatalogueJours);
    }
    m_dm.LogOperation(QStringLiteral("PROVIDERS"),
                      QStringLiteral("Providers prets pour synchronisation : ")
                          + QString::number(m_dm.bridge().providers.size()),
                      QStringLiteral("OK"), kSource);

    BridgeTransport transport(m_dm);
    // The returned token replaces tokenActuel for the next run. An empty token aborts before any
    // account is read.
    const QString token = transport.ObtenirTokenBridge(tokenActuel, externalUserId);
    tokenActuel = token;
    if (token.isEmpty()) {
        run.detail = QStringLiteral("Token Bridge manquant ou impossible a rafraichir");
        // The report says why (an id the service would refuse, its error made readable).
        if (!transport.erreurToken().isEmpty())
            run.detail += QStringLiteral(" : ") + transport.erreurToken();
        m_dm.LogOperation(kSynchro, QStringLiteral("Synchronisation annulee : ") + run.detail,
                          QStringLiteral("ECHEC"), kSource);
        montrer(run.automatique, true, run.detail);
        return false;
    }

    if (m_view)
        m_view->CurseurOccupe(true);
    m_dm.LogOperation(
        kSynchro,
        QStringLiteral("Lancement synchronisation bancaire")
            + (run.automatique ? QStringLiteral(" (automatique)") : QStringLiteral(" (manuelle)")),
        QStringLiteral("DEBUT"), kSource);
    // A configured maxLignes of zero or less falls back to kMaxRows.
    const ResultatSynchro synchro = Synchronisation(m_dm).synchroniser_tout(
        token, m_dm.config().maxLignes > 0 ? m_dm.config().maxLignes : kMaxRows);
    run.sectionsEcritures = synchro.sectionsRapport();
    // Each non-empty list adds its count, so 5 new lines and 2 possible duplicates give "5
    // nouvelle(s) ecriture(s) ajoutee(s). 2 doublon(s) possible(s) a verifier.".
    QString ajoutees = QString::number(m_dm.sync().FTotalNouvellesEcritures)
        + QStringLiteral(" nouvelle(s) ecriture(s) ajoutee(s).");
    if (!synchro.retraitsExportes.isEmpty())
        ajoutees += QLatin1Char(' ') + QString::number(synchro.retraitsExportes.size())
            + QStringLiteral(" operation(s) deja exportee(s) retiree(s) par la banque : a contrepasser.");
    if (!synchro.modifieesApresExport.isEmpty())
        ajoutees += QLatin1Char(' ') + QString::number(synchro.modifieesApresExport.size())
            + QStringLiteral(" operation(s) deja exportee(s) modifiee(s) par la banque : a corriger.");
    if (!synchro.doublonsPossibles.isEmpty())
        ajoutees += QLatin1Char(' ') + QString::number(synchro.doublonsPossibles.size())
            + QStringLiteral(" doublon(s) possible(s) a verifier.");
    if (!synchro.ecartsSoldes.isEmpty())
        ajoutees += QLatin1Char(' ') + QString::number(synchro.ecartsSoldes.size())
            + QStringLiteral(" ecart(s) de solde a verifier.");
    if (!synchro.connexionsARetablir.isEmpty())
        ajoutees += QLatin1Char(' ') + QString::number(synchro.connexionsARetablir.size())
            + QStringLiteral(" connexion(s) bancaire(s) a retablir : comptes non synchronises.");
    bool resultat = synchro.succes();
    if (resultat) {
        run.detail = QStringLiteral("Synchronisation terminee. ") + ajoutees;
        // A successful but incomplete run appends the synchronisation's own detail after the
        // counts.
        if (!synchro.complet())
            run.detail += QLatin1Char(' ') + synchro.detail();
        m_dm.LogOperation(kSynchro, QStringLiteral("Synchronisation bancaire terminee"), QStringLiteral("OK"),
                          kSource);
    } else {
        // Accounts that could not be read make the run a failure; what was read is stored.
        run.detail = synchro.detail() + QStringLiteral(". ") + ajoutees;
        m_dm.LogOperation(kSynchro, run.detail, QStringLiteral("ECHEC"), kSource);
    }
    if (m_view) {
        m_view->CurseurOccupe(false);
        m_view->FermerFenetreSync();
        m_view->RafraichirApresSynchro();
    }
    // Consents are checked before the final box, so the consent count is already in detail when
    // montrer shows it, and the consent box appears first.
    verifierConsentements(run, true);
    montrer(run.automatique, !resultat, run.detail);
    return resultat;
}

QString LanceurSynchro::verifierConsentements(Run &run, bool completerDetail)
{
    QStringList alertes;
    BridgeAccounts(m_dm).VerifierExpirationConsentements(alertes);
    // Marked after the check returns, so a check that throws leaves the flag false and
    // LancerSynchro retries it.
    run.consentementsVerifies = true;
    // Alerts are joined with CRLF. The renewal link text is added only when at least one alert
    // exists.
    run.alertes = alertes.join(QStringLiteral("\r\n")).trimmed();
    if (!alertes.isEmpty())
        run.alertes += QStringLiteral("\r\n") + ConnexionsARetablir::TexteLienRenouvellement();
    // Only the call from inside the run appends the count and shows the list, and montrer still
    // hides it for automatic runs.
    if (completerDetail && !alertes.isEmpty()) {
        run.detail += QLatin1Char(' ') + QString::number(alertes.size())
            + QStringLiteral(" consentement(s) DSP2 a renouveler.");
        montrer(run.automatique, false,
                QStringLiteral("Consentements DSP2 a renouveler :\r\n\r\n") + run.alertes);
    }
    return run.alertes;
}
