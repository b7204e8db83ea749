/*
 * Loads every column of T_COMPTES in the dialect's order, by bank then IBAN. Through each row's
 * IBAN, it joins the description of a balance control that found a difference and the tooltip of a
 * connection to restore. The three per-row vectors grow together, one entry per row.
 */
#include "app/TableComptes.h"

#include "bridge/ConnexionsARetablir.h"

#include "db/DataModule.h"
#include "db/SqlDialecte.h"
#include "db/SqlQuery.h"
#include "export/ControleSoldes.h"

#include <QSqlRecord>

#include <map>

TableComptes TableComptes::Lire(DataModule &AConnection)
{
    TableComptes table;
    SqlQuery query(
        AConnection.UnConnection_dossier(),
        QStringLiteral("SELECT * FROM T_COMPTES ORDER BY ")
            + SqlDialecte::ordre(AConnection.UnConnection_dossier(), QStringLiteral("nom_banque, iban")));
    query.exec();
    const QSqlRecord record = query.raw().record();
    // Controls and connections are each read once and keyed by IBAN, so each row costs one map
    // lookup per kind.
    const std::map<QString, ControleSolde> controles = ControleSoldes(AConnection).DerniersControles();
    const std::map<QString, ConnexionsARetablir::Connexion> connexions
        = ConnexionsARetablir(AConnection).ParIban();
    for (int i = 0; i < record.count(); ++i)
        table.champs << record.fieldName(i);
    // Without an iban column, every row gets empty texts.
    const int colIban = static_cast<int>(table.champs.indexOf(QStringLiteral("iban")));
    while (query.next()) {
        const auto controle = colIban >= 0 ? controles.find(query.text(colIban)) : controles.end();
        // A control whose status is not kStatutEcart yields empty text, even for a known IBAN.
        table.ecartsSolde.push_back(controle != controles.end()
                                            && controle->second.statut == ControleSoldes::kStatutEcart
                                        ? ControleSoldes::Decrire(controle->second)
                                        : QString());
        const auto connexion = colIban >= 0 ? connexions.find(query.text(colIban)) : connexions.end();
        table.connexions.push_back(connexion != connexions.end() ? connexion->second.infobulle() : QString());
        std::vector<QVariant> ligne;
        ligne.reserve(static_cast<size_t>(table.champs.size()));
        for (int i = 0; i < table.champs.size(); ++i)
            ligne.push_back(query.value(i));
        table.lignes.push_back(std::move(ligne));
    }
    return table;
}
