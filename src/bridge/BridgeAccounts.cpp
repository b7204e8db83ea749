/*
 * Reads the aggregation API's account list page by page, fills the in-memory account table and
 * mirrors the accounts into T_COMPTES. liste_compte drives the run: it collects every page into
 * CompteRecu values and maps each connection item to its checking IBAN and bank name. It then gets
 * card pseudo-IBANs from AttributionCartes, builds one table row per retained account and writes
 * that row through SyncCompteVersBase. After the loop it records refresh statuses, updates consent
 * end dates and connection states from the items endpoint, and exports the sorted table to a CSV
 * file. VerifierExpirationConsentements reads those consent dates to produce alert lines.
 */
#include "bridge/BridgeAccounts.h"

#include "bridge/AttributionCartes.h"
#include "bridge/BridgeState.h"
#include "bridge/BridgeTransport.h"
#include "bridge/ConnexionsARetablir.h"
#include "bridge/JsonDocument.h"
#include "bridge/LectureSolde.h"
#include "bridge/ParcoursPages.h"
#include "common/AtomicFile.h"
#include "common/FrenchFormat.h"
#include "db/DataModule.h"
#include "db/SqlQuery.h"

#include <QDate>
#include <QSet>

#include <algorithm>

// One account as read from a page: the raw JSON texts, plus the balances parsed from them and the
// flags derived from them.
struct BridgeAccounts::CompteRecu
{
    QString id;
    QString name;
    QString type;
    QString currency_code;
    QString iban;
    QString item_id;
    QString provider_id;
    QString balance;
    QString last_refresh_status;
    QString instant_balance;
    QString accounting_balance;
    QString updated_at;
    QString data_access;
    std::optional<double> solde;
    std::optional<double> soldeInstantane;
    std::optional<double> soldeComptable;
    bool soldeIllisible = false; // a booked balance came that cannot be read
    bool pro = false;
    bool paused = false;

    // The comparison ignores case. Any other status, an empty one included, counts as not
    // refreshed.
    bool reussi() const { return last_refresh_status.toLower() == QLatin1String("successful"); }
    bool carte() const { return type.toLower() == QLatin1String("card"); }
};

namespace {

const QString kInfo = QStringLiteral("INFO");
const QString kSuffixeCarte = QStringLiteral(" / CARTE");

// Plain decimal text in the French number format, as the account list shows it.
QString soldeTexte(const std::optional<double> &solde)
{
    if (!solde)
        return {};
    // Uses 15 significant digits, then swaps the decimal point for a comma, so 1234.5 gives
    // "1234,5". Format 'g' can switch to exponent form, for example 1e-05 for 0.00001.
    return QString::number(*solde, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
}

} // namespace

BridgeAccounts::BridgeAccounts(DataModule &dm) : m_dm(dm)
{ }

// --- reading ---

RecuperationResultat BridgeAccounts::lirePagesComptes(const QString &xtoken, std::vector<CompteRecu> &comptes)
{
    // The request carries the data token. Only its path and query are set here.
    HttpRequest request = BridgeTransport(m_dm).requeteDonnees(xtoken);
    request.path = QStringLiteral("/v3/aggregation/accounts");
    // Bridge pages accounts (50 by default): ask for large pages and follow them all.
    request.addQueryParam(QStringLiteral("limit"), QString::number(kTaillePage));
    // The callback appends each page's resources to comptes and always asks for the next page. The
    // traversal's result, failures included, is returned unchanged.
    return ParcoursPages(m_dm, kInfo, QStringLiteral("Bridge")).parcourir(request, [&](JsonDocument &doc) {
        const int n = doc.sizeOfArray(QStringLiteral("resources"));
        for (int i = 0; i < n; ++i) {
            // The paths below address resources[i], so the current index is set before each read.
            doc.putI(i);
            CompteRecu c;
            c.id = doc.stringOf(QStringLiteral("resources[i].id"));
            c.name = doc.stringOf(QStringLiteral("resources[i].name"));
            c.type = doc.stringOf(QStringLiteral("resources[i].type"));
            c.currency_code = doc.stringOf(QStringLiteral("resources[i].currency_code"));
            c.iban = doc.stringOf(QStringLiteral("resources[i].iban"));
            c.item_id = doc.stringOf(QStringLiteral("resources[i].item_id"));
            c.provider_id = doc.stringOf(QStringLiteral("resources[i].provider_id"));
            c.last_refresh_status = doc.stringOf(QStringLiteral("resources[i].last_refresh_status"));
            c.updated_at = doc.stringOf(QStringLiteral("resources[i].updated_at"));
            c.data_access = doc.stringOf(QStringLiteral("resources[i].data_access"));
            lireSoldes(doc, c);
            c.pro = doc.boolOf(QStringLiteral("resources[i].pro"));
            c.paused = doc.boolOf(QStringLiteral("resources[i].paused"));
            comptes.push_back(std::move(c));
        }
        return ParcoursPages::Suite::Continuer;
    });
}

void BridgeAccounts::lireSoldes(const JsonDocument &doc, CompteRecu &compte)
{
    // The reading texte is always kept, even when it cannot be parsed. The flag says whether the
    // JSON value is a number. Empty text is left silent and unparsed text is logged as an alert.
    // Only the booked balances, balance and accounting_balance, set soldeIllisible; an unreadable
    // instant balance is only logged.
    const auto lire = [&](const char *membre, QString &texte, std::optional<double> &solde, bool comptable) {
        const QString chemin = QStringLiteral("resources[i].") + QLatin1String(membre);
        texte = doc.stringOf(chemin);
        solde = LectureSolde::lire(texte, doc.isNumber(chemin));
        if (solde || texte.trimmed().isEmpty())
            return;
        if (comptable)
            compte.soldeIllisible = true;
        m_dm.LogOperation(kInfo,
                          QStringLiteral("Solde illisible pour le compte ID=") + compte.id
                              + QStringLiteral(" (") + compte.name + QStringLiteral(", IBAN ") + compte.iban
                              + QStringLiteral(") : ") + QLatin1String(membre) + QStringLiteral(" \"") + texte
                              + QStringLiteral("\" ; solde inconnu, aucun solde de reference enregistre"),
                          QStringLiteral("ALERTE"), QStringLiteral("Bridge"));
    };
    lire("balance", compte.balance, compte.solde, true);
    lire("instant_balance", compte.instant_balance, compte.soldeInstantane, false);
    lire("accounting_balance", compte.accounting_balance, compte.soldeComptable, true);
}

QString BridgeAccounts::nomBanqueCompte(const CompteRecu &compte) const
{
    // Falls back to "Provider <id>" when the provider is unknown, and to an empty name when the
    // account has no provider id.
    const QString nom = LookupNomBanque(compte.provider_id);
    if (!nom.isEmpty())
        return nom;
    if (!compte.provider_id.isEmpty())
        return QStringLiteral("Provider ") + compte.provider_id;
    return {};
}

// Pseudo-IBANs of the cards whose connection has a retained checking account, in the
// order received, whatever their status (see AttributionCartes).
std::vector<QString> BridgeAccounts::pseudoIbansCartes(const std::vector<CompteRecu> &comptes,
                                                       const std::map<QString, QString> &ibanParItem)
{
    std::vector<AttributionCartes::Carte> cartes;
    std::vector<std::size_t> positions;
    // Only cards whose item has a retained checking IBAN are passed on. positions records each
    // one's index in comptes.
    for (std::size_t k = 0; k < comptes.size(); ++k) {
        const auto parent = ibanParItem.find(comptes[k].item_id);
        if (!comptes[k].carte() || parent == ibanParItem.end())
            continue;
        cartes.push_back({ comptes[k].id, comptes[k].item_id, comptes[k].name, parent->second });
        positions.push_back(k);
    }
    // Entries for non-card accounts and for cards without a parent stay empty strings.
    std::vector<QString> pseudo(comptes.size());
    const std::vector<QString> attribues = AttributionCartes(m_dm).Attribuer(cartes);
    // Attribuer returns results in the order of cartes, so positions[j] maps each result back to
    // its account.
    for (std::size_t j = 0; j < positions.size(); ++j)
        pseudo[positions[j]] = attribues[j];
    return pseudo;
}

RecuperationResultat BridgeAccounts::liste_compte(const QString &xtoken, bool AInclureObsoletes)
{
    m_dm.LogOperation(kInfo, QStringLiteral("--- Début opération ---"));
    m_dm.LogOperation(QStringLiteral("JSON"), QStringLiteral("--- Début JSON ---"));
    std::vector<CompteRecu> comptes;
    RecuperationResultat resultat = lirePagesComptes(xtoken, comptes);
    if (resultat.echec())
        return resultat;

    std::vector<CompteBridge> &table = m_dm.bridge().FDMemTableaccount;
    // The table is cleared only after a successful read, so a failed read leaves the previous list
    // in place.
    table.clear();

    std::map<QString, QString> ibanParItem;
    std::map<QString, QString> banqueParItem;
    for (const CompteRecu &c : comptes) {
        // Only a checking account with both an IBAN and an item can be a parent. When one item has
        // several, the last one read wins in both maps.
        if (c.type.toLower() != QLatin1String("checking") || c.iban.isEmpty() || c.item_id.isEmpty())
            continue;
        // A checking account that did not refresh can be a parent only in include-obsolete mode.
        if (!AInclureObsoletes && !c.reussi())
            continue;
        ibanParItem[c.item_id] = c.iban;
        banqueParItem[c.item_id] = nomBanqueCompte(c);
    }
    // Computed before the status filter, so a card that did not refresh still gets, and records,
    // its rank.
    const std::vector<QString> pseudo = pseudoIbansCartes(comptes, ibanParItem);

    for (std::size_t k = 0; k < comptes.size(); ++k) {
        const CompteRecu &c = comptes[k];
        if (!c.reussi() && !AInclureObsoletes) {
            m_dm.LogOperation(kInfo,
                              QStringLiteral("Compte ID=") + c.id + QStringLiteral(" (status ")
                                  + c.last_refresh_status + QStringLiteral(") ignoré"));
            continue;
        }
        QString iban;
        QString banque;
        if (c.carte()) {
            // A card whose connection has no retained checking account has no IBAN to live under,
            // so it is left out of the table.
            if (!ibanParItem.count(c.item_id)) {
                m_dm.LogOperation(kInfo,
                                  QStringLiteral("Carte ID=") + c.id + QStringLiteral(" (item ") + c.item_id
                                      + QStringLiteral(") sans checking parent actif : ignorée"));
                continue;
            }
            iban = pseudo[k];
            const auto parent = banqueParItem.find(c.item_id);
            // The bank name comes from the parent checking account, then from the card's own
            // provider, then from the card's name. " / CARTE" is then appended to whichever is
            // used.
            banque = parent != banqueParItem.end() ? parent->second : QString();
            if (banque.isEmpty())
                banque = nomBanqueCompte(c);
            if (banque.isEmpty())
                banque = c.name;
            banque += kSuffixeCarte;
            m_dm.LogOperation(
                kInfo, QStringLiteral("Carte ID=") + c.id + QStringLiteral(" rattachée à IBAN=") + iban);
        } else {
            iban = c.iban;
            banque = nomBanqueCompte(c);
            if (banque.isEmpty())
                banque = c.name;
        }

        CompteBridge row;
        row.ID = c.id;
        row.ItemID = c.item_id;
        row.Obsolete = c.reussi() ? QStringLiteral("NON") : QStringLiteral("OUI");
        row.TypeCompte = c.type;
        row.Nom = c.name;
        row.Banque = banque;
        row.IBAN = iban;
        // An unreadable booked balance makes the account's balance unknown for this run.
        row.Solde = c.soldeIllisible ? std::nullopt : c.solde;
        row.Devise = c.currency_code;
        row.Status = c.last_refresh_status;
        row.InstantBalance = c.soldeInstantane;
        // The same rule as Solde: with an unreadable booked balance, the accounting balance is
        // dropped too.
        row.AccountingBalance = c.soldeIllisible ? std::nullopt : c.soldeComptable;
        row.SoldeIllisible = c.soldeIllisible;
        row.UpdatedAt = c.updated_at;
        row.ProviderID = c.provider_id;
        row.DataAccess = c.data_access;
        row.Pro = c.pro;
        row.Paused = c.paused;
        row.IBAN_brut = c.iban;
        table.push_back(std::move(row));

        m_dm.LogOperation(
            QStringLiteral("JSON"),
            QStringLiteral("ID=") + c.id + QStringLiteral(" ; Type=") + c.type + QStringLiteral(" ; Nom=")
                + c.name + QStringLiteral(" ; IBAN=") + iban + QStringLiteral(" ; ItemID=") + c.item_id
                + QStringLiteral(" ; Devise=") + c.currency_code + QStringLiteral(" ; Banque=") + banque
                + QStringLiteral(" ; Solde=") + c.balance + QStringLiteral(" ; UpdatedAt=") + c.updated_at);
        // The balance goes as text from row.Solde. An unknown balance becomes text that
        // SyncCompteVersBase does not read as a number, so it leaves the stored balance alone.
        SyncCompteVersBase(c.id, c.item_id, c.type, c.name, banque, iban, LectureSolde::texteDe(row.Solde),
                           c.updated_at);
    }

    // Covers every listed account, including those left out of the table above.
    enregistrerRafraichissements(comptes);
    // Its result is not used here; the consent update's failures are logged through its own
    // traversal.
    MajDatesFinConsentementDepuisItems(xtoken);
    const QString fichier = m_dm.chemin_releve() + QStringLiteral("liste_comptes_bridge.csv");
    QString erreurFichier;
    const bool ecrit = ExportComptesBridgeCSV(fichier, &erreurFichier);
    if (AInclureObsoletes)
        m_dm.LogOperation(kInfo, QStringLiteral("** Mode INCLUS OBSOLÈTES activé **"));
    m_dm.LogOperation(kInfo, QStringLiteral("Comptes actifs retenus : ") + QString::number(table.size()));
    if (ecrit)
        m_dm.LogOperation(kInfo, QStringLiteral("Fichier comptes créé : ") + fichier);
    else
        m_dm.LogOperation(kInfo, erreurFichier, QStringLiteral("ECHEC"),
                          QStringLiteral("ExportComptesBridgeCSV"));
    // Counts only the rows kept in the table.
    resultat.lignesAjoutees = static_cast<int>(table.size());
    return resultat;
}

// --- T_COMPTES ---

bool BridgeAccounts::ibanEnBase(const QString &AIban)
{
    SqlQuery query(m_dm.UnConnection_dossier(), QStringLiteral("SELECT 1 FROM T_COMPTES WHERE iban = :iban"));
    query.bind(QStringLiteral(":iban"), AIban).exec();
    // True as soon as any row carries this IBAN.
    return query.next();
}

// Every listed account's last refresh status, retained or not, so an account whose
// connection needs its holder stays named until it refreshes again. A failed account
// never stored gets its row (no balance), or nothing would ever name it.
void BridgeAccounts::enregistrerRafraichissements(const std::vector<CompteRecu> &comptes)
{
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    SqlQuery update(db,
                    QStringLiteral("UPDATE T_COMPTES SET connexion_rafraichissement = :statut "
                                   "WHERE account_id_bridge = :acc"));
    for (const CompteRecu &c : comptes) {
        // Without an id the update below has nothing to match.
        if (c.id.isEmpty())
            continue;
        // Only a failed non-card account with an IBAN not yet stored gets a new row. It is written
        // with an empty balance, so it is stored without one.
        if (!c.reussi() && !c.carte() && !c.iban.isEmpty() && !ibanEnBase(c.iban)) {
            const QString banque = nomBanqueCompte(c);
            SyncCompteVersBase(c.id, c.item_id, c.type, c.name, banque.isEmpty() ? c.name : banque, c.iban,
                               QString(), c.updated_at);
        }
        // Runs for every account with an id, cards and accounts left out of the table included. It
        // matches on account_id_bridge, so it changes nothing where no row has that id.
        update.bind(QStringLiteral(":statut"), c.last_refresh_status.trimmed())
            .bind(QStringLiteral(":acc"), c.id)
            .exec();
    }
}

void BridgeAccounts::SyncCompteVersBase(const QString &AAccountID, const QString &AItemID,
                                        const QString &AType, const QString &ANom, const QString &ABanque,
                                        const QString &AIban, const QString &ASolde,
                                        const QString &ASoldeDate)
{
    Q_UNUSED(ANom);
    // T_COMPTES rows are found by IBAN, so an empty IBAN is dropped.
    if (AIban.trimmed().isEmpty())
        return;
    const QDateTime now = m_dm.now();
    const QString date = FrenchFormat::sqlDate(now.date());
    const QString heure = FrenchFormat::sqlTime(now.time());
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    // A text that is not a plain number is no balance: it never overwrites one with 0.
    const std::optional<double> lu = LectureSolde::lire(ASolde, false);
    // A typed null double, so an unknown balance is stored as NULL rather than 0.
    const QVariant solde = lu ? QVariant(*lu) : QVariant(QMetaType::fromType<double>());

    SqlQuery find(db, QStringLiteral("SELECT compte_id FROM T_COMPTES WHERE iban = :iban"));
    find.bind(QStringLiteral(":iban"), AIban).exec();
    // No row has this IBAN yet, so one is created with the creation date, time and user and the
    // current company.
    if (!find.next()) {
        SqlQuery insert(
            db,
            QStringLiteral("INSERT INTO T_COMPTES (societe_id, iban, account_id_bridge, item_id_bridge, "
                           "type_compte, nom_banque, dernier_solde_bridge, dernier_solde_bridge_date, "
                           "date_creation, heure_creation, user_creation) VALUES (:soc, :iban, :acc, :item, "
                           ":type, :banque, :solde, :sdate, :d, :h, :u)"));
        insert.bind(QStringLiteral(":soc"), m_dm.societe_courante_id())
            .bind(QStringLiteral(":iban"), AIban)
            .bind(QStringLiteral(":acc"), AAccountID)
            .bind(QStringLiteral(":item"), AItemID)
            .bind(QStringLiteral(":type"), AType)
            .bind(QStringLiteral(":banque"), ABanque)
            .bind(QStringLiteral(":solde"), solde)
            .bind(QStringLiteral(":sdate"), ASoldeDate)
            .bind(QStringLiteral(":d"), date)
            .bind(QStringLiteral(":h"), heure)
            .bind(QStringLiteral(":u"), m_dm.user_courant_login())
            .exec();
        return;
    }
    // With a balance, account data older than what the row holds changes nothing.
    const bool avecSolde = lu.has_value();
    SqlQuery update(
        db,
        QStringLiteral("UPDATE T_COMPTES SET account_id_bridge = :acc, item_id_bridge = :item, "
                       "type_compte = :type, nom_banque = :banque, ")
            + (avecSolde ? QStringLiteral("dernier_solde_bridge = :solde, "
                                          "dernier_solde_bridge_date = :sdate, ")
                         : QString())
            + QStringLiteral("date_modification = :d, heure_modification = :h, "
                             "user_modification = :u WHERE iban = :iban")
            + (avecSolde ? QStringLiteral(" AND (:solde_date >= COALESCE(dernier_solde_bridge_date, ''))")
                         : QString()));
    update.bind(QStringLiteral(":acc"), AAccountID)
        .bind(QStringLiteral(":item"), AItemID)
        .bind(QStringLiteral(":type"), AType)
        .bind(QStringLiteral(":banque"), ABanque)
        .bind(QStringLiteral(":d"), date)
        .bind(QStringLiteral(":h"), heure)
        .bind(QStringLiteral(":u"), m_dm.user_courant_login())
        .bind(QStringLiteral(":iban"), AIban);
    if (avecSolde) {
        update.bind(QStringLiteral(":solde"), solde)
            .bind(QStringLiteral(":sdate"), ASoldeDate)
            .bind(QStringLiteral(":solde_date"), ASoldeDate);
    }
    update.exec();
    // An empty item id is not worth writing.
    if (AItemID.trimmed().isEmpty())
        return;
    // Fills in the item id only when the row lacks one and the row belongs to no account or to
    // this same account.
    SqlQuery fill(db,
                  QStringLiteral("UPDATE T_COMPTES SET item_id_bridge = :item WHERE iban = :iban "
                                 "AND (item_id_bridge IS NULL OR TRIM(item_id_bridge) = '') "
                                 "AND (account_id_bridge IS NULL OR TRIM(account_id_bridge) = '' "
                                 "OR account_id_bridge = :acc)"));
    fill.bind(QStringLiteral(":item"), AItemID)
        .bind(QStringLiteral(":iban"), AIban)
        .bind(QStringLiteral(":acc"), AAccountID)
        .exec();
}

// --- account list file ---

QString BridgeAccounts::CsvQuote(const QString &S)
{
    QString quoted = S;
    // Doubles every quote inside the field, so a"b becomes "a""b".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool BridgeAccounts::ExportComptesBridgeCSV(const QString &AFileName, QString *AErreur)
{
    std::vector<CompteBridge> &table = m_dm.bridge().FDMemTableaccount;
    // Sorts the shared table in place by bank and then by ID, using case-sensitive ordinal
    // comparison. Later readers of the table see this order too, and rows with equal keys keep
    // their order.
    std::stable_sort(table.begin(), table.end(), [](const CompteBridge &a, const CompteBridge &b) {
        const int banque = a.Banque.compare(b.Banque);
        return banque != 0 ? banque < 0 : a.ID.compare(b.ID) < 0;
    });
    // Every line, the header included, ends in CRLF.
    const QString crlf = QStringLiteral("\r\n");
    QString text
        = QStringLiteral("Banque;ID compte;Libelle compte;IBAN;Type;Obsolete;Status;Solde;Devise;ItemID")
        + crlf;
    for (const CompteBridge &c : table) {
        const QStringList fields
            = { c.Banque, c.ID,    c.Nom, c.IBAN, c.TypeCompte, c.Obsolete, c.Status, soldeTexte(c.Solde),
                c.Devise, c.ItemID };
        QStringList quoted;
        quoted.reserve(fields.size());
        for (const QString &f : fields)
            quoted.append(CsvQuote(f));
        text += quoted.join(QLatin1Char(';')) + crlf;
    }
    const QByteArray content = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    QString erreur;
    // The error text is handed back only when the caller asks for it.
    const bool ok = AtomicFile::write(AFileName, content, erreur);
    if (AErreur)
        *AErreur = erreur;
    return ok;
}

// --- consent dates ---

QString BridgeAccounts::BridgeIsoToSqlDate(const QString &S)
{
    // Keeps the first ten characters when the dashes sit where "YYYY-MM-DD" puts them; digits are
    // not checked. Anything else gives an empty text, which clears the date.
    if (S.size() >= 10 && S.at(4) == QLatin1Char('-') && S.at(7) == QLatin1Char('-'))
        return S.left(10);
    return {};
}

RecuperationResultat BridgeAccounts::MajDatesFinConsentementDepuisItems(const QString &xtoken)
{
    using Statut = RecuperationResultat::Statut;
    const QString source = QStringLiteral("MajDatesFinConsentementDepuisItems");
    RecuperationResultat resultat;
    // Fails without any request when the token is blank or the database lacks the needed columns.
    if (xtoken.trimmed().isEmpty() || !m_dm.connectionOpen()
        || !m_dm.dossier_champsexists(QStringLiteral("T_COMPTES"), QStringLiteral("item_id_bridge"))
        || !m_dm.dossier_champsexists(QStringLiteral("T_COMPTES"), QStringLiteral("date_fin_consentement"))) {
        resultat.statut = Statut::EchecRequete;
        resultat.erreur = QStringLiteral("Lecture des items Bridge non faite (token vide ou base non prête)");
        return resultat;
    }
    HttpRequest request = BridgeTransport(m_dm).requeteDonnees(xtoken);
    request.path = QStringLiteral("/v3/aggregation/items?limit=500");
    const QSqlDatabase &db = m_dm.UnConnection_dossier();
    // These prepared updates are reused for every item on every page. Each one touches all
    // T_COMPTES rows of that item.
    SqlQuery avecDate(
        db,
        QStringLiteral("UPDATE T_COMPTES SET date_fin_consentement = :dt WHERE item_id_bridge = :item_id"));
    SqlQuery sansDate(
        db,
        QStringLiteral("UPDATE T_COMPTES SET date_fin_consentement = NULL WHERE item_id_bridge = :item_id"));
    // The connection's state: kept while the item is not OK, cleared once it is.
    SqlQuery etat(
        db,
        QStringLiteral("UPDATE T_COMPTES SET connexion_statut = :statut, connexion_statut_info = :info, "
                       "connexion_statut_description = :description WHERE item_id_bridge = :item_id"));
    // A typed null string that clears the info columns.
    const QVariant nul(QMetaType::fromType<QString>());
    int items = 0;
    int dates = 0;
    int sans = 0;
    const auto lirePage = [&](JsonDocument &doc) {
        const int n = doc.sizeOfArray(QStringLiteral("resources"));
        for (int i = 0; i < n; ++i) {
            doc.putI(i);
            // Counts every resource, those without an id included, and that count is what gets
            // reported.
            ++items;
            const QString id = doc.stringOf(QStringLiteral("resources[i].id"));
            if (id.isEmpty())
                continue;
            const QString dt
                = BridgeIsoToSqlDate(doc.stringOf(QStringLiteral("resources[i].authentication_expires_at")));
            if (!dt.isEmpty()) {
                avecDate.bind(QStringLiteral(":dt"), dt).bind(QStringLiteral(":item_id"), id).exec();
                ++dates;
            } else {
                sansDate.bind(QStringLiteral(":item_id"), id).exec();
                ++sans;
            }
            bool lu = false;
            // The status is read as text. When it does not parse, lu stays false, aRetablir is
            // false and the stored connection state is cleared.
            const int statut = doc.stringOf(QStringLiteral("resources[i].status")).toInt(&lu);
            const bool aRetablir = lu && !ConnexionsARetablir::StatutOk(statut);
            const QString info = doc.stringOf(QStringLiteral("resources[i].status_code_info")).trimmed();
            const QString description
                = doc.stringOf(QStringLiteral("resources[i].status_code_description")).trimmed();
            // The status, info and description are kept only while the item needs its holder;
            // otherwise all three are set to NULL.
            etat.bind(QStringLiteral(":statut"),
                      aRetablir ? QVariant(statut) : QVariant(QMetaType::fromType<int>()))
                .bind(QStringLiteral(":info"), aRetablir ? QVariant(info) : nul)
                .bind(QStringLiteral(":description"), aRetablir ? QVariant(description) : nul)
                .bind(QStringLiteral(":item_id"), id)
                .exec();
        }
        return ParcoursPages::Suite::Continuer;
    };
    // Builds the logged failure text from the kind of failure: the connection error, the request
    // error, or the HTTP status with the response body.
    const auto texteEchec = [](Statut statut, const HttpResult &reponse, int) -> QString {
        if (statut == Statut::EchecConnexion)
            return QStringLiteral("Impossible de lire les items Bridge : ") + reponse.errorText;
        if (statut == Statut::EchecRequete)
            return reponse.errorText;
        return QStringLiteral("Lecture items Bridge impossible, HTTP ") + QString::number(reponse.status)
            + QStringLiteral(" : ") + BridgeTransport::texteBody(reponse.body);
    };
    // Pages through the items with the same callback. On failure the counters are not logged and
    // the failed result is returned.
    resultat = ParcoursPages(m_dm, kInfo, source).journaliserEchecs(texteEchec).parcourir(request, lirePage);
    if (resultat.echec())
        return resultat;
    resultat.lignesAjoutees = items;
    m_dm.LogOperation(kInfo,
                      QStringLiteral("Dates de fin consentement Bridge mises a jour depuis les items : ")
                          + QString::number(items) + QStringLiteral(" item(s), ") + QString::number(dates)
                          + QStringLiteral(" date(s) lue(s), ") + QString::number(sans)
                          + QStringLiteral(" item(s) sans date"),
                      QStringLiteral("OK"), source);
    return resultat;
}

void BridgeAccounts::VerifierExpirationConsentements(QStringList &AListeAlertes)
{
    // The list is cleared first, so it is empty whenever the checks below return early.
    AListeAlertes.clear();
    const QString source = QStringLiteral("VerifierExpirationConsentements");
    if (!m_dm.connectionOpen()
        || !m_dm.dossier_champsexists(QStringLiteral("T_COMPTES"), QStringLiteral("date_fin_consentement")))
        return;
    SqlQuery query(
        m_dm.UnConnection_dossier(),
        QStringLiteral("SELECT c.nom_banque, c.iban, c.client_raison_sociale, c.date_fin_consentement, "
                       "(SELECT MAX(e.date_ecriture) FROM T_ECRITURES e WHERE e.iban = c.iban) "
                       "AS derniere_ecriture FROM T_COMPTES c "
                       "WHERE c.date_fin_consentement IS NOT NULL "
                       "AND TRIM(c.date_fin_consentement) <> '' "
                       "ORDER BY c.date_fin_consentement"));
    query.exec();
    const QDate today = m_dm.now().date();
    while (query.next()) {
        // Only the first ten characters are parsed, and dates that do not parse are skipped.
        const QDate fin = FrenchFormat::parseSqlDate(query.text(3).trimmed().left(10));
        if (!fin.isValid())
            continue;
        const QString banque = query.text(0).trimmed();
        const QString iban = query.text(1).trimmed();
        const QString societe = query.text(2).trimmed();
        QString derniere = query.text(4).trimmed();
        if (derniere.isEmpty())
            derniere = QStringLiteral("aucune ecriture connue");
        const QString finTexte = FrenchFormat::displayDate(fin);
        // A negative count means the consent has expired. A count from 0 to
        // kJoursAlerteConsentement means it ends soon, and later dates raise no alert. A date
        // three days after today gives jours 3.
        const qint64 jours = today.daysTo(fin);
        if (jours < 0) {
            AListeAlertes.append(
                QStringLiteral("[IBAN NON SYNCHRONISE] Banque=") + banque + QStringLiteral(" | IBAN=") + iban
                + QStringLiteral(" | Societe=") + societe + QStringLiteral(" | consentement expire le ")
                + finTexte + QStringLiteral(" | derniere ecriture connue=") + derniere
                + QStringLiteral(" | nouvelles ecritures non synchronisables avant renouvellement"));
        } else if (jours <= kJoursAlerteConsentement) {
            AListeAlertes.append(QStringLiteral("[FIN DE CONSENTEMENT] Banque=") + banque
                                 + QStringLiteral(" | IBAN=") + iban + QStringLiteral(" | Societe=") + societe
                                 + QStringLiteral(" | expire dans ") + QString::number(jours)
                                 + QStringLiteral(" jour(s), le ") + finTexte);
        }
    }
    if (AListeAlertes.isEmpty())
        m_dm.LogOperation(QStringLiteral("CONSENTEMENT"),
                          QStringLiteral("Aucune fin de consentement dans les 10 prochains jours"),
                          QStringLiteral("OK"), source);
    else
        m_dm.LogOperation(
            QStringLiteral("CONSENTEMENT"),
            QString::number(AListeAlertes.size())
                + QStringLiteral(" alerte(s) de consentement ajoutee(s) au rapport de synchronisation"),
            QStringLiteral("ALERTE"), source);
}

QString BridgeAccounts::LookupNomBanque(const QString &AProviderId) const
{
    bool ok = false;
    // A provider id that is not a number, or that is 0, names no bank. Otherwise the providers
    // list is searched in order and the first match wins.
    const int id = AProviderId.trimmed().toInt(&ok);
    if (!ok || id == 0)
        return {};
    for (const ProviderBridge &p : m_dm.bridge().providers) {
        if (p.ID == id)
            return p.name;
    }
    return {};
}
