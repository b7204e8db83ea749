#pragma once

#include "bridge/HttpRequest.h"
#include "bridge/HttpResult.h"
#include "bridge/LimiteurRequetes.h"
#include "bridge/RestClient.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

class DataModule;

// How every request to Bridge is made: the header sets, the bounded retries of
// transient failures, the access token's life cycle and the renewal of a token
// Bridge refuses, and the log lines of a data request.
class BridgeTransport final
{
public:
    static QString bridgeVersion() { return QStringLiteral("2025-01-15"); }
    // A token's life when its answer names no readable expiry, and the longest trusted.
    static constexpr int kValiditeTokenMinutes = 120;
    // How long before its expiry a token is replaced (a quarter of its life when shorter).
    static constexpr int kMargeRenouvellementSecondes = 300;

    explicit BridgeTransport(DataModule &dm);

    // --- access token ---
    QString ObtenirTokenBridge(const QString &ATokenActuel, const QString &AExternalUserId);
    bool TokenBridgeValide(const QString &ATokenActuel);
    bool RafraichirTokenBridge(const QString &AExternalUserId, QString &AToken);
    // Why the last token request of this object failed, in French for a report (the
    // service's error made readable); empty after a success.
    const QString &erreurToken() const { return m_erreurToken; }
    static QString BridgePathFromNextUri(const QString &ANextUri);

    // --- one client per operation ---
    // A client with the configured time-outs and the data module's idle hook.
    std::unique_ptr<RestClient> nouveauClient() const;
    // Checks the configured base address (plain http only towards this machine).
    bool connecter(RestClient &client) const;

    // --- header sets, in the order they are sent ---
    // accept, Bridge-Version, Client-Secret, Client-Id, Authorization.
    HttpRequest requeteDonnees(const QString &xtoken) const;
    // accept, Bridge-Version, content-type, Client-Secret, Client-Id, Authorization.
    HttpRequest requeteJsonAvecToken(const QString &xtoken) const;
    // accept, Bridge-Version, content-type, Client-Secret, Client-Id.
    HttpRequest requeteApplicationJson() const;
    // accept, Bridge-Version, Client-Secret, Client-Id.
    HttpRequest requeteApplication() const;
    // Client-Secret, Client-Id, Bridge-Version.
    HttpRequest requeteListeUtilisateurs() const;

    // --- sending ---
    // Sends the request, paced under the service's published limits. A 429 is sent again
    // once the window frees, within the run's wait budget; a 502, 503, 504 or a connection
    // that could not be made is retried at most 3 times after a bounded wait, except a POST
    // that may have reached the service (only the token request is repeated). Each wait is
    // logged under the caller's operation and source.
    HttpResult envoyer(RestClient &client, const HttpRequest &request, const QString &operation,
                       const QString &source);
    // As envoyer; in addition the company's token is replaced before each attempt once it
    // is within its renewal margin, and a 401 answer (the last resort) drops the token,
    // obtains a new one once for the company's Bridge user and repeats the request once.
    // The request keeps the new token for the following pages.
    HttpResult envoyerAvecToken(RestClient &client, HttpRequest &request, const QString &operation,
                                const QString &source);
    // For callers outside the Bridge client (connect sessions): connect, then POST the
    // JSON body with the user's token as envoyerAvecToken does. A refused address gives
    // a ConnexionEchouee result carrying the error text.
    HttpResult postJsonAvecToken(const QString &path, const QByteArray &body, const QString &xtoken,
                                 const QString &operation, const QString &source);

    // --- log lines of a data request (operation "INFO", empty result and source) ---
    void journaliserEchecConnexion(int reason, const QString &errorText);
    // Logs what the table of a data request asks for the result; true when an answer
    // with a status below 400 arrived. A connection failure logs as journaliserEchecConnexion.
    bool journaliserReponse(const HttpResult &result);
    // The JSON of a successful answer, indented (cut to what the log keeps).
    void journaliserJson(const QString &indentedJson);
    // An answer that is not the JSON expected: logged with the start of the body; returns the text.
    QString journaliserIllisible(const RestClient &client, const HttpRequest &request, const QString &erreur,
                                 const QByteArray &body, const QString &operation, const QString &source);
    // Up to what the log keeps of a body, without converting megabytes.
    static QString texteBody(const QByteArray &body);

    // Seconds a token answer's "expires_at" (ISO 8601 UTC) leaves from AMaintenantUtc; the
    // documented life when it is missing, unreadable, already past or beyond that life.
    static qint64 dureeValidite(const QString &AExpiresAt, const QDateTime &AMaintenantUtc);

private:
    void adopterToken(const QString &ATokenActuel);
    // The token is valid from now for ADureeSecondes: its expiry and its renewal point.
    void fixerValidite(qint64 ADureeSecondes);
    // Before an attempt: the current token in place of a replaced one, and a new token in
    // place of the current one once it is due for renewal.
    void tenirJetonAJour(HttpRequest &request);
    // envoyer's attempts; AJeton, the request itself, when its token is kept up to date.
    HttpResult envoyerEssais(RestClient &client, const HttpRequest &request, HttpRequest *AJeton,
                             const QString &operation, const QString &source);
    std::chrono::milliseconds delaiAvantEssai(const HttpResult &result, int essai) const;
    void attendre(std::chrono::milliseconds delai) const;
    static bool aReessayer(const HttpResult &result, bool repetable);
    static bool repetable(const HttpRequest &request);
    // Retry-After in milliseconds (capped), or -1 when absent or unreadable.
    static std::chrono::milliseconds retryAfter(const HttpResult &result);
    static QString secondes(std::chrono::milliseconds delai);

    LimiteurRequetes &limiteur();
    LimiteurRequetes::Compteurs compteursDe(const HttpRequest &request) const;
    void respecterLimites(const LimiteurRequetes::Compteurs &compteurs, const QString &operation,
                          const QString &source);
    // False when the run's wait budget is spent: the refusal then stands.
    bool attendreApresRefus(const RestClient &client, const HttpRequest &request, const HttpResult &result,
                            const LimiteurRequetes::Compteurs &compteurs, int refus, const QString &operation,
                            const QString &source);

    DataModule &m_dm;
    QString m_erreurToken;
};
