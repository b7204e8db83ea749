/*
 * Tests that drive the simulated Bridge server over real HTTP with a small cpp-httplib client.
 * They check how the server vets application headers and tokens, pages and filters lists, fires
 * fault rules, applies rate limits, and builds connect sessions, item states, balances and
 * transaction orders. Each test builds a BridgeSimFixture, sometimes from a named scenario and a
 * fixed current date, gets a user token with authorize, then uses walk to follow next_uri across
 * pages. The results are compared with what the fixture's setters and Scenario changes should make
 * the server serve. Faults, rate limits, orders and static files stay set on the fixture until
 * changed, which is why clearFaults is called between groups of rules.
 */
#include "support/BridgeSimFixture.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QDate>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

namespace {

using nlohmann::json;

// Paths that several tests page through and attach faults to.
constexpr const char *kTransactions = "/v3/aggregation/transactions";
constexpr const char *kAccounts = "/v3/aggregation/accounts";

// A plain HTTP client sending the headers of a Tresoline request.
class BridgeClient
{
public:
    // Connects to the fixture's port on the loopback address; the five-second read timeout makes a
    // stuck handler fail the request rather than hang the test.
    explicit BridgeClient(const BridgeSimFixture &sim)
        : m_client("127.0.0.1", sim.port())
    {
        m_client.set_read_timeout(5, 0);
        // The application headers every request carries; tests erase or replace single entries to
        // provoke the server's refusals.
        m_headers = {{"accept", "application/json"},
                     {"Bridge-Version", "2025-01-15"},
                     {"Client-Id", "client-test"},
                     {"Client-Secret", "secret-test"}};
    }

    httplib::Headers &headers() { return m_headers; }
    httplib::Client &raw() { return m_client; }

    // Posts the user id to the token endpoint, expects 201 and returns access_token; json::parse
    // throws if the body is not JSON.
    std::string token(const std::string &externalUserId)
    {
        const auto answer = post("/v3/aggregation/authorization/token", json{{"external_user_id", externalUserId}});
        EXPECT_EQ(answer->status, 201);
        return json::parse(answer->body).at("access_token").get<std::string>();
    }
    void authorize(const std::string &externalUserId)
    {
        // httplib::Headers is a multimap, so emplace adds an entry; calling authorize twice on one
        // client would send two Authorization headers.
        m_headers.emplace("Authorization", "Bearer " + token(externalUserId));
    }
    httplib::Result get(const std::string &target) { return m_client.Get(target.c_str(), m_headers); }
    httplib::Result post(const std::string &path, const json &body)
    {
        return m_client.Post(path.c_str(), m_headers, body.dump(), "application/json");
    }
    // Every page of a list, following next_uri; returns the page sizes.
    std::vector<std::size_t> walk(std::string target, std::vector<json> *resources = nullptr)
    {
        std::vector<std::size_t> sizes;
        // The 50-page cap stops a next_uri that points back at its own page from looping forever;
        // the 49 pages walked in the transactions test stay under it.
        while (!target.empty() && sizes.size() < 50) {
            const auto answer = get(target);
            // A failed connection (a null result) or any status other than 200 records a test
            // failure and ends the walk, returning the page sizes read so far.
            if (!answer || answer->status != 200) {
                ADD_FAILURE() << target << " -> " << (answer ? answer->status : -1);
                break;
            }
            const json page = json::parse(answer->body);
            sizes.push_back(page.at("resources").size());
            if (resources)
                resources->insert(resources->end(), page.at("resources").begin(), page.at("resources").end());
            // value() yields a null json when next_uri is absent, so a missing, null or
            // empty-pagination next_uri all end the walk; a page with no pagination member at all
            // makes at() throw.
            const json next = page.at("pagination").value("next_uri", json());
            target = next.is_string() ? next.get<std::string>() : std::string();
        }
        return sizes;
    }

private:
    httplib::Client m_client;
    httplib::Headers m_headers;
};

// Recurses through every array element and object member; used to show that the server leaves a
// member out rather than serving it as null.
bool containsNull(const json &value)
{
    if (value.is_null())
        return true;
    if (value.is_structured()) {
        for (const auto &child : value) {
            if (containsNull(child))
                return true;
        }
    }
    return false;
}

TEST(BridgeSimServerTest, RefusesRequestsWithoutTheApplicationHeadersOrAValidToken)
{
    // Each case starts from a freshly authorized client and then breaks one header. erase drops
    // every entry with that name, and a non-null value then puts a replacement in.
    BridgeSimFixture sim(QStringLiteral("cards"));
    struct Case
    {
        const char *name;
        const char *header;
        const char *value; // nullptr: header left out
        int status;
    };
    // Version problems are answered 400 and identity problems 401.
    const Case cases[] = {
        {"no version", "Bridge-Version", nullptr, 400},
        {"old version", "Bridge-Version", "2021-06-01", 400},
        {"no client id", "Client-Id", nullptr, 401},
        {"wrong secret", "Client-Secret", "autre-secret", 401},
        {"no token", "Authorization", nullptr, 401},
        {"unknown token", "Authorization", "Bearer 0123456789abcdef", 401},
        {"not a bearer", "Authorization", "Basic dXNlcjpwYXNz", 401},
    };
    for (const Case &c : cases) {
        BridgeClient client(sim);
        client.authorize("SARL-DUVAL");
        client.headers().erase(c.header);
        if (c.value)
            client.headers().emplace(c.header, c.value);
        const auto answer = client.get(kAccounts);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name;
        // Whatever the status, the error body is JSON with a string code and message.
        const json body = json::parse(answer->body);
        EXPECT_TRUE(body.at("code").is_string() && body.at("message").is_string()) << c.name << " " << answer->body;
    }

    BridgeClient client(sim);
    client.authorize("SARL-DUVAL");
    EXPECT_EQ(client.get(kAccounts)->status, 200);
    // expireTokens invalidates the token the client already holds, and the next call reports
    // expired_token.
    sim.expireTokens();
    const auto expired = client.get(kAccounts);
    EXPECT_EQ(expired->status, 401);
    EXPECT_EQ(json::parse(expired->body).at("code"), "expired_token");
}

TEST(BridgeSimServerTest, TokenIsCreatedForKnownUsersOnly)
{
    BridgeSimFixture sim(QStringLiteral("cards"));
    BridgeClient client(sim);
    // The token request is made before any authorize, so it needs only the application headers.
    const auto known = client.post("/v3/aggregation/authorization/token", {{"external_user_id", "SARL-DUVAL"}});
    ASSERT_EQ(known->status, 201);
    const json body = json::parse(known->body);
    EXPECT_FALSE(body.at("access_token").get<std::string>().empty());
    // expires_at is a 24-character timestamp with milliseconds and a trailing Z.
    EXPECT_EQ(body.at("expires_at").get<std::string>().size(), 24u); // 2025-01-15T12:00:00.000Z

    const auto unknown = client.post("/v3/aggregation/authorization/token", {{"external_user_id", "INCONNU"}});
    EXPECT_EQ(unknown->status, 404);
    // The raw client sends a body that is not JSON, which json::dump could not produce.
    const auto invalid = client.raw().Post("/v3/aggregation/authorization/token", client.headers(), "{pas du json",
                                           "application/json");
    EXPECT_EQ(invalid->status, 400);
    // The token request carries no Authorization header; only the application is checked.
    client.headers().erase("Client-Secret");
    EXPECT_EQ(client.post("/v3/aggregation/authorization/token", {{"external_user_id", "SARL-DUVAL"}})->status, 401);
}

TEST(BridgeSimServerTest, TransactionPagesFollowTheRealServiceShapes)
{
    BridgeSimFixture sim;
    // Going by the counts below, this makes two accounts of 1203 transactions each for the user
    // BENCH.
    sim.loadGenerated(2, 1203);
    BridgeClient client(sim);
    client.authorize("BENCH");
    // withScenario runs the lambda on the scenario and returns its result; here that is the id of
    // the user's first account.
    const std::string account = std::to_string(sim.withScenario([](bridgesim::Scenario &s) {
        return s.accountsOf("BENCH", {}).front()->at("id").get<std::int64_t>();
    }));

    const auto first = client.get(std::string(kTransactions) + "?limit=500&account_id=" + account);
    ASSERT_EQ(first->status, 200);
    const json page = json::parse(first->body);
    // next_uri is a path relative to the server that repeats the query's limit and account_id.
    const std::string next = page.at("pagination").at("next_uri").get<std::string>();
    EXPECT_EQ(next.rfind("/v3/aggregation/transactions?", 0), 0u) << next;
    EXPECT_NE(next.find("account_id=" + account), std::string::npos) << next;
    EXPECT_NE(next.find("limit=500"), std::string::npos) << next;
    const json &transaction = page.at("resources").at(0);
    EXPECT_TRUE(transaction.at("id").is_number_integer());
    // Transaction ids go above 2^32 and print with 14 digits, so a client must hold them as 64-bit
    // integers.
    EXPECT_GT(transaction.at("id").get<std::int64_t>(), std::int64_t(1) << 32);
    EXPECT_EQ(transaction.at("id").dump().size(), 14u);
    EXPECT_TRUE(transaction.at("amount").is_number());
    EXPECT_TRUE(transaction.at("account_id").is_number_integer());
    EXPECT_FALSE(transaction.at("deleted").get<bool>());
    EXPECT_FALSE(containsNull(page)) << "members are left out, never null";

    std::vector<json> all;
    // With a limit of 500, the 1203 transactions of one account come in three pages: 500, 500 and
    // 203.
    EXPECT_EQ(client.walk(std::string(kTransactions) + "?limit=500&account_id=" + account, &all),
              (std::vector<std::size_t>{500, 500, 203}));
    std::set<std::int64_t> ids;
    for (const json &t : all) {
        EXPECT_EQ(std::to_string(t.at("account_id").get<std::int64_t>()), account);
        ids.insert(t.at("id").get<std::int64_t>());
    }
    EXPECT_EQ(ids.size(), 1203u) << "pages neither overlap nor skip";
    // Without account_id: both accounts, 50 per page by default.
    const auto sizes = client.walk(kTransactions);
    // With no account filter, both accounts' 2406 transactions at the default 50 per page make 48
    // full pages and one last page of 6.
    EXPECT_EQ(sizes.size(), 49u);
    EXPECT_EQ(sizes.back(), 6u);

    // setLastPage chooses how the last page says it is the last one. Account 999 has no
    // transactions, so its first page is already the last.
    sim.setLastPage(bridgesim::BridgeSimServer::LastPage::NullNextUri);
    const auto single = client.get(std::string(kTransactions) + "?limit=5&account_id=999");
    const json empty = json::parse(single->body);
    EXPECT_TRUE(empty.at("resources").empty());
    EXPECT_TRUE(empty.at("pagination").at("next_uri").is_null());
    // With EmptyPagination, the pagination member is an empty object, with no next_uri at all.
    sim.setLastPage(bridgesim::BridgeSimServer::LastPage::EmptyPagination);
    EXPECT_EQ(json::parse(client.get(std::string(kTransactions) + "?limit=5&account_id=999")->body).at("pagination"),
              json::object());

    // A limit above 500 and a cursor that cannot be read are both refused as bad requests.
    EXPECT_EQ(client.get(std::string(kTransactions) + "?limit=501")->status, 400);
    EXPECT_EQ(client.get(std::string(kTransactions) + "?after=pas-un-curseur")->status, 400);
}

TEST(BridgeSimServerTest, AccountsArePagedByFiftyUnlessALimitIsGiven)
{
    BridgeSimFixture sim;
    // Going by the counts below, this makes 120 accounts and no transactions.
    sim.loadGenerated(120, 0);
    BridgeClient client(sim);
    client.authorize("BENCH");
    // The default page size of 50 splits 120 accounts into 50, 50 and 20.
    EXPECT_EQ(client.walk(kAccounts), (std::vector<std::size_t>{50, 50, 20}));
    EXPECT_EQ(client.walk(std::string(kAccounts) + "?limit=500"), (std::vector<std::size_t>{120}));
    std::vector<json> items;
    // 120 accounts at four per item make the 30 items checked below.
    client.walk("/v3/aggregation/items?limit=500", &items);
    EXPECT_EQ(items.size(), 30u); // four accounts per generated item
}

TEST(BridgeSimServerTest, SinceAndAccountFiltersSelectTransactionsChangedAfterThePoint)
{
    BridgeSimFixture sim(QStringLiteral("cards"));
    BridgeClient client(sim);
    client.authorize("SARL-DUVAL");
    std::vector<json> before;
    client.walk(std::string(kTransactions) + "?limit=500&account_id=41000101", &before);
    ASSERT_EQ(before.size(), 3u);
    // Timestamps in one format compare as strings, so the largest string is the latest updated_at
    // of the three transactions.
    std::string since;
    for (const json &t : before)
        since = std::max(since, t.at("updated_at").get<std::string>());

    // A second run: three new transactions for the checking account, one for a card.
    for (int i = 0; i < 3; ++i)
        sim.addTransaction({{"account_id", 41000101}, {"date", "2030-01-0" + std::to_string(i + 1)},
                            {"amount", -10.5 * (i + 1)}, {"clean_description", "Achat"},
                            {"updated_at", "2030-01-05T06:00:00.000Z"}});
    // This transaction belongs to another account, so the account-filtered since query below
    // leaves it out.
    sim.addTransaction({{"account_id", 41000102}, {"date", "2030-01-02"}, {"amount", -3}, {"updated_at", "2030-01-05T06:00:00Z"}});

    std::vector<json> changed;
    client.walk(std::string(kTransactions) + "?limit=500&account_id=41000101&since=" + since,
                &changed);
    EXPECT_EQ(changed.size(), 3u);
    for (const json &t : changed)
        EXPECT_GT(t.at("updated_at").get<std::string>(), since);
    std::vector<json> everyAccount;
    // A date-only since value selects the four new transactions of both accounts and none of the
    // scenario's older ones.
    client.walk(std::string(kTransactions) + "?since=2029-12-31", &everyAccount);
    EXPECT_EQ(everyAccount.size(), 4u);

    // requestsTo lists the recorded requests on a path in the order received; front() is the first
    // walk of this test, which had no since.
    const auto recorded = sim.requestsTo(kTransactions);
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(recorded.back().queryValue("since"), "2029-12-31");
    EXPECT_EQ(recorded.back().target, "/v3/aggregation/transactions?since=2029-12-31");
    EXPECT_TRUE(recorded.front().hasQuery("account_id"));
    EXPECT_FALSE(recorded.front().hasQuery("since"));
    // The header is looked up in lower case although it was sent as Bridge-Version, so the lookup
    // ignores case.
    EXPECT_EQ(recorded.front().header("bridge-version"), "2025-01-15");
}

TEST(BridgeSimServerTest, FaultsFireOnTheirPathPageAndCountOnly)
{
    BridgeSimFixture sim;
    sim.loadGenerated(1, 1200);
    BridgeClient client(sim);
    client.authorize("BENCH");
    const std::string first = std::string(kTransactions) + "?limit=500";

    // A count of 2 makes the rule fire on the next two matching requests only; each refusal
    // carries Retry-After 3 and the code rate_limit_exceeded.
    sim.addFault(bridgesim::FaultRule::statusCode(kTransactions, 429, 2).withRetryAfter(3));
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto limited = client.get(first);
        EXPECT_EQ(limited->status, 429);
        EXPECT_EQ(limited->get_header_value("Retry-After"), "3");
        EXPECT_EQ(json::parse(limited->body).at("code"), "rate_limit_exceeded");
    }
    EXPECT_EQ(client.get(first)->status, 200);
    // The rule is tied to the transactions path, so the accounts path is not affected.
    EXPECT_EQ(client.get(kAccounts)->status, 200);

    sim.clearFaults();
    // onPage(2) matches only requests for the second page, which is reached through the first
    // page's next_uri.
    sim.addFault(bridgesim::FaultRule::statusCode(kTransactions, 503).onPage(2));
    const json page1 = json::parse(client.get(first)->body);
    const std::string page2 = page1.at("pagination").at("next_uri").get<std::string>();
    EXPECT_EQ(client.get(page2)->status, 503);
    EXPECT_EQ(client.get(page2)->status, 503) << "no count: fires every time";
    EXPECT_EQ(client.get(first)->status, 200);

    sim.clearFaults();
    // The second page's next_uri now points back at itself; walk's page cap is what stops a client
    // that follows it.
    sim.addFault(bridgesim::FaultRule::loopNextUri(kTransactions).onPage(2));
    const json looping = json::parse(client.get(page2)->body);
    EXPECT_EQ(looping.at("pagination").at("next_uri"), page2);

    sim.clearFaults();
    sim.addFault(bridgesim::FaultRule::malformedJson(kAccounts, 1));
    // Both rules have a count of 1 and fire in the order they were added: the first request gets
    // malformed JSON with status 200, the second an HTML 502, the third a normal page.
    sim.addFault(bridgesim::FaultRule::htmlPage(kAccounts, 502, 1));
    const auto malformed = client.get(kAccounts);
    EXPECT_EQ(malformed->status, 200);
    EXPECT_TRUE(json::parse(malformed->body, nullptr, false).is_discarded());
    const auto html = client.get(kAccounts);
    EXPECT_EQ(html->status, 502);
    EXPECT_EQ(html->get_header_value("Content-Type").rfind("text/html", 0), 0u);
    EXPECT_EQ(client.get(kAccounts)->status, 200);

    sim.clearFaults();
    // forAccount matches the account_id value exactly, so 1234 is not caught by a rule for 123.
    sim.addFault(bridgesim::FaultRule::statusCode(kTransactions, 500).forAccount("123"));
    EXPECT_EQ(client.get(std::string(kTransactions) + "?account_id=123")->status, 500);
    EXPECT_EQ(client.get(std::string(kTransactions) + "?account_id=1234")->status, 200);
}

TEST(BridgeSimServerTest, ADelayOutlastsTheClientTimeOutWithoutHoldingUpTheServer)
{
    const auto started = std::chrono::steady_clock::now();
    {
        BridgeSimFixture sim(QStringLiteral("cards"));
        // The handler for the accounts path sleeps for 60 seconds before answering.
        sim.addFault(bridgesim::FaultRule::delay(kAccounts, 60000));
        BridgeClient client(sim);
        client.authorize("SARL-DUVAL");
        // A 300 ms read timeout makes the client give up long before the delayed answer, so the
        // result is empty with a read error.
        client.raw().set_read_timeout(0, 300000);
        const auto answer = client.get(kAccounts);
        EXPECT_FALSE(answer);
        EXPECT_EQ(answer.error(), httplib::Error::Read);
        // Other paths are served meanwhile.
        BridgeClient other(sim);
        EXPECT_EQ(other.post("/v3/aggregation/authorization/token", {{"external_user_id", "SARL-DUVAL"}})->status, 201);
        // The delayed request was still recorded, once.
        EXPECT_EQ(sim.countRequests(QString::fromLatin1(kAccounts)), 1);
    } // stopping ends the sleeping handler
    // The scope ends with the fixture's destruction; the whole test taking under ten seconds shows
    // that stopping does not wait out the 60-second delay.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST(BridgeSimServerTest, UsersAreCreatedOnceAndListed)
{
    BridgeSimFixture sim(QStringLiteral("cards"));
    BridgeClient client(sim);
    // Users are created with no Authorization header, using only the application headers.
    const auto created = client.post("/v3/aggregation/users", {{"external_user_id", "SAS-NOUVELLE"}});
    ASSERT_EQ(created->status, 201);
    EXPECT_EQ(json::parse(created->body).at("external_user_id"), "SAS-NOUVELLE");
    // A second POST with the same id is answered 409, with a message containing "already".
    const auto again = client.post("/v3/aggregation/users", {{"external_user_id", "SAS-NOUVELLE"}});
    EXPECT_EQ(again->status, 409);
    EXPECT_NE(json::parse(again->body).at("message").get<std::string>().find("already"), std::string::npos);

    std::vector<json> users;
    client.walk("/v3/aggregation/users", &users);
    // The scenario's own user comes first and the new one second, with a 36-character uuid.
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users.at(1).at("external_user_id"), "SAS-NOUVELLE");
    EXPECT_EQ(users.at(1).at("uuid").get<std::string>().size(), 36u);
    // Once created, the new user can get a token.
    EXPECT_EQ(client.post("/v3/aggregation/authorization/token", {{"external_user_id", "SAS-NOUVELLE"}})->status, 201);
}

TEST(BridgeSimServerTest, ConnectSessionCarriesItsLinkWhereTheScenarioSays)
{
    BridgeSimFixture sim(QStringLiteral("cards"));
    BridgeClient client(sim);
    client.authorize("SARL-DUVAL");
    const std::string path = "/v3/aggregation/connect-sessions";
    // An email without an at sign is refused with 400.
    EXPECT_EQ(client.post(path, {{"user_email", "pas-une-adresse"}})->status, 400);

    struct Case
    {
        const char *member;
        const char *pointer; // where the link is, empty: nowhere
    };
    // Each case names where setConnectLinkMember puts the session link, as a JSON pointer; an
    // empty pointer means the answer carries no link at all.
    const Case cases[] = {{"url", "/url"}, {"redirect_url", "/redirect_url"}, {"session.url", "/session/url"},
                          {"resource.url", "/resource/url"}, {"none", ""}};
    for (const Case &c : cases) {
        sim.setConnectLinkMember(c.member);
        const auto answer = client.post(path, {{"user_email", "compta@duval-plomberie.fr"}});
        ASSERT_EQ(answer->status, 201) << c.member;
        const json body = json::parse(answer->body);
        EXPECT_TRUE(body.at("id").is_string()) << c.member;
        if (*c.pointer) {
            const std::string link = body.at(json::json_pointer(c.pointer)).get<std::string>();
            EXPECT_EQ(link, sim.connectSessions().back().url) << c.member;
            // The link is a full URL; cutting it at "/connect/" gives a path the local client can
            // request, and the server serves it with 200.
            EXPECT_EQ(client.get(link.substr(link.find("/connect/")))->status, 200) << c.member;
        } else {
            // With no link member, the body holds only the session id.
            EXPECT_EQ(body.size(), 1u) << body.dump();
        }
    }
    EXPECT_EQ(sim.connectSessions().back().userEmail, "compta@duval-plomberie.fr");
    // A member name outside the known set throws invalid_argument.
    EXPECT_THROW(sim.setConnectLinkMember("lien"), std::invalid_argument);
}

TEST(BridgeSimServerTest, ARenewalSessionNamesAnItemOfTheTokensUserAndKeepsItsIds)
{
    BridgeSimFixture sim(QStringLiteral("cards"));
    // This adds a second user who owns an item, so that asking for that item with the first user's
    // token can be tested.
    sim.withScenario([](bridgesim::Scenario &s) {
        s.addUser("SAS-VOISINE");
        s.addItem({{"id", 8100900}, {"user", "SAS-VOISINE"}, {"provider_id", 408}});
    });
    BridgeClient client(sim);
    client.authorize("SARL-DUVAL");
    const std::string path = "/v3/aggregation/connect-sessions";
    const std::string email = "compta@duval-plomberie.fr";

    struct Case
    {
        const char *name;
        json body;
        int status;
        const char *property; // of the error, empty on success
    };
    // An item of another user and an unknown item both give 404. A string item_id and a
    // non-boolean force_reauthentication give 400. Each error names the property at fault.
    const Case cases[] = {
        {"renouvellement", {{"user_email", email}, {"item_id", 8100101}, {"force_reauthentication", true}}, 201, ""},
        {"reauthentification seule", {{"user_email", email}, {"item_id", 8100101}}, 201, ""},
        {"item d'un autre utilisateur", {{"user_email", email}, {"item_id", 8100900}}, 404, "item_id"},
        {"item inconnu", {{"user_email", email}, {"item_id", 8199999}}, 404, "item_id"},
        {"item_id texte", {{"user_email", email}, {"item_id", "8100101"}}, 400, "item_id"},
        {"force non booleen", {{"user_email", email}, {"item_id", 8100101}, {"force_reauthentication", "oui"}}, 400,
         "force_reauthentication"},
    };
    for (const Case &c : cases) {
        // Counting sessions before each call shows that a refused request records no session.
        const std::size_t avant = sim.connectSessions().size();
        const auto answer = client.post(path, c.body);
        ASSERT_TRUE(answer) << c.name;
        EXPECT_EQ(answer->status, c.status) << c.name << " " << answer->body;
        if (*c.property) {
            EXPECT_EQ(json::parse(answer->body).value("property", ""), c.property) << c.name;
            EXPECT_EQ(sim.connectSessions().size(), avant) << c.name;
            continue;
        }
        // The recorded session keeps the item id it was asked for; force_reauthentication is false
        // when the body leaves it out.
        const auto session = sim.connectSessions().back();
        EXPECT_EQ(session.itemId, std::optional<std::int64_t>(8100101)) << c.name;
        EXPECT_EQ(session.forceReauthentication, c.body.value("force_reauthentication", false)) << c.name;
    }
    // A session without item_id records no item.
    client.post(path, {{"user_email", email}});
    EXPECT_FALSE(sim.connectSessions().back().itemId.has_value());
}

TEST(BridgeSimServerTest, AnItemNeedingItsHolderServesItsAccountsFailedUntilItIsOkAgain)
{
    BridgeSimFixture sim(QStringLiteral("cards"));
    BridgeClient client(sim);
    client.authorize("SARL-DUVAL");
    // lire walks items and accounts and returns the first item together with the set of
    // last_refresh_status values of all the accounts.
    const auto lire = [&] {
        std::vector<json> items;
        std::vector<json> accounts;
        client.walk("/v3/aggregation/items", &items);
        client.walk(kAccounts, &accounts);
        std::set<std::string> refresh;
        for (const json &a : accounts)
            refresh.insert(a.at("last_refresh_status").get<std::string>());
        return std::make_pair(items.at(0), refresh);
    };
    // Status 1010, with an info code and a description, marks the item as needing its holder;
    // every account then reports failed.
    sim.setItemStatus(8100101, 1010, "SCA_REQUIRED", "Authentification forte requise");
    auto [item, refresh] = lire();
    EXPECT_EQ(item.at("status"), 1010);
    EXPECT_EQ(item.at("status_code_info"), "SCA_REQUIRED");
    EXPECT_EQ(item.at("status_code_description"), "Authentification forte requise");
    EXPECT_EQ(refresh, std::set<std::string>{"failed"});

    // Back at status 0, the item's info members are left out rather than nulled, and the accounts
    // report successful again.
    sim.setItemStatus(8100101, 0);
    std::tie(item, refresh) = lire();
    EXPECT_EQ(item.at("status"), 0);
    EXPECT_FALSE(item.contains("status_code_info"));
    EXPECT_FALSE(containsNull(item));
    EXPECT_EQ(refresh, std::set<std::string>{"successful"});
}

TEST(BridgeSimServerTest, StaticFilesAreServedOnlyWhereConfigured)
{
    BridgeSimFixture sim;
    httplib::Client client("127.0.0.1", sim.port());
    // Nothing is served on the path until a static file is set for it.
    EXPECT_EQ(client.Get("/tresoline-version.txt?controle=20260315100000000")->status, 404);
    // The query string plays no part in matching the file, but the recorded request keeps it.
    sim.setStaticFile("/tresoline-version.txt", "1.4.10\nCorrections diverses\n");
    const auto answer = client.Get("/tresoline-version.txt?controle=20260315100000000");
    ASSERT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "1.4.10\nCorrections diverses\n");
    EXPECT_EQ(sim.requestsTo("/tresoline-version.txt").back().queryValue("controle"), "20260315100000000");
    // A fault rule on the path takes precedence over the static file for its one request.
    sim.addFault(bridgesim::FaultRule::statusCode("/tresoline-version.txt", 500, 1));
    EXPECT_EQ(client.Get("/tresoline-version.txt")->status, 500);
    sim.removeStaticFile("/tresoline-version.txt");
    EXPECT_EQ(client.Get("/tresoline-version.txt")->status, 404);
}

} // namespace

TEST(BridgeSimServerTest, RateLimitsRefuseWhatGoesBeyondThePublishedNumbers)
{
    // The "published" preset sets each counter; the user and application windows are checked here.
    const bridgesim::RateLimits published = bridgesim::RateLimits::parse("published");
    EXPECT_EQ(published.user.requests, 60);
    EXPECT_EQ(published.user.window, std::chrono::seconds(60));
    EXPECT_EQ(published.token.requests, 10);
    EXPECT_EQ(published.application.requests, 2000);
    EXPECT_EQ(published.application.window, std::chrono::seconds(300));
    // Each of these is refused with invalid_argument: a missing window, a zero count, a window
    // that is not a number, and an unknown counter name.
    for (const char *bad : {"user=5", "user=0/60", "user=5/x", "users=5/60"})
        EXPECT_THROW(bridgesim::RateLimits::parse(bad), std::invalid_argument) << bad;

    BridgeSimFixture sim(QStringLiteral("cards"));
    // Counts are given as count/window-in-seconds; the user window here is 0.4 s, and a single
    // token is allowed per minute.
    sim.setRateLimits(bridgesim::RateLimits::parse("user=3/0.4,token=1/60,application=100/60"));
    BridgeClient client(sim);
    client.authorize("SARL-DUVAL");
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(client.get(kAccounts)->status, 200);
    // The fourth user request inside the window is refused, and without a Retry-After header.
    const auto refused = client.get(kAccounts);
    EXPECT_EQ(refused->status, 429);
    EXPECT_FALSE(refused->has_header("Retry-After"));
    EXPECT_EQ(json::parse(refused->body).at("code"), "rate_limit_exceeded");
    // A refused request is not counted: the window frees on time.
    std::this_thread::sleep_for(std::chrono::milliseconds(450));
    // A 450 ms pause outlasts the 0.4 s window, and the earlier refusal did not add to the count.
    EXPECT_EQ(client.get(kAccounts)->status, 200);

    // Token requests have their own counter; the catalogue counts for the application only.
    EXPECT_EQ(client.post("/v3/aggregation/authorization/token", {{"external_user_id", "SARL-DUVAL"}})->status, 429);
    // The earlier authorize has used the one token allowed per minute; the providers catalogue is
    // counted only against the application limit of 100.
    EXPECT_EQ(client.get("/v3/providers")->status, 200);
    // nullopt removes every limit, so the token request goes through again.
    sim.setRateLimits(std::nullopt);
    EXPECT_EQ(client.post("/v3/aggregation/authorization/token", {{"external_user_id", "SARL-DUVAL"}})->status, 201);
}

namespace {

// Walks all the accounts and returns the balance of the one with the given id; a missing account
// fails the test and yields 0. get<double> throws if the balance is served as text.
double servedBalance(BridgeClient &client, std::int64_t accountId)
{
    std::vector<json> accounts;
    client.walk(kAccounts, &accounts);
    for (const json &account : accounts) {
        if (account.at("id") == accountId)
            return account.at("balance").get<double>();
    }
    ADD_FAILURE() << "account " << accountId << " not served";
    return 0.0;
}

TEST(BridgeSimServerTest, BalancesFollowTheBookedTransactionsAndAHiddenLineStaysInThem)
{
    BridgeSimFixture sim(QStringLiteral("cards"));
    BridgeClient client(sim);
    client.authorize("SARL-DUVAL");
    const std::int64_t checking = 41000101;
    const double start = servedBalance(client, checking);
    const std::string list = std::string(kTransactions) + "?account_id=" + std::to_string(checking);
    std::vector<json> before;
    client.walk(list, &before);
    // Yesterday is taken from the real current date, so the new lines fall in the past and count
    // as booked.
    const std::string yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate).toStdString();

    // Booked lines move the balance; a withdrawn or future one does not.
    const std::int64_t paid
        = sim.addTransaction({ { "account_id", checking }, { "date", yesterday }, { "amount", -120.40 } });
    // A booked line of -120.40 lowers the balance by exactly that amount.
    EXPECT_NEAR(servedBalance(client, checking), start - 120.40, 1e-9);
    // The amount is given as decimal text, and it still moves the balance.
    sim.addTransaction({ { "account_id", checking }, { "date", yesterday }, { "amount", "35.10" } });
    EXPECT_NEAR(servedBalance(client, checking), start - 120.40 + 35.10, 1e-9)
        << "an amount given as a decimal text counts too";
    // The line dated far in the future is not booked and leaves the balance as it is.
    sim.addTransaction({ { "account_id", checking }, { "date", "2099-01-01" }, { "amount", -999.0 } });
    // Withdrawing the -120.40 line takes it back out of the balance: start - 120.40 + 35.10
    // becomes start + 35.10.
    sim.withScenario(
        [&](bridgesim::Scenario &s) { s.withdrawTransaction(paid, "2026-03-15T07:00:00.000Z"); });
    EXPECT_NEAR(servedBalance(client, checking), start + 35.10, 1e-9);

    // A hidden line: missing from every list, still in the balance.
    sim.addFault(
        bridgesim::FaultRule::parse("hide=" + std::to_string(paid) + "@/v3/aggregation/transactions"));
    // The hide rule is given in its text form, id@path. A second rule on the same path, for
    // account 1, is added alongside it.
    sim.addFault(bridgesim::FaultRule::statusCode(kTransactions, 503).forAccount("1"));
    std::vector<json> after;
    client.walk(list, &after);
    EXPECT_EQ(after.size(), before.size() + 2) << "three added, one hidden";
    for (const json &t : after)
        EXPECT_NE(t.at("id"), paid);
    // The hidden line is still part of the balance.
    EXPECT_NEAR(servedBalance(client, checking), start + 35.10, 1e-9);
    EXPECT_EQ(client.get(std::string(kTransactions) + "?account_id=1")->status, 503)
        << "a hidden line does not stop other rules of the path";

    // An amount served as a raw JSON text: the line and its balance are otherwise the same.
    const std::int64_t credit
        = sim.addTransaction({ { "account_id", checking }, { "date", yesterday }, { "amount", 10.0 } });
    const double withCredit = servedBalance(client, checking);
    // rawAmount writes the text into the JSON as it stands; 1e400 does not fit in a double, so
    // nlohmann refuses the whole page.
    sim.addFault(bridgesim::FaultRule::rawAmount(credit, "1e400"));
    const std::string page = client.get(list + "&limit=500")->body;
    EXPECT_NE(page.find("\"amount\":1e400"), std::string::npos);
    EXPECT_TRUE(json::parse(page, nullptr, false).is_discarded()) << "no double holds 1e400";
    // The raw text changes only the output; the balance still uses the stored 10.0.
    EXPECT_NEAR(servedBalance(client, checking), withCredit, 1e-9);
    sim.clearFaults();
    // 1e14 fits in a double, so the page parses and the amount reads back exactly.
    sim.addFault(bridgesim::FaultRule::rawAmount(credit, "1e14"));
    std::vector<json> raw;
    client.walk(list, &raw);
    const auto served
        = std::find_if(raw.begin(), raw.end(), [&](const json &t) { return t.at("id") == credit; });
    ASSERT_NE(served, raw.end());
    EXPECT_EQ(served->at("amount").get<double>(), 1e14);
    EXPECT_EQ(served->at("date"), yesterday);
    sim.clearFaults();

    // A balance given at run time is taken as it is.
    sim.updateAccount(checking, { { "balance", 1000.0 } });
    // The balance set with updateAccount is served as given, without being recomputed from the
    // lines.
    EXPECT_NEAR(servedBalance(client, checking), 1000.0, 1e-9);
}

TEST(BridgeSimServerTest, AnOperationChangedUnderItsIdIsServedAgainSinceItsNewStamp)
{
    BridgeSimFixture sim(QStringLiteral("cards"));
    BridgeClient client(sim);
    client.authorize("SARL-DUVAL");
    const std::int64_t checking = 41000101;
    const auto jour = [](int decalage) {
        return QDate::currentDate().addDays(decalage).toString(Qt::ISODate).toStdString();
    };
    // The pending line is dated tomorrow, so it is not in the starting balance.
    const std::int64_t pending = sim.addTransaction({ { "account_id", checking },
                                                      { "date", jour(1) },
                                                      { "amount", -7.25 },
                                                      { "clean_description", "CB EN ATTENTE" },
                                                      { "updated_at", "2030-03-10T08:00:00.000Z" } });
    const double start = servedBalance(client, checking);

    struct Case
    {
        const char *what;
        json changes;
        const char *updatedAt;
        double balanceMove; // against the balance before the case
    };
    // Each balanceMove is measured against the balance before its case. Booking at -99.99 moves it
    // by -99.99; correcting to -12.5 moves it by 99.99 - 12.5 = 87.49; the label and date changes
    // move nothing.
    const std::vector<Case> cases{
        { "booked with its final amount",
          { { "amount", -99.99 }, { "future", false }, { "date", jour(-1) } },
          "2030-03-11T09:00:00.000Z",
          -99.99 },
        { "label completed",
          { { "clean_description", "CB BOULANGERIE DU PORT" } },
          "2030-03-11T09:01:00.000Z",
          0.0 },
        { "amount corrected", { { "amount", -12.5 } }, "2030-03-11T09:02:00.000Z", 99.99 - 12.5 },
        { "date moved", { { "date", jour(-7) } }, "2030-03-11T09:03:00.000Z", 0.0 },
    };
    std::string previous = "2030-03-10T08:00:00.000Z";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const double before = servedBalance(client, checking);
        sim.withScenario(
            [&](bridgesim::Scenario &s) { s.changeTransaction(pending, c.changes, c.updatedAt); });
        std::vector<json> since;
        // since is the stamp from the previous case, so only the operation changed since then is
        // served.
        client.walk(std::string(kTransactions) + "?account_id=" + std::to_string(checking)
                        + "&since=" + previous,
                    &since);
        // The stamp is carried forward before the assertions, so the next case still queries from
        // this case's stamp.
        previous = c.updatedAt;
        ASSERT_EQ(since.size(), 1u) << "only the changed operation is newer than its previous stamp";
        const json &served = since.front();
        EXPECT_EQ(served.at("id"), pending) << "same id";
        EXPECT_EQ(served.at("updated_at"), c.updatedAt);
        for (const auto &[member, value] : c.changes.items())
            EXPECT_EQ(served.at(member), value) << member;
        // Changing date also sets booking_date and value_date to the same day.
        if (c.changes.contains("date")) {
            EXPECT_EQ(served.at("booking_date"), c.changes.at("date")) << "the booking date follows";
            EXPECT_EQ(served.at("value_date"), c.changes.at("date")) << "the value date follows";
        }
        EXPECT_NEAR(servedBalance(client, checking), before + c.balanceMove, 1e-9);
    }
    // The net effect of all the cases is the final amount of -12.5 on the starting balance.
    EXPECT_NEAR(servedBalance(client, checking), start - 12.5, 1e-9);

    // changeTransaction throws runtime_error when asked to move the operation to another account,
    // and when the id is unknown.
    EXPECT_THROW(sim.withScenario([&](bridgesim::Scenario &s) {
        s.changeTransaction(pending, { { "account_id", 41000102 } }, "2026-03-12T00:00:00.000Z");
    }),
                 std::runtime_error)
        << "an operation does not move to another account";
    EXPECT_THROW(sim.withScenario([&](bridgesim::Scenario &s) {
        s.changeTransaction(1, { { "amount", 1.0 } }, "2026-03-12T00:00:00.000Z");
    }),
                 std::runtime_error);
}

} // namespace

namespace {

// The ids of a walk, in the order served.
std::vector<std::int64_t> idsOf(const std::vector<json> &transactions)
{
    // Keeps the served order so that orders can be compared.
    std::vector<std::int64_t> ids;
    for (const json &t : transactions)
        ids.push_back(t.at("id").get<std::int64_t>());
    return ids;
}

} // namespace

// What the reference leaves open can be served each way: a client must cope with any.
TEST(BridgeSimServerTest, OrderAndDateBoundsAreTheChosenOnesAndPagesStayDisjoint)
{
    using Order = bridgesim::BridgeSimServer::Order;
    using Bounds = bridgesim::BridgeSimServer::DateBounds;
    // The fixed current date keeps the added days and the scenario's own lines in the past.
    BridgeSimFixture sim(QStringLiteral("cards"), QDate(2026, 3, 15));
    // Nine purchases on consecutive days are added to the checking account.
    sim.withScenario([](bridgesim::Scenario &s) {
        for (int day = 1; day <= 9; ++day)
            s.addTransaction({{"account_id", 41000101}, {"date", "2026-02-0" + std::to_string(day)},
                              {"amount", -day}, {"clean_description", "Achat"}});
    });
    BridgeClient client(sim);
    client.authorize("SARL-DUVAL");
    const std::string all = std::string(kTransactions) + "?limit=2&account_id=41000101";
    std::vector<json> newest;
    client.walk(all, &newest);
    // Nine added plus the scenario's three lines make 12, walked two per page, so six pages.
    ASSERT_EQ(newest.size(), 12u);
    // The default order serves the newest date first.
    for (std::size_t i = 1; i < newest.size(); ++i)
        EXPECT_GE(newest[i - 1].at("date").get<std::string>(), newest[i].at("date").get<std::string>());

    const struct
    {
        Order order;
        std::uint64_t seed;
    } orders[] = {{Order::OldestFirst, 0}, {Order::Shuffled, 1}, {Order::Shuffled, 2}};
    // The sorted ids are the reference that every order must reproduce once sorted.
    std::vector<std::int64_t> expected = idsOf(newest);
    std::sort(expected.begin(), expected.end());
    for (const auto &o : orders) {
        // The seed picks the shuffle; OldestFirst ignores it.
        sim.setTransactionOrder(o.order, o.seed);
        std::vector<json> served;
        client.walk(all, &served);
        std::vector<std::int64_t> ids = idsOf(served);
        // OldestFirst serves exactly the reverse of the default order.
        if (o.order == Order::OldestFirst) {
            std::vector<std::int64_t> reversed = idsOf(newest);
            std::reverse(reversed.begin(), reversed.end());
            EXPECT_EQ(ids, reversed);
        } else {
            EXPECT_NE(ids, idsOf(newest)) << "seed " << o.seed;
        }
        // Sorting shows that the six pages of two, however ordered, hold every id exactly once.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, expected) << "pages of 2 neither overlap nor skip, seed " << o.seed;
    }

    // The date bounds are three days apart: Inclusive keeps both end days (three dates), and
    // Exclusive keeps only the middle one.
    const struct
    {
        Bounds bounds;
        std::vector<std::string> dates;
    } bounds[] = {{Bounds::Inclusive, {"2026-02-03", "2026-02-04", "2026-02-05"}},
                  {Bounds::Exclusive, {"2026-02-04"}}};
    // Oldest-first order makes the served dates ascending, so they can be compared as lists.
    sim.setTransactionOrder(Order::OldestFirst);
    for (const auto &b : bounds) {
        sim.setDateBounds(b.bounds);
        std::vector<json> served;
        client.walk(all + "&min_date=2026-02-03&max_date=2026-02-05", &served);
        std::vector<std::string> dates;
        for (const json &t : served)
            dates.push_back(t.at("date").get<std::string>());
        EXPECT_EQ(dates, b.dates);
    }
}

// Deleted operations come only with "since"; a limited first history is served in part,
// then in full with the held operations stamped newer.
TEST(BridgeSimServerTest, SnapshotsLeaveOutWithdrawalsAndLateHistoryComesWithANewerStamp)
{
    BridgeSimFixture sim(QStringLiteral("cards"), QDate(2026, 3, 15));
    // The withdrawal is stamped after the since point used below and before the fixed current date
    // ends.
    sim.withScenario([](bridgesim::Scenario &s) { s.withdrawTransaction(38000000101002, "2026-03-15T08:00:00.000Z"); });
    BridgeClient client(sim);
    client.authorize("SARL-DUVAL");
    const std::string checking = std::string(kTransactions) + "?limit=500&account_id=41000101";
    std::vector<json> snapshot;
    client.walk(checking, &snapshot);
    // A query without since leaves the withdrawn line out of the list.
    EXPECT_EQ(idsOf(snapshot), (std::vector<std::int64_t>{38000000101001, 38000000101003}));
    std::vector<json> changes;
    // With since, the withdrawn line is served, marked deleted.
    client.walk(checking + "&since=2026-03-15T07:00:00.000Z", &changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].at("deleted").get<bool>());

    // limitHistory holds back part of the item's lines, so that only one line is served.
    sim.withScenario([](bridgesim::Scenario &s) { s.limitHistory(8100101, 4); });
    std::vector<json> recent;
    client.walk(checking, &recent);
    EXPECT_EQ(idsOf(recent), (std::vector<std::int64_t>{38000000101001}));
    // releaseHistory serves the held lines again, stamped with the given time, so a since query
    // just before that stamp picks them up.
    sim.withScenario([](bridgesim::Scenario &s) { s.releaseHistory(8100101, "2026-03-16T02:00:00.000Z"); });
    std::vector<json> late;
    client.walk(checking + "&since=2026-03-16T01:00:00.000Z", &late);
    ASSERT_EQ(idsOf(late), (std::vector<std::int64_t>{38000000101002, 38000000101003}));
    // The held line that had been withdrawn is still served as deleted; the other released line
    // carries the release stamp.
    EXPECT_TRUE(late[0].at("deleted").get<bool>()) << "a withdrawal held back stays one";
    EXPECT_EQ(late[1].at("updated_at"), "2026-03-16T02:00:00.000Z");
}

TEST(BridgeSimServerTest, ErrorsNameTheInputAtFaultAndUserIdsFollowTheDocumentedFormat)
{
    BridgeSimFixture sim(QStringLiteral("cards"));
    BridgeClient client(sim);
    const std::string token = "/v3/aggregation/authorization/token";
    const std::string users = "/v3/aggregation/users";
    // Each case posts an external_user_id to the token or the users path. Ids with a space, a dot,
    // a non-ASCII letter or more than 128 characters, and the empty id, are refused with 400 and
    // property external_user_id. Valid but unknown ids get 404 from the token path.
    const struct
    {
        const char *cas;
        std::string path;
        std::string id;
        int status;
        std::string property; // empty: none expected
    } cas[] = {
        { "token, space", token, "SARL DUVAL", 400, "external_user_id" },
        { "token, accent", token, "SOCI\xC3\x89T\xC3\x89", 400, "external_user_id" },
        { "token, 129 characters", token, std::string(129, 'A'), 400, "external_user_id" },
        { "token, valid but unknown", token, std::string(128, 'A'), 404, "" },
        { "token, signs only", token, "_-", 404, "" },
        { "user, space", users, "SAS NOUVELLE", 400, "external_user_id" },
        { "user, dot", users, "SAS.NOUVELLE", 400, "external_user_id" },
        { "user, empty", users, "", 400, "external_user_id" },
        { "user, valid", users, "sas_nouvelle-2", 201, "" },
    };
    for (const auto &c : cas) {
        const auto answer = client.post(c.path, { { "external_user_id", c.id } });
        ASSERT_TRUE(answer) << c.cas;
        EXPECT_EQ(answer->status, c.status) << c.cas;
        // Successful answers have no error body to check.
        if (c.status < 400)
            continue;
        const json body = json::parse(answer->body);
        EXPECT_TRUE(body.at("code").is_string()) << c.cas;
        EXPECT_TRUE(body.at("message").is_string()) << c.cas;
        // The expected property is empty where the error names no input.
        EXPECT_EQ(body.value("property", std::string()), c.property) << c.cas;
    }

    // The checks below need a token, which the calls above did not.
    client.authorize("SARL-DUVAL");
    // A limit of 0 is out of range and is reported against limit.
    const auto limit = client.get(std::string(kAccounts) + "?limit=0");
    ASSERT_EQ(limit->status, 400);
    EXPECT_EQ(json::parse(limit->body).at("property"), "limit");
    const auto session
        = client.post("/v3/aggregation/connect-sessions", { { "user_email", "sans-arobase" } });
    ASSERT_EQ(session->status, 400);
    EXPECT_EQ(json::parse(session->body).at("property"), "user_email");
}

TEST(BridgeSimServerTest, ABalanceGivenAsATextIsServedAsWritten)
{
    BridgeSimFixture sim(QStringLiteral("cards"));
    BridgeClient client(sim);
    client.authorize("SARL-DUVAL");
    // updateAccount stores text balances as given, even text that is not a number.
    sim.updateAccount(41000101, { { "balance", "2 300,00" }, { "accounting_balance", "abc" } });
    std::vector<json> accounts;
    client.walk(kAccounts, &accounts);
    const auto checking = std::find_if(accounts.begin(), accounts.end(),
                                       [](const json &a) { return a.at("id") == 41000101; });
    ASSERT_NE(checking, accounts.end());
    EXPECT_EQ(checking->at("balance"), "2 300,00");
    EXPECT_EQ(checking->at("accounting_balance"), "abc");
    // A transaction added afterwards does not touch a text balance.
    sim.addTransaction({ { "account_id", 41000101 }, { "date", "2026-03-14" }, { "amount", -10.0 } });
    // The list is cleared so the second walk does not add to the first.
    accounts.clear();
    client.walk(kAccounts, &accounts);
    // The text balance stays as written; it is not recomputed from the new transaction.
    EXPECT_EQ(accounts.front().at("balance"), "2 300,00");
}
