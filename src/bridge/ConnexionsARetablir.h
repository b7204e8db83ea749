#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class DataModule;

// Bank connections whose accounts cannot be read until their holder (or the bank) acts,
// from the state the account listing keeps on T_COMPTES: the item's status when it is
// not OK, or an account whose last refresh failed. Named in every run until fixed.
class ConnexionsARetablir final
{
public:
    // What brings the connection back.
    enum class Action {
        Reauthentifier, // strong authentication asked again (1010)
        CorrigerIdentifiants, // credentials refused (402)
        AgirSurSiteBanque, // an action on the bank's own site (429, 430)
        ValiderComptesPro, // pro accounts to validate (1100)
        Attendre, // the bank or the service must come back (1003, 1007...)
    };

    struct Connexion
    {
        QString itemId;
        QString banque;
        QStringList ibans;
        std::optional<int> statut; // the item's status; empty when only an account failed
        QString info; // status_code_info
        QString description; // status_code_description

        Action action() const { return ActionPour(statut); }
        // The service's reason, as it gave it.
        QString raison() const;
        // One line for the log and the report mail.
        QString ligne() const;
        // The accounts grid's tooltip.
        QString infobulle() const;
    };

    explicit ConnexionsARetablir(DataModule &dm) : m_dm(dm) { }

    // -2 and -3: a connection just added or whose credentials were just changed, still
    // being refreshed by the service; nothing for anyone to do.
    static bool StatutOk(int statut) { return statut == 0 || statut == -2 || statut == -3; }
    static Action ActionPour(std::optional<int> statut);
    static QString TexteAction(Action action);
    // Where the program sends a renewal link from.
    static QString TexteLienRenouvellement();

    // Database errors propagate (DbError); empty when the state columns are missing.
    std::vector<Connexion> Lire() const;
    // The connection of each IBAN that has one.
    std::map<QString, Connexion> ParIban() const;

private:
    DataModule &m_dm;
};
