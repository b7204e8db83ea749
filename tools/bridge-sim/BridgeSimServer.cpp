/*
 * A test double of a bank aggregation HTTP service: an httplib server on its own thread sends
 * every request, whatever its method or path, to handle(). handle() records the request, applies
 * rate limits and any injected fault, then calls route(), which serves static files and
 * connect-session pages or dispatches the /v3/ endpoints after checking the version header and
 * client credentials. The scenario, tokens, fault rules, recorded requests, sessions and behaviour
 * switches are shared between test code and handler threads under m_mutex. List endpoints share
 * answerList, which pages with an opaque base64url "offset:page" cursor. start() must run before
 * requests arrive, and stop() wakes delayed handlers and joins the thread.
 */
#include "BridgeSimServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace bridgesim {

namespace {

using nlohmann::json;

// The only Bridge-Version header value applicationAccepted admits; a request carrying any other
// value gets a 400 invalid_version.
constexpr const char *kBridgeVersion = "2025-01-15";
constexpr const char *kJsonType = "application/json";
// answerList uses this page size when the request has no "limit"; a given limit must lie in
// 1..kMaxPageSize or the request gets a 400.
constexpr int kDefaultPageSize = 50;
constexpr int kMaxPageSize = 500;

// Every JSON answer goes through here, so status, serialised body and content type are always set
// together.
void answerJson(httplib::Response &response, int status, const json &body)
{
    response.status = status;
    response.set_content(body.dump(), kJsonType);
}

// The service's error body; "property" names the input at fault, when one is.
void answerError(httplib::Response &response, int status, const std::string &code, const std::string &message,
                 const std::string &property = {})
{
    // Built as an object, so the members come out in nlohmann's key order, not in the order
    // written here.
    json body = { { "code", code }, { "message", message } };
    if (!property.empty())
        body["property"] = property;
    answerJson(response, status, body);
}

// external_user_id as the service documents it: [a-zA-Z0-9-_]{1,128}.
bool validExternalUserId(const std::string &id)
{
    // Length is checked before the characters: an empty or 129-character id fails at once.
    // "user_42" passes; "user 42" fails on the space.
    if (id.empty() || id.size() > 128)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_';
    });
}

// False (and the 400 answered) for an external_user_id the service refuses.
bool acceptExternalUserId(httplib::Response &response, const std::string &id)
{
    // On false the 400 is already written, so the caller must return without touching the response
    // again.
    if (validExternalUserId(id))
        return true;
    answerError(response, 400, "invalid_parameter", "external_user_id must match [a-zA-Z0-9-_]{1,128}",
                "external_user_id");
    return false;
}

// Maps a status to the error code used in simulated failures, e.g. 500 or 599 give
// "internal_server_error" and 418 gives "error".
std::string errorCodeFor(int status)
{
    switch (status) {
    case 400:
        return "bad_request";
    case 401:
        return "unauthorized";
    case 403:
        return "forbidden";
    case 404:
        return "not_found";
    case 409:
        return "conflict";
    case 429:
        return "rate_limit_exceeded";
    case 502:
        return "bad_gateway";
    case 503:
        return "service_unavailable";
    case 504:
        return "gateway_timeout";
    default:
        return status >= 500 ? "internal_server_error" : "error";
    }
}

// Every byte outside the unreserved set is written as %XX from its unsigned value, so a space
// becomes "%20" and the UTF-8 bytes C3 A9 become "%C3%A9".
std::string percentEncode(const std::string &text)
{
    static const char *const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        }
    }
    return out;
}

// URL-safe alphabet whose index is the 6-bit value; no '=' padding is ever written or accepted.
constexpr std::string_view kBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Bits are fed 8 at a time and taken 6 at a time from the top of those still pending. Unsigned
// arithmetic wraps, and only pending bits are read, so bits shifted out of the top never reach the
// output.
std::string base64Url(const std::string &bytes)
{
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(c);
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kBase64[(buffer >> bits) & 63];
        }
    }
    // Leftover bits are padded with zeros on the right: "50:2" is 32 bits, giving five full
    // characters and a sixth built from the last 2 bits.
    if (bits > 0)
        out += kBase64[(buffer << (6 - bits)) & 63];
    return out;
}

// Reverses base64Url and appends to bytes without clearing it. Trailing bits that do not fill a
// byte are dropped. Any character outside the alphabet, such as '+' or '=', makes it return false.
bool fromBase64Url(const std::string &text, std::string &bytes)
{
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const auto pos = kBase64.find(c);
        if (pos == std::string_view::npos)
            return false;
        buffer = (buffer << 6) | unsigned(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += char((buffer >> bits) & 255);
        }
    }
    return true;
}

// Opaque continuation cursor ("after"), as the real service uses; it carries the
// offset of the next element and the page number.
struct Cursor
{
    // Index in the full list of the first element on the page; answerList clamps it to the list
    // size.
    std::size_t offset = 0;
    // One-based page number; the first page has no cursor, so decoded cursors start at 2.
    int page = 1;
    // False when "after" is present but cannot be decoded; answerList then answers a 400.
    bool valid = true;
};

Cursor cursorOf(const httplib::Request &request)
{
    Cursor cursor;
    // No "after" means the first page: offset 0, page 1.
    if (!request.has_param("after"))
        return cursor;
    std::string decoded;
    unsigned long long offset = 0;
    int page = 0;
    if (!fromBase64Url(request.get_param_value("after"), decoded)
        || std::sscanf(decoded.c_str(), "%llu:%d", &offset, &page) != 2 || page < 2) {
        cursor.valid = false;
        // Page 0 on a bad cursor means takeFault matches no page-specific rule, since those need
        // rule.page > 0.
        cursor.page = 0;
        return cursor;
    }
    cursor.offset = std::size_t(offset);
    cursor.page = page;
    return cursor;
}

std::string encodeCursor(std::size_t offset, int page)
{
    // E.g. offset 50, page 2 gives the text "50:2", which encodes to "NTA6Mg".
    return base64Url(std::to_string(offset) + ":" + std::to_string(page));
}

bool parseInteger(const std::string &text, std::int64_t &value)
{
    // More than 19 characters cannot fit an int64 anyway. stoll throws on no digits or on
    // overflow, which gives false. Leading whitespace and a sign are accepted, but trailing text
    // such as "12a" fails the used == size test.
    if (text.empty() || text.size() > 19)
        return false;
    std::size_t used = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception &) {
        return false;
    }
    return used == text.size();
}

// The URI of a list request with its parameters, "after" replaced.
std::string listUri(const httplib::Request &request, int limit, const std::string &after)
{
    // Appended piece by piece: GCC 12 warns (-Wrestrict, a false positive) on the
    // inlined operator+ chain in optimised builds.
    std::string uri = request.path;
    // limit comes first. The other parameters follow in httplib's params order and are re-encoded.
    // The old limit and after are dropped so the URI carries exactly one of each. The cursor is
    // appended raw because the base64url alphabet needs no encoding.
    uri.append("?limit=").append(std::to_string(limit));
    for (const auto &[name, value] : request.params) {
        if (name != "limit" && name != "after")
            uri.append("&").append(percentEncode(name)).append("=").append(percentEncode(value));
    }
    if (!after.empty())
        uri.append("&after=").append(after);
    return uri;
}

bool parseBody(const httplib::Request &request, httplib::Response &response, json &body)
{
    // Parsing with exceptions off gives a discarded value on bad syntax instead of throwing.
    // Arrays, strings and numbers are refused as well.
    body = json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        answerError(response, 400, "invalid_body", "The request body must be a JSON object");
        return false;
    }
    return true;
}

std::string textMember(const json &body, const char *name)
{
    const auto it = body.find(name);
    // A missing member and a member of the wrong type both give an empty string, so callers treat
    // them alike.
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string htmlEscape(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

bool knownLinkMember(const std::string &member)
{
    // postConnectSession turns the dotted values into nested objects, leaves the link out for
    // "none", and uses any other value as a top-level member name.
    static const char *const kMembers[]
        = { "url", "redirect_url", "connect_url", "session.url", "resource.url", "none" };
    return std::any_of(std::begin(kMembers), std::end(kMembers),
                       [&member](const char *m) { return member == m; });
}

// Replaces the continuation of a list answer by the page after this one, whether or
// not anything is left: a service that never reaches its last page.
void continueEndlessly(const httplib::Request &request, httplib::Response &response)
{
    // Re-parses the body the route already built. Errors, non-200 answers and anything without
    // pagination are left as they are; an invalid cursor has already produced a 400 there.
    json body = json::parse(response.body, nullptr, false);
    if (response.status != 200 || body.is_discarded() || !body.is_object() || !body.contains("pagination"))
        return;
    std::int64_t limit = kDefaultPageSize;
    if (request.has_param("limit"))
        parseInteger(request.get_param_value("limit"), limit);
    const Cursor cursor = cursorOf(request);
    // The whole pagination object is replaced. With limit 50, the first page points at "50:2",
    // that request points at "100:3", and so on, even once resources comes back empty.
    body["pagination"] = { { "next_uri",
                             listUri(request, int(limit),
                                     encodeCursor(cursor.offset + std::size_t(limit), cursor.page + 1)) } };
    response.set_content(body.dump(), kJsonType);
}

} // namespace

// Delegates with a default-built Scenario.
BridgeSimServer::BridgeSimServer() : BridgeSimServer(Scenario())
{ }

// Seeded from random_device, so tokens and session ids differ between runs.
BridgeSimServer::BridgeSimServer(Scenario scenario)
    : m_scenario(std::move(scenario)), m_random(std::random_device{}())
{ }

BridgeSimServer::~BridgeSimServer()
{
    // Joins the server thread before members are destroyed, so no handler runs on a destroyed
    // object.
    stop();
}

int BridgeSimServer::start(const std::string &host, int port)
{
    // Already running: the existing port is returned, and the new host and port are ignored.
    if (m_thread.joinable())
        return m_port;
    m_server = std::make_unique<httplib::Server>();
    const httplib::Server::Handler handler
        = [this](const httplib::Request &request, httplib::Response &response) { handle(request, response); };
    // The ".*" pattern on all five methods sends every path to handle(), which does its own
    // routing.
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Put(".*", handler);
    m_server->Patch(".*", handler);
    m_server->Delete(".*", handler);
    // One client connection serves every page of an operation, as with the real service.
    m_server->set_keep_alive_max_count(100000);
    {
        std::lock_guard lock(m_mutex);
        // Cleared so that a server stopped earlier can be started again and its delay faults wait
        // again.
        m_stopRequested = false;
    }
    const int bound
        = port == 0 ? m_server->bind_to_any_port(host) : (m_server->bind_to_port(host, port) ? port : -1);
    if (bound < 0) {
        // Dropping the unbound server leaves start() callable again, since no thread was made.
        m_server.reset();
        return -1;
    }
    m_host = host;
    m_port = bound;
    // The thread takes a raw pointer; stop() joins it before resetting m_server, so the pointer
    // stays valid for the whole loop.
    m_thread = std::thread([server = m_server.get()] { server->listen_after_bind(); });
    // stop() before the accept loop runs would be lost; wait for it.
    for (int i = 0; i < 5000 && !m_server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Returned even if the server did not report running within the wait of about 5000 × 1 ms.
    return bound;
}

void BridgeSimServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock before notify_all, so a handler in waitUnlessStopping sees it through
        // the predicate and ends its delay with a 503.
        m_stopRequested = true;
    }
    m_stopping.notify_all();
    // A second call finds no server and no joinable thread, so it only sets the flag again.
    if (m_server)
        m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
    m_server.reset();
}

std::string BridgeSimServer::baseUrl() const
{
    // Uses the host exactly as given to start(); connect-session URLs are built from it.
    return "http://" + m_host + ":" + std::to_string(m_port);
}

void BridgeSimServer::loadScenario(Scenario scenario)
{
    std::lock_guard lock(m_mutex);
    // Tokens are dropped because they name users of the old scenario. Fault rules, recorded
    // requests and sessions are kept.
    m_scenario = std::move(scenario);
    m_tokens.clear();
}

Scenario::Settings BridgeSimServer::settings() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller does not hold a reference into the locked scenario.
    return m_scenario.settings();
}

std::string BridgeSimServer::firstExternalUserId() const
{
    std::lock_guard lock(m_mutex);
    const json &users = m_scenario.users();
    // Empty when the scenario has no users or when the first user lacks the member.
    return users.empty() ? std::string() : users.front().value("external_user_id", "");
}

std::int64_t BridgeSimServer::addTransaction(json transaction)
{
    // These wrappers take the lock, so tests can change the scenario while handler threads read
    // it.
    std::lock_guard lock(m_mutex);
    return m_scenario.addTransaction(std::move(transaction));
}

void BridgeSimServer::updateTransaction(std::int64_t id, const json &patch)
{
    std::lock_guard lock(m_mutex);
    m_scenario.updateTransaction(id, patch);
}

std::int64_t BridgeSimServer::addAccount(json account)
{
    std::lock_guard lock(m_mutex);
    return m_scenario.addAccount(std::move(account));
}

void BridgeSimServer::updateAccount(std::int64_t id, const json &patch)
{
    std::lock_guard lock(m_mutex);
    m_scenario.updateAccount(id, patch);
}

void BridgeSimServer::removeAccount(std::int64_t id)
{
    std::lock_guard lock(m_mutex);
    m_scenario.removeAccount(id);
}

void BridgeSimServer::updateItem(std::int64_t id, const json &patch)
{
    std::lock_guard lock(m_mutex);
    m_scenario.updateItem(id, patch);
}

void BridgeSimServer::setItemStatus(std::int64_t id, int status, const std::string &codeInfo,
                                    const std::string &description)
{
    std::lock_guard lock(m_mutex);
    m_scenario.setItemStatus(id, status, codeInfo, description);
}

void BridgeSimServer::setCredentials(const std::string &clientId, const std::string &clientSecret)
{
    std::lock_guard lock(m_mutex);
    // applicationAccepted compares every /v3/ request's Client-Id and Client-Secret headers
    // against these.
    m_scenario.settings().clientId = clientId;
    m_scenario.settings().clientSecret = clientSecret;
}

void BridgeSimServer::setConnectLinkMember(const std::string &member)
{
    // Checked before locking; an unknown member throws and leaves the settings unchanged.
    if (!knownLinkMember(member))
        throw std::invalid_argument("membre de lien inconnu : " + member);
    std::lock_guard lock(m_mutex);
    m_scenario.settings().connectLinkMember = member;
}

void BridgeSimServer::setLastPage(LastPage style)
{
    std::lock_guard lock(m_mutex);
    // answerList reads this to choose how the last page states that nothing follows.
    m_lastPage = style;
}

void BridgeSimServer::setTokenLifetime(std::chrono::seconds lifetime)
{
    std::lock_guard lock(m_mutex);
    // A positive lifetime overrides the scenario's minutes in postToken; zero falls back to them.
    // It affects only tokens issued afterwards.
    m_tokenLifetime = lifetime;
}

void BridgeSimServer::setTransactionOrder(Order order, std::uint64_t seed)
{
    std::lock_guard lock(m_mutex);
    // Applied by getTransactions after the scenario filter, and before hidden transactions are
    // removed and the list is paged.
    m_order = order;
    m_orderSeed = seed;
}

void BridgeSimServer::setDateBounds(DateBounds bounds)
{
    std::lock_guard lock(m_mutex);
    m_dateBounds = bounds;
}

void BridgeSimServer::applyOrder(std::vector<const StoredTransaction *> &transactions) const
{
    // OldestFirst reverses the order transactionsOf returned. Any other order except Shuffled
    // leaves it as it came.
    if (m_order == Order::OldestFirst) {
        std::reverse(transactions.begin(), transactions.end());
    } else if (m_order == Order::Shuffled) {
        // A hash of id and seed: the same order on every page, whatever was added since.
        const auto rank = [seed = m_orderSeed](const StoredTransaction *t) {
            // The rank depends only on id and seed, so two requests for different pages see one
            // consistent sequence. Shifts and multiplies spread the bits, so neighbouring ids land
            // far apart.
            std::uint64_t x = static_cast<std::uint64_t>(t->id) ^ (seed * 0x9E3779B97F4A7C15ULL);
            x ^= x >> 33;
            x *= 0xFF51AFD7ED558CCDULL;
            x ^= x >> 33;
            x *= 0xC4CEB9FE1A85EC53ULL;
            return x ^ (x >> 33);
        };
        // stable_sort keeps transactionsOf order for equal ranks, so ties do not move between
        // requests.
        std::stable_sort(transactions.begin(), transactions.end(),
                         [&rank](const auto *a, const auto *b) { return rank(a) < rank(b); });
    }
}

void BridgeSimServer::expireTokens()
{
    std::lock_guard lock(m_mutex);
    // The tokens are kept with a past expiry, so userOf answers expired_token rather than
    // invalid_token.
    const auto past = std::chrono::system_clock::now() - std::chrono::seconds(1);
    for (auto &[text, token] : m_tokens)
        token.expiry = past;
}

std::vector<std::string> BridgeSimServer::issuedTokens() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> tokens;
    // Tokens come in the iteration order of m_tokens, with expired ones included.
    for (const auto &[text, token] : m_tokens)
        tokens.push_back(text);
    return tokens;
}

void BridgeSimServer::addFault(FaultRule rule)
{
    std::lock_guard lock(m_mutex);
    // times <= 0 is stored as -1, meaning unlimited. A positive count goes down with each use and
    // the rule is skipped once it reaches 0.
    const int remaining = rule.times > 0 ? rule.times : -1;
    // Rules are tried in insertion order, so an earlier matching rule takes precedence over a
    // later one.
    m_faults.push_back({ std::move(rule), remaining });
}

void BridgeSimServer::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

std::vector<RecordedRequest> BridgeSimServer::requests() const
{
    std::lock_guard lock(m_mutex);
    // Returned as a copy, so the caller can read it while requests keep arriving.
    return m_requests;
}

std::vector<RecordedRequest> BridgeSimServer::requestsTo(const std::string &path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> matching;
    // Compares the path alone; the query string is not part of it.
    std::copy_if(m_requests.begin(), m_requests.end(), std::back_inserter(matching),
                 [&path](const RecordedRequest &r) { return r.path == path; });
    return matching;
}

void BridgeSimServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    // Both vectors are cleared together to keep index and sequence paired. m_nextSequence is not
    // reset, so a request still in flight finds no match and its status is not recorded.
    m_requestSequences.clear();
}

void BridgeSimServer::setStaticFile(const std::string &path, std::string body, std::string contentType)
{
    std::lock_guard lock(m_mutex);
    // Replaces any earlier file at the same path. route() serves it to GET requests before any
    // other route.
    m_staticFiles[path] = { std::move(body), std::move(contentType) };
}

void BridgeSimServer::removeStaticFile(const std::string &path)
{
    std::lock_guard lock(m_mutex);
    m_staticFiles.erase(path);
}

std::vector<BridgeSimServer::ConnectSession> BridgeSimServer::connectSessions() const
{
    std::lock_guard lock(m_mutex);
    return m_sessions;
}

void BridgeSimServer::handle(const httplib::Request &request, httplib::Response &response)
{
    // Recorded first, so refused and failed requests also appear in the log with their final
    // status.
    const std::uint64_t sequence = record(request);
    // Checked before faults, so a 429 consumes no fault use.
    if (!withinRateLimits(request)) {
        answerError(response, 429, errorCodeFor(429), "Too many requests, please retry later");
        recordStatus(sequence, response.status);
        return;
    }
    try {
        const ActiveFault fault = takeFault(request);
        bool loop = false;
        bool endless = false;
        if (fault.found) {
            const FaultRule &rule = fault.rule;
            switch (rule.kind) {
            case FaultRule::Kind::Status:
                // A custom body is sent as given with the JSON type. The status is set afterwards
                // so both branches end with rule.status.
                if (rule.body.empty())
                    answerError(response, rule.status, errorCodeFor(rule.status), "Simulated failure");
                else
                    response.set_content(rule.body, kJsonType);
                response.status = rule.status;
                // A negative retryAfterSeconds means no Retry-After header.
                if (rule.retryAfterSeconds >= 0)
                    response.set_header("Retry-After", std::to_string(rule.retryAfterSeconds));
                recordStatus(sequence, response.status);
                return;
            case FaultRule::Kind::Delay:
                // After the delay the request falls through to normal routing. If stop() is called
                // during the wait, it answers 503 at once instead.
                if (!waitUnlessStopping(rule.delayMs)) {
                    answerError(response, 503, "service_unavailable", "Simulator stopping");
                    recordStatus(sequence, response.status);
                    return;
                }
                break;
            case FaultRule::Kind::MalformedJson:
                response.status = 200;
                // The body stops inside a string, so a client gets a 200 whose JSON cannot be
                // parsed.
                response.set_content(
                    R"({"resources": [{"id": 38000000000001, "amount": -12.5, "clean_description": "Pai)",
                    kJsonType);
                recordStatus(sequence, response.status);
                return;
            case FaultRule::Kind::HtmlPage:
                // Sends an HTML page with the rule's status to a client that expects JSON.
                response.status = rule.status;
                response.set_content(
                    "<!DOCTYPE html>\n<html><head><title>Service momentanement indisponible</title></head>"
                    "<body><h1>Maintenance en cours</h1><p>Merci de reessayer plus tard.</p></body></html>\n",
                    "text/html; charset=utf-8");
                recordStatus(sequence, response.status);
                return;
            case FaultRule::Kind::LoopNextUri:
                // answerList then repeats the request's own cursor, so the same page points at
                // itself.
                loop = true;
                break;
            case FaultRule::Kind::EndlessNextUri:
                // Applied after routing, once the real page has been built.
                endless = true;
                break;
            // takeFault never returns these kinds; they are listed so the switch names every kind.
            case FaultRule::Kind::HideTransaction:
            case FaultRule::Kind::RawAmount:
                break; // applied by the transaction list itself
            }
        }
        route(request, response, loop);
        if (endless)
            continueEndlessly(request, response);
    } catch (const std::exception &error) {
        // Any exception from routing or a handler becomes a 500 whose message is the exception
        // text.
        answerError(response, 500, "internal_server_error", error.what());
    }
    recordStatus(sequence, response.status);
}

void BridgeSimServer::setRateLimits(std::optional<RateLimits> limits)
{
    std::lock_guard lock(m_mutex);
    m_rateLimits = std::move(limits);
}

bool BridgeSimServer::withinRateLimits(const httplib::Request &request)
{
    // Only /v3/ paths are counted; static files and connect pages are never limited.
    if (request.path.rfind("/v3/", 0) != 0)
        return true;
    std::lock_guard lock(m_mutex);
    if (!m_rateLimits)
        return true;
    // Each request counts against its application. The token endpoint also counts per
    // external_user_id from the body, with an empty id when none is given. Other calls count per
    // user when the bearer token is known, even if expired. RateLimits::admit decides from all of
    // these counters together.
    std::vector<std::string> counters{ "app:" + request.get_header_value("Client-Id") };
    if (request.path == "/v3/aggregation/authorization/token") {
        const json body = json::parse(request.body, nullptr, false);
        const std::string user = body.is_object() ? textMember(body, "external_user_id") : std::string();
        counters.push_back("token:" + user);
    } else {
        const std::string authorization = request.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        const auto token = authorization.rfind(prefix, 0) == 0
            ? m_tokens.find(authorization.substr(prefix.size()))
            : m_tokens.end();
        if (token != m_tokens.end())
            counters.push_back("user:" + token->second.externalUserId);
    }
    return m_rateLimits->admit(counters, RateLimits::Clock::now());
}

std::uint64_t BridgeSimServer::record(const httplib::Request &request)
{
    // Filled in before taking the lock, so the lock is held only to append.
    RecordedRequest recorded;
    recorded.method = request.method;
    recorded.path = request.path;
    recorded.target = request.target;
    recorded.query.insert(request.params.begin(), request.params.end());
    for (const auto &[name, value] : request.headers) {
        // httplib adds the socket addresses as pseudo headers.
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
            recorded.headers.emplace_back(name, value);
    }
    recorded.body = request.body;
    std::lock_guard lock(m_mutex);
    // Sequences only grow, and m_requestSequences stays index-aligned with m_requests, which is
    // how recordStatus finds the entry later.
    const std::uint64_t sequence = m_nextSequence++;
    m_requests.push_back(std::move(recorded));
    m_requestSequences.push_back(sequence);
    return sequence;
}

void BridgeSimServer::recordStatus(std::uint64_t sequence, int status)
{
    std::lock_guard lock(m_mutex);
    // Searched from the end, where the newest requests are. For sequences [7, 8, 9] and 9, the
    // match is rbegin, the distance to rend is 3, and the index is 2.
    const auto it = std::find(m_requestSequences.rbegin(), m_requestSequences.rend(), sequence);
    // If clearRequests ran meanwhile, the sequence is gone and the status is dropped.
    if (it != m_requestSequences.rend())
        m_requests[std::size_t(std::distance(it, m_requestSequences.rend()) - 1)].status = status;
}

BridgeSimServer::ActiveFault BridgeSimServer::takeFault(const httplib::Request &request)
{
    // Computed before locking. A bad cursor gives page 0, so rules tied to a page skip that
    // request.
    const int page = cursorOf(request).page;
    const std::string accountId = request.get_param_value("account_id");
    std::lock_guard lock(m_mutex);
    for (auto &stored : m_faults) {
        const FaultRule &rule = stored.rule;
        if (rule.kind == FaultRule::Kind::HideTransaction || rule.kind == FaultRule::Kind::RawAmount)
            continue;
        // An empty method or accountId matches any value, and page 0 matches any page; the path
        // must match exactly.
        if (stored.remaining == 0 || rule.path != request.path
            || (!rule.method.empty() && rule.method != request.method)
            || (!rule.accountId.empty() && rule.accountId != accountId)
            || (rule.page > 0 && rule.page != page))
            continue;
        if (stored.remaining > 0)
            --stored.remaining;
        // The rule is copied into the result, so clearing or consuming rules later does not change
        // a fault already taken.
        return { true, rule };
    }
    return {};
}

std::set<std::int64_t> BridgeSimServer::hiddenTransactions(const httplib::Request &request)
{
    // Takes no lock: getTransactions calls it with m_mutex held. Every matching rule applies, not
    // just the first, and each one uses up one of its times per list request, whichever page is
    // asked for.
    const std::string accountId = request.get_param_value("account_id");
    std::set<std::int64_t> hidden;
    for (auto &stored : m_faults) {
        const FaultRule &rule = stored.rule;
        if (rule.kind != FaultRule::Kind::HideTransaction || stored.remaining == 0
            || rule.path != request.path || (!rule.accountId.empty() && rule.accountId != accountId))
            continue;
        if (stored.remaining > 0)
            --stored.remaining;
        hidden.insert(rule.transactionId);
    }
    return hidden;
}

std::map<std::int64_t, std::string> BridgeSimServer::rawAmounts(const httplib::Request &request)
{
    // Also called with m_mutex held. Every matching rule uses up one of its times. For a repeated
    // transaction id, emplace keeps the first rule's text.
    const std::string accountId = request.get_param_value("account_id");
    std::map<std::int64_t, std::string> amounts;
    for (auto &stored : m_faults) {
        const FaultRule &rule = stored.rule;
        if (rule.kind != FaultRule::Kind::RawAmount || stored.remaining == 0 || rule.path != request.path
            || (!rule.accountId.empty() && rule.accountId != accountId))
            continue;
        if (stored.remaining > 0)
            --stored.remaining;
        amounts.emplace(rule.transactionId, rule.body);
    }
    return amounts;
}

// The transaction's text with its amount member written as the raw JSON text given.
static std::string withRawAmount(const StoredTransaction &transaction, const std::string &amountText)
{
    // Amount is set to a marker string, and the quoted marker is then replaced in the dumped text.
    // This allows text no json value could hold, e.g. a raw 12.50 or 1e400, to be served as the
    // amount.
    static const std::string kMarker = "@@raw-amount@@";
    json value = transaction.value;
    value["amount"] = kMarker;
    std::string text = value.dump();
    const std::string quoted = json(kMarker).dump();
    text.replace(text.find(quoted), quoted.size(), amountText);
    return text;
}

bool BridgeSimServer::waitUnlessStopping(int delayMs)
{
    std::unique_lock lock(m_mutex);
    // wait_for with a predicate returns true when the predicate held, so the result is true only
    // if the full delay ran out. The mutex is released while waiting, so other requests carry on.
    return !m_stopping.wait_for(lock, std::chrono::milliseconds(delayMs), [this] { return m_stopRequested; });
}

void BridgeSimServer::route(const httplib::Request &request, httplib::Response &response, bool loop)
{
    const std::string &path = request.path;
    const bool get = request.method == "GET";
    if (get) {
        std::unique_lock lock(m_mutex);
        // The lock is held only for the lookup and released before getConnectPage, which takes the
        // same mutex.
        if (const auto file = m_staticFiles.find(path); file != m_staticFiles.end()) {
            response.status = 200;
            response.set_content(file->second.body, file->second.contentType.c_str());
            return;
        }
        lock.unlock();
        // Connect pages and static files need neither the version header nor client credentials.
        if (path.rfind("/connect/session/", 0) == 0) {
            getConnectPage(request, response);
            return;
        }
    }
    if (path.rfind("/v3/", 0) != 0) {
        answerError(response, 404, "not_found", "No route for " + path);
        return;
    }
    // Every /v3/ request needs the version header and client credentials; a matching route is not
    // required for these checks.
    if (!applicationAccepted(request, response))
        return;

    using Getter = void (BridgeSimServer::*)(const httplib::Request &, httplib::Response &, bool);
    using Poster = void (BridgeSimServer::*)(const httplib::Request &, httplib::Response &);
    static const std::map<std::string, Getter> kGetters = {
        { "/v3/aggregation/users", &BridgeSimServer::getUsers },
        { "/v3/aggregation/items", &BridgeSimServer::getItems },
        { "/v3/aggregation/accounts", &BridgeSimServer::getAccounts },
        { "/v3/aggregation/transactions", &BridgeSimServer::getTransactions },
        { "/v3/providers", &BridgeSimServer::getProviders },
    };
    static const std::map<std::string, Poster> kPosters = {
        { "/v3/aggregation/authorization/token", &BridgeSimServer::postToken },
        { "/v3/aggregation/users", &BridgeSimServer::postUser },
        { "/v3/aggregation/connect-sessions", &BridgeSimServer::postConnectSession },
    };
    const auto getter = kGetters.find(path);
    const auto poster = kPosters.find(path);
    // Paths match exactly, with no prefixes. A path known for one method answers 405 to others,
    // e.g. GET on connect-sessions or DELETE on users; an unknown path answers 404.
    if (get && getter != kGetters.end())
        (this->*getter->second)(request, response, loop);
    else if (request.method == "POST" && poster != kPosters.end())
        (this->*poster->second)(request, response);
    else if (getter != kGetters.end() || poster != kPosters.end())
        answerError(response, 405, "method_not_allowed", request.method + " is not allowed on " + path);
    else
        answerError(response, 404, "not_found", "No route for " + path);
}

bool BridgeSimServer::applicationAccepted(const httplib::Request &request, httplib::Response &response) const
{
    // Checked in order: missing version, wrong version, then credentials. The first failure is the
    // one answered.
    if (!request.has_header("Bridge-Version")) {
        answerError(response, 400, "missing_version", "The Bridge-Version header is required");
        return false;
    }
    if (request.get_header_value("Bridge-Version") != kBridgeVersion) {
        answerError(response, 400, "invalid_version",
                    "Unsupported Bridge-Version: " + request.get_header_value("Bridge-Version"));
        return false;
    }
    std::lock_guard lock(m_mutex);
    const Scenario::Settings &settings = m_scenario.settings();
    // Both headers must equal the configured values exactly; a missing header reads as an empty
    // string.
    if (request.get_header_value("Client-Id") != settings.clientId
        || request.get_header_value("Client-Secret") != settings.clientSecret) {
        answerError(response, 401, "invalid_client_credentials", "Invalid Client-Id or Client-Secret");
        return false;
    }
    return true;
}

bool BridgeSimServer::userOf(const httplib::Request &request, httplib::Response &response,
                             std::string &externalUserId) const
{
    const std::string authorization = request.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // "Bearer " alone, or any other scheme, is treated as a missing token.
    if (authorization.rfind(prefix, 0) != 0 || authorization.size() == prefix.size()) {
        answerError(response, 401, "missing_token", "A Bearer access token is required");
        return false;
    }
    std::lock_guard lock(m_mutex);
    const auto token = m_tokens.find(authorization.substr(prefix.size()));
    if (token == m_tokens.end()) {
        answerError(response, 401, "invalid_token", "The access token is invalid");
        return false;
    }
    // A token is refused from the exact instant of its expiry onwards.
    if (std::chrono::system_clock::now() >= token->second.expiry) {
        answerError(response, 401, "expired_token", "The access token has expired");
        return false;
    }
    externalUserId = token->second.externalUserId;
    return true;
}

void BridgeSimServer::postToken(const httplib::Request &request, httplib::Response &response)
{
    json body;
    if (!parseBody(request, response, body))
        return;
    const std::string external = textMember(body, "external_user_id");
    const std::string uuid = textMember(body, "user_uuid");
    // Either identifier is enough. external_user_id is checked for format only when present, and
    // user_uuid is not checked at all.
    if (external.empty() && uuid.empty()) {
        answerError(response, 400, "invalid_body", "external_user_id or user_uuid is required",
                    "external_user_id");
        return;
    }
    if (!external.empty() && !acceptExternalUserId(response, external))
        return;
    std::lock_guard lock(m_mutex);
    const json *user = nullptr;
    // The loop does not stop at a match, so the last matching user wins.
    for (const auto &candidate : m_scenario.users()) {
        if ((!external.empty() && candidate.value("external_user_id", "") == external)
            || (!uuid.empty() && candidate.value("uuid", "") == uuid))
            user = &candidate;
    }
    if (!user) {
        answerError(response, 404, "not_found", "No user matches this external_user_id");
        return;
    }
    // The fixed lifetime from setTokenLifetime wins when positive; otherwise the scenario's
    // minutes are used, e.g. 30 minutes gives 1800 s.
    const auto lifetime = m_tokenLifetime.count() > 0
        ? m_tokenLifetime
        : std::chrono::seconds(60LL * m_scenario.settings().tokenLifetimeMinutes);
    const std::string token = newToken();
    // Refused from the millisecond "expires_at" names, not a moment before or after.
    const auto expiry
        = std::chrono::time_point_cast<std::chrono::milliseconds>(std::chrono::system_clock::now())
        + lifetime;
    // Stores the user's external_user_id even when the user was found by uuid, since rate limits
    // and data lookups go by that id.
    m_tokens[token] = { user->value("external_user_id", ""), expiry };
    answerJson(
        response, 201,
        { { "access_token", token }, { "expires_at", RelativeDate::isoUtc(expiry) }, { "user", *user } });
}

void BridgeSimServer::postUser(const httplib::Request &request, httplib::Response &response)
{
    json body;
    if (!parseBody(request, response, body))
        return;
    const std::string external = textMember(body, "external_user_id");
    // Missing and wrong-typed ids both give this 400, before the format check.
    if (external.empty()) {
        answerError(response, 400, "invalid_body", "external_user_id is required", "external_user_id");
        return;
    }
    if (!acceptExternalUserId(response, external))
        return;
    std::lock_guard lock(m_mutex);
    // addUser returns null for an external_user_id already taken, which gives the 409.
    const json *user = m_scenario.addUser(external);
    if (!user) {
        answerError(response, 409, "conflict", "A user with this external_user_id already exists");
        return;
    }
    answerJson(response, 201, *user);
}

void BridgeSimServer::getUsers(const httplib::Request &request, httplib::Response &response, bool loop)
{
    // Users and providers need only application credentials, not a bearer token. The lock is held
    // across answerList so textAt reads stable data.
    std::lock_guard lock(m_mutex);
    const json &users = m_scenario.users();
    answerList(
        request, response, users.size(), [&users](std::size_t i) { return users.at(i).dump(); },
        kDefaultPageSize, kMaxPageSize, loop);
}

void BridgeSimServer::getProviders(const httplib::Request &request, httplib::Response &response, bool loop)
{
    std::lock_guard lock(m_mutex);
    const json &providers = m_scenario.providers();
    answerList(
        request, response, providers.size(), [&providers](std::size_t i) { return providers.at(i).dump(); },
        kDefaultPageSize, kMaxPageSize, loop);
}

void BridgeSimServer::getItems(const httplib::Request &request, httplib::Response &response, bool loop)
{
    std::string user;
    // userOf writes the 401 itself; the lock is taken after it because userOf locks too.
    if (!userOf(request, response, user))
        return;
    std::lock_guard lock(m_mutex);
    const std::vector<json> items = m_scenario.itemsOf(user);
    answerList(
        request, response, items.size(), [&items](std::size_t i) { return items[i].dump(); },
        kDefaultPageSize, kMaxPageSize, loop);
}

void BridgeSimServer::getAccounts(const httplib::Request &request, httplib::Response &response, bool loop)
{
    std::string user;
    if (!userOf(request, response, user))
        return;
    std::optional<std::int64_t> itemId;
    // item_id is optional; a malformed value is refused before the lock is taken.
    if (request.has_param("item_id")) {
        std::int64_t value = 0;
        if (!parseInteger(request.get_param_value("item_id"), value)) {
            answerError(response, 400, "invalid_parameter", "item_id must be an integer", "item_id");
            return;
        }
        itemId = value;
    }
    std::lock_guard lock(m_mutex);
    const auto accounts = m_scenario.accountsOf(user, itemId);
    answerList(
        request, response, accounts.size(),
        [this, &accounts](std::size_t i) { return m_scenario.servedAccount(*accounts[i]).dump(); },
        kDefaultPageSize, kMaxPageSize, loop);
}

void BridgeSimServer::getTransactions(const httplib::Request &request, httplib::Response &response, bool loop)
{
    std::string user;
    if (!userOf(request, response, user))
        return;
    // A missing account_id leaves the filter on all the user's accounts.
    Scenario::TransactionFilter filter;
    if (request.has_param("account_id")) {
        std::int64_t value = 0;
        if (!parseInteger(request.get_param_value("account_id"), value)) {
            answerError(response, 400, "invalid_parameter", "account_id must be an integer", "account_id");
            return;
        }
        filter.accountId = value;
    }
    // Absent parameters read as empty strings; the scenario applies the date filters.
    filter.since = request.get_param_value("since");
    filter.minDate = request.get_param_value("min_date");
    filter.maxDate = request.get_param_value("max_date");
    std::lock_guard lock(m_mutex);
    // Read under the lock so the bounds style cannot change in the middle of a request.
    filter.exclusiveDateBounds = m_dateBounds == DateBounds::Exclusive;
    auto transactions = m_scenario.transactionsOf(user, filter);
    applyOrder(transactions);
    const std::set<std::int64_t> hidden = hiddenTransactions(request);
    // Hidden transactions are removed before paging, so later pages shift up and leave no gap;
    // offsets count what remains.
    std::erase_if(transactions, [&hidden](const StoredTransaction *t) { return hidden.count(t->id) > 0; });
    const std::map<std::int64_t, std::string> raw = rawAmounts(request);
    answerList(
        request, response, transactions.size(),
        [&transactions, &raw](std::size_t i) {
            const auto amount = raw.find(transactions[i]->id);
            // Stored text is served unchanged unless a raw amount rule names that transaction.
            return amount == raw.end() ? transactions[i]->text
                                       : withRawAmount(*transactions[i], amount->second);
        },
        kDefaultPageSize, kMaxPageSize, loop);
}

void BridgeSimServer::postConnectSession(const httplib::Request &request, httplib::Response &response)
{
    std::string user;
    // The token is checked before the body, so an unauthenticated request gets a 401 even with a
    // bad body.
    if (!userOf(request, response, user))
        return;
    json body;
    if (!parseBody(request, response, body))
        return;
    const std::string email = textMember(body, "user_email");
    // The only check on the email is that it contains an '@'.
    if (email.find('@') == std::string::npos) {
        answerError(response, 400, "invalid_parameter", "user_email is missing or invalid", "user_email");
        return;
    }
    std::optional<std::int64_t> itemId;
    if (const auto it = body.find("item_id"); it != body.end()) {
        // A float or a numeric string is refused; only JSON integers are accepted.
        if (!it->is_number_integer()) {
            answerJson(response, 400,
                       { { "code", "invalid_parameter" },
                         { "property", "item_id" },
                         { "message", "item_id must be an integer" } });
            return;
        }
        itemId = it->get<std::int64_t>();
    }
    bool force = false;
    if (const auto it = body.find("force_reauthentication"); it != body.end()) {
        if (!it->is_boolean()) {
            answerJson(response, 400,
                       { { "code", "invalid_parameter" },
                         { "property", "force_reauthentication" },
                         { "message", "force_reauthentication must be a boolean" } });
            return;
        }
        force = it->get<bool>();
    }
    std::lock_guard lock(m_mutex);
    // An item of another user is unknown to this one.
    if (itemId && !m_scenario.itemOfUser(*itemId, user)) {
        answerJson(response, 404,
                   { { "code", "not_found" },
                     { "property", "item_id" },
                     { "message", "No item matches this item_id" } });
        return;
    }
    const std::string id = newUuid();
    // The URL points back at this simulator, where getConnectPage serves it.
    const std::string url = baseUrl() + "/connect/session/" + id;
    m_sessions.push_back({ id, user, email, url, itemId, force });
    const std::string &member = m_scenario.settings().connectLinkMember;
    json answer = { { "id", id } };
    // The link's placement follows setConnectLinkMember, so clients can be tried against each
    // answer shape.
    if (member == "session.url")
        answer["session"] = { { "url", url } };
    else if (member == "resource.url")
        answer["resource"] = { { "url", url } };
    else if (member != "none")
        answer[member] = url;
    answerJson(response, 201, answer);
}

void BridgeSimServer::getConnectPage(const httplib::Request &request, httplib::Response &response)
{
    // The id is whatever follows the prefix, possibly empty, which then matches no session.
    const std::string id = request.path.substr(std::string("/connect/session/").size());
    std::lock_guard lock(m_mutex);
    const auto session = std::find_if(m_sessions.begin(), m_sessions.end(),
                                      [&id](const ConnectSession &s) { return s.id == id; });
    if (session == m_sessions.end()) {
        answerError(response, 404, "not_found", "Unknown connect session");
        return;
    }
    response.status = 200;
    // The id and email are escaped because the email comes straight from the request body.
    response.set_content(
        "<!DOCTYPE html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\"><title>Connexion bancaire"
        " (simulateur Bridge)</title></head><body><h1>Connexion bancaire simul\xC3\xA9"
        "e</h1>"
        "<p>Session "
            + htmlEscape(session->id) + " pour " + htmlEscape(session->userEmail)
            + ".</p><p>Avec le vrai service, le titulaire choisirait ici sa banque et donnerait"
              " son consentement.</p></body></html>\n",
        "text/html; charset=utf-8");
}

void BridgeSimServer::answerList(const httplib::Request &request, httplib::Response &response,
                                 std::size_t total, const std::function<std::string(std::size_t)> &textAt,
                                 int defaultLimit, int maxLimit, bool loop) const
{
    std::int64_t limit = defaultLimit;
    if (request.has_param("limit")
        && (!parseInteger(request.get_param_value("limit"), limit) || limit < 1 || limit > maxLimit)) {
        answerError(response, 400, "invalid_parameter",
                    "limit must be between 1 and " + std::to_string(maxLimit), "limit");
        return;
    }
    const Cursor cursor = cursorOf(request);
    if (!cursor.valid) {
        answerError(response, 400, "invalid_parameter", "Invalid pagination cursor", "after");
        return;
    }
    // Clamping means a cursor past the end gives an empty page, not an error. Since first ≤ total,
    // first + limit cannot overflow.
    const std::size_t first = std::min(cursor.offset, total);
    const std::size_t end = std::min(first + std::size_t(limit), total);
    // Built as text so element texts are inserted verbatim, including raw amounts that a json
    // value could not hold.
    std::string body = "{\"resources\":[";
    for (std::size_t i = first; i < end; ++i) {
        if (i > first)
            body += ',';
        body += textAt(i);
    }
    body += "],\"generated_at\":\"" + RelativeDate::isoUtc(std::chrono::system_clock::now())
        + "\",\"pagination\":";
    std::string next;
    // With total 120 and limit 50, page one holds 0..49 and points at "50:2", page two holds
    // 50..99 and points at "100:3", and page three holds 100..119 and has no next.
    if (loop)
        next = listUri(request, int(limit), request.get_param_value("after"));
    else if (end < total)
        next = listUri(request, int(limit), encodeCursor(end, cursor.page + 1));
    if (!next.empty())
        body += "{\"next_uri\":" + json(next).dump() + "}";
    else
        body += m_lastPage == LastPage::EmptyPagination ? "{}" : "{\"next_uri\":null}";
    body += '}';
    response.status = 200;
    response.set_content(body, kJsonType);
}

std::string BridgeSimServer::newToken()
{
    static const char *const kHex = "0123456789abcdef";
    std::string token;
    // Each draw from m_random gives one hex digit from its lowest four bits. Callers hold m_mutex,
    // which keeps m_random to one thread at a time.
    for (int i = 0; i < 64; ++i)
        token += kHex[m_random() & 15];
    return token;
}

std::string BridgeSimServer::newUuid()
{
    static const char *const kHex = "0123456789abcdef";
    std::string uuid;
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20)
            uuid += '-';
        // Follows the random UUID layout: digit 12 is always 4 and digit 16 is one of 8, 9, a or
        // b, with dashes before digits 8, 12, 16 and 20.
        const unsigned digit = i == 12 ? 4 : (i == 16 ? 8 + (m_random() & 3) : m_random() & 15);
        uuid += kHex[digit];
    }
    return uuid;
}

} // namespace bridgesim
