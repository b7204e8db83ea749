#pragma once

#include <QString>

// The company's Bridge user id, as the service accepts it for external_user_id: 1 to 128
// letters without accents, digits, "-" and "_". Checked where it is typed (windows,
// tresoline-init) and before any request carries it, so an id the service would refuse
// never reaches it.
class IdentifiantUtilisateurBridge final
{
public:
    IdentifiantUtilisateurBridge() = delete;

    static constexpr int kLongueurMax = 128;

    // Trimmed and upper-cased, as the company keeps it.
    static QString normaliser(const QString &AIdentifiant);
    // Whether the id, trimmed, is one the service accepts (also once upper-cased).
    static bool valide(const QString &AIdentifiant);
    // The one message that says what is allowed, naming the id refused.
    static QString messageInvalide(const QString &AIdentifiant);
    // True when valid; otherwise false with messageInvalide in AErreur.
    static bool verifier(const QString &AIdentifiant, QString &AErreur);
};
