// A check that keeps going past the pages it cannot fetch, beside one that stops at the first, as the
// check always did: marks, kept times, the report, what the user is told and the exit status.

#include "CheckRun.h"
#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "RecordingMessages.h"
#include "TestSupport.h"

#include "check/HttpClient.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace koushin::test {
namespace {

using C = PageTable::Column;
using Kind = UpdateCheckResult::Kind;

// Row numbers run from 1 to this and become the day in the dates below, where a fixed 0 goes
// before them; more than nine rows would need another format.
constexpr int kRows = 4;

QByteArray dateOf(int row)
{
    return QStringLiteral("Sun, 0%1 Nov 1994 08:49:37 GMT").arg(row).toLatin1();
}
// The time dateOf gives, as the table shows it: nine hours ahead, so 08:49:37 GMT becomes 17:49:37
// on the same day.
QString japanTimeOf(int row)
{
    return QStringLiteral("0%1-Nov-1994 17:49:37").arg(row);
}

struct Case {
    const char* name;
    bool keepGoing;
    // Being a std::set it is sorted, so its first element is the row where a stopping check ends,
    // and a loop over it meets the rows in table order.
    std::set<int> failing; // rows whose page cannot be fetched or gives no time
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class KeepGoing : public testing::TestWithParam<Case> {
protected:
    QTemporaryDir dir;
    QString report = dir.filePath("report.txt");
    LoopbackServer server;
    quint16 refused = freePort();
    PageTable table;
    HttpClient http;

    // Row 2 has its time already: it comes out without a mark. Every row starts with some mark, so
    // that one kept or cleared shows. Odd failing rows give no time, even ones cannot be fetched.
    void fill(const std::set<int>& failing)
    {
        server.respond("/undated", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n");
        for (int r = 1; r <= kRows; ++r) {
            server.page(QStringLiteral("/p/%1").arg(r), dateOf(r));
            const QString address = !failing.count(r) ? server.url(QStringLiteral("/p/%1").arg(r))
                                    : r % 2 == 1      ? server.url("/undated")
                                                      : QStringLiteral("http://127.0.0.1:%1/p").arg(refused);
            table.SetCell(C::Title, r, QStringLiteral("Page %1").arg(r));
            table.SetCell(C::Updated, r, r == 2 ? japanTimeOf(2) : QStringLiteral("old %1").arg(r));
            table.SetCell(C::Url, r, QStringLiteral("http://page%1.example/").arg(r));
            table.SetCell(C::UpdateUrl, r, address);
            table.SetCell(C::Mark, r, QStringLiteral("before"));
        }
    }

    QString why(int r) const
    {
        const QString address = table.Cell(C::UpdateUrl, r);
        return r % 2 == 1 ? address + " の応答: ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.0 404 Not Found)"
                          : address + " を取得できません: 接続を拒否されました (Failed to connect to 127.0.0.1 port " +
                                QString::number(refused);
    }
};

TEST_P(KeepGoing, PassesOverFailingRowsOnlyWhenAsked)
{
    const Case& c = GetParam();
    // Known old contents, so that a report left alone can be told from one written anew.
    writeBytes(report, "old report\r\n");
    fill(c.failing);
    const UpdateCheckResult result =
        runCheck({table, http, [] { return true; }, [&] { return report; }, dir.path(), {}, c.keepGoing});
    // 0 means that no row fails; it cannot be mistaken for a row, as those start at 1.
    const int first = c.failing.empty() ? 0 : *c.failing.begin();

    QByteArray reportLines;
    for (int r = 1; r <= kRows; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const bool failed = c.failing.count(r) > 0;
        // Stopping: the rows before the first failing one are checked, it and the rest keep everything.
        const bool reached = c.keepGoing || first == 0 || r < first;
        const QString kept = r == 2 ? japanTimeOf(2) : QStringLiteral("old %1").arg(r);
        if (!reached) {
            EXPECT_EQ(table.Cell(C::Updated, r), kept);
            EXPECT_EQ(table.Cell(C::Mark, r), "before");
        } else if (failed) {
            EXPECT_EQ(table.Cell(C::Updated, r), kept);
            EXPECT_EQ(table.Cell(C::Mark, r), "ｴﾗｰ");
        } else {
            EXPECT_EQ(table.Cell(C::Updated, r), japanTimeOf(r));
            EXPECT_EQ(table.Cell(C::Mark, r), r == 2 ? "" : "Update!");
        }
        // A failing row still gets its line in the report, with the time it had before. Both %1 in
        // the pattern are replaced by the one arg() call.
        reportLines += QStringLiteral("Page %1,http://page%1.example/,").arg(r).toUtf8() +
                       (failed ? kept : japanTimeOf(r)).toUtf8() + "\r\n";
    }

    // The same result is told twice, once as to a user at a window and once as in an unattended
    // run, because the two differ when several rows fail.
    RecordingMessages window;
    RecordingMessages unattended;
    TellCheckResult(window, result, false);
    TellCheckResult(unattended, result, true);
    if (!c.keepGoing && first > 0) {
        ASSERT_EQ(result.kind, Kind::Failed);
        EXPECT_EQ(result.failedRow, first);
        // With rows 2 and 3 failing the check ends at 2, so one row was applied and row 3 never
        // comes up.
        EXPECT_EQ(result.applied, first - 1);
        EXPECT_TRUE(result.failures.isEmpty());
        EXPECT_EQ(readBytes(report), "old report\r\n");
        ASSERT_EQ(window.shown.size(), 1);
        EXPECT_TRUE(window.shown[0].startsWith(QStringLiteral("error: %1 行目「Page %1」: ").arg(first) + why(first)))
            << window.shown[0].toStdString();
        EXPECT_EQ(unattended.shown, window.shown);
        EXPECT_EQ(ExitStatusOf(result), 1);
        return;
    }
    ASSERT_EQ(result.kind, Kind::Completed) << result.error.toStdString();
    // Failing rows count as applied too: the number says how far the check got, not how many pages
    // it could read.
    EXPECT_EQ(result.applied, kRows);
    EXPECT_EQ(readBytes(report), reportLines);
    // Row 2 never counts as changed, hence the minus 1. If it is among the failing rows it has
    // been subtracted twice, so 1 is added back: for rows 1, 2 and 3 that gives 4 - 1 - 3 + 1 = 1,
    // which is row 4.
    EXPECT_EQ(result.changed, kRows - 1 - int(c.failing.size()) + (c.failing.count(2) ? 1 : 0));
    ASSERT_EQ(result.failures.size(), qsizetype(c.failing.size()));
    ASSERT_EQ(window.shown.size(), 1);
    // An unattended run gets one message for each failing row, and none if all went well. The
    // sizes are asserted because the loop below indexes both lists.
    ASSERT_EQ(unattended.shown.size(), qsizetype(c.failing.size()));
    QStringList listed;
    int i = 0;
    for (const int r : c.failing) {
        SCOPED_TRACE("failing row " + std::to_string(r));
        EXPECT_EQ(result.failures[i].row, r);
        const QString line = QStringLiteral("%1 行目「Page %1」: ").arg(r) + why(r);
        EXPECT_TRUE(unattended.shown[i].startsWith("error: " + line)) << unattended.shown[i].toStdString();
        // Drops the seven characters of "error: ". The text actually shown is reused for the
        // window's list, as why() knows only its beginning.
        listed << unattended.shown[i].mid(7);
        ++i;
    }
    const QString done = QStringLiteral("info: 更新日時を取得しました");
    if (c.failing.empty()) {
        EXPECT_EQ(window.shown[0], done);
    } else {
        EXPECT_EQ(window.shown[0], done + QStringLiteral("\n取得できなかったﾍﾟｰｼﾞ (%1 件):\n").arg(c.failing.size()) +
                                       listed.join('\n'));
    }
    // A completed check still exits with 1 if any row failed, so a calling script can notice.
    EXPECT_EQ(ExitStatusOf(result), c.failing.empty() ? 0 : 1);
}

// Both modes run with the same places of failure: none, first, middle, last and several. Rows 1, 2
// and 3 together cover both kinds of failure and the row that is already up to date.
INSTANTIATE_TEST_SUITE_P(
    Rows, KeepGoing,
    testing::Values(Case{"StopsNoneFailing", false, {}}, Case{"StopsFirstFailing", false, {1}},
                    Case{"StopsMiddleFailing", false, {2}}, Case{"StopsLastFailing", false, {4}},
                    Case{"StopsSeveralFailing", false, {2, 3}}, Case{"KeepsGoingNoneFailing", true, {}},
                    Case{"KeepsGoingFirstFailing", true, {1}}, Case{"KeepsGoingMiddleFailing", true, {2}},
                    Case{"KeepsGoingLastFailing", true, {4}}, Case{"KeepsGoingSeveralFailing", true, {1, 2, 3}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Twelve failures give ten lines and a closing line for the other two, while the heading still
// counts all twelve.
TEST(CompletionMessage, ListsTenRowsAndCountsTheRest)
{
    QList<RowFailure> failures;
    QStringList lines;
    for (int r = 1; r <= 12; ++r) {
        failures.append({r, QStringLiteral("T%1").arg(r), QStringLiteral("why %1").arg(r)});
        if (r <= 10)
            lines << QStringLiteral("%1 行目「T%1」: why %1").arg(r);
    }
    EXPECT_EQ(CompletionText(failures),
              "更新日時を取得しました\n取得できなかったﾍﾟｰｼﾞ (12 件):\n" + lines.join('\n') + "\nほか 2 件");
    // Exactly ten is the boundary: all are listed and there is no closing line about a rest.
    EXPECT_EQ(CompletionText(failures.first(10)),
              "更新日時を取得しました\n取得できなかったﾍﾟｰｼﾞ (10 件):\n" + lines.join('\n'));
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// A server that is down costs the run one failure, not one per page: its other pages fail at once
// with the same words, while the other servers' pages are checked as ever.
TEST(DeadServer, CostsOneTimeOutPerRunNotOnePerPage)
{
    LoopbackServer silent(QHostAddress(QStringLiteral("127.0.0.2")));
    LoopbackServer alive(QHostAddress(QStringLiteral("127.0.0.3")));
    const quint16 refused = freePort();
    PageTable table;
    struct Row {
        QString address;
        const char* words; // of the failure; nullptr for a page that is checked
    };
    std::vector<Row> rows;
    for (int i = 1; i <= 5; ++i) {
        silent.respond(QStringLiteral("/s%1").arg(i), "HTTP/1.1 200 OK\r\n\r\n", 60000);
        rows.push_back({silent.url(QStringLiteral("/s%1").arg(i)), "時間内に応答がありませんでした"});
        rows.push_back({QStringLiteral("http://127.0.0.4:%1/r%2").arg(refused).arg(i), "接続を拒否されました"});
        alive.page(QStringLiteral("/a%1").arg(i), dateOf(i));
        rows.push_back({alive.url(QStringLiteral("/a%1").arg(i)), nullptr});
    }
    for (std::size_t r = 1; r <= rows.size(); ++r)
        addPage(table, int(r), rows[r - 1].address);
    HttpClient http;
    http.setHeaderDeadline(300);

    const UpdateCheckResult result =
        runCheck({table, http, [] { return false; }, [] { return QString(); }, {}, {}, true});

    ASSERT_EQ(result.kind, Kind::Completed);
    ASSERT_EQ(result.failures.size(), 10);
    for (const RowFailure& failure : result.failures) {
        const Row& row = rows[std::size_t(failure.row) - 1];
        ASSERT_NE(row.words, nullptr) << failure.row;
        EXPECT_TRUE(failure.why.contains(QString::fromUtf8(row.words))) << failure.why.toStdString();
    }
    // Four pages of the silent server waited side by side, each on a connection of its own, until two
    // had waited out their deadline; the fifth was not asked.
    EXPECT_EQ(silent.requests.size(), 4);
    EXPECT_EQ(alive.requests.size(), 5);
}

// A server that refused a connection is down for the rest of the run: its later pages fail with the
// same words at once, and are not tried even once it listens again.
TEST(DeadServer, ARefusedServerIsNotTriedAgainInTheRun)
{
    const quint16 port = freePort();
    LoopbackServer between(QHostAddress(QStringLiteral("127.0.0.3")));
    std::unique_ptr<LoopbackServer> back;
    // Asked after the refusal, one page at a time: the refused server listens again from here on.
    between.handle(QStringLiteral("/x"), [&](const QByteArray&) {
        back = std::make_unique<LoopbackServer>(QHostAddress(QStringLiteral("127.0.0.4")), port);
        back->page(QStringLiteral("/b"), dateOf(3));
        return "HTTP/1.1 200 OK\r\nLast-Modified: " + dateOf(2) + "\r\nContent-Length: 0\r\n\r\n";
    });
    PageTable table;
    const QString addresses[] = {QStringLiteral("http://127.0.0.4:%1/a").arg(port), between.url(QStringLiteral("/x")),
                                 QStringLiteral("http://127.0.0.4:%1/b").arg(port)};
    for (int r = 1; r <= 3; ++r)
        addPage(table, r, addresses[r - 1]);
    HttpClient http;
    http.setMaxTransfers(1);

    const UpdateCheckResult result =
        runCheck({table, http, [] { return false; }, [] { return QString(); }, {}, {}, true});

    ASSERT_EQ(result.kind, Kind::Completed);
    EXPECT_TRUE(passedOver(result, {1, 3}, QStringLiteral("接続を拒否されました")));
    EXPECT_EQ(table.Cell(C::Updated, 2), japanTimeOf(2));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->requests.isEmpty());
}

// Servers that never answer, more of them than pages fetched at once: they wait out their time-outs
// side by side rather than one after another, so the run costs about two time-outs, not two per server.
TEST(DeadServer, ManyAtOnceCostTwoTimeOutsPerRun)
{
    constexpr int kServers = 6;
    constexpr int kDeadline = 1000;
    std::vector<std::unique_ptr<LoopbackServer>> silent;
    PageTable table;
    int row = 0;
    for (int s = 0; s < kServers; ++s) {
        silent.push_back(std::make_unique<LoopbackServer>(QHostAddress(QStringLiteral("127.0.1.%1").arg(s + 1))));
        for (int p = 1; p <= 3; ++p) {
            silent.back()->respond(QStringLiteral("/p%1").arg(p), "HTTP/1.1 200 OK\r\n\r\n", 60000);
            addPage(table, ++row, silent.back()->url(QStringLiteral("/p%1").arg(p)));
        }
    }
    LoopbackServer alive(QHostAddress(QStringLiteral("127.0.1.100")));
    alive.page(QStringLiteral("/a"), dateOf(1));
    addPage(table, ++row, alive.url(QStringLiteral("/a")));
    HttpClient http;
    http.setMaxTransfers(1);
    http.setHeaderDeadline(kDeadline);
    QElapsedTimer clock;
    clock.start();

    const UpdateCheckResult result =
        runCheck({table, http, [] { return false; }, [] { return QString(); }, {}, {}, true});

    const qint64 took = clock.elapsed();
    ASSERT_EQ(result.kind, Kind::Completed);
    std::set<int> silentRows;
    for (int r = 1; r < row; ++r)
        silentRows.insert(r);
    EXPECT_TRUE(passedOver(result, silentRows, QStringLiteral("時間内に応答がありませんでした")));
    // Each page of a silent server is stuck after a quarter deadline and passed by the next.
    for (const auto& server : silent)
        EXPECT_EQ(server->requests.size(), 3);
    EXPECT_EQ(table.Cell(C::Updated, row), japanTimeOf(1));
    // One after another they took kServers * 2 deadlines (12 s); side by side about 2 deadlines and
    // the ramp-up of a quarter deadline per page asked, three per server (5 s).
    EXPECT_LT(took, kServers * kDeadline) << took;
}

} // namespace
} // namespace koushin::test
