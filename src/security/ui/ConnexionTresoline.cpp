/*
 * Runs the start-up login on an open connection: it makes sure the user schema exists, asks for
 * the initial administrator when the store requires one, then shows the login dialog and hands
 * back the user it accepted. A closed connection, a cancelled dialog or a database error ends with
 * false and an emptied user.
 */
#include "security/ui/ConnexionTresoline.h"

#include "common/UserDialogs.h"
#include "common/ui/WindowStyle.h"
#include "company/IdentificationSociete.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "security/MorvaneSecurityUsers.h"
#include "security/ui/FormConnexionMorvane.h"
#include "security/ui/FormCreationAdminMorvane.h"

QString TConnexionTresoline::EmailSociete(DataModule &AConnection)
{
    return IdentificationSociete::EmailSociete(AConnection);
}

bool TConnexionTresoline::Executer(DataModule &AConnection, MorvaneUtilisateur &AUtilisateur)
{
    // Cleared first so that every false return leaves no user from an earlier call in
    // AUtilisateur.
    AUtilisateur = {};
    if (!AConnection.connectionOpen())
        return false;
    try {
        MorvaneSecurityUsers::EnsureSchema(AConnection);
        if (MorvaneSecurityUsers::AdministrateurInitialRequis(AConnection)) {
            TFormCreationAdminMorvane creation(nullptr, AConnection, EmailSociete(AConnection));
            WindowStyle::centreOn(&creation, nullptr);
            // Cancelling the administrator creation ends the start, so the login dialog is never
            // reached.
            if (creation.exec() != QDialog::Accepted)
                return false;
        }
    } catch (const DbError &e) {
        // Without the user store nobody can log in: say why, then the start ends.
        AConnection.LogOperation(QStringLiteral("CONNEXION"), e.message(), QStringLiteral("ECHEC"),
                                 QStringLiteral("Connexion"));
        AConnection.dialogs().error(QStringLiteral("Connexion Tresoline"), e.message());
        return false;
    }
    TFormConnexionMorvane connexion(nullptr, AConnection);
    WindowStyle::centreOn(&connexion, nullptr);
    if (connexion.exec() != QDialog::Accepted)
        return false;
    AUtilisateur = connexion.FUtilisateur;
    return true;
}
