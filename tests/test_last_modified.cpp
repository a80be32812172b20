/*
 * Checks how a Last-Modified field among a response's header lines becomes a display time nine
 * hours ahead of GMT, or which error text comes out instead. The table cases go through answer(),
 * which sets one field among other lines, and then outcome(), which turns a result and a thrown
 * Error alike into a string, so one comparison serves both. The tests after the tables pass whole
 * lists of lines to outcome(), because there the lines around the field decide the result. The
 * last two tests try the line splitter and the number reader by themselves. The tests share
 * constants and helpers but no changing state, so they can run in any order.
 */
#include "QtPrinters.h"

#include "check/LastModified.h"
#include "check/WholeNumber.h"
#include "core/Error.h"

#include <gtest/gtest.h>

namespace koushin {
namespace {

// Fixed here and not read from a clock, so the two-digit cases hold in any year: 76 is exactly 50
// ahead and gives 2076, 77 is 51 ahead and gives 1977.
constexpr int kYear = 2026; // the year two-digit years are read against

// Starts with the closing quote: the opening quote and the refused text go in front of it.
const char* const kNotNumber = "' は数値ではありません";
// Expected for a time with the wrong number of digits or parts and for one out of range. Its
// wording differs from the date error, so a case with two bad parts shows which one was refused
// first.
const char* const kBadTime = "時刻に変換できない値が渡されました";
// Expected also where the field itself is a good date but the result is not: 31 Dec 9999 15:00 GMT
// would be shown in the year 10000.
const char* const kBadDate = "日付に変換できない値が渡されました";

// The message quotes the refused part, which is how a case pins down what was converted first:
// notNumber("3x") for the time 0x:4x:3x shows that the second comes before minute and hour.
std::string notNumber(const std::string& text)
{
    return "'" + text + kNotNumber;
}

// The lines after the field matter. One must follow it, or the result is an index error, and this
// one starts with a letter, so it does not continue the field's value as a folded line would. It
// also holds no GMT that could stand in for a missing zone.
std::vector<std::string> answer(const std::string& field)
{
    return {"HTTP/1.0 200 OK", "Server: test", field, "Content-Type: text/html", ""};
}

// The display text, or the error's text.
std::string outcome(const std::vector<std::string>& lines)
{
    // Only Error becomes text. Any other exception passes through to GoogleTest and fails the
    // test.
    try {
        return ConvertLastModified(lines, kYear);
    } catch (const Error& e) {
        return e.what();
    }
}

// One row of the table below: a header line and the text that outcome() must give for it.
struct Case {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // nothing but letters, digits and underscores, as GoogleTest demands.
    const char* name;
    // The whole line with the field's name, not the value alone, so that cases can vary the name's
    // case and the blanks after the colon.
    std::string field;
    // Owns its text: notNumber() returns a temporary string, and a plain pointer into it would
    // dangle once the table is built.
    std::string expected;
};

// GoogleTest finds this through the namespace of Case, so the two must stay together. Without it a
// failure would print the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

// Serves the table cases only, which run as Fields/Conversion. The plain TESTs named Conversion
// further down do not derive from this class.
class Conversion : public testing::TestWithParam<Case> {};

TEST_P(Conversion, GivesTheDisplayTimeOrTheError)
{
    // The field is added to the failure message because the case's name does not show the exact
    // blanks and digits.
    EXPECT_EQ(outcome(answer(GetParam().field)), GetParam().expected) << GetParam().field;
}

// Expected times are the GMT time plus nine hours: 08:49:37 gives 17:49:37, and 20:00:00 on 31 Dec
// 1999 gives 05:00:00 on 1 Jan 2000. Many cases keep the same moment and change one detail of its
// spelling, so that detail alone decides between the time and an error. Cases with two bad parts
// fix the order of the checks: with day xx and time 25:00:00 the time error must come out, though
// xx is no number either. New cases of that kind need both parts bad, or they prove nothing about
// order.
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
        // The third form, asctime.
        Case{"Asctime", "Last-Modified: Sun Nov  6 08:49:37 1994", "06-Nov-1994 17:49:37"},
        Case{"AsctimeTwoDigitDay", "Last-Modified: Thu Nov 10 08:49:37 1994", "10-Nov-1994 17:49:37"},
        Case{"AsctimeCarry", "Last-Modified: Fri Dec 31 20:00:00 1999", "01-Jan-2000 05:00:00"},
        // The field's name in any case, blanks and tabs around the value optional.
        Case{"LowerCaseName", "last-modified: Sun, 06 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"UpperCaseName", "LAST-MODIFIED: Sun, 06 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"NoBlankAfterColon", "Last-Modified:Sun, 06 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"TwoBlanksAfterColon", "Last-Modified:  Sun, 06 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"TabAfterColon", "Last-Modified:\tSunday, 06-Nov-94 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"BlanksAfterValue", "Last-Modified: Sun Nov  6 08:49:37 1994 \t ", "06-Nov-1994 17:49:37"},
        Case{"TabsBetweenParts", "Last-Modified: Sun,\t06\tNov 1994\t08:49:37 GMT", "06-Nov-1994 17:49:37"},
        // Days of one digit, padded or not.
        Case{"OneDigitDay", "Last-Modified: Sun, 6 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"BlankPaddedDay", "Last-Modified: Sun,  6 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"OneDigitDayRfc850", "Last-Modified: Sunday, 6-Nov-94 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"OneDigitDayAsctime", "Last-Modified: Sun Nov 6 08:49:37 1994", "06-Nov-1994 17:49:37"},
        // Names in any case; the weekday short or long and not checked against the date.
        Case{"MonthLowerCase", "Last-Modified: Sun, 06 nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"MonthUpperCase", "Last-Modified: Sun, 06 NOV 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"MonthMixedCaseRfc850", "Last-Modified: Sunday, 06-nOv-94 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"WeekdayAndZoneInAnyCase", "Last-Modified: SUN, 06 Nov 1994 08:49:37 gmt", "06-Nov-1994 17:49:37"},
        Case{"LongWeekdayInRfc1123", "Last-Modified: Sunday, 06 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"ShortWeekdayInRfc850", "Last-Modified: Sun, 06-Nov-94 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"WrongWeekday", "Last-Modified: Wed, 06 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        // Zones that mean GMT.
        Case{"Utc", "Last-Modified: Sun, 06 Nov 1994 08:49:37 UTC", "06-Nov-1994 17:49:37"},
        Case{"Plus0000", "Last-Modified: Sun, 06 Nov 1994 08:49:37 +0000", "06-Nov-1994 17:49:37"},
        Case{"UtcRfc850", "Last-Modified: Sunday, 06-Nov-94 08:49:37 utc", "06-Nov-1994 17:49:37"},
        Case{"OtherZone", "Last-Modified: Sun, 06 Nov 1994 08:49:37 EST", kBadDate},
        Case{"OtherOffset", "Last-Modified: Sun, 06 Nov 1994 08:49:37 +0900", kBadDate},
        Case{"NoZone", "Last-Modified: Sun, 06 Nov 1994 08:49:37", kBadDate},
        Case{"ZoneAfterAsctime", "Last-Modified: Sun Nov  6 08:49:37 1994 GMT", kBadDate},
        // Another zone beside GMT, or anything after it: the time would be hours off.
        Case{"OffsetBeforeGmt", "Last-Modified: Sun, 06 Nov 1994 08:49:37 +0900 GMT", kBadDate},
        Case{"ZoneNameBeforeGmt", "Last-Modified: Sun, 06 Nov 1994 08:49:37 JST GMT", kBadDate},
        Case{"GmtInAComment", "Last-Modified: Sun, 06 Nov 1994 08:49:37 EST (GMT-5)", kBadDate},
        Case{"PmBeforeGmt", "Last-Modified: Sun, 06 Nov 1994 08:49:37 PM GMT", kBadDate},
        Case{"OffsetAfterGmt", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT+0900", kBadDate},
        Case{"NegativeOffsetAfterGmt", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT-0500", kBadDate},
        Case{"LettersAfterGmt", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMTfoo", kBadDate},
        Case{"TextAfterTheDate", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT x", kBadDate},
        Case{"OffsetBeforeGmtRfc850", "Last-Modified: Sunday, 06-Nov-94 08:49:37 +0900 GMT", kBadDate},
        Case{"TextAfterGmtRfc850", "Last-Modified: Sunday, 06-Nov-94 08:49:37 GMT x", kBadDate},
        // Values in none of the forms.
        Case{"EmptyValue", "Last-Modified:", kBadDate}, Case{"OnlyBlanks", "Last-Modified: \t ", kBadDate},
        Case{"NotADate", "Last-Modified: yesterday", kBadDate},
        // Read at the fixed positions as earlier versions did, where that reads the right time.
        Case{"UnknownWeekday", "Last-Modified: Xyz, 06 Nov 1994 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"UnknownWeekdayRfc850", "Last-Modified: Sonntag, 06-Nov-94 08:49:37 GMT", "06-Nov-1994 17:49:37"},
        Case{"NoBlankBeforeGmt", "Last-Modified: Sun, 06 Nov 1994 08:49:37GMT", "06-Nov-1994 17:49:37"},
        Case{"UnknownWeekdayUnknownMonth", "Last-Modified: Xyz, 06 Xyz 1994 08:49:37 GMT", kBadDate},
        Case{"UnknownWeekdayLowerCaseMonth", "Last-Modified: Xyz, 06 nov 1994 08:49:37 GMT", kBadDate},
        Case{"NoCommaAfterWeekday", "Last-Modified: Sun 06 Nov 1994 08:49:37 GMT", kBadDate},
        Case{"HyphenWithoutComma", "Last-Modified: Sunday 06-Nov-94 08:49:37 GMT", kBadDate},
        Case{"HyphenPartMissing", "Last-Modified: Sunday, 06--94 08:49:37 GMT", kBadDate},
        Case{"HyphenSignedYear", "Last-Modified: Sunday, 06-Nov--5 08:49:37 GMT", kBadDate},
        // Names outside their lists are date errors, never January.
        Case{"UnknownMonth", "Last-Modified: Sun, 06 Xyz 1994 08:49:37 GMT", kBadDate},
        Case{"FourLetterMonth", "Last-Modified: Sun, 06 Sept 1994 08:49:37 GMT", kBadDate},
        Case{"UnknownMonthAsctime", "Last-Modified: Sun Xyz  6 08:49:37 1994", kBadDate},
        // Digits: no sign, and as many as the form has; a time of other lengths is no time.
        Case{"SignedDay", "Last-Modified: Sun, +6 Nov 1994 08:49:37 GMT", kBadDate},
        Case{"SignedYear", "Last-Modified: Sun, 06 Nov +994 08:49:37 GMT", kBadDate},
        Case{"ThreeDigitYear", "Last-Modified: Sun, 06 Nov  994 08:49:37 GMT", kBadDate},
        Case{"FiveDigitYear", "Last-Modified: Sun, 06 Nov 01994 08:49:37 GMT", kBadDate},
        Case{"ThreeDigitDay", "Last-Modified: Sun, 006 Nov 1994 08:49:37 GMT", kBadDate},
        Case{"TwoDigitYearInRfc1123", "Last-Modified: Sun, 06 Nov 94 08:49:37 GMT", kBadDate},
        Case{"FourDigitYearInRfc850", "Last-Modified: Sunday, 06-Nov-1994 08:49:37 GMT", kBadDate},
        Case{"ThreeDigitYearInRfc850", "Last-Modified: Sunday, 06-Nov-994 08:49:37 GMT", kBadDate},
        Case{"SignedYearInRfc850", "Last-Modified: Sunday, 06-Nov-+4 08:49:37 GMT", kBadDate},
        Case{"ThreeDigitDayInRfc850", "Last-Modified: Sunday, 006-Nov-94 08:49:37 GMT", kBadDate},
        Case{"LongMonthInRfc850", "Last-Modified: Sunday, 06-Novem-94 08:49:37 GMT", kBadDate},
        Case{"OneDigitHour", "Last-Modified: Sun, 06 Nov 1994 8:49:37 GMT", kBadTime},
        Case{"ThreeDigitSecond", "Last-Modified: Sun, 06 Nov 1994 08:49:370 GMT", kBadTime},
        Case{"FourPartTime", "Last-Modified: Sun, 06 Nov 1994 08:49:37:99 GMT", kBadTime},
        Case{"ThreeDigitSecondRfc850", "Last-Modified: Sunday, 06-Nov-94 08:49:370 GMT", kBadTime},
        Case{"NegativeSecond", "Last-Modified: Sun, 06 Nov 1994 08:49:-1 GMT", kBadTime},
        Case{"NoSeconds", "Last-Modified: Sun, 06 Nov 1994 08:49 GMT", kBadTime},
        Case{"EmptyMinute", "Last-Modified: Sun, 06 Nov 1994 08::37 GMT", kBadTime},
        // Errors, in the order the parts are converted: second, minute, hour, then day, then year,
        // then the date as a whole.
        Case{"SecondFirst", "Last-Modified: Sun, 06 Nov 1994 0x:4x:3x GMT", notNumber("3x")},
        Case{"MinuteNotNumber", "Last-Modified: Sun, 06 Nov 1994 08:4x:37 GMT", notNumber("4x")},
        Case{"TimeBeforeDay", "Last-Modified: Sun, xx Nov 1994 25:00:00 GMT", kBadTime},
        Case{"TimeBeforeMonth", "Last-Modified: Sun, 06 Xyz 1994 25:00:00 GMT", kBadTime},
        Case{"HourOutOfRange", "Last-Modified: Sun, 06 Nov 1994 24:00:00 GMT", kBadTime},
        Case{"LastHourOfTheDay", "Last-Modified: Sun, 06 Nov 1994 23:59:59 GMT", "07-Nov-1994 08:59:59"},
        Case{"MinuteOutOfRange", "Last-Modified: Sun, 06 Nov 1994 08:60:00 GMT", kBadTime},
        Case{"SecondOutOfRange", "Last-Modified: Sun, 06 Nov 1994 08:49:60 GMT", kBadTime},
        Case{"DayNotNumber", "Last-Modified: Sun, xx Nov 1994 08:49:37 GMT", notNumber("xx")},
        Case{"DayBeforeYear", "Last-Modified: Sun, xx Nov 19x4 08:49:37 GMT", notNumber("xx")},
        Case{"DayNumberBeforeMonthName", "Last-Modified: Sun, xx Xyz 1994 08:49:37 GMT", notNumber("xx")},
        Case{"YearNotNumber", "Last-Modified: Sun, 06 Nov 19x4 08:49:37 GMT", notNumber("19x4")},
        Case{"AsctimeDayNotNumber", "Last-Modified: Sun Nov x6 08:49:37 1994", notNumber("x6")},
        Case{"AsctimeYearNotNumber", "Last-Modified: Sun Nov  6 08:49:37 19x4", notNumber("19x4")},
        Case{"February30", "Last-Modified: Sun, 30 Feb 1994 08:49:37 GMT", kBadDate},
        Case{"DayZero", "Last-Modified: Sun, 00 Nov 1994 08:49:37 GMT", kBadDate},
        Case{"YearZero", "Last-Modified: Sun, 06 Nov 0000 08:49:37 GMT", kBadDate},
        // The hyphenated form converts its year before everything else.
        Case{"HyphenYearFirst", "Last-Modified: Sunday, 06-Nov-x4 99:49:37 GMT", notNumber("x4")},
        // Two-digit years: more than 50 years ahead means the last century.
        Case{"TwoDigitThisYear", "Last-Modified: Sunday, 06-Nov-26 08:49:37 GMT", "06-Nov-2026 17:49:37"},
        Case{"TwoDigit50Ahead", "Last-Modified: Sunday, 06-Nov-76 08:49:37 GMT", "06-Nov-2076 17:49:37"},
        Case{"TwoDigit51Ahead", "Last-Modified: Sunday, 06-Nov-77 08:49:37 GMT", "06-Nov-1977 17:49:37"},
        Case{"TwoDigitZero", "Last-Modified: Saturday, 01-Jan-00 00:00:00 GMT", "01-Jan-2000 09:00:00"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Each month by its name, and its last day: 14:00 GMT stays on it, 15:00 is the next month's first
// day in Japan, and the day after it is no date.
struct MonthEnd {
    // Goes into the field, into the expected text and into the test's name, so it has to be
    // spelled as the display spells it.
    const char* name;
    // The day after it is tried too and must be refused, so a value too small fails as surely as
    // one too large. February has 28 because 2026 is no leap year.
    int lastDay;
    // The month shown once the nine hours carry past midnight.
    const char* next;
    // Text, since it is only joined into the expected string. It differs from 2026 for December
    // alone.
    const char* nextYear;
};

void PrintTo(const MonthEnd& m, std::ostream* os)
{
    *os << m.name;
}

// A class apart from Conversion, because a TestWithParam takes a single parameter type.
class Months : public testing::TestWithParam<MonthEnd> {};

TEST_P(Months, EndOnTheirLastDay)
{
    const MonthEnd& m = GetParam();
    // Writes Mon for whatever date it gets, which works because the weekday is not checked against
    // the date. The day is not padded, but the days used here run from 28 to 32 and so have two
    // digits.
    auto field = [&](int day, const char* time) {
        return "Last-Modified: Mon, " + std::to_string(day) + " " + m.name + " 2026 " + time + " GMT";
    };
    // 14 + 9 = 23, the last full hour that still belongs to the same day.
    EXPECT_EQ(outcome(answer(field(m.lastDay, "14:00:00"))),
              std::to_string(m.lastDay) + "-" + m.name + "-2026 23:00:00");
    // 15 + 9 = 24, which is 00:00:00 of the next day: 31 Dec 2026 becomes 01-Jan-2027.
    EXPECT_EQ(outcome(answer(field(m.lastDay, "15:00:00"))),
              std::string("01-") + m.next + "-" + m.nextYear + " 00:00:00");
    // For February this is 29 Feb 2026. The time 00:00:00 is valid, so the time check, which comes
    // before the day's, cannot hide the date error.
    EXPECT_EQ(outcome(answer(field(m.lastDay + 1, "00:00:00"))), kBadDate);
}

INSTANTIATE_TEST_SUITE_P(Calendar2026, Months,
                         testing::Values(MonthEnd{"Jan", 31, "Feb", "2026"}, MonthEnd{"Feb", 28, "Mar", "2026"},
                                         MonthEnd{"Mar", 31, "Apr", "2026"}, MonthEnd{"Apr", 30, "May", "2026"},
                                         MonthEnd{"May", 31, "Jun", "2026"}, MonthEnd{"Jun", 30, "Jul", "2026"},
                                         MonthEnd{"Jul", 31, "Aug", "2026"}, MonthEnd{"Aug", 31, "Sep", "2026"},
                                         MonthEnd{"Sep", 30, "Oct", "2026"}, MonthEnd{"Oct", 31, "Nov", "2026"},
                                         MonthEnd{"Nov", 30, "Dec", "2026"}, MonthEnd{"Dec", 31, "Jan", "2027"}),
                         [](const testing::TestParamInfo<MonthEnd>& info) { return std::string(info.param.name); });

// The first line that matches the name is used whatever its value. A later field neither replaces
// it nor makes up for it.
TEST(Conversion, OnlyTheFirstFieldCounts)
{
    // The second field would give 01-Jan-2000 05:00:00, so the result shows which of the two was
    // read.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT",
                       "Last-Modified: Fri, 31 Dec 1999 20:00:00 GMT", ""}),
              "06-Nov-1994 17:49:37");
    // The names are compared without regard to case, so the lower-case field still counts as the
    // first.
    EXPECT_EQ(outcome({"HTTP/2 200", "last-modified: Sun, 06 Nov 1994 08:49:37 GMT",
                       "Last-Modified: Fri, 31 Dec 1999 20:00:00 GMT", ""}),
              "06-Nov-1994 17:49:37");
    // An unreadable first field is an error in itself: the search does not go on to the good one.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: soon", "Last-Modified: Fri, 31 Dec 1999 20:00:00 GMT", ""}),
              kBadDate);
    // Not even where the second is spelled as earlier versions looked for it.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "last-modified: soon", "Last-Modified: Fri, 31 Dec 1999 20:00:00 GMT", ""}),
              kBadDate);
}

// With no field found, the message is the number error with nothing between its quotes, not a date
// error.
TEST(Conversion, NoFieldNamesTheEmptyText)
{
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Content-Type: text/html", ""}), "'' は数値ではありません");
    // An empty list counts as having no field. The index error needs a field that was found.
    EXPECT_EQ(outcome({}), "'' は数値ではありません");
    // Neither a blank before the colon nor a longer name is the field.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified : Sun, 06 Nov 1994 08:49:37 GMT", ""}),
              "'' は数値ではありません");
    // Longer at the front: looking for the name anywhere in the line would wrongly match here.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "X-Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT", ""}),
              "'' は数値ではありません");
    // Longer at the end: the colon has to follow the name directly.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified-By: Sun, 06 Nov 1994 08:49:37 GMT", ""}),
              "'' は数値ではありません");
}

// The number in the message is the index of the line after the field, which equals the size of the
// list: a field at index 2 of three lines gives 3.
TEST(Conversion, FieldOnTheLastLineIsAnIndexError)
{
    // A block cut short: the line after the field is missing (line 3, counting from 0), even when
    // the date on the field's line is whole.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Server: x", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"}),
              "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (3)");
    // The value x is no date either, yet the index error comes out, so the next line is fetched
    // before the value is judged.
    EXPECT_EQ(outcome({"last-modified: x"}), "ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (1)");
}

// A date that lacks only its zone passes when the next line holds GMT. The table's NoZone case has
// the same date with Content-Type: text/html after it and is refused.
TEST(Conversion, AnotherFieldOnTheNextLineIsNeverPartOfTheDate)
{
    // Earlier versions joined the next line and cut at its "GMT"; what they read right stays.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37", "X: GMT", ""}),
              "06-Nov-1994 17:49:37");
    // The next line holds a whole date, but it belongs to another field and must not replace the
    // unreadable value.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: soon", "Date: Sun, 06 Nov 1994 08:49:37 GMT", ""}), kBadDate);
    // The asctime form carries no zone, so the GMT at the end of the Expires line must not count
    // as text after the date.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun Nov  6 08:49:37 1994",
                       "Expires: Thu, 01 Dec 1994 16:00:00 GMT", ""}),
              "06-Nov-1994 17:49:37");
    // The zone that line lacks is no other: a zone of its own, or text after the date, is still refused.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37 +0900", "X: GMT", ""}), kBadDate);
    // Taking the next line's GMT here would drop the PM and show a time twelve hours off.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37 PM", "X: GMT", ""}), kBadDate);
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT x", "X: GMT", ""}), kBadDate);
}

// A line that starts with a blank or a tab continues the field's value, and it is joined on when
// the field's own line does not hold all parts of a date.
TEST(Conversion, AFoldedLineCompletesAnUnfinishedDate)
{
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37", " GMT", ""}),
              "06-Nov-1994 17:49:37");
    // The field's own line may be empty after the colon, with the whole value on the folded line.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified:", "\tSunday, 06-Nov-94 08:49:37 GMT", ""}),
              "06-Nov-1994 17:49:37");
    // The break may fall inside the date, here between month and day.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun Nov", "   6 08:49:37 1994", ""}), "06-Nov-1994 17:49:37");
    // The folded line is part of the value: another zone or anything after GMT there is refused.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37", " GMT x", ""}), kBadDate);
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37", " +0900 GMT", ""}), kBadDate);
    // The unknown weekday is accepted as in the table, also when the zone comes from the folded
    // line.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Xyz, 06 Nov 1994 08:49:37", " GMT", ""}),
              "06-Nov-1994 17:49:37");
    // Only the next line is read: a date needing a second folded line stays unfinished.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06", " Nov 1994", " 08:49:37 GMT", ""}), kBadDate);
}

// Once the field's own line holds all parts of a date, the folded line is not joined on, whatever
// it says.
TEST(Conversion, AWholeDateIgnoresAFoldedLine)
{
    // Joined on, the comment would be text after GMT, which is a date error in the table.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT", " (a comment)", ""}),
              "06-Nov-1994 17:49:37");
    // A date whose parts are all there keeps its own error.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 31 Jun 1994 08:49:37 GMT", " x", ""}), kBadDate);
    // The time error has to survive: hour 25 is out of range, but the parts are all there, so the
    // value counts as whole.
    EXPECT_EQ(outcome({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 25:49:37 GMT", " x", ""}), kBadTime);
}

// A carriage return with a line feed is one break, and either of them alone is one too.
TEST(SplitHeaderLines, AnyLineBreakEndsALine)
{
    EXPECT_EQ(SplitHeaderLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A break ends a line and does not open a new one: two breaks give two lines, the second
    // empty, and no third.
    EXPECT_EQ(SplitHeaderLines("HTTP/1.0 200 OK\r\n\r\n"), (std::vector<std::string>{"HTTP/1.0 200 OK", ""}));
    // The first line feed stands alone and the pair after it is a single break, hence two empty
    // lines and not three.
    EXPECT_EQ(SplitHeaderLines("\n\r\n"), (std::vector<std::string>{"", ""}));
    // No text means no lines at all, not one empty line.
    EXPECT_TRUE(SplitHeaderLines("").empty());
}

// Blanks are allowed in front only: two before the 7 pass, one after it is refused.
TEST(WholeNumber, AcceptsBlanksAndOneSignOnly)
{
    EXPECT_EQ(ToWholeNumber("42"), 42);
    EXPECT_EQ(ToWholeNumber("  7"), 7);
    EXPECT_EQ(ToWholeNumber("-12"), -12);
    EXPECT_EQ(ToWholeNumber("+0"), 0);
    // The smallest 32-bit value has no positive counterpart in 32 bits, so code that reads the
    // digits first and negates afterwards would fail here.
    EXPECT_EQ(ToWholeNumber("-2147483648"), INT32_MIN);
    // 2147483648 is one above the largest 32-bit value. The twenty nines do not fit into 64 bits
    // either, so reading into a wider type and checking the range afterwards is not enough.
    for (const char* bad : {"", " ", "+", "7 ", "1x", "--1", "0x10", "2147483648", "99999999999999999999"}) {
        try {
            ToWholeNumber(bad);
            // Reached only if nothing was thrown. Without it an accepted text would pass
            // unnoticed. It does not end the loop, so the remaining texts are still tried.
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const Error& e) {
            // The text is quoted exactly as given, blanks included: for "7 " the blank stands
            // before the closing quote.
            EXPECT_EQ(e.what(), "'" + std::string(bad) + kNotNumber);
        }
    }
}

} // namespace
} // namespace koushin
