/*
 * Runs the Bridge page walk. parcourir connects, then for each page sends the request through
 * BridgeTransport, checks the answer with accepter, parses it as JSON, hands it to the reader and
 * takes the next path from pagination.next_uri. accepter and echouer both map an answer to a
 * failure status with statutEchec. Calling journaliserEchecs switches the walk from full data
 * logging to logging only failures with the given texts. The PageLoopGuard notes each URL before
 * it is sent, so its loop check and page limit count every page asked for.
 */
#include "bridge/ParcoursPages.h"

#include "bridge/BridgeTransport.h"
#include "bridge/ErreurBridge.h"
#include "bridge/JsonDocument.h"
#include "bridge/PageLoopGuard.h"
#include "db/DataModule.h"

ParcoursPages::ParcoursPages(DataModule &dm, QString operation, QString source)
    : m_dm(dm), m_operation(std::move(operation)), m_source(std::move(source))
{ }

ParcoursPages &ParcoursPages::pagesMax(int APagesMax)
{
    m_pagesMax = APagesMax;
    return *this;
}

ParcoursPages &ParcoursPages::journaliserEchecs(TexteEchec texte)
{
    m_texteEchec = std::move(texte);
    return *this;
}

// A client cannot fail to connect once it has had an answer (RestClient), so a
// connection failure is always one before the first page.
RecuperationResultat::Statut ParcoursPages::statutEchec(const HttpResult &reponse)
{
    using Statut = RecuperationResultat::Statut;
    if (reponse.issue == HttpResult::Issue::ConnexionEchouee)
        return Statut::EchecConnexion;
    return reponse.responded() ? Statut::EchecStatut : Statut::EchecRequete;
}

void ParcoursPages::echouer(const HttpResult &reponse, RecuperationResultat &resultat)
{
    resultat.statut = statutEchec(reponse);
    resultat.statutHttp = reponse.status;
    // An answer's body is read as a Bridge error; without an answer, the transfer's own error text
    // is used.
    resultat.erreur = reponse.responded() ? ErreurBridge::texte(reponse.body) : reponse.errorText;
}

bool ParcoursPages::accepter(BridgeTransport &transport, const HttpResult &reponse, int page) const
{
    // In data-log mode the transport both logs the answer and decides whether it carries a page.
    if (journalDonnees())
        return transport.journaliserReponse(reponse);
    // Only an answer with a status below 400 carries a page.
    if (reponse.responded() && reponse.status < 400)
        return true;
    m_dm.LogOperation(m_operation, m_texteEchec(statutEchec(reponse), reponse, page), QStringLiteral("ECHEC"),
                      m_source);
    return false;
}

RecuperationResultat ParcoursPages::parcourir(HttpRequest request, const LecturePage &lirePage) const
{
    using Statut = RecuperationResultat::Statut;
    RecuperationResultat resultat;
    BridgeTransport transport(m_dm);
    auto client = transport.nouveauClient();
    if (!transport.connecter(*client)) {
        HttpResult refus;
        refus.issue = HttpResult::Issue::ConnexionEchouee;
        refus.connectFailReason = client->connectFailReason();
        refus.errorText = client->lastErrorText();
        // A refused connection goes through accepter as page 1, so it is logged like any failed
        // answer.
        accepter(transport, refus, 1);
        echouer(refus, resultat);
        return resultat;
    }
    // In data-log mode the sending waits are logged without a source.
    const QString sourceEnvoi = journalDonnees() ? QString() : m_source;
    PageLoopGuard guard(m_dm, m_operation, m_source, m_pagesMax);
    for (;;) {
        // The URL is noted before it is sent, so a next_uri pointing back to any page, the first
        // one included, is caught as a loop.
        guard.noter(client->urlFor(request));
        const HttpResult reponse = transport.envoyerAvecToken(*client, request, m_operation, sourceEnvoi);
        if (!accepter(transport, reponse, resultat.pages + 1)) {
            echouer(reponse, resultat);
            return resultat;
        }
        JsonDocument page;
        if (!page.load(reponse.body)) {
            resultat.statut = Statut::ReponseIllisible;
            resultat.nombreHorsLimites = page.nombreHorsLimites();
            resultat.erreur = transport.journaliserIllisible(*client, request, page.lastError(), reponse.body,
                                                             m_operation, m_source);
            return resultat;
        }
        if (journalDonnees())
            transport.journaliserJson(page.emitIndented(DataModule::kLongueurMessageLog));
        ++resultat.pages;
        const Suite suite = lirePage(page);
        if (suite == Suite::ValeurIllisible) {
            resultat.statut = Statut::ValeurIllisible;
            return resultat;
        }

        // The next path replaces the current one, and the first request's query parameters are
        // dropped for every later page; an empty path marks the last page.
        request.path
            = BridgeTransport::BridgePathFromNextUri(page.stringOf(QStringLiteral("pagination.next_uri")));
        request.clearAllQueryParams();
        if (request.path.isEmpty()) {
            // On the last page, PlafondAtteint still means every row was read, so the walk is
            // Complet; PlafondDansPage left rows unread, so it is not.
            resultat.statut = suite == Suite::PlafondDansPage ? Statut::PlafondAtteint : Statut::Complet;
            return resultat;
        }
        // The reader hit its cap while more pages exist: stop, reported as a cut read.
        if (suite != Suite::Continuer) {
            resultat.statut = Statut::PlafondAtteint;
            return resultat;
        }
        // The loop check comes before the page limit, so a repeated path is reported as a loop
        // even when the limit is also reached.
        if (guard.dejaDemande(client->urlFor(request))) {
            resultat.statut = Statut::BoucleNextUri;
            resultat.erreur = guard.signalerBoucle(request.path);
            return resultat;
        }
        // With a limit of 3, noting the third page makes m_pages 3, so a fourth path stops the
        // walk here.
        if (guard.limiteAtteinte()) {
            resultat.statut = Statut::PagesMaxAtteintes;
            resultat.erreur = guard.signalerLimite(request.path);
            return resultat;
        }
    }
}
