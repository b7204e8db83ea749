/*
 * Stores the client name typed in the account grid into T_COMPTES along with a modification stamp.
 * The outcome goes to the operations log under COMPTES, tagged with the caller's source.
 */
#include "company/ClientCompte.h"

#include "db/DataModule.h"
#include "db/SqlQuery.h"

#include <QDateTime>

bool ClientCompte::Renseigner(DataModule &AConnection, const QVariant &ACompteId, const QString &ANom,
                              const QString &ASource, QString &AErreur)
{
    AErreur.clear();
    const QDateTime now = AConnection.now();
    // The name is stored as given, not trimmed. The date and time are formatted inline as
    // yyyy-MM-dd and HH:mm:ss, and the current login is stamped. numRowsAffected tells whether
    // compte_id still matched a row.
    const int lignes
        = SqlQuery(
              AConnection.UnConnection_dossier(),
              QStringLiteral(
                  "UPDATE T_COMPTES SET   client_raison_sociale = :client_raison_sociale,   "
                  "date_modification = :date_modification,   heure_modification = :heure_modification,   "
                  "user_modification = :user_modification WHERE compte_id = :compte_id"))
              .bind(QStringLiteral(":client_raison_sociale"), ANom)
              .bind(QStringLiteral(":date_modification"), now.date().toString(QStringLiteral("yyyy-MM-dd")))
              .bind(QStringLiteral(":heure_modification"), now.time().toString(QStringLiteral("HH:mm:ss")))
              .bind(QStringLiteral(":user_modification"), AConnection.user_courant_login())
              .bind(QStringLiteral(":compte_id"), ACompteId)
              .exec()
              .numRowsAffected();
    // Zero rows is the only failure reported through AErreur, and it is also logged with status
    // ECHEC.
    if (lignes < 1) {
        // Removed by a synchronisation or another workstation since the grid was shown.
        AErreur = QStringLiteral("Compte introuvable (compte_id=") + ACompteId.toString()
            + QStringLiteral(") : la liste des comptes a change, actualisez-la.");
        AConnection.LogOperation(QStringLiteral("COMPTES"), AErreur, QStringLiteral("ECHEC"), ASource);
        return false;
    }
    // The success log names the account and the new name, as in "compte_id=12 : " followed by the
    // name.
    AConnection.LogOperation(QStringLiteral("COMPTES"),
                             QStringLiteral("Nom société/client renseigné pour compte_id=")
                                 + ACompteId.toString() + QStringLiteral(" : ") + ANom,
                             QStringLiteral("OK"), ASource);
    return true;
}
