/*
 * Each change replaces only the fields it names; vider puts both records back to their defaults.
 */
#include "db/Session.h"

void Session::changerDroits(int niveau, QString droits)
{
    m_utilisateur.niveau = niveau;
    m_utilisateur.droits = std::move(droits);
}

void Session::lierUtilisateurBridge(QString externalUserId)
{
    m_societe.utilisateurTokenSoc = std::move(externalUserId);
}

void Session::vider()
{
    m_utilisateur = Utilisateur();
    m_societe = Societe();
}
