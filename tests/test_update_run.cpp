// The check over many servers at once: the answers arrive in any order, but the table, the report and
// the error are those of a run that fetched one page at a time; no server ever sees two requests of
// ours at once.

#include "CheckRun.h"
#include "FetchPage.h"
#include "FullBacklog.h"
#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include "check/HttpClient.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <vector>

namespace koushin::test {
namespace {

using C = PageTable::Column;
using Kind = UpdateCheckResult::Kind;

// Servers on 127.0.0.2, 127.0.0.3, ...: each a host of its own.
std::vector<std::unique_ptr<LoopbackServer>> servers(int count)
{
    std::vector<std::unique_ptr<LoopbackServer>> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i)
        list.push_back(std::make_unique<LoopbackServer>(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2))));
    return list;
}

// A distinct date per row, so a row given another row's answer shows.
QByteArray dateOf(int row)
{
    return QStringLiteral("Sun, %1 Nov 1994 08:%2:00 GMT")
        .arg(1 + row % 28, 2, 10, QChar(u'0'))
        .arg(row % 60, 2, 10, QChar(u'0'))
        .toLatin1();
}
QString japanTimeOf(int row)
{
    return QStringLiteral("%1-Nov-1994 17:%2:00")
        .arg(1 + row % 28, 2, 10, QChar(u'0'))
        .arg(row % 60, 2, 10, QChar(u'0'));
}

const QByteArray kUndated = "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n";

struct Row {
    QString updated;
    QString mark;
};

std::vector<Row> rowsOf(const PageTable& table, int entries)
{
    std::vector<Row> rows(entries + 1);
    for (int r = 1; r <= entries; ++r)
        rows[r] = {table.Cell(C::Updated, r), table.Cell(C::Mark, r)};
    return rows;
}

class ManyServers : public testing::Test {
protected:
    QTemporaryDir dir;
    QString report = dir.filePath("report.txt");
    PageTable table;
    HttpClient http;
    bool outputOn = true;
    UpdateCheckContext context{table, http, [this] { return outputOn; }, [this] { return report; }, dir.path(), {}};

    void SetUp() override { writeBytes(report, "old report\r\n"); }

    void addEntry(int row, const QString& address, const QString& updated = QStringLiteral("old"),
                  const QString& mark = QString())
    {
        table.SetCell(C::Title, row, QStringLiteral("Page %1").arg(row));
        table.SetCell(C::Updated, row, updated);
        table.SetCell(C::Url, row, QStringLiteral("http://page%1.example/").arg(row));
        table.SetCell(C::UpdateUrl, row, address);
        table.SetCell(C::Mark, row, mark);
    }
};

TEST_F(ManyServers, LaterRowsAnsweringFirstChangeNothingAfterTheFailingRow)
{
    // Row r answers after (7 - r) x 60 ms: row 6 first, and the failing row 3 last of all.
    auto hosts = servers(6);
    for (int r = 1; r <= 6; ++r) {
        LoopbackServer& server = *hosts[r - 1];
        if (r == 3)
            server.respond("/p", kUndated, 600);
        else
            server.page("/p", dateOf(r), (7 - r) * 60);
        addEntry(r, server.url("/p"), QStringLiteral("old"), r == 5 ? QStringLiteral("Update!") : QString());
    }

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Failed);
    EXPECT_EQ(result.failedRow, 3);
    EXPECT_EQ(result.error.toStdString(), ("3 行目「Page 3」: " + hosts[2]->url("/p") +
                                           " の応答: ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.0 404 Not Found)")
                                              .toStdString());
    const std::vector<Row> rows = rowsOf(table, 6);
    for (int r = 1; r <= 2; ++r) {
        EXPECT_EQ(rows[r].updated, japanTimeOf(r)) << "row " << r;
        EXPECT_EQ(rows[r].mark, "Update!") << "row " << r;
    }
    for (int r = 3; r <= 6; ++r) {
        EXPECT_EQ(rows[r].updated, "old") << "row " << r;
        EXPECT_EQ(rows[r].mark, r == 5 ? "Update!" : "") << "row " << r;
    }
    EXPECT_EQ(readBytes(report), "old report\r\n");
    // They were all asked at once: the later rows had answered before row 3 did.
    for (int r = 4; r <= 6; ++r)
        EXPECT_EQ(hosts[r - 1]->log.size(), 1u) << "row " << r;
}

TEST_F(ManyServers, ARandomFailingRowOver299RowsLeavesWhatOneAtATimeWould)
{
    const char* fixed = std::getenv("KOUSHIN_SEED");
    const unsigned seed = fixed ? unsigned(std::strtoul(fixed, nullptr, 10)) : std::random_device{}();
    std::printf("KOUSHIN_SEED=%u\n", seed);
    std::mt19937 random(seed);
    auto hosts = servers(20);
    // A port with nothing behind it: the fetch fails at once, long before the rows before it answer.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.30"))));
    const QString refused = QStringLiteral("http://127.0.0.30:%1/").arg(closed.serverPort());
    closed.close();

    for (int round = 0; round < 5; ++round) {
        const int failing = std::uniform_int_distribution<int>(1, PageTable::kEntryRows)(random);
        const bool undated = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        SCOPED_TRACE("round " + std::to_string(round) + ": row " + std::to_string(failing) +
                     (undated ? " has no Last-Modified" : " is refused"));
        for (int r = 1; r <= PageTable::kEntryRows; ++r) {
            LoopbackServer& server = *hosts[std::uniform_int_distribution<int>(0, 19)(random)];
            const QString path = QStringLiteral("/r%1/%2").arg(round).arg(r);
            const int delay = std::uniform_int_distribution<int>(0, 30)(random);
            if (r == failing && undated)
                server.respond(path, kUndated, delay);
            else
                server.page(path, dateOf(r), delay);
            addEntry(r, r == failing && !undated ? refused : server.url(path), QStringLiteral("old %1").arg(r),
                     r % 3 == 0 ? QStringLiteral("Update!") : QString());
        }
        const std::vector<Row> before = rowsOf(table, PageTable::kEntryRows);

        const UpdateCheckResult result = runCheck(context);

        ASSERT_EQ(result.kind, Kind::Failed);
        EXPECT_EQ(result.failedRow, failing);
        EXPECT_TRUE(result.error.startsWith(QStringLiteral("%1 行目「Page %1」: ").arg(failing)))
            << result.error.toStdString();
        EXPECT_EQ(result.changed, failing - 1);
        int wrong = 0;
        const std::vector<Row> after = rowsOf(table, PageTable::kEntryRows);
        for (int r = 1; r <= PageTable::kEntryRows && wrong < 5; ++r) {
            const Row expected = r < failing ? Row{japanTimeOf(r), QStringLiteral("Update!")} : before[r];
            if (after[r].updated != expected.updated || after[r].mark != expected.mark) {
                ADD_FAILURE() << "row " << r << ": " << after[r].updated.toStdString() << " / "
                              << after[r].mark.toStdString();
                ++wrong;
            }
        }
        EXPECT_EQ(readBytes(report), "old report\r\n");
        if (HasFailure())
            break;
    }
}

// Sorted by when each request came in.
std::vector<LoopbackServer::Logged> merged(const std::vector<std::unique_ptr<LoopbackServer>>& hosts)
{
    std::vector<LoopbackServer::Logged> all;
    for (const auto& host : hosts)
        all.insert(all.end(), host->log.begin(), host->log.end());
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.received < b.received; });
    return all;
}

int rowOfPath(const QString& path)
{
    return path.section(u'/', 2, 2).toInt();
}

TEST_F(ManyServers, EachServerGetsOneRequestAtATimeInRowOrder)
{
    // Rows go round four servers; every fifth row on server 0 redirects to server 1.
    auto hosts = servers(4);
    constexpr int kRows = 40;
    for (int r = 1; r <= kRows; ++r) {
        LoopbackServer& server = *hosts[r % 4];
        const QString path = QStringLiteral("/p/%1").arg(r);
        if (r % 4 == 0 && r % 5 == 0) {
            server.respond(path,
                           "HTTP/1.0 302 Found\r\nLocation: " +
                               hosts[1]->url("/moved/" + QString::number(r)).toLatin1() + "\r\n\r\n",
                           15);
            hosts[1]->page("/moved/" + QString::number(r), dateOf(r), 15);
        } else {
            server.page(path, dateOf(r), 15);
        }
        addEntry(r, server.url(path));
    }

    const UpdateCheckResult result = runCheck(context);

    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    for (int r = 1; r <= kRows; ++r)
        EXPECT_EQ(table.Cell(C::Updated, r), japanTimeOf(r)) << "row " << r;
    for (std::size_t h = 0; h < hosts.size(); ++h) {
        SCOPED_TRACE("server " + std::to_string(h));
        EXPECT_EQ(hosts[h]->mostAtOnce(), 1);
        int last = 0;
        for (const LoopbackServer::Logged& request : hosts[h]->log) {
            if (request.path.startsWith("/moved/"))
                continue; // the hop of a redirect, which names no row of its own
            EXPECT_GT(rowOfPath(request.path), last) << request.path.toStdString();
            last = rowOfPath(request.path);
        }
    }
    EXPECT_EQ(hosts[1]->log.size(), 10u + 2u); // its own ten rows and the two redirected ones
    // The servers were not taken one after another.
    EXPECT_GE(LoopbackServer::MostAtOnce(merged(hosts)), 2);
}

// The transfer limit is the most requests under way at once over every server; at one, the rows go
// strictly in their order, however fast each server answers.
TEST_F(ManyServers, TheTransferLimitIsTheMostRequestsAtOnce)
{
    struct Case {
        const char* name;
        int transfers; // 0: the client's own, never set (so first)
        int atOnce;
    } const cases[] = {
        {"the client's own: one a server", 0, 3},
        {"one at a time", 1, 1},
        {"two of three servers", 2, 2},
    };
    auto hosts = servers(3);
    for (int r = 1; r <= 12; ++r) {
        const QString path = QStringLiteral("/p/%1").arg(r);
        hosts[r % 3]->page(path, dateOf(r), 30 + (r % 3) * 10);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int r = 1; r <= 12; ++r)
            addEntry(r, hosts[r % 3]->url(QStringLiteral("/p/%1").arg(r)));
        for (const auto& host : hosts)
            host->log.clear();
        if (c.transfers)
            http.setMaxTransfers(c.transfers);

        ASSERT_EQ(runCheck(context).kind, Kind::Completed);

        for (int r = 1; r <= 12; ++r)
            EXPECT_EQ(table.Cell(C::Updated, r), japanTimeOf(r)) << "row " << r;
        const auto all = merged(hosts);
        ASSERT_EQ(all.size(), 12u);
        EXPECT_EQ(LoopbackServer::MostAtOnce(all), c.atOnce);
        if (c.atOnce > 1)
            continue;
        for (std::size_t i = 0; i < all.size(); ++i) {
            EXPECT_EQ(rowOfPath(all[i].path), int(i) + 1);
            if (i > 0) {
                EXPECT_GE(all[i].received, all[i - 1].answered) << "two requests at once";
            }
        }
    }
}

TEST_F(ManyServers, TheOutputSettingsAreLookedAtAgainBeforeWriting)
{
    struct Case {
        const char* name;
        bool onAtStart;
        bool onAtEnd;
        QString path;
        Kind kind;
        QByteArray report;
    };
    auto hosts = servers(1);
    hosts[0]->page("/p", dateOf(1), 100);
    const QByteArray written = "Page 1,http://page1.example/," + japanTimeOf(1).toUtf8() + "\r\n";
    const Case cases[] = {
        {"switched off during the run", true, false, report, Kind::Completed, "old report\r\n"},
        {"switched on during the run", false, true, report, Kind::Completed, written},
        {"off with no path still checks", false, false, QString(), Kind::Completed, "old report\r\n"},
        {"on with no path checks nothing", true, true, QString(), Kind::NoOutputPath, "old report\r\n"},
    };
    const QString reportFile = report;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(reportFile, "old report\r\n");
        addEntry(1, hosts[0]->url("/p"));
        report = c.path;
        outputOn = c.onAtStart;
        hosts[0]->log.clear();
        const UpdateCheckResult result = runCheck(context, [&](int done, int, int) {
            if (done == 0)
                outputOn = c.onAtEnd; // while the answer is still on its way
        });
        ASSERT_EQ(result.kind, c.kind);
        EXPECT_EQ(readBytes(reportFile), c.report);
        EXPECT_EQ(hosts[0]->log.size(), c.kind == Kind::NoOutputPath ? 0u : 1u);
    }
}

TEST_F(ManyServers, MessagesNameThePageWithItsPasswordMaskedAndTheStatusLine)
{
    auto hosts = servers(1);
    hosts[0]->respond("/gone", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress(QStringLiteral("127.0.0.30"))));
    const quint16 refusedPort = closed.serverPort();
    closed.close();
    struct Case {
        const char* name;
        QString address;
        QString error;
    } const cases[] = {
        {"no date in a 404", QStringLiteral("http://me:secret@127.0.0.2:%1/gone").arg(hosts[0]->port()),
         QStringLiteral("1 行目「Page 1」: http://me:***@127.0.0.2:%1/gone の応答: "
                        "ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.1 404 Not Found)")
             .arg(hosts[0]->port())},
        {"refused", QStringLiteral(" http://me:secret@127.0.0.30:%1/ ").arg(refusedPort),
         QStringLiteral("1 行目「Page 1」: http://me:***@127.0.0.30:%1/ を取得できません: ").arg(refusedPort)},
        {"token as the user name", QStringLiteral("http://secret@127.0.0.30:%1/").arg(refusedPort),
         QStringLiteral("1 行目「Page 1」: http://***@127.0.0.30:%1/ を取得できません: ").arg(refusedPort)},
        {"control character", QStringLiteral("http://127.0.0.2/a\u0001b"),
         QStringLiteral("1 行目「Page 1」: http://127.0.0.2/a%01b を取得できません: ")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        addEntry(1, c.address);
        const UpdateCheckResult result = runCheck(context);
        ASSERT_EQ(result.kind, Kind::Failed);
        EXPECT_TRUE(result.error.startsWith(c.error)) << result.error.toStdString();
        EXPECT_FALSE(result.error.contains("secret")) << result.error.toStdString();
        EXPECT_EQ(table.Cell(C::UpdateUrl, 1), c.address); // the list keeps what was typed
    }
}

TEST_F(ManyServers, TheReportPathIsCheckedBeforeAnythingIsFetched)
{
    auto hosts = servers(1);
    hosts[0]->page("/p", dateOf(1));
    const QString list = dir.filePath("url.dat");
    writeBytes(list, "the list\r\n");
    context.ownFiles = {list};
    addEntry(1, hosts[0]->url("/p"));

    report = list;
    UpdateCheckResult result = runCheck(context);
    ASSERT_EQ(result.kind, Kind::Failed);
    EXPECT_EQ(result.failedRow, 0);
    EXPECT_TRUE(result.error.contains(list)) << result.error.toStdString();
    EXPECT_TRUE(hosts[0]->log.empty());
    EXPECT_EQ(readBytes(list), "the list\r\n");
    EXPECT_EQ(table.Cell(C::Updated, 1), "old");

    // A relative path is taken from the program's folder, not from the current one.
    report = QStringLiteral("reports/today.txt");
    ASSERT_TRUE(QDir(dir.path()).mkpath("reports"));
    result = runCheck(context);
    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    EXPECT_EQ(readBytes(dir.filePath("reports/today.txt")),
              "Page 1,http://page1.example/," + japanTimeOf(1).toUtf8() + "\r\n");
}

// The waits the program lives with, seen on the wire: a run gives a new connection 5 s whatever its
// client held before, and a header 30 s unless told otherwise. Both wait at once, so the test takes 30 s.
// The run gives each page five seconds for its connection, whatever the client was set to before:
// waited for in full, the one case of the suite that waits out a time-out of the program's own.
TEST_F(ManyServers, TheRunWaitsFiveSecondsForAConnection)
{
    FullBacklog backlog;
    ASSERT_TRUE(backlog.full()) << "could not fill a listener's backlog";
    const QString address = QStringLiteral("http://127.0.0.1:%1/").arg(backlog.port());
    addEntry(1, address);
    http.setTimeOut(1);
    const Stopwatch watch;
    const UpdateCheckResult result = runCheck(context);
    const double connectSeconds = watch.seconds();
    ASSERT_EQ(result.kind, Kind::Failed);
    EXPECT_EQ(result.failedRow, 1);
    EXPECT_TRUE(
        result.error.startsWith("1 行目「Page 1」: " + address + " を取得できません: 時間内に接続できませんでした ("))
        << result.error.toStdString();
    // libcurl words it in more than one way, but always with the time it waited.
    EXPECT_TRUE(std::regex_search(result.error.toStdString(), std::regex("after (49[5-9][0-9]|5[0-9]{3}) ms")))
        << result.error.toStdString();
    EXPECT_GT(connectSeconds, 4.9);
}

TEST_F(ManyServers, AFailedRunStopsTheFetchesStillUnderWay)
{
    // Row 1 fails once row 2's server is busy with an answer it holds back for a minute.
    auto hosts = servers(2);
    hosts[0]->respond("/undated", kUndated, 800);
    hosts[1]->page("/held", dateOf(2), 60000);
    hosts[1]->page("/next", dateOf(3));
    addEntry(1, hosts[0]->url("/undated"));
    addEntry(2, hosts[1]->url("/held"));
    ASSERT_EQ(runCheck(context).kind, Kind::Failed);
    ASSERT_EQ(hosts[1]->log.size(), 1u) << "row 2 was not under way when row 1 failed";

    // Had the run left row 2's fetch going, the server would still be taken, and the next request to
    // it would wait behind the held one.
    bool answered = false;
    const QMetaObject::Connection connection =
        QObject::connect(&http, &HttpClient::fetched, [&](const FetchResult& result) { answered = result.answered; });
    http.fetch(hosts[1]->url("/next"));
    const bool arrived = QTest::qWaitFor([&] { return answered; }, 5000);
    QObject::disconnect(connection);
    ASSERT_TRUE(arrived) << "the next request to the server waited behind the run's";
}

TEST_F(ManyServers, ANeverAnsweringServerEndsTheRunAtTheHeaderDeadline)
{
    auto hosts = servers(2);
    hosts[0]->page("/a", dateOf(1));
    hosts[1]->respond("/silent", "", 600000);
    addEntry(1, hosts[0]->url("/a"));
    addEntry(2, hosts[1]->url("/silent"));
    http.setHeaderDeadline(500);
    const Stopwatch watch;
    const UpdateCheckResult result = runCheck(context);
    EXPECT_LT(watch.seconds(), 5.0);
    ASSERT_EQ(result.kind, Kind::Failed);
    EXPECT_EQ(result.failedRow, 2);
    EXPECT_TRUE(result.error.contains("を取得できません: 時間内に応答がありませんでした (Operation timed out after"))
        << result.error.toStdString();
    EXPECT_EQ(table.Cell(C::Updated, 1), japanTimeOf(1));
}

// A header block gets 30 s unless the client is told otherwise, and a deadline given is the one kept,
// in milliseconds: waited for here at a fiftieth of the full one.
TEST(Deadlines, AHeaderGetsThirtySecondsUnlessTheClientIsToldOtherwise)
{
    EXPECT_EQ(HttpClient().headerDeadline(), 30000);
    LoopbackServer server;
    server.hold("/silent");
    HttpClient client;
    client.setHeaderDeadline(600);
    // libcurl's own count, as it says it: its timer may fire a hair before a clock out here says 0.6 s.
    const std::optional<std::string> error = failureOf(fetchPage(client, server.url("/silent")));
    ASSERT_TRUE(error);
    EXPECT_TRUE(std::regex_search(*error, std::regex("を取得できません: 時間内に応答がありませんでした \\(Operation "
                                                     "timed out after (59[5-9]|6[0-9]{2}) milliseconds")))
        << *error;
}

TEST(Deadlines, TheConnectTimeOutIsInMilliseconds)
{
    FullBacklog backlog;
    ASSERT_TRUE(backlog.full()) << "could not fill a listener's backlog";
    HttpClient client;
    client.setTimeOut(300);
    client.setHeaderDeadline(20000);
    const Stopwatch watch;
    const std::optional<std::string> error =
        failureOf(fetchPage(client, QStringLiteral("http://127.0.0.1:%1/").arg(backlog.port())));
    ASSERT_TRUE(error);
    EXPECT_LT(watch.seconds(), 5.0) << *error;
    // libcurl words it in more than one way, but always with the time it waited.
    EXPECT_TRUE(std::regex_search(*error, std::regex("after 3[0-9][0-9] ms"))) << *error;
}

} // namespace
} // namespace koushin::test
