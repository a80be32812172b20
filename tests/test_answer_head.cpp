// An answer's header block as the check reads it: its fields in any case (HTTP/2 sends them in lower
// case), their values without the blanks around them, the status line, whether its Last-Modified is
// the page's own or a stamp of the answer's time, and the time the answer came at.

#include "check/AnswerHead.h"
#include "check/ChangeSignal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace koushin {
namespace {

using namespace std::chrono;

// 2027-01-04 12:00:00 GMT: 04-Jan-2027 21:00:00 in Japan.
const system_clock::time_point kNow = system_clock::time_point(seconds(1799064000));
const std::string kDate = "Mon, 04 Jan 2027 12:00:00 GMT";
const std::string kOld = "Sun, 06 Nov 1994 08:49:37 GMT";

TEST(AnswerHead, FieldsAreFoundWhateverTheCaseOfTheirNamesAndTheBlanksAroundTheirValues)
{
    struct Case {
        const char* name;
        std::string fields;
    } const cases[] = {
        {"as HTTP/1.1 servers write them", "ETag: \"v1\"\r\nContent-Type: text/html\r\nLocation: /next\r\n"
                                           "Date: " +
                                               kDate + "\r\nLast-Modified: " + kOld + "\r\n"},
        {"lower case, as HTTP/2 sends them", "etag: \"v1\"\r\ncontent-type: text/html\r\nlocation: /next\r\n"
                                             "date: " +
                                                 kDate + "\r\nlast-modified: " + kOld + "\r\n"},
        {"upper case", "ETAG: \"v1\"\r\nCONTENT-TYPE: text/html\r\nLOCATION: /next\r\n"
                       "DATE: " +
                           kDate + "\r\nLAST-MODIFIED: " + kOld + "\r\n"},
        {"blanks and tabs around the values", "ETag:\t \"v1\" \t\r\nContent-Type:text/html  \r\nLocation:   /next\t\r\n"
                                              "Date: " +
                                                  kDate + " \t \r\nLast-Modified:  " + kOld + "\t\r\n"},
        {"the first of each counts", "ETag: \"v1\"\r\netag: \"v2\"\r\nContent-Type: text/html\r\n"
                                     "Content-Type: image/png\r\nLocation: /next\r\nLocation: /other\r\n"
                                     "Date: " +
                                         kDate +
                                         "\r\nDate: Tue, 05 Jan 2027 12:00:00 GMT\r\n"
                                         "Last-Modified: " +
                                         kOld + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AnswerHead head = AnswerHead::Read("HTTP/1.1 200 OK\r\n" + c.fields + "\r\n");
        EXPECT_TRUE(head.complete);
        EXPECT_EQ(head.status, 200);
        EXPECT_EQ(head.etag, "\"v1\"");
        EXPECT_EQ(head.contentType, "text/html");
        EXPECT_EQ(head.location, "/next");
        EXPECT_EQ(head.date, kDate);
        EXPECT_EQ(head.lastModified, kOld);
        EXPECT_EQ(head.lastModifiedKind, LastModifiedKind::Own);
        EXPECT_EQ(head.lastModifiedTime, "06-Nov-1994 17:49:37");
        EXPECT_EQ(head.lastModifiedSeconds, 784111777);
    }
}

TEST(AnswerHead, TheStatusIsTheThreeDigitsAfterTheProtocol)
{
    struct Case {
        std::string line;
        int status;
    } const cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.1 304", 304}, // no reason phrase: the line ends at its code
        {"HTTP/2 404 ", 404},
        {"HTTP/1.0 503 Service Unavailable", 503},
        {"HTTP/1.1 20", 0},
        {"HTTP/1.1 2x0 OK", 0},
        {"HTTP/1.1", 0},
        {"ICY 200 OK", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const AnswerHead head = AnswerHead::Read(c.line + "\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(head.status, c.status);
        EXPECT_EQ(head.success(), c.status >= 200 && c.status < 300);
    }
}

TEST(AnswerHead, ABlockIsCompleteOnlyWithItsEmptyLine)
{
    EXPECT_TRUE(AnswerHead::Read("HTTP/1.1 200 OK\r\nETag: \"a\"\r\n\r\n").complete);
    EXPECT_TRUE(AnswerHead::Read("HTTP/1.1 200 OK\nETag: \"a\"\n\n").complete);
    EXPECT_FALSE(AnswerHead::Read("HTTP/1.1 200 OK\r\nETag: \"a\"\r\n").complete);
    EXPECT_FALSE(AnswerHead::Read("HTTP/1.1 200 OK\r\nETag: \"a").complete);
}

// A Last-Modified within a second of the answer's Date is a stamp of the time the answer was made,
// either way round; one further off is the page's own.
TEST(AnswerHead, ALastModifiedWithinASecondOfTheDateIsAStamp)
{
    struct Case {
        const char* lastModified;
        LastModifiedKind kind;
    } const cases[] = {
        {"Mon, 04 Jan 2027 12:00:00 GMT", LastModifiedKind::Stamped},
        {"Mon, 04 Jan 2027 11:59:59 GMT", LastModifiedKind::Stamped},
        {"Mon, 04 Jan 2027 12:00:01 GMT", LastModifiedKind::Stamped},
        {"Mon, 04 Jan 2027 11:59:58 GMT", LastModifiedKind::Own},
        {"Mon, 04 Jan 2027 12:00:02 GMT", LastModifiedKind::Own},
        {"Sun, 06 Nov 1994 08:49:37 GMT", LastModifiedKind::Own},
        {"yesterday", LastModifiedKind::Unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastModified);
        const AnswerHead head =
            AnswerHead::Read("HTTP/1.1 200 OK\r\nDate: " + kDate + "\r\nLast-Modified: " + c.lastModified + "\r\n\r\n");
        EXPECT_EQ(head.lastModifiedKind, c.kind);
    }
    // Without a Date nothing is a stamp.
    EXPECT_EQ(AnswerHead::Read("HTTP/1.1 200 OK\r\nLast-Modified: " + kDate + "\r\n\r\n").lastModifiedKind,
              LastModifiedKind::Own);
    EXPECT_EQ(AnswerHead::Read("HTTP/1.1 200 OK\r\nDate: " + kDate + "\r\n\r\n").lastModifiedKind,
              LastModifiedKind::Missing);
}

// The time an answer came at is its Date, unless that is missing, unreadable or more than a day off
// the machine's clock: then the clock's, in Japan time as every time the rows show.
TEST(AnswerHead, TheAnswersTimeIsItsDateWhenTheClockAgrees)
{
    struct Case {
        const char* name;
        std::string date;
        std::string time;
    } const cases[] = {
        {"the Date", kDate, "04-Jan-2027 21:00:00"},
        {"a Date an hour off", "Mon, 04 Jan 2027 13:00:00 GMT", "04-Jan-2027 22:00:00"},
        {"a Date just under a day ahead", "Tue, 05 Jan 2027 11:59:59 GMT", "05-Jan-2027 20:59:59"},
        {"a Date just under a day behind", "Sun, 03 Jan 2027 12:00:01 GMT", "03-Jan-2027 21:00:01"},
        {"a Date two days ahead", "Wed, 06 Jan 2027 12:00:00 GMT", "04-Jan-2027 21:00:00"},
        {"a Date two days behind", "Sat, 02 Jan 2027 12:00:00 GMT", "04-Jan-2027 21:00:00"},
        {"a Date years off", kOld, "04-Jan-2027 21:00:00"},
        {"no Date", "", "04-Jan-2027 21:00:00"},
        {"an unreadable Date", "soon", "04-Jan-2027 21:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerTime(c.date, kNow), c.time);
    }
    // The clock's time in Japan, at a moment when Japan has another date than GMT.
    EXPECT_EQ(DisplayTimeOf(system_clock::time_point(seconds(1799098200))), "05-Jan-2027 06:30:00");
    EXPECT_EQ(AnswerTime("", system_clock::time_point(seconds(1799098200))), "05-Jan-2027 06:30:00");
}

// A field looked up by name alone (Retry-After) is found in any case too, its value trimmed.
TEST(AnswerHead, AFieldLookedUpByNameIsFoundInAnyCase)
{
    for (const char* line : {"Retry-After: 120", "retry-after:120 ", "RETRY-AFTER:\t120\t"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(FieldValue({"HTTP/1.1 503 Service Unavailable", "Retry-Afterwards: 7", line}, "Retry-After"), "120");
    }
    EXPECT_EQ(FieldValue({"Retry-After: 5", "Date: x"}, "Retry-After"), ""); // the status line is no field
}

// The rows' time form read back as seconds: only a day the calendar has.
TEST(AnswerHead, ARowTimeIsADayTheCalendarHas)
{
    EXPECT_EQ(SecondsOfDisplayTime("06-Nov-1994 17:49:37"), 784111777 + 9 * 3600);
    EXPECT_EQ(SecondsOfDisplayTime("29-Feb-2028 00:00:00"), 1835395200);
    for (const char* impossible : {"29-Feb-2027 00:00:00", "31-Apr-2027 12:00:00", "00-Jan-2027 12:00:00",
                                   "06-Foo-1994 17:49:37", "06-Nov-1994 17:49", "6-Nov-1994 17:49:37"}) {
        EXPECT_EQ(SecondsOfDisplayTime(impossible), std::nullopt) << impossible;
    }
}

// Whether the body must be read for the page's text, in the cases a time or a tag alone settles.
TEST(AnswerHead, TheBodyIsWantedOnlyWhenTheHeaderCannotTell)
{
    const long long old = 784111777;                           // kOld, since 1970
    const std::string newer = "Fri, 31 Dec 1999 20:00:00 GMT"; // later than kOld
    BodyRule copies; // the version came with kOld; another copy of the page said `newer` lately
    copies.textKept = true;
    copies.knownLastModified = {newer, kOld};
    copies.versionLastModified = old;
    BodyRule version; // the version came with kOld, and no time was seen since
    version.textKept = true;
    version.versionLastModified = old;
    BodyRule tagsWithoutText;
    tagsWithoutText.knownEtags = {"\"a\""};
    const struct {
        const char* name;
        std::string fields;
        BodyRule rule;
        bool wanted;
    } cases[] = {
        {"another copy's time, seen lately", "Last-Modified: " + newer + "\r\n", copies, false},
        {"the version's own time", "Last-Modified: " + kOld + "\r\n", version, false},
        {"a time past the version's", "Last-Modified: " + newer + "\r\n", version, true},
        {"an unreadable time", "Last-Modified: soon\r\n", version, false},
        {"a known tag, but no text kept to compare with", "ETag: \"a\"\r\n", tagsWithoutText, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BodyWanted(AnswerHead::Read("HTTP/1.1 200 OK\r\n" + c.fields + "\r\n"), c.rule), c.wanted) << c.name;
}

} // namespace
} // namespace koushin
