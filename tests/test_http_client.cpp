/*
 * Drives HeaderBlock with hand-fed header lines, and HttpClient with real fetches from a scripted
 * loopback server. The parametrised tests share one shape: a struct holds a case's input and
 * expected results, PrintTo names it, and one test body runs over a table of cases. The client
 * cases go through fetchPage, which turns a fetch into a FetchResult; those that must fail go
 * through errorOf, which also reports an unexpected answer. Ports are known only at run time, so
 * the tables write them as placeholders that are filled in just before the fetch. An application
 * object is set up before the first test, as fetches need it.
 */
#include "QtPrinters.h"

#include "check/HeaderBlock.h"
#include "check/HttpClient.h"
#include "core/Error.h"

#include "FetchPage.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <stdexcept>

namespace koushin {
namespace {

// Fetches report through the event loop, which needs an application object.
class QtApplication : public testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    // Ends the application object while the test program is still running, rather than leaving it
    // to the destruction of statics.
    void TearDown() override { app_.reset(); }

private:
    // QCoreApplication takes argc by reference and goes on using argv for as long as it lives, so
    // both are members that outlast app_ rather than locals of SetUp.
    int argc_ = 1;
    // Sixteen characters and the terminating null. The array is writable because argv is a char**
    // and cannot point at a string literal.
    char name_[17] = "test_http_client";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// Registration happens while statics are initialised, before the tests are run, which is when
// GoogleTest still accepts environments. GoogleTest owns and deletes the object, so the pointer is
// kept only to have something to initialise.
[[maybe_unused]] const testing::Environment* const kQtApplication =
    testing::AddGlobalTestEnvironment(new QtApplication);

// ---- HeaderBlock -------------------------------------------------------------------------------

struct Fed {
    const char* name;
    std::vector<std::string> lines;
    bool complete;
    // 0 as long as no valid status line has been read.
    int status;
    bool informational;
    std::string text;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// failure messages instead of the raw bytes of the struct. It has to stay in the same namespace as
// Fed.
void PrintTo(const Fed& c, std::ostream* os)
{
    *os << c.name;
}

class Blocks : public testing::TestWithParam<Fed> {};

TEST_P(Blocks, KeepTheCurrentAnswer)
{
    const Fed& c = GetParam();
    HeaderBlock block;
    for (const std::string& line : c.lines)
        block.feed(line);
    EXPECT_EQ(block.complete(), c.complete);
    EXPECT_EQ(block.status(), c.status);
    EXPECT_EQ(block.informational(), c.informational);
    EXPECT_EQ(block.text(), c.text);
    // totalBytes() counts what was fed, not what was kept, so it goes on growing when a block is
    // replaced or a line ignored. In LinesAfterTheEndIgnored 17 + 2 + 14 = 33 bytes are fed while
    // text() holds only 19.
    const std::size_t fed = std::accumulate(c.lines.begin(), c.lines.end(), std::size_t{0},
                                            [](std::size_t sum, const std::string& line) { return sum + line.size(); });
    EXPECT_EQ(block.totalBytes(), fed);
}

// A blank line completes a block, with or without the carriage return. After that a status line
// throws the old block away and opens a new one, so complete() can go from true back to false, as
// in NextStatusLineStartsAfresh; a line of another kind is dropped. An interim block is still
// reported as the current one, with informational() true, until a final answer replaces it.
INSTANTIATE_TEST_SUITE_P(HeaderBlock, Blocks,
                         testing::Values(Fed{"OneAnswer",
                                             {"HTTP/1.1 200 OK\r\n", "Server: x\r\n", "\r\n"},
                                             true,
                                             200,
                                             false,
                                             "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n"},
                                         Fed{"NotYetEnded",
                                             {"HTTP/1.1 200 OK\r\n", "Server: x\r\n"},
                                             false,
                                             200,
                                             false,
                                             "HTTP/1.1 200 OK\r\nServer: x\r\n"},
                                         Fed{"InterimThenFinal",
                                             {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 302 Found\r\n",
                                              "Location: /b\r\n", "\r\n"},
                                             true,
                                             302,
                                             false,
                                             "HTTP/1.1 302 Found\r\nLocation: /b\r\n\r\n"},
                                         Fed{"InterimOnly",
                                             {"HTTP/1.1 103 Early Hints\r\n", "Link: </a.css>\r\n", "\r\n"},
                                             true,
                                             103,
                                             true,
                                             "HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n"},
                                         Fed{"NextStatusLineStartsAfresh",
                                             {"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.0 404 Not Found\r\n"},
                                             false,
                                             404,
                                             false,
                                             "HTTP/1.0 404 Not Found\r\n"},
                                         Fed{"BareLineFeeds",
                                             {"HTTP/1.0 404 Not Found\n", "Server: x\n", "\n"},
                                             true,
                                             404,
                                             false,
                                             "HTTP/1.0 404 Not Found\nServer: x\n\n"},
                                         Fed{"LinesAfterTheEndIgnored",
                                             {"HTTP/1.1 200 OK\r\n", "\r\n", "X-Trailer: y\r\n"},
                                             true,
                                             200,
                                             false,
                                             "HTTP/1.1 200 OK\r\n\r\n"},
                                         Fed{"NothingFed", {}, false, 0, false, ""}),
                         [](const testing::TestParamInfo<Fed>& info) { return std::string(info.param.name); });

// A single status line and the code to be read from it, 0 meaning that the line gives none.
struct StatusLine {
    const char* line;
    int status;
};

class StatusLines : public testing::TestWithParam<StatusLine> {};

TEST_P(StatusLines, GiveTheirCode)
{
    HeaderBlock block;
    block.feed(GetParam().line);
    EXPECT_EQ(block.status(), GetParam().status) << GetParam().line;
}

// A code counts only as exactly three digits within range: 20 is too short, 2000 must not be read
// as 200, and 099 and 600 fall outside. The reason phrase may be missing, as in the HTTP/2 line,
// and so may the line ending, as after 204.
INSTANTIATE_TEST_SUITE_P(HeaderBlock, StatusLines,
                         testing::Values(StatusLine{"HTTP/1.1 200 OK\r\n", 200},
                                         StatusLine{"HTTP/1.0 503 Service Unavailable\r\n", 503},
                                         StatusLine{"HTTP/2 301\r\n", 301}, StatusLine{"HTTP/1.1 204", 204},
                                         StatusLine{"HTTP/1.1 OK\r\n", 0}, StatusLine{"HTTP/1.1 20 OK\r\n", 0},
                                         StatusLine{"HTTP/1.1 2000 OK\r\n", 0},
                                         StatusLine{"HTTP/1.1 600 Beyond\r\n", 0},
                                         StatusLine{"HTTP/1.1 099 Below\r\n", 0}, StatusLine{"HTTP/1.1\r\n", 0}));

// ---- HttpClient against a scripted server -----------------------------------------------------

using test::Answer;
using test::fetchPage;
using test::ScriptedServer;
using test::Stopwatch;

// Without a Content-Length the body runs until the connection closes, so the client cannot tell
// from the header how much would follow. The string is both sent and expected back, byte for byte.
const std::string kPage = "HTTP/1.0 200 OK\r\n"
                          "Server: scripted\r\n"
                          "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
                          "Content-Type: text/html\r\n"
                          "\r\n";
// Promises four bytes of body. NotFoundIsAnAnswer sends them as "gone"; BodyNeverComes holds the
// connection open without them, and the fetch must still end.
const std::string kNotFound = "HTTP/1.1 404 Not Found\r\n"
                              "Content-Type: text/html\r\n"
                              "Content-Length: 4\r\n"
                              "\r\n";

// An empty location still produces a Location line, just without a value, which is what
// EmptyLocationIsFinal needs. The Content-Length of 5 fits the body "moved" that several cases
// append.
std::string redirect(const std::string& location, const char* status = "302 Found")
{
    return std::string("HTTP/1.1 ") + status + "\r\nLocation: " + location + "\r\nContent-Length: 5\r\n\r\n";
}

// Header lines of 1 KiB each, `count` of them, after a status line.
std::string manyHeaderLines(int count)
{
    // A filler line is 1014 to 1016 bytes long, depending on the digits of its number. With the
    // status line and the blank line, 295 of them make 299629 bytes, under the 307200 of 300 KiB,
    // and 310 make 314869, over it. Changing the filler length moves both cases relative to the
    // limit.
    std::string block = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < count; ++i)
        block += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'f') + "\r\n";
    return block + "\r\n";
}

// Fetches an address that is expected to fail and gives the error text. An answer is recorded as a
// non-fatal failure, since the fatal macros cannot be used in a function that returns a value; the
// caller's own checks then still run.
std::string errorOf(HttpClient& client, const QString& address, int timeoutMilliseconds = 60000)
{
    const FetchResult result = fetchPage(client, address, timeoutMilliseconds);
    if (result.answered)
        ADD_FAILURE() << "answered: " << result.header;
    return result.error;
}

std::vector<std::string> requestLines(const std::vector<QStringList>& heads)
{
    std::vector<std::string> lines;
    lines.reserve(heads.size());
    // The request line is the first line of a head. value(0) gives an empty string for an empty
    // head, where indexing would be out of bounds, so such a request shows up as a mismatch in the
    // comparison.
    for (const QStringList& head : heads)
        lines.push_back(head.value(0).toStdString());
    return lines;
}

// Answers: the fetch is answered with the last answer's block.

struct Answered {
    const char* name;
    // Served in order, one for each request.
    std::vector<Answer> answers;
    const char* address; // "{port}" for the server's port
    std::string header;
    std::vector<std::string> requested; // the request line of each request received
};

void PrintTo(const Answered& c, std::ostream* os)
{
    *os << c.name;
}

class Answers : public testing::TestWithParam<Answered> {};

TEST_P(Answers, HeaderIsTheLastBlock)
{
    const Answered& c = GetParam();
    ScriptedServer server(c.answers);
    HttpClient client;
    // Longer than the five seconds allowed below, so an answer that is handed over only once the
    // deadline has run out fails the time check instead of passing.
    client.setHeaderDeadline(10000);
    const Stopwatch watch;
    const FetchResult result = fetchPage(client, server.at(QString::fromUtf8(c.address)));
    // No answer here is worth waiting for beyond its header, not even one whose body never ends.
    EXPECT_LT(watch.seconds(), 5.0);
    EXPECT_TRUE(result.answered) << result.error;
    EXPECT_EQ(result.header, c.header);
    const std::vector<QStringList> requests = server.requests();
    // Comparing the whole list fixes the number and order of the requests as well as their paths.
    // EmptyLocationIsFinal scripts a second answer, so a client that wrongly followed the redirect
    // would get a page and be caught here.
    EXPECT_EQ(requestLines(requests), c.requested);
    // Redirected requests are checked too, not just the first. contains() compares whole lines, so
    // the header has to match exactly, version included.
    for (const QStringList& head : requests)
        EXPECT_TRUE(head.contains(QStringLiteral("User-Agent: koushin/" KOUSHIN_VERSION)))
            << head.join(u'|').toStdString();
}

// ClosedInsideHeader shows that a header cut off by the end of the connection still counts as an
// answer, with the lines that did arrive and no blank line. In InterimAnswerSkipped both blocks
// come in reply to a single request, and only the second is given out. TwoRedirects covers a
// relative and an absolute Location.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, Answers,
    testing::Values(
        Answered{"Page",
                 {{kPage + "<html>hello</html>"}},
                 "http://127.0.0.1:{port}/page.html",
                 kPage,
                 {"GET /page.html HTTP/1.1"}},
        Answered{"NotFoundIsAnAnswer",
                 {{kNotFound + "gone"}},
                 "http://127.0.0.1:{port}/missing",
                 kNotFound,
                 {"GET /missing HTTP/1.1"}},
        // Just under the limit of 300 KiB for the header (the next case in Failures goes over it).
        Answered{"HeadersUnder300KiB",
                 {{manyHeaderLines(295)}},
                 "http://127.0.0.1:{port}/big",
                 manyHeaderLines(295),
                 {"GET /big HTTP/1.1"}},
        Answered{"NoSchemeMeansHttp", {{kPage}}, "127.0.0.1:{port}/page.html", kPage, {"GET /page.html HTTP/1.1"}},
        Answered{"TwoRedirects",
                 {{redirect("/second") + "moved"},
                  {redirect("http://127.0.0.1:{port}/third", "301 Moved Permanently") + "moved"},
                  {kPage}},
                 "http://127.0.0.1:{port}/first",
                 kPage,
                 {"GET /first HTTP/1.1", "GET /second HTTP/1.1", "GET /third HTTP/1.1"}},
        Answered{"MultipleChoicesIsFollowed",
                 {{redirect("/chosen", "300 Multiple Choices") + "list"}, {kPage}},
                 "http://127.0.0.1:{port}/first",
                 kPage,
                 {"GET /first HTTP/1.1", "GET /chosen HTTP/1.1"}},
        Answered{"EmptyLocationIsFinal",
                 {{redirect("") + "moved"}, {kPage}},
                 "http://127.0.0.1:{port}/first",
                 redirect(""),
                 {"GET /first HTTP/1.1"}},
        Answered{"InterimAnswerSkipped",
                 {{"HTTP/1.1 100 Continue\r\n\r\n" + kPage}},
                 "http://127.0.0.1:{port}/",
                 kPage,
                 {"GET / HTTP/1.1"}},
        Answered{"ClosedInsideHeader",
                 {{"HTTP/1.0 200 OK\r\nServer: scripted\r\n"}},
                 "http://127.0.0.1:{port}/",
                 "HTTP/1.0 200 OK\r\nServer: scripted\r\n",
                 {"GET / HTTP/1.1"}},
        Answered{"BodyNeverEnds", {{kPage, "flood"}}, "http://127.0.0.1:{port}/", kPage, {"GET / HTTP/1.1"}},
        Answered{"BodyNeverComes", {{kNotFound, "hold"}}, "http://127.0.0.1:{port}/", kNotFound, {"GET / HTTP/1.1"}}),
    [](const testing::TestParamInfo<Answered>& info) { return std::string(info.param.name); });

// Failures from the server's side: an error that names the address, well within the deadline.

struct Failed {
    const char* name;
    std::vector<Answer> answers;
    std::vector<std::string> words; // what the error text holds besides the address
    // How many requests the server must have seen by the end, 0 if the fetch has to fail before
    // sending one.
    std::size_t requests;
    // Being the last member with a default, it can be left out of a case, which then gets two
    // seconds.
    int deadline = 2000; // for the header block; the cases about it wait for less
};

void PrintTo(const Failed& c, std::ostream* os)
{
    *os << c.name;
}

class Failures : public testing::TestWithParam<Failed> {};

TEST_P(Failures, EndInAnErrorNamingTheAddress)
{
    const Failed& c = GetParam();
    ScriptedServer server(c.answers);
    HttpClient client;
    client.setHeaderDeadline(c.deadline);
    const QString address = server.address("/start");
    const Stopwatch watch;
    // A fetch that waits on past every deadline is given up here, and fails the case, rather than hang it.
    const std::string error = errorOf(client, address, 6000);
    EXPECT_LT(watch.seconds(), 6.0);
    // The address looked for is the one the fetch began with, even when a redirect led elsewhere;
    // a refused redirect target has to appear in addition, through the case's words.
    EXPECT_NE(error.find(address.toStdString()), std::string::npos) << error;
    for (const std::string& word : c.words)
        EXPECT_NE(error.find(word), std::string::npos) << error;
    EXPECT_EQ(server.requests().size(), c.requests);
}

// RedirectLoop repeats its single answer: the first request and ten followed redirects make 11.
// The long line's value alone is 102400 bytes, so with its name it passes 100 KiB while the whole
// header stays far below 300 KiB, and only the line limit can trip. TricklesAByteASecond shows
// that arriving bytes do not extend the deadline. The three delays of the chain add up to 1.3 s
// against 1.2 s, while the longest two take 0.95 s.
INSTANTIATE_TEST_SUITE_P(
    HttpClient, Failures,
    testing::Values(Failed{"RedirectLoop", {{redirect("/again")}}, {"転送 (ﾘﾀﾞｲﾚｸﾄ) が多すぎます"}, 11},
                    Failed{"RedirectToFile", {{redirect("file:///etc/passwd")}}, {"file:///etc/passwd"}, 1},
                    Failed{"RedirectToFtp", {{redirect("ftp://127.0.0.1/pub")}}, {"ftp://127.0.0.1/pub"}, 1},
                    Failed{"ClosedAtOnce", {{""}}, {"Empty reply from server"}, 1},
                    Failed{"HeaderLineOver100KiB",
                           {{"HTTP/1.0 200 OK\r\nX-Long: " + std::string(100 * 1024, 'l') + "\r\n\r\n"}},
                           {"応答のﾍｯﾀﾞｰ行が長すぎます ("},
                           1},
                    Failed{"HeadersOver300KiB", {{manyHeaderLines(310)}}, {"応答ヘッダーが大きすぎます"}, 1},
                    Failed{"NeverAnswers", {{"", "hold"}}, {"timed out"}, 1, 300},
                    Failed{"TricklesAByteASecond", {{kPage, "close", true}}, {"timed out"}, 1, 300},
                    // Any two hops would be in time; all three are not.
                    Failed{"DeadlineCoversTheWholeChain",
                           {{redirect("/second"), "close", false, 0.35},
                            {redirect("/third"), "close", false, 0.35},
                            {kPage, "close", false, 0.6}},
                           {"timed out"},
                           3,
                           1200},
                    // No time at all is no time, not "no limit" as libcurl takes a time-out of 0.
                    Failed{"NoTimeForTheHeader", {{"", "hold"}}, {"時間内に応答がありませんでした"}, 0, 0}),
    [](const testing::TestParamInfo<Failed>& info) { return std::string(info.param.name); });

// Failures before any server answers.

struct Unreachable {
    const char* name;
    const char* address; // "{closed}" for a loopback port nobody listens on
    // May hold "{closed}" as well, replaced by the same port as in the address.
    std::vector<std::string> words;
};

void PrintTo(const Unreachable& c, std::ostream* os)
{
    *os << c.name;
}

class Addresses : public testing::TestWithParam<Unreachable> {};

TEST_P(Addresses, AreRefusedWithAClearError)
{
    // One port number serves both the address and the expected words, so it is picked once and
    // kept for the whole test.
    const QString port = QString::number(test::freePort());
    HttpClient client;
    const std::string error =
        errorOf(client, QString::fromUtf8(GetParam().address).replace(QStringLiteral("{closed}"), port));
    for (const std::string& word : GetParam().words) {
        const std::string expected =
            QString::fromStdString(word).replace(QStringLiteral("{closed}"), port).toStdString();
        EXPECT_NE(error.find(expected), std::string::npos) << error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    HttpClient, Addresses,
    testing::Values(Unreachable{"Empty", "", {"アドレスが空です"}},
                    Unreachable{"FileScheme", "file:///etc/passwd", {"file:///etc/passwd", "(file)"}},
                    Unreachable{"FtpScheme", "FTP://127.0.0.1/pub", {"FTP://127.0.0.1/pub", "(ftp)"}},
                    Unreachable{"ConnectionRefused",
                                "http://127.0.0.1:{closed}/",
                                {"http://127.0.0.1:{closed}/ を取得できません: ",
                                 "Failed to connect to 127.0.0.1 port {closed}"}}),
    [](const testing::TestParamInfo<Unreachable>& info) { return std::string(info.param.name); });

TEST(HttpClientCancel, ACancelledFetchReportsNothing)
{
    ScriptedServer silent({Answer{kPage, "close", false, 0.3}});
    HttpClient client;
    int reported = 0;
    QObject::connect(&client, &HttpClient::fetched, [&reported] { ++reported; });
    // Cancelled before the event loop has had a chance to run, so the fetch cannot have reported
    // anything yet.
    client.cancelFetch(client.fetch(silent.address("/")));
    // Its answer would have come by now.
    QEventLoop wait;
    // Waits twice the 0.3 s the answer is held back. It has to be an event loop rather than a
    // sleep: signals of a fetch still under way arrive only while events are processed, and with a
    // sleep the count would stay 0 whatever the client did.
    QTimer::singleShot(600, &wait, &QEventLoop::quit);
    wait.exec();
    EXPECT_EQ(reported, 0);

    // The same client fetches again, which shows that a cancel leaves it usable. The count of 1
    // then belongs to this fetch alone.
    ScriptedServer page({Answer{kPage}});
    EXPECT_EQ(fetchPage(client, page.address("/")).header, kPage);
    EXPECT_EQ(reported, 1);
}

} // namespace
} // namespace koushin
