/*
 * Implements the scripted loopback HTTP server. The constructor binds a kernel-chosen loopback
 * port and starts a thread in servir, which accepts one connection at a time, reads the request,
 * sends the next answer and closes the connection. script replaces the answer deque from the
 * fuzzing thread while suivante pops from the server thread; both hold m_verrou, which also guards
 * the stop flag set by the destructor. lireScript turns a fuzz input into at most 16 answers built
 * by reponse.
 */
#include "ServeurScripte.h"

#include "FuzzHome.h"

#include <QList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

// Reads a request: its header block, then as much body as its Content-Length says.
void lireRequete(int ASocket)
{
    // The request's content is ignored; the function only waits until the whole request has
    // arrived. It returns early after 5 s of silence or when the peer closes. For example, with
    // the header end at offset 100 and "Content-Length: 10", it stops once 114 bytes are read.
    // Without that header the expected body is 0 bytes.
    QByteArray recu;
    char tampon[4096];
    qsizetype finEntetes = -1;
    qsizetype attendu = -1;
    for (;;) {
        pollfd p{ ASocket, POLLIN, 0 };
        if (::poll(&p, 1, 5000) <= 0)
            return;
        const ssize_t n = ::recv(ASocket, tampon, sizeof tampon, 0);
        if (n <= 0)
            return;
        recu.append(tampon, n);
        if (finEntetes < 0) {
            finEntetes = recu.indexOf("\r\n\r\n");
            if (finEntetes < 0)
                continue;
            attendu = 0;
            // The header name is matched case-insensitively, and mid(15) skips the 15 characters
            // of "content-length:".
            for (const QByteArray &ligne : recu.left(finEntetes).split('\n')) {
                if (ligne.toLower().startsWith("content-length:"))
                    attendu = ligne.mid(15).trimmed().toLongLong();
            }
        }
        if (recu.size() - finEntetes - 4 >= attendu)
            return;
    }
}

// MSG_NOSIGNAL turns a client that closed early into an error return instead of a SIGPIPE that
// would end the fuzzer. Sending stops at the first failure.
void envoyerTout(int ASocket, const QByteArray &AOctets)
{
    qsizetype envoye = 0;
    while (envoye < AOctets.size()) {
        const ssize_t n = ::send(ASocket, AOctets.constData() + envoye,
                                 static_cast<size_t>(AOctets.size() - envoye), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        envoye += n;
    }
}

} // namespace

ServeurScripte::ServeurScripte()
{
    // Port 0 lets the kernel choose a free port, and getsockname then reads that port back. Any
    // failure aborts through fuzzEchec.
    m_ecoute = ::socket(AF_INET, SOCK_STREAM, 0);
    const int oui = 1;
    ::setsockopt(m_ecoute, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
    sockaddr_in adresse{};
    adresse.sin_family = AF_INET;
    adresse.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    adresse.sin_port = 0;
    socklen_t taille = sizeof adresse;
    if (::bind(m_ecoute, reinterpret_cast<sockaddr *>(&adresse), sizeof adresse) != 0
        || ::listen(m_ecoute, 16) != 0
        || ::getsockname(m_ecoute, reinterpret_cast<sockaddr *>(&adresse), &taille) != 0)
        fuzzEchec("ServeurScripte", QStringLiteral("no loopback socket"));
    m_port = ntohs(adresse.sin_port);
    // The thread starts only after m_port is known and the socket is listening.
    m_fil = std::thread([this] { servir(); });
}

// The stop flag is set under the lock that servir reads it under. servir wakes from poll at least
// every 200 ms and sees the flag, so join returns promptly.
ServeurScripte::~ServeurScripte()
{
    {
        std::lock_guard verrou(m_verrou);
        m_arret = true;
    }
    ::shutdown(m_ecoute, SHUT_RDWR);
    m_fil.join();
    ::close(m_ecoute);
}

QString ServeurScripte::url() const
{
    return QStringLiteral("http://127.0.0.1:") + QString::number(m_port);
}

void ServeurScripte::script(std::deque<QByteArray> AReponses)
{
    std::lock_guard verrou(m_verrou);
    m_reponses = std::move(AReponses);
}

QByteArray ServeurScripte::suivante()
{
    std::lock_guard verrou(m_verrou);
    if (m_reponses.empty())
        return reponse(200, {}, R"({"resources":[],"pagination":{"next_uri":null}})");
    QByteArray r = std::move(m_reponses.front());
    m_reponses.pop_front();
    return r;
}

void ServeurScripte::servir()
{
    for (;;) {
        pollfd p{ m_ecoute, POLLIN, 0 };
        // The 200 ms timeout bounds how long the destructor waits for the loop to notice m_arret.
        const int pret = ::poll(&p, 1, 200);
        {
            std::lock_guard verrou(m_verrou);
            if (m_arret)
                return;
        }
        if (pret <= 0)
            continue;
        const int client = ::accept(m_ecoute, nullptr, nullptr);
        if (client < 0)
            continue;
        lireRequete(client);
        // Exactly one answer per connection. Shutting down the write side marks the end of the
        // answer before the close.
        envoyerTout(client, suivante());
        ::shutdown(client, SHUT_WR);
        ::close(client);
    }
}

QByteArray ServeurScripte::reponse(int AStatut, const QByteArray &AEntetes, const QByteArray &ACorps)
{
    // The status number is printed exactly as given, with a fixed placeholder reason phrase.
    QByteArray r = "HTTP/1.1 " + QByteArray::number(AStatut) + " X\r\n";
    bool longueurDonnee = false;
    for (const QByteArray &ligne : AEntetes.split('\n')) {
        const QByteArray l = ligne.endsWith('\r') ? ligne.chopped(1) : ligne;
        if (l.isEmpty())
            continue;
        // If the script gives its own Content-Length or Transfer-Encoding, no computed length is
        // added. This lets an input send wrong lengths or chunked bodies.
        longueurDonnee = longueurDonnee || l.toLower().startsWith("content-length:")
            || l.toLower().startsWith("transfer-encoding:");
        r += l + "\r\n";
    }
    if (!longueurDonnee)
        r += "Content-Length: " + QByteArray::number(ACorps.size()) + "\r\n";
    // Announces the close that servir performs after each answer.
    r += "Connection: close\r\n\r\n";
    return r + ACorps;
}

std::deque<QByteArray> ServeurScripte::lireScript(const QByteArray &ATexte)
{
    std::deque<QByteArray> reponses;
    qsizetype debut = 0;
    // Using <= lets a trailing empty part after the final separator become an answer. fin + 5
    // skips the "\n@@@\n" separator.
    while (debut <= ATexte.size() && reponses.size() < 16) {
        qsizetype fin = ATexte.indexOf("\n@@@\n", debut);
        if (fin < 0)
            fin = ATexte.size();
        const QByteArray partie = ATexte.mid(debut, fin - debut);
        const qsizetype finStatut = partie.indexOf('\n');
        const QByteArray statutTexte = finStatut < 0 ? partie : partie.left(finStatut);
        bool nombre = false;
        int statut = statutTexte.trimmed().toInt(&nombre);
        // Text that is not a number, or a status outside 100–999, falls back to 200.
        if (!nombre || statut < 100 || statut > 999)
            statut = 200;
        QByteArray reste = finStatut < 0 ? QByteArray() : partie.mid(finStatut + 1);
        QByteArray entetes;
        // For example, "404\nA: b\n\n{}" gives status 404, headers "A: b" and body "{}", while
        // "200\n{}" has no empty line, so "{}" is all body. A leading newline means no headers,
        // and only that newline is dropped.
        const qsizetype finEntetes = reste.startsWith('\n') ? 0 : reste.indexOf("\n\n");
        if (finEntetes == 0) {
            reste = reste.mid(1);
        } else if (finEntetes > 0) {
            entetes = reste.left(finEntetes);
            reste = reste.mid(finEntetes + 2);
        }
        reponses.push_back(reponse(statut, entetes, reste));
        debut = fin + 5;
    }
    return reponses;
}
