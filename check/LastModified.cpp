// How the Last-Modified field is read (RFC 9110, sections 5.1, 5.5 and 5.6.7):
// - The field is the first line whose name is "Last-Modified" in any case, the colon right after it.
//   Without one, every part of the date is empty, and the message names the empty text.
// - The field on the last line means the block was cut short: the index error names the missing line.
// - The value is what follows the colon, without the blanks and tabs around it. Only when it does not
//   hold all the parts of a date and the next line continues the field (an old-style folded line,
//   starting with a blank or tab) is that line read with it; a line that starts another field never is.
// - Parts are separated by blanks and tabs, any number of them, so a day may be one digit or padded.
// - Three forms: "Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT" and
//   "Sun Nov  6 08:49:37 1994". Weekday, month and zone in any case; the weekday short or long, in any
//   form, and not checked against the date; the zone GMT, UTC or +0000. A two-digit year is the most
//   recent year with those digits that is not more than 50 years ahead.
// - Errors, the first one met wins: a value in none of the forms is a date error; in the form with the
//   two-digit year that year is converted first; then the second, minute and hour (number error naming
//   the part), which must make a time (time error); then the day and the year (number error); then the
//   date must be valid: names known, digit counts right, the day within its month, the year 1 to 9999.
// - Any other zone, anything after the zone, a year of other than four digits (two in the hyphenated
//   form) is a date error: a time read past such a text would be hours off without a word.

#include "check/LastModified.h"

#include "check/WholeNumber.h"
#include "core/Error.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <optional>

namespace koushin {

namespace {

constexpr std::string_view kFieldName = "Last-Modified";
constexpr std::array<std::string_view, 7> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
constexpr int kJstOffsetHours = 9;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Only digits, minLength to maxLength of them: no sign, no blank.
bool isDigits(std::string_view s, std::size_t minLength, std::size_t maxLength)
{
    return s.size() >= minLength && s.size() <= maxLength && std::all_of(s.begin(), s.end(), isDigit);
}

std::vector<std::string_view> words(std::string_view s)
{
    std::vector<std::string_view> result;
    std::size_t i = 0;
    while (i < s.size()) {
        if (isBlank(s[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && !isBlank(s[end]))
            ++end;
        result.push_back(s.substr(i, end - i));
        i = end;
    }
    return result;
}

std::vector<std::string_view> splitAt(std::string_view s, char separator)
{
    std::vector<std::string_view> result;
    for (std::size_t start = 0;;) {
        const std::size_t end = s.find(separator, start);
        result.push_back(s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return result;
        start = end + 1;
    }
}

bool isFieldLine(const std::string& line)
{
    return line.size() > kFieldName.size() && line[kFieldName.size()] == ':' &&
           SameIgnoringAsciiCase(std::string_view(line).substr(0, kFieldName.size()), kFieldName);
}

enum class Form { Imf, Rfc850, Asctime };

// The parts of a date, taken apart by its separators only; whether they are right comes later.
struct DateParts {
    Form form;
    std::string_view weekday, day, month, year, time, zone;
};

std::optional<DateParts> partsOf(std::string_view value)
{
    const std::vector<std::string_view> w = words(value);
    if (w.empty())
        return std::nullopt;
    if (!w[0].ends_with(',')) {
        if (w.size() != 5)
            return std::nullopt;
        return DateParts{Form::Asctime, w[0], w[2], w[1], w[4], w[3], {}};
    }
    const std::string_view weekday = w[0].substr(0, w[0].size() - 1);
    if (w.size() == 6)
        return DateParts{Form::Imf, weekday, w[1], w[2], w[3], w[4], w[5]};
    if (w.size() == 4) {
        const std::vector<std::string_view> date = splitAt(w[1], '-');
        if (date.size() == 3 && std::none_of(date.begin(), date.end(), [](auto p) { return p.empty(); }))
            return DateParts{Form::Rfc850, weekday, date[0], date[1], date[2], w[2], w[3]};
    }
    return std::nullopt;
}

bool isWeekday(std::string_view name)
{
    return std::any_of(kWeekdays.begin(), kWeekdays.end(), [&](std::string_view day) {
        return SameIgnoringAsciiCase(name, day) || SameIgnoringAsciiCase(name, day.substr(0, 3));
    });
}

// Mail software writes GMT as "+0000" or "UTC"; RFC 9110, section 5.6.7, asks to bear with its dates.
bool isGmt(std::string_view zone)
{
    return SameIgnoringAsciiCase(zone, "GMT") || SameIgnoringAsciiCase(zone, "UTC") || zone == "+0000";
}

// 1 to 12, or 0 for a name outside the twelve.
int monthNumber(std::string_view name)
{
    for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
        if (SameIgnoringAsciiCase(name, kMonthNames[i]))
            return static_cast<int>(i) + 1;
    }
    return 0;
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

[[noreturn]] void invalidTime()
{
    throw Error("時刻に変換できない値が渡されました");
}

[[noreturn]] void invalidDate()
{
    throw Error("日付に変換できない値が渡されました");
}

// RFC 9110, section 5.6.7: a two-digit year more than 50 years in the future is the most recent
// past year with the same last two digits. Anything but two digits names no year: 0 fails as a date later.
int expandTwoDigitYear(std::string_view text, int currentYear)
{
    const int twoDigits = ToWholeNumber(text);
    if (!isDigits(text, 2, 2))
        return 0;
    int year = currentYear - currentYear % 100 + twoDigits;
    if (year > currentYear + 50)
        year -= 100;
    return year;
}

struct TimeOfDay {
    int hour, minute, second;
};

TimeOfDay timeOfDay(std::string_view text)
{
    const std::vector<std::string_view> parts = splitAt(text, ':');
    if (parts.size() != 3 || std::any_of(parts.begin(), parts.end(), [](auto p) { return p.empty(); }))
        invalidTime();
    const int second = ToWholeNumber(parts[2]);
    const int minute = ToWholeNumber(parts[1]);
    const int hour = ToWholeNumber(parts[0]);
    if (!std::all_of(parts.begin(), parts.end(), [](auto p) { return isDigits(p, 2, 2); }) || hour > 23 ||
        minute > 59 || second > 59)
        invalidTime();
    return {hour, minute, second};
}

std::string displayTime(std::string_view value, int currentYear)
{
    const std::optional<DateParts> parts = partsOf(value);
    if (!parts)
        invalidDate();

    const bool twoDigitYear = parts->form == Form::Rfc850;
    int year = twoDigitYear ? expandTwoDigitYear(parts->year, currentYear) : 0;
    TimeOfDay t = timeOfDay(parts->time);
    int day = ToWholeNumber(parts->day);
    if (!twoDigitYear) {
        year = ToWholeNumber(parts->year);
        if (!isDigits(parts->year, 4, 4))
            year = 0; // "94" or "+994" is no four-digit year: it fails as a date below
    }
    int month = monthNumber(parts->month);
    if (!isWeekday(parts->weekday) || (parts->form != Form::Asctime && !isGmt(parts->zone)) || month == 0 ||
        !isDigits(parts->day, 1, 2) || year < 1 || year > 9999 || day < 1 || day > daysInMonth(year, month))
        invalidDate();

    // GMT to Japan Standard Time: a fixed 9 hours, carried into the day, month and year.
    t.hour += kJstOffsetHours;
    if (t.hour >= 24) {
        t.hour -= 24;
        if (++day > daysInMonth(year, month)) {
            day = 1;
            if (++month > 12) {
                month = 1;
                if (++year > 9999)
                    invalidDate(); // no longer fits the four-digit year of the display text
            }
        }
    }

    return DisplayTimeText(year, month, day, t.hour, t.minute, t.second);
}

// The reading by fixed character positions that earlier versions used alone. It is kept as a second
// chance only where it reads the right time: every part at its place and of its length, digits where
// digits belong (a day may be padded by a blank), a month name of the twelve as they are written,
// and nothing but blanks between the time, "GMT" and the end of the value. What it forgives is what
// changes no time: any weekday (three characters, or anything up to the comma in the hyphenated form),
// no blank before "GMT", and a value without a zone whose next line, another field, holds "GMT", where
// earlier versions cut the joined lines.
bool blanksOnly(std::string_view s)
{
    return std::all_of(s.begin(), s.end(), isBlank);
}

bool isDayAt(std::string_view s, std::size_t at)
{
    return (isDigit(s[at]) || s[at] == ' ') && isDigit(s[at + 1]);
}

bool isTimeAt(std::string_view s, std::size_t at)
{
    const std::string_view t = s.substr(at, 8);
    return isDigits(t.substr(0, 2), 2, 2) && t[2] == ':' && isDigits(t.substr(3, 2), 2, 2) && t[5] == ':' &&
           isDigits(t.substr(6, 2), 2, 2);
}

// 1 to 12 for a name of the twelve in exactly their case, 0 otherwise.
int monthAsWritten(std::string_view name)
{
    const auto known = std::find(kMonthNames.begin(), kMonthNames.end(), name);
    return known == kMonthNames.end() ? 0 : static_cast<int>(known - kMonthNames.begin()) + 1;
}

std::optional<std::string> atFixedPositions(const std::string& line, const std::string& next, int currentYear)
{
    constexpr std::string_view kField = "Last-Modified: ";
    if (!line.starts_with(kField))
        return std::nullopt;
    const bool folded = !next.empty() && isBlank(next.front());
    const std::string joined = line.substr(kField.size()) + (folded ? next : std::string());
    std::string_view date = joined;
    if (const std::size_t gmt = date.find("GMT"); gmt != std::string_view::npos) {
        if (!blanksOnly(date.substr(gmt + 3)))
            return std::nullopt;
        date = date.substr(0, gmt);
    } else if (folded || next.find("GMT") == std::string::npos) {
        return std::nullopt;
    }
    while (!date.empty() && isBlank(date.back()))
        date.remove_suffix(1);

    int day = 0, month = 0, year = 0;
    std::string_view time;
    if (date.find('-') != std::string_view::npos) {
        // "Sunday, 06-Nov-94 08:49:37"
        const std::size_t comma = date.find(',');
        if (comma == std::string_view::npos || date.size() != comma + 2 + 18 || date[comma + 1] != ' ')
            return std::nullopt;
        const std::string_view d = date.substr(comma + 2);
        if (!isDayAt(d, 0) || d[2] != '-' || d[6] != '-' || !isDigits(d.substr(7, 2), 2, 2) || d[9] != ' ' ||
            !isTimeAt(d, 10))
            return std::nullopt;
        day = ToWholeNumber(d.substr(0, 2));
        month = monthAsWritten(d.substr(3, 3));
        year = expandTwoDigitYear(d.substr(7, 2), currentYear);
        time = d.substr(10, 8);
    } else {
        // "Sun, 06 Nov 1994 08:49:37"
        if (date.size() != 25 || date[3] != ',' || date[4] != ' ' || !isDayAt(date, 5) || date[7] != ' ' ||
            date[11] != ' ' || !isDigits(date.substr(12, 4), 4, 4) || date[16] != ' ' || !isTimeAt(date, 17))
            return std::nullopt;
        day = ToWholeNumber(date.substr(5, 2));
        month = monthAsWritten(date.substr(8, 3));
        year = ToWholeNumber(date.substr(12, 4));
        time = date.substr(17, 8);
    }
    if (month == 0)
        return std::nullopt;
    // Read again as a date of the first form, so that both readings share one set of checks.
    char value[64];
    std::snprintf(value, sizeof value, "Sun, %02d %s %04d %.8s GMT", day, kMonthNames[month - 1], year,
                  std::string(time).c_str());
    try {
        return displayTime(value, currentYear);
    } catch (const Error&) {
        return std::nullopt;
    }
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
    const auto field = std::find_if(headerLines.begin(), headerLines.end(), isFieldLine);
    if (field == headerLines.end())
        throw Error("'' は数値ではありません"); // the number error of the empty second, the first part read
    const std::size_t k = static_cast<std::size_t>(field - headerLines.begin());
    if (k + 1 == headerLines.size())
        throw Error("ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (" + std::to_string(k + 1) + ")");

    std::string value = field->substr(kFieldName.size() + 1);
    const std::string& next = headerLines[k + 1];
    if (!next.empty() && isBlank(next.front()) && !partsOf(value))
        value += next;
    try {
        return displayTime(value, currentYear);
    } catch (const Error&) {
        if (std::optional<std::string> earlier = atFixedPositions(*field, next, currentYear))
            return *earlier;
        throw;
    }
}

bool HasLastModifiedField(const std::vector<std::string>& headerLines)
{
    return std::any_of(headerLines.begin(), headerLines.end(), isFieldLine);
}

std::string DisplayTimeText(int year, int month, int day, int hour, int minute, int second)
{
    char text[64]; // wide enough for any int, which the compiler cannot rule out here
    std::snprintf(text, sizeof text, "%02d-%s-%04d %02d:%02d:%02d", day, kMonthNames[month - 1], year, hour, minute,
                  second);
    return text;
}

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

} // namespace koushin
