/*
 * Turns the connection state kept on T_COMPTES into connections to restore, grouped by item, each
 * with its service reason, the action that restores it and French texts for the log, the report
 * and the grid tooltip. Lire reads and groups the rows, and ParIban indexes that same result by
 * IBAN. Every text is derived from a Connexion's status through ActionPour and TexteAction, so one
 * status always yields the same advice.
 */
#include "bridge/ConnexionsARetablir.h"

#include "db/DataModule.h"
#include "db/SqlDialecte.h"
#include "db/SqlQuery.h"

namespace {

// The account listing appends this suffix to a card's bank name; Lire removes it so the connection
// names the bank alone.
const QString kSuffixeCarte = QStringLiteral(" / CARTE");

} // namespace

ConnexionsARetablir::Action ConnexionsARetablir::ActionPour(std::optional<int> statut)
{
    // No status means only an account refresh failed and the service asked for nothing specific,
    // so the advice is to wait. Any status not listed below, such as 1003, gives the same.
    if (!statut)
        return Action::Attendre;
    switch (*statut) {
    case 1010:
        return Action::Reauthentifier;
    case 402:
        return Action::CorrigerIdentifiants;
    case 429:
    case 430:
        return Action::AgirSurSiteBanque;
    case 1100:
        return Action::ValiderComptesPro;
    default:
        return Action::Attendre;
    }
}

QString ConnexionsARetablir::TexteAction(Action action)
{
    switch (action) {
    case Action::Reauthentifier:
        return QStringLiteral("le titulaire doit s'authentifier de nouveau aupres de sa banque : lui envoyer "
                              "un lien de renouvellement");
    case Action::CorrigerIdentifiants:
        return QStringLiteral(
            "le titulaire doit corriger ses identifiants bancaires : lui envoyer un lien de "
            "renouvellement");
    case Action::AgirSurSiteBanque:
        return QStringLiteral(
            "le titulaire doit se connecter au site de sa banque et y faire l'action demandee "
            "(conditions a accepter, mot de passe a changer...)");
    case Action::ValiderComptesPro:
        return QStringLiteral("le titulaire doit valider ses comptes professionnels : lui envoyer un lien de "
                              "renouvellement");
    case Action::Attendre:
        break;
    }
    // Attendre, and any value the switch does not name, ends here with the waiting text.
    return QStringLiteral("attendre que la banque retablisse l'acces, rien a faire pour le titulaire ; "
                          "si cela dure, lui envoyer un lien de renouvellement");
}

QString ConnexionsARetablir::TexteLienRenouvellement()
{
    return QStringLiteral("Un lien de renouvellement qui conserve la connexion (memes comptes, memes "
                          "operations) s'envoie depuis Tresoline : selectionner le compte dans la fenetre "
                          "principale puis \"Ajouter cpte bancaire\".");
}

// Example: statut 402 with info X and description Y gives "statut 402 X : Y"; an empty part is
// left out together with its separator.
QString ConnexionsARetablir::Connexion::raison() const
{
    if (!statut)
        return QStringLiteral("derniere mise a jour du compte en echec");
    QString texte = QStringLiteral("statut ") + QString::number(*statut);
    if (!info.isEmpty())
        texte += QLatin1Char(' ') + info;
    if (!description.isEmpty())
        texte += QStringLiteral(" : ") + description;
    return texte;
}

QString ConnexionsARetablir::Connexion::ligne() const
{
    // The connection's IBANs are joined with ", ", and the advice comes from its status through
    // action().
    return QStringLiteral("[CONNEXION A RETABLIR] Banque=") + banque + QStringLiteral(" | IBAN=")
        + ibans.join(QStringLiteral(", ")) + QStringLiteral(" | item=") + itemId + QStringLiteral(" | motif=")
        + raison() + QStringLiteral(" | a faire : ") + TexteAction(action());
}

QString ConnexionsARetablir::Connexion::infobulle() const
{
    return QStringLiteral("Connexion a retablir (") + raison()
        + QStringLiteral(") : comptes non synchronises, leurs ecritures deja enregistrees sont conservees.\n")
        + QStringLiteral("A faire : ") + TexteAction(action());
}

std::vector<ConnexionsARetablir::Connexion> ConnexionsARetablir::Lire() const
{
    std::vector<Connexion> connexions;
    const QString table = QStringLiteral("T_COMPTES");
    // Returns an empty list instead of querying when the connection is closed or either state
    // column is absent.
    if (!m_dm.connectionOpen() || !m_dm.dossier_champsexists(table, QStringLiteral("connexion_statut"))
        || !m_dm.dossier_champsexists(table, QStringLiteral("connexion_rafraichissement")))
        return connexions;
    // Selects the rows with a non-zero status or a last refresh of "failed" in any case. COALESCE
    // turns null item, bank and status texts into empty ones, and the ordering clause is built by
    // SqlDialecte for the dossier's connection.
    SqlQuery query(m_dm.UnConnection_dossier(),
                   QStringLiteral("SELECT COALESCE(item_id_bridge, ''), COALESCE(nom_banque, ''), iban, "
                                  "connexion_statut, COALESCE(connexion_statut_info, ''), "
                                  "COALESCE(connexion_statut_description, '') FROM T_COMPTES "
                                  "WHERE (connexion_statut IS NOT NULL AND connexion_statut <> 0) "
                                  "OR LOWER(COALESCE(connexion_rafraichissement, '')) = 'failed' "
                                  "ORDER BY ")
                       + SqlDialecte::ordre(m_dm.UnConnection_dossier(), QStringLiteral("nom_banque, iban")));
    query.exec();
    // Maps an item id, or "iban:" plus the IBAN, to the index of its connection in connexions, so
    // an item's rows merge into one entry kept in first-seen order.
    std::map<QString, std::size_t> parItem;
    while (query.next()) {
        const QString item = query.text(0).trimmed();
        const QString iban = query.text(2).trimmed();
        // Accounts of no known item are named one by one.
        const QString cle = item.isEmpty() ? QStringLiteral("iban:") + iban : item;
        auto found = parItem.find(cle);
        if (found == parItem.end()) {
            found = parItem.emplace(cle, connexions.size()).first;
            // A new connection starts with its item id only; its IBANs, bank and status are filled
            // from its rows.
            connexions.push_back({ item, {}, {}, std::nullopt, {}, {} });
        }
        Connexion &c = connexions[found->second];
        c.ibans.append(iban);
        // A card's bank is its checking account's, with a suffix.
        QString banque = query.text(1).trimmed();
        if (banque.endsWith(kSuffixeCarte))
            banque.chop(kSuffixeCarte.size());
        // The first non-empty bank name among an item's rows is kept.
        if (c.banque.isEmpty())
            c.banque = banque;
        // A row with a non-zero status overwrites the status, info and description, so of an
        // item's rows the last such row in query order wins. A connection whose rows were selected
        // only for a failed refresh keeps an empty statut.
        if (!query.value(3).isNull() && query.value(3).toInt() != 0) {
            c.statut = query.value(3).toInt();
            c.info = query.text(4).trimmed();
            c.description = query.text(5).trimmed();
        }
    }
    return connexions;
}

std::map<QString, ConnexionsARetablir::Connexion> ConnexionsARetablir::ParIban() const
{
    std::map<QString, Connexion> parIban;
    for (const Connexion &c : Lire()) {
        // emplace keeps the first connection met for an IBAN listed twice; each connection is
        // copied once for each of its IBANs.
        for (const QString &iban : c.ibans)
            parIban.emplace(iban, c);
    }
    return parIban;
}
