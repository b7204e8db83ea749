#pragma once

#include <QByteArray>
#include <QString>

#include <deque>
#include <mutex>
#include <thread>

// A loopback HTTP server that answers each request with the next scripted answer, as
// written (status line, headers, body), and then closes the connection; once the script
// is spent it answers with an empty last page. Lets the real client (libcurl, the
// transport, the page walk) meet any answer a fuzz input describes.
class ServeurScripte final
{
public:
    ServeurScripte();
    ~ServeurScripte();
    ServeurScripte(const ServeurScripte &) = delete;
    ServeurScripte &operator=(const ServeurScripte &) = delete;

    // "http://127.0.0.1:port"
    QString url() const;
    // Replaces the script.
    void script(std::deque<QByteArray> AReponses);

    // An answer: status, the header lines given (each ended here with CR LF), a
    // Content-Length unless one is given, and the body.
    static QByteArray reponse(int AStatut, const QByteArray &AEntetes, const QByteArray &ACorps);

    // The fuzz input's script: answers separated by a line "@@@"; each is a status line
    // (a number, 200 when it is not one), header lines up to an empty line, then the body
    // (a part without an empty line is all body).
    static std::deque<QByteArray> lireScript(const QByteArray &ATexte);

private:
    void servir();
    QByteArray suivante();

    int m_ecoute = -1;
    int m_port = 0;
    bool m_arret = false;
    std::mutex m_verrou;
    std::deque<QByteArray> m_reponses;
    std::thread m_fil;
};
