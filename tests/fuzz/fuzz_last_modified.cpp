// Any bytes as an HTTP answer's header block. Properties:
// - a conversion that succeeds gives the display text of exactly the time that a reading by
//   patterns finds in the field, 9 hours later (or, where that finds none, what the fixed positions of
//   earlier versions read, only where every part stands at its place and nothing but blanks surrounds
//   the "GMT"); a time found either way is never refused;
// - a refusal is one of the program's four texts: the empty-text number error exactly when there is
//   no field, the index error exactly when the field is the last line, otherwise the time or date
//   error, or the number error naming a text that stands in the field;
// - a field written exactly in one of the two forms read by fixed positions before gives the same
//   outcome as that reading;
// - the leading bytes also pick a time and a way of writing it (form, cases, blanks, zone, a folded
//   line), and that written date converts to the time 9 hours later.

#include "FuzzCheck.h"

#include "check/LastModified.h"
#include "core/Error.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace koushin::fuzz {
namespace {

using namespace std::chrono;

constexpr int kReferenceYear = 2026;
constexpr std::string_view kField = "Last-Modified:";
constexpr std::array<std::string_view, 12> kMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
const std::string kNotNumber = "' は数値ではありません";
const std::string kNoField = "'" + kNotNumber;
const std::string kBadTime = "時刻に変換できない値が渡されました";
const std::string kBadDate = "日付に変換できない値が渡されました";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool contains(std::string_view s, std::string_view part)
{
    return s.find(part) != std::string_view::npos;
}

std::string lowered(std::string_view s)
{
    std::string r(s);
    for (char& c : r)
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
    return r;
}

unsigned monthIndex(std::string_view name) // 1 to 12, 0 for none; name in lower case
{
    for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
        if (name == lowered(kMonthNames[i]))
            return static_cast<unsigned>(i) + 1;
    }
    return 0;
}

bool isDisplayable(sys_seconds gmt)
{
    return year_month_day{floor<days>(gmt + hours{9})}.year() <= year{9999};
}

// ---- Reading by patterns ------------------------------------------------------------------------

struct PatternReading {
    bool noField = false;
    std::optional<std::size_t> missingLine; // the field is the last line: the line that is missing
    std::string fieldText;                  // the field's line and the line after it
    std::optional<sys_seconds> gmt;         // the date, when the value is one
};

// Blank and tab runs as one blank, none at the ends.
std::string collapsed(std::string_view s)
{
    std::string r;
    for (char c : s) {
        if (!isBlank(c))
            r += c;
        else if (!r.empty() && r.back() != ' ')
            r += ' ';
    }
    if (!r.empty() && r.back() == ' ')
        r.pop_back();
    return r;
}

// The three forms, in lower case, blanks collapsed; the longest date is well under 48 characters.
std::optional<sys_seconds> dateOf(std::string_view value)
{
    const std::string v = lowered(collapsed(value));
    if (v.size() > 48)
        return std::nullopt;
    static const std::string wd = "(?:mon|tue|wed|thu|fri|sat|sun|monday|tuesday|wednesday|thursday|friday|"
                                  "saturday|sunday)";
    static const std::string mon = "(jan|feb|mar|apr|may|jun|jul|aug|sep|oct|nov|dec)";
    static const std::string tod = "([0-9]{2}):([0-9]{2}):([0-9]{2})";
    static const std::string zone = "(?:gmt|utc|\\+0000)";
    static const std::regex imf("^" + wd + ", ([0-9]{1,2}) " + mon + " ([0-9]{4}) " + tod + " " + zone + "$");
    static const std::regex rfc850("^" + wd + ", ([0-9]{1,2})-" + mon + "-([0-9]{2}) " + tod + " " + zone + "$");
    static const std::regex asctime("^" + wd + " " + mon + " ([0-9]{1,2}) " + tod + " ([0-9]{4})$");

    std::smatch m;
    int y = 0;
    unsigned mo = 0, d = 0;
    int h = 0, mi = 0, s = 0;
    auto num = [&](int i) { return std::stoi(m[i].str()); };
    // The groups' numbers: day, month, year, then hour, minute and second.
    auto take = [&](int dayAt, int monthAt, int yearAt, int timeAt) {
        d = static_cast<unsigned>(num(dayAt));
        mo = monthIndex(m[monthAt].str());
        y = num(yearAt);
        h = num(timeAt);
        mi = num(timeAt + 1);
        s = num(timeAt + 2);
    };
    if (std::regex_match(v, m, imf)) {
        take(1, 2, 3, 4);
    } else if (std::regex_match(v, m, rfc850)) {
        take(1, 2, 3, 4);
        // The one year with these last two digits from 49 years back to 50 years ahead.
        const int earliest = kReferenceYear - 49;
        y = earliest + ((y - earliest) % 100 + 100) % 100;
    } else if (std::regex_match(v, m, asctime)) {
        take(2, 1, 6, 3);
    } else {
        return std::nullopt;
    }
    const year_month_day date{year{y}, month{mo}, day{d}};
    if (!date.ok() || y < 1 || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    return sys_days{date} + hours{h} + minutes{mi} + seconds{s};
}

PatternReading readByPatterns(const std::vector<std::string>& lines)
{
    PatternReading r;
    std::size_t k = 0;
    while (k < lines.size() && lowered(std::string_view(lines[k]).substr(0, kField.size())) != lowered(kField))
        ++k;
    if (k == lines.size()) {
        r.noField = true;
        return r;
    }
    if (k + 1 == lines.size()) {
        r.missingLine = k + 1;
        return r;
    }
    const std::string own = lines[k].substr(kField.size());
    const std::string& next = lines[k + 1];
    r.fieldText = lines[k] + "\n" + next;
    r.gmt = dateOf(own);
    // A folded next line may only finish a date that its own line leaves unfinished.
    if (!r.gmt && !next.empty() && isBlank(next[0]))
        r.gmt = dateOf(own + next);
    return r;
}

// ---- The reading by fixed positions that came before ---------------------------------------------

// Characters first..last counted from 1, cut at the end of the text.
std::string_view at(std::string_view s, std::size_t first, std::size_t last)
{
    return first > s.size() ? std::string_view() : s.substr(first - 1, last - first + 1);
}

// Blanks, at most one sign, then only digits; the fields are at most four characters.
std::optional<int> number(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ')
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i == s.size())
        return std::nullopt;
    int value = 0;
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i]))
            return std::nullopt;
        value = value * 10 + (s[i] - '0');
    }
    return negative ? -value : value;
}

// The time at the positions of "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT" or
// "Last-Modified: Sunday, 06-Nov-94 08:49:37 GMT" in the field line, when they hold a valid one.
std::optional<sys_seconds> readByPositions(std::string_view line)
{
    const std::size_t gmtAt = line.find("GMT");
    if (gmtAt == std::string_view::npos || gmtAt < kField.size() + 1)
        return std::nullopt;
    const std::string_view text = line.substr(kField.size() + 1, gmtAt - kField.size() - 1);
    std::string_view dayText, monthText, time;
    std::optional<int> y;
    if (contains(text, "-")) {
        const std::size_t comma = text.find(',');
        const std::size_t drop = comma == std::string_view::npos ? 1 : comma + 2;
        const std::string_view rest = drop < text.size() ? text.substr(drop) : std::string_view();
        const std::optional<int> twoDigits = number(at(rest, 8, 9));
        if (!twoDigits || *twoDigits < 0 || *twoDigits > 99)
            return std::nullopt;
        const int earliest = kReferenceYear - 49;
        y = earliest + ((*twoDigits - earliest) % 100 + 100) % 100;
        dayText = at(rest, 1, 2), monthText = at(rest, 4, 6), time = at(rest, 11, 18);
    } else {
        dayText = at(text, 6, 7), monthText = at(text, 9, 11), y = number(at(text, 13, 16));
        time = at(text, 18, 25);
    }
    const std::optional<int> h = number(at(time, 1, 2)), m = number(at(time, 4, 5)), s = number(at(time, 7, 8));
    const std::optional<int> d = number(dayText);
    unsigned mo = 1; // a name outside the twelve was January
    for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
        if (monthText == kMonthNames[i])
            mo = static_cast<unsigned>(i) + 1;
    }
    if (!h || !m || !s || !d || !y || *h < 0 || *h > 23 || *m < 0 || *m > 59 || *s < 0 || *s > 59 || *y < 1 ||
        *y > 9999 || *d < 1 || *d > 31)
        return std::nullopt;
    const year_month_day date{year{*y}, month{mo}, day{static_cast<unsigned>(*d)}};
    if (!date.ok())
        return std::nullopt;
    return sys_days{date} + hours{*h} + minutes{*m} + seconds{*s};
}

// Exactly as those two forms are written: exact case, single blanks, two-digit day, GMT.
bool writtenExactlyAsBefore(const std::string& line)
{
    static const std::string mon = "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)";
    static const std::string rest = " [0-9]{2}:[0-9]{2}:[0-9]{2} GMT$";
    static const std::regex imf("^Last-Modified: (Mon|Tue|Wed|Thu|Fri|Sat|Sun), [0-9]{2} " + mon + " [0-9]{4}" + rest);
    static const std::regex rfc850("^Last-Modified: (Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), "
                                   "[0-9]{2}-" +
                                   mon + "-[0-9]{2}" + rest);
    return line.size() <= 64 && (std::regex_match(line, imf) || std::regex_match(line, rfc850));
}

// ---- The display text ---------------------------------------------------------------------------

// "dd-Mon-yyyy hh:nn:ss" back to a time; nullopt when the text is not of that shape.
std::optional<sys_seconds> parseDisplay(std::string_view t)
{
    if (t.size() != 20 || t[2] != '-' || t[6] != '-' || t[11] != ' ' || t[14] != ':' || t[17] != ':')
        return std::nullopt;
    for (std::size_t i : {0, 1, 7, 8, 9, 10, 12, 13, 15, 16, 18, 19}) {
        if (!isDigit(t[i]))
            return std::nullopt;
    }
    unsigned monthNumber = 0;
    for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
        if (t.substr(3, 3) == kMonthNames[i])
            monthNumber = static_cast<unsigned>(i) + 1;
    }
    if (monthNumber == 0)
        return std::nullopt;
    auto two = [&](std::size_t i) { return (t[i] - '0') * 10 + (t[i + 1] - '0'); };
    const int y = two(7) * 100 + two(9);
    const int h = two(12), m = two(15), s = two(18);
    const year_month_day date{year{y}, month{monthNumber}, day{static_cast<unsigned>(two(0))}};
    if (!date.ok() || y < 1 || h > 23 || m > 59 || s > 59)
        return std::nullopt;
    return sys_days{date} + hours{h} + minutes{m} + seconds{s};
}

// ---- A date written from the leading bytes ------------------------------------------------------

struct WrittenDate {
    std::vector<std::string> lines;
    std::optional<sys_seconds> gmt; // nullopt: no such day (29 February moved into a common year)
};

WrittenDate writeDate(const std::uint8_t* data, std::size_t size)
{
    std::array<std::uint8_t, 16> b{};
    for (std::size_t i = 0; i < b.size() && i < size; ++i)
        b[i] = data[i];
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < 8; ++i)
        raw = raw << 8 | b[i];
    const sys_seconds first = sys_days{year{1} / 1 / 1};
    const sys_seconds last = sys_days{year{9999} / 12 / 31} + hours{23} + minutes{59} + seconds{59};
    const sys_seconds t =
        first + seconds{static_cast<std::int64_t>(raw % static_cast<std::uint64_t>((last - first).count() + 1))};
    const sys_days dayStart = floor<days>(t);
    year_month_day ymd{dayStart};
    const hh_mm_ss<seconds> hms{t - dayStart};

    auto pick = [&](std::size_t i, auto options) { return options[b[i] % options.size()]; };
    auto cased = [&](std::string_view s, std::uint8_t how) {
        std::string r(s);
        for (std::size_t i = 0; i < r.size(); ++i) {
            const bool upper = how == 1 || (how == 2 && i % 2 == 0) || (how == 3 && i == 0);
            r[i] = upper ? static_cast<char>(r[i] >= 'a' && r[i] <= 'z' ? r[i] - 32 : r[i])
                         : static_cast<char>(r[i] >= 'A' && r[i] <= 'Z' ? r[i] + 32 : r[i]);
        }
        return r;
    };
    const int form = b[8] % 3;
    const std::string_view sep = pick(9, std::array<std::string_view, 4>{" ", "  ", "\t", " \t "});
    const std::string_view afterColon = pick(10, std::array<std::string_view, 4>{"", " ", "  ", "\t"});
    const std::string name = cased("last-modified", b[11] % 4);
    const std::string monthName = cased(kMonthNames[unsigned{ymd.month()} - 1], b[12] % 4);
    const std::string zone = cased(pick(13, std::array<std::string_view, 3>{"GMT", "UTC", "+0000"}), b[13] / 3 % 4);

    WrittenDate w;
    int yearShown = static_cast<int>(ymd.year());
    if (form == 1) {
        // Two digits: the year moves into the century around the reference year.
        const int earliest = kReferenceYear - 49;
        yearShown = earliest + ((yearShown - earliest) % 100 + 100) % 100;
        ymd = year{yearShown} / ymd.month() / ymd.day();
    }
    if (ymd.ok())
        w.gmt = sys_days{ymd} + hms.to_duration();
    const std::string_view fullDay = kDayNames[ymd.ok() ? weekday{sys_days{ymd}}.c_encoding() : 0];
    const std::string dayName = cased(b[14] % 2 ? fullDay : fullDay.substr(0, 3), b[14] / 2 % 4);

    char dd[8], yyyy[8], yy[8], tod[16];
    const unsigned dayNumber = unsigned{ymd.day()};
    const bool oneDigit = dayNumber < 10 && b[15] % 2;
    std::snprintf(dd, sizeof dd, oneDigit ? "%u" : "%02u", dayNumber);
    std::snprintf(yyyy, sizeof yyyy, "%04d", yearShown);
    std::snprintf(yy, sizeof yy, "%02d", yearShown % 100);
    std::snprintf(tod, sizeof tod, "%02d:%02d:%02d", static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));

    std::vector<std::string> parts;
    if (form == 0)
        parts = {dayName + ",", dd, monthName, yyyy, tod, zone};
    else if (form == 1)
        parts = {dayName + ",", std::string(dd) + "-" + monthName + "-" + yy, tod, zone};
    else
        parts = {dayName, monthName, dd, tod, yyyy};
    // Some values are folded: their last parts go on a line of their own, after a blank or tab.
    const std::size_t foldAt = std::min<std::size_t>(b[15] / 2 % 16, parts.size());
    std::string field = name + ":" + std::string(afterColon), folded;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string& to = i < foldAt ? field : folded;
        if (i != 0 && i != foldAt)
            to += sep;
        to += parts[i];
    }
    w.lines = {"HTTP/1.1 200 OK", "Date: Thu, 01 Jan 1970 00:00:00 GMT", field};
    if (!folded.empty())
        w.lines.push_back(std::string(sep) + folded);
    w.lines.insert(w.lines.end(), {"Expires: Fri, 31 Dec 1999 23:59:59 GMT", ""});
    return w;
}

// ---- Splitting ----------------------------------------------------------------------------------

// The lines hold every byte but the breaks, and no break.
void checkSplit(std::string_view block, const std::vector<std::string>& lines)
{
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i] == '\n' || block[i] == '\r') {
            ++breaks;
            if (block[i] == '\r' && i + 1 < block.size() && block[i + 1] == '\n')
                ++i;
        }
    }
    const bool openLast = !block.empty() && block.back() != '\n' && block.back() != '\r';
    Check(lines.size() == breaks + (openLast ? 1 : 0), "SplitHeaderLines: line count");
    std::string rejoined;
    for (const std::string& line : lines) {
        Check(line.find_first_of("\r\n") == std::string::npos, "SplitHeaderLines: a line holds a break");
        rejoined += line;
    }
    std::string expected;
    for (char c : block) {
        if (c != '\r' && c != '\n')
            expected += c;
    }
    Check(rejoined == expected, "SplitHeaderLines: bytes lost, added or changed");
}

// The display text, or the error's text.
struct Outcome {
    std::optional<std::string> shown;
    std::string error;
};

Outcome convert(const std::vector<std::string>& lines)
{
    try {
        return {koushin::ConvertLastModified(lines, kReferenceYear), {}};
    } catch (const koushin::Error& e) {
        return {std::nullopt, e.what()};
    }
}

// The number error naming a part of the field. what() ends at a NUL, and so may the text it names.
bool namesTextOfTheField(const std::string& error, std::string_view fieldText)
{
    if (contains(fieldText, std::string_view("\0", 1)) && error.starts_with('\''))
        return true;
    return error.size() > kNoField.size() && error.front() == '\'' && error.ends_with(kNotNumber) &&
           contains(fieldText, std::string_view(error).substr(1, error.size() - 1 - kNotNumber.size()));
}

// What the reading by fixed positions of earlier versions finds where it reads the right time: the
// field's line spelled exactly with one blank after the colon, the date at its places with its
// separators, only blanks around the first "GMT"; a line without any zone may take the "GMT" from the
// next line when that is another field. The weekday may be anything there.
std::optional<sys_seconds> readRightAtFixedPositions(const std::vector<std::string>& lines)
{
    std::size_t k = 0;
    while (k < lines.size() && lowered(std::string_view(lines[k]).substr(0, kField.size())) != lowered(kField))
        ++k;
    if (k + 1 >= lines.size() || !lines[k].starts_with("Last-Modified: "))
        return std::nullopt;
    const std::string& next = lines[k + 1];
    const bool folded = !next.empty() && isBlank(next[0]);
    const std::string value = lines[k].substr(15) + (folded ? next : std::string());
    std::string_view date = value;
    if (const std::size_t gmt = date.find("GMT"); gmt != std::string_view::npos) {
        const std::string_view after = date.substr(gmt + 3);
        if (!std::all_of(after.begin(), after.end(), isBlank))
            return std::nullopt;
        date = date.substr(0, gmt);
    } else if (folded || !contains(next, "GMT")) {
        return std::nullopt;
    }
    while (!date.empty() && isBlank(date.back()))
        date.remove_suffix(1);
    const bool twoDigitYear = contains(date, "-");
    if (twoDigitYear) {
        const std::size_t comma = date.find(',');
        if (comma == std::string_view::npos)
            return std::nullopt;
        date = date.substr(comma); // the weekday may be anything up to the comma
    }
    if (date.size() > 32)
        return std::nullopt;
    static const std::string mon = "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)";
    static const std::string tod = " ([0-9]{2}):([0-9]{2}):([0-9]{2})$";
    static const std::regex imf("^[^-]{3}, ([ 0-9][0-9]) " + mon + " ([0-9]{4})" + tod);
    static const std::regex rfc850("^, ([ 0-9][0-9])-" + mon + "-([0-9]{2})" + tod);
    const std::string text(date);
    std::smatch m;
    if (!std::regex_match(text, m, twoDigitYear ? rfc850 : imf))
        return std::nullopt;
    int y = std::stoi(m[3].str());
    if (twoDigitYear) {
        const int earliest = kReferenceYear - 49;
        y = earliest + ((y - earliest) % 100 + 100) % 100;
    }
    unsigned mo = 0;
    for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
        if (m[2].str() == kMonthNames[i])
            mo = static_cast<unsigned>(i) + 1;
    }
    const int h = std::stoi(m[4].str()), mi = std::stoi(m[5].str()), sec = std::stoi(m[6].str());
    const year_month_day ymd{year{y}, month{mo}, day{static_cast<unsigned>(std::stoi(m[1].str()))}};
    if (!ymd.ok() || y < 1 || h > 23 || mi > 59 || sec > 59)
        return std::nullopt;
    return sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec};
}

void checkAgainstPatterns(const std::vector<std::string>& lines, const Outcome& got)
{
    const PatternReading expected = readByPatterns(lines);
    if (!got.shown) {
        const std::string& e = got.error;
        Check((e == kNoField) == expected.noField, "the empty-text error is not the no-field error");
        const bool indexError = e.starts_with("ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (");
        Check(indexError == expected.missingLine.has_value(), "the index error is not the cut-short error");
        if (indexError)
            Check(e == "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (" + std::to_string(*expected.missingLine) + ")",
                  "the index error names another line");
        else if (!expected.noField)
            Check(e == kBadTime || e == kBadDate || namesTextOfTheField(e, expected.fieldText),
                  "refused with a text of its own");
        if (expected.gmt && isDisplayable(*expected.gmt))
            Fail("a valid Last-Modified time was refused");
        if (!expected.gmt && !expected.noField && !expected.missingLine) {
            const std::optional<sys_seconds> atPositions = readRightAtFixedPositions(lines);
            if (atPositions && isDisplayable(*atPositions))
                Fail("a time read right at the fixed positions was refused");
        }
        return;
    }
    Check(got.shown->size() == 20, "result is not 20 characters");
    const std::optional<sys_seconds> jst = parseDisplay(*got.shown);
    Check(jst.has_value(), "result is not dd-Mon-yyyy hh:nn:ss with an English month");
    if (!expected.gmt) {
        // Only the reading by fixed positions of earlier versions may still find a date here, and only
        // where it finds the right one.
        const std::optional<sys_seconds> atPositions = readRightAtFixedPositions(lines);
        Check(atPositions.has_value(), "converted a value that is no date");
        Check(*jst - hours{9} == *atPositions, "converted at the fixed positions to another time");
        return;
    }
    Check(*jst - hours{9} == *expected.gmt, "result is not the GMT time plus 9 hours");
}

void checkAgainstPositions(const std::vector<std::string>& lines, const Outcome& got)
{
    std::size_t k = 0;
    while (k < lines.size() && lowered(std::string_view(lines[k]).substr(0, kField.size())) != lowered(kField))
        ++k;
    if (k + 1 >= lines.size() || !writtenExactlyAsBefore(lines[k]))
        return;
    const std::optional<sys_seconds> before = readByPositions(lines[k]);
    Check(got.shown.has_value() == (before && isDisplayable(*before)),
          "a field written as before is read otherwise than before");
    if (got.shown)
        Check(*parseDisplay(*got.shown) - hours{9} == *before, "a field written as before has another time");
}

void checkWrittenDate(const std::uint8_t* data, std::size_t size)
{
    const WrittenDate w = writeDate(data, size);
    const Outcome got = convert(w.lines);
    if (!w.gmt || !isDisplayable(*w.gmt)) {
        Check(!got.shown && got.error == kBadDate, "a written date of no day, or past 9999, is not a date error");
        return;
    }
    Check(got.shown.has_value(), "a written date was refused");
    const std::optional<sys_seconds> jst = parseDisplay(*got.shown);
    Check(jst && *jst - hours{9} == *w.gmt, "a written date converts to another time");
}

} // namespace
} // namespace koushin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace koushin::fuzz;
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = koushin::SplitHeaderLines(block);
    checkSplit(block, lines);
    const Outcome got = convert(lines);
    checkAgainstPatterns(lines, got);
    checkAgainstPositions(lines, got);
    checkWrittenDate(data, size);
    return 0;
}
