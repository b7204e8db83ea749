/*
 * Builds FaultRule values, either through the factory functions or by parsing the command-line
 * text KIND[=VALUE]@PATH[,option=value...]. parse cuts the text at the first '@', checks that a
 * path follows, hands the kind and value to the matching factory, then applies each trailing
 * option over the fields that factory set. Every factory goes through make for kind, path and
 * times. The chainable setters change the rule in place and return it. Every parse error is thrown
 * as std::invalid_argument.
 */
#include "FaultRule.h"

#include <stdexcept>
#include <utility>
#include <vector>

namespace bridgesim {

namespace {

// Sets only the three fields every kind needs; all other fields keep the defaults the struct
// declares, such as status 503 and retryAfterSeconds -1.
FaultRule make(FaultRule::Kind kind, std::string path, int times)
{
    FaultRule rule;
    rule.kind = kind;
    rule.path = std::move(path);
    rule.times = times;
    return rule;
}

// Reads a non-negative integer that must fill the whole text: "250" gives 250, while "", "12ms"
// and "-1" throw. Out-of-range text also throws, because the exception from stoi is caught and
// turned into used = 0. description is only quoted in the message.
int number(const std::string &text, const std::string &description)
{
    std::size_t used = 0;
    int value = -1;
    try {
        // stoi skips leading whitespace, so " 5" is accepted: used is 2, which equals the size.
        value = std::stoi(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value < 0)
        throw std::invalid_argument("nombre attendu au lieu de \"" + text + "\" dans " + description);
    return value;
}

// Same scheme as number, over the 64-bit range, but zero is refused as well as negatives, so "0"
// throws and a parsed rule never carries the default transactionId of 0.
std::int64_t identifier(const std::string &text, const std::string &description)
{
    std::size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    if (used == 0 || used != text.size() || value <= 0)
        throw std::invalid_argument("identifiant de transaction attendu au lieu de \"" + text + "\" dans "
                                    + description);
    return value;
}

// Splits on every separator and keeps empty pieces: "/a,,times=2" gives "/a", "" and "times=2". An
// empty text gives one empty piece, so the result is never empty, which parse relies on when it
// calls front().
std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1)
        parts.push_back(text.substr(start, end - start));
    parts.push_back(text.substr(start));
    return parts;
}

} // namespace

FaultRule FaultRule::parse(const std::string &description)
{
    // Only the first '@' separates the kind from the path, so any later '@' stays in the path or
    // the options.
    const std::size_t at = description.find('@');
    if (at == std::string::npos)
        throw std::invalid_argument("panne attendue sous la forme TYPE[=VALEUR]@/chemin[,option=valeur] : " + description);
    // The first comma-separated piece after '@' is the path and the rest are options; an empty
    // piece from ",," later fails as an unknown option.
    const std::vector<std::string> options = split(description.substr(at + 1), ',');
    // front() is always valid because split returns at least one piece; "status=503@" gives an
    // empty path and is refused here.
    if (options.front().empty() || options.front()[0] != '/')
        throw std::invalid_argument("chemin commencant par / attendu : " + description);
    const std::string head = description.substr(0, at);
    // kind is the text before '=', or the whole head when there is none. value then stays empty,
    // which number rejects, so "status@/x" throws while "html@/x" falls back to status 200.
    const std::size_t equal = head.find('=');
    const std::string kind = head.substr(0, equal);
    const std::string value = equal == std::string::npos ? std::string() : head.substr(equal + 1);
    const std::string &path = options.front();
    FaultRule rule;
    if (kind == "status")
        rule = statusCode(path, number(value, description));
    else if (kind == "delay")
        rule = delay(path, number(value, description));
    else if (kind == "malformed")
        rule = malformedJson(path);
    else if (kind == "html")
        rule = htmlPage(path, value.empty() ? 200 : number(value, description));
    else if (kind == "loop")
        rule = loopNextUri(path);
    else if (kind == "endless")
        rule = endlessNextUri(path);
    else if (kind == "hide") {
        // hideTransaction fixes the transactions path, so the path from the command line is
        // written over it afterwards; amount does the same below.
        rule = hideTransaction(identifier(value, description));
        rule.path = path;
    } else if (kind == "amount") {
        // The id ends at the first colon and the JSON text is everything after it:
        // "amount=42:1e400@/v3/aggregation/transactions" gives id 42 and body "1e400".
        const std::size_t colon = value.find(':');
        // Refuses a missing colon and also an empty text after it, as in "amount=42:".
        if (colon == std::string::npos || colon + 1 == value.size())
            throw std::invalid_argument("panne amount attendue sous la forme amount=ID:TEXTE_JSON : "
                                        + description);
        rule = rawAmount(identifier(value.substr(0, colon), description), value.substr(colon + 1));
        rule.path = path;
    } else
        throw std::invalid_argument(
            "type de panne inconnu (status, delay, malformed, html, loop, endless, hide, amount) : " + kind);
    // Options are applied left to right after the factory, so each one overrides the factory's
    // value and any earlier option: ",times=2,times=5" leaves times at 5.
    for (std::size_t i = 1; i < options.size(); ++i) {
        const std::size_t sign = options[i].find('=');
        const std::string name = options[i].substr(0, sign);
        // An option without '=' gets an empty argument: times, page and retry-after then throw
        // through number, while account and method accept the empty text.
        const std::string argument = sign == std::string::npos ? std::string() : options[i].substr(sign + 1);
        if (name == "times")
            rule.times = number(argument, description);
        else if (name == "page")
            rule.page = number(argument, description);
        else if (name == "account")
            rule.accountId = argument;
        else if (name == "retry-after")
            rule.retryAfterSeconds = number(argument, description);
        else if (name == "method")
            rule.method = argument;
        else
            throw std::invalid_argument("option de panne inconnue : " + name);
    }
    return rule;
}

// status is stored as given, with no range check; times 0 makes the rule fire on every matching
// request.
FaultRule FaultRule::statusCode(std::string path, int status, int times)
{
    FaultRule rule = make(Kind::Status, std::move(path), times);
    rule.status = status;
    return rule;
}

FaultRule FaultRule::delay(std::string path, int delayMs, int times)
{
    FaultRule rule = make(Kind::Delay, std::move(path), times);
    rule.delayMs = delayMs;
    return rule;
}

FaultRule FaultRule::malformedJson(std::string path, int times)
{
    return make(Kind::MalformedJson, std::move(path), times);
}

FaultRule FaultRule::htmlPage(std::string path, int status, int times)
{
    FaultRule rule = make(Kind::HtmlPage, std::move(path), times);
    rule.status = status;
    return rule;
}

FaultRule FaultRule::loopNextUri(std::string path, int times)
{
    return make(Kind::LoopNextUri, std::move(path), times);
}

FaultRule FaultRule::endlessNextUri(std::string path, int times)
{
    return make(Kind::EndlessNextUri, std::move(path), times);
}

FaultRule FaultRule::hideTransaction(std::int64_t id, int times)
{
    // The path is fixed to the transaction list endpoint; parse replaces it when the command line
    // names another path.
    FaultRule rule = make(Kind::HideTransaction, "/v3/aggregation/transactions", times);
    rule.transactionId = id;
    return rule;
}

FaultRule FaultRule::rawAmount(std::int64_t id, std::string amountText, int times)
{
    FaultRule rule = make(Kind::RawAmount, "/v3/aggregation/transactions", times);
    rule.transactionId = id;
    // The raw amount text is kept in body, the same field that Status rules use for their error
    // body, so that field's meaning depends on kind.
    rule.body = std::move(amountText);
    return rule;
}

// Each setter changes this rule and returns it, so calls chain: statusCode(path,
// 429).withRetryAfter(30).onMethod("GET").
FaultRule &FaultRule::withRetryAfter(int seconds)
{
    retryAfterSeconds = seconds;
    return *this;
}

FaultRule &FaultRule::onMethod(std::string verb)
{
    method = std::move(verb);
    return *this;
}

FaultRule &FaultRule::forAccount(std::string id)
{
    accountId = std::move(id);
    return *this;
}

// The page is stored as given; 0, the default, matches any page.
FaultRule &FaultRule::onPage(int number)
{
    page = number;
    return *this;
}

FaultRule &FaultRule::withBody(std::string text)
{
    body = std::move(text);
    return *this;
}

} // namespace bridgesim
