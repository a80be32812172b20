// The check as the window shows it: its progress, stopping it, and its end while the user is elsewhere.

#include "LoopbackServer.h"
#include "WindowFixture.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAction>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>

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
    EXPECT_EQ(progressBar(form)->text(), "1 / 3");
    EXPECT_EQ(progressBar(form)->maximum(), 3);
    EXPECT_EQ(statusLabel(form)->text(), "取得中 1 / 3 件");
    EXPECT_EQ(announced(), "取得中 0 / 3 件");        // once as it starts, not at every page
    EXPECT_FALSE(keepGoingAction(form)->isEnabled()); // the run has read it already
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
    const QRegularExpression stopped(
        QStringLiteral("^最終確認 \\d\\d:\\d\\d:\\d\\d  中止しました \\(確認 1 件 / 3 件、更新 1 件\\)$"));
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
