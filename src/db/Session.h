#pragma once

#include <QString>

// Who works, and for which company: the user a login or a command run installed and the
// company of the installation. Changed only through the operations below, so each change
// of the session is one named step that can be found and tested.
class Session final
{
public:
    struct Utilisateur
    {
        int id = 0;
        QString login;
        QString nom;
        int niveau = 0;
        QString droits;
    };

    struct Societe
    {
        int id = 0;
        QString raison;
        // The company's Bridge user (external user id), empty before it is created.
        QString utilisateurTokenSoc;
        QString modePersistance = QStringLiteral("INCREMENTAL");
    };

    const Utilisateur &utilisateur() const { return m_utilisateur; }
    const Societe &societe() const { return m_societe; }

    // The login, a command run or the start installs its user.
    void ouvrir(Utilisateur utilisateur) { m_utilisateur = std::move(utilisateur); }
    // Rights read again from the users table, or withdrawn (level 0, no rights).
    void changerDroits(int niveau, QString droits);
    void retirerDroits() { changerDroits(0, {}); }

    void choisirSociete(Societe societe) { m_societe = std::move(societe); }
    void renommerSociete(QString raison) { m_societe.raison = std::move(raison); }
    void lierUtilisateurBridge(QString externalUserId);
    void changerModePersistance(QString mode) { m_societe.modePersistance = std::move(mode); }

    // Back to the state of a process that has read nothing yet.
    void vider();

private:
    Utilisateur m_utilisateur;
    Societe m_societe;
};
