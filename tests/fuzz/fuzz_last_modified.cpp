// Any bytes as an HTTP answer's header block: a conversion that succeeds must give the display text
// of exactly the GMT time at the field's fixed positions, 9 hours later; one that fails must fail
// with Error, and only when those positions hold no time that can be shown.

#include "FuzzCheck.h"

#include "check/LastModified.h"
#include "pages/Error.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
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

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Characters first..last counted from 1, cut at the end of the text.
std::string_view at(std::string_view s, std::size_t first, std::size_t last)
{
    return first > s.size() ? std::string_view() : s.substr(first - 1, last - first + 1);
}

// The fields' number rule: blanks, at most one sign, then only digits. The fields are at most four
// characters, so no overflow.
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

// Unknown names are January, as the program reads them.
unsigned monthOf(std::string_view name)
{
    for (std::size_t i = 0; i < kMonthNames.size(); ++i) {
        if (name == kMonthNames[i])
            return static_cast<unsigned>(i) + 1;
    }
    return 1;
}

struct Reading {
    bool cutShort = false;          // the field is the last line: nothing to join it with
    std::optional<sys_seconds> gmt; // the time at the fixed positions, when they hold a valid one
};

// Reads the first field's GMT time again, by the same fixed positions, with calendar arithmetic of
// the standard library.
Reading readGmt(const std::vector<std::string>& lines)
{
    Reading r;
    std::string joined;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].compare(0, kField.size(), kField) != 0)
            continue;
        if (k + 1 == lines.size()) {
            r.cutShort = true;
            return r;
        }
        joined = lines[k] + ' ' + lines[k + 1];
        break;
    }
    const std::size_t gmtAt = joined.find("GMT");
    if (gmtAt == std::string::npos)
        return r;
    joined.resize(gmtAt);
    const std::string_view text =
        joined.size() > kField.size() + 1 ? std::string_view(joined).substr(kField.size() + 1) : std::string_view();

    std::string_view day, month, time;
    std::optional<int> yearNumber;
    if (text.find('-') != std::string_view::npos) {
        const std::size_t comma = text.find(',');
        const std::size_t drop = comma == std::string_view::npos ? 1 : comma + 2;
        const std::string_view rest = drop < text.size() ? text.substr(drop) : std::string_view();
        const std::optional<int> twoDigits = number(at(rest, 8, 9));
        if (!twoDigits || *twoDigits < 0 || *twoDigits > 99)
            return r;
        // The one year with these last two digits from 49 years back to 50 years ahead.
        const int earliest = kReferenceYear - 49;
        yearNumber = earliest + ((*twoDigits - earliest) % 100 + 100) % 100;
        day = at(rest, 1, 2);
        month = at(rest, 4, 6);
        time = at(rest, 11, 18);
    } else {
        day = at(text, 6, 7);
        month = at(text, 9, 11);
        yearNumber = number(at(text, 13, 16));
        time = at(text, 18, 25);
    }
    const std::optional<int> h = number(at(time, 1, 2));
    const std::optional<int> m = number(at(time, 4, 5));
    const std::optional<int> s = number(at(time, 7, 8));
    const std::optional<int> d = number(day);
    if (!h || !m || !s || !d || !yearNumber)
        return r;
    if (*h < 0 || *h > 23 || *m < 0 || *m > 59 || *s < 0 || *s > 59 || *yearNumber < 1 || *yearNumber > 9999 ||
        *d < 1 || *d > 31)
        return r;
    const year_month_day date{year{*yearNumber}, std::chrono::month{monthOf(month)},
                              std::chrono::day{static_cast<unsigned>(*d)}};
    if (!date.ok())
        return r;
    r.gmt = sys_days{date} + hours{*h} + minutes{*m} + seconds{*s};
    return r;
}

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
    const year_month_day date{year{y}, std::chrono::month{monthNumber}, day{static_cast<unsigned>(two(0))}};
    if (!date.ok() || y < 1 || h > 23 || m > 59 || s > 59)
        return std::nullopt;
    return sys_days{date} + hours{h} + minutes{m} + seconds{s};
}

// The lines hold every byte but the breaks, and no break.
void checkSplit(std::string_view block, const std::vector<std::string>& lines)
{
    std::size_t breaks = 0, textBytes = 0;
    for (std::size_t i = 0; i < block.size(); ++i) {
        if (block[i] == '\n' || block[i] == '\r') {
            ++breaks;
            if (block[i] == '\r' && i + 1 < block.size() && block[i + 1] == '\n')
                ++i;
        } else {
            ++textBytes;
        }
    }
    const bool openLast = !block.empty() && block.back() != '\n' && block.back() != '\r';
    Check(lines.size() == breaks + (openLast ? 1 : 0), "SplitHeaderLines: line count");
    std::string rejoined;
    for (const std::string& line : lines) {
        Check(line.find_first_of("\r\n") == std::string::npos, "SplitHeaderLines: a line holds a break");
        rejoined += line;
    }
    Check(rejoined.size() == textBytes, "SplitHeaderLines: bytes lost or added");
    std::string expected;
    for (char c : block) {
        if (c != '\r' && c != '\n')
            expected += c;
    }
    Check(rejoined == expected, "SplitHeaderLines: bytes changed");
}

} // namespace
} // namespace koushin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace koushin::fuzz;
    const std::string_view block(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = koushin::SplitHeaderLines(block);
    checkSplit(block, lines);

    const Reading expected = readGmt(lines);
    std::optional<std::string> shown;
    try {
        shown = koushin::ConvertLastModified(lines, kReferenceYear);
    } catch (const koushin::Error&) {
        // Refusing is right unless the positions hold a time that fits the display's four-digit year.
        if (expected.gmt && year_month_day{floor<days>(*expected.gmt + hours{9})}.year() <= year{9999})
            Fail("a valid Last-Modified time was refused");
        return 0;
    }
    Check(!expected.cutShort, "converted a field that has no next line");
    Check(shown->size() == 20, "result is not 20 characters");
    const std::optional<sys_seconds> jst = parseDisplay(*shown);
    Check(jst.has_value(), "result is not dd-Mon-yyyy hh:nn:ss with an English month");
    Check(expected.gmt.has_value(), "converted a time the fixed positions do not hold");
    Check(*jst - hours{9} == *expected.gmt, "result is not the GMT time plus 9 hours");
    return 0;
}
