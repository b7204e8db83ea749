#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace bridgesim {

// The request limits the real service publishes, counted over sliding windows: requests
// per user (made with that user's token), token requests per user, and every request of
// the application. A refused request (429, no Retry-After, as the service may answer)
// is not counted.
class RateLimits
{
public:
    struct Limit
    {
        int requests = 0;
        std::chrono::milliseconds window{ 0 };
    };
    using Clock = std::chrono::steady_clock;

    Limit user{ 60, std::chrono::seconds(60) };
    Limit token{ 10, std::chrono::seconds(60) };
    Limit application{ 2000, std::chrono::seconds(300) };

    // "" or "published" gives the published numbers; otherwise
    // "user=60/60,token=10/60,application=2000/300" (seconds, decimals allowed) over them.
    // Throws std::invalid_argument with a French message.
    static RateLimits parse(const std::string &text);

    // Counters a request falls under: "app:<client id>", "user:<id>", "token:<id>".
    // True (and counted) when every counter has room now.
    bool admit(const std::vector<std::string> &counters, Clock::time_point now);

private:
    const Limit &limitOf(const std::string &counter) const;
    std::map<std::string, std::deque<Clock::time_point>> m_sent;
};

} // namespace bridgesim
