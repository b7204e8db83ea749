/*
 * Holds a simulated bank's data as JSON: users, providers, items, accounts and transactions. The
 * data is loaded from a scenario file or generated, and then edited while the simulator runs.
 * Every add or update goes through a complete step that fills in service defaults and checks
 * links: an item's user, an account's item, a transaction's account. That is why loading proceeds
 * in the order users, providers, items, accounts, transactions. Transactions are kept in
 * per-account lists sorted newest first, and m_transactionAccount maps each transaction id to its
 * account. Balances are anchored: an account keeps a base equal to its stored balance minus the
 * sum of its booked transactions, servedAccount adds the current sum back, and m_bookedSums caches
 * those sums and must be cleared whenever a list changes.
 */
#include "Scenario.h"

#include "IbanMaker.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace bridgesim {

namespace {

using nlohmann::json;

// All scenario errors are thrown as std::runtime_error through this helper.
[[noreturn]] void fail(const std::string &message)
{
    throw std::runtime_error(message);
}

// The real service leaves a member out rather than sending null.
void stripNulls(json &value)
{
    // Using the iterator returned by erase keeps the walk valid; null elements inside arrays are
    // kept, and only null object members are removed.
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (it->is_null()) {
                it = value.erase(it);
            } else {
                stripNulls(*it);
                ++it;
            }
        }
    } else if (value.is_array()) {
        for (auto &child : value)
            stripNulls(child);
    }
}

std::int64_t idOf(const json &value, const char *member, const std::string &what)
{
    const auto it = value.find(member);
    // Only JSON integers pass, so an id written as 3.0 or "3" fails.
    if (it == value.end() || !it->is_number_integer())
        fail(what + " : membre \"" + member + "\" entier attendu dans " + value.dump());
    return it->get<std::int64_t>();
}

std::string textOf(const json &value, const char *member)
{
    const auto it = value.find(member);
    // A missing or non-string member gives an empty text, which callers treat as absent.
    return it != value.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json arrayMember(const json &document, const char *member)
{
    const auto it = document.find(member);
    // An absent member gives an empty array, so every section of a scenario is optional; a present
    // member that is not an array fails. A copy is returned, which lets fromJson move elements out
    // of it.
    if (it == document.end())
        return json::array();
    if (!it->is_array())
        fail(std::string("Scenario : \"") + member + "\" doit etre un tableau");
    return *it;
}

// "yyyy-mm-ddThh:mm:ss[.fff]Z" and "yyyy-mm-dd" to one comparable form; other texts unchanged.
std::string canonicalTimestamp(const std::string &text)
{
    // "2024-03-01" gives "2024-03-01T00:00:00.000Z", and "2024-03-01 10:05:07.5Z" gives
    // "2024-03-01T10:05:07.500Z", so stamps written either way compare correctly as strings.
    std::chrono::year_month_day day;
    if (!RelativeDate::parseIso(text, day))
        return text;
    if (text.size() == 10)
        return text + "T00:00:00.000Z";
    unsigned h = 0;
    unsigned m = 0;
    unsigned s = 0;
    if (text.size() < 19 || (text[10] != 'T' && text[10] != ' ')
        || std::sscanf(text.c_str() + 11, "%2u:%2u:%2u", &h, &m, &s) != 3)
        return text;
    std::string fraction;
    std::size_t pos = 19;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos])))
            fraction += text[pos++];
    }
    // Pads or cuts the fraction to milliseconds: "5" becomes "500" and "1234567" becomes "123".
    fraction = (fraction + "000").substr(0, 3);
    char out[64];
    std::snprintf(out, sizeof out, "%sT%02u:%02u:%02u.%sZ", text.substr(0, 10).c_str(), h, m, s,
                  fraction.c_str());
    return out;
}

bool newerFirst(const StoredTransaction &a, const StoredTransaction &b)
{
    // ISO dates order correctly as strings; rows on the same day put the larger id first, which
    // gives each list one fixed newest-first order.
    if (a.date != b.date)
        return a.date > b.date;
    return a.id > b.id;
}

// A stamp the scenario did not give: early in the morning of the row's day, but never
// later than now. The service stamps a change when it records it, so an operation of
// today (or an upcoming one) seen before 07:00 UTC would otherwise carry a future stamp,
// and a change made afterwards would not be "since" it.
std::string timestampOn(const std::string &date, int minute)
{
    char out[64];
    // The second argument is spread over the 06 hour as minutes and seconds: 125 gives 06:02:05.
    std::snprintf(out, sizeof out, "%sT06:%02d:%02d.000Z", date.c_str(), (minute / 60) % 60, minute % 60);
    std::string stamp = out;
    const std::string now = RelativeDate::isoUtc(std::chrono::system_clock::now());
    // Both stamps have the same fixed-width form, so string comparison keeps the earlier one; a
    // row dated later than now is stamped with the current moment.
    return stamp < now ? stamp : now;
}

std::string uuidFor(std::size_t rank)
{
    char out[64];
    // rank + 1 is printed as twelve hex digits: rank 0 ends in 000000000001 and rank 10 ends in
    // 00000000000b.
    std::snprintf(out, sizeof out, "0b5e1d2c-4a7f-4c3e-9d21-%012zx", rank + 1);
    return out;
}

void assignMerged(json &target, const json &patch, const char *what)
{
    if (!patch.is_object())
        fail(std::string(what) + " : modification attendue sous forme d'objet JSON");
    // The merge works on a copy, so target is untouched if the id check fails. merge_patch removes
    // any member the patch sets to null; a patch that repeats the same id passes.
    json changed = target;
    changed.merge_patch(patch);
    if (changed.value("id", json()) != target.value("id", json()))
        fail(std::string(what) + " : l'identifiant ne peut pas changer");
    target = std::move(changed);
}

} // namespace

Scenario Scenario::fromJson(json document, const RelativeDate &dates, const std::string &name)
{
    if (!document.is_object())
        fail("Scenario : objet JSON attendu");
    Scenario scenario;
    scenario.m_dates = dates;
    // Relative dates are resolved first, before nulls are stripped and before anything reads the
    // document, so a form like "today-3d" works in any member.
    dates.resolveAll(document);
    stripNulls(document);

    Settings &settings = scenario.m_settings;
    // A "name" member in the document wins over the name derived from the file.
    settings.name = document.value("name", name);
    if (const auto credentials = document.find("credentials"); credentials != document.end()) {
        // value() keeps the defaults from Settings for any credential member the document leaves
        // out.
        settings.clientId = credentials->value("client_id", settings.clientId);
        settings.clientSecret = credentials->value("client_secret", settings.clientSecret);
    }
    settings.tokenLifetimeMinutes = document.value("token_lifetime_minutes", settings.tokenLifetimeMinutes);
    settings.connectLinkMember = document.value("connect_link_member", settings.connectLinkMember);

    for (const auto &user : arrayMember(document, "users")) {
        const std::string external = textOf(user, "external_user_id");
        if (external.empty())
            fail("Scenario : utilisateur sans \"external_user_id\" : " + user.dump());
        // addUser gives each user a generated uuid, which a "uuid" from the document then
        // replaces.
        const json *added = scenario.addUser(external);
        if (!added)
            fail("Scenario : utilisateur en double : " + external);
        if (user.contains("uuid"))
            scenario.m_users.back()["uuid"] = user.at("uuid");
    }
    // Providers are loaded before items and items before accounts, because each complete step
    // looks up the owner loaded before it.
    scenario.setProviders(arrayMember(document, "providers"));
    for (auto &item : arrayMember(document, "items"))
        scenario.addItem(std::move(item));
    for (auto &account : arrayMember(document, "accounts"))
        scenario.addAccount(std::move(account));
    // Rows are completed and stored here without sorting. All lists are sorted once below and
    // balances are anchored afterwards, so each stored balance accounts for every loaded row.
    // Without that final anchoring, the base set when an account was added with no rows would add
    // the booked sum on top of the stored balance.
    for (auto &transaction : arrayMember(document, "transactions")) {
        scenario.completeTransaction(transaction);
        scenario.storeTransaction(std::move(transaction));
    }
    // Series run after the explicit transactions, so their automatic ids come after the highest
    // explicit id.
    for (const auto &series : arrayMember(document, "series"))
        scenario.expandSeries(series);
    for (auto &[accountId, list] : scenario.m_transactions)
        scenario.sortTransactions(accountId);
    for (const auto &account : scenario.m_accounts)
        scenario.anchorBalances(account.at("id").get<std::int64_t>());
    return scenario;
}

Scenario Scenario::fromFile(const std::string &path, const RelativeDate &dates)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("Scenario introuvable : " + path);
    std::stringstream text;
    text << in.rdbuf();
    json document = json::parse(text.str(), nullptr, false);
    if (document.is_discarded())
        fail("Scenario : JSON invalide dans " + path);
    // The file name, without its directory or ".json", becomes the default scenario name:
    // "fixtures/consent.json" gives "consent".
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0)
        name.resize(name.size() - 5);
    return fromJson(std::move(document), dates, name);
}

Scenario Scenario::load(const std::string &nameOrPath, const std::string &directory,
                        const RelativeDate &dates)
{
    // A name that contains a slash or ends in ".json" is used as a path; "consent" loads directory
    // + "/consent.json".
    const bool isPath = nameOrPath.find('/') != std::string::npos
        || (nameOrPath.size() > 5 && nameOrPath.compare(nameOrPath.size() - 5, 5, ".json") == 0);
    return fromFile(isPath ? nameOrPath : directory + "/" + nameOrPath + ".json", dates);
}

// Builds a benchmark scenario with one user BENCH, one provider 574, and a new item every fourth
// account, so accounts 0 to 3 share the first item. Each account is sorted and anchored as soon as
// its rows exist.
Scenario Scenario::generated(int accounts, int transactionsPerAccount, const RelativeDate &dates)
{
    static const char *const kLabels[][2] = {
        { "Carte Total Energies", "CB TOTAL ENERGIES 0412 PARIS" },
        { "Prelevement Urssaf", "PRLV SEPA URSSAF ILE DE FRANCE" },
        { "Virement client Dupont SARL", "VIR SEPA RECU DUPONT SARL FACT 2024" },
        { "Orange Professionnels", "PRLV SEPA ORANGE SA ABONNEMENT" },
        { "Carte Metro Cash & Carry", "CB METRO NANTERRE 92" },
        { "Frais de tenue de compte", "COMMISSION TENUE DE COMPTE" },
        { "Virement fournisseur Bureau Vallee", "VIR SEPA EMIS BUREAU VALLEE" },
        { "Remise cheques", "REMISE CHEQUES N 4471" },
    };
    static const double kAmounts[]
        = { -62.35, -1480.00, 2350.80, -89.99, -412.17, -18.50, -245.60, 1120.00, -7.20 };

    Scenario scenario;
    scenario.m_dates = dates;
    scenario.m_settings.name
        = "generated-" + std::to_string(accounts) + "x" + std::to_string(transactionsPerAccount);
    scenario.addUser("BENCH");
    scenario.setProviders(
        json::array({ { { "id", 574 }, { "name", "Banque Simulee" }, { "country_code", "FR" } } }));
    const auto today = std::chrono::sys_days(dates.today());
    for (int a = 0; a < accounts; ++a) {
        // m_nextItemId - 1 is the item added for the last multiple of four, because addItem leaves
        // m_nextItemId one past the id it assigned.
        const std::int64_t itemId = a % 4 == 0
            ? scenario.addItem({ { "provider_id", 574 }, { "user", "BENCH" } })
            : scenario.m_nextItemId - 1;
        const std::string accountNumber = std::to_string(10000000000LL + a);
        const std::int64_t accountId
            = scenario.addAccount({ { "item_id", itemId },
                                    { "name", "Compte courant " + std::to_string(a + 1) },
                                    { "type", "checking" },
                                    { "iban", IbanMaker::french("30004", "00820", accountNumber) },
                                    { "balance", 15000.0 + a } });
        for (int t = 0; t < transactionsPerAccount; ++t) {
            const int label = t % 8;
            const std::string date
                = RelativeDate::iso(today - std::chrono::days(t * 365 / std::max(1, transactionsPerAccount)));
            json transaction = { { "account_id", accountId },
                                 { "date", date },
                                 { "amount", kAmounts[t % 9] },
                                 { "clean_description", kLabels[label][0] },
                                 { "provider_description", kLabels[label][1] },
                                 { "operation_type", "other" },
                                 { "updated_at", timestampOn(date, t % 3600) } };
            scenario.completeTransaction(transaction);
            scenario.storeTransaction(std::move(transaction));
        }
        scenario.sortTransactions(accountId);
        // Anchoring after the rows are stored makes account a serve a balance of 15000 + a while
        // those rows are present.
        scenario.anchorBalances(accountId);
    }
    return scenario;
}

// A linear search by external user id; the pointer stays valid until m_users grows.
const json *Scenario::findUser(const std::string &externalUserId) const
{
    for (const auto &user : m_users) {
        if (textOf(user, "external_user_id") == externalUserId)
            return &user;
    }
    return nullptr;
}

const json *Scenario::addUser(const std::string &externalUserId)
{
    // A duplicate external id returns nullptr instead of throwing; fromJson turns that into an
    // error.
    if (findUser(externalUserId))
        return nullptr;
    // The uuid comes from the number of users already present, so the n-th user added gets rank n.
    m_users.push_back({ { "uuid", uuidFor(m_users.size()) }, { "external_user_id", externalUserId } });
    return &m_users.back();
}

void Scenario::setProviders(json providers)
{
    // Each provider must carry an integer id; idOf is called only to check this, and its result is
    // discarded.
    stripNulls(providers);
    for (const auto &provider : providers)
        idOf(provider, "id", "Banque");
    m_providers = std::move(providers);
}

std::vector<json> Scenario::itemsOf(const std::string &externalUserId) const
{
    std::vector<json> items;
    for (const auto &item : m_items) {
        // The returned copies lose "user", the member that links an item to its owner in this
        // store.
        if (textOf(item, "user") == externalUserId) {
            items.push_back(item);
            items.back().erase("user");
        }
    }
    return items;
}

std::vector<const json *> Scenario::accountsOf(const std::string &externalUserId,
                                               std::optional<std::int64_t> itemId) const
{
    std::vector<const json *> accounts;
    for (const auto &account : m_accounts) {
        const std::int64_t item = account.at("item_id").get<std::int64_t>();
        // Without itemId, every account whose item belongs to the user is returned; ownerOfItem
        // searches the items once per account.
        if ((!itemId || *itemId == item) && ownerOfItem(item) == externalUserId)
            accounts.push_back(&account);
    }
    return accounts;
}

std::vector<const StoredTransaction *> Scenario::transactionsOf(const std::string &externalUserId,
                                                                const TransactionFilter &filter) const
{
    // since is put in canonical form so that "2024-03-01" compares correctly with the stored
    // stamps.
    const std::string since = filter.since.empty() ? std::string() : canonicalTimestamp(filter.since);
    std::vector<const StoredTransaction *> result;
    for (const auto &[accountId, list] : m_transactions) {
        if (filter.accountId && *filter.accountId != accountId)
            continue;
        const json *account = findAccount(accountId);
        if (!account || ownerOfItem(account->at("item_id").get<std::int64_t>()) != externalUserId)
            continue;
        const auto limited = m_historyFrom.find(account->at("item_id").get<std::int64_t>());
        const std::string &from = limited == m_historyFrom.end() ? std::string() : limited->second;
        const bool exclusive = filter.exclusiveDateBounds;
        for (const auto &transaction : list) {
            // With since, only rows stamped strictly after it are returned, deleted rows included;
            // without since, deleted rows are hidden.
            if (!since.empty() && !(transaction.updatedAt > since))
                continue;
            if (since.empty() && transaction.value.value("deleted", false))
                continue;
            // Rows dated before a limited item's history start are hidden; for an item without a
            // limit, from is empty and no date falls below it.
            if (transaction.date < from)
                continue;
            // With exclusive bounds, a minDate of 2024-03-01 also drops rows dated 2024-03-01
            // itself.
            if (!filter.minDate.empty()
                && (exclusive ? transaction.date <= filter.minDate : transaction.date < filter.minDate))
                continue;
            if (!filter.maxDate.empty()
                && (exclusive ? transaction.date >= filter.maxDate : transaction.date > filter.maxDate))
                continue;
            result.push_back(&transaction);
        }
    }
    // A single account's list is already newest first; rows from several accounts are sorted again
    // into one newest-first list.
    if (!filter.accountId)
        std::stable_sort(result.begin(), result.end(),
                         [](const auto *a, const auto *b) { return newerFirst(*a, *b); });
    return result;
}

std::size_t Scenario::transactionCount() const
{
    // Counts every stored row through the id index, deleted rows included.
    return m_transactionAccount.size();
}

std::int64_t Scenario::addItem(json item)
{
    stripNulls(item);
    // completeItem assigns m_nextItemId when no id is given; the counter then moves past the
    // largest id seen, so later automatic ids never collide.
    completeItem(item);
    const std::int64_t id = item.at("id").get<std::int64_t>();
    if (findItem(id))
        fail("Item en double : " + std::to_string(id));
    m_nextItemId = std::max(m_nextItemId, id + 1);
    m_items.push_back(std::move(item));
    return id;
}

void Scenario::updateItem(std::int64_t id, const json &patch)
{
    json *item = findItem(id);
    if (!item)
        fail("Item inconnu : " + std::to_string(id));
    json changed = *item;
    // The patch is merged into a copy and completed before it replaces the item, so a failing
    // check leaves the stored item unchanged.
    assignMerged(changed, patch, "Item");
    completeItem(changed);
    *item = std::move(changed);
}

void Scenario::setItemStatus(std::int64_t id, int status, const std::string &codeInfo,
                             const std::string &description)
{
    // An empty code or description becomes null, which the merge uses to remove that member, so
    // stale details from an earlier status are cleared.
    json patch = { { "status", status },
                   { "status_code_info", codeInfo.empty() ? json() : json(codeInfo) },
                   { "status_code_description", description.empty() ? json() : json(description) } };
    updateItem(id, patch);
    // -2 and -3: a refresh under way; the accounts keep the outcome of the last one.
    if (status == -2 || status == -3)
        return;
    // Accounts of the item get "successful" only for status 0 and "failed" for any other status;
    // they are written directly, so balances are not re-anchored.
    for (auto &account : m_accounts) {
        if (account.at("item_id").get<std::int64_t>() == id)
            account["last_refresh_status"] = status == 0 ? "successful" : "failed";
    }
}

bool Scenario::itemOfUser(std::int64_t itemId, const std::string &externalUserId) const
{
    return findItem(itemId) && ownerOfItem(itemId) == externalUserId;
}

void Scenario::removeItem(std::int64_t id)
{
    if (!findItem(id))
        fail("Item inconnu : " + std::to_string(id));
    // Account ids are collected first because removeAccount erases from m_accounts, which would
    // invalidate this loop.
    std::vector<std::int64_t> accounts;
    for (const auto &account : m_accounts) {
        if (account.at("item_id").get<std::int64_t>() == id)
            accounts.push_back(account.at("id").get<std::int64_t>());
    }
    for (const std::int64_t account : accounts)
        removeAccount(account);
    // The item is erased last; find_if cannot return end here, because findItem has already found
    // the id.
    m_items.erase(std::find_if(m_items.begin(), m_items.end(),
                               [id](const json &item) { return item.at("id").get<std::int64_t>() == id; }));
}

std::int64_t Scenario::addAccount(json account)
{
    stripNulls(account);
    // Defaults are filled before the duplicate check, so an account without an id gets
    // m_nextAccountId and never collides.
    completeAccount(account);
    const std::int64_t id = account.at("id").get<std::int64_t>();
    if (findAccount(id))
        fail("Compte en double : " + std::to_string(id));
    m_nextAccountId = std::max(m_nextAccountId, id + 1);
    m_accounts.push_back(std::move(account));
    // Anchoring at once makes the served balance equal the stored one with the rows present now,
    // which is none for a new account.
    anchorBalances(id);
    return id;
}

void Scenario::updateAccount(std::int64_t id, const json &patch)
{
    json *account = findAccount(id);
    if (!account)
        fail("Compte inconnu : " + std::to_string(id));
    json changed = *account;
    assignMerged(changed, patch, "Compte");
    // completeAccount checks the merged copy, including its item, before it replaces the stored
    // account.
    completeAccount(changed);
    *account = std::move(changed);
    // Re-anchoring makes the served balance equal the stored "balance" again, measured against the
    // rows present now.
    anchorBalances(id);
}

void Scenario::removeAccount(std::int64_t id)
{
    const auto it = std::find_if(m_accounts.begin(), m_accounts.end(),
                                 [id](const json &a) { return a.at("id").get<std::int64_t>() == id; });
    if (it == m_accounts.end())
        fail("Compte inconnu : " + std::to_string(id));
    m_accounts.erase(it);
    // The account's balance base and cached sum go with it; its rows are then dropped from both
    // the lists and the id index.
    m_balanceBases.erase(id);
    m_bookedSums.erase(id);
    if (const auto list = m_transactions.find(id); list != m_transactions.end()) {
        for (const auto &transaction : list->second)
            m_transactionAccount.erase(transaction.id);
        m_transactions.erase(list);
    }
}

std::int64_t Scenario::addTransaction(json transaction)
{
    stripNulls(transaction);
    // Only the account of the new row is sorted again.
    completeTransaction(transaction);
    const std::int64_t id = transaction.at("id").get<std::int64_t>();
    const std::int64_t accountId = transaction.at("account_id").get<std::int64_t>();
    storeTransaction(std::move(transaction));
    sortTransactions(accountId);
    return id;
}

void Scenario::addTransactions(std::vector<json> transactions)
{
    // Each account touched is sorted once at the end rather than after every row.
    std::set<std::int64_t> accounts;
    for (json &transaction : transactions) {
        stripNulls(transaction);
        completeTransaction(transaction);
        accounts.insert(transaction.at("account_id").get<std::int64_t>());
        storeTransaction(std::move(transaction));
    }
    for (const std::int64_t accountId : accounts)
        sortTransactions(accountId);
}

void Scenario::updateTransaction(std::int64_t id, const json &patch)
{
    StoredTransaction *stored = findTransaction(id);
    if (!stored)
        fail("Transaction inconnue : " + std::to_string(id));
    // The update works on a copy, removes the old row and stores the new one, so a changed
    // account_id moves the row to another account's list. Only the new list is sorted again,
    // because erasing one row leaves the old list in order.
    json changed = stored->value;
    assignMerged(changed, patch, "Transaction");
    completeTransaction(changed);
    // The old row must be removed first, or storeTransaction would refuse its id as a duplicate.
    removeTransaction(id);
    const std::int64_t accountId = changed.at("account_id").get<std::int64_t>();
    storeTransaction(std::move(changed));
    sortTransactions(accountId);
}

void Scenario::removeTransaction(std::int64_t id)
{
    const auto owner = m_transactionAccount.find(id);
    if (owner == m_transactionAccount.end())
        fail("Transaction inconnue : " + std::to_string(id));
    // The cached sum of the owning account is dropped because its list loses a row.
    m_bookedSums.erase(owner->second);
    auto &list = m_transactions[owner->second];
    list.erase(std::find_if(list.begin(), list.end(), [id](const auto &t) { return t.id == id; }));
    m_transactionAccount.erase(owner);
}

// Copies an item, its accounts and, optionally, their recent rows under new ids, then deals with
// the old item according to old. The maps in the result link old ids to new ones.
Scenario::Reconnection Scenario::reconnectItem(std::int64_t itemId, OldConnection old,
                                               const std::string &updatedAt, int historyDays)
{
    const json *oldItem = findItem(itemId);
    if (!oldItem)
        fail("Item inconnu : " + std::to_string(itemId));
    Reconnection result;
    json item = *oldItem;
    // Recomputing the counter from every item in use keeps the new id above all of them.
    for (const auto &existing : m_items)
        m_nextItemId = std::max(m_nextItemId, existing.at("id").get<std::int64_t>() + 1);
    item["id"] = m_nextItemId;
    result.itemId = addItem(std::move(item));

    std::vector<json> accounts;
    for (const auto &account : m_accounts) {
        m_nextAccountId = std::max(m_nextAccountId, account.at("id").get<std::int64_t>() + 1);
        if (account.at("item_id").get<std::int64_t>() == itemId)
            accounts.push_back(account);
    }
    // With historyDays above 0, only rows dated on or after today minus that many days are copied;
    // otherwise from is empty and every date passes.
    const std::string from = historyDays > 0 ? RelativeDate::iso(std::chrono::year_month_day(
                                 std::chrono::sys_days(m_dates.today()) - std::chrono::days(historyDays)))
                                             : std::string();
    for (json account : accounts) {
        const std::int64_t oldId = account.at("id").get<std::int64_t>();
        // addAccount moves m_nextAccountId past each id it stores, so successive copies get
        // consecutive ids.
        account["id"] = m_nextAccountId;
        account["item_id"] = result.itemId;
        const std::int64_t newId = addAccount(std::move(account));
        result.accounts[oldId] = newId;
        std::vector<json> copies;
        // operator[] creates an empty list for an old account that has no rows.
        for (const auto &transaction : m_transactions[oldId]) {
            if (transaction.date >= from)
                copies.push_back(transaction.value);
        }
        // Oldest first, so the copies' ids grow with their dates as the service's do.
        std::reverse(copies.begin(), copies.end());
        for (json copy : copies) {
            const std::int64_t oldTransaction = copy.at("id").get<std::int64_t>();
            // Removing the id lets completeTransaction assign the next free one, above the highest
            // stored id.
            copy.erase("id");
            copy["account_id"] = newId;
            // Every copy shares the given updated_at stamp.
            copy["updated_at"] = updatedAt;
            completeTransaction(copy);
            result.transactions[oldTransaction] = copy.at("id").get<std::int64_t>();
            storeTransaction(std::move(copy));
        }
        sortTransactions(newId);
        // Anchoring after the copies are stored makes the new account serve its copied stored
        // balance, whether or not older rows were left behind.
        anchorBalances(newId);
    }

    // Removed deletes the old item with its accounts and rows; Failed keeps them, with item status
    // 402 and failed accounts; any other value leaves the old item as it is.
    if (old == OldConnection::Removed) {
        removeItem(itemId);
    } else if (old == OldConnection::Failed) {
        updateItem(itemId, { { "status", 402 } });
        for (const auto &[oldId, newId] : result.accounts)
            updateAccount(oldId, { { "last_refresh_status", "failed" } });
    }
    return result;
}

void Scenario::limitHistory(std::int64_t itemId, int days)
{
    if (!findItem(itemId))
        fail("Item inconnu : " + std::to_string(itemId));
    // Calling this again replaces the bound; transactionsOf hides the item's rows dated earlier
    // than it.
    m_historyFrom[itemId] = RelativeDate::iso(
        std::chrono::year_month_day(std::chrono::sys_days(m_dates.today()) - std::chrono::days(days)));
}

void Scenario::releaseHistory(std::int64_t itemId, const std::string &updatedAt)
{
    const auto limited = m_historyFrom.find(itemId);
    if (limited == m_historyFrom.end())
        fail("Historique non limite pour l'item : " + std::to_string(itemId));
    // The bound is copied before the map entry that holds it is erased.
    const std::string from = limited->second;
    m_historyFrom.erase(limited);
    // Ids are collected first because updateTransaction removes and re-inserts rows in the lists
    // being walked.
    std::vector<std::int64_t> held;
    for (const auto &account : m_accounts) {
        if (account.at("item_id").get<std::int64_t>() != itemId)
            continue;
        for (const auto &transaction : m_transactions[account.at("id").get<std::int64_t>()]) {
            if (transaction.date < from)
                held.push_back(transaction.id);
        }
    }
    // Restamping the rows that were hidden makes a later "since" query return them.
    for (const std::int64_t id : held)
        updateTransaction(id, { { "updated_at", updatedAt } });
}

void Scenario::withdrawTransaction(std::int64_t id, const std::string &updatedAt)
{
    // The row stays stored: plain lists hide it, "since" lists show it as deleted, and it no
    // longer counts toward the balance.
    updateTransaction(id, { { "deleted", true }, { "updated_at", updatedAt } });
}

std::int64_t Scenario::twinTransaction(std::int64_t id, const std::string &updatedAt)
{
    const StoredTransaction *stored = findTransaction(id);
    if (!stored)
        fail("Transaction inconnue : " + std::to_string(id));
    // The twin keeps every member except its id, which completeTransaction assigns afresh; it adds
    // a second booked row to the same account.
    json twin = stored->value;
    twin.erase("id");
    twin["updated_at"] = updatedAt;
    return addTransaction(std::move(twin));
}

void Scenario::changeTransaction(std::int64_t id, const json &changes, const std::string &updatedAt)
{
    // Only these members may change; any other member named in the changes, id included, fails.
    static const std::set<std::string> changeable{ "amount",
                                                   "date",
                                                   "booking_date",
                                                   "transaction_date",
                                                   "value_date",
                                                   "clean_description",
                                                   "provider_description",
                                                   "operation_type",
                                                   "future" };
    const StoredTransaction *stored = findTransaction(id);
    if (!stored)
        fail("Transaction inconnue : " + std::to_string(id));
    if (!changes.is_object())
        fail("Transaction : modification attendue sous forme d'objet JSON");
    json patch = changes;
    for (const auto &[member, value] : changes.items()) {
        if (!changeable.contains(member))
            fail("Transaction " + std::to_string(id) + " : \"" + member + "\" ne peut pas etre modifie");
    }
    // When the date changes, a booking_date or value_date equal to the old date follows it, unless
    // the changes name that member. A row dated 2024-03-01 moved to 2024-03-04 also gets
    // value_date 2024-03-04.
    if (const auto date = changes.find("date"); date != changes.end()) {
        const std::string oldDate = textOf(stored->value, "date");
        for (const char *follower : { "booking_date", "value_date" }) {
            if (!changes.contains(follower) && stored->value.value(follower, std::string()) == oldDate)
                patch[follower] = *date;
        }
    }
    // The given stamp is always set, so the change shows in "since" queries after it.
    patch["updated_at"] = updatedAt;
    updateTransaction(id, patch);
}

json Scenario::servedAccount(const json &account) const
{
    json served = account;
    const auto bases = m_balanceBases.find(account.at("id").get<std::int64_t>());
    if (bases == m_balanceBases.end())
        return served;
    const double booked = bookedSum(bases->first);
    for (const auto &[member, base] : bases->second)
        served[member] = std::round((base + booked) * 100.0) / 100.0;
    return served;
}

void Scenario::anchorBalances(std::int64_t accountId)
{
    const json *account = findAccount(accountId);
    if (!account)
        return;
    std::map<std::string, double> bases;
    const double booked = bookedSum(accountId);
    // Only numeric balance members get a base; a missing or non-numeric one is served unchanged.
    for (const char *member : { "balance", "accounting_balance" }) {
        const auto value = account->find(member);
        if (value != account->end() && value->is_number())
            bases[member] = value->get<double>() - booked;
    }
    m_balanceBases[accountId] = std::move(bases);
}

double Scenario::bookedSum(std::int64_t accountId) const
{
    // The cached sum is used until an add, removal or findTransaction erases it.
    if (const auto known = m_bookedSums.find(accountId); known != m_bookedSums.end())
        return known->second;
    const auto list = m_transactions.find(accountId);
    if (list == m_transactions.end())
        return 0.0;
    double sum = 0.0;
    for (const auto &transaction : list->second) {
        const json &value = transaction.value;
        // Deleted and future rows do not count toward the balance.
        if (value.value("deleted", false) || value.value("future", false))
            continue;
        const json &amount = value.at("amount");
        if (amount.is_number()) {
            sum += amount.get<double>();
        } else {
            char *end = nullptr;
            const std::string text = amount.get<std::string>();
            // A string amount counts only when the whole text reads as a number: "12.5" adds 12.5,
            // while "abc" adds nothing.
            const double read = std::strtod(text.c_str(), &end);
            if (end && *end == '\0')
                sum += read;
        }
    }
    m_bookedSums[accountId] = sum;
    return sum;
}

json *Scenario::findItem(std::int64_t id)
{
    // The non-const overload reuses the const search; the const_cast is sound because the object
    // it is called on is not const.
    return const_cast<json *>(std::as_const(*this).findItem(id));
}

const json *Scenario::findItem(std::int64_t id) const
{
    for (const auto &item : m_items) {
        if (item.at("id").get<std::int64_t>() == id)
            return &item;
    }
    return nullptr;
}

json *Scenario::findAccount(std::int64_t id)
{
    return const_cast<json *>(std::as_const(*this).findAccount(id));
}

const json *Scenario::findAccount(std::int64_t id) const
{
    for (const auto &account : m_accounts) {
        if (account.at("id").get<std::int64_t>() == id)
            return &account;
    }
    return nullptr;
}

StoredTransaction *Scenario::findTransaction(std::int64_t id)
{
    const auto owner = m_transactionAccount.find(id);
    if (owner == m_transactionAccount.end())
        return nullptr;
    // The cached sum is dropped because callers may change the row through the returned pointer.
    m_bookedSums.erase(owner->second); // the caller may change it
    for (auto &transaction : m_transactions[owner->second]) {
        if (transaction.id == id)
            return &transaction;
    }
    return nullptr;
}

std::string Scenario::ownerOfItem(std::int64_t itemId) const
{
    const json *item = findItem(itemId);
    return item ? textOf(*item, "user") : std::string();
}

void Scenario::completeItem(json &item) const
{
    if (!item.is_object())
        fail("Item : objet JSON attendu");
    if (!item.contains("id"))
        item["id"] = m_nextItemId;
    idOf(item, "id", "Item");
    if (!item.contains("user")) {
        if (m_users.empty())
            fail("Item sans utilisateur et aucun utilisateur dans le scenario : " + item.dump());
        // An item without a user goes to the first user of the scenario.
        item["user"] = m_users.front().at("external_user_id");
    }
    if (!findUser(textOf(item, "user")))
        fail("Item rattache a un utilisateur inconnu : " + item.dump());
    // The default refresh stamp is today at 06:05:12, or the current moment if that is earlier.
    const std::string refreshed = timestampOn(RelativeDate::iso(m_dates.today()), 312);
    if (!item.contains("status"))
        item["status"] = 0;
    if (!item.contains("account_types"))
        item["account_types"] = "all";
    if (!item.contains("last_successful_refresh"))
        item["last_successful_refresh"] = refreshed;
    if (!item.contains("last_try_refresh"))
        item["last_try_refresh"] = refreshed;
}

void Scenario::completeAccount(json &account) const
{
    if (!account.is_object())
        fail("Compte : objet JSON attendu");
    if (!account.contains("id"))
        account["id"] = m_nextAccountId;
    const std::int64_t id = idOf(account, "id", "Compte");
    const json *item = findItem(idOf(account, "item_id", "Compte"));
    if (!item)
        fail("Compte " + std::to_string(id) + " rattache a un item inconnu");
    if (!account.contains("provider_id") && item->contains("provider_id"))
        account["provider_id"] = item->at("provider_id");
    if (!account.contains("name"))
        account["name"] = "Compte " + std::to_string(id);
    if (!account.contains("type"))
        account["type"] = "checking";
    if (!account.contains("currency_code"))
        account["currency_code"] = "EUR";
    if (!account.contains("last_refresh_status"))
        account["last_refresh_status"] = "successful";
    if (!account.contains("data_access"))
        account["data_access"] = "enabled";
    if (!account.contains("pro"))
        account["pro"] = true;
    if (!account.contains("paused"))
        account["paused"] = false;
    if (!account.contains("updated_at"))
        account["updated_at"] = timestampOn(RelativeDate::iso(m_dates.today()), 312);
}

void Scenario::completeTransaction(json &transaction) const
{
    if (!transaction.is_object())
        fail("Transaction : objet JSON attendu");
    if (!transaction.contains("id")) {
        // The automatic id is the larger of the counter and one past the last, and so largest, id
        // in the ordered m_transactionAccount.
        std::int64_t next = m_nextTransactionId;
        if (!m_transactionAccount.empty())
            next = std::max(next, m_transactionAccount.rbegin()->first + 1);
        transaction["id"] = next;
    }
    const std::int64_t id = idOf(transaction, "id", "Transaction");
    const json *account = findAccount(idOf(transaction, "account_id", "Transaction"));
    if (!account)
        fail("Transaction " + std::to_string(id) + " rattachee a un compte inconnu");
    const std::string date = textOf(transaction, "date");
    std::chrono::year_month_day day;
    if (!RelativeDate::parseIso(date, day))
        fail("Transaction " + std::to_string(id) + " : \"date\" yyyy-mm-dd attendue");
    const auto amount = transaction.find("amount");
    if (amount == transaction.end() || !(amount->is_number() || amount->is_string()))
        fail("Transaction " + std::to_string(id) + " : \"amount\" attendu");
    // Each description fills in for the other; if both are missing, both become empty texts.
    if (!transaction.contains("clean_description"))
        transaction["clean_description"] = textOf(transaction, "provider_description");
    if (!transaction.contains("provider_description"))
        transaction["provider_description"] = textOf(transaction, "clean_description");
    if (!transaction.contains("currency_code"))
        transaction["currency_code"] = account->value("currency_code", "EUR");
    if (!transaction.contains("booking_date"))
        transaction["booking_date"] = date;
    if (!transaction.contains("value_date"))
        transaction["value_date"] = date;
    if (!transaction.contains("operation_type"))
        transaction["operation_type"] = "other";
    if (!transaction.contains("updated_at"))
        transaction["updated_at"] = timestampOn(date, int(id % 3600));
    if (!transaction.contains("deleted"))
        transaction["deleted"] = false;
    if (!transaction.contains("future"))
        transaction["future"] = date > RelativeDate::iso(m_dates.today());
}

void Scenario::storeTransaction(json transaction)
{
    StoredTransaction stored;
    stored.id = transaction.at("id").get<std::int64_t>();
    // The duplicate check happens here, after completion has assigned any missing id.
    if (m_transactionAccount.count(stored.id))
        fail("Transaction en double : " + std::to_string(stored.id));
    stored.accountId = transaction.at("account_id").get<std::int64_t>();
    stored.date = textOf(transaction, "date");
    // The stamp is stored in canonical form so that "since" filters can compare plain strings.
    stored.updatedAt = canonicalTimestamp(textOf(transaction, "updated_at"));
    stored.text = transaction.dump();
    stored.value = std::move(transaction);
    m_transactionAccount[stored.id] = stored.accountId;
    // Storing a row drops the cached sum of its account.
    m_bookedSums.erase(stored.accountId);
    // Rows are appended unsorted; callers must sort the account's list afterwards.
    m_transactions[stored.accountId].push_back(std::move(stored));
}

void Scenario::sortTransactions(std::int64_t accountId)
{
    auto &list = m_transactions[accountId];
    std::sort(list.begin(), list.end(), newerFirst);
}

// A series spreads regular transactions over a period, so a fixture describes months
// of activity in a few lines: {"account_id", "from", "to" (default today), "every_days"
// or "monthly_day", "amounts" (cycled), "labels" ([clean, provider] pairs, cycled),
// "operation_type"}.
void Scenario::expandSeries(const json &series)
{
    const std::int64_t accountId = idOf(series, "account_id", "Serie");
    std::chrono::year_month_day from;
    std::chrono::year_month_day to = m_dates.today();
    if (!RelativeDate::parseIso(textOf(series, "from"), from))
        fail("Serie : \"from\" yyyy-mm-dd attendu");
    if (series.contains("to") && !RelativeDate::parseIso(textOf(series, "to"), to))
        fail("Serie : \"to\" yyyy-mm-dd attendu");
    // Without "amounts", a single "amount" is used, defaulting to 0.0.
    const json amounts
        = series.contains("amounts") ? series.at("amounts") : json::array({ series.value("amount", 0.0) });
    const json labels = series.value("labels", json::array());
    if (!amounts.is_array() || amounts.empty() || !labels.is_array() || labels.empty())
        fail("Serie : \"amounts\" et \"labels\" non vides attendus");
    const int everyDays = series.value("every_days", 0);
    const int monthlyDay = series.value("monthly_day", 0);
    // Exactly one of every_days and monthly_day must be positive; both or neither fails.
    if ((everyDays < 1) == (monthlyDay < 1))
        fail("Serie : \"every_days\" ou \"monthly_day\" attendu (un seul)");

    std::vector<std::chrono::year_month_day> days;
    if (everyDays > 0) {
        for (auto d = std::chrono::sys_days(from); d <= std::chrono::sys_days(to);
             d += std::chrono::days(everyDays))
            days.emplace_back(d);
    } else {
        // Months run from the month of from to the month of to. A monthly_day of 31 falls on the
        // last day in shorter months, and days outside from..to are skipped, so from 2024-01-15
        // with monthly_day 10 starts in February.
        for (auto month = from.year() / from.month(); month <= to.year() / to.month();
             month += std::chrono::months(1)) {
            auto day = std::chrono::year_month_day(month / std::chrono::day(unsigned(monthlyDay)));
            if (!day.ok())
                day = std::chrono::year_month_day(std::chrono::year_month_day_last(
                    month.year(), std::chrono::month_day_last(month.month())));
            if (std::chrono::sys_days(day) >= std::chrono::sys_days(from)
                && std::chrono::sys_days(day) <= std::chrono::sys_days(to))
                days.push_back(day);
        }
    }
    for (std::size_t i = 0; i < days.size(); ++i) {
        // Labels are checked only when they are used, so a malformed label in a series that
        // produces no days is not reported.
        const json &label = labels.at(i % labels.size());
        if (!label.is_array() || label.size() != 2)
            fail("Serie : chaque libelle est une paire [clean_description, provider_description]");
        json transaction = { { "account_id", accountId },
                             { "date", RelativeDate::iso(days[i]) },
                             { "amount", amounts.at(i % amounts.size()) },
                             { "clean_description", label.at(0) },
                             { "provider_description", label.at(1) },
                             { "operation_type", series.value("operation_type", "other") } };
        // Series rows get default ids and stamps; fromJson sorts and anchors them with the rest.
        completeTransaction(transaction);
        storeTransaction(std::move(transaction));
    }
}

} // namespace bridgesim
