#pragma once

#include <QString>

#include <chrono>

// How many requests the service accepts in a sliding window.
struct LimiteDebit
{
    int requetes = 0;
    std::chrono::milliseconds fenetre{ 0 };

    bool active() const { return requetes > 0 && fenetre.count() > 0; }
};

// The request limits the service publishes, and how long a run may wait for refused
// requests. The defaults are the production ones; TRESOLINE_BRIDGE_LIMITES overrides them
// ("utilisateur=60/60,jetons=10/60,application=2000/300,attente=900", seconds; "aucune"
// turns pacing off, for measurements against the simulator: "aucune,attente=60").
struct LimitesDebit
{
    LimiteDebit utilisateur{ 60, std::chrono::seconds(60) };
    LimiteDebit jetons{ 10, std::chrono::seconds(60) };
    LimiteDebit application{ 2000, std::chrono::seconds(300) };
    // Total wait for requests refused with 429 within one synchronisation run.
    std::chrono::milliseconds budgetAttente = std::chrono::minutes(15);

    static LimitesDebit aucune();
    // Reads the text over the defaults; false with a French message when a part is unreadable.
    static bool lire(const QString &texte, LimitesDebit &limites, QString &erreur);
};
