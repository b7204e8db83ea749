#pragma once

#include "db/DataModule.h"

// Puts another login on the session user, as if that user had logged in with the same
// level and rights; what the test does not name is kept.
inline void ouvrirSessionSous(DataModule &dm, const QString &login)
{
    Session::Utilisateur utilisateur = dm.session().utilisateur();
    utilisateur.login = login;
    dm.session().ouvrir(std::move(utilisateur));
}
