/*
 * Sends the HTTP requests to Bridge and keeps the access token in the shared BridgeState that
 * DataModule holds. Every send goes through envoyerEssais, which first waits for the rate limiter,
 * renews a token close to expiry, sends, records the send with the limiter, then waits and resends
 * after a 429 and retries 502/503/504 answers and unsent connections up to the configured count.
 * envoyerAvecToken adds one recovery from a 401: the refused token is stored in jetonRefuse, a new
 * one is requested through RafraichirTokenBridge, and the request is sent once more. Tokens
 * renewed early go into jetonsRemplaces, so callers still holding one are switched to the current
 * token by requeteDonnees and tenirJetonAJour.
 */
#include "bridge/BridgeTransport.h"

#include "bridge/BridgeState.h"
#include "bridge/ErreurBridge.h"
#include "bridge/IdentifiantUtilisateurBridge.h"
#include "bridge/JsonDocument.h"
#include "db/DataModule.h"

#include <QDateTime>
#include <QElapsedTimer>

#include <algorithm>
#include <thread>

namespace {

const QString kOpToken = QStringLiteral("TOKEN");
// Besides being the request path, this is how repetable and compteursDe recognise the token
// request.
const QString kCheminToken = QStringLiteral("/v3/aggregation/authorization/token");
const QString kSrcBridge = QStringLiteral("Bridge");
// Cap, in characters, on any response body copied into a log line.
constexpr qsizetype kLogMax = DataModule::kLongueurMessageLog;

// Method and full URL, the form every retry, refusal and 401 log line uses to name the request.
QString describe(const HttpRequest &request, const RestClient &client)
{
    return request.method + QLatin1Char(' ') + client.urlFor(request);
}

// Trimmed text after an exact "Bearer " prefix; empty when the header is missing or uses another
// scheme, which callers read as no token sent.
QString bearerOf(const HttpRequest &request)
{
    const QString value = request.header(QStringLiteral("Authorization"));
    const QString prefix = QStringLiteral("Bearer ");
    return value.startsWith(prefix) ? value.mid(prefix.size()).trimmed() : QString();
}

} // namespace

BridgeTransport::BridgeTransport(DataModule &dm) : m_dm(dm)
{ }

// --- access token ---

void BridgeTransport::adopterToken(const QString &ATokenActuel)
{
    // A caller's token becomes current only if it is not empty, not already current, not the last
    // refused one and not one already replaced.
    const QString token = ATokenActuel.trimmed();
    if (token.isEmpty() || token == m_dm.bridge().bridge_token.trimmed()
        || token == m_dm.bridge().jetonRefuse)
        return;
    // A replaced token is never adopted back; otherwise a caller holding a stale token would undo
    // an early renewal.
    if (m_dm.bridge().jetonsRemplaces.contains(token))
        return;
    m_dm.bridge().bridge_token = token;
    // An expiry already set is kept as it is; only a token with no known expiry gets the
    // documented validity.
    if (!m_dm.bridge().bridge_token_expire_at.isValid())
        fixerValidite(kValiditeTokenMinutes * 60);
}

// Renewal comes before expiry by the smaller of the configured margin and a quarter of the
// lifetime. With 400 s of validity the quarter is 100 s, so a larger margin still leaves three
// quarters of the lifetime usable.
void BridgeTransport::fixerValidite(qint64 ADureeSecondes)
{
    BridgeState &state = m_dm.bridge();
    state.bridge_token_expire_at = m_dm.now().addSecs(ADureeSecondes);
    const qint64 marge = std::min<qint64>(kMargeRenouvellementSecondes, ADureeSecondes / 4);
    state.bridge_token_renouveler_at = state.bridge_token_expire_at.addSecs(-marge);
}

// Seconds until expires_at, rounded to the nearest second. The documented validity is used instead
// when the text cannot be read, has no zone, is already past, or lies further away than
// documented.
qint64 BridgeTransport::dureeValidite(const QString &AExpiresAt, const QDateTime &AMaintenantUtc)
{
    constexpr qint64 documentee = kValiditeTokenMinutes * 60;
    const QString texte = AExpiresAt.trimmed();
    const QDateTime expiration = QDateTime::fromString(texte, Qt::ISODateWithMs);
    // A time without zone would be read as local time: only a UTC or offset time is taken.
    if (!expiration.isValid() || expiration.timeSpec() == Qt::LocalTime)
        return documentee;
    const qint64 ms = AMaintenantUtc.msecsTo(expiration);
    // Rounding to the nearest second: 1499 ms gives 1 s and 1500 ms gives 2 s.
    const qint64 secondes = (ms + 500) / 1000;
    if (ms <= 0 || secondes > documentee)
        return documentee;
    // A date 400 ms ahead rounds to 0 but still yields 1 s, so a future expiry never becomes a
    // zero lifetime.
    return std::max<qint64>(secondes, 1);
}

// The caller's token is adopted first. A token counts as valid only before its renewal time, or
// its expiry when no renewal time is set, so a token close to expiry already reads as invalid and
// is replaced early.
bool BridgeTransport::TokenBridgeValide(const QString &ATokenActuel)
{
    adopterToken(ATokenActuel);
    const BridgeState &state = m_dm.bridge();
    const QDateTime &echeance = state.bridge_token_renouveler_at.isValid() ? state.bridge_token_renouveler_at
                                                                           : state.bridge_token_expire_at;
    return !state.bridge_token.trimmed().isEmpty() && echeance.isValid() && m_dm.now() < echeance;
}

// Returns the current token, requesting a new one only when it is no longer valid. On failure it
// returns empty and leaves the reason in m_erreurToken.
QString BridgeTransport::ObtenirTokenBridge(const QString &ATokenActuel, const QString &AExternalUserId)
{
    adopterToken(ATokenActuel);
    if (TokenBridgeValide(m_dm.bridge().bridge_token))
        return m_dm.bridge().bridge_token;
    m_dm.LogOperation(
        kOpToken,
        QStringLiteral("Token Bridge absent ou expiré : demande automatique pour external_user_id=")
            + AExternalUserId.trimmed(),
        QStringLiteral("INFO"), kSrcBridge);
    QString token;
    if (!RafraichirTokenBridge(AExternalUserId, token))
        return {};
    return m_dm.bridge().bridge_token;
}

// Requests a token for AExternalUserId. On success it becomes current with its validity set. On
// any failure AToken stays empty, false is returned and the reason is both logged and kept in
// m_erreurToken.
bool BridgeTransport::RafraichirTokenBridge(const QString &AExternalUserId, QString &AToken)
{
    AToken.clear();
    m_erreurToken.clear();
    const QString id = AExternalUserId.trimmed();
    const QString echec = QStringLiteral("ECHEC");
    // Each failure path stores the reason, logs it as ECHEC and returns false in a single step.
    const auto echouer = [&](const QString &texte) {
        m_erreurToken = texte;
        m_dm.LogOperation(kOpToken, texte, echec, kSrcBridge);
        return false;
    };
    if (id.isEmpty())
        return echouer(QStringLiteral("Rafraîchissement impossible : external_user_id vide"));
    // The service refuses such an id with a 400, run after run: it is not sent.
    if (!IdentifiantUtilisateurBridge::valide(id))
        return echouer(IdentifiantUtilisateurBridge::messageInvalide(id)
                       + QStringLiteral(" Aucune demande de token envoyee : corrigez l'identifiant dans la "
                                        "fenetre Utilisateurs Bridge."));
    auto client = nouveauClient();
    if (!connecter(*client))
        return echouer(QStringLiteral("Connexion Bridge impossible : ") + client->lastErrorText());
    // The token request carries only the client credentials, with no Authorization header.
    HttpRequest request = requeteApplicationJson();
    request.method = QStringLiteral("POST");
    request.path = kCheminToken;
    JsonDocument body;
    body.updateString(QStringLiteral("external_user_id"), id);
    request.body = body.emitCompact();

    // Goes through envoyer, so the limiter and the retries apply. The token path is repeatable
    // even though it is a POST.
    const HttpResult result = envoyer(*client, request, kOpToken, kSrcBridge);
    if (result.issue == HttpResult::Issue::ConnexionEchouee)
        return echouer(QStringLiteral("Connexion Bridge impossible : ") + result.errorText);
    if (result.issue == HttpResult::Issue::RequeteEchouee)
        return echouer(QStringLiteral("Requête token Bridge impossible : ") + result.errorText);
    if (result.status >= 400) {
        // The log keeps the whole body; the report gets the service's error made readable.
        const QString statut = QStringLiteral("Erreur token Bridge HTTP ") + QString::number(result.status);
        echouer(statut + QStringLiteral(" : ") + texteBody(result.body));
        m_erreurToken = statut + QStringLiteral(" : ") + ErreurBridge::texte(result.body);
        return false;
    }
    JsonDocument answer;
    answer.load(result.body);
    const QString token = answer.stringOf(QStringLiteral("access_token")).trimmed();
    if (token.isEmpty())
        return echouer(QStringLiteral("Réponse Bridge sans access_token : ") + texteBody(result.body));
    m_dm.bridge().bridge_token = token;
    fixerValidite(
        dureeValidite(answer.stringOf(QStringLiteral("expires_at")), QDateTime::currentDateTimeUtc()));
    AToken = token;
    m_dm.LogOperation(
        kOpToken,
        QStringLiteral("Token Bridge rafraîchi pour external_user_id=") + id
            + QStringLiteral(" ; expiration locale=")
            + m_dm.bridge().bridge_token_expire_at.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")),
        QStringLiteral("OK"), kSrcBridge);
    return true;
}

QString BridgeTransport::BridgePathFromNextUri(const QString &ANextUri)
{
    const QString uri = ANextUri.trimmed();
    const qsizetype at = uri.indexOf(QStringLiteral("/v3/"));
    return at >= 0 ? uri.mid(at) : uri;
}

// --- clients and headers ---

std::unique_ptr<RestClient> BridgeTransport::nouveauClient() const
{
    // The pointer is captured so the client can call DataModule::idle while it waits on the
    // network.
    DataModule *dm = &m_dm;
    auto client = std::make_unique<RestClient>([dm] { dm->idle(); });
    const BridgeReglages &reglages = m_dm.bridge().reglages;
    // Both timeouts come from the Bridge settings for every client built here.
    client->setTimeouts(reglages.connectTimeout, reglages.totalTimeout);
    return client;
}

bool BridgeTransport::connecter(RestClient &client) const
{
    // Every client connects to the base URL from the configuration; requests then carry only
    // paths.
    return client.connect(m_dm.config().bridgeUrl);
}

// Headers for authorised data requests. The caller sets the method and path.
HttpRequest BridgeTransport::requeteDonnees(const QString &xtoken) const
{
    HttpRequest request;
    request.setHeader(QStringLiteral("accept"), QStringLiteral("application/json"));
    request.setHeader(QStringLiteral("Bridge-Version"), bridgeVersion());
    request.setHeader(QStringLiteral("Client-Secret"), m_dm.config().bridgeClientSecret);
    request.setHeader(QStringLiteral("Client-Id"), m_dm.config().bridgeClientId);
    // A caller still holding a token Bridge refused, or one replaced before its expiry,
    // gets the one obtained in its place.
    QString token = xtoken;
    const QString refuse = m_dm.bridge().jetonRefuse;
    const QString courant = m_dm.bridge().bridge_token.trimmed();
    const QString tenu = xtoken.trimmed();
    // A token counts as stale when it is the last refused one or has been replaced by an early
    // renewal.
    const bool remplace
        = (!refuse.isEmpty() && tenu == refuse) || m_dm.bridge().jetonsRemplaces.contains(tenu);
    // The token is swapped only when a different current token exists; otherwise the caller's
    // token is sent unchanged.
    if (remplace && !courant.isEmpty() && courant != tenu)
        token = courant;
    request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token);
    return request;
}

// The Authorization header is borrowed from requeteDonnees so a stale token is swapped here too;
// the rest matches requeteApplicationJson.
HttpRequest BridgeTransport::requeteJsonAvecToken(const QString &xtoken) const
{
    HttpRequest data = requeteDonnees(xtoken);
    HttpRequest request;
    request.setHeader(QStringLiteral("accept"), QStringLiteral("application/json"));
    request.setHeader(QStringLiteral("Bridge-Version"), bridgeVersion());
    request.setHeader(QStringLiteral("content-type"), QStringLiteral("application/json"));
    request.setHeader(QStringLiteral("Client-Secret"), m_dm.config().bridgeClientSecret);
    request.setHeader(QStringLiteral("Client-Id"), m_dm.config().bridgeClientId);
    request.setHeader(QStringLiteral("Authorization"), data.header(QStringLiteral("Authorization")));
    return request;
}

// JSON body headers without authorisation, used for the token request.
HttpRequest BridgeTransport::requeteApplicationJson() const
{
    HttpRequest request;
    request.setHeader(QStringLiteral("accept"), QStringLiteral("application/json"));
    request.setHeader(QStringLiteral("Bridge-Version"), bridgeVersion());
    request.setHeader(QStringLiteral("content-type"), QStringLiteral("application/json"));
    request.setHeader(QStringLiteral("Client-Secret"), m_dm.config().bridgeClientSecret);
    request.setHeader(QStringLiteral("Client-Id"), m_dm.config().bridgeClientId);
    return request;
}

// Same headers as requeteApplicationJson without content-type, for unauthorised requests with no
// body.
HttpRequest BridgeTransport::requeteApplication() const
{
    HttpRequest request;
    request.setHeader(QStringLiteral("accept"), QStringLiteral("application/json"));
    request.setHeader(QStringLiteral("Bridge-Version"), bridgeVersion());
    request.setHeader(QStringLiteral("Client-Secret"), m_dm.config().bridgeClientSecret);
    request.setHeader(QStringLiteral("Client-Id"), m_dm.config().bridgeClientId);
    return request;
}

// The user listing sends only the client credentials and the version, with no accept header.
HttpRequest BridgeTransport::requeteListeUtilisateurs() const
{
    HttpRequest request;
    request.setHeader(QStringLiteral("Client-Secret"), m_dm.config().bridgeClientSecret);
    request.setHeader(QStringLiteral("Client-Id"), m_dm.config().bridgeClientId);
    request.setHeader(QStringLiteral("Bridge-Version"), bridgeVersion());
    return request;
}

// --- sending ---

bool BridgeTransport::aReessayer(const HttpResult &result, bool repetable)
{
    // An answered request is retried only on 502, 503 or 504, and only when it is repeatable. An
    // unanswered one is retried only when nothing was sent and the address was not refused. A 429
    // never reaches this point.
    if (result.responded())
        return repetable && (result.status == 502 || result.status == 503 || result.status == 504);
    return result.nothingSent && result.connectFailReason != HttpResult::AdresseRefusee;
}

bool BridgeTransport::repetable(const HttpRequest &request)
{
    // A POST may have created something before the answer failed; only the token request
    // is safe to send again.
    return request.method != QStringLiteral("POST") || request.path == kCheminToken;
}

// Delay announced by Retry-After, as seconds or as an RFC 2822 date, capped at kRetryAfterMax; -1
// ms when there is no answer, no header or the value cannot be read.
std::chrono::milliseconds BridgeTransport::retryAfter(const HttpResult &result)
{
    using namespace std::chrono;
    const seconds plafond = BridgeReglages::kRetryAfterMax;
    const QString valeur = result.responded() ? result.header(QStringLiteral("Retry-After")) : QString();
    if (valeur.isEmpty())
        return milliseconds(-1);
    bool ok = false;
    // A negative number fails the check and then the date parse, so it yields -1.
    const qint64 secs = valeur.toLongLong(&ok);
    if (ok && secs >= 0)
        return duration_cast<milliseconds>(seconds(std::min<qint64>(secs, plafond.count())));
    const QDateTime at = QDateTime::fromString(valeur, Qt::RFC2822Date);
    if (!at.isValid())
        return milliseconds(-1);
    // A date already past gives no wait.
    const qint64 wait = std::clamp<qint64>(QDateTime::currentDateTimeUtc().secsTo(at), 0, plafond.count());
    return duration_cast<milliseconds>(seconds(wait));
}

// The announced delay wins. Otherwise the wait doubles with each retry: retry 1 waits 1 s, 2 waits
// 2 s, 3 waits 4 s, and from retry 6 on every wait is 32 s.
std::chrono::milliseconds BridgeTransport::delaiAvantEssai(const HttpResult &result, int essai) const
{
    using namespace std::chrono;
    const milliseconds annonce = retryAfter(result);
    if (annonce.count() >= 0)
        return annonce;
    return duration_cast<milliseconds>(seconds(1LL << std::min(essai - 1, 5)));
}

// A wait hook in the settings replaces the wait entirely. Otherwise the wait sleeps in slices of
// at most 50 ms, calling DataModule::idle between them.
void BridgeTransport::attendre(std::chrono::milliseconds delai) const
{
    const BridgeReglages &reglages = m_dm.bridge().reglages;
    if (reglages.attendre) {
        reglages.attendre(delai);
        return;
    }
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < delai.count()) {
        m_dm.idle();
        const qint64 reste = delai.count() - timer.elapsed();
        std::this_thread::sleep_for(std::chrono::milliseconds(std::clamp<qint64>(reste, 0, 50)));
    }
}

// Whole seconds print without decimals and others with one: 2000 ms gives "2" and 1500 ms gives
// "1.5".
QString BridgeTransport::secondes(std::chrono::milliseconds delai)
{
    return QString::number(static_cast<double>(delai.count()) / 1000.0, 'f', delai.count() % 1000 ? 1 : 0);
}

// The shared limiter is configured on first use from config().bridgeLimites. When those limits
// cannot be read, the reason is logged and the limiter is configured anyway.
LimiteurRequetes &BridgeTransport::limiteur()
{
    LimiteurRequetes &limiteur = m_dm.bridge().limiteur;
    if (!limiteur.configure()) {
        LimitesDebit limites;
        QString erreur;
        if (!LimitesDebit::lire(m_dm.config().bridgeLimites, limites, erreur))
            m_dm.LogOperation(QStringLiteral("INFO"),
                              erreur + QStringLiteral(" ; limites par défaut appliquées"),
                              QStringLiteral("INFO"), kSrcBridge);
        limiteur.configurer(limites);
    }
    return limiteur;
}

// Token requests are counted under the external_user_id of their body and bearer requests under
// the current user, each as "?" when blank. Any other request leaves both counters empty.
LimiteurRequetes::Compteurs BridgeTransport::compteursDe(const HttpRequest &request) const
{
    LimiteurRequetes::Compteurs compteurs;
    if (request.path == kCheminToken) {
        JsonDocument body;
        body.load(request.body);
        compteurs.jeton = body.stringOf(QStringLiteral("external_user_id")).trimmed();
        if (compteurs.jeton.isEmpty())
            compteurs.jeton = QStringLiteral("?");
    } else if (!bearerOf(request).isEmpty()) {
        compteurs.utilisateur = m_dm.utilisateur_token_soc().trimmed();
        if (compteurs.utilisateur.isEmpty())
            compteurs.utilisateur = QStringLiteral("?");
    }
    return compteurs;
}

// Waits as long as the limiter asks before a send. Only waits of one second or more are logged and
// shown as progress.
void BridgeTransport::respecterLimites(const LimiteurRequetes::Compteurs &compteurs, const QString &operation,
                                       const QString &source)
{
    const LimiteurRequetes::Attente attente
        = limiteur().attenteAvant(compteurs, LimiteurRequetes::Horloge::now());
    if (attente.duree.count() <= 0)
        return;
    if (attente.duree >= std::chrono::seconds(1)) {
        m_dm.LogOperation(operation,
                          QStringLiteral("Bridge : limite de ") + attente.limite
                              + QStringLiteral(" atteinte ; requête suivante dans ") + secondes(attente.duree)
                              + QStringLiteral(" s"),
                          QStringLiteral("INFO"), source);
        m_dm.NotifierProgression(QStringLiteral("Limite de requêtes Bridge atteinte : reprise dans ")
                                 + secondes(attente.duree) + QStringLiteral(" s..."));
    }
    attendre(attente.duree);
}

// The delay comes from Retry-After, or from the limiter when none is announced, and is cut to the
// waiting budget left for this synchronisation, which it then uses up. With a 30 s delay and 10 s
// left, it waits 10 s, and the next 429 finds no budget and returns false.
bool BridgeTransport::attendreApresRefus(const RestClient &client, const HttpRequest &request,
                                         const HttpResult &result,
                                         const LimiteurRequetes::Compteurs &compteurs, int refus,
                                         const QString &operation, const QString &source)
{
    LimiteurRequetes &limites = limiteur();
    std::chrono::milliseconds delai = retryAfter(result);
    if (delai.count() < 0)
        delai = limites.attenteApresRefus(compteurs, refus, LimiteurRequetes::Horloge::now());
    const std::chrono::milliseconds reste = limites.budgetRestant();
    if (reste.count() <= 0) {
        m_dm.LogOperation(
            operation,
            QStringLiteral("Bridge : HTTP 429 sur ") + describe(request, client)
                + QStringLiteral(" ; limite de débit toujours atteinte après ")
                + secondes(limites.limites().budgetAttente)
                + QStringLiteral(" s d'attente dans cette synchronisation : requête abandonnée"),
            QStringLiteral("ECHEC"), source);
        return false;
    }
    delai = std::min(delai, reste);
    limites.consommer(delai);
    m_dm.LogOperation(operation,
                      QStringLiteral("Bridge : HTTP 429 sur ") + describe(request, client)
                          + QStringLiteral(" ; limite de débit : nouvel essai ") + QString::number(refus)
                          + QStringLiteral(" dans ") + secondes(delai) + QStringLiteral(" s"),
                      QStringLiteral("INFO"), source);
    m_dm.NotifierProgression(QStringLiteral("Bridge limite le débit des requêtes : reprise dans ")
                             + secondes(delai) + QStringLiteral(" s..."));
    attendre(delai);
    return true;
}

HttpResult BridgeTransport::envoyer(RestClient &client, const HttpRequest &request, const QString &operation,
                                    const QString &source)
{
    return envoyerEssais(client, request, nullptr, operation, source);
}

// Runs before each send. A replaced token is swapped for the current one. When the token sent is
// the current one and its renewal time has passed, a new token is requested for the current user.
void BridgeTransport::tenirJetonAJour(HttpRequest &request)
{
    BridgeState &state = m_dm.bridge();
    const QString envoye = bearerOf(request);
    if (envoye.isEmpty())
        return;
    const QString courant = state.bridge_token.trimmed();
    if (state.jetonsRemplaces.contains(envoye) && !courant.isEmpty() && courant != envoye) {
        request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + courant);
        return;
    }
    const QString utilisateur = m_dm.utilisateur_token_soc().trimmed();
    // No renewal without a current user or a renewal time, or for a token other than the current
    // one.
    if (envoye != courant || utilisateur.isEmpty() || !state.bridge_token_renouveler_at.isValid()
        || m_dm.now() < state.bridge_token_renouveler_at)
        return;
    m_dm.LogOperation(kOpToken,
                      QStringLiteral("Token Bridge proche de son expiration : nouveau token demandé pour "
                                     "external_user_id=")
                          + utilisateur,
                      QStringLiteral("INFO"), kSrcBridge);
    QString nouveau;
    if (!RafraichirTokenBridge(utilisateur, nouveau)) {
        // Sent as it is, and not asked again before its expiry: a refusal still renews it.
        state.bridge_token_renouveler_at = state.bridge_token_expire_at;
        return;
    }
    // The old token is marked replaced so other callers still holding it are switched to the new
    // one.
    state.jetonsRemplaces.insert(envoye);
    request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + nouveau);
}

// In envoyerAvecToken, AJeton is the request being sent, so token changes made by tenirJetonAJour
// reach the perform call below.
HttpResult BridgeTransport::envoyerEssais(RestClient &client, const HttpRequest &request, HttpRequest *AJeton,
                                          const QString &operation, const QString &source)
{
    // A negative setting means no retries.
    const int essais = std::max(0, m_dm.bridge().reglages.essaisSupplementaires);
    const LimiteurRequetes::Compteurs compteurs = compteursDe(request);
    const bool peutRepeter = repetable(request);
    int essai = 0;
    int refus = 0;
    for (;;) {
        respecterLimites(compteurs, operation, source);
        if (AJeton)
            tenirJetonAJour(*AJeton);
        HttpResult result = client.perform(request);
        limiteur().noter(compteurs, LimiteurRequetes::Horloge::now());
        if (result.responded() && result.status == 429) {
            // Not processed by the service: always safe to send again once the window frees.
            if (!attendreApresRefus(client, request, result, compteurs, ++refus, operation, source))
                return result;
            continue;
        }
        // essai counts retries already made, so a setting of 2 allows three sends at most, 429s
        // aside.
        if (essai >= essais || !aReessayer(result, peutRepeter))
            return result;
        ++essai;
        const std::chrono::milliseconds delai = delaiAvantEssai(result, essai);
        const QString cause = result.responded()
            ? QString(QStringLiteral("HTTP ") + QString::number(result.status))
            : QString(QStringLiteral("connexion impossible (") + result.errorText + QLatin1Char(')'));
        m_dm.LogOperation(operation,
                          QStringLiteral("Bridge : ") + cause + QStringLiteral(" sur ")
                              + describe(request, client) + QStringLiteral(" ; nouvel essai ")
                              + QString::number(essai) + QLatin1Char('/') + QString::number(essais)
                              + QStringLiteral(" dans ") + secondes(delai) + QStringLiteral(" s"),
                          QStringLiteral("INFO"), source);
        attendre(delai);
    }
}

// Adds a single recovery from a 401 to envoyerEssais. Any other result, or a 401 on a request
// without a bearer token, is returned as it is.
HttpResult BridgeTransport::envoyerAvecToken(RestClient &client, HttpRequest &request,
                                             const QString &operation, const QString &source)
{
    HttpResult result = envoyerEssais(client, request, &request, operation, source);
    if (!result.responded() || result.status != 401)
        return result;
    const QString refuse = bearerOf(request);
    if (refuse.isEmpty())
        return result;

    // Once remembered as refused, the token is no longer adopted, and requeteDonnees swaps it for
    // the current one.
    m_dm.bridge().jetonRefuse = refuse;
    // The current token is cleared only when it is the one refused, so a newer token is kept.
    if (m_dm.bridge().bridge_token.trimmed() == refuse)
        m_dm.bridge().bridge_token.clear();
    const QString requete = describe(request, client);
    m_dm.LogOperation(kOpToken,
                      QStringLiteral("Token Bridge refusé (HTTP 401) sur ") + requete
                          + QStringLiteral(" : nouveau token demandé pour external_user_id=")
                          + m_dm.utilisateur_token_soc().trimmed(),
                      QStringLiteral("INFO"), kSrcBridge);
    QString nouveau;
    // If no new token can be obtained, the original 401 result is returned.
    if (!RafraichirTokenBridge(m_dm.utilisateur_token_soc(), nouveau))
        return result;

    request.setHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + nouveau);
    // The request is repeated once with the new token; a second 401 is returned without another
    // recovery.
    HttpResult repeated = envoyerEssais(client, request, &request, operation, source);
    const bool ok = repeated.responded() && repeated.status < 400;
    m_dm.LogOperation(
        kOpToken,
        QStringLiteral("Requête ") + requete + QStringLiteral(" répétée avec le nouveau token : ")
            + (repeated.responded() ? QString(QStringLiteral("HTTP ") + QString::number(repeated.status))
                                    : repeated.errorText),
        ok ? QStringLiteral("OK") : QStringLiteral("ECHEC"), kSrcBridge);
    return repeated;
}

// A failed connection comes back as a ConnexionEchouee result, so callers handle it like any
// failed send.
HttpResult BridgeTransport::postJsonAvecToken(const QString &path, const QByteArray &body,
                                              const QString &xtoken, const QString &operation,
                                              const QString &source)
{
    auto client = nouveauClient();
    if (!connecter(*client)) {
        HttpResult refused;
        refused.issue = HttpResult::Issue::ConnexionEchouee;
        refused.connectFailReason = client->connectFailReason();
        refused.errorText = client->lastErrorText();
        return refused;
    }
    HttpRequest request = requeteJsonAvecToken(xtoken);
    request.method = QStringLiteral("POST");
    request.path = path;
    request.body = body;
    return envoyerAvecToken(*client, request, operation, source);
}

// --- log lines ---

QString BridgeTransport::texteBody(const QByteArray &body)
{
    // A character takes at least one byte: this many bytes always cover what is kept.
    QString text = QString::fromUtf8(body.left(kLogMax * 4));
    // The result never exceeds kLogMax characters, whatever the length of the body.
    text.truncate(kLogMax);
    return text;
}

// The failure code and the client's error text go into two separate INFO lines.
void BridgeTransport::journaliserEchecConnexion(int reason, const QString &errorText)
{
    m_dm.LogOperation(QStringLiteral("INFO"),
                      QStringLiteral("ConnectFailReason: ") + QString::number(reason));
    m_dm.LogOperation(QStringLiteral("INFO"), errorText);
}

// Returns true only for an answered status below 400. Connection and request failures log their
// error text; HTTP errors also log the headers and a capped body.
bool BridgeTransport::journaliserReponse(const HttpResult &result)
{
    const QString info = QStringLiteral("INFO");
    if (result.issue == HttpResult::Issue::ConnexionEchouee) {
        journaliserEchecConnexion(result.connectFailReason, result.errorText);
        return false;
    }
    if (result.issue == HttpResult::Issue::RequeteEchouee) {
        m_dm.LogOperation(info, result.errorText);
        return false;
    }
    m_dm.LogOperation(info, QStringLiteral("response status code = ") + QString::number(result.status));
    if (result.status < 400)
        return true;
    m_dm.LogOperation(info, QStringLiteral("Response Status Code = ") + QString::number(result.status));
    m_dm.LogOperation(info, QStringLiteral("Response Header:"));
    m_dm.LogOperation(info, result.headerText);
    m_dm.LogOperation(info, QStringLiteral("Response Body:"));
    m_dm.LogOperation(info, texteBody(result.body));
    return false;
}

// The message carries the first 300 bytes of the body and is returned so the caller can report the
// same text that was logged.
QString BridgeTransport::journaliserIllisible(const RestClient &client, const HttpRequest &request,
                                              const QString &erreur, const QByteArray &body,
                                              const QString &operation, const QString &source)
{
    const QString message = QStringLiteral("Réponse Bridge illisible sur ") + describe(request, client)
        + QStringLiteral(" : ") + erreur + QStringLiteral(" ; début de la réponse : ")
        + QString::fromUtf8(body.left(300));
    m_dm.LogOperation(operation, message, QStringLiteral("ECHEC"), source);
    return message;
}

// The text is logged under the operation name JSON.
void BridgeTransport::journaliserJson(const QString &indentedJson)
{
    m_dm.LogOperation(QStringLiteral("JSON"), indentedJson);
}
