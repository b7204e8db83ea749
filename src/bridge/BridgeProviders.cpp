/*
 * Loads the bank catalogue page by page from Bridge's public providers listing into the data
 * module's in-memory providers vector, keeps a copy in T_PROVIDERS with one shared check time, and
 * reads that copy back when it is recent enough or Bridge cannot be reached.
 * ChargerProvidersAvecCache chooses between cache and Bridge from the cache age in days. A load
 * through ChargerTousLesProviders sets m_chargementIncomplet, and EnregistrerProvidersDansCache
 * reads it, so a load that did not reach Bridge's last page is never saved. Database errors are
 * caught and logged here, never passed to callers.
 */
#include "bridge/BridgeProviders.h"

#include "bridge/BridgeState.h"
#include "bridge/BridgeTransport.h"
#include "bridge/JsonDocument.h"
#include "bridge/ParcoursPages.h"
#include "db/DataModule.h"
#include "db/DbError.h"
#include "db/DbTransaction.h"
#include "db/SchemaSql.h"
#include "db/SqlQuery.h"

#include <algorithm>

namespace {

const QString kOp = QStringLiteral("PROVIDERS");
const QString kSource = QStringLiteral("DataModule");
const QString kOk = QStringLiteral("OK");
const QString kEchec = QStringLiteral("ECHEC");

} // namespace

BridgeProviders::BridgeProviders(DataModule &dm) : m_dm(dm)
{ }

// A failed creation is only logged; the callers below call creerTable again inside their own try
// blocks.
void BridgeProviders::CreerTableProvidersSiInexistante()
{
    try {
        creerTable();
    } catch (const DbError &e) {
        m_dm.LogOperation(kOp, QStringLiteral("Creation de T_PROVIDERS impossible : ") + e.message(), kEchec,
                          kSource);
    }
}

void BridgeProviders::creerTable()
{
    m_dm.AssurerTable(SchemaSql::tableProviders());
}

// Trims the text, then accepts "yyyy-MM-dd HH:mm:ss", or a bare "yyyy-MM-dd" taken as midnight;
// anything else leaves value invalid and returns false.
bool BridgeProviders::TryStrToDateTimeISO(const QString &text, QDateTime &value)
{
    const QString t = text.trimmed();
    value = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!value.isValid()) {
        const QDate day = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        value = day.isValid() ? QDateTime(day, QTime(0, 0)) : QDateTime();
    }
    return value.isValid();
}

int BridgeProviders::ChargerTousLesProviders(bool *complet)
{
    if (complet)
        *complet = false;
    // Set before any request so that every early return, failure or cut walk leaves the save
    // refused; only a complete walk clears it below.
    m_chargementIncomplet = true;
    std::vector<ProviderBridge> &catalogue = m_dm.bridge().providers;
    // Emptied first: on a failure the catalogue holds only the rows read before it, or none.
    catalogue.clear();

    HttpRequest request = BridgeTransport(m_dm).requeteApplication();
    request.path = QStringLiteral("/v3/providers?limit=500");
    int count = 0;
    // Rows without an id are skipped and not counted; an id that is not a number becomes ID 0.
    // Names are cut to kLongueurNom (60) characters. The page reader always asks to go on, so any
    // stop comes from the walk itself (page cap, error, last page).
    const auto lirePage = [&](JsonDocument &doc) {
        const int n = doc.sizeOfArray(QStringLiteral("resources"));
        for (int i = 0; i < n; ++i) {
            doc.putI(i);
            const QString id = doc.stringOf(QStringLiteral("resources[i].id"));
            if (id.isEmpty())
                continue;
            ProviderBridge row;
            row.ID = id.toInt();
            row.name = doc.stringOf(QStringLiteral("resources[i].name")).left(kLongueurNom);
            row.country_code = doc.stringOf(QStringLiteral("resources[i].country_code"));
            catalogue.push_back(std::move(row));
            ++count;
        }
        return ParcoursPages::Suite::Continuer;
    };
    // Builds the logged failure text from the walk status: connection, request, or else the HTTP
    // status with the page number.
    const auto texteEchec
        = [](RecuperationResultat::Statut statut, const HttpResult &reponse, int page) -> QString {
        using Statut = RecuperationResultat::Statut;
        if (statut == Statut::EchecConnexion)
            return QStringLiteral("Connexion Bridge echouee : ") + reponse.errorText;
        if (statut == Statut::EchecRequete)
            return QStringLiteral("Requete providers echouee : ") + reponse.errorText;
        return QStringLiteral("HTTP ") + QString::number(reponse.status)
            + QStringLiteral(" sur /v3/providers (page ") + QString::number(page) + QLatin1Char(')');
    };
    // The catalogue is public: its requests carry no token.
    const RecuperationResultat resultat = ParcoursPages(m_dm, kOp, kSource)
                                              .pagesMax(kPagesMax)
                                              .journaliserEchecs(texteEchec)
                                              .parcourir(request, lirePage);
    // A connection failure returns 0 without the "Providers charges" log; other failures still
    // return and log the rows read, with complet left false.
    if (resultat.statut == RecuperationResultat::Statut::EchecConnexion)
        return 0;
    if (resultat.complet()) {
        m_chargementIncomplet = false;
        if (complet)
            *complet = true;
    }
    m_dm.LogOperation(kOp,
                      QStringLiteral("Providers charges : ") + QString::number(count) + QStringLiteral(" en ")
                          + QString::number(resultat.pages) + QStringLiteral(" page(s)"),
                      kOk, kSource);
    return count;
}

// Age in days of the last check stamp, e.g. a stamp 36 hours old gives 129600000 ms / 86400000 =
// 1.5. -1 when the table is empty, the stamp is empty or unreadable, or the database fails.
double BridgeProviders::AgeCacheProvidersJours()
{
    try {
        creerTable();
        SqlQuery query(m_dm.UnConnection_dossier(),
                       QStringLiteral("SELECT MAX(date_maj) AS d, COUNT(*) AS n FROM T_PROVIDERS"));
        query.exec();
        // Column 1 is the row count; an empty table has no usable stamp.
        if (!query.next() || query.value(1).toLongLong() <= 0)
            return -1;
        QDateTime stamp;
        const QString d = query.text(0);
        if (d.isEmpty() || !TryStrToDateTimeISO(d, stamp))
            return -1;
        return static_cast<double>(stamp.msecsTo(m_dm.now())) / 86400000.0;
    } catch (const DbError &) {
        return -1;
    }
}

int BridgeProviders::ChargerProvidersDepuisCache()
{
    // Replaces the catalogue with the cached rows in id order. If creerTable throws, the catalogue
    // is left as it was; a later error keeps the rows read until then. The returned count is the
    // catalogue size in every case.
    std::vector<ProviderBridge> &catalogue = m_dm.bridge().providers;
    try {
        creerTable();
        catalogue.clear();
        SqlQuery query(m_dm.UnConnection_dossier(),
                       QStringLiteral("SELECT id, name, country_code FROM T_PROVIDERS ORDER BY id"));
        query.exec();
        while (query.next()) {
            ProviderBridge row;
            row.ID = query.value(0).toInt();
            row.name = query.text(1).left(kLongueurNom);
            row.country_code = query.text(2);
            catalogue.push_back(std::move(row));
        }
    } catch (const DbError &e) {
        m_dm.LogOperation(kOp, QStringLiteral("Lecture du cache banques impossible : ") + e.message(), kEchec,
                          kSource);
    }
    const int count = static_cast<int>(catalogue.size());
    m_dm.LogOperation(kOp, QStringLiteral("Providers charges depuis le cache : ") + QString::number(count),
                      kOk, kSource);
    return count;
}

int BridgeProviders::EnregistrerProvidersDansCache()
{
    // Saving a cut load would stamp every cached bank as just checked.
    if (m_chargementIncomplet) {
        m_dm.LogOperation(kOp, QStringLiteral("Cache banques non mis a jour : chargement Bridge incomplet"),
                          kEchec, kSource);
        return 0;
    }
    // A failed save (-1) is reported as 0 added banks.
    return std::max(0, enregistrer(false));
}

// A rebuild empties the table inside the same transaction, so a failed save leaves
// the previous cache in place. -1 when the save failed.
int BridgeProviders::enregistrer(bool viderAvant)
{
    const std::vector<ProviderBridge> &catalogue = m_dm.bridge().providers;
    try {
        creerTable();
        const QString stamp = m_dm.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        const QSqlDatabase &db = m_dm.UnConnection_dossier();
        // Every statement below runs in this transaction; leaving through the DbError catch skips
        // commit.
        DbTransaction transaction(db);
        if (viderAvant)
            SqlQuery::run(db, QStringLiteral("DELETE FROM T_PROVIDERS"));
        // New banks are counted by the difference of row counts because ON CONFLICT DO NOTHING
        // skips ids already cached: 300 cached rows plus a catalogue with those 300 and 5 new ids
        // gives 300 before, 305 after, 5 added. After a rebuild, before is 0.
        const QString countSql = QStringLiteral("SELECT COUNT(*) AS n FROM T_PROVIDERS");
        const qint64 before = SqlQuery::scalar(db, countSql).toLongLong();
        SqlQuery insert(db,
                        QStringLiteral("INSERT INTO T_PROVIDERS (id, name, country_code, date_maj) "
                                       "VALUES (:id, :nm, :cc, :dm) ON CONFLICT DO NOTHING"));
        for (const ProviderBridge &p : catalogue) {
            insert.bind(QStringLiteral(":id"), p.ID)
                .bind(QStringLiteral(":nm"), p.name)
                .bind(QStringLiteral(":cc"), p.country_code)
                .bind(QStringLiteral(":dm"), stamp)
                .exec();
        }
        const qint64 after = SqlQuery::scalar(db, countSql).toLongLong();
        // Every row gets the new stamp, including banks absent from this catalogue, which stay
        // cached unless the table was emptied; AgeCacheProvidersJours then measures the time since
        // this check.
        SqlQuery(db, QStringLiteral("UPDATE T_PROVIDERS SET date_maj = :dm"))
            .bind(QStringLiteral(":dm"), stamp)
            .exec();
        transaction.commit();
        const int added = static_cast<int>(after - before);
        m_dm.LogOperation(kOp,
                          QStringLiteral("Cache banques verifie : ") + QString::number(added)
                              + QStringLiteral(" nouvelle(s) banque(s) ajoutee(s)"),
                          kOk, kSource);
        return added;
    } catch (const DbError &e) {
        m_dm.LogOperation(kOp, QStringLiteral("Echec MAJ cache banques : ") + e.message(), kEchec, kSource);
        return -1;
    }
}

// Rebuilds the cache only from a complete load; otherwise the cache is kept and 0 is returned.
int BridgeProviders::ReinitialiserCacheProviders()
{
    bool complet = false;
    const int n = ChargerTousLesProviders(&complet);
    if (n == 0 || !complet) {
        m_dm.LogOperation(kOp,
                          QStringLiteral("Reinitialisation annulee : Bridge injoignable, cache conserve"),
                          kEchec, kSource);
        // A load cut short must not leave a partial catalogue on screen: show the cache.
        if (n > 0)
            ChargerProvidersDepuisCache();
        return 0;
    }
    // On a failed save, n is still returned because the in-memory catalogue is complete.
    if (enregistrer(true) < 0)
        return n; // the save failed, was rolled back and logged; the catalogue itself is complete
    m_dm.LogOperation(kOp,
                      QStringLiteral("Cache banques reinitialise : ") + QString::number(n)
                          + QStringLiteral(" banques"),
                      kOk, kSource);
    return n;
}

int BridgeProviders::ChargerProvidersAvecCache(int AMaxJours)
{
    const double age = AgeCacheProvidersJours();
    // Cache used when 0 <= age < AMaxJours: with AMaxJours 7, an age of 6.9 reads the cache, 7.0
    // or no cache (-1) goes to Bridge.
    if (age >= 0 && age < AMaxJours)
        return ChargerProvidersDepuisCache();
    bool complet = false;
    const int n = ChargerTousLesProviders(&complet);
    // Only a complete, non-empty load is saved and stamped.
    if (n > 0 && complet) {
        EnregistrerProvidersDansCache();
        return n;
    }
    // A load cut short neither replaces nor re-stamps the cache, so the next start
    // tries Bridge again.
    const QString incomplet = QStringLiteral("Chargement des banques incomplet (") + QString::number(n)
        + QStringLiteral(" banque(s) lue(s)) : ");
    // With a cache, it replaces the partial or empty catalogue; without one, a partial catalogue
    // stays in memory unsaved and its size is returned.
    if (age >= 0) {
        const QString texteAge
            = QStringLiteral(" (age ") + QString::number(age, 'f', 1) + QStringLiteral(" j)");
        if (n > 0)
            m_dm.LogOperation(kOp, incomplet + QStringLiteral("utilisation du cache existant") + texteAge,
                              kEchec, kSource);
        else
            m_dm.LogOperation(kOp,
                              QStringLiteral("Bridge injoignable, utilisation du cache existant") + texteAge,
                              QStringLiteral("INFO"), kSource);
        return ChargerProvidersDepuisCache();
    }
    if (n > 0)
        m_dm.LogOperation(kOp, incomplet + QStringLiteral("catalogue partiel non enregistre dans le cache"),
                          kEchec, kSource);
    return n;
}

// Turns "Provider <n>" or "Provider <n> / CARTE" into the catalogue name of provider n, with " /
// CARTE" moved to the end; e.g. "Provider 42 / CARTE" with provider 42 in the catalogue gives its
// name followed by " / CARTE".
QString BridgeProviders::ResoudreNomBanque(const QString &AValeur) const
{
    const QString prefixe = QStringLiteral("Provider ");
    // Only the case-sensitive prefix is resolved; any other value is returned unchanged.
    if (!AValeur.startsWith(prefixe, Qt::CaseSensitive))
        return AValeur;
    QString reste = AValeur;
    QString suffixe;
    const QString carte = QStringLiteral(" / CARTE");
    const qsizetype at = reste.indexOf(carte);
    if (at >= 0) {
        suffixe = carte;
        reste.remove(at, carte.size());
    }
    bool ok = false;
    const int numero = reste.mid(prefixe.size()).trimmed().toInt(&ok);
    // A number that cannot be read, or 0, an unknown id or an empty catalogue name all return the
    // value as given.
    if (!ok || numero == 0)
        return AValeur;
    for (const ProviderBridge &p : m_dm.bridge().providers) {
        if (p.ID == numero)
            return p.name.isEmpty() ? AValeur : p.name + suffixe;
    }
    return AValeur;
}
