/*
 * Tests the Scenario model that serves bridge data. It checks relative date resolution against a
 * fixed reference day, then loads every JSON fixture, checks its IBANs and runs a check keyed by
 * the fixture's name. Further tests cover generated volume, refusal of malformed documents with a
 * recognisable message, and run-time edits (add, update, remove) that must keep queries and served
 * text in step. Scenario is queried per user, so two helpers first gather accounts and items
 * across all users.
 */
#include "bridge-sim/Scenario.h"
#include "support/BridgeSimFixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <tuple>

namespace {

using bridgesim::RelativeDate;
using bridgesim::Scenario;
using nlohmann::json;

// Fixed reference day, so every "today" expression in fixtures and expectations resolves the same
// on any run date.
const RelativeDate kMarch15(std::chrono::year(2026) / 3 / 15);

// Concatenates each user's accounts in user order, passing an empty filter; the pointers come from
// accountsOf.
std::vector<const json *> allAccounts(const Scenario &scenario)
{
    std::vector<const json *> accounts;
    for (const auto &user : scenario.users()) {
        const auto mine = scenario.accountsOf(user.at("external_user_id").get<std::string>(), {});
        accounts.insert(accounts.end(), mine.begin(), mine.end());
    }
    return accounts;
}

// Same walk as allAccounts, but items are stored as json values in the vector.
std::vector<json> allItems(const Scenario &scenario)
{
    std::vector<json> items;
    for (const auto &user : scenario.users()) {
        const auto mine = scenario.itemsOf(user.at("external_user_id").get<std::string>());
        items.insert(items.end(), mine.begin(), mine.end());
    }
    return items;
}

// Standard mod-97 check: the first four characters move to the end, each letter becomes its
// two-digit number (A is 10, B is 11), and the whole digit string must leave remainder 1. Expects
// uppercase letters and at least four characters, or substr throws.
bool validIban(const std::string &iban)
{
    std::string digits;
    for (const char c : iban.substr(4) + iban.substr(0, 4))
        digits
            += std::isdigit(static_cast<unsigned char>(c)) ? std::string(1, c) : std::to_string(c - 'A' + 10);
    // Reducing one digit at a time keeps rest below 97, so rest * 10 + 9 never exceeds 969 and the
    // long number is never built.
    int rest = 0;
    for (const char c : digits)
        rest = (rest * 10 + (c - '0')) % 97;
    // French and Monaco IBANs have 27 characters, German ones 22.
    return iban.size() == (iban.rfind("DE", 0) == 0 ? 22u : 27u) && rest == 1;
}

TEST(ScenarioTest, RelativeDatesCountFromTheReferenceDay)
{
    // Offsets are counted in days, weeks or months from the reference day: March 15 minus 15 days
    // crosses into a 28-day February and gives the 28th; a time suffix after the offset is kept as
    // written.
    const std::pair<const char *, const char *> cases[] = {
        { "today", "2026-03-15" },
        { "today+10d", "2026-03-25" },
        { "today-15d", "2026-02-28" },
        { "today+2w", "2026-03-29" },
        { "today-1m", "2026-02-15" },
        { "today+1dT00:00:00.000Z", "2026-03-16T00:00:00.000Z" },
        { "todayT23:59:59Z", "2026-03-15T23:59:59Z" },
        { "todays special", "todays special" }, // a label, not a date
        { "2025-01-10", "2025-01-10" },
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(kMarch15.resolve(text), expected) << text;
    // A month offset that lands past the end of the month clamps: January 31 plus one month gives
    // February 28.
    EXPECT_EQ(RelativeDate(std::chrono::year(2026) / 1 / 31).resolve("today+1m"), "2026-02-28");
    // An offset without a unit, or with an unsupported unit such as y, is refused instead of being
    // left as text.
    EXPECT_THROW(kMarch15.resolve("today+10"), std::runtime_error);
    EXPECT_THROW(kMarch15.resolve("today+3y"), std::runtime_error);
}

TEST(ScenarioTest, EveryFixtureLoadsAndShowsTheCaseItIsNamedAfter)
{
    using Check = std::function<void(const Scenario &)>;
    // Each check names a fixture file without its .json extension and asserts the one situation
    // that fixture exists to show.
    const std::map<std::string, Check> checks = {
        { "demo",
          [](const Scenario &s) {
              EXPECT_GE(s.transactionCount(), 200u);
              EXPECT_EQ(allItems(s).size(), 3u);
              std::multiset<std::string> types;
              for (const json *a : allAccounts(s))
                  types.insert(a->at("type").get<std::string>());
              EXPECT_EQ(types.count("card"), 2u);
              EXPECT_EQ(types.count("savings"), 1u);
          } },
        { "cards",
          [](const Scenario &s) {
              // Counts card accounts per item: exactly one item holds cards, and it holds two.
              std::map<std::int64_t, int> cardsPerItem;
              for (const json *a : allAccounts(s)) {
                  if (a->at("type") == "card")
                      ++cardsPerItem[a->at("item_id").get<std::int64_t>()];
              }
              ASSERT_EQ(cardsPerItem.size(), 1u);
              EXPECT_EQ(cardsPerItem.begin()->second, 2);
          } },
        { "failed-refresh",
          [](const Scenario &s) {
              const auto accounts = allAccounts(s);
              EXPECT_TRUE(std::any_of(accounts.begin(), accounts.end(), [](const json *a) {
                  return a->at("type") == "checking" && a->at("last_refresh_status") != "successful";
              }));
          } },
        { "no-iban",
          [](const Scenario &s) {
              const auto accounts = allAccounts(s);
              EXPECT_TRUE(std::any_of(accounts.begin(), accounts.end(), [](const json *a) {
                  return a->at("type") != "card" && !a->contains("iban");
              }));
          } },
        { "two-channels",
          [](const Scenario &s) {
              // Accounts without an IBAN group under the empty string, so a single group means
              // every account shares one IBAN; that IBAN must cover exactly two account ids.
              std::map<std::string, std::set<std::int64_t>> idsByIban;
              for (const json *a : allAccounts(s))
                  idsByIban[a->value("iban", "")].insert(a->at("id").get<std::int64_t>());
              ASSERT_EQ(idsByIban.size(), 1u);
              const std::set<std::int64_t> ids = idsByIban.begin()->second;
              ASSERT_EQ(ids.size(), 2u);
              // Transactions keyed by date, amount and description: at least three keys appear on
              // both accounts, the same operation seen through two channels.
              std::map<std::tuple<std::string, double, std::string>, std::set<std::int64_t>> accountsByKey;
              for (const auto *t : s.transactionsOf("GARAGE-PETIT", {}))
                  accountsByKey[{ t->date, t->value.at("amount").get<double>(),
                                  t->value.at("provider_description").get<std::string>() }]
                      .insert(t->accountId);
              EXPECT_GE(std::count_if(accountsByKey.begin(), accountsByKey.end(),
                                      [](const auto &entry) { return entry.second.size() == 2; }),
                        3);
          } },
        { "consents",
          [](const Scenario &s) {
              std::set<std::string> ends;
              // Items without a consent end count as "none"; substr keeps only the date part.
              // Against March 15 the set holds the day before, the day itself, and ten and eleven
              // days later.
              for (const json &item : allItems(s))
                  ends.insert(item.value("authentication_expires_at", "none").substr(0, 10));
              EXPECT_EQ(
                  ends,
                  (std::set<std::string>{ "2026-03-14", "2026-03-15", "2026-03-25", "2026-03-26", "none" }));
          } },
        { "hard-cases",
          [](const Scenario &s) {
              std::set<std::string> currencies;
              std::set<std::string> countries;
              bool letterInAccountNumber = false;
              for (const json *a : allAccounts(s)) {
                  // A missing currency counts as EUR, while at() requires an IBAN on every account
                  // of this fixture.
                  currencies.insert(a->value("currency_code", "EUR"));
                  const std::string iban = a->at("iban").get<std::string>();
                  countries.insert(iban.substr(0, 2));
                  // For a 27-character French IBAN, indexes 14 to 24 are the eleven-character
                  // account number, where a letter is allowed.
                  letterInAccountNumber = letterInAccountNumber
                      || (iban.size() == 27 && std::any_of(iban.begin() + 14, iban.begin() + 25, [](char c) {
                                              return std::isalpha(static_cast<unsigned char>(c));
                                          }));
              }
              EXPECT_EQ(currencies, (std::set<std::string>{ "EUR", "USD", "XPF" }));
              EXPECT_EQ(countries, (std::set<std::string>{ "DE", "FR" }));
              EXPECT_TRUE(letterInAccountNumber);
              bool longLabel = false;
              for (const auto *t : s.transactionsOf("SAS-MARCHAL", {}))
                  longLabel
                      = longLabel || t->value.at("provider_description").get<std::string>().size() > 140;
              EXPECT_TRUE(longLabel);
          } },
    };
    // Fixtures are listed sorted by name; chopped(5) strips ".json" both for the check lookup and
    // for scenarioPath.
    const QStringList files = QDir(QStringLiteral(TRESOLINE_TEST_DATA_DIR "/bridge"))
                                  .entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name);
    std::set<std::string> seen;
    for (const QString &file : files) {
        const std::string name = file.chopped(5).toStdString();
        SCOPED_TRACE(name);
        const Scenario scenario
            = Scenario::fromFile(BridgeSimFixture::scenarioPath(file.chopped(5)).toStdString(), kMarch15);
        // Every fixture, checked or not, must have users and valid IBANs wherever one is present.
        EXPECT_FALSE(scenario.users().empty());
        for (const json *account : allAccounts(scenario)) {
            if (account->contains("iban")) {
                EXPECT_TRUE(validIban(account->at("iban").get<std::string>())) << account->dump();
            }
        }
        if (const auto check = checks.find(name); check != checks.end()) {
            check->second(scenario);
            seen.insert(name);
        }
    }
    // A check whose fixture file is renamed or deleted never runs, and this count catches it.
    EXPECT_EQ(seen.size(), checks.size()) << "a fixture named in the checks is missing";
}

TEST(ScenarioTest, GeneratedVolumeHasValidAccountsAndDistinctLargeIds)
{
    // The BENCH user gets 5 accounts of 40 transactions each, hence the 5 accounts and 200
    // transactions checked below.
    const Scenario scenario = Scenario::generated(5, 40, kMarch15);
    const auto accounts = scenario.accountsOf("BENCH", {});
    ASSERT_EQ(accounts.size(), 5u);
    std::set<std::string> ibans;
    for (const json *account : accounts) {
        EXPECT_TRUE(validIban(account->at("iban").get<std::string>())) << account->dump();
        ibans.insert(account->at("iban").get<std::string>());
    }
    EXPECT_EQ(ibans.size(), 5u);
    const auto transactions = scenario.transactionsOf("BENCH", {});
    ASSERT_EQ(transactions.size(), 200u);
    std::set<std::int64_t> ids;
    for (const auto *t : transactions)
        ids.insert(t->id);
    EXPECT_EQ(ids.size(), 200u);
    // The set is ordered, so begin() is the smallest id: every id exceeds 2^32 and needs more than
    // 32 bits.
    EXPECT_GT(*ids.begin(), std::int64_t(1) << 32);
    EXPECT_LE(transactions.front()->date, "2026-03-15");
}

TEST(ScenarioTest, InvalidFixturesAreRefusedWithTheirFault)
{
    // Smallest valid document: one user, one item, and account 10 under item 1; each case breaks
    // exactly one rule.
    const json base = { { "users", { { { "external_user_id", "SOC" } } } },
                        { "items", { { { "id", 1 }, { "provider_id", 5 } } } },
                        { "accounts", { { { "id", 10 }, { "item_id", 1 } } } } };
    struct Case
    {
        const char *name;
        json patch;
        const char *fault;
    };
    // Each fault is a fragment that the error message must contain, not the whole message.
    const Case cases[] = {
        { "unknown account",
          { { "transactions", { { { "account_id", 11 }, { "date", "2026-01-02" }, { "amount", 1 } } } } },
          "compte inconnu" },
        { "no date", { { "transactions", { { { "account_id", 10 }, { "amount", 1 } } } } }, "\"date\"" },
        { "text id", { { "accounts", { { { "id", "10" }, { "item_id", 1 } } } } }, "\"id\"" },
        { "unknown user", { { "items", { { { "id", 1 }, { "user", "AUTRE" } } } } }, "utilisateur inconnu" },
        { "bad relative date",
          { { "transactions", { { { "account_id", 10 }, { "date", "today-x" }, { "amount", 1 } } } } },
          "relative" },
    };
    for (const Case &c : cases) {
        json document = base;
        // merge_patch replaces arrays as a whole, so a patch's accounts, items or transactions
        // list takes the place of the base one.
        document.merge_patch(c.patch);
        try {
            Scenario::fromJson(document, kMarch15);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const std::runtime_error &error) {
            EXPECT_NE(std::string(error.what()).find(c.fault), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

TEST(ScenarioTest, RunTimeChangesKeepTheServedDataConsistent)
{
    Scenario scenario
        = Scenario::fromFile(BridgeSimFixture::scenarioPath(QStringLiteral("cards")).toStdString(), kMarch15);
    // The new id must exceed 38000000103001, and the account's transaction count goes up to 3.
    const std::int64_t added
        = scenario.addTransaction({ { "account_id", 41000102 }, { "date", "2026-03-14" }, { "amount", -5 } });
    EXPECT_GT(added, 38000000103001);
    EXPECT_EQ(scenario.transactionsOf("SARL-DUVAL", { 41000102, {}, {}, {} }).size(), 3u);

    scenario.updateTransaction(added, { { "deleted", true }, { "updated_at", "2026-03-15T07:00:00.000Z" } });
    // Filtering by the account and a since stamp one second before the update leaves just the
    // changed transaction.
    const auto changed = scenario.transactionsOf("SARL-DUVAL", { 41000102, "2026-03-15T06:59:59Z", {}, {} });
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_TRUE(changed.front()->value.at("deleted").get<bool>());
    // The stored serialised text must be refreshed too, not only the json value.
    EXPECT_NE(changed.front()->text.find("\"deleted\":true"), std::string::npos)
        << "served text follows the change";

    // A null value removes the balance field, while the name is replaced.
    scenario.updateAccount(41000101, { { "balance", nullptr }, { "name", "Compte courant renomme" } });
    const json *checking = scenario.accountsOf("SARL-DUVAL", {}).front();
    EXPECT_FALSE(checking->contains("balance"));
    EXPECT_EQ(checking->at("name"), "Compte courant renomme");
    // Changing an account's id is refused.
    EXPECT_THROW(scenario.updateAccount(41000101, { { "id", 5 } }), std::runtime_error);

    // A card disappears (closed, replaced): its transactions go with it.
    scenario.removeAccount(41000102);
    // Removing the card leaves 2 accounts, drops its transactions, including the one added above,
    // and makes a later update of that transaction throw.
    EXPECT_EQ(scenario.accountsOf("SARL-DUVAL", {}).size(), 2u);
    EXPECT_TRUE(scenario.transactionsOf("SARL-DUVAL", { 41000102, {}, {}, {} }).empty());
    EXPECT_THROW(scenario.updateTransaction(added, { { "amount", 1 } }), std::runtime_error);
    EXPECT_EQ(scenario.transactionCount(), 4u);
}

// The service stamps a change when it records it: an operation of today, or an upcoming
// one, never carries a stamp after the moment it is served, or a change made since would
// not be "since" it. (Left to the calendar, this failed only before 07:00 UTC.)
TEST(ScenarioTest, GeneratedStampsAreNeverInTheFuture)
{
    // Uses the real local day, not the fixed one, so the stamps can be compared with the wall
    // clock.
    const RelativeDate today(RelativeDate::localToday());
    Scenario scenario
        = Scenario::fromFile(BridgeSimFixture::scenarioPath(QStringLiteral("cards")).toStdString(), today);
    // One operation dated today and one ten days ahead: both must carry stamps no later than now.
    for (const char *date : { "today", "today+10d" })
        scenario.addTransaction(
            { { "account_id", 41000102 }, { "date", today.resolve(date) }, { "amount", -5 } });
    // Plain string comparison orders these stamps in time only because they share the same ISO UTC
    // layout.
    const std::string now = RelativeDate::isoUtc(std::chrono::system_clock::now());
    for (const auto *t : scenario.transactionsOf("SARL-DUVAL", {}))
        EXPECT_LE(t->updatedAt, now) << t->text;
    for (const json *account : allAccounts(scenario))
        EXPECT_LE(account->at("updated_at").get<std::string>(), now) << account->dump();
    // Items' last successful refresh stamps must not lie in the future either.
    for (const json &item : allItems(scenario))
        EXPECT_LE(item.at("last_successful_refresh").get<std::string>(), now) << item.dump();
}

} // namespace
