/*
 * Runs the "Ajouter cpte bancaire" action. It gates the request on rights, database and SMTP
 * readiness, may turn it into a renewal of the account's existing Bridge item, and lets the user
 * pick the owner. It then POSTs a connect-session request and mails the returned link.
 * RenouvellementPropose, ProprietairePropose and ExtraireLien feed EnvoyerLienConnexion, which
 * reports each step through the view's traces and dialogs and returns the Resultat where it
 * stopped.
 */
#include "app/CreationLienBridge.h"

#include "bridge/BridgeAccounts.h"
#include "bridge/BridgeTransport.h"
#include "bridge/ConnexionsARetablir.h"
#include "bridge/ErreurBridge.h"
#include "bridge/JsonDocument.h"
#include "common/FrenchFormat.h"
#include "common/UserDialogs.h"
#include "company/BridgeProprietaires.h"
#include "company/LienBridgeVue.h"
#include "db/DataModule.h"
#include "db/SqlQuery.h"
#include "mail/DataModuleMail.h"
#include "mail/OKMail.h"

#include <QDate>

#include <nlohmann/json.hpp>

namespace {

// Source tag passed to the user check, the operation log and the HTTP send.
const QString kSource = QStringLiteral("Form2");

// The inactivity timer is resumed on every path once the mail is on its way.
class InactiviteSuspendue final
{
public:
    // The constructor suspends and the destructor resumes, and copying is deleted so each
    // suspension is resumed exactly once.
    explicit InactiviteSuspendue(LienBridgeVue &vue) : m_vue(vue) { m_vue.suspendreInactivite(); }
    ~InactiviteSuspendue() { m_vue.reprendreInactivite(); }
    InactiviteSuspendue(const InactiviteSuspendue &) = delete;
    InactiviteSuspendue &operator=(const InactiviteSuspendue &) = delete;

private:
    LienBridgeVue &m_vue;
};

// Every warning of this action shares the title from TitreMessages.
void avertir(DataModule &dm, const QString &texte)
{
    dm.dialogs().warn(CreationLienBridge::TitreMessages(), texte);
}

// Everything but a success answer leaves only trace lines.
bool sessionCreee(const HttpResult &result, LienBridgeVue &vue)
{
    // A connection failure traces the numeric reason and then the error text.
    if (result.issue == HttpResult::Issue::ConnexionEchouee) {
        vue.tracer(QStringLiteral("ConnectFailReason: ") + QString::number(result.connectFailReason));
        vue.tracer(result.errorText);
        return false;
    }
    // When no answer came back, only the error text is traced.
    if (!result.responded()) {
        vue.tracer(result.errorText);
        return false;
    }
    vue.tracer(QStringLiteral("response status code = ") + QString::number(result.status));
    // Any status of 400 or more is refused after tracing the full header and body, then Bridge's
    // own error text. Statuses below 400 count as success.
    if (result.status >= 400) {
        vue.tracer(QStringLiteral("Response Status Code = ") + QString::number(result.status));
        vue.tracer(QStringLiteral("Response Header:"));
        vue.tracer(result.headerText);
        vue.tracer(QStringLiteral("Response Body:"));
        vue.tracer(QString::fromUtf8(result.body));
        vue.tracer(QStringLiteral("Bridge a refuse la session de connexion (HTTP ")
                   + QString::number(result.status) + QStringLiteral(") : ")
                   + ErreurBridge::texte(result.body));
        return false;
    }
    return true;
}

} // namespace

void CreationLienBridge::ProprietairePropose(const CompteSelectionne &ACompte, QString &ANom, QString &AEmail)
{
    // Each value is trimmed, and the bank contact's is used only when the client's is empty after
    // trimming. Both may end up empty.
    AEmail = ACompte.client_email.trimmed();
    if (AEmail.isEmpty())
        AEmail = ACompte.banque_contact_email.trimmed();
    ANom = ACompte.client_raison_sociale.trimmed();
    if (ANom.isEmpty())
        ANom = ACompte.banque_contact_nom.trimmed();
}

CreationLienBridge::Renouvellement CreationLienBridge::RenouvellementPropose(DataModule &ADataModule,
                                                                             const QString &AIban)
{
    Renouvellement r;
    // A blank IBAN or a closed connection returns the default (itemId 0, nothing to renew) before
    // any query runs.
    if (AIban.trimmed().isEmpty() || !ADataModule.connectionOpen())
        return r;
    SqlQuery query(
        ADataModule.UnConnection_dossier(),
        QStringLiteral("SELECT item_id_bridge, date_fin_consentement FROM T_COMPTES WHERE iban = :iban"));
    query.bind(QStringLiteral(":iban"), AIban.trimmed()).exec();
    // Only the first matching account row is read.
    if (!query.next())
        return r;
    bool entier = false;
    const qint64 item = query.text(0).trimmed().toLongLong(&entier);
    // A non-numeric, zero or negative item id means there is no connection to renew.
    if (!entier || item <= 0)
        return r;
    QStringList motifs;
    const QDate fin = FrenchFormat::parseSqlDate(query.text(1).trimmed().left(10));
    // daysTo is negative for a consent that has already ended, so that case passes the threshold
    // too. If the constant were 7, an end 3 days away and one 2 days past would both force
    // re-authentication. An unreadable date adds no reason.
    if (fin.isValid() && ADataModule.now().date().daysTo(fin) <= BridgeAccounts::kJoursAlerteConsentement) {
        r.forcer = true;
        motifs << QStringLiteral("consentement a renouveler (fin le ") + FrenchFormat::displayDate(fin)
                + QLatin1Char(')');
    }
    // Every pending reconnection entry for this exact trimmed IBAN adds its own reason, so several
    // reasons end up joined by ", ".
    for (const auto &[iban, connexion] : ConnexionsARetablir(ADataModule).ParIban()) {
        if (iban == AIban.trimmed())
            motifs << QStringLiteral("connexion a retablir (") + connexion.raison() + QLatin1Char(')');
    }
    // itemId is set only when there is a reason. Because forcer is set only together with the
    // consent reason, a forced renewal never has itemId 0.
    if (!motifs.isEmpty()) {
        r.itemId = item;
        r.motif = motifs.join(QStringLiteral(", "));
    }
    return r;
}

QString CreationLienBridge::ExtraireLien(const QByteArray &AReponse)
{
    JsonDocument document;
    if (!document.load(AReponse))
        return {};
    // The names are tried in this order and the first non-empty value wins, so "url" takes
    // precedence over the others.
    for (const char *member : { "url", "redirect_url", "connect_url", "session.url", "resource.url" }) {
        const QString lien = document.stringOf(QString::fromLatin1(member)).trimmed();
        if (!lien.isEmpty())
            return lien;
    }
    return {};
}

CreationLienBridge::Resultat CreationLienBridge::EnvoyerLienConnexion(DataModule &ADataModule,
                                                                      LienBridgeVue &AVue)
{
    DataModule &dm = ADataModule;
    // Checks run in this order: current user, level 9, database, SMTP. A rights refusal is logged
    // with the login before the warning appears.
    if (!dm.ControlerUtilisateurCourant(kSource))
        return Resultat::Refuse;
    if (!dm.UserPeutAdministrer()) {
        dm.LogOperation(QStringLiteral("DROITS"),
                        QStringLiteral("Tentative d'ajout de compte bancaire refusee pour ")
                            + dm.user_courant_login(),
                        QStringLiteral("REFUSE"), kSource);
        avertir(dm, QStringLiteral("Demande de compte bancaire reservee au niveau 9 (administrateur)."));
        return Resultat::Refuse;
    }
    // Traces are cleared only after the rights checks, so a rights refusal leaves the previous
    // traces visible.
    AVue.viderTraces();
    if (!dm.connectionOpen()) {
        avertir(dm, QStringLiteral("Base %1 non connectee. Impossible de creer le lien bancaire.").arg(dm.nomMoteur()));
        return Resultat::Annule;
    }
    QString erreur;
    // SMTP is checked before Bridge is contacted, so no session is created when the link could not
    // be mailed.
    if (!OKMail::VerifierSMTPPret(dm, erreur, DataModuleMail::JournalDe(dm))) {
        AVue.tracer(QStringLiteral("Creation du lien Bridge annulee : SMTP non configure ou non valide. ")
                    + erreur);
        avertir(dm,
                QStringLiteral("Parametrage SMTP non valide.\r\nAucune session Bridge n'a ete creee.\r\n")
                    + erreur);
        return Resultat::Annule;
    }

    const CompteSelectionne compte = AVue.compteSelectionne();
    Renouvellement renouvellement = RenouvellementPropose(dm, compte.iban);
    // The question is asked only when a renewal is offered. Answering No discards it, and the
    // request becomes a new connection.
    if (renouvellement.itemId != 0
        && !dm.dialogs().askYesNo(
            TitreMessages(),
            QStringLiteral("Compte ") + compte.iban + QStringLiteral(" : ") + renouvellement.motif
                + QStringLiteral(".\r\n\r\nOui : envoyer un lien de renouvellement qui conserve la connexion "
                                 "(memes comptes, memes operations).\r\nNon : envoyer un lien pour une "
                                 "nouvelle connexion bancaire.")))
        renouvellement = Renouvellement();

    QString nomPropose;
    QString emailPropose;
    ProprietairePropose(compte, nomPropose, emailPropose);
    Proprietaire choix;
    // Cancelling the owner choice stops here, before any Bridge call.
    if (!AVue.selectionnerProprietaire(nomPropose, emailPropose, choix)) {
        AVue.tracer(QStringLiteral("Creation du lien Bridge annulee : proprietaire non selectionne."));
        return Resultat::Annule;
    }
    const QString email = choix.Email.trimmed();
    const QString nom = choix.Nom.trimmed();
    // The only e-mail check is a non-empty trimmed value containing '@'.
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        avertir(dm, QStringLiteral("Email proprietaire manquant ou invalide."));
        return Resultat::Annule;
    }
    const QString token = AVue.tokenBridge().trimmed();
    if (token.isEmpty()) {
        avertir(dm,
                QStringLiteral(
                    "Token Bridge manquant. Recupere d'abord le token Bridge avant de creer la session."));
        return Resultat::Annule;
    }

    BridgeTransport transport(dm);
    const auto client = transport.nouveauClient();
    // A failed connection traces the client's reason and error and returns before any request is
    // sent.
    if (!transport.connecter(*client)) {
        AVue.tracer(QStringLiteral("ConnectFailReason: ") + QString::number(client->connectFailReason()));
        AVue.tracer(client->lastErrorText());
        return Resultat::EchecBridge;
    }
    AVue.tracer(QStringLiteral("Creation session Bridge pour : ") + nom + QStringLiteral(" <") + email
                + QLatin1Char('>'));
    // The body always carries the owner's e-mail. A renewal adds the item id and, when the consent
    // is ending, force_reauthentication.
    nlohmann::json corps{ { "user_email", email.toStdString() } };
    // Stays empty for a new connection, and is appended only to the success message.
    QString renouvele;
    if (renouvellement.itemId != 0) {
        corps["item_id"] = renouvellement.itemId;
        if (renouvellement.forcer)
            corps["force_reauthentication"] = true;
        renouvele = QStringLiteral(" (renouvellement de la connexion item ")
            + QString::number(renouvellement.itemId) + QStringLiteral(" : ") + renouvellement.motif
            + QLatin1Char(')');
        AVue.tracer(QStringLiteral("Renouvellement de la connexion item ")
                    + QString::number(renouvellement.itemId));
    }
    HttpRequest request = transport.requeteJsonAvecToken(token);
    request.method = QStringLiteral("POST");
    request.path = CheminSession();
    request.body = QByteArray::fromStdString(corps.dump());
    const HttpResult result = transport.envoyerAvecToken(*client, request, QStringLiteral("LIEN_BRIDGE"),
                                                         kSource + QStringLiteral(".Button3Click"));
    if (!sessionCreee(result, AVue))
        return Resultat::EchecBridge;

    JsonDocument document;
    // The answer is shown indented when it parses as JSON, raw otherwise, and this same text is
    // the one recorded.
    const QString json
        = document.load(result.body) ? document.emitIndented() : QString::fromUtf8(result.body);
    AVue.afficherJson(json);
    const QString lien = ExtraireLien(result.body);
    if (lien.isEmpty()) {
        const QString message
            = QStringLiteral("Session Bridge creee, mais lien utilisateur introuvable dans le JSON.");
        // The missing link is recorded as an empty link with status ECHEC.
        BridgeProprietaires::JournaliserLien(dm, choix.ProprietaireId, nom, email, QString(), json,
                                             QStringLiteral("ECHEC"), message);
        avertir(dm,
                message + QStringLiteral("\r\nRegarde Memo2 pour verifier le champ retourne par Bridge."));
        return Resultat::LienIntrouvable;
    }

    AVue.tracer(QStringLiteral("Lien Bridge recupere : ") + lien);
    bool envoye = false;
    {
        const InactiviteSuspendue suspension(AVue);
        envoye = DataModuleMail::EnvoyerMailLienBridge(dm, email, nom, lien);
    }
    if (envoye) {
        const QString message = QStringLiteral("Lien Bridge envoye par mail a ") + email + renouvele;
        AVue.tracer(message);
        BridgeProprietaires::JournaliserLien(dm, choix.ProprietaireId, nom, email, lien, json,
                                             QStringLiteral("OK"), message);
        dm.dialogs().inform(TitreMessages(),
                            QStringLiteral("Lien d'autorisation bancaire envoye a ") + email);
        return Resultat::Envoye;
    }
    const QString message = QStringLiteral("Session Bridge creee, mais echec envoi mail a ") + email;
    AVue.tracer(message);
    // A failed mail still records the link, so the session's link is kept even though the owner
    // did not receive it.
    BridgeProprietaires::JournaliserLien(dm, choix.ProprietaireId, nom, email, lien, json,
                                         QStringLiteral("ECHEC"), message);
    avertir(dm,
            message + QStringLiteral("\r\nVerifie les parametres SMTP dans Uokmail / T_PARAMETRES_SMTP."));
    return Resultat::MailEchoue;
}
