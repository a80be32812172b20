#include "check/LastModified.h"

#include "check/WholeNumber.h"
#include "pages/Error.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace koushin {

namespace {

constexpr std::string_view kField = "Last-Modified:";
constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kJstOffsetHours = 9;

// Characters first..last, counting from 1; what lies past the end is simply missing.
std::string_view chars(std::string_view s, std::size_t first, std::size_t last)
{
    if (first > s.size())
        return {};
    return s.substr(first - 1, last - first + 1);
}

int monthNumber(std::string_view name)
{
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (name == kMonths[i])
            return static_cast<int>(i) + 1;
    }
    return 1;
}

bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int daysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

[[noreturn]] void invalidDate()
{
    throw Error("日付に変換できない値が渡されました");
}

// RFC 9110, section 5.6.7: a two-digit year more than 50 years in the future is the most recent
// past year with the same last two digits. A signed field ("-5") names no year: 0 fails as a date later.
int expandTwoDigitYear(int twoDigits, int currentYear)
{
    if (twoDigits < 0 || twoDigits > 99)
        return 0;
    int year = currentYear - currentYear % 100 + twoDigits;
    if (year > currentYear + 50)
        year -= 100;
    return year;
}

int thisYearUtc()
{
    using namespace std::chrono;
    return static_cast<int>(year_month_day{floor<days>(system_clock::now())}.year());
}

} // namespace

std::vector<std::string> SplitHeaderLines(std::string_view block)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        const char c = block[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.emplace_back(block.substr(start, i - start));
        if (c == '\r' && i + 1 < block.size() && block[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < block.size())
        lines.emplace_back(block.substr(start));
    return lines;
}

std::string ConvertLastModified(const std::vector<std::string>& headerLines)
{
    return ConvertLastModified(headerLines, thisYearUtc());
}

std::string ConvertLastModified(const std::vector<std::string>& headerLines, int currentYear)
{
    // The field line joined with the next one, cut before "GMT", without "Last-Modified: ".
    std::string v;
    for (std::size_t k = 0; k < headerLines.size(); ++k) {
        if (!headerLines[k].starts_with(kField))
            continue;
        if (k + 1 >= headerLines.size())
            throw Error("ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (" + std::to_string(k + 1) + ")");
        v = headerLines[k] + " " + headerLines[k + 1];
        break;
    }
    const std::size_t gmt = v.find("GMT");
    v = gmt == std::string::npos ? std::string() : v.substr(0, gmt);
    v = v.size() > kField.size() + 1 ? v.substr(kField.size() + 1) : std::string();

    std::string_view rest = v;
    std::string_view day, month, yearText, time;
    int year = 0;
    bool yearConverted = false;
    if (rest.find('-') != std::string_view::npos) {
        // Sunday, 06-Nov-94 08:49:37: drop the weekday, its comma and the blank after it.
        const std::size_t comma = rest.find(',');
        const std::size_t drop = (comma == std::string_view::npos ? 0 : comma + 1) + 1;
        rest = drop < rest.size() ? rest.substr(drop) : std::string_view();
        year = expandTwoDigitYear(ToWholeNumber(chars(rest, 8, 9)), currentYear);
        yearConverted = true;
        day = chars(rest, 1, 2);
        month = chars(rest, 4, 6);
        time = chars(rest, 11, 18);
    } else {
        // Sun, 06 Nov 1994 08:49:37
        day = chars(rest, 6, 7);
        month = chars(rest, 9, 11);
        yearText = chars(rest, 13, 16);
        time = chars(rest, 18, 25);
    }

    const int second = ToWholeNumber(chars(time, 7, 8));
    const int minute = ToWholeNumber(chars(time, 4, 5));
    int hour = ToWholeNumber(chars(time, 1, 2));
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        throw Error("時刻に変換できない値が渡されました");

    int dayOfMonth = ToWholeNumber(day);
    if (!yearConverted)
        year = ToWholeNumber(yearText);
    int monthOfYear = monthNumber(month);
    if (year < 1 || year > 9999 || dayOfMonth < 1 || dayOfMonth > daysInMonth(year, monthOfYear))
        invalidDate();

    // GMT to Japan Standard Time: a fixed 9 hours, carried into the day, month and year.
    hour += kJstOffsetHours;
    if (hour >= 24) {
        hour -= 24;
        if (++dayOfMonth > daysInMonth(year, monthOfYear)) {
            dayOfMonth = 1;
            if (++monthOfYear > 12) {
                monthOfYear = 1;
                if (++year > 9999)
                    invalidDate(); // no longer fits the four-digit year of the display text
            }
        }
    }

    char text[32];
    std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d", dayOfMonth, kMonths[monthOfYear - 1], year,
                  hour, minute, second);
    return text;
}

} // namespace koushin
