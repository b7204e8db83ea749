#pragma once

#include "bridge/HttpRequest.h"
#include "bridge/RecuperationResultat.h"

#include <QString>

#include <functional>

class BridgeTransport;
class DataModule;
class JsonDocument;
struct HttpResult;

// The one walk over Bridge's pages: connects, sends the first request with its query,
// then follows pagination.next_uri (query cleared) until the last page, bounded by
// PageLoopGuard (repeated page, page limit). Sending goes through
// BridgeTransport::envoyerAvecToken, so pacing, retries and the renewal of a refused
// token apply to every page; a request without a token is sent as it is.
class ParcoursPages final
{
public:
    // What the reader of a page tells the walk.
    enum class Suite {
        Continuer, // every row of the page was taken: follow the next page, if any
        PlafondAtteint, // the row cap came with the page's last row: stop unless it was the last page
        PlafondDansPage, // the row cap left rows of this page unread: stop, the read is cut
        ValeurIllisible, // a row could not be read: stop now, the reader logged why
    };
    using LecturePage = std::function<Suite(JsonDocument &page)>;
    // French text of a failed answer (or refused connection) for the walk's log line;
    // page is the number of the page asked for.
    using TexteEchec
        = std::function<QString(RecuperationResultat::Statut statut, const HttpResult &reponse, int page)>;

    // operation and source: those of the stops, the unreadable answers and, for a walk
    // logging its own failures, of every line.
    ParcoursPages(DataModule &dm, QString operation, QString source);

    // Lowers the settings' page limit to the walk's own bound.
    ParcoursPages &pagesMax(int APagesMax);
    // By default the walk writes the log lines of a data request: each answer through
    // BridgeTransport::journaliserReponse, each page's JSON, the sending waits without
    // a source. Given texts, it logs only failures, with them, under its operation and
    // source ("ECHEC").
    ParcoursPages &journaliserEchecs(TexteEchec texte);

    // Walks every page from request, handing each parsed page to lirePage. The outcome
    // holds the pages read and, for a failure, its status, HTTP status and French text
    // (the body of an answer of 400 or more, else the transfer's error text). Rows and
    // dates are the reader's to count.
    RecuperationResultat parcourir(HttpRequest request, const LecturePage &lirePage) const;

private:
    // Logs the answer as the walk's journal asks; true when it carries a page.
    bool accepter(BridgeTransport &transport, const HttpResult &reponse, int page) const;
    static RecuperationResultat::Statut statutEchec(const HttpResult &reponse);
    static void echouer(const HttpResult &reponse, RecuperationResultat &resultat);
    bool journalDonnees() const { return !m_texteEchec; }

    DataModule &m_dm;
    QString m_operation;
    QString m_source;
    int m_pagesMax = 0;
    TexteEchec m_texteEchec;
};
