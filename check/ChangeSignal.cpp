#include "check/ChangeSignal.h"

#include "check/LastModified.h"
#include "core/Error.h"

#include <array>
#include <cstdlib>

namespace koushin {

std::string TrimmedValue(std::string_view value)
{
    constexpr std::string_view kSpace = " \t\r\n";
    const std::size_t first = value.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return std::string(value.substr(first, value.find_last_not_of(kSpace) - first + 1));
}

std::string FieldValue(const std::vector<std::string>& headerLines, const std::string& name)
{
    for (std::size_t i = 1; i < headerLines.size(); ++i) {
        const std::string& line = headerLines[i];
        if (line.size() > name.size() && line[name.size()] == ':' &&
            SameIgnoringAsciiCase(std::string_view(line).substr(0, name.size()), name))
            return TrimmedValue(std::string_view(line).substr(name.size() + 1));
    }
    return {};
}

int StatusOf(const std::vector<std::string>& headerLines)
{
    if (headerLines.empty() || !headerLines.front().starts_with("HTTP/"))
        return 0;
    const std::string& line = headerLines.front();
    const std::size_t blank = line.find(' ');
    if (blank == std::string::npos || blank + 4 > line.size())
        return 0;
    int status = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (line[i] < '0' || line[i] > '9')
            return 0;
        status = status * 10 + (line[i] - '0');
    }
    return status;
}

std::optional<std::string> DisplayTimeOfHttpDate(const std::string& value)
{
    if (value.empty())
        return std::nullopt;
    try {
        return ConvertLastModified({"Last-Modified: " + value, ""});
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<long long> SecondsOfDisplayTime(const std::string& time)
{
    // dd-Mon-yyyy hh:nn:ss
    if (time.size() != 20 || time[2] != '-' || time[6] != '-' || time[11] != ' ' || time[14] != ':' || time[17] != ':')
        return std::nullopt;
    auto number = [&](std::size_t at, std::size_t length) {
        int n = 0;
        for (std::size_t i = at; i < at + length; ++i) {
            if (time[i] < '0' || time[i] > '9')
                return -1;
            n = n * 10 + (time[i] - '0');
        }
        return n;
    };
    int month = 0;
    for (std::size_t m = 0; m < kMonthNames.size(); ++m) {
        if (time.compare(3, 3, kMonthNames[m]) == 0)
            month = static_cast<int>(m) + 1;
    }
    const int day = number(0, 2), year = number(7, 4), hour = number(12, 2), minute = number(15, 2),
              second = number(18, 2);
    if (month == 0 || day < 0 || year < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    if (!date.ok())
        return std::nullopt;
    return sys_days(date).time_since_epoch().count() * 86400LL + hour * 3600LL + minute * 60LL + second;
}

std::string DisplayTimeOf(std::chrono::system_clock::time_point when)
{
    using namespace std::chrono;
    const auto japan = floor<seconds>(when) + hours(9);
    const auto day = floor<days>(japan);
    const year_month_day date{day};
    const hh_mm_ss clock{japan - day};
    return DisplayTimeText(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
                           static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(clock.hours().count()),
                           static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
}

std::string AnswerTime(const std::string& dateField, std::chrono::system_clock::time_point now)
{
    std::string clock = DisplayTimeOf(now);
    const std::optional<std::string> date = DisplayTimeOfHttpDate(dateField);
    if (!date)
        return clock;
    const std::optional<long long> a = SecondsOfDisplayTime(*date);
    const std::optional<long long> b = SecondsOfDisplayTime(clock);
    constexpr long long kDay = 86400;
    return a && b && std::llabs(*a - *b) <= kDay ? *date : clock;
}

} // namespace koushin
