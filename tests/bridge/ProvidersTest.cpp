/*
 * Checks how the bank catalogue is loaded from Bridge's /v3/providers, kept in the T_PROVIDERS
 * table of the folder database and read back from it. The fixture writes cache rows stamped a
 * given number of hours before the manual clock. It reads back both the table (cachedNames) and
 * the in-memory catalogue dm().bridge().providers (catalogueNames), so each test can compare
 * stored and loaded states. The tests cover the cache age limit, fallback when Bridge cannot be
 * reached, parsing of provider resources, and rebuilds. They also check that loads which miss a
 * page neither replace nor restamp the cache, and how placeholder bank names are resolved.
 */
#include "BridgeClientTest.h"

#include "bridge/BridgeProviders.h"
#include "bridge/BridgeState.h"
#include "db/SqlQuery.h"

#include <nlohmann/json.hpp>

using bridgesim::FaultRule;

namespace {

// One path used both for fault rules and for request counts on the catalogue endpoint.
const QString kProvidersPath = QStringLiteral("/v3/providers");

} // namespace

// Helpers let each test set the cache as a previous refresh would have, then compare the stored
// table with the loaded catalogue.
class ProvidersTest : public BridgeClientTest
{
protected:
    // Fills T_PROVIDERS as an earlier refresh would have, stamped `ageHours` ago.
    void cache(double ageHours, const std::vector<std::pair<int, QString>> &rows = {{152, QStringLiteral("CM ancien nom")},
                                                                                     {999, QStringLiteral("Banque en cache")}})
    {
        // The table is created first so the inserts work on a fresh database. The default two
        // rows, ids 152 and 999, are what the other tests expect back.
        BridgeProviders(dm()).CreerTableProvidersSiInexistante();
        // The stamp is the manual clock minus the age: 10 * 24 hours goes back 864000 seconds. It
        // is written as yyyy-MM-dd HH:mm:ss, the form the last test shows TryStrToDateTimeISO
        // accepting.
        const QString stamp = clock.now().addSecs(-qint64(ageHours * 3600)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        for (const auto &[id, name] : rows) {
            SqlQuery(dm().UnConnection_dossier(),
                     QStringLiteral("INSERT INTO T_PROVIDERS (id, name, country_code, date_maj) VALUES (:i, :n, 'FR', :d)"))
                .bind(QStringLiteral(":i"), id)
                .bind(QStringLiteral(":n"), name)
                .bind(QStringLiteral(":d"), stamp)
                .exec();
        }
    }
    // Ordered by id so the expected lists are stable: the default rows come back as 152, then 999.
    QStringList cachedNames()
    {
        QStringList names;
        SqlQuery q(dm().UnConnection_dossier(), QStringLiteral("SELECT name FROM T_PROVIDERS ORDER BY id"));
        q.exec();
        while (q.next())
            names.append(q.text(0));
        return names;
    }
    // Names come back in the order the catalogue vector holds them.
    QStringList catalogueNames()
    {
        QStringList names;
        for (const ProviderBridge &p : dm().bridge().providers)
            names.append(p.name);
        return names;
    }
};

// The limit passed is 7 days. A cache 6.9 days old is used as it is. One of exactly 7 days or
// older is refreshed with a single request.
TEST_F(ProvidersTest, CacheYoungerThanTheLimitIsUsedWithoutRequest)
{
    const struct
    {
        double ageHours;
        bool requested;
    } cases[] = {{0.0, false}, {6.9 * 24, false}, {7.0 * 24, true}, {30 * 24, true}};
    for (const auto &c : cases) {
        // Dropped for each case so the table holds only what cache() writes.
        SqlQuery::run(dm().UnConnection_dossier(), QStringLiteral("DROP TABLE IF EXISTS T_PROVIDERS"));
        sim.clearRequests();
        cache(c.ageHours);
        // The count is 2 either way: the two cached rows, or the two providers the simulator
        // serves.
        const int n = BridgeProviders(dm()).ChargerProvidersAvecCache(7);
        EXPECT_EQ(n, 2) << c.ageHours;
        EXPECT_EQ(sim.countRequests(kProvidersPath), c.requested ? 1 : 0) << c.ageHours;
        if (c.requested) {
            // Loaded from Bridge; a provider already cached keeps its stored name.
            EXPECT_EQ(catalogueNames(), (QStringList{QStringLiteral("Crédit Mutuel"), QStringLiteral("BNP Paribas")}));
            // The table keeps its stored name for id 152 and gains the provider it lacked, giving
            // three rows. The refresh also restamps it, so its age becomes zero.
            EXPECT_EQ(cachedNames(), (QStringList{QStringLiteral("CM ancien nom"), QStringLiteral("BNP Paribas"),
                                                  QStringLiteral("Banque en cache")}));
            EXPECT_NEAR(BridgeProviders(dm()).AgeCacheProvidersJours(), 0.0, 1e-9);
        } else {
            EXPECT_EQ(catalogueNames(), (QStringList{QStringLiteral("CM ancien nom"), QStringLiteral("Banque en cache")}));
            // The age is read back from the stamp in days: 6.9 * 24 hours gives 6.9.
            EXPECT_NEAR(BridgeProviders(dm()).AgeCacheProvidersJours(), c.ageHours / 24, 1e-6);
        }
    }
}

// With Bridge unreachable and no cache, the result is 0 providers, an empty catalogue, and the
// connection failure as the last log line with no fallback line. The same object then falls back
// on a 10-day cache, even though that is past the 7-day limit.
TEST_F(ProvidersTest, BridgeUnreachableFallsBackOnTheCacheWhenThereIsOne)
{
    sim.stop();
    BridgeProviders providers(dm());
    EXPECT_EQ(providers.ChargerProvidersAvecCache(7), 0);
    EXPECT_TRUE(dm().bridge().providers.empty());
    EXPECT_EQ(indexOf(QStringLiteral("Bridge injoignable")), -1);
    // messages().size() - 1 is the index of the last message, so this checks that the failure line
    // is the final one logged.
    EXPECT_EQ(indexOf(QStringLiteral("Connexion Bridge echouee : ")), static_cast<int>(messages().size()) - 1);

    cache(10 * 24);
    EXPECT_EQ(providers.ChargerProvidersAvecCache(7), 2);
    EXPECT_TRUE(logged(QStringLiteral("Bridge injoignable, utilisation du cache existant (age 10.0 j)")));
    EXPECT_EQ(catalogueNames(), (QStringList{QStringLiteral("CM ancien nom"), QStringLiteral("Banque en cache")}));
    EXPECT_TRUE(logged(QStringLiteral("Providers charges depuis le cache : 2")));
}

TEST_F(ProvidersTest, ResourcesWithoutIdAreSkippedAndNamesCutTo60)
{
    // The name is 75 characters long so the cut to 60 is visible.
    const std::string longName(75, 'B');
    const nlohmann::json page = {
        {"resources",
         {{{"id", 152}, {"name", "Crédit Mutuel"}, {"country_code", "FR"}},
          {{"name", "Sans identifiant"}, {"country_code", "FR"}},
          {{"id", 7}, {"name", longName}, {"country_code", "DE"}}}},
        {"pagination", nlohmann::json::object()}};
    // A single page with an empty pagination object, so the load reads one page.
    sim.addFault(FaultRule::statusCode(kProvidersPath.toStdString(), 200).withBody(page.dump()));
    BridgeProviders providers(dm());
    EXPECT_EQ(providers.ChargerTousLesProviders(), 2);
    ASSERT_EQ(dm().bridge().providers.size(), 2u);
    // The resource without an id is dropped, so the third resource ends up at index 1.
    EXPECT_EQ(dm().bridge().providers[1].ID, 7);
    EXPECT_EQ(dm().bridge().providers[1].name, QString(60, QLatin1Char('B')));
    EXPECT_TRUE(logged(QStringLiteral("Providers charges : 2 en 1 page(s)")));
    // The save returns the rows it added: 2 on an empty table. Read back by id, 7 comes before
    // 152.
    EXPECT_EQ(providers.EnregistrerProvidersDansCache(), 2);
    EXPECT_EQ(cachedNames(), (QStringList{QString(60, QLatin1Char('B')), QStringLiteral("Crédit Mutuel")}));
    EXPECT_TRUE(logged(QStringLiteral("Cache banques verifie : 2 nouvelle(s) banque(s) ajoutee(s)")));
}

// 600 providers take two pages, since the failing case logs 500 read in 1 page.
TEST_F(ProvidersTest, RebuildNeedsALoadThatReachedItsLastPage)
{
    nlohmann::json many = nlohmann::json::array();
    for (int id = 1; id <= 600; ++id)
        many.push_back({{"id", id}, {"name", "Banque " + std::to_string(id)}, {"country_code", "FR"}});
    sim.withScenario([&many](bridgesim::Scenario &s) { s.setProviders(many); });
    // A one-hour cache, young enough to be kept. Its lone row, id 5000, must not survive a
    // completed rebuild.
    cache(1, {{5000, QStringLiteral("Banque disparue")}});
    BridgeProviders providers(dm());

    // The second page fails: the cache stays as it was and the catalogue shows it.
    sim.addFault(FaultRule::statusCode(kProvidersPath.toStdString(), 500).onPage(2));
    // 0 means nothing was rebuilt; the 500 rows read from page 1 are not written.
    EXPECT_EQ(providers.ReinitialiserCacheProviders(), 0);
    EXPECT_TRUE(logged(QStringLiteral("HTTP 500 sur /v3/providers (page 2)")));
    EXPECT_TRUE(logged(QStringLiteral("Providers charges : 500 en 1 page(s)")));
    EXPECT_TRUE(logged(QStringLiteral("Reinitialisation annulee : Bridge injoignable, cache conserve")));
    EXPECT_EQ(cachedNames(), QStringList{QStringLiteral("Banque disparue")});
    EXPECT_EQ(catalogueNames(), QStringList{QStringLiteral("Banque disparue")});

    sim.clearFaults();
    // Once page 2 is served, the rebuild writes all 600 rows and drops the row Bridge no longer
    // lists.
    EXPECT_EQ(providers.ReinitialiserCacheProviders(), 600);
    EXPECT_TRUE(logged(QStringLiteral("Cache banques reinitialise : 600 banques")));
    const QStringList cached = cachedNames();
    EXPECT_EQ(cached.size(), 600);
    EXPECT_FALSE(cached.contains(QStringLiteral("Banque disparue")));
}

TEST_F(ProvidersTest, ALoadThatMissedAPageNeitherReplacesNorRestampsTheCache)
{
    nlohmann::json many = nlohmann::json::array();
    for (int id = 1; id <= 600; ++id)
        many.push_back(
            { { "id", id }, { "name", "Banque " + std::to_string(id) }, { "country_code", "FR" } });
    sim.withScenario([&many](bridgesim::Scenario &s) { s.setProviders(many); });
    // Five pages are allowed, more than the two the 600 providers need, so only the endless case
    // hits the limit.
    dm().bridge().reglages.pagesMaxParParcours = 5;
    // Each case gives a label, the fault to apply, the cache age, the count expected back, and the
    // line expected in the log.
    const struct
    {
        const char *cas;
        FaultRule faute;
        double cacheHeures; // < 0: no cache
        int resultat;
        const char *journal;
    } cases[] = {
        { "HTTP 500 on page 2, old cache", FaultRule::statusCode(kProvidersPath.toStdString(), 500).onPage(2),
          10 * 24, 2,
          "Chargement des banques incomplet (500 banque(s) lue(s)) : utilisation du cache existant (age 10.0 "
          "j)" },
        { "unreadable page 2, old cache", FaultRule::malformedJson(kProvidersPath.toStdString()).onPage(2),
          8 * 24, 2,
          "Chargement des banques incomplet (500 banque(s) lue(s)) : utilisation du cache existant (age 8.0 "
          "j)" },
        { "endless pages, old cache", FaultRule::endlessNextUri(kProvidersPath.toStdString()), 8 * 24, 2,
          "Chargement des banques incomplet (600 banque(s) lue(s)) : utilisation du cache existant (age 8.0 "
          "j)" },
        { "HTTP 500 on page 2, no cache", FaultRule::statusCode(kProvidersPath.toStdString(), 500).onPage(2),
          -1, 500,
          "Chargement des banques incomplet (500 banque(s) lue(s)) : catalogue partiel non enregistre dans "
          "le cache" },
    };
    for (const auto &c : cases) {
        // Dropped for each case. The no-cache case gets an empty table, so it starts with the
        // table existing but empty.
        SqlQuery::run(dm().UnConnection_dossier(), QStringLiteral("DROP TABLE IF EXISTS T_PROVIDERS"));
        if (c.cacheHeures >= 0)
            cache(c.cacheHeures);
        else
            BridgeProviders(dm()).CreerTableProvidersSiInexistante();
        sim.clearFaults();
        sim.addFault(c.faute);
        clearLog();

        // With a cache, its 2 rows are returned and used. Without one, the 500 rows read are
        // returned and kept in memory only.
        EXPECT_EQ(BridgeProviders(dm()).ChargerProvidersAvecCache(7), c.resultat) << c.cas;
        EXPECT_TRUE(logged(QString::fromUtf8(c.journal))) << c.cas << "\n"
                                                          << messages().join(u'\n').toStdString();
        // No save ran in any case: the save's confirmation line is absent.
        EXPECT_EQ(indexOf(QStringLiteral("Cache banques verifie")), -1) << c.cas;
        if (c.cacheHeures >= 0) {
            EXPECT_EQ(cachedNames(),
                      (QStringList{ QStringLiteral("CM ancien nom"), QStringLiteral("Banque en cache") }))
                << c.cas;
            EXPECT_EQ(catalogueNames(), cachedNames()) << c.cas;
            EXPECT_NEAR(BridgeProviders(dm()).AgeCacheProvidersJours(), c.cacheHeures / 24, 1e-6)
                << c.cas << ": still old, so the next start asks Bridge again";
        } else {
            EXPECT_TRUE(cachedNames().isEmpty()) << c.cas;
            // The partial catalogue stays in memory even though it is not saved.
            EXPECT_EQ(dm().bridge().providers.size(), 500u) << c.cas;
        }
    }

    // The bank list's path: a cut load, then a save, leaves the cache as it was.
    cache(3 * 24, { { 5000, QStringLiteral("Banque disparue") } });
    sim.clearFaults();
    sim.addFault(FaultRule::statusCode(kProvidersPath.toStdString(), 503).onPage(2));
    clearLog();
    BridgeProviders providers(dm());
    // 500 rows are read before the 503 on page 2. The save then adds nothing and logs why.
    EXPECT_EQ(providers.ChargerTousLesProviders(), 500);
    EXPECT_EQ(providers.EnregistrerProvidersDansCache(), 0);
    EXPECT_TRUE(logged(QStringLiteral("Cache banques non mis a jour : chargement Bridge incomplet")));
    EXPECT_EQ(cachedNames(), QStringList{ QStringLiteral("Banque disparue") });
    // The stamp is not renewed, so the age stays at 3 days.
    EXPECT_NEAR(providers.AgeCacheProvidersJours(), 3.0, 1e-6);

    // A complete load saves again through the same object.
    sim.clearFaults();
    // The cut load does not stick to the object: a complete load lets the next save write 600 rows
    // and restamp the cache.
    EXPECT_EQ(providers.ChargerTousLesProviders(), 600);
    EXPECT_EQ(providers.EnregistrerProvidersDansCache(), 600);
    EXPECT_NEAR(providers.AgeCacheProvidersJours(), 0.0, 1e-9);
}

// "Provider" with a capital P is rewritten only when followed by an id found in the catalogue with
// a non-empty name. Extra spaces are allowed, and a " / " suffix is kept. Lowercase, non-numeric,
// 0, the unknown id 404, id 7 with an empty name, and real names all stay as given.
TEST_F(ProvidersTest, PlaceholderBankNamesResolveThroughTheCatalogue)
{
    dm().bridge().providers = {{152, QStringLiteral("Crédit Mutuel"), QStringLiteral("FR")}, {7, QString(), QStringLiteral("FR")}};
    const struct
    {
        const char *value;
        const char *expected;
    } cases[] = {
        {"Provider 152", "Crédit Mutuel"},
        {"Provider 152 / CARTE", "Crédit Mutuel / CARTE"},
        {"Provider  152 ", "Crédit Mutuel"},
        {"provider 152 / CARTE", "provider 152 / CARTE"},
        {"Provider abc / CARTE", "Provider abc / CARTE"},
        {"Provider 0 / CARTE", "Provider 0 / CARTE"},
        {"Provider 404", "Provider 404"},
        {"Provider 7", "Provider 7"},
        {"BNP Paribas", "BNP Paribas"},
    };
    BridgeProviders providers(dm());
    for (const auto &c : cases)
        EXPECT_EQ(providers.ResoudreNomBanque(QString::fromUtf8(c.value)), QString::fromUtf8(c.expected)) << c.value;

    // TryStrToDateTimeISO reads yyyy-MM-dd HH:mm:ss, the form cache() stamps. It rejects a
    // day-first date and an empty string.
    QDateTime parsed;
    EXPECT_TRUE(BridgeProviders::TryStrToDateTimeISO(QStringLiteral("2026-03-08 14:05:09"), parsed));
    EXPECT_EQ(parsed, QDateTime(QDate(2026, 3, 8), QTime(14, 5, 9)));
    EXPECT_FALSE(BridgeProviders::TryStrToDateTimeISO(QStringLiteral("08/03/2026 14:05:09"), parsed));
    EXPECT_FALSE(BridgeProviders::TryStrToDateTimeISO(QString(), parsed));
}
