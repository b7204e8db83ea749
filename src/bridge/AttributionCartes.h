#pragma once

#include <QString>

#include <map>
#include <vector>

class DataModule;

// Gives each card of a listing its pseudo-IBAN: the checking IBAN of its connection,
// "CB" and a rank. A card keeps the rank it was given once (its statements, T_COMPTES
// row and exports live under it), so a card that disappears never hands its rank to
// another card of the same connection. When the holder connects the bank again, the
// new connection's cards take over the ranks of the cards they replace: same checking
// IBAN and same name first, then in rank order among the cards left unmatched; the
// two ids then deliver to one pseudo-IBAN and the account-id reconciliation keeps one.
// Assignments are kept in T_CARTES_BRIDGE.
class AttributionCartes final
{
public:
    struct Carte
    {
        QString id;
        QString itemId;
        QString nom;
        QString ibanParent;
    };

    explicit AttributionCartes(DataModule &ADm) : m_dm(ADm) { }

    // The pseudo-IBAN of each card, in the order given; records the assignments.
    std::vector<QString> Attribuer(const std::vector<Carte> &ACartes);
    void EnsureTable();

    static QString PseudoIban(const QString &AIbanParent, int ARang);

private:
    struct Connue
    {
        QString accountId;
        QString itemId;
        QString nom;
        int rang = 0;
    };
    std::vector<Connue> connues(const QString &AIbanParent);
    void attribuerParent(const QString &AIbanParent, const std::vector<const Carte *> &ACartes,
                         std::map<const Carte *, int> &ARangs);
    void enregistrer(const Carte &ACarte, int ARang);

    DataModule &m_dm;
};
