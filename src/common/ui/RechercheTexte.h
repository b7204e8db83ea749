#pragma once

#include <QString>
#include <QStringList>

// The searches the user types over lists (accounts, account choosers): case, accents
// and spaces are ignored, every word typed must appear.
class RechercheTexte final
{
public:
    explicit RechercheTexte(const QString &ASaisie);

    bool vide() const { return m_mots.isEmpty(); }
    // Whether every word typed appears in one of the texts.
    bool trouveDans(const QStringList &ATextes) const;

    // Lower case, without accents or spaces: "Société Générale" gives "societegenerale".
    static QString normaliser(const QString &ATexte);

private:
    QStringList m_mots;
};
