/*
 * Carries out the application's two user requests to the service: a POST that creates a user from
 * a normalised external id, and a read of the first page of users into the data module's in-memory
 * list. Each operation builds its own BridgeTransport and client, connects, then sends through
 * envoyer, so pacing and bounded retries apply to it. Every outcome is logged through the data
 * module. Creation gives its failure as French text in an out-parameter, while the listing reports
 * only through the log.
 */
#include "bridge/BridgeUsers.h"

#include "bridge/BridgeState.h"
#include "bridge/BridgeTransport.h"
#include "bridge/ErreurBridge.h"
#include "bridge/IdentifiantUtilisateurBridge.h"
#include "bridge/JsonDocument.h"
#include "common/UserDialogs.h"
#include "db/DataModule.h"

namespace {

// Operation and source under which the creation lines are logged; the listing logs under kInfo
// with an empty source instead.
const QString kOp = QStringLiteral("UTILISATEUR_BRIDGE");
const QString kSource = QStringLiteral("CreerUtilisateurBridgeSiAbsent");
const QString kEchec = QStringLiteral("ECHEC");
const QString kInfo = QStringLiteral("INFO");

} // namespace

BridgeUsers::BridgeUsers(DataModule &dm) : m_dm(dm) {}

bool BridgeUsers::CreerUtilisateurBridgeSiAbsent(const QString &AUserBridgeId, QString &AErreur)
{
    // Cleared first, so a success never leaves an earlier message for the caller.
    AErreur.clear();
    const QString id = identifiant(AUserBridgeId);
    // An id made only of spaces trims to empty and gets the "required" message rather than the
    // character rule.
    if (id.isEmpty()) {
        AErreur = QStringLiteral("Utilisateur Bridge obligatoire");
        return false;
    }
    // The check runs on the id as given, trimmed but not upper-cased, so a character that
    // upper-casing would turn into ASCII is still refused.
    if (!IdentifiantUtilisateurBridge::verifier(AUserBridgeId, AErreur))
        return false;
    BridgeTransport transport(m_dm);
    auto client = transport.nouveauClient();
    // A refused base address stops here before any request is built; the client's last error text
    // becomes the caller's message.
    if (!transport.connecter(*client)) {
        AErreur = client->lastErrorText();
        m_dm.LogOperation(kOp, QStringLiteral("Connexion Bridge impossible : ") + AErreur, kEchec, kSource);
        return false;
    }
    JsonDocument body;
    body.updateString(QStringLiteral("external_user_id"), id);
    HttpRequest request = transport.requeteApplicationJson();
    request.method = QStringLiteral("POST");
    request.path = QStringLiteral("/v3/aggregation/users");
    // The body is {"external_user_id": id} in compact form, with the normalised id.
    request.body = body.emitCompact();
    const HttpResult reponse = transport.envoyer(*client, request, kOp, kSource);
    // A connection that still failed after envoyer's retries is reported with the same message as
    // a refused address.
    if (reponse.issue == HttpResult::Issue::ConnexionEchouee) {
        AErreur = reponse.errorText;
        m_dm.LogOperation(kOp, QStringLiteral("Connexion Bridge impossible : ") + AErreur, kEchec, kSource);
        return false;
    }
    // Any other result without an HTTP answer keeps its own error text and is logged under the
    // creation message.
    if (!reponse.responded()) {
        AErreur = reponse.errorText;
        m_dm.LogOperation(kOp, QStringLiteral("Creation utilisateur Bridge impossible : ") + AErreur, kEchec, kSource);
        return false;
    }
    const QString texte = BridgeTransport::texteBody(reponse.body);
    // Only a 2xx counts as created; the log line records the status and the body, cut by
    // texteBody, in both cases.
    const bool cree = reponse.status >= 200 && reponse.status <= 299;
    m_dm.LogOperation(kOp,
                      QStringLiteral("Creation utilisateur Bridge ") + id + QStringLiteral(" | HTTP=")
                          + QString::number(reponse.status) + QStringLiteral(" | ") + texte,
                      cree ? QStringLiteral("OK") : kEchec, kSource);
    if (cree)
        return true;
    // A 409, or a body that mentions "already" or "exist" in any case, counts as a duplicate and
    // still returns false, with its own message. Example: a 400 whose body says the user already
    // exists gets the duplicate text, not the HTTP one.
    if (reponse.status == 409 || texte.contains(QStringLiteral("already"), Qt::CaseInsensitive)
        || texte.contains(QStringLiteral("exist"), Qt::CaseInsensitive))
        AErreur = QStringLiteral("L'utilisateur Bridge ") + id + QStringLiteral(" existe deja chez Bridge");
    else
        AErreur = QStringLiteral("Bridge a refuse la creation (HTTP ") + QString::number(reponse.status)
            + QStringLiteral(") : ") + ErreurBridge::texte(reponse.body);
    return false;
}

void BridgeUsers::creation_utilisateur(const QString &xuser)
{
    const QString titre = QStringLiteral("Utilisateurs Bridge");
    QString erreur;
    // The success message names the normalised id, the one actually sent.
    if (CreerUtilisateurBridgeSiAbsent(xuser, erreur))
        m_dm.dialogs().inform(titre, QStringLiteral("Utilisateur ") + identifiant(xuser)
                                         + QStringLiteral(" cree avec succes!"));
    else
        m_dm.dialogs().error(titre, QStringLiteral("Erreur pendant la creation de l'utilisateur Bridge :\r\n") + erreur);
}

void BridgeUsers::liste_utilisateurs()
{
    std::vector<UtilisateurBridge> &users = m_dm.bridge().FDMemTableusers;
    // Emptied before anything else, so a failed connection or answer leaves the list empty rather
    // than holding the previous run's users.
    users.clear();
    m_dm.LogOperation(kInfo, QStringLiteral("--- Début opération ---"));
    m_dm.LogOperation(QStringLiteral("JSON"), QStringLiteral("--- Début JSON ---"));
    BridgeTransport transport(m_dm);
    auto client = transport.nouveauClient();
    if (!transport.connecter(*client)) {
        // Logged through the transport's data-request lines, not under UTILISATEUR_BRIDGE.
        transport.journaliserEchecConnexion(client->connectFailReason(), client->lastErrorText());
        return;
    }
    HttpRequest request = transport.requeteListeUtilisateurs();
    request.path = QStringLiteral("/v3/aggregation/users");
    const HttpResult reponse = transport.envoyer(*client, request, kInfo, QString());
    // journaliserReponse has already logged a failure or a status of 400 or above; there is
    // nothing to parse then.
    if (!transport.journaliserReponse(reponse))
        return;
    JsonDocument doc;
    // An answer that is not JSON is logged with the start of its body, under the source "Bridge".
    if (!doc.load(reponse.body)) {
        transport.journaliserIllisible(*client, request, doc.lastError(), reponse.body, kInfo,
                                       QStringLiteral("Bridge"));
        return;
    }
    // generated_at and the next page's uri are read once and repeated on every user's log line;
    // the next page itself is not fetched.
    const QString generatedAt = doc.stringOf(QStringLiteral("generated_at"));
    const QString next = doc.stringOf(QStringLiteral("pagination.next_uri"));
    // sizeOfArray gives -1 when resources is missing or is not an array, so the loop then runs
    // zero times.
    const int n = doc.sizeOfArray(QStringLiteral("resources"));
    for (int i = 0; i < n; ++i) {
        // The "[i]" in the paths below resolves to the document's current index, which is set here
        // for each element before its fields are read.
        doc.putI(i);
        UtilisateurBridge user;
        user.uuid = doc.stringOf(QStringLiteral("resources[i].uuid"));
        user.external_user_id = doc.stringOf(QStringLiteral("resources[i].external_user_id"));
        m_dm.LogOperation(QStringLiteral("JSON"), user.uuid + QStringLiteral(" ; ") + user.external_user_id
                                                      + QStringLiteral(" ; ") + generatedAt + QStringLiteral(" ; ")
                                                      + next);
        users.push_back(std::move(user));
    }
}
