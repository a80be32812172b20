#include "check/LastModified.h"
#include "check/WholeNumber.h"
#include "pages/Error.h"

#include <gtest/gtest.h>

namespace koushin {
namespace {

constexpr int kYear = 2026; // the year two-digit years are read against

const char* const kNotNumber = "' は数値ではありません";
const char* const kBadTime = "時刻に変換できない値が渡されました";
const char* const kBadDate = "日付に変換できない値が渡されました";

std::vector<std::string> answer(const std::string& field)
{
    return {"HTTP/1.0 200 OK", "Server: test", field, "Content-Type: text/html", ""};
}

// The display text, or the error's text.
std::string outcome(const std::vector<std::string>& lines)
{
    try {
        return ConvertLastModified(lines, kYear);
    } catch (const Error& e) {
        return e.what();
    }
}

struct Case {
    const char* name;
    std::string field;
    std::string expected;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Conversion : public testing::TestWithParam<Case> {};

TEST_P(Conversion, GivesTheDisplayTimeOrTheError)
{
    EXPECT_EQ(outcome(answer(GetParam().field)), GetParam().expected) << GetParam().field;
}

INSTANTIATE_TEST_SUITE_P(
    Fields, Conversion,
    testing::Values(
        // The worked examples.
        Case{"Rfc1123", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"Rfc850", "Last-Modified: Sunday, 06-Nov-94 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"CarryIntoNewYear", "Last-Modified: Fri, 31 Dec 1999 20:00:00 GMT", "01-Jan-2000 05:00:00"},
        Case{"CarryIntoLeapDay", "Last-Modified: Wed, 28 Feb 1996 23:30:00 GMT", "29-Feb-1996 08:30:00"},
        // Carries at the edges of months and years.
        Case{"NoLeapDayIn1900", "Last-Modified: Wed, 28 Feb 1900 15:00:00 GMT", "01-Mar-1900 00:00:00"},
        Case{"LeapDayIn2000", "Last-Modified: Mon, 28 Feb 2000 15:00:00 GMT", "29-Feb-2000 00:00:00"},
        Case{"EndOfApril", "Last-Modified: Thu, 30 Apr 2026 14:59:59 GMT", "30-Apr-2026 23:59:59"},
        Case{"IntoMay", "Last-Modified: Thu, 30 Apr 2026 15:00:00 GMT", "01-May-2026 00:00:00"},
        Case{"LastShowableTime", "Last-Modified: Fri, 31 Dec 9999 14:59:59 GMT", "31-Dec-9999 23:59:59"},
        Case{"PastYear9999", "Last-Modified: Fri, 31 Dec 9999 15:00:00 GMT", kBadDate},
        // Fixed positions.
        Case{"BlankPaddedDay", "Last-Modified: Sun,  6 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"OneDigitDay", "Last-Modified: Sun, 6 Nov 1994 08:49:37 GMT", "'7 " + std::string(kNotNumber)},
        Case{"NoBlankAfterColon", "Last-Modified:Sun, 06 Nov 1994 08:49:37 GMT", "'7 " + std::string(kNotNumber)},
        Case{"UnknownMonthIsJanuary", "Last-Modified: Sun, 06 Xyz 1994 08:49:37 GMT", "06-Jan-1994 17:49:37"},
        Case{"MonthCaseMatters", "Last-Modified: Sun, 06 NOV 1994 08:49:37 GMT", "06-Jan-1994 17:49:37"},
        Case{"SignedField", "Last-Modified: Sun, +6 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        // Errors, in the order the fields are converted: time first, then day, then year.
        Case{"LowerCaseName", "last-modified: Sun, 06 Nov 1994 08:49:37 GMT", "'" + std::string(kNotNumber)},
        Case{"Asctime", "Last-Modified: Sun Nov  6 08:49:37 1994", "'" + std::string(kNotNumber)},
        Case{"NoGmt", "Last-Modified: Sun, 06 Nov 1994 08:49:37 UTC", "'" + std::string(kNotNumber)},
        Case{"Plus0000", "Last-Modified: Sun, 06 Nov 1994 08:49:37 +0000", "'" + std::string(kNotNumber)},
        Case{"TimeBeforeDay", "Last-Modified: Sun, xx Nov 1994 25:00:00 GMT", kBadTime},
        Case{"MinuteOutOfRange", "Last-Modified: Sun, 06 Nov 1994 08:60:00 GMT", kBadTime},
        Case{"SecondOutOfRange", "Last-Modified: Sun, 06 Nov 1994 08:49:60 GMT", kBadTime},
        Case{"MinusSwitchesToTheHyphenatedForm", "Last-Modified: Sun, 06 Nov 1994 08:49:-1 GMT",
             "'9:" + std::string(kNotNumber)},
        Case{"DayNotNumber", "Last-Modified: Sun, xx Nov 1994 08:49:37 GMT", "'xx" + std::string(kNotNumber)},
        Case{"YearNotNumber", "Last-Modified: Sun, 06 Nov 19x4 08:49:37 GMT", "'19x4" + std::string(kNotNumber)},
        Case{"February30", "Last-Modified: Sun, 30 Feb 1994 08:49:37 GMT", kBadDate},
        Case{"DayZero", "Last-Modified: Sun, 00 Nov 1994 08:49:37 GMT", kBadDate},
        Case{"YearZero", "Last-Modified: Sun, 06 Nov 0000 08:49:37 GMT", kBadDate},
        // The hyphenated form converts its year before everything else.
        Case{"HyphenYearFirst", "Last-Modified: Sunday, 06-Nov-x4 99:49:37 GMT", "'x4" + std::string(kNotNumber)},
        Case{"HyphenWithoutComma", "Last-Modified: Sunday 06-Nov-94 08:49:37 GMT", "'6-" + std::string(kNotNumber)},
        Case{"HyphenSignedYear", "Last-Modified: Sunday, 06-Nov--5 08:49:37 GMT", kBadDate},
        // Two-digit years: more than 50 years ahead means the last century.
        Case{"TwoDigitThisYear", "Last-Modified: Sunday, 06-Nov-26 08:49:37 GMT", "06-Nov-2026 17:49:37"},
        Case{"TwoDigit50Ahead", "Last-Modified: Sunday, 06-Nov-76 08:49:37 GMT", "06-Nov-2076 17:49:37"},
        Case{"TwoDigit51Ahead", "Last-Modified: Sunday, 06-Nov-77 08:49:37 GMT", "06-Nov-1977 17:49:37"},
        Case{"TwoDigitZero", "Last-Modified: Saturday, 01-Jan-00 00:00:00 GMT", "01-Jan-2000 09:00:00"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(Conversion, OnlyTheFirstFieldCounts)
{
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT",
                       "Last-Modified: Fri, 31 Dec 1999 20:00:00 GMT", ""}),
              "06-Nov-1994 17:49:37");
}

TEST(Conversion, NoFieldNamesTheEmptyText)
{
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Content-Type: text/html", ""}), "'' は数値ではありません");
    EXPECT_EQ(outcome({}), "'' は数値ではありません");
}

TEST(Conversion, FieldOnTheLastLineIsAnIndexError)
{
    // A block cut short: the line after the field is missing (line 3, counting from 0).
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Server: x", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"}),
              "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (3)");
}

TEST(Conversion, GmtInTheNextLineCutsThere)
{
    // The field has no "GMT"; the next line's does, so the positions read the joined text.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37", "X: GMT", ""}),
              "06-Nov-1994 17:49:37");
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: soon", "Date: Sun, 06 Nov 1994 08:49:37 GMT", ""}),
              "'ov' は数値ではありません");
}

TEST(Conversion, EveryResultIsTwentyCharacters)
{
    for (int day = 1; day <= 28; day += 9) {
        for (int hour = 0; hour < 24; hour += 5) {
            char field[80];
            std::snprintf(field, sizeof field, "Last-Modified: Tue, %02d Mar 2026 %02d:07:09 GMT", day, hour);
            EXPECT_EQ(outcome(answer(field)).size(), 20u) << field;
        }
    }
}

TEST(SplitHeaderLines, AnyLineBreakEndsALine)
{
    EXPECT_EQ(SplitHeaderLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitHeaderLines("HTTP/1.0 200 OK\r\n\r\n"), (std::vector<std::string>{"HTTP/1.0 200 OK", ""}));
    EXPECT_EQ(SplitHeaderLines("\n\r\n"), (std::vector<std::string>{"", ""}));
    EXPECT_TRUE(SplitHeaderLines("").empty());
}

TEST(WholeNumber, AcceptsBlanksAndOneSignOnly)
{
    EXPECT_EQ(ToWholeNumber("42"), 42);
    EXPECT_EQ(ToWholeNumber("  7"), 7);
    EXPECT_EQ(ToWholeNumber("-12"), -12);
    EXPECT_EQ(ToWholeNumber("+0"), 0);
    EXPECT_EQ(ToWholeNumber("-2147483648"), INT32_MIN);
    for (const char* bad : {"", " ", "+", "7 ", "1x", "--1", "0x10", "2147483648", "99999999999999999999"}) {
        try {
            ToWholeNumber(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), "'" + std::string(bad) + kNotNumber);
        }
    }
}

} // namespace
} // namespace koushin
