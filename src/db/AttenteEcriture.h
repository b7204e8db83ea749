#pragma once

#include <chrono>

// What a process does while one of its statements waits for the write lock another
// connection holds (a synchronisation's transaction, an export's marking, another
// workstation's save). The desktop shows a message with a cancel button and waits as
// long as the user lets it; without one (command modes) the wait gives up after
// VerrouEcriture::kDelaiSansAttente, as SQLite's busy timeout did.
class AttenteEcriture
{
public:
    virtual ~AttenteEcriture() = default;

    // Called between tries with the time waited so far. False stops waiting: the
    // statement then fails with VerrouEcriture::texteAnnulation() and writes nothing.
    virtual bool patienter(std::chrono::milliseconds AEcoule) = 0;
    // The wait is over: the lock was obtained or the wait was stopped.
    virtual void terminer() = 0;

protected:
    AttenteEcriture() = default;
    AttenteEcriture(const AttenteEcriture &) = default;
    AttenteEcriture &operator=(const AttenteEcriture &) = default;
};
