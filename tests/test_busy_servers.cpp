// A server too busy to answer (429, 503) that says when to ask again: a short wait is waited once,
// with all of its pages, a longer one fails them with the time. What the servers see is counted on
// their side; the real program's run is timed as a whole.

#include "CheckRun.h"
#include "KeepAliveServer.h"
#include "QtPrinters.h"
#include "RowDates.h"
#include "TestSupport.h"

#include "check/ChangeSignal.h"
#include "check/HttpClient.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace koushin::test {
namespace {

using C = PageTable::Column;
using Kind = UpdateCheckResult::Kind;
using Reply = KeepAliveServer::Reply;

QByteArray pageOf(int row)
{
    return "HTTP/1.1 200 OK\r\nLast-Modified: " + dateOf(row) + "\r\nContent-Length: 2\r\n\r\nok";
}

QString pathOf(int row)
{
    return QStringLiteral("/p/%1").arg(row);
}

QByteArray httpDate(const QDateTime& when)
{
    return QLocale::c().toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " GMT";
}

// A busy answer: 503 or 429, with a Retry-After when `retryAfter` is not empty.
Reply busy(int status, const QByteArray& retryAfter)
{
    const QByteArray line = status == 429 ? "429 Too Many Requests" : "503 Service Unavailable";
    return {"HTTP/1.1 " + line + "\r\n" +
            (retryAfter.isEmpty() ? QByteArray() : "Retry-After: " + retryAfter + "\r\n") +
            "Content-Length: 4\r\n\r\nbusy"};
}

// The time the server asked for, as the failure shows it: the time of day alone when it is today in
// Japan, the rows' whole form otherwise. Any of the seconds from `from` to `to`.
std::vector<QString> shownTimes(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to)
{
    std::vector<QString> times;
    const std::string today = DisplayTimeOf(std::chrono::system_clock::now());
    for (auto t = std::chrono::floor<std::chrono::seconds>(from); t <= to; t += std::chrono::seconds(1)) {
        const std::string shown = DisplayTimeOf(t);
        times.push_back(QString::fromStdString(shown.compare(0, 11, today, 0, 11) == 0 ? shown.substr(12) : shown));
    }
    return times;
}

bool containsAny(const QString& text, const std::vector<QString>& parts)
{
    return std::any_of(parts.begin(), parts.end(), [&](const QString& part) { return text.contains(part); });
}

class BusyServers : public testing::Test {
protected:
    PageTable table;
    HttpClient http;
    UpdateCheckContext context{table, http, [] { return false; }, [] { return QString(); }, {}, {}, true};

    void addRow(int row, const QString& address) { addPage(table, row, address); }

    static std::optional<QString> failureOf(const UpdateCheckResult& result, int row)
    {
        for (const RowFailure& failure : result.failures) {
            if (failure.row == row)
                return failure.why;
        }
        return std::nullopt;
    }
};

using SystemClock = std::chrono::system_clock;

TEST_F(BusyServers, AShortWaitIsWaitedOnceALongerOneToldWithItsTime)
{
    const auto now = [] { return QDateTime::currentDateTimeUtc(); };
    struct Case {
        const char* name;
        std::function<Reply(int row, int load)> serve;
        std::size_t requests;
        qint64 leastGapMs;              // between the busy answer and the request after it
        const char* words;              // of the failure, before the time; nullptr for a page answered
        SystemClock::duration askedFor; // the time in the words, from the busy answer on
    };
    const std::vector<Case> cases = {
        {"503, a second",
         [](int row, int load) { return load == 0 ? busy(503, "1") : Reply{pageOf(row)}; },
         2,
         950,
         nullptr,
         {}},
        {"429, a date two seconds on",
         [now](int row, int load) { return load == 0 ? busy(429, httpDate(now().addSecs(2))) : Reply{pageOf(row)}; },
         2,
         950,
         nullptr,
         {}},
        {"503, no wait at all",
         [](int row, int load) { return load == 0 ? busy(503, "0") : Reply{pageOf(row)}; },
         2,
         0,
         nullptr,
         {}},
        {"503, eleven seconds", [](int, int) { return busy(503, "11"); }, 1, 0, "ｻｰﾊﾞｰが混み合っています。",
         std::chrono::seconds(11)},
        {"429, tomorrow", [now](int, int) { return busy(429, httpDate(now().addDays(1))); }, 1, 0,
         "問い合わせが多すぎるとｻｰﾊﾞｰに断られました。", std::chrono::hours(24)},
        {"503, a second and again a second", [](int, int) { return busy(503, "1"); }, 2, 950,
         "ｻｰﾊﾞｰが混み合っています。", std::chrono::seconds(1)},
        {"503 without a time",
         [](int, int) { return busy(503, {}); },
         1,
         0,
         "ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.1 503 Service Unavailable)",
         {}},
        {"503 with no time it can be read as",
         [](int, int) { return busy(503, "soon"); },
         1,
         0,
         "ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.1 503 Service Unavailable)",
         {}},
        // Only a busy server is waited for.
        {"a page with a Retry-After",
         [](int row, int) { return Reply{pageOf(row).replace("\r\n\r\n", "\r\nRetry-After: 1\r\n\r\n")}; },
         1,
         0,
         nullptr,
         {}},
    };
    // Each on a server of its own, all in one check: the waits run side by side.
    std::vector<std::unique_ptr<KeepAliveServer>> servers;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const int row = int(i) + 1;
        servers.push_back(std::make_unique<KeepAliveServer>(QHostAddress(QStringLiteral("127.0.0.%1").arg(row + 1))));
        servers.back()->respond(pathOf(row), [serve = cases[i].serve, row](int load) { return serve(row, load); });
        addRow(row, servers.back()->url(pathOf(row)));
    }
    const auto started = SystemClock::now();
    const Stopwatch watch;

    const UpdateCheckResult result = runCheck(context);

    const auto ended = SystemClock::now();
    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const int row = int(i) + 1;
        const KeepAliveServer& server = *servers[i];
        ASSERT_EQ(server.requests.size(), c.requests);
        if (c.requests > 1) {
            EXPECT_GE(server.requests[1].received - server.requests[0].answered, c.leastGapMs);
        }
        const std::optional<QString> failure = failureOf(result, row);
        if (!c.words) {
            EXPECT_FALSE(failure) << failure->toStdString();
            EXPECT_EQ(table.Cell(C::Updated, row), japanTimeOf(row));
            continue;
        }
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->contains(QString::fromUtf8(c.words))) << failure->toStdString();
        EXPECT_EQ(table.Cell(C::Updated, row), QStringLiteral("old"));
        if (c.askedFor == SystemClock::duration{})
            continue;
        const std::vector<QString> times =
            shownTimes(started + c.askedFor, ended + c.askedFor + std::chrono::seconds(1));
        std::vector<QString> told;
        told.reserve(times.size());
        for (const QString& time : times)
            told.push_back(QString::fromUtf8(c.words) + time + " 以降にもう一度お試しください (HTTP/1.1 ");
        EXPECT_TRUE(containsAny(*failure, told)) << failure->toStdString() << " / " << told.front().toStdString();
    }
    // Waits of a second or two, side by side, not one after another.
    EXPECT_LT(watch.seconds(), 3.5);
}

// A busy server's wait holds all of its pages, not only the one it answered so; a wait too long
// fails them all at once with the same words, as for a server that is down.
TEST_F(BusyServers, TheServersOtherPagesWaitWithIt)
{
    KeepAliveServer waits(QHostAddress(QStringLiteral("127.0.0.2")));
    KeepAliveServer closed(QHostAddress(QStringLiteral("127.0.0.3")));
    waits.respond(pathOf(1), [](int load) { return load == 0 ? busy(503, "1") : Reply{pageOf(1)}; });
    closed.respond(pathOf(4), busy(503, "3600"));
    for (int row : {2, 3})
        waits.respond(pathOf(row), {pageOf(row)});
    for (int row : {5, 6})
        closed.respond(pathOf(row), {pageOf(row)});
    for (int row = 1; row <= 6; ++row)
        addRow(row, (row <= 3 ? waits : closed).url(pathOf(row)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(table.Cell(C::Updated, row), japanTimeOf(row));
    EXPECT_EQ(waits.paths(), (std::vector<QString>{pathOf(1), pathOf(1), pathOf(2), pathOf(3)}));
    EXPECT_GE(waits.requests[1].received - waits.requests[0].answered, 950);
    ASSERT_EQ(result.failures.size(), 3);
    for (const RowFailure& failure : result.failures)
        EXPECT_TRUE(failure.why.contains(QStringLiteral("ｻｰﾊﾞｰが混み合っています。"))) << failure.why.toStdString();
    EXPECT_EQ(closed.paths(), (std::vector<QString>{pathOf(4)}));
}

// The wait counts against the page's own time-out, so that the run's bound holds: a wait that
// would take the page past it is told, not waited for.
TEST_F(BusyServers, TheWaitCountsAgainstThePagesTimeOut)
{
    KeepAliveServer inTime(QHostAddress(QStringLiteral("127.0.0.2")));
    KeepAliveServer tooLate(QHostAddress(QStringLiteral("127.0.0.3")));
    inTime.respond(pathOf(1), [](int load) { return load == 0 ? busy(503, "1") : Reply{pageOf(1)}; });
    tooLate.respond(pathOf(2), [](int load) { return load == 0 ? busy(503, "2") : Reply{pageOf(2)}; });
    addRow(1, inTime.url(pathOf(1)));
    addRow(2, tooLate.url(pathOf(2)));
    http.setHeaderDeadline(1500);

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    EXPECT_EQ(table.Cell(C::Updated, 1), japanTimeOf(1));
    EXPECT_EQ(inTime.requests.size(), 2u);
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures.front().row, 2);
    EXPECT_TRUE(result.failures.front().why.contains(QStringLiteral("以降にもう一度お試しください")))
        << result.failures.front().why.toStdString();
    EXPECT_EQ(tooLate.requests.size(), 1u);
}

// What a page waited for its server is spent of its time-out: asked again after a second's wait, an
// answer that takes most of the time-out again comes too late.
TEST_F(BusyServers, TheWaitIsSpentOfThePagesTimeOut)
{
    KeepAliveServer server;
    server.respond(pathOf(1), [](int load) { return load == 0 ? busy(503, "1") : Reply{pageOf(1), 900}; });
    addRow(1, server.url(pathOf(1)));
    http.setHeaderDeadline(1500);

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    EXPECT_TRUE(passedOver(result, {1}, QStringLiteral("時間内に応答がありませんでした")));
    EXPECT_EQ(server.requests.size(), 2u);
}

// The unattended run as cron starts it: the short wait is part of its time, the report holds the page
// answered after it, and the long one reaches standard error with its time.
TEST(BusyServersUnattended, TheRunWaitsAndTells)
{
    KeepAliveServer server;
    server.respond(pathOf(1), [](int load) { return load == 0 ? busy(503, "2") : Reply{pageOf(1)}; });
    server.respond(pathOf(2), busy(429, "3600"));
    InstalledProgram program;
    writeBytes(program.listPath(), "A,,http://a/," + server.url(pathOf(1)).toUtf8() + "\r\nB,,http://b/," +
                                       server.url(pathOf(2)).toUtf8() + "\r\n");
    writeBytes(program.iniPath(),
               "[Main]\r\nPATH=" + program.reportPath().toUtf8() + "\r\nCHECKED=1\r\nKEEPGOING=1\r\n");
    InstalledProgram::Options options;
    options.serveEvents = true; // the server lives on this test's event loop
    options.timeoutMs = 20000;

    const InstalledProgram::Run run = program.run({"/s"}, options);

    EXPECT_EQ(run.exitCode, 1); // a page passed over
    EXPECT_EQ(run.standardOutput, "A,http://a/," + japanTimeOf(1).toUtf8() + "\n");
    EXPECT_TRUE(run.standardError.contains("問い合わせが多すぎるとｻｰﾊﾞｰに断られました。"))
        << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains(" 以降にもう一度お試しください (HTTP/1.1 429 Too Many Requests)"))
        << run.standardError.toStdString();
    EXPECT_TRUE(readBytes(program.reportPath()).startsWith("A,http://a/," + japanTimeOf(1).toUtf8() + "\r\n"));
    // The page asked again goes before the server's next, which waited with it.
    EXPECT_EQ(server.paths(), (std::vector<QString>{pathOf(1), pathOf(1), pathOf(2)}));
    EXPECT_GE(run.milliseconds, 2000);
    EXPECT_LT(run.milliseconds, 6000);
}

} // namespace
} // namespace koushin::test
