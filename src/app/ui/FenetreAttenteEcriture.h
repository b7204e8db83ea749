#pragma once

#include "db/AttenteEcriture.h"

#include <QObject>
#include <QPointer>

class QProgressDialog;

// The desktop's AttenteEcriture: a save that meets the write lock of a synchronisation
// (or an export) waits as long as it lasts. The first second passes unseen, handling
// only events that are not the user's (no click re-enters a window); then an
// application-modal message says why and offers "Annuler", which makes the save fail
// with nothing written, and the other writes of that action (the log line of its error)
// give up at once.
class FenetreAttenteEcriture final : public AttenteEcriture
{
public:
    static constexpr std::chrono::milliseconds kDelaiAffichage{ 1000 };

    FenetreAttenteEcriture() = default;
    ~FenetreAttenteEcriture() override;
    FenetreAttenteEcriture(const FenetreAttenteEcriture &) = delete;
    FenetreAttenteEcriture &operator=(const FenetreAttenteEcriture &) = delete;

    bool patienter(std::chrono::milliseconds AEcoule) override;
    void terminer() override;

    static QString texteAttente();
    // The message while it is shown (tests).
    QProgressDialog *dialogue() const;

private:
    void afficher();

    QPointer<QProgressDialog> m_dialogue;
    bool m_annulee = false;
    bool m_abandon = false; // from a cancel until the event loop runs again
    bool m_curseur = false;
    QObject m_contexte; // of the reset of m_abandon, which must not outlive this
};
