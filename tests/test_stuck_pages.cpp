// Pages a server never answers, beside pages it does: each costs its own time-out, the server's
// other pages go past it on a connection of their own, and a server that answers nothing is still
// given up after about one time-out. What the server sees is counted on its side.

#include "CheckRun.h"
#include "KeepAliveServer.h"
#include "QtPrinters.h"
#include "RowDates.h"
#include "TestSupport.h"

#include "check/HttpClient.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <gtest/gtest.h>

#include <set>

namespace koushin::test {
namespace {

using C = PageTable::Column;
using Kind = UpdateCheckResult::Kind;
using Request = KeepAliveServer::Request;

constexpr int kDeadline = 800;
// When a request that hears nothing counts as stuck: a quarter of the deadline, less what the
// client's and the server's clocks may differ by in telling when it was sent.
constexpr qint64 kStuckMs = kDeadline / 4 - 30;

const QString kNoAnswer = QStringLiteral("時間内に応答がありませんでした");

QByteArray pageOf(int row, const QByteArray& body = "ok")
{
    return "HTTP/1.1 200 OK\r\nLast-Modified: " + dateOf(row) +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QString pathOf(int row)
{
    return QStringLiteral("/p/%1").arg(row);
}

// Never two connections at once that both make progress, as the server sees it: whenever a request
// comes, every other connection still open holds a request it has not begun to answer and that came
// at least kStuckMs before, or none at all.
testing::AssertionResult oneConnectionAtATimeMakesProgress(const KeepAliveServer& server)
{
    const std::vector<Request>& requests = server.requests;
    for (const Request& r : requests) {
        for (const Request& q : requests) {
            if (q.connection == r.connection || q.received > r.received)
                continue;
            const qint64 closed = server.connections[std::size_t(q.connection)].closed;
            const bool done = (q.finished >= 0 && q.finished <= r.received) || (closed >= 0 && closed <= r.received);
            if (done)
                continue;
            if (q.answered >= 0 && q.answered <= r.received)
                return testing::AssertionFailure() << r.path.toStdString() << " came while the answer to "
                                                   << q.path.toStdString() << " was under way";
            if (r.received - q.received < kStuckMs)
                return testing::AssertionFailure() << r.path.toStdString() << " came " << r.received - q.received
                                                   << " ms after " << q.path.toStdString() << ", on another connection";
        }
    }
    return testing::AssertionSuccess();
}

class StuckPages : public testing::Test {
protected:
    PageTable table;
    HttpClient http;
    UpdateCheckContext context{table, http, [] { return false; }, [] { return QString(); }, {}, {}, true};

    StuckPages() { http.setHeaderDeadline(kDeadline); }

    void addRow(int row, const QString& address) { addPage(table, row, address); }
};

TEST_F(StuckPages, AServerThatHangsSomePagesFailsOnlyThose)
{
    // The first three never answered; the rest answered, one after another, for longer than two
    // deadlines after the first was asked.
    constexpr int kHung = 3;
    constexpr int kRows = 14;
    KeepAliveServer server;
    for (int r = 1; r <= kRows; ++r) {
        server.respond(pathOf(r), {pageOf(r), r <= kHung ? 60000 : 60});
        addRow(r, server.url(pathOf(r)));
    }
    const Stopwatch watch;

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    EXPECT_TRUE(passedOver(result, {1, 2, 3}, kNoAnswer));
    for (int r = kHung + 1; r <= kRows; ++r)
        EXPECT_EQ(table.Cell(C::Updated, r), japanTimeOf(r)) << "row " << r;
    // Each page asked once; the hung ones each on a connection of its own, the rest on the fourth.
    EXPECT_EQ(server.requests.size(), std::size_t(kRows));
    EXPECT_EQ(server.connections.size(), 4u);
    EXPECT_TRUE(oneConnectionAtATimeMakesProgress(server));
    // The last hung page was asked after the other two had waited a quarter deadline each.
    EXPECT_LT(watch.seconds(), (3 * kDeadline / 4.0 + kDeadline + 400) / 1000);
}

// A server that answered since its hung pages were asked is up: their time-outs, one after another,
// do not give it up while a page it is slow to answer is still coming.
TEST_F(StuckPages, TimeOutsOfPagesAskedBeforeAnAnswerDoNotGiveTheServerUp)
{
    KeepAliveServer server;
    for (int r = 1; r <= 3; ++r)
        server.respond(pathOf(r), {pageOf(r), 60000});
    server.respond(pathOf(4), {pageOf(4)});
    // Answered after the first two hung pages ran out of time, with no other answer between.
    server.respond(pathOf(5), {pageOf(5), kDeadline * 5 / 8});
    for (int r = 1; r <= 5; ++r)
        addRow(r, server.url(pathOf(r)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    EXPECT_TRUE(passedOver(result, {1, 2, 3}, kNoAnswer));
    EXPECT_EQ(table.Cell(C::Updated, 4), japanTimeOf(4));
    EXPECT_EQ(table.Cell(C::Updated, 5), japanTimeOf(5));
    ASSERT_EQ(server.requests.size(), 5u);
    EXPECT_GT(server.requests[4].answered, server.requests[1].received + kDeadline);
}

// A request whose answer is coming, however slowly, is never passed: the server's next page waits
// for it on the same connection.
TEST_F(StuckPages, AnAnswerUnderWayIsNeverPassed)
{
    struct Case {
        const char* name;
        KeepAliveServer::Reply first;
    } const cases[] = {
        // No time of its own in the header: its body is read for the page's text.
        {"a body read for its text",
         {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok", 0, KeepAliveServer::Then::Keep, 0, false, "56789012",
          kDeadline / 2}},
        // Told by its header, and the rest of a short body read only to keep the connection.
        {"a short body read to keep the connection",
         {pageOf(1, "0123456789").left(pageOf(1, "0123456789").size() - 8), 0, KeepAliveServer::Then::Keep, 0, false,
          "23456789", kDeadline / 2}},
        // Nothing for a while, and then the header a line at a time.
        {"a header that comes slowly",
         {pageOf(1).left(20), kDeadline / 8, KeepAliveServer::Then::Keep, 0, false, pageOf(1).mid(20), kDeadline / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeepAliveServer server;
        server.respond(pathOf(1), c.first);
        server.respond(pathOf(2), {pageOf(2)});
        addRow(1, server.url(pathOf(1)));
        addRow(2, server.url(pathOf(2)));

        const UpdateCheckResult result = runCheck(context);

        ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
        EXPECT_TRUE(result.failures.isEmpty()) << result.failures.value(0).why.toStdString();
        EXPECT_EQ(table.Cell(C::Updated, 2), japanTimeOf(2));
        EXPECT_EQ(server.connections.size(), 1u);
        EXPECT_TRUE(oneConnectionAtATimeMakesProgress(server));
    }
}

// A server that answers nothing at all is still given up after about one time-out, its other pages
// failing at once with the same words, and never sees more than a few connections.
TEST_F(StuckPages, AServerThatAnswersNothingIsGivenUpAfterAboutOneTimeOut)
{
    constexpr int kRows = 10;
    KeepAliveServer silent(QHostAddress(QStringLiteral("127.0.0.2")));
    KeepAliveServer alive(QHostAddress(QStringLiteral("127.0.0.3")));
    for (int r = 1; r <= kRows; ++r) {
        silent.respond(pathOf(r), {pageOf(r), 60000});
        addRow(r, silent.url(pathOf(r)));
    }
    alive.respond(pathOf(kRows + 1), {pageOf(kRows + 1)});
    addRow(kRows + 1, alive.url(pathOf(kRows + 1)));
    const Stopwatch watch;

    const UpdateCheckResult result = runCheck(context);

    const double took = watch.seconds();
    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    std::set<int> silentRows;
    for (int r = 1; r <= kRows; ++r)
        silentRows.insert(r);
    EXPECT_TRUE(passedOver(result, silentRows, kNoAnswer));
    EXPECT_EQ(table.Cell(C::Updated, kRows + 1), japanTimeOf(kRows + 1));
    // Four asked side by side, a quarter deadline apart; the second to time out gives the server up.
    EXPECT_EQ(silent.requests.size(), 4u);
    EXPECT_EQ(silent.mostConnectionsAtOnce(), 4);
    EXPECT_LT(took, (kDeadline + kDeadline / 4.0 + 400) / 1000);
    EXPECT_TRUE(oneConnectionAtATimeMakesProgress(silent));
}

// A server that answered since a page of it timed out counts its time-outs afresh: one more page that
// times out does not give it up, and its next page passes that one as ever.
TEST_F(StuckPages, AnAnswerSinceATimeOutStartsTheCountAfresh)
{
    // Long enough that the second answer surely ends between the first's time-out and its own.
    constexpr int kLonger = 1200;
    http.setHeaderDeadline(kLonger);
    KeepAliveServer server;
    server.respond(pathOf(1), {pageOf(1), 60000});
    // Passes the first a quarter deadline in, and is heard from at once; the rest of its answer only
    // once the first timed out, so that the third waits for it on its connection.
    server.respond(pathOf(2),
                   {pageOf(2).left(17), 0, KeepAliveServer::Then::Keep, 0, false, pageOf(2).mid(17), kLonger * 7 / 8});
    server.respond(pathOf(3), {pageOf(3), 60000});
    server.respond(pathOf(4), {pageOf(4)});
    for (int r = 1; r <= 4; ++r)
        addRow(r, server.url(pathOf(r)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    EXPECT_TRUE(passedOver(result, {1, 3}, kNoAnswer));
    EXPECT_EQ(table.Cell(C::Updated, 2), japanTimeOf(2));
    EXPECT_EQ(table.Cell(C::Updated, 4), japanTimeOf(4));
}

// A server that answers 421 (misdirected) is asked once more on a connection of its own, as browsers
// do; answering so again, that is its answer.
TEST_F(StuckPages, A421EveryTimeIsAskedTwice)
{
    KeepAliveServer server;
    server.respond(pathOf(1), {"HTTP/1.1 421 Misdirected Request\r\nContent-Length: 0\r\n\r\n"});
    addRow(1, server.url(pathOf(1)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    EXPECT_TRUE(passedOver(result, {1}, QStringLiteral("421")));
    EXPECT_EQ(server.requests.size(), 2u);
    EXPECT_EQ(server.connections.size(), 2u);
}

// A server given up while one of its answers is coming: that page is still read to its end.
TEST_F(StuckPages, AnAnswerUnderWayOutlivesItsServerBeingGivenUp)
{
    // Long enough that the answer surely ends between the give-up (1.25 deadlines in) and its own
    // time-out (1.5 deadlines in).
    constexpr int kLonger = 2000;
    http.setHeaderDeadline(kLonger);
    KeepAliveServer server;
    server.respond(pathOf(1), {pageOf(1), 60000});
    server.respond(pathOf(2), {pageOf(2), 60000});
    // Its header at once, without a time: its body is read for the text, and ends after the other
    // two have both timed out.
    server.respond(pathOf(3), {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nok", 0, KeepAliveServer::Then::Keep, 0,
                               false, "56789012", kLonger * 7 / 8});
    for (int r = 1; r <= 3; ++r)
        addRow(r, server.url(pathOf(r)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    EXPECT_TRUE(passedOver(result, {1, 2}, kNoAnswer));
    EXPECT_EQ(server.requests.size(), 3u);
}

// A request that has heard nothing for a second stops taking its slot, however long its own time-out:
// with one page at a time, the next server's page goes out then, not a quarter time-out later.
TEST_F(StuckPages, ARequestThatHearsNothingForASecondFreesItsSlot)
{
    constexpr int kLongDeadline = 8000;
    http.setHeaderDeadline(kLongDeadline);
    http.setMaxTransfers(1);
    KeepAliveServer slow(QHostAddress(QStringLiteral("127.0.0.2")));
    KeepAliveServer next(QHostAddress(QStringLiteral("127.0.0.3")));
    slow.respond(pathOf(1), {pageOf(1), 1600});
    next.respond(pathOf(2), {pageOf(2)});
    addRow(1, slow.url(pathOf(1)));
    addRow(2, next.url(pathOf(2)));
    const Stopwatch watch;

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    EXPECT_TRUE(result.failures.isEmpty());
    ASSERT_EQ(next.requests.size(), 1u);
    // Asked about a second after the run began, before the slow page answered.
    EXPECT_LT(next.requests[0].received - slow.requests.at(0).received, 1400);
    EXPECT_EQ(table.Cell(C::Updated, 2), japanTimeOf(2));
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// The unattended run with the time-out of its settings: five pages on one server that never answers
// the first three. The fourth goes out three quarter time-outs in, past the three, and the run ends
// when the third has waited out its own time-out.
TEST(StuckPagesUnattended, OnlyThePagesThatNeverAnswerFail)
{
    KeepAliveServer server;
    QByteArray list;
    for (int r = 1; r <= 5; ++r) {
        server.respond(pathOf(r), {pageOf(r), r <= 3 ? 120000 : 0});
        list += "P" + QByteArray::number(r) + ",,http://p" + QByteArray::number(r) + "/," +
                server.url(pathOf(r)).toUtf8() + "\r\n";
    }
    InstalledProgram program;
    writeBytes(program.listPath(), list);
    constexpr int kTimeOut = 2000;
    writeBytes(program.iniPath(), "[Main]\r\nPATH=" + program.reportPath().toUtf8() +
                                      "\r\nCHECKED=1\r\nKEEPGOING=1\r\nTIMEOUT=" + QByteArray::number(kTimeOut / 1000) +
                                      "\r\n");
    InstalledProgram::Options options;
    options.serveEvents = true; // the server lives on this test's event loop
    options.timeoutMs = 30000;

    const InstalledProgram::Run run = program.run({"/s"}, options);

    EXPECT_EQ(run.exitCode, 1); // pages passed over
    EXPECT_EQ(run.standardOutput,
              "P4,http://p4/," + japanTimeOf(4).toUtf8() + "\nP5,http://p5/," + japanTimeOf(5).toUtf8() + "\n");
    EXPECT_EQ(run.standardError.count(kNoAnswer.toUtf8()), 3) << run.standardError.toStdString();
    EXPECT_TRUE(readBytes(program.reportPath()).contains("P5,http://p5/," + japanTimeOf(5).toUtf8() + "\r\n"));
    ASSERT_EQ(server.paths(), (std::vector<QString>{pathOf(1), pathOf(2), pathOf(3), pathOf(4), pathOf(5)}));
    EXPECT_EQ(server.connections.size(), 4u);
    EXPECT_TRUE(oneConnectionAtATimeMakesProgress(server));
    // A quarter of the time-out between the requests that pass one another.
    const std::vector<Request>& asked = server.requests;
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_GE(asked[i].received - asked[i - 1].received, kTimeOut / 4 - 20) << i;
        EXPECT_LT(asked[i].received - asked[i - 1].received, kTimeOut / 4 + 500) << i;
    }
    EXPECT_GE(run.milliseconds, kTimeOut / 2 + kTimeOut - 50);
    EXPECT_LT(run.milliseconds, kTimeOut / 2 + kTimeOut + 2500);
}

} // namespace
} // namespace koushin::test
