// One connection per server, kept from one page to the next: what servers of our own see of it, over
// HTTP/1.1 here and over HTTP/2 below, and that every answer is still the one a page of its own gets.

#include "CheckRun.h"
#include "Http2Server.h"
#include "KeepAliveServer.h"
#include "NginxServer.h"
#include "QtPrinters.h"
#include "RowDates.h"
#include "TestCertificate.h"
#include "TestSupport.h"

#include "check/HttpClient.h"
#include "check/PageMemory.h"
#include "check/Transfer.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace koushin::test {
namespace {

using C = PageTable::Column;
using Kind = UpdateCheckResult::Kind;
using Then = KeepAliveServer::Then;

QByteArray pageOf(int row, const QByteArray& more = {}, const QByteArray& body = "ok")
{
    return "HTTP/1.1 200 OK\r\nLast-Modified: " + dateOf(row) + "\r\n" + more +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QString pathOf(int row)
{
    return QStringLiteral("/p/%1").arg(row);
}

// Waits until `done` holds, running the event loop meanwhile.
bool waitFor(const std::function<bool()>& done, int milliseconds = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

bool allClosed(const KeepAliveServer& server)
{
    return std::all_of(server.connections.begin(), server.connections.end(),
                       [](const KeepAliveServer::Connection& c) { return c.closed >= 0; });
}

class KeptConnections : public testing::Test {
protected:
    PageTable table;
    HttpClient http;
    PageMemory memory;
    UpdateCheckContext context{table, http, [] { return false; }, [] { return QString(); }, {}, {}, false, &memory};

    // A page known from an earlier check, whose answer tells by its header.
    void addRow(int row, const QString& address)
    {
        rememberPage(memory, address, dateOf(row), japanTimeOf(row));
        table.SetCell(C::Title, row, QStringLiteral("Page %1").arg(row));
        table.SetCell(C::Updated, row, QStringLiteral("old"));
        table.SetCell(C::Url, row, QStringLiteral("http://page%1.example/").arg(row));
        table.SetCell(C::UpdateUrl, row, address);
    }

    void expectRowsAnswered(int rows)
    {
        for (int r = 1; r <= rows; ++r)
            EXPECT_EQ(table.Cell(C::Updated, r), japanTimeOf(r)) << "row " << r;
    }
};

// ---- HTTP/1.1 ---------------------------------------------------------------------------------

TEST_F(KeptConnections, EachServerGetsAllItsPagesInRowOrderOverOneConnection)
{
    // Rows go round three servers; row 7 on the second redirects to the third, which takes the hop
    // on its own connection.
    std::vector<std::unique_ptr<KeepAliveServer>> servers;
    servers.reserve(3);
    for (int i = 0; i < 3; ++i)
        servers.push_back(std::make_unique<KeepAliveServer>(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2))));
    constexpr int kRows = 30;
    for (int r = 1; r <= kRows; ++r) {
        KeepAliveServer& server = *servers[r % 3];
        if (r == 7) {
            server.respond(pathOf(r), {"HTTP/1.1 302 Found\r\nLocation: " + servers[2]->url("/moved").toLatin1() +
                                       "\r\nContent-Length: 0\r\n\r\n"});
            servers[2]->respond("/moved", {pageOf(r), 5});
        } else {
            server.respond(pathOf(r), {pageOf(r), 5});
        }
        addRow(r, server.url(pathOf(r)));
        if (r == 7)
            memory.record(server.url(pathOf(r))).finalAddress = servers[2]->url("/moved");
    }

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    expectRowsAnswered(kRows);
    for (std::size_t s = 0; s < servers.size(); ++s) {
        SCOPED_TRACE("server " + std::to_string(s));
        const KeepAliveServer& server = *servers[s];
        EXPECT_EQ(server.connections.size(), 1u);
        EXPECT_EQ(server.requests.size(), s == 2 ? 11u : 10u);
        int last = 0;
        for (const KeepAliveServer::Request& request : server.requests) {
            if (request.path == "/moved")
                continue; // the hop of a redirect, which names no row of its own
            const int row = request.path.section(u'/', 2).toInt();
            EXPECT_GT(row, last) << request.path.toStdString();
            last = row;
        }
    }
    // The run's end lets them go.
    for (const auto& server : servers)
        EXPECT_TRUE(waitFor([&] { return allClosed(*server); }, 2000));
}

// A server that does not keep the connection costs a new one per page, and no page.
TEST_F(KeptConnections, ServersThatEndConnectionsGetANewOneForTheNextPage)
{
    struct Case {
        const char* name;
        std::function<void(KeepAliveServer&, int row)> serve;
        int idleDropMs;          // 0: never
        int perConnection;       // 0: any number of answers
        int pacingMs;            // how long each page of the other server takes
        std::size_t connections; // the first server's, for its 4 pages
    } const cases[] = {
        {"keeps it", [](KeepAliveServer& s, int r) { s.respond(pathOf(r), {pageOf(r)}); }, 0, 0, 0, 1},
        {"closes after each answer",
         [](KeepAliveServer& s, int r) {
             s.respond(pathOf(r), {pageOf(r), 0, Then::Close});
         },
         0, 0, 0, 4},
        {"says Connection: close and waits",
         [](KeepAliveServer& s, int r) { s.respond(pathOf(r), {pageOf(r, "Connection: close\r\n")}); }, 0, 0, 0, 4},
        {"drops it while idle", [](KeepAliveServer& s, int r) { s.respond(pathOf(r), {pageOf(r)}); }, 30, 0, 150, 4},
        {"closes it when a second request comes", [](KeepAliveServer& s, int r) { s.respond(pathOf(r), {pageOf(r)}); },
         0, 1, 0, 4},
        {"answers HTTP/1.0 without keep-alive",
         [](KeepAliveServer& s, int r) { s.respond(pathOf(r), {"HTTP/1.0" + pageOf(r).mid(8)}); }, 0, 0, 0, 4},
        {"answers HTTP/1.0 with keep-alive",
         [](KeepAliveServer& s, int r) {
             s.respond(pathOf(r), {"HTTP/1.0" + pageOf(r, "Connection: Keep-Alive\r\n").mid(8)});
         },
         0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rows alternate between the server under test and another, one request at a time over both,
        // so that the first one's connection waits for the other's page between its own.
        KeepAliveServer server(QHostAddress(QStringLiteral("127.0.0.2")));
        KeepAliveServer other(QHostAddress(QStringLiteral("127.0.0.3")));
        server.dropIdleAfter(c.idleDropMs);
        server.answerPerConnection(c.perConnection);
        http.setMaxTransfers(1);
        for (int r = 1; r <= 8; ++r) {
            if (r % 2 == 1) {
                c.serve(server, r);
                addRow(r, server.url(pathOf(r)));
            } else {
                other.respond(pathOf(r), {pageOf(r), c.pacingMs});
                addRow(r, other.url(pathOf(r)));
            }
        }

        const UpdateCheckResult result = runCheck(context);

        ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
        expectRowsAnswered(8);
        EXPECT_EQ(server.paths(), (std::vector<QString>{pathOf(1), pathOf(3), pathOf(5), pathOf(7)}));
        EXPECT_EQ(server.connections.size(), c.connections);
        EXPECT_EQ(server.mostConnectionsAtOnce(), 1);
        EXPECT_EQ(other.connections.size(), 1u);
    }
}

TEST_F(KeptConnections, TheHeaderDeadlineCountsOnTheWireNotWhileWaitingForTheConnection)
{
    // Each answers before a request counts as stuck (a quarter of the deadline), so all go over one
    // connection.
    KeepAliveServer server;
    for (int r = 1; r <= 8; ++r) {
        server.respond(pathOf(r), {pageOf(r), 600});
        addRow(r, server.url(pathOf(r)));
    }
    // Each alone is in time by far, and 0.4 s short of counting as stuck, for a busy machine; one
    // after another they take 4.8 s.
    http.setHeaderDeadline(4000);

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    expectRowsAnswered(8);
    EXPECT_EQ(server.connections.size(), 1u);
}

TEST_F(KeptConnections, AServersConnectionClosesAfterItsLastPageWhileTheRunGoesOn)
{
    KeepAliveServer done(QHostAddress(QStringLiteral("127.0.0.2")));
    KeepAliveServer slow(QHostAddress(QStringLiteral("127.0.0.3")));
    done.respond(pathOf(1), {pageOf(1)});
    done.respond(pathOf(2), {pageOf(2)});
    slow.respond(pathOf(3), {pageOf(3), 500});
    addRow(1, done.url(pathOf(1)));
    addRow(2, done.url(pathOf(2)));
    addRow(3, slow.url(pathOf(3)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    ASSERT_EQ(done.connections.size(), 1u);
    ASSERT_EQ(slow.requests.size(), 1u);
    ASSERT_GE(done.connections[0].closed, 0);
    EXPECT_LT(done.connections[0].closed, slow.requests[0].answered);
}

TEST_F(KeptConnections, AnAnswerCutShortOnAKeptConnectionIsNotAskedAgain)
{
    // The second answer on the connection stops inside its header: it came, so it is the answer.
    KeepAliveServer server;
    server.respond(pathOf(1), {pageOf(1)});
    server.respond(pathOf(2), {"HTTP/1.1 200 OK\r\nContent-Len", 0, Then::Close});
    addRow(1, server.url(pathOf(1)));
    addRow(2, server.url(pathOf(2)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Failed);
    EXPECT_EQ(result.failedRow, 2);
    EXPECT_EQ(table.Cell(C::Updated, 1), japanTimeOf(1));
    EXPECT_EQ(server.paths(), (std::vector<QString>{pathOf(1), pathOf(2)}));
    EXPECT_EQ(server.connections.size(), 1u);
}

// What follows the header decides whether the connection can serve the next page.
TEST_F(KeptConnections, OnlyASmallBodyOfKnownLengthIsReadToKeepTheConnection)
{
    const QByteArray lastModified = "Last-Modified: " + dateOf(1) + "\r\n";
    struct Case {
        const char* name;
        KeepAliveServer::Reply first;
        std::size_t connections;
    } const cases[] = {
        {"nothing", {pageOf(1, {}, {})}, 1},
        {"64 KiB", {pageOf(1, {}, QByteArray(qsizetype{64} * 1024, 'x'))}, 1},
        {"a 204 without a length", {"HTTP/1.1 204 No Content\r\n" + lastModified + "\r\n"}, 1},
        {"a byte over 64 KiB", {pageOf(1, {}, QByteArray(qsizetype{64} * 1024 + 1, 'x'))}, 2},
        {"chunked",
         {"HTTP/1.1 200 OK\r\n" + lastModified + "Transfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n"},
         2},
        {"no length", {"HTTP/1.1 200 OK\r\n" + lastModified + "\r\nok", 0, Then::Close}, 2},
        {"two lengths", {"HTTP/1.1 200 OK\r\n" + lastModified + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nok"}, 2},
        // The length says nothing beside a transfer coding: the chunks could go on for ever.
        {"chunked with a small length",
         {"HTTP/1.1 200 OK\r\n" + lastModified +
          "Transfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n2\r\nok\r\n0\r\n\r\n"},
         2},
        // Announced short but never sent: the connection is given up after a while, not the page.
        {"a short body that stalls",
         {"HTTP/1.1 200 OK\r\n" + lastModified + "Content-Length: 100\r\n\r\nok", 0, Then::Keep, 0, true},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeepAliveServer server;
        server.respond(pathOf(1), c.first);
        server.respond(pathOf(2), {pageOf(2)});
        addRow(1, server.url(pathOf(1)));
        addRow(2, server.url(pathOf(2)));

        const Stopwatch watch;
        const UpdateCheckResult result = runCheck(context);

        ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
        expectRowsAnswered(2);
        EXPECT_EQ(server.connections.size(), c.connections);
        EXPECT_EQ(server.mostConnectionsAtOnce(), 1);
        EXPECT_LT(watch.seconds(), 10.0);
    }
}

TEST_F(KeptConnections, AnAnswerCountsFromItsHeaderWhileItsBodyIsStillRead)
{
    // The first page's short body never comes whole; the second page waits for the connection.
    KeepAliveServer server;
    server.respond(pathOf(1), {pageOf(1).replace("Content-Length: 2", "Content-Length: 100"), 0, Then::Keep, 0, true});
    server.respond(pathOf(2), {pageOf(2)});
    addRow(1, server.url(pathOf(1)));
    addRow(2, server.url(pathOf(2)));
    const Stopwatch watch;
    double firstAnswered = -1;

    const UpdateCheckResult result = runCheck(context, [&](int done, int, int) {
        if (done == 1)
            firstAnswered = watch.seconds();
    });

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    expectRowsAnswered(2);
    ASSERT_GE(firstAnswered, 0);
    EXPECT_LT(firstAnswered, 0.5 * Transfer::kDropMilliseconds / 1000);
}

TEST_F(KeptConnections, ALargeBodyIsNotReadButClosesItsConnection)
{
    constexpr qint64 kBody = qint64{256} * 1024 * 1024;
    KeepAliveServer server;
    server.respond(pathOf(1), {"HTTP/1.1 200 OK\r\nLast-Modified: " + dateOf(1) +
                                   "\r\nContent-Length: " + QByteArray::number(kBody) + "\r\n\r\n",
                               0, Then::Keep, kBody});
    server.respond(pathOf(2), {pageOf(2)});
    addRow(1, server.url(pathOf(1)));
    addRow(2, server.url(pathOf(2)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    expectRowsAnswered(2);
    ASSERT_EQ(server.connections.size(), 2u);
    const KeepAliveServer::Connection& first = server.connections[0];
    ASSERT_GE(first.closed, 0) << "the client kept a connection it would have had to read on";
    // What the kernels' buffers take in before the client's close reaches the server, nothing like
    // the body: the client stopped reading at the header.
    EXPECT_LT(first.streamed, 16 * 1024 * 1024);
    std::printf("bytes streamed before the client closed: %lld\n", static_cast<long long>(first.streamed));
}

// The environment's proxy settings, changed for one test and put back after it.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const QByteArray& proxy)
    {
        for (const char* name : kNames) {
            saved_.push_back(qgetenv(name));
            qunsetenv(name);
        }
        qputenv("http_proxy", proxy);
    }
    ~ProxyEnvironment()
    {
        for (std::size_t i = 0; i < std::size(kNames); ++i)
            qputenv(kNames[i], saved_[i]);
    }

private:
    static constexpr const char* kNames[] = {"http_proxy", "no_proxy", "NO_PROXY"};
    std::vector<QByteArray> saved_;
};

TEST_F(KeptConnections, ThroughAProxyServersAreStillAskedAtOnceButEachOneAtATime)
{
    // All connections lead to the proxy, so a limit of one connection per host would hold every
    // server to one request at a time over all.
    KeepAliveServer proxy;
    for (int r = 1; r <= 6; ++r)
        proxy.respond(QStringLiteral("http://s%1.example/p/%2").arg(r % 3).arg(r), {pageOf(r), 200});
    const ProxyEnvironment environment("http://127.0.0.1:" + QByteArray::number(proxy.port()));
    HttpClient proxied;
    for (int r = 1; r <= 6; ++r)
        addRow(r, QStringLiteral("http://s%1.example/p/%2").arg(r % 3).arg(r));

    const UpdateCheckResult result = runCheck({table, proxied, [] { return false; }, [] { return QString(); }, {}, {}});

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    expectRowsAnswered(6);
    EXPECT_GE(proxy.mostConnectionsAtOnce(), 2);
    for (const KeepAliveServer::Request& a : proxy.requests) {
        for (const KeepAliveServer::Request& b : proxy.requests) {
            if (&a != &b && a.path.section(u'/', 2, 2) == b.path.section(u'/', 2, 2)) {
                EXPECT_TRUE(a.answered <= b.received || b.answered <= a.received) << "two at once to one server";
            }
        }
    }
}

// ---- HTTP/2 ------------------------------------------------------------------------------------

class Http2 : public KeptConnections {
protected:
    void SetUp() override
    {
        if (!testCertificate().made)
            GTEST_SKIP() << "openssl could not make a certificate";
        http.setCertificateAuthorities(testCertificate().certificate);
    }

    // A page of `row` after `delay` seconds, with a body that would take the client minutes to read.
    static Http2Server::Page page(int row, double delay = 0)
    {
        return {delay, 200, {{"Last-Modified", QString::fromLatin1(dateOf(row))}}, 4 * 1024 * 1024};
    }

    std::unique_ptr<Http2Server> serve(const std::map<QString, Http2Server::Page>& pages, int maxStreams = 100,
                                       const Http2Server::Ending& ending = Http2Server::Ending())
    {
        const TestCertificate& pair = testCertificate();
        return std::make_unique<Http2Server>(pages, maxStreams, pair.certificate, pair.key, ending);
    }
};

// Servers end kept connections in every legal way, at idle or request limits: the pages in flight
// are asked again on a new connection, never lost, and never two connections at once.
TEST_F(Http2, AServerThatEndsItsConnectionCostsAConnectionNeverAPage)
{
    struct Case {
        const char* name;
        Http2Server::Ending ending;
        int maxStreams = 100;
    } const cases[] = {
        {"FIN after 3 answers, on every connection", {"fin", 3, {}}},
        {"RST after 4 answers", {"rst", 4, {}}},
        {"GOAWAY with the last answer, every 5 streams", {"goaway", 5, {}}},
        {"REFUSED_STREAM past 4 answers", {"refuse", 4, {}}},
        {"421 for two pages", {{}, 0, {pathOf(2), pathOf(7)}}},
    };
    constexpr int kRows = 12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<QString, Http2Server::Page> pages;
        for (int r = 1; r <= kRows; ++r)
            pages[pathOf(r)] = {0.05, 200, {{"Last-Modified", QString::fromLatin1(dateOf(r))}}, 0};
        const auto server = serve(pages, c.maxStreams, c.ending);
        for (int r = 1; r <= kRows; ++r)
            addRow(r, server->url(pathOf(r)));

        const UpdateCheckResult result = runCheck(context, {}, 30000);

        EXPECT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
        if (result.kind != Kind::Completed)
            continue;
        expectRowsAnswered(kRows);
        // Counted where it lands: one connection at a time.
        int open = 0;
        int most = 0;
        for (const Http2Server::Event& e : server->events()) {
            open += e.kind == "open" ? 1 : e.kind == "close" ? -1 : 0;
            most = std::max(most, open);
        }
        EXPECT_EQ(most, 1);
        EXPECT_GE(server->count("open"), 2);
        http.closeConnections();
    }
}

TEST_F(Http2, AServersPagesAreStreamsOnOneConnectionResetAtTheirHeaders)
{
    constexpr int kRows = 20;
    std::map<QString, Http2Server::Page> pages;
    for (int r = 1; r <= kRows; ++r)
        pages[pathOf(r)] = page(r, 0.1);
    const auto server = serve(pages);
    for (int r = 1; r <= kRows; ++r)
        addRow(r, server->url(pathOf(r)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    expectRowsAnswered(kRows);
    EXPECT_EQ(server->count("open"), 1);
    std::vector<QString> rows;
    for (int r = 1; r <= kRows; ++r)
        rows.push_back(pathOf(r));
    EXPECT_EQ(server->requestedPaths(), rows);
    // The first one alone, until the connection shows it takes more.
    EXPECT_EQ(server->mostStreamsAtOnce(), HttpClient::kMaxStreams);
    // The last page lets the connection go.
    ASSERT_TRUE(server->waitFor([&](const auto&) { return server->count("close") == 1; }, 2000));
    // Every stream ends once its header is in, reset or with its connection, long before its body
    // could have been read.
    const std::vector<Http2Server::Event>& events = server->events();
    const double closed = events.back().time;
    for (const Http2Server::Event& answer : events) {
        if (answer.kind != "answer")
            continue;
        const auto reset = std::find_if(events.begin(), events.end(), [&](const Http2Server::Event& e) {
            return e.kind == "reset" && e.stream == answer.stream;
        });
        const double ended = reset == events.end() ? closed : reset->time;
        EXPECT_LT(ended - answer.time, 0.5) << "stream " << answer.stream;
    }
    EXPECT_EQ(server->count("end"), 0);
    EXPECT_GE(server->count("reset"), kRows - HttpClient::kMaxStreams);
}

TEST_F(Http2, StreamsAtOnceStayWithinTheServersLimitAndTheSetting)
{
    struct Case {
        const char* name;
        int serverLimit;
        int setting; // 0: none
        int atOnce;
    } const cases[] = {
        {"the server allows fewer", 2, 0, 2},
        {"the server allows one", 1, 0, 1},
        {"the setting asks for fewer", 100, 3, 3},
        {"one at a time", 100, 1, 1},
        {"the setting cannot raise it", 100, 20, HttpClient::kMaxStreams},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<QString, Http2Server::Page> pages;
        for (int r = 1; r <= 12; ++r)
            pages[pathOf(r)] = page(r, 0.05);
        const auto server = serve(pages, c.serverLimit);
        for (int r = 1; r <= 12; ++r)
            addRow(r, server->url(pathOf(r)));
        http.setMaxStreams(c.setting ? c.setting : HttpClient::kMaxStreams);

        const UpdateCheckResult result = runCheck(context);

        ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
        expectRowsAnswered(12);
        EXPECT_EQ(server->count("open"), 1);
        EXPECT_EQ(server->mostStreamsAtOnce(), c.atOnce);
        std::vector<QString> inListOrder;
        for (int r = 1; r <= 12; ++r)
            inListOrder.push_back(pathOf(r));
        EXPECT_EQ(server->requestedPaths(), inListOrder);
    }
}

TEST_F(Http2, LaterStreamsAnsweringFirstChangeNothingAfterTheFailingRow)
{
    // Row r answers after (11 - r) x 40 ms, so within each batch of streams the later rows come first;
    // row 4 is not found.
    std::map<QString, Http2Server::Page> pages;
    for (int r = 1; r <= 10; ++r)
        pages[pathOf(r)] = r == 4 ? Http2Server::Page{(11 - r) * 0.04, 404, {}, 0} : page(r, (11 - r) * 0.04);
    const auto server = serve(pages);
    for (int r = 1; r <= 10; ++r)
        addRow(r, server->url(pathOf(r)));
    QTemporaryDir dir;
    QString report = dir.filePath("report.txt");
    writeBytes(report, "old report\r\n");
    const UpdateCheckContext reporting{table, http,   [] { return true; }, [&] { return report; }, dir.path(), {},
                                       false, &memory};

    const UpdateCheckResult result = runCheck(reporting);

    ASSERT_EQ(result.kind, Kind::Failed);
    EXPECT_EQ(result.failedRow, 4);
    EXPECT_TRUE(result.error.startsWith("4 行目「Page 4」: " + server->url(pathOf(4)) +
                                        " の応答: ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/2 404)"))
        << result.error.toStdString();
    for (int r = 1; r <= 10; ++r)
        EXPECT_EQ(table.Cell(C::Updated, r), r < 4 ? japanTimeOf(r) : QStringLiteral("old")) << "row " << r;
    EXPECT_EQ(readBytes(report), "old report\r\n");
    // The rows after it were under way at once, and some had their answers before it.
    EXPECT_GE(server->count("request"), 7);
}

TEST_F(Http2, ACancelEndsEveryStreamAndConnectionAtOnce)
{
    // Row 1 answers at once, so the HTTP/2 connection then carries the most streams it may; the
    // rest, and a page on an HTTP/1.1 server, would take a minute.
    std::map<QString, Http2Server::Page> pages;
    for (int r = 1; r <= 10; ++r)
        pages[pathOf(r)] = page(r, r == 1 ? 0 : 60);
    const auto server = serve(pages);
    KeepAliveServer slow(QHostAddress(QStringLiteral("127.0.0.2")));
    slow.respond(pathOf(11), {pageOf(11), 60000});
    // And one whose short body never comes whole, read on for the page after it.
    KeepAliveServer reading(QHostAddress(QStringLiteral("127.0.0.3")));
    reading.respond(pathOf(12),
                    {pageOf(12).replace("Content-Length: 2", "Content-Length: 100"), 0, Then::Keep, 0, true});
    reading.respond(pathOf(13), {pageOf(13)});
    for (int r = 1; r <= 10; ++r)
        addRow(r, server->url(pathOf(r)));
    addRow(11, slow.url(pathOf(11)));
    addRow(12, reading.url(pathOf(12)));
    addRow(13, reading.url(pathOf(13)));

    UpdateCheckRun run(context);
    run.start();
    ASSERT_TRUE(server->waitFor([&](const auto&) { return server->count("request") == 1 + HttpClient::kMaxStreams; }));
    ASSERT_TRUE(waitFor([&] { return slow.requests.size() == 1 && reading.requests.size() == 1; }));
    const double cancelled = server->events().back().time;
    run.cancel();

    EXPECT_TRUE(server->waitFor([&](const auto&) { return server->count("close") == 1; }, 1000));
    EXPECT_TRUE(waitFor([&] { return allClosed(slow) && allClosed(reading); }, 1000));
    EXPECT_LT(server->events().back().time - cancelled, 1.0);
    EXPECT_EQ(server->count("open"), 1);
}

TEST_F(Http2, NginxSeesOneConnectionForAllOfItsPages)
{
    struct Case {
        const char* name;
        bool https;
        int bodyBytes;
        QString protocol;
        int connections;
    } const cases[] = {
        {"HTTP/2", true, 200000, "HTTP/2.0", 1},
        {"HTTP/1.1 with small bodies", false, 1000, "HTTP/1.1", 1},
        {"HTTP/1.1 with large bodies", false, 200000, "HTTP/1.1", 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NginxServer nginx(&testCertificate());
        const qint64 base = 978307200; // 2001-01-01 00:00 GMT
        for (int r = 1; r <= 20; ++r) {
            const QString name = QStringLiteral("p%1.html").arg(r);
            nginx.serve(name, QByteArray(c.bodyBytes, 'x'), base + qint64{r} * 60);
            addRow(r, c.https ? nginx.httpsUrl(name) : nginx.url(name));
        }

        const UpdateCheckResult result = runCheck(context);

        ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
        expectRowsAnswered(20);
        ASSERT_TRUE(waitFor([&] { return nginx.accessLog().size() == 20; }))
            << nginx.accessLog().join(u'|').toStdString();
        std::set<QString> connections;
        for (const QString& line : nginx.accessLog()) {
            connections.insert(line.section(u' ', 0, 0));
            EXPECT_EQ(line.section(u' ', 1, 1), c.protocol) << line.toStdString();
        }
        EXPECT_EQ(int(connections.size()), c.connections);
    }
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

TEST_F(Http2, AHeaderBlockTooLargeSaysSoAsOverHttp1)
{
    std::vector<std::pair<QString, QString>> fields;
    fields.reserve(41);
    for (int i = 0; i < 40; ++i)
        fields.emplace_back(QStringLiteral("x-filler-%1").arg(i), QString(8 * 1024, u'f'));
    fields.emplace_back(QStringLiteral("Last-Modified"), QString::fromLatin1(dateOf(1)));
    const auto server = serve({{pathOf(1), {0, 200, fields, 0}}});
    addRow(1, server->url(pathOf(1)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Failed);
    EXPECT_TRUE(result.error.contains(QStringLiteral("応答ヘッダーが大きすぎ"))) << result.error.toStdString();
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// A server that spoke HTTP/2 at the last check gets its streams at once, not after a first answer.
TEST_F(Http2, AServerKnownToMultiplexGetsItsStreamsWithoutWaitingForAFirstAnswer)
{
    constexpr int kRows = 12;
    std::map<QString, Http2Server::Page> pages;
    for (int r = 1; r <= kRows; ++r)
        pages[pathOf(r)] = {0.2, 200, {{"Last-Modified", QString::fromLatin1(dateOf(r))}}, 0};
    PageMemory memory;
    UpdateCheckContext remembering = context;
    remembering.memory = &memory;
    for (const bool known : {false, true}) {
        SCOPED_TRACE(known ? "known" : "first check");
        const auto server = serve(pages);
        for (int r = 1; r <= kRows; ++r)
            addRow(r, server->url(pathOf(r)));
        if (!known)
            memory = PageMemory();
        for (int r = 1; r <= kRows && known; ++r)
            memory.record(server->url(pathOf(r))).http2 = true;

        ASSERT_EQ(runCheck(remembering).kind, Kind::Completed);

        int requestsBeforeTheFirstAnswer = 0;
        for (const Http2Server::Event& e : server->events()) {
            if (e.kind == "answer")
                break;
            requestsBeforeTheFirstAnswer += e.kind == "request";
        }
        EXPECT_EQ(requestsBeforeTheFirstAnswer, known ? HttpClient::kMaxStreams : 1);
        EXPECT_EQ(server->requestedPaths().front(), pathOf(1));
        http.closeConnections();
    }
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// A stopped check asks nothing more: the pages still waiting for their server are not sent later
// on a new connection.
TEST_F(KeptConnections, AStoppedCheckAsksNoPageThatWasStillWaiting)
{
    // The first page at once, the others held long enough that a busy machine still stops the check
    // while the second is under way.
    KeepAliveServer server;
    constexpr int kRows = 6;
    constexpr int kHeldMs = 2000;
    for (int r = 1; r <= kRows; ++r) {
        server.page(pathOf(r), dateOf(r), r == 1 ? 0 : kHeldMs);
        addRow(r, server.url(pathOf(r)));
    }
    UpdateCheckRun run(context);
    QEventLoop loop;
    std::optional<UpdateCheckResult> ended;
    QObject::connect(&run, &UpdateCheckRun::progress, &loop, [&](int done, int, int) {
        if (done == 1)
            run.cancel();
    });
    QObject::connect(&run, &UpdateCheckRun::finished, &loop, [&](const UpdateCheckResult& r) {
        ended = r;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    run.start();
    loop.exec();
    ASSERT_TRUE(ended.has_value());
    ASSERT_EQ(ended->kind, Kind::Cancelled);
    // Long enough for the next to go out, were they still queued.
    QEventLoop wait;
    QTimer::singleShot(kHeldMs / 2, &wait, &QEventLoop::quit);
    wait.exec();
    EXPECT_LE(server.requests.size(), 2u) << server.requests.size();
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// A request that gets no answer on a connection that was up says so, not that no connection came.
TEST_F(KeptConnections, NoAnswerOnAKeptConnectionSaysNoAnswerCame)
{
    KeepAliveServer server;
    server.page(pathOf(1), dateOf(1));
    server.page(pathOf(2), dateOf(2), 60000);
    addRow(1, server.url(pathOf(1)));
    addRow(2, server.url(pathOf(2)));
    http.setHeaderDeadline(300);
    UpdateCheckContext going = context;
    going.keepGoing = true;

    const UpdateCheckResult result = runCheck(going);

    ASSERT_EQ(result.kind, Kind::Completed);
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(server.connections.size(), 1u);
    EXPECT_TRUE(result.failures.front().why.contains(QStringLiteral("時間内に応答がありませんでした")))
        << result.failures.front().why.toStdString();
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// A server's last page needs its connection no more: it goes at the header, short body or not, while
// another server keeps the run going.
TEST_F(KeptConnections, TheLastPageOfAServerClosesItsConnectionAtTheHeader)
{
    KeepAliveServer done(QHostAddress(QStringLiteral("127.0.0.2")));
    KeepAliveServer slow(QHostAddress(QStringLiteral("127.0.0.3")));
    done.respond(pathOf(1), {pageOf(1)});
    // A short body announced, and then only part of it: only a client that reads on waits for it.
    done.respond(pathOf(2), {pageOf(2).replace("Content-Length: 2", "Content-Length: 100"), 0, Then::Keep, 0, true});
    slow.respond(pathOf(3), {pageOf(3), 1500});
    addRow(1, done.url(pathOf(1)));
    addRow(2, done.url(pathOf(2)));
    addRow(3, slow.url(pathOf(3)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    expectRowsAnswered(3);
    ASSERT_EQ(done.connections.size(), 1u);
    ASSERT_EQ(done.requests.size(), 2u);
    ASSERT_GE(done.connections[0].closed, 0);
    EXPECT_LT(done.connections[0].closed - done.requests[1].answered, 300);
}

// A redirect to the same server goes before the server's later rows, which wait their turn.
TEST_F(KeptConnections, ARedirectedPageIsAskedBeforeTheServersLaterRows)
{
    KeepAliveServer server;
    constexpr int kRows = 5;
    server.respond(pathOf(1), {"HTTP/1.1 302 Found\r\nLocation: /moved\r\nContent-Length: 0\r\n\r\n"});
    server.respond("/moved", {pageOf(1)});
    for (int r = 2; r <= kRows; ++r)
        server.respond(pathOf(r), {pageOf(r), 20});
    for (int r = 1; r <= kRows; ++r)
        addRow(r, server.url(pathOf(r)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    expectRowsAnswered(kRows);
    std::vector<QString> expected = {pathOf(1), "/moved"};
    for (int r = 2; r <= kRows; ++r)
        expected.push_back(pathOf(r));
    EXPECT_EQ(server.paths(), expected);
}

// Over HTTP/2 too: the connection goes with the server's last stream, not at the run's end.
TEST_F(Http2, TheLastPageOfAServerClosesItsConnectionWhileTheRunGoesOn)
{
    std::map<QString, Http2Server::Page> pages;
    for (int r = 1; r <= 3; ++r)
        pages[pathOf(r)] = page(r);
    const auto server = serve(pages);
    KeepAliveServer slow(QHostAddress(QStringLiteral("127.0.0.3")));
    slow.respond(pathOf(4), {pageOf(4), 1500});
    for (int r = 1; r <= 3; ++r)
        addRow(r, server->url(pathOf(r)));
    addRow(4, slow.url(pathOf(4)));

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    expectRowsAnswered(4);
    ASSERT_TRUE(server->waitFor([&](const auto&) { return server->count("close") == 1; }, 5000));
    double lastAnswer = 0;
    double closed = 0;
    for (const Http2Server::Event& e : server->events()) {
        if (e.kind == "answer")
            lastAnswer = std::max(lastAnswer, e.time);
        if (e.kind == "close")
            closed = e.time;
    }
    EXPECT_EQ(server->count("open"), 1);
    // The slow server answers 1.5 s into the run.
    EXPECT_LT(closed - lastAnswer, 0.5);
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// With fewer slots than https servers, a slot goes to a server whose connection is up before one that
// needs a new connection: no more TLS connections are open at once than there are slots, rather than
// one to every server of the list.
TEST_F(Http2, AServerWithItsConnectionUpGoesBeforeANewOne)
{
    constexpr int kServers = 4;
    constexpr int kPages = 3;
    std::vector<std::map<QString, Http2Server::Page>> pages(kServers);
    for (int r = 1; r <= kServers * kPages; ++r)
        pages[std::size_t((r - 1) % kServers)][pathOf(r)] = page(r, 0.05);
    std::vector<std::unique_ptr<Http2Server>> servers;
    servers.reserve(pages.size());
    for (const auto& served : pages)
        servers.push_back(serve(served));
    // Row r on server (r - 1) mod 4, as a list of sites often is.
    for (int r = 1; r <= kServers * kPages; ++r)
        addRow(r, servers[std::size_t((r - 1) % kServers)]->url(pathOf(r)));
    http.setMaxTransfers(2);
    http.setMaxStreams(1);

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    expectRowsAnswered(kServers * kPages);
    auto timeOf = [](Http2Server& server, const QString& kind, bool last) {
        const std::vector<Http2Server::Event>& events = server.events();
        double time = -1;
        for (const Http2Server::Event& e : events) {
            if (e.kind == kind) {
                time = e.time;
                if (!last)
                    break;
            }
        }
        return time;
    };
    for (const auto& server : servers)
        EXPECT_EQ(server->count("open"), 1);
    // The third and fourth servers get their connection only once one of the first two had all its
    // pages answered (the servers' clocks are the machine's one monotonic clock).
    const double firstDone = std::min(timeOf(*servers[0], "answer", true), timeOf(*servers[1], "answer", true));
    ASSERT_GT(firstDone, 0);
    for (std::size_t s = 2; s < servers.size(); ++s)
        EXPECT_GE(timeOf(*servers[s], "open", false), firstDone) << "server " << s + 1;
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// A page whose text differs from the last check's is asked once more, to tell a change from text
// that changes by itself: that request goes on the server's kept connection like any other, the last
// page's too, and the connection still closes once the server's pages are all in. The pool acts on
// each word of the client in turn, so a client that said it had seen the answer before sending what
// the answer made it ask closes the connection first, every time.
TEST_F(KeptConnections, APageAskedTwiceForItsTextStaysOnTheKeptConnection)
{
    // A server with eight such pages, and one with a single page, whose second load is asked only
    // after its first answer was read and nothing else is left for the server.
    std::vector<std::unique_ptr<KeepAliveServer>> servers;
    servers.push_back(std::make_unique<KeepAliveServer>(QHostAddress(QStringLiteral("127.0.0.2"))));
    servers.push_back(std::make_unique<KeepAliveServer>(QHostAddress(QStringLiteral("127.0.0.3"))));
    const std::size_t pages[] = {8, 1};
    int edition = 1; // what a real change bumps
    int row = 0;
    for (std::size_t s = 0; s < servers.size(); ++s) {
        // No time of its own, and a counter that goes up on every load.
        for (std::size_t p = 0; p < pages[s]; ++p) {
            ++row;
            servers[s]->respond(pathOf(row), [row, &edition](int load) {
                const QByteArray body = "<html><body><p>" + QByteArray::number(row) + " 日目の日記です。" +
                                        QByteArray::number(edition) + "</p><p>あなたは " +
                                        QByteArray::number(1000 + load) + " 人目のお客様です</p></body></html>";
                return KeepAliveServer::Reply{"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                                              "Content-Length: " +
                                              QByteArray::number(body.size()) + "\r\n\r\n" + body};
            });
            addRow(row, servers[s]->url(pathOf(row)));
        }
    }
    // A page of another server that keeps the run going after the others' pages.
    KeepAliveServer slow(QHostAddress(QStringLiteral("127.0.0.4")));
    slow.respond(pathOf(row + 1), {pageOf(row + 1), 600});
    addRow(row + 1, slow.url(pathOf(row + 1)));
    // A first look loads each page twice, for what changes by itself: the second load goes on the
    // kept connection like any page, the single page's too.
    PageMemory memory;
    UpdateCheckContext remembering = context;
    remembering.memory = &memory;
    const UpdateCheckResult first = runCheck(remembering);
    ASSERT_EQ(first.kind, Kind::Completed) << first.error.toStdString();
    ASSERT_EQ(slow.requests.size(), 1u);
    for (std::size_t s = 0; s < servers.size(); ++s) {
        SCOPED_TRACE("server " + std::to_string(s + 1));
        const KeepAliveServer& server = *servers[s];
        ASSERT_EQ(server.requests.size(), 2 * pages[s]);
        for (const KeepAliveServer::Request& request : server.requests)
            EXPECT_EQ(request.connection, 0) << request.path.toStdString();
        ASSERT_EQ(server.connections.size(), 1u);
        const KeepAliveServer::Connection& kept = server.connections.back();
        ASSERT_TRUE(waitFor([&] { return kept.closed >= 0; }));
        EXPECT_LT(kept.closed, slow.requests.back().answered);
    }

    // Every page changed a little: each is asked three times, on the kept connection, the single
    // page's later loads too, though each is asked only once the server has nothing else left.
    std::vector<std::size_t> connectionsBefore;
    connectionsBefore.reserve(servers.size());
    for (const auto& server : servers)
        connectionsBefore.push_back(server->connections.size());
    ++edition;
    const UpdateCheckResult second = runCheck(remembering);
    ASSERT_EQ(second.kind, Kind::Completed) << second.error.toStdString();
    ASSERT_EQ(slow.requests.size(), 2u);
    for (std::size_t s = 0; s < servers.size(); ++s) {
        SCOPED_TRACE("server " + std::to_string(s + 1));
        const KeepAliveServer& server = *servers[s];
        ASSERT_EQ(server.requests.size(), 5 * pages[s]);
        for (std::size_t i = 2 * pages[s]; i < server.requests.size(); ++i)
            EXPECT_EQ(server.requests[i].connection, int(connectionsBefore[s]))
                << server.requests[i].path.toStdString();
        ASSERT_EQ(server.connections.size(), connectionsBefore[s] + 1);
    }
    for (int r = 1; r <= row; ++r)
        EXPECT_EQ(table.Cell(C::Mark, r), QStringLiteral("Update!")) << r;
}

} // namespace
} // namespace koushin::test
