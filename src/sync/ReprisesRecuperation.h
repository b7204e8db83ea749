#pragma once

#include <QString>

#include <optional>

class DataModule;

// Accounts whose walk stopped at the row cap, and the filter the next run walks again:
// the rows changed since `since` (all of them when empty), less those already held. The
// service documents neither the order of its answer nor its date bounds, so nothing is
// assumed about where a cut walk stopped. Kept in T_REPRISES_RECUPERATION until a walk
// reads the account to its end.
class ReprisesRecuperation final
{
public:
    struct Reprise
    {
        QString since;
        QString dateLimite; // written by older versions, no longer read
    };

    explicit ReprisesRecuperation(DataModule &ADm) : m_dm(ADm) { }

    void EnsureTable();
    std::optional<Reprise> Lire(const QString &AAccountId);
    void Enregistrer(const QString &AAccountId, const QString &AIban, const Reprise &AReprise);
    void Effacer(const QString &AAccountId);

    // The earlier of two incremental points; an empty one (everything) is the earliest.
    static QString PlusAncien(const QString &A, const QString &B);

private:
    DataModule &m_dm;
};
