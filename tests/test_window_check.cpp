// The check as the window shows it: its progress, stopping it, and its end while the user is elsewhere.

#include "LoopbackServer.h"
#include "WindowFixture.h"

#include "check/ChangeSignal.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sys/stat.h>

namespace koushin::test {
namespace {

const QByteArray kNov1994 = "Sun, 06 Nov 1994 08:49:37 GMT"; // 06-Nov-1994 17:49:37 in Japan

class WindowCheck : public WindowFixture {
protected:
    QString reportPath() const { return path("report.txt"); }
    // Rows 1 and 3 answer at once, row 2 only after 20 s: a check waits at row 2.
    void openWithASlowSecondRow()
    {
        server.page("/fast", kNov1994);
        server.page("/slow", kNov1994, 20000);
        QByteArray list;
        for (const char* page : {"/fast", "/slow", "/fast"}) {
            const QByteArray n = QByteArray::number(list.count('\n') + 1);
            list += "P" + n + ",old,http://p" + n + "/," + server.url(page).toUtf8() + "\r\n";
        }
        open("[Main]\r\nPATH=" + reportPath().toUtf8() + "\r\nCHECKED=1\r\n", list);
        activate();
    }
    // Starts a check with F5 and waits until row 1 is in and row 2 is being waited for.
    void startAndWaitAtRowTwo()
    {
        pressOnFocus(Qt::Key_F5);
        ASSERT_TRUE(form->checking());
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->table().Cell(C::Updated, 1) != "old"; }, 5000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return progressBar(form)->value() == 1; }, 5000));
    }
    QString announced() const
    {
        return QAccessible::queryAccessibleInterface(form->statusBar())->text(QAccessible::Name);
    }

    LoopbackServer server;
};

// Each way a user stops a check.
struct Stopping {
    const char* name;
    std::function<void(MainWindow&)> stop;
};

void PrintTo(const Stopping& c, std::ostream* os)
{
    *os << c.name;
}

class StoppedBy : public WindowCheck, public testing::WithParamInterface<Stopping> {};

TEST_P(StoppedBy, TheCheckKeepsWhatItFoundAndWritesNoReport)
{
    openWithASlowSecondRow();
    const int statusBarHeight = form->statusBar()->height();
    const QSize client = form->centralWidget()->size();
    startAndWaitAtRowTwo();
    EXPECT_TRUE(progressBar(form)->isVisible());
    EXPECT_TRUE(stopButton(form)->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return statusLabel(form)->text() == "取得中 1 / 3 件"; }, 5000));
    EXPECT_EQ(progressBar(form)->value(), 1);
    EXPECT_EQ(progressBar(form)->maximum(), 3);
    EXPECT_EQ(announced(), statusLabel(form)->text()); // the status bar's name is current
    EXPECT_FALSE(progressBar(form)->isTextVisible());  // the count shows once, in the status line
    EXPECT_FALSE(keepGoingAction(form)->isEnabled());  // the run has read it already
    // The status bar and its controls move nothing else in the window.
    EXPECT_EQ(form->statusBar()->height(), statusBarHeight);
    EXPECT_EQ(form->centralWidget()->size(), client);

    GetParam().stop(*form);
    EXPECT_FALSE(form->checking()); // at once, not when row 2 answers
    EXPECT_EQ(form->lastCheck().kind, UpdateCheckResult::Kind::Cancelled);
    EXPECT_EQ(form->table().Cell(C::Updated, 1), "06-Nov-1994 17:49:37");
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "Update!");
    EXPECT_EQ(form->table().Cell(C::Updated, 2), "old");
    EXPECT_EQ(form->table().Cell(C::Updated, 3), "old");
    EXPECT_EQ(form->table().Cell(C::Mark, 3), "");
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(reportPath()));
    const QRegularExpression stopped(QStringLiteral(
        "^最終確認 \\d\\d-[A-Z][a-z]{2}-\\d{4} \\d\\d:\\d\\d:\\d\\d  中止しました \\(確認 1 件 / 3 件、更新 1 件\\)$"));
    EXPECT_TRUE(stopped.match(statusLabel(form)->text()).hasMatch()) << statusLabel(form)->text().toStdString();
    EXPECT_EQ(announced(), statusLabel(form)->text());
    EXPECT_FALSE(progressBar(form)->isVisible());
    EXPECT_FALSE(stopButton(form)->isVisible());
    EXPECT_TRUE(keepGoingAction(form)->isEnabled());
    EXPECT_TRUE(checkAction(form)->isEnabled());

    // What it found reaches the list file; the next check starts afresh from row 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(listPath()).startsWith("P1,06-Nov-1994 17:49:37,"); }, 5000));
    server.page("/slow", kNov1994);
    pressOnFocus(Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->checking(); }, 10000));
    EXPECT_EQ(form->lastCheck().kind, UpdateCheckResult::Kind::Completed);
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"});
    EXPECT_EQ(form->table().Cell(C::Updated, 3), "06-Nov-1994 17:49:37");
    EXPECT_TRUE(QFile::exists(reportPath()));
}

INSTANTIATE_TEST_SUITE_P(Check, StoppedBy,
                         testing::Values(Stopping{"EscapeInTheList", [](MainWindow&) { pressOnFocus(Qt::Key_Escape); }},
                                         Stopping{"TheStopButton",
                                                  [](MainWindow& form) {
                                                      QTest::mouseClick(stopButton(form), Qt::LeftButton);
                                                  }}),
                         [](const testing::TestParamInfo<Stopping>& info) { return std::string(info.param.name); });

TEST_F(WindowCheck, TheStatusLineIsInTheStatusBarBelowTheBottomPanel)
{
    openWithASlowSecondRow();
    EXPECT_EQ(statusLabel(form)->parentWidget(), form->statusBar());
    EXPECT_TRUE(form->statusBar()->isVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(form->statusBar())->role(), QAccessible::StatusBar);
    EXPECT_EQ(form->statusBar()->geometry().top(), form->centralWidget()->geometry().bottom() + 1);
    EXPECT_EQ(form->statusBar()->geometry().bottom(), form->height() - 1);
    EXPECT_GE(form->statusBar()->height(), stopButton(form)->sizeHint().height());
    EXPECT_EQ(form->minimumSize(), form->size());
}

TEST_F(WindowCheck, TheStatusCountsFollowTheListAtOnce)
{
    server.page("/a", kNov1994);
    server.page("/b", kNov1994);
    server.respond("/gone", "HTTP/1.0 404 Not Found\r\n\r\n");
    QByteArray list;
    for (const char* page : {"/a", "/gone", "/b", "/a"}) {
        const QByteArray n = QByteArray::number(list.count('\n') + 1);
        list += "P" + n + ",,http://p" + n + "/," + server.url(page).toUtf8() + "\r\n";
    }
    open(settings("KEEPGOING=1\r\n"), list);
    activate();
    auto check = [&](UpdateCheckResult::Kind kind) {
        messages.shown.clear();
        pressOnFocus(Qt::Key_F5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->checking(); }, 10000));
        ASSERT_EQ(form->lastCheck().kind, kind);
        ASSERT_EQ(messages.shown.size(), 1);
    };
    // Deletes list row `row` as a user does; the status line is read at once, without waiting.
    auto deleteRow = [&](int row) {
        click(row);
        messages.setNextAnswer(true);
        pressOnFocus(Qt::Key_Delete);
        return statusLabel(form)->text().section("  ", 1);
    };
    check(UpdateCheckResult::Kind::Completed);
    EXPECT_EQ(statusLabel(form)->text().section("  ", 1), "更新 3 件 / 4 件  ｴﾗｰ 1 件");
    EXPECT_EQ(deleteRow(1), "更新 2 件 / 3 件  ｴﾗｰ 1 件");
    EXPECT_EQ(deleteRow(1), "更新 2 件 / 2 件"); // the failed page
    whileDialogRuns([this] {
        typeKeys("P5");
        press(Qt::Key_Tab);
        typeKeys(server.url("/gone"));
        press(Qt::Key_Return);
    });
    pressOnFocus(Qt::Key_Insert);
    ASSERT_EQ(form->table().Cell(C::Title, 3), "P5");
    activate(); // the offscreen platform gives no window back its activation after a dialog
    EXPECT_EQ(statusLabel(form)->text().section("  ", 1), "更新 2 件 / 3 件");

    // A check that stops at row 3: the row and the pages before it move up with a delete.
    keepGoingAction(form)->trigger();
    server.page("/b", "Fri, 31 Dec 1999 20:00:00 GMT");
    check(UpdateCheckResult::Kind::Failed);
    EXPECT_EQ(statusLabel(form)->text().section("  ", 1), "3 行目で中止 (更新 1 件)");
    EXPECT_EQ(deleteRow(2), "2 行目で中止 (更新 1 件)");
    EXPECT_EQ(deleteRow(1), "1 行目で中止 (更新 0 件)");
    // The page it stopped at itself: the page now in its place is none the check stopped at.
    EXPECT_EQ(deleteRow(1), "中止したﾍﾟｰｼﾞは削除されました (更新 0 件)");
    // Each delete undone gives the line back as it was before it.
    auto undo = [&] {
        pressOnFocus(Qt::Key_Z, Qt::ControlModifier);
        return statusLabel(form)->text().section("  ", 1);
    };
    EXPECT_EQ(undo(), "1 行目で中止 (更新 0 件)");
    EXPECT_EQ(undo(), "2 行目で中止 (更新 1 件)");
    EXPECT_EQ(undo(), "3 行目で中止 (更新 1 件)");
}

// A check that ends while the user is in another window.
struct Away {
    const char* name;
    bool away;             // another window is active when the check ends
    QByteArray secondPage; // what row 2 answers
    QString told;          // the box
};

void PrintTo(const Away& c, std::ostream* os)
{
    *os << c.name;
}

class CheckEnd : public WindowCheck, public testing::WithParamInterface<Away> {};

TEST_P(CheckEnd, WaitsForTheUserToComeBackBeforeItsBox)
{
    const Away& c = GetParam();
    server.page("/a", kNov1994, 300); // time enough to go elsewhere
    server.respond("/b", c.secondPage);
    open(settings(),
         "A,,http://a/," + server.url("/a").toUtf8() + "\r\nB,,http://b/," + server.url("/b").toUtf8() + "\r\n");
    const QString told = QString(c.told).replace("{b}", server.url("/b"));
    int alerts = 0;
    form->setAttentionRequest([&] { ++alerts; });
    QWidget elsewhere; // the window of another program
    elsewhere.resize(200, 100);
    elsewhere.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&elsewhere));
    activate();
    pressOnFocus(Qt::Key_F5);
    ASSERT_TRUE(form->checking());
    if (c.away) {
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->checking(); }, 10000));
    QCoreApplication::processEvents();
    if (!c.away) {
        EXPECT_EQ(messages.shown, QStringList{told});
        EXPECT_EQ(alerts, 0);
        return;
    }
    // Nothing takes the focus: the desktop is asked to point at the window, whose status line and
    // selected row already tell.
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
    EXPECT_EQ(alerts, 1);
    EXPECT_EQ(QApplication::activeWindow(), &elsewhere);
    EXPECT_TRUE(statusLabel(form)->text().startsWith("最終確認 ")) << statusLabel(form)->text().toStdString();
    if (form->lastCheck().kind == UpdateCheckResult::Kind::Failed) {
        EXPECT_EQ(pageGrid(form)->selectedRow(), 2);
    }

    // Back in the window: the box, once.
    activate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.shown.isEmpty(); }, 5000));
    EXPECT_EQ(messages.shown, QStringList{told});
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    activate();
    QTest::qWait(50);
    EXPECT_EQ(messages.shown.size(), 1);
    EXPECT_EQ(alerts, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Check, CheckEnd,
    testing::Values(Away{"ActiveAtTheEnd", false, "HTTP/1.0 200 OK\r\nLast-Modified: " + kNov1994 + "\r\n\r\n",
                         "info: 更新日時を取得しました"},
                    Away{"CompletedElsewhere", true, "HTTP/1.0 200 OK\r\nLast-Modified: " + kNov1994 + "\r\n\r\n",
                         "info: 更新日時を取得しました"},
                    Away{"FailedElsewhere", true, "HTTP/1.0 404 Not Found\r\n\r\n",
                         "error: 2 行目「B」: {b} の応答: ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.0 404 Not Found)"}),
    [](const testing::TestParamInfo<Away>& info) { return std::string(info.param.name); });

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// 「Update!」 and 「ｴﾗｰ」 differ by more than their words: one in bold, the other with a warning sign.
TEST_F(WindowCheck, TheTwoMarksLookDifferent)
{
    open(settings(), entries(3));
    form->table().SetCell(C::Mark, 1, QStringLiteral("Update!"));
    form->table().SetCell(C::Mark, 2, QStringLiteral("ｴﾗｰ"));
    auto cell = [&](int row, int role) { return pageGrid(form)->indexOf(row, C::Mark).data(role); };
    EXPECT_TRUE(cell(1, Qt::FontRole).value<QFont>().bold());
    EXPECT_TRUE(cell(1, Qt::DecorationRole).isNull());
    EXPECT_FALSE(cell(2, Qt::DecorationRole).value<QIcon>().isNull());
    EXPECT_FALSE(cell(2, Qt::FontRole).isValid() && cell(2, Qt::FontRole).value<QFont>().bold());
    EXPECT_FALSE(cell(3, Qt::FontRole).isValid());
    EXPECT_TRUE(cell(3, Qt::DecorationRole).isNull());
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// A list of `count` rows watched on the server; row `held` (if any) is held until released, row
// `failing` (if any) answers 404.
class LongCheck : public WindowCheck {
protected:
    void openList(int count, int held = 0, int failing = 0, const QByteArray& more = {}, int delayMs = 0)
    {
        server.page("/fast", kNov1994, delayMs);
        server.page("/held", kNov1994);
        server.hold("/held");
        server.respond("/gone", "HTTP/1.0 404 Not Found\r\n\r\n");
        QByteArray list;
        for (int r = 1; r <= count; ++r) {
            const char* page = r == held ? "/held" : r == failing ? "/gone" : "/fast";
            list += "P" + QByteArray::number(r) + ",old,http://p" + QByteArray::number(r) + "/," +
                    server.url(page).toUtf8() + "\r\n";
        }
        open(settings(more), list);
        activate();
    }
    bool rowInSight(int row) const
    {
        const QRect cell = pageGrid(form)->visualRect(pageGrid(form)->indexOf(row, C::Title));
        return cell.isValid() && pageGrid(form)->viewport()->rect().contains(cell);
    }
    // The check, started with F5, waits at row `row` once every row before it is in.
    void waitAt(int row)
    {
        pressOnFocus(Qt::Key_F5);
        ASSERT_TRUE(form->checking());
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->table().Cell(C::Updated, row - 1) != "old"; }, 10000));
    }
    void waitForTheEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->checking(); }, 20000));
    }
    QString tip(int row, int column) const
    {
        return pageGrid(form)->indexOf(row, column).data(Qt::ToolTipRole).toString();
    }
    bool dimmed(int row) const { return pageGrid(form)->indexOf(row, C::Mark).data(Qt::ForegroundRole).isValid(); }
};

// Every time the window shows is in the list's own form, Japan time, whatever the machine's zone, and
// reads the same after a restart.
TEST_F(LongCheck, TheStatusLineTellsTheTimeInTheListsFormBeforeAndAfterARestart)
{
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "XYZ+10"); // ten hours behind Greenwich: a machine far from Japan
    ::tzset();
    const auto restore = qScopeGuard([&] {
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        ::tzset();
    });
    openList(3);
    const auto before = std::chrono::system_clock::now();
    pressOnFocus(Qt::Key_F5);
    waitForTheEnd();
    const auto after = std::chrono::system_clock::now();
    const QString status = statusLabel(form)->text();
    ASSERT_TRUE(status.startsWith("最終確認 ")) << status.toStdString();
    const QString time = status.mid(5, 20);
    QStringList japanTimes;
    for (auto t = std::chrono::floor<std::chrono::seconds>(before); t <= after; t += std::chrono::seconds(1))
        japanTimes << QString::fromStdString(DisplayTimeOf(t));
    EXPECT_TRUE(japanTimes.contains(time)) << status.toStdString() << " not in " << japanTimes.join(", ").toStdString();
    EXPECT_EQ(status.mid(25), "  更新 3 件 / 3 件");

    form->close();
    form = openWindow({}, {});
    EXPECT_EQ(statusLabel(form)->text(), "最終確認 " + time);
}

// After a check, however it ended, the current row is one the user sees, and the keys go on from there.
struct Ending {
    const char* name;
    int held;         // the row the check waits at, stopped there with Escape
    int failing;      // the row whose page fails
    int currentAfter; // the current row once it is over
};

void PrintTo(const Ending& c, std::ostream* os)
{
    *os << c.name;
}

class AfterTheCheck : public LongCheck, public testing::WithParamInterface<Ending> {};

TEST_P(AfterTheCheck, TheCurrentRowIsInSight)
{
    const Ending& c = GetParam();
    openList(60, c.held, c.failing);
    ASSERT_FALSE(rowInSight(50)); // the grid scrolls to show it
    if (c.held > 0) {
        waitAt(c.held);
        ASSERT_TRUE(QTest::qWaitFor([&] { return rowInSight(c.held); }, 5000)); // the grid follows the check
        pressOnFocus(Qt::Key_Escape);
    } else {
        pressOnFocus(Qt::Key_F5);
    }
    waitForTheEnd();
    server.release();
    EXPECT_EQ(pageGrid(form)->selectedRow(), c.currentAfter);
    EXPECT_TRUE(rowInSight(c.currentAfter));
    EXPECT_EQ(pageGrid(form)->currentIndex().row(), pageGrid(form)->indexOf(c.currentAfter, C::Title).row());
    // Down goes on from there, not from the top.
    messages.shown.clear();
    pressOnFocus(Qt::Key_Down);
    EXPECT_EQ(pageGrid(form)->selectedRow(), c.currentAfter + 1);
    EXPECT_TRUE(rowInSight(c.currentAfter + 1));
}

INSTANTIATE_TEST_SUITE_P(Check, AfterTheCheck,
                         testing::Values(Ending{"Completed", 0, 0, 1}, Ending{"StoppedWithEscape", 50, 0, 50},
                                         Ending{"StoppedAtAFailingPage", 0, 50, 50}),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

// The page a check stopped at is marked as failed, with its reason, as a page passed over is; the
// rows it never reached keep their old marks dimmed, and their tips say why.
TEST_F(LongCheck, AStoppedCheckLeavesNoMarkThatLooksFresh)
{
    openList(4, 0, 2);
    for (int r = 1; r <= 4; ++r)
        form->table().SetCell(C::Mark, r, "Update!"); // an earlier check's
    pressOnFocus(Qt::Key_F5);
    waitForTheEnd();
    ASSERT_EQ(form->lastCheck().kind, UpdateCheckResult::Kind::Failed);
    ASSERT_EQ(messages.shown.size(), 1); // the error box, now closed
    EXPECT_EQ(form->table().Cell(C::Mark, 2), "ｴﾗｰ");
    const QString reason = "ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.0 404 Not Found)";
    EXPECT_TRUE(tip(2, C::Mark).contains(reason)) << tip(2, C::Mark).toStdString();
    Q_EMIT pageGrid(form)->rowMenuRequested(2, form->mapToGlobal(QPoint(10, 10)));
    rowMenu(form)->hide();
    EXPECT_TRUE(rowFailureAction(form)->isEnabled());
    EXPECT_FALSE(dimmed(1));
    EXPECT_FALSE(dimmed(2));
    for (int r : {3, 4}) {
        EXPECT_EQ(form->table().Cell(C::Mark, r), "Update!");
        EXPECT_TRUE(dimmed(r)) << r;
        EXPECT_TRUE(tip(r, C::Mark).contains("確認していません")) << tip(r, C::Mark).toStdString();
    }
    EXPECT_FALSE(tip(1, C::Mark).contains("確認していません"));

    // A delete above moves the unreached rows up with their pages.
    click(1);
    messages.setNextAnswer(true);
    pressOnFocus(Qt::Key_Delete);
    EXPECT_FALSE(dimmed(1));
    EXPECT_TRUE(dimmed(2));

    // After a restart the failed page is still one, with its reason.
    form->close();
    form = openWindow({}, {});
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "ｴﾗｰ");
    EXPECT_TRUE(tip(1, C::Mark).contains(reason)) << tip(1, C::Mark).toStdString();

    // The next check that reaches them shows them as fresh again.
    server.page("/gone", kNov1994);
    activate();
    pressOnFocus(Qt::Key_F5);
    waitForTheEnd();
    EXPECT_FALSE(dimmed(2));
    EXPECT_FALSE(tip(2, C::Mark).contains("確認していません"));
}

TEST_F(LongCheck, ACheckStoppedWithEscapeDimsTheRowsItDidNotReach)
{
    openList(4, 2);
    for (int r = 1; r <= 4; ++r)
        form->table().SetCell(C::Mark, r, "Update!");
    waitAt(2);
    pressOnFocus(Qt::Key_Escape);
    waitForTheEnd();
    server.release();
    EXPECT_FALSE(dimmed(1));
    for (int r : {2, 3, 4}) {
        EXPECT_TRUE(dimmed(r)) << r;
        EXPECT_TRUE(tip(r, C::Mark).contains("確認していません")) << tip(r, C::Mark).toStdString();
    }
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// Every item of 表示 has a key of its own, as the menus' items have.
TEST_F(WindowCheck, EveryViewItemHasAMnemonicOfItsOwn)
{
    open(settings(), entries(1));
    QStringList keys;
    for (QAction* action : viewMenu(form)->actions()) {
        if (action->isSeparator())
            continue;
        const QString text = action->text();
        const qsizetype amp = text.indexOf(u'&');
        ASSERT_GE(amp, 0) << text.toStdString();
        ASSERT_LT(amp + 1, text.size());
        keys << text.mid(amp + 1, 1).toUpper();
    }
    QStringList distinct = keys;
    distinct.removeDuplicates();
    EXPECT_EQ(distinct, keys);
}

// Why a page failed, from the keyboard: 表示 has it for the selected row, as the row's menu does.
TEST_F(LongCheck, WhyAPageFailedIsInTheViewMenuToo)
{
    openList(3, 0, 2, "KEEPGOING=1\r\n");
    pressOnFocus(Qt::Key_F5);
    waitForTheEnd();
    ASSERT_EQ(form->table().Cell(C::Mark, 2), "ｴﾗｰ");
    click(1);
    EXPECT_FALSE(failureAction(form)->isEnabled());
    click(2);
    ASSERT_TRUE(failureAction(form)->isEnabled());
    messages.shown.clear();
    failureAction(form)->trigger();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown.front().startsWith("info: 2 行目「P2」を取得できなかった理由:\n"))
        << messages.shown.front().toStdString();
    EXPECT_TRUE(messages.shown.front().contains("ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした"));
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Once the last change is saved (as every change is, soon after), a close, Ctrl+Q and a check's end
// write neither file again: nothing waits for the disk then. A change still unsaved is written by the
// close, once.
TEST_F(WindowCheck, ACloseWithNothingNewWritesNothing)
{
    open(settings(), entries(3));
    activate();
    form->table().SetCell(C::Updated, 1, "05-Jan-2027 09:00:00");
    // The settings are written first, then the list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(listPath()).contains("05-Jan-2027 09:00:00"); }, 5000));
    const ino_t ini = inodeOf(iniPath());
    const ino_t list = inodeOf(listPath());
    ASSERT_NE(ini, 0u);
    ASSERT_NE(list, 0u);
    form->saveFiles();
    pressOnFocus(Qt::Key_Q, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 5000));
    EXPECT_EQ(inodeOf(iniPath()), ini);
    EXPECT_EQ(inodeOf(listPath()), list);

    // Something new: the close writes it.
    form = openWindow({}, {});
    activate();
    reportCheckBox(form)->click();
    form->close();
    EXPECT_NE(inodeOf(iniPath()), ini);
    EXPECT_TRUE(readBytes(iniPath()).contains("CHECKED=1"));
    EXPECT_EQ(inodeOf(listPath()), list);
    // A file gone meanwhile is written again, though the window has nothing new.
    form = openWindow({}, {});
    form->saveFiles();
    QFile::remove(listPath());
    form->close();
    EXPECT_TRUE(readBytes(listPath()).startsWith("T1,05-Jan-2027 09:00:00,"));
}

} // namespace
} // namespace koushin::test
