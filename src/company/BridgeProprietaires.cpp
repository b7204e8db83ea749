/*
 * Reads and writes the owners register and the log of sent links through the data module's folder
 * connection. Every entry point except ChargerListe calls EnsureTable before its query.
 * SauverCourant uses ProprietaireDeLAdresse to find an owner by address whatever its letter case.
 * It then either inserts a row and reads back the new id, or updates the existing row. Dates and
 * times are written with FrenchFormat's SQL formats, and owner writes stamp the user as SYSTEM.
 */
#include "company/BridgeProprietaires.h"

#include "common/FrenchFormat.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/SchemaSql.h"
#include "db/SqlDialecte.h"
#include "db/SqlQuery.h"

bool BridgeProprietaires::ProprietaireDeLAdresse(DataModule &AConnection, const QString &AEmail,
                                                 Proprietaire &AProprietaire)
{
    // The output is reset first, so every false return leaves a default owner.
    AProprietaire = Proprietaire();
    const QString email = AEmail.trimmed();
    // A blank address or a closed connection skips the query and reports not found.
    if (email.isEmpty() || !AConnection.connectionOpen())
        return false;
    EnsureTable(AConnection);
    // lower() on both sides makes the match ignore letter case, and LIMIT 1 keeps one row even if
    // several differ only in case.
    SqlQuery query(AConnection.UnConnection_dossier(),
                   QStringLiteral("SELECT proprietaire_id, nom, email, telephone, observation FROM "
                                  "T_PROPRIETAIRES_COMPTES WHERE lower(email) = lower(:email) LIMIT 1"));
    query.bind(QStringLiteral(":email"), email).exec();
    if (!query.next())
        return false;
    // This is positional initialisation, so the SELECT's column order must follow Proprietaire's
    // member order.
    AProprietaire = { query.value(0).toInt(), query.text(1), query.text(2), query.text(3), query.text(4) };
    return true;
}

void BridgeProprietaires::EnsureTable(DataModule &AConnection)
{
    if (!AConnection.connectionOpen())
        return;
    AConnection.AssurerTable(SchemaSql::tableProprietaires());
    AConnection.AssurerTable(SchemaSql::tableEnvoisLiens());
}

std::vector<Proprietaire> BridgeProprietaires::ChargerListe(DataModule &AConnection)
{
    std::vector<Proprietaire> liste;
    // Rows are read by position, so the first five selected columns must stay in Proprietaire's
    // member order. SqlDialecte::ordre builds the ORDER BY text for this connection.
    SqlQuery query(
        AConnection.UnConnection_dossier(),
        QStringLiteral(
            "SELECT proprietaire_id, CAST(nom AS VARCHAR(200)) AS nom, CAST(email AS VARCHAR(120)) "
            "AS email, CAST(telephone AS VARCHAR(50)) AS telephone, CAST(observation AS "
            "VARCHAR(255)) AS observation, actif FROM T_PROPRIETAIRES_COMPTES WHERE actif = 1 "
            "ORDER BY ")
            + SqlDialecte::ordre(AConnection.UnConnection_dossier(), QStringLiteral("nom, email")));
    query.exec();
    while (query.next())
        liste.push_back({query.value(0).toInt(), query.text(1), query.text(2), query.text(3), query.text(4)});
    return liste;
}

bool BridgeProprietaires::SauverCourant(DataModule &AConnection, const Proprietaire &ACourant,
                                        Proprietaire &ASelection, QString &AMessage)
{
    // Validation runs before any database access. A name is required, and the address only has to
    // contain '@'.
    AMessage.clear();
    const QString nom = ACourant.Nom.trimmed();
    const QString email = ACourant.Email.trimmed();
    if (nom.isEmpty()) {
        AMessage = QStringLiteral("Le nom du client ou de la societe est obligatoire.");
        return false;
    }
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) {
        AMessage = QStringLiteral("Email obligatoire et valide.");
        return false;
    }
    QString telephone = ACourant.Telephone.trimmed();
    QString observation = ACourant.Observation.trimmed();
    try {
        EnsureTable(AConnection);
        int id = ACourant.ProprietaireId;
        Proprietaire stocke;
        // connu is the id of the owner who already holds this address in any letter case, or 0
        // when none does.
        const int connu = ProprietaireDeLAdresse(AConnection, email, stocke) ? stocke.ProprietaireId : 0;
        if (id < 1 && connu > 0) {
            // A new entry with a known address updates that owner; what the entry
            // leaves empty keeps the stored value instead of blanking it.
            id = connu;
            if (telephone.isEmpty())
                telephone = stocke.Telephone.trimmed();
            if (observation.isEmpty())
                observation = stocke.Observation.trimmed();
        }
        // Example: editing owner 5 to an address held by owner 8 gives id 5 and connu 8, and is
        // refused. Editing owner 5 with its own address gives connu 5 and passes.
        if (id > 0 && connu > 0 && connu != id) {
            // The unique index would let the same address in another letter case through.
            AMessage = QStringLiteral("Cet email est deja celui d'un autre proprietaire.");
            return false;
        }
        const QDateTime now = AConnection.now();
        const QString date = FrenchFormat::sqlDate(now.date());
        const QString heure = FrenchFormat::sqlTime(now.time());
        const QSqlDatabase &db = AConnection.UnConnection_dossier();
        // At this point id < 1 means an address that no stored owner holds.
        if (id < 1) {
            SqlQuery insertion(
                db,
                QStringLiteral("INSERT INTO T_PROPRIETAIRES_COMPTES (nom, email, telephone, observation, "
                               "actif, date_creation, heure_creation, user_creation) VALUES (:nom, "
                               ":email, :tel, :obs, 1, :dcre, :hcre, :user) RETURNING proprietaire_id"));
            insertion.bind(QStringLiteral(":nom"), nom)
                .bind(QStringLiteral(":email"), email)
                .bind(QStringLiteral(":tel"), telephone)
                .bind(QStringLiteral(":obs"), observation)
                .bind(QStringLiteral(":dcre"), date)
                .bind(QStringLiteral(":hcre"), heure)
                .bind(QStringLiteral(":user"), QStringLiteral("SYSTEM"))
                .exec();
            // The new key comes from the RETURNING clause; when no row comes back, id is 0.
            id = insertion.next() ? insertion.value(0).toInt() : 0;
        } else {
            // The update also sets actif=1. ProprietaireDeLAdresse finds inactive owners too, so
            // saving one of them reactivates it.
            SqlQuery(db, QStringLiteral("UPDATE T_PROPRIETAIRES_COMPTES SET nom=:nom, email=:email, telephone=:tel, "
                                        "observation=:obs, actif=1, date_modification=:dmod, heure_modification=:hmod, "
                                        "user_modification=:user WHERE proprietaire_id=:id"))
                .bind(QStringLiteral(":nom"), nom)
                .bind(QStringLiteral(":email"), email)
                .bind(QStringLiteral(":tel"), telephone)
                .bind(QStringLiteral(":obs"), observation)
                .bind(QStringLiteral(":dmod"), date)
                .bind(QStringLiteral(":hmod"), heure)
                .bind(QStringLiteral(":user"), QStringLiteral("SYSTEM"))
                .bind(QStringLiteral(":id"), id)
                .exec();
        }
        // ASelection holds the trimmed values that were stored, including a telephone or
        // observation taken over from the stored owner.
        ASelection = {id, nom, email, telephone, observation};
        return true;
    } catch (const DbError &e) {
        AMessage = e.message();
        return false;
    }
}

void BridgeProprietaires::JournaliserLien(DataModule &AConnection, int AProprietaireId, const QString &ANom,
                                          const QString &AEmail, const QString &ALienBridge,
                                          const QString &AJsonReponse, const QString &AResultat,
                                          const QString &AMessage)
{
    // Without a connection nothing is recorded. Database errors from the insert are not caught
    // here.
    if (!AConnection.connectionOpen())
        return;
    EnsureTable(AConnection);
    const QDateTime now = AConnection.now();
    SqlQuery(AConnection.UnConnection_dossier(),
             QStringLiteral("INSERT INTO T_ENVOIS_LIENS_BRIDGE (proprietaire_id, nom, email, lien_bridge, json_reponse, "
                            "date_envoi, heure_envoi, resultat, message) VALUES (:pid, :nom, :email, :lien, :json, "
                            ":date_envoi, :heure_envoi, :res, :msg)"))
        .bind(QStringLiteral(":pid"), AProprietaireId)
        .bind(QStringLiteral(":nom"), ANom)
        .bind(QStringLiteral(":email"), AEmail)
        .bind(QStringLiteral(":lien"), ALienBridge)
        .bind(QStringLiteral(":json"), AJsonReponse)
        .bind(QStringLiteral(":date_envoi"), FrenchFormat::sqlDate(now.date()))
        .bind(QStringLiteral(":heure_envoi"), FrenchFormat::sqlTime(now.time()))
        .bind(QStringLiteral(":res"), AResultat)
        .bind(QStringLiteral(":msg"), AMessage)
        .exec();
}
