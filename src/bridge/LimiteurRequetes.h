#pragma once

#include "bridge/LimitesDebit.h"

#include <QString>

#include <chrono>
#include <deque>
#include <map>

// Paces the requests of one process under the service's published limits: a sliding
// window of send times per counter (the application, each Bridge user's data requests,
// each user's token requests), and the wait budget of a run for refused requests.
class LimiteurRequetes final
{
public:
    using Horloge = std::chrono::steady_clock;
    using Instant = Horloge::time_point;

    // Which counters a request falls under. The application counter takes every request.
    struct Compteurs
    {
        QString utilisateur; // data requests made with this user's token
        QString jeton; // token requests for this user
    };

    // The wait before the next request, and the limit that imposes it.
    struct Attente
    {
        std::chrono::milliseconds duree{ 0 };
        QString limite; // "60 requêtes en 60 s (utilisateur X)"
    };

    bool configure() const { return m_configure; }
    void configurer(const LimitesDebit &limites);
    const LimitesDebit &limites() const { return m_limites; }

    Attente attenteAvant(const Compteurs &compteurs, Instant maintenant) const;
    void noter(const Compteurs &compteurs, Instant quand);

    // After the n-th refusal in a row without a usable Retry-After: until our own windows
    // free a place, or, when they say there is room, a growing wait up to a minute.
    std::chrono::milliseconds attenteApresRefus(const Compteurs &compteurs, int refus,
                                                Instant maintenant) const;

    // The wait budget for refused requests starts again with each synchronisation run.
    void nouveauRun() { m_attenteConsommee = std::chrono::milliseconds(0); }
    std::chrono::milliseconds budgetRestant() const;
    void consommer(std::chrono::milliseconds duree) { m_attenteConsommee += duree; }

private:
    struct Fenetre
    {
        const LimiteDebit *limite = nullptr;
        QString cle;
        QString libelle;
    };
    template <typename F> void pourChaqueFenetre(const Compteurs &compteurs, F &&f) const;
    std::chrono::milliseconds attentePour(const Fenetre &fenetre, Instant maintenant) const;

    LimitesDebit m_limites;
    bool m_configure = false;
    std::map<QString, std::deque<Instant>> m_envois;
    std::chrono::milliseconds m_attenteConsommee{ 0 };
};
