/*
 * Runs the console command mode, where a synchro or export word on the command line, followed by
 * the console security code, drives one unattended job. Demarrer checks that code against the
 * stored one and logs the result. On success it reads the inactivity setting and opens an
 * administration session under SYSTEM; on refusal it mails a failure report and sets the exit
 * code. WMSynchroCommande and WMExportCommande each run one job, turn std::exception into a logged
 * failure, set the process exit code and leave text for the caller in m_erreur.
 */
#include "app/ExecutionCommande.h"

#include "app/CodesSecurite.h"
#include "app/ExitCode.h"
#include "app/IniSettings.h"
#include "app/LanceurExportCommande.h"
#include "app/LanceurSynchro.h"
#include "sync/SyncState.h"
#include "app/LigneCommande.h"
#include "common/ErreurTexte.h"
#include "company/IdentificationSociete.h"
#include "db/DataModule.h"
#include "mail/DataModuleMail.h"

#include <exception>

namespace {
const QString kForm2 = QStringLiteral("Form2");
const QString kProgramme = QStringLiteral("PROGRAMME");
} // namespace

// params is taken by value and moved into the member.
ExecutionCommande::ExecutionCommande(DataModule &dm, QStringList params) : m_dm(dm), m_params(std::move(params)) {}

bool ExecutionCommande::Demarrer()
{
    // Both modes are read before the security check so that the refusal's exit code can follow the
    // requested mode.
    m_modeSynchro = LigneCommande::ModeSynchroCommandeDemande(m_params);
    m_modeExport = LigneCommande::ModeExportCommandeDemande(m_params);
    m_debut = m_dm.now();

    QString message;
    if (!VerifierCodeSecuriteCommande(message)) {
        m_dm.LogOperation(QStringLiteral("SECURITE_COMMANDE"), message, QStringLiteral("REFUSE"),
                          QStringLiteral("Form2.FormCreate"));
        EnvoyerRapportEchecCommande(message, m_debut);
        // Export mode uses -1 for failure because its non-negative codes carry the number of
        // exported entries; other modes use 1.
        ExitCode::set(m_modeExport ? -1 : 1);
        m_erreur = message;
        return false;
    }
    m_dm.LogOperation(QStringLiteral("SECURITE_COMMANDE"), QStringLiteral("Authentification console acceptee"),
                      QStringLiteral("OK"), QStringLiteral("Form2.FormCreate"));
    ChargerConfigInactivite();

    // The session is opened only after the code has been accepted.
    m_dm.session().ouvrir({ 0, QStringLiteral("COMMANDE_SILENCIEUSE"), QStringLiteral("Commande silencieuse"),
                            NiveauAcces::Administration, QStringLiteral("SYSTEM") });
    return true;
}

void ExecutionCommande::ChargerConfigInactivite()
{
    // The delay is read (and the key created) as in a window start; no timer runs here.
    const int minutes = IniSettings(m_dm.chemin_prog()).fermetureInactiviteMinutes();
    // Any value below 1, including 0 and negatives, is logged as disabled.
    m_dm.LogOperation(kProgramme,
                      minutes < 1 ? QStringLiteral("Fermeture automatique apres inactivite desactivee")
                                  : QStringLiteral("Fermeture automatique apres inactivite activee : ")
                              + QString::number(minutes) + QStringLiteral(" minute(s)"),
                      QStringLiteral("INFO"), kForm2);
}

bool ExecutionCommande::VerifierCodeSecuriteCommande(QString &AMessage)
{
    AMessage.clear();
    const int posSynchro = LigneCommande::PositionParametreCommande(m_params, QStringLiteral("synchro"));
    const int posExport = LigneCommande::PositionParametreCommande(m_params, QStringLiteral("export"));
    // Asking for both modes is refused first, so the code is never read in that case.
    if (posSynchro > 0 && posExport > 0) {
        AMessage = QStringLiteral("Commande refusee : synchro et export ne peuvent pas etre demandes ensemble");
        return false;
    }
    // posMode is 1-based, so the code is the parameter right after the mode word, at index
    // posMode, and the size test makes sure that index exists. For example, with the mode word at
    // position 1 the list needs at least 2 entries.
    const int posMode = posSynchro > 0 ? posSynchro : posExport;
    const int posCode = posMode + 1;
    if (posMode <= 0 || m_params.size() < posCode) {
        AMessage = QStringLiteral("Commande refusee : code de securite absent");
        return false;
    }
    // The format is checked before the stored code is read. A bad format and a mismatch give the
    // same message.
    const QString code = IdentificationSociete::NormaliserCodeSecuriteConsole(m_params.at(posCode - 1));
    if (!IdentificationSociete::CodeSecuriteConsoleValide(code)) {
        AMessage = QStringLiteral("Commande refusee : authentification console invalide");
        return false;
    }
    QString stocke;
    QString erreur;
    // A failure to read the stored code is reported with the reader's own error text.
    if (!IdentificationSociete::LireCodeSecuriteConsole(m_dm, stocke, erreur)) {
        AMessage = QStringLiteral("Commande refusee : ") + erreur;
        return false;
    }
    if (!CodesSecurite::CodesSecuriteIdentiques(stocke, code)) {
        AMessage = QStringLiteral("Commande refusee : authentification console invalide");
        return false;
    }
    return true;
}

void ExecutionCommande::EnvoyerRapportEchecCommande(const QString &ADetail, const QDateTime &ADebutSync)
{
    // A failed report is only logged, so the refusal that was already recorded still stands.
    try {
        DataModuleMail::EnvoyerRapportSynchronisation(m_dm, false, 0, ADebutSync, m_dm.now(), ADetail,
                                                               QString());
    } catch (const std::exception &e) {
        m_dm.LogOperation(QStringLiteral("RAPPORT_COMMANDE"),
                          QStringLiteral("Envoi du rapport d'echec impossible : ") + ErreurTexte(e),
                          QStringLiteral("ECHEC"), kForm2);
    }
}

QString ExecutionCommande::WMSynchroCommande()
{
    m_dm.LogOperation(kProgramme, QStringLiteral("Demarrage avec le parametre synchro"), QStringLiteral("DEBUT"), kForm2);
    // One synchronisation and the process ends: nothing reads its history afterwards.
    m_dm.sync().garderHistorique = false;
    // No parent is passed to the launcher.
    LanceurSynchro launcher(m_dm, nullptr);
    // The company token, trimmed, becomes the launcher's external user id.
    launcher.externalUserId = m_dm.utilisateur_token_soc().trimmed();
    bool ok = false;
    try {
        ok = launcher.LancerSynchro(true);
    } catch (const std::exception &e) {
        ok = false;
        m_dm.LogOperation(QStringLiteral("SYNCHRO"), QStringLiteral("Erreur inattendue du mode commande : ") + ErreurTexte(e),
                          QStringLiteral("ECHEC"), kForm2);
    }
    const QString fin = ok ? QStringLiteral("Fin du mode synchro : succes") : QStringLiteral("Fin du mode synchro : echec");
    // The exit code is 0 on success and 1 on failure, and on failure the launcher's last detail
    // becomes the error text.
    ExitCode::set(ok ? 0 : 1);
    if (!ok)
        m_erreur = launcher.dernierDetail();
    m_dm.LogOperation(kProgramme, fin, ok ? QStringLiteral("OK") : QStringLiteral("ECHEC"), kForm2);
    return fin;
}

QString ExecutionCommande::WMExportCommande()
{
    m_dm.LogOperation(kProgramme, QStringLiteral("Demarrage avec le parametre export"), QStringLiteral("DEBUT"), kForm2);
    int n = -1;
    LanceurExportCommande lanceur(m_dm, m_params);
    try {
        n = lanceur.LancerExportCommande();
    } catch (const std::exception &e) {
        n = -1;
        m_dm.LogOperation(QStringLiteral("EXPORT_COMMANDE"),
                          QStringLiteral("Erreur inattendue du mode commande : ") + ErreurTexte(e),
                          QStringLiteral("ECHEC"), kForm2);
    }
    // The exit code is the number of exported entries, or -1 after a refusal, a failure or an
    // exception.
    ExitCode::set(n < 0 ? -1 : n);
    const QString fin = n < 0 ? QStringLiteral("Fin du mode export : echec")
                              : QStringLiteral("Fin du mode export : ") + QString::number(n)
            + QStringLiteral(" ecriture(s) exportee(s)");
    // On failure the error text points to the journal. On success each warning is prefixed, so two
    // warnings a and b give "ATTENTION : a\nATTENTION : b". With no warnings m_erreur is left
    // unchanged.
    if (n < 0)
        m_erreur = QStringLiteral("Export refuse ou en echec : voir le journal des operations");
    else if (!lanceur.avertissements().isEmpty())
        m_erreur = QStringLiteral("ATTENTION : ")
            + lanceur.avertissements().join(QStringLiteral("\nATTENTION : "));
    m_dm.LogOperation(kProgramme, fin, n < 0 ? QStringLiteral("ECHEC") : QStringLiteral("OK"), kForm2);
    return fin;
}
