#pragma once

#include "company/CompteSelectionne.h"

#include <QString>

class DataModule;
class LienBridgeVue;

// The main window's "Ajouter cpte bancaire": checks the preconditions, has the owner
// chosen, asks Bridge for a connect session addressed to the owner (for the selected
// account's connection when the user chooses to renew it), mails its link
// and records the outcome. Once Bridge has answered with success the outcome (no
// link, mail failed, mail sent) is always recorded with Bridge's answer.
// Database errors propagate (DbError) to the window's action guard.
class CreationLienBridge final
{
public:
    CreationLienBridge() = delete;

    enum class Resultat {
        Refuse,          // level below 9
        Annule,          // a precondition failed or the owner was not chosen
        EchecBridge,     // no session: connection, transfer or error status
        LienIntrouvable, // session created, no link in the answer (recorded "ECHEC")
        MailEchoue,      // link found, mail failed (recorded "ECHEC")
        Envoye,          // link mailed (recorded "OK")
    };

    static QString TitreMessages() { return QStringLiteral("Ajouter cpte bancaire"); }
    static QString CheminSession() { return QStringLiteral("/v3/aggregation/connect-sessions"); }

    static Resultat EnvoyerLienConnexion(DataModule &ADataModule, LienBridgeVue &AVue);

    // A link that renews the selected account's connection (same item, same account and
    // operation ids) instead of creating another one.
    struct Renouvellement
    {
        qint64 itemId = 0;   // 0: nothing to renew
        bool forcer = false; // the consent is ending: authenticate again at once
        QString motif;       // French, for the question and the records
    };
    // Offered when the account's consent ends within the consent alerts' days (or has
    // ended) or its connection needs its holder. Database errors propagate (DbError).
    static Renouvellement RenouvellementPropose(DataModule &ADataModule, const QString &AIban);

    // Proposed owner: client e-mail, else the bank contact's; client name, else the bank contact's.
    static void ProprietairePropose(const CompteSelectionne &ACompte, QString &ANom, QString &AEmail);
    // First non-empty trimmed text among "url", "redirect_url", "connect_url",
    // "session.url" and "resource.url"; empty when none or not JSON.
    static QString ExtraireLien(const QByteArray &AReponse);
};
