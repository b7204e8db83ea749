/*
 * Parses the simulator's rate limits and admits or refuses requests against sliding windows kept
 * per counter name. admit picks each counter's limit from its prefix, drops timestamps that have
 * left the window, and refuses as soon as one counter is full. Only a request that every counter
 * admits has its time recorded, on all of its counters. m_sent keeps those timestamps between
 * calls.
 */
#include "RateLimits.h"

#include <sstream>
#include <stdexcept>

namespace bridgesim {

namespace {

// "60/60" gives 60 requests over 60000 ms and "5/0.5" gives 500 ms. Without a slash the window
// text is empty and stod throws. Every failure, including the one thrown inside the try, is
// rethrown with one message that quotes the whole part.
RateLimits::Limit parseLimit(const std::string &value, const std::string &part)
{
    const auto slash = value.find('/');
    RateLimits::Limit limit;
    try {
        std::size_t used = 0;
        limit.requests = std::stoi(value.substr(0, slash), &used);
        const std::string window = slash == std::string::npos ? std::string() : value.substr(slash + 1);
        std::size_t usedWindow = 0;
        const double seconds = std::stod(window, &usedWindow);
        if (used != slash || usedWindow != window.size() || limit.requests < 1 || seconds <= 0)
            throw std::invalid_argument(part);
        limit.window = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
    } catch (const std::exception &) {
        throw std::invalid_argument("limite de debit illisible : " + part
                                    + " (attendu par exemple user=60/60)");
    }
    return limit;
}

} // namespace

RateLimits RateLimits::parse(const std::string &text)
{
    RateLimits limits;
    // Parts that are named replace only their own limit; any limit left out keeps its published
    // default.
    if (text.empty() || text == "published")
        return limits;
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ',')) {
        const auto equal = part.find('=');
        const std::string name = part.substr(0, equal);
        const std::string value = equal == std::string::npos ? std::string() : part.substr(equal + 1);
        if (name == "user")
            limits.user = parseLimit(value, part);
        else if (name == "token")
            limits.token = parseLimit(value, part);
        else if (name == "application")
            limits.application = parseLimit(value, part);
        else
            throw std::invalid_argument("limite de debit inconnue : " + part);
    }
    return limits;
}

const RateLimits::Limit &RateLimits::limitOf(const std::string &counter) const
{
    // rfind(prefix, 0) only tests the start of the name; anything else, including "app:" counters,
    // falls under the application limit.
    if (counter.rfind("user:", 0) == 0)
        return user;
    if (counter.rfind("token:", 0) == 0)
        return token;
    return application;
}

bool RateLimits::admit(const std::vector<std::string> &counters, Clock::time_point now)
{
    for (const std::string &counter : counters) {
        const Limit &limit = limitOf(counter);
        std::deque<Clock::time_point> &sent = m_sent[counter];
        // A timestamp exactly one window old is dropped, so with a 60 s window a request sent at t
        // frees its slot at t + 60 s.
        while (!sent.empty() && sent.front() <= now - limit.window)
            sent.pop_front();
        // Refusing returns before any push, so a refused request is counted nowhere; entries
        // already pruned stay pruned.
        if (int(sent.size()) >= limit.requests)
            return false;
    }
    // Recording is a second pass so that a refusal on a later counter leaves the earlier counters
    // untouched.
    for (const std::string &counter : counters)
        m_sent[counter].push_back(now);
    return true;
}

} // namespace bridgesim
