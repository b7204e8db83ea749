/*
 * Turns "today"-based scenario strings into ISO dates counted from a fixed reference day, and
 * provides the ISO formatting and parsing helpers the scenario code shares. resolve recognises the
 * word at the start of a text, applies at most one signed offset in days, weeks or months, and
 * keeps whatever follows. resolveAll walks a JSON value and applies resolve to every string in it.
 * Month steps are clamped to the last day of the target month.
 */
#include "RelativeDate.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace bridgesim {

namespace {

constexpr std::string_view kToday = "today";

// 2024-01-31 plus one month gives the invalid 2024-02-31, which becomes 2024-02-29; 2024-03-31
// minus one month also lands on 2024-02-29.
std::chrono::year_month_day addMonths(std::chrono::year_month_day day, int months)
{
    using namespace std::chrono;
    year_month_day moved = day + std::chrono::months(months);
    if (!moved.ok()) // 31 January + 1 month: the last day of February
        moved = year_month_day(year_month_day_last(moved.year(), month_day_last(moved.month())));
    return moved;
}

} // namespace

RelativeDate::RelativeDate(std::chrono::year_month_day today) : m_today(today)
{ }

std::chrono::year_month_day RelativeDate::localToday()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The reference day follows the local time zone, not UTC, so near midnight it can differ from
    // the UTC date used by isoUtc.
    localtime_r(&now, &local);
    return std::chrono::year_month_day(std::chrono::year(local.tm_year + 1900),
                                       std::chrono::month(unsigned(local.tm_mon + 1)),
                                       std::chrono::day(unsigned(local.tm_mday)));
}

std::string RelativeDate::iso(std::chrono::year_month_day day)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(day.year()), unsigned(day.month()),
                  unsigned(day.day()));
    return text;
}

std::string RelativeDate::isoUtc(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // time_t holds whole seconds, so the milliseconds are taken separately from the time point's
    // count modulo 1000.
    const auto millis
        = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, int(millis));
    return text;
}

bool RelativeDate::parseIso(const std::string &text, std::chrono::year_month_day &day)
{
    int y = 0;
    unsigned m = 0;
    unsigned d = 0;
    // The length and dash checks run before sscanf, so "2024-1-5" is refused; anything after the
    // tenth character, such as a time, is ignored.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-'
        || std::sscanf(text.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3)
        return false;
    day = std::chrono::year_month_day(std::chrono::year(y), std::chrono::month(m), std::chrono::day(d));
    // A day such as 2024-02-30 is written into day but returns false.
    return day.ok();
}

std::string RelativeDate::resolve(const std::string &text) const
{
    // Texts that do not start with "today" come back unchanged.
    if (text.compare(0, kToday.size(), kToday) != 0)
        return text;
    const std::size_t next = kToday.size();
    // "todayT10:00" counts as a date followed by a time; "todayTrip" or "todays" continues with a
    // letter and is returned as a plain label.
    const bool timeFollows = next + 1 < text.size() && text[next] == 'T'
        && std::isdigit(static_cast<unsigned char>(text[next + 1]));
    if (next < text.size() && std::isalpha(static_cast<unsigned char>(text[next])) && !timeFollows)
        return text;
    std::size_t pos = kToday.size();
    std::chrono::year_month_day day = m_today;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        std::size_t digitsEnd = pos + 1;
        while (digitsEnd < text.size() && std::isdigit(static_cast<unsigned char>(text[digitsEnd])))
            ++digitsEnd;
        // Both "today+d" (no digits) and "today+3" (no unit) throw; a digit run too long for int
        // makes stoi throw std::out_of_range instead.
        if (digitsEnd == pos + 1 || digitsEnd >= text.size())
            throw std::runtime_error("date relative mal formee : " + text);
        const int amount = sign * std::stoi(text.substr(pos + 1, digitsEnd - pos - 1));
        const char unit = text[digitsEnd];
        using std::chrono::sys_days;
        // On a reference day of 2024-03-01, "today-3d" gives 2024-02-27 and "today+2w" gives
        // 2024-03-15.
        if (unit == 'd')
            day = sys_days(day) + std::chrono::days(amount);
        else if (unit == 'w')
            day = sys_days(day) + std::chrono::days(7 * amount);
        else if (unit == 'm')
            day = addMonths(day, amount);
        else
            throw std::runtime_error("unite de date relative inconnue (d, w ou m) : " + text);
        // pos moves past the unit letter, so the check below looks at what follows the offset.
        pos = digitsEnd + 1;
    }
    // Only a date may follow: a label that merely starts with the word stays as it is.
    if (pos < text.size() && text[pos] != 'T' && text[pos] != ' ')
        return text;
    // On a reference day of 2024-03-01, "today+10dT00:00:00.000Z" gives
    // "2024-03-11T00:00:00.000Z".
    return iso(day) + text.substr(pos);
}

void RelativeDate::resolveAll(nlohmann::json &value) const
{
    if (value.is_string()) {
        // The string node is replaced in place; numbers, booleans and nulls are left as they are.
        value = resolve(value.get_ref<const std::string &>());
    } else if (value.is_structured()) {
        // Iterating a JSON object visits its values, so member names are never resolved.
        for (auto &child : value)
            resolveAll(child);
    }
}

} // namespace bridgesim
