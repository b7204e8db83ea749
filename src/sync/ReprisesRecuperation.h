#pragma once

#include <QString>

#include <optional>

class DataModule;

// Accounts whose walk stopped at the row cap, and where the next run takes it up: the
// rows changed since `since` (all of them when empty) dated on or before `dateLimite`.
// The service answers newest first, so what a cut walk missed is older than the
// earliest row it read. Kept in T_REPRISES_RECUPERATION until a walk reaches the end.
class ReprisesRecuperation final
{
public:
    struct Reprise
    {
        QString since;
        QString dateLimite; // "yyyy-mm-dd"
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
