#pragma once

#include "db/DataModule.h"
#include "security/RegistreUtilisateurs.h"

// Saves a new level-7 user as the users window does; false with the reason in AMessage.
inline bool enregistrerUtilisateurExemple(DataModule &dm, QString &AMessage)
{
    FicheUtilisateur fiche;
    fiche.login = QStringLiteral("MARTIN");
    fiche.nom = QStringLiteral("Claire Martin");
    fiche.email = QStringLiteral("claire.martin@lefevre.test");
    fiche.motDePasse = QStringLiteral("Compta-2024!x");
    fiche.niveau = 7;
    RegistreUtilisateurs::Champ champ;
    return RegistreUtilisateurs::Enregistrer(dm, fiche, dm.user_courant_login(), AMessage, champ);
}
