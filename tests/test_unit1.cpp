// The main window under the offscreen platform: start-up, the check, saving and the window's handlers.

#include "LoopbackServer.h"
#include "RecordingMessages.h"
#include "TestSupport.h"

#include "ui/StringGridView.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QAction>
#include <QTimer>
#include <QElapsedTimer>
#include <QDialog>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace koushin::test {
namespace {

using C = PageTable::Column;

// The tests serve these as page dates and expect them nine hours later, in Japan's time: 08:49:37
// becomes 17:49:37 on the same day, while 20:00:00 plus nine hours also moves the day, month and
// year on, to 01-Jan-2000 05:00:00.
const QByteArray kNov1994 = "Sun, 06 Nov 1994 08:49:37 GMT"; // 06-Nov-1994 17:49:37 in Japan
const QByteArray kDec1999 = "Fri, 31 Dec 1999 20:00:00 GMT"; // 01-Jan-2000 05:00:00

// Each test gets a folder, a message recorder and a server of its own. A form made inside a test
// body is destroyed before these members, so the recorder it was given outlives it.
class MainWindow : public testing::Test {
protected:
    QTemporaryDir dir;
    RecordingMessages messages;
    LoopbackServer server;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString iniPath() const { return path("koushin.ini"); }
    QString listPath() const { return path("url.dat"); }
    QString reportPath() const { return path("report.txt"); }

    // The settings and the list are read while the form is being constructed, so a test must write
    // both files before calling this. The program path given lies in the temporary folder, which
    // is why koushin.ini and url.dat are found there.
    std::unique_ptr<TForm1> start(bool silent = false)
    {
        return std::make_unique<TForm1>(messages, path("koushin"), silent);
    }
    // Writes the same layout that a closing window saves, so a test can compare the bytes
    // afterwards. An empty `report` gives a bare "PATH=" line, which means no output path.
    void writeSettings(bool checked, const QString& report)
    {
        writeBytes(iniPath(), "[Main]\r\nPATH=" + report.toUtf8() + "\r\nCHECKED=" + (checked ? "1" : "0") + "\r\n");
    }
    // Runs a check as the menu does and waits for its end, boxes included.
    static UpdateCheckResult::Kind check(TForm1& form, int timeoutMilliseconds = 10000)
    {
        form.CheckUpdates();
        return waitForCheck(form, timeoutMilliseconds);
    }
    static UpdateCheckResult::Kind waitForCheck(TForm1& form, int timeoutMilliseconds = 10000)
    {
        // qWaitFor keeps processing events while it polls, and CheckUpdates can return with the
        // check still running. A time-out only records a failure: the caller still gets a kind
        // back, and it then need not be that of the run awaited.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form.checking(); }, timeoutMilliseconds));
        return form.lastCheck().kind;
    }
    // The fields are title, recorded time, page address and update page address, with nothing
    // quoted. line("A", "", "/a") gives "A,," followed by the same server address twice, so in
    // these rows the page is its own update page.
    QByteArray line(const QString& title, const QString& updated, const QString& urlPath)
    {
        return (title + ',' + updated + ',' + server.url(urlPath) + ',' + server.url(urlPath) + "\r\n").toUtf8();
    }
};

TEST_F(MainWindow, FirstStartHasAnEmptyTableAndCreatesBothFilesOnClose)
{
    auto form = start();
    EXPECT_TRUE(form->startOutcome().showWindow);
    // Row 0 of the table holds the column headings, and entries start at row 1.
    EXPECT_EQ(form->table().Cell(C::Title, 0), "ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ");
    EXPECT_EQ(form->table().Cell(C::UpdateUrl, 0), "更新ページURL");
    EXPECT_EQ(form->table().Cell(C::Title, 1), "");
    EXPECT_FALSE(form->chkUpdate->isChecked());
    EXPECT_FALSE(form->edtOutput->isEnabled());
    EXPECT_FALSE(form->btnSansyo->isEnabled());
    EXPECT_EQ(form->ListPath, listPath());
    EXPECT_EQ(form->IniPath, iniPath());

    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(readBytes(iniPath()), "[Main]\r\nPATH=\r\nCHECKED=0\r\n");
    EXPECT_EQ(readBytes(listPath()), "");
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
}

TEST_F(MainWindow, CheckRecordsTimesAndMarksAndWritesTheReport)
{
    server.page("/a", kNov1994);
    server.page("/b", kDec1999);
    server.page("/c", kNov1994);
    writeSettings(true, reportPath());
    // The three rows cover the three outcomes: A has no time yet, B already has the time its page
    // will report, and C has a different one. C also keeps its page and update page apart, so the
    // report can be seen to name the page while the request goes to the update address.
    writeBytes(listPath(), line("A", "", "/a") + line("B", "01-Jan-2000 05:00:00", "/b") +
                               "C,old,http://c.example/," + server.url("/c").toUtf8() + "\r\n");
    auto form = start();
    ASSERT_EQ(form->table().Cell(C::Title, 3), "C");
    EXPECT_TRUE(form->edtOutput->isEnabled());
    form->table().SetCell(C::Mark, 2, "Update!"); // from an earlier run

    form->spModifyClick();
    EXPECT_EQ(waitForCheck(*form), UpdateCheckResult::Kind::Completed);
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"});
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "Update!"); // first check of a page
    EXPECT_EQ(form->table().Cell(C::Updated, 1), "06-Nov-1994 17:49:37");
    EXPECT_EQ(form->table().Cell(C::Mark, 2), ""); // unchanged: the old mark goes
    EXPECT_EQ(form->table().Cell(C::Mark, 3), "Update!");
    // The report lists each row, not just the marked ones: B is unchanged and still gets its line.
    // The second field is the page address, as C's line shows.
    EXPECT_EQ(readBytes(reportPath()), "A," + server.url("/a").toUtf8() + ",06-Nov-1994 17:49:37\r\n"
                                       "B," + server.url("/b").toUtf8() + ",01-Jan-2000 05:00:00\r\n"
                                       "C,http://c.example/,06-Nov-1994 17:49:37\r\n");
    for (const QString& request : server.requests)
        EXPECT_TRUE(request.startsWith("GET /") && request.endsWith(" HTTP/1.0")) << request.toStdString();
    // One request per row is enough; a repeated fetch would show up here.
    EXPECT_EQ(server.requests.size(), 3);
    EXPECT_FALSE(form->lblProgress->isVisible());

    // The times reach the list file when the window closes.
    form->show();
    ASSERT_TRUE(form->close());
    EXPECT_TRUE(readBytes(listPath()).startsWith("A,06-Nov-1994 17:49:37,"));
}

TEST_F(MainWindow, AFailedFetchKeepsTheFailingRowAndTheRestAsTheyWere)
{
    server.page("/a", kNov1994);
    server.respond("/b", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n"); // no Last-Modified
    server.page("/c", kNov1994);
    writeSettings(true, reportPath());
    writeBytes(reportPath(), "old report\r\n");
    // The recorded time "t" in rows 2 and 3 matches no date a page could give, so any write to
    // those cells would be noticed.
    writeBytes(listPath(), line("A", "", "/a") + line("B", "t", "/b") + line("C", "t", "/c"));
    auto form = start();
    // A completed check clears the mark of an unchanged row and sets that of a changed one. This
    // mark is set beforehand to show that a run which fails at row 2 leaves row 3 alone.
    form->table().SetCell(C::Mark, 3, "Update!");

    EXPECT_EQ(check(*form), UpdateCheckResult::Kind::Failed);
    // The message gives the table row, the title, the update address, the status line and then the
    // reason. The missing date reaches the conversion as an empty text, hence the empty quotes.
    EXPECT_EQ(messages.shown, QStringList{"error: 2 行目「B」: " + server.url("/b") +
                                          " の応答 「HTTP/1.0 200 OK」: '' は数値ではありません."});
    EXPECT_EQ(form->StringGrid->selectedRow(), 2); // the failing row is shown
    // Row 1 was finished before the failure, so its time and mark stay even though the run as a
    // whole failed and the report was not rewritten.
    EXPECT_EQ(form->table().Cell(C::Updated, 1), "06-Nov-1994 17:49:37");
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "Update!");
    EXPECT_EQ(form->table().Cell(C::Updated, 2), "t");
    EXPECT_EQ(form->table().Cell(C::Updated, 3), "t");
    EXPECT_EQ(form->table().Cell(C::Mark, 3), "Update!");
    EXPECT_EQ(readBytes(reportPath()), "old report\r\n");
    // Row 3 may have been asked for before row 2's answer was read, but nothing of it is used.
    EXPECT_GE(server.requests.size(), 2);

    // The window stays usable: the next run starts again from row 1.
    server.page("/b", kDec1999);
    messages.shown.clear();
    EXPECT_EQ(check(*form), UpdateCheckResult::Kind::Completed);
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"});
    // The failed run had already recorded row 1's time. The second run finds the same time, so the
    // row counts as unchanged and loses its mark.
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "");
}

TEST_F(MainWindow, OutputOnWithoutPathOnlyTellsTheUser)
{
    writeSettings(true, "");
    writeBytes(listPath(), line("A", "t", "/a"));
    auto form = start();
    // The mark and the empty request list together show that the missing path is noticed before
    // the run touches the table or the network.
    form->table().SetCell(C::Mark, 1, "Update!");
    EXPECT_EQ(check(*form), UpdateCheckResult::Kind::NoOutputPath);
    EXPECT_EQ(messages.shown, QStringList{"info: 出力先が指定されていません"});
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "Update!");
    EXPECT_TRUE(server.requests.isEmpty());
}

TEST_F(MainWindow, EmptyTableWritesAnEmptyReport)
{
    writeSettings(true, reportPath());
    writeBytes(listPath(), "");
    writeBytes(reportPath(), "old\r\n");
    auto form = start();
    EXPECT_EQ(check(*form), UpdateCheckResult::Kind::Completed);
    // With no rows the run still completes, and the report is replaced by an empty one; the old
    // text must not stay as if it were this run's result.
    EXPECT_EQ(readBytes(reportPath()), "");
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"});
}

TEST_F(MainWindow, AListThatWasNotLoadedIsMovedAsideNotOverwritten)
{
    // Without a settings file the list is not read, so the table is empty although url.dat has an
    // entry. Saving that table over the file would lose the entry, so closing renames the file
    // first.
    writeBytes(listPath(), "Kept,,http://a/,http://a/\r\n"); // but no settings file
    auto form = start();
    EXPECT_EQ(form->table().Cell(C::Title, 1), "");
    form->show();
    ASSERT_TRUE(form->close());
    EXPECT_EQ(readBytes(path("url.dat.bak")), "Kept,,http://a/,http://a/\r\n");
    EXPECT_EQ(readBytes(listPath()), "");
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].contains("url.dat.bak")) << messages.shown[0].toStdString();

    // A start whose settings could not be read did not load the list either.
    writeBytes(iniPath(), "[Main]\r\nCHECKED=x\r\n");
    // url.dat.bak is already taken by the first half of this test, so this list has to go to
    // url.dat.bak2 and leave the earlier copy intact.
    writeBytes(listPath(), "Kept too,,http://b/,http://b/\r\n");
    messages.shown.clear();
    auto second = start();
    // value(0) gives an empty text when nothing was shown, so a missing message fails the
    // comparison instead of stopping the program on a bad index.
    EXPECT_EQ(messages.shown.value(0), "error: 'x' は数値ではありません.");
    second->SaveAll();
    second->SaveAll(); // Quit saves twice: the second save must not move the new file aside
    EXPECT_EQ(readBytes(path("url.dat.bak2")), "Kept too,,http://b/,http://b/\r\n");
    EXPECT_FALSE(QFile::exists(path("url.dat.bak3")));
}

TEST_F(MainWindow, FailedSaveKeepsTheWindowOpen)
{
    writeSettings(false, "");
    writeBytes(listPath(), line("A", "", "/a"));
    auto form = start();
    form->show();
    // The file has to go first, because mkdir cannot make a folder where a file of that name
    // exists.
    QFile::remove(iniPath());
    QDir(dir.path()).mkdir("koushin.ini"); // a folder where the settings file should go
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].startsWith("error: ﾌｧｲﾙ " + iniPath())) << messages.shown[0].toStdString();
    EXPECT_EQ(readBytes(listPath()), line("A", "", "/a")); // the list is not written after a failed settings file
}

TEST_F(MainWindow, CloseDuringAManyServerCheckCancelsItAndSaves)
{
    // Two more servers, on addresses of their own; each holds its answer for 20 s.
    LoopbackServer second(QHostAddress(QStringLiteral("127.0.0.2")));
    LoopbackServer third(QHostAddress(QStringLiteral("127.0.0.3")));
    server.page("/a", kNov1994);
    server.page("/slow", kDec1999, 20000);
    second.page("/slow", kDec1999, 20000);
    third.page("/slow", kDec1999, 20000);
    writeSettings(true, reportPath());
    // One slow row for each of the three addresses, so that every server has an answer outstanding
    // when the window is closed. The time "old" must come through the cancelled run unchanged.
    const QByteArray slowRows = line("S", "old", "/slow") +
                                ("T,old,http://t/," + second.url("/slow") + "\r\n").toUtf8() +
                                ("U,old,http://u/," + third.url("/slow") + "\r\n").toUtf8();
    writeBytes(listPath(), line("A", "", "/a") + slowRows);
    auto form = start();
    form->show();

    form->CheckUpdates();
    // These two waits fix the state before the close: row 1 is done and the other two servers have
    // their requests. That makes the label's count of 1 out of 4 certain.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->table().Cell(C::Updated, 1) != ""; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.log.size() == 1 && third.log.size() == 1; }, 5000));
    EXPECT_TRUE(form->checking());
    EXPECT_FALSE(form->mnuFileCheck->isEnabled());
    EXPECT_FALSE(form->spRegist->isEnabled());
    EXPECT_TRUE(form->lblProgress->isVisible());
    EXPECT_EQ(form->lblProgress->text(), "取得中 1 / 4 件");
    form->CheckUpdates(); // no second run while one is under way
    const Stopwatch clock;
    // The result of close() is not tested, because the window may go only once the check has been
    // cancelled. The wait below looks for it to be hidden within a second, far less than the 20 s
    // the servers hold their answers.
    form->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 1000));
    EXPECT_LT(clock.seconds(), 1.0);
    EXPECT_EQ(form->lastCheck().kind, UpdateCheckResult::Kind::Cancelled);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
    EXPECT_EQ(readBytes(iniPath()), "[Main]\r\nPATH=" + reportPath().toUtf8() + "\r\nCHECKED=1\r\n");
    // Row 1's time was fetched before the cancel and is saved; the three slow rows are written
    // back as they were. The report belongs to a completed run only, so none is made.
    EXPECT_EQ(readBytes(listPath()), "A,06-Nov-1994 17:49:37," + server.url("/a").toUtf8() + ',' +
                                         server.url("/a").toUtf8() + "\r\n" + slowRows);
    EXPECT_FALSE(QFile::exists(reportPath()));
}

TEST_F(MainWindow, AModalDialogDuringACheckDoesNotPauseIt)
{
    LoopbackServer second(QHostAddress(QStringLiteral("127.0.0.2")));
    for (int i = 1; i <= 6; ++i) {
        server.page("/" + QString::number(i), kNov1994, 60);
        second.page("/" + QString::number(i), kDec1999, 60);
    }
    writeSettings(false, "");
    QByteArray list;
    // The rows alternate between the two servers, so Bn is table row 2n and B6 is row 12. Each
    // server has six answers of 60 ms to give one after another, which leaves time for the dialog
    // to open in mid-check.
    for (int i = 1; i <= 6; ++i)
        list += line("A" + QString::number(i), "", "/" + QString::number(i)) +
                ("B" + QString::number(i) + ",,http://b/," + second.url("/" + QString::number(i)) + "\r\n").toUtf8();
    writeBytes(listPath(), list);
    auto form = start();
    form->show();

    // The dialog opens as the check starts and stays up until the check has ended, or for 5 s.
    bool endedUnderTheDialog = false;
    // The call is queued before the check starts and runs once events are processed, so
    // dialog.exec() nests its own event loop inside the wait below.
    QTimer::singleShot(0, form.get(), [&] {
        QDialog dialog(form.get());
        QTimer poll;
        QElapsedTimer open;
        open.start();
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            if (!form->checking() || open.elapsed() > 5000) {
                // This is true only if the check ended while the dialog was still up. After 5 s
                // the dialog closes anyway, so a check that stood still fails the test instead of
                // hanging it.
                endedUnderTheDialog = !form->checking();
                dialog.accept();
            }
        });
        poll.start(10);
        dialog.exec();
    });
    form->CheckUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->checking(); }, 10000));
    EXPECT_TRUE(endedUnderTheDialog);
    EXPECT_EQ(form->lastCheck().kind, UpdateCheckResult::Kind::Completed);
    EXPECT_EQ(form->table().Cell(C::Updated, 12), "01-Jan-2000 05:00:00");
    // Rows of the same server are fetched one at a time, even while the two servers are being
    // asked in parallel.
    EXPECT_EQ(server.mostAtOnce(), 1);
    EXPECT_EQ(second.mostAtOnce(), 1);
}

TEST_F(MainWindow, TheTransfersSettingReachesTheClient)
{
    LoopbackServer second(QHostAddress(QStringLiteral("127.0.0.2")));
    server.page("/a", kNov1994, 100);
    second.page("/b", kDec1999, 100);
    // One transfer in all, although the rows are on different servers and could otherwise overlap.
    writeBytes(iniPath(), "[Main]\r\nPATH=\r\nCHECKED=0\r\nTRANSFERS=1\r\n");
    writeBytes(listPath(), line("A", "", "/a") + ("B,,http://b/," + second.url("/b") + "\r\n").toUtf8());
    auto form = start();
    ASSERT_EQ(check(*form), UpdateCheckResult::Kind::Completed);
    // The sizes are asserted, not just expected, because the first element of each log is read
    // next.
    ASSERT_EQ(server.log.size(), 1u);
    ASSERT_EQ(second.log.size(), 1u);
    // The first server holds its answer for 100 ms. Run in parallel, the second request would
    // arrive within that time, before the first answer; with one transfer it cannot arrive until
    // the answer is out.
    EXPECT_GE(second.log[0].received, server.log[0].answered) << "both servers were asked at once";

    writeBytes(iniPath(), "[Main]\r\nTRANSFERS=x\r\n");
    messages.shown.clear();
    auto refused = start();
    EXPECT_EQ(messages.shown, QStringList{"error: 'x' は数値ではありません."});
}

// The window's own handlers and controls, with a few entries loaded.
class Window : public MainWindow {
protected:
    void SetUp() override
    {
        writeSettings(true, "/old/report.txt");
        QByteArray list;
        for (int i = 1; i <= 6; ++i)
            list += "T" + QByteArray::number(i) + ",,http://u" + QByteArray::number(i) + "/,http://v" +
                    QByteArray::number(i) + "/\r\n";
        writeBytes(listPath(), list);
        form = start();
        // Records addresses instead of opening them, so a double click starts no browser.
        form->setUrlOpener([this](const QString& url) { opened << url; });
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    QPoint cellCentre(int row, int column = C::Title)
    {
        // `row` counts as the table does, with the headings as row 0, but the model's rows hold
        // entries only: table row 3 is model row 2. The point is in viewport coordinates, so
        // events must be sent to viewport().
        return form->StringGrid->visualRect(form->table().index(row - 1, column)).center();
    }
    QWidget* viewport() { return form->StringGrid->viewport(); }

    // Runs the entry dialog's modal loop with `drive` acting inside it.
    void whileDialogRuns(const std::function<void()>& drive)
    {
        // Call this before the action that opens the dialog: that action blocks until the dialog
        // closes, and the timer fires inside the dialog's own loop.
        QTimer::singleShot(0, form->Form2, [this, drive] {
            // The dialog's first show takes a moment longer to get the focus.
            ASSERT_TRUE(QTest::qWaitFor([this] {
                const QWidget* focus = QApplication::focusWidget();
                return form->Form2->isActiveWindow() && focus && focus->window() == form->Form2;
            }));
            drive();
            // If `drive` left the dialog open, for example because its input was not accepted,
            // this closes it so that the blocked action can return.
            if (form->Form2->isVisible())
                form->Form2->done(QDialog::Rejected);
        });
    }
    void fillDialog(const QString& title, const QString& url, const QString& updateUrl, Qt::Key key = Qt::Key_Return)
    {
        // The lambda runs after fillDialog has returned, so the texts and the key are captured by
        // copy.
        whileDialogRuns([=, this] {
            form->Form2->edtTitle->setText(title);
            form->Form2->edtURL->setText(url);
            form->Form2->edtNew->setText(updateUrl);
            QTest::keyClick(QApplication::focusWidget(), key);
        });
    }

    // Being a member of the derived class, the form is destroyed before the message recorder and
    // the folder in the base.
    std::unique_ptr<TForm1> form;
    QStringList opened;
};

TEST_F(Window, HasTheFixedLayout)
{
    EXPECT_EQ(form->centralWidget()->size(), QSize(605, 487));
    EXPECT_EQ(form->minimumSize(), form->maximumSize()); // not resizable
    EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    // The three panels fill the window's height without gaps: 49 + 361 = 410, where Panel3 begins,
    // and 410 + 77 = 487.
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, 605, 49));
    EXPECT_EQ(form->Panel2->geometry(), QRect(0, 49, 605, 361));
    EXPECT_EQ(form->Panel3->geometry(), QRect(0, 410, 605, 77));
    EXPECT_EQ(form->SpeedButton2->geometry(), QRect(84, 4, 36, 40));
    EXPECT_EQ(form->spModify->toolTip(), "更新日時取得");
    EXPECT_EQ(form->StringGrid->geometry(), QRect(16, 48, 577, 281));
    EXPECT_EQ(form->StringGrid->columnWidth(1), 331);
    EXPECT_EQ(form->StringGrid->rowHeight(0), 16);
    EXPECT_EQ(form->edtOutput->geometry(), QRect(216, 40, 321, 20));
    EXPECT_TRUE(form->edtOutput->isReadOnly());
    EXPECT_EQ(form->StringGrid->model()->headerData(2, Qt::Horizontal).toString(), "更新日時");
    QStringList items;
    for (QAction* action : form->mnuFile->actions())
        items << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(items, (QStringList{"URL登録", "URL修正", "URL削除", "-", "更新ﾁｪｯｸ(&C)", "-", "終了(&Q)"}));
}

TEST_F(Window, TabGoesFromTheGridThroughTheBottomPanel)
{
    // Tab skips disabled controls, so the order depends on the output setting being on, as SetUp
    // leaves it. The fourth Tab comes back to the grid.
    form->StringGrid->setFocus();
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->metaObject()->className();
    }
    EXPECT_EQ(order, (QStringList{"QLineEdit", "QPushButton", "QCheckBox", "koushin::StringGridView"}));
}

TEST_F(Window, SelectedRowIsWhereTheRangeBegan)
{
    EXPECT_EQ(form->StringGrid->selectedRow(), 1); // nothing selected yet
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(3));
    EXPECT_EQ(form->StringGrid->selectedRow(), 3);
    // The range covers rows 3 to 6, four rows, and the selected row stays at 3, where it began,
    // not at the row clicked last.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(6));
    EXPECT_EQ(form->StringGrid->selectedRow(), 3);
    EXPECT_EQ(form->StringGrid->selectionModel()->selectedRows().size(), 4);

    // Shift+Down moves the range's far end from row 6 to 7 while its start stays at 3. The plain
    // Down that follows goes on from that far end, so it lands on row 8, not on row 4.
    QTest::keyClick(form->StringGrid, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(form->StringGrid->selectedRow(), 3);
    QTest::keyClick(form->StringGrid, Qt::Key_Down);
    EXPECT_EQ(form->StringGrid->selectedRow(), 8);

    // Dragging from row 2 to row 5.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, cellCentre(2));
    // A drag's move event has no button of its own but reports the left one as held, which is what
    // the last two button arguments say.
    QMouseEvent move(QEvent::MouseMove, cellCentre(5), viewport()->mapToGlobal(cellCentre(5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &move);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, cellCentre(5));
    EXPECT_EQ(form->StringGrid->selectionModel()->selectedRows().size(), 4);
    EXPECT_EQ(form->StringGrid->selectedRow(), 2);

}

TEST_F(Window, DoubleClickOpensTheSelectedPage)
{
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCentre(4, C::UpdateUrl));
    EXPECT_EQ(opened, QStringList{"http://u4/"}); // the page, never the update page

    // On the header row it acts on the selected row.
    QHeaderView* header = form->StringGrid->horizontalHeader();
    // Row 4 is still selected from the double click above, so its page opens a second time. The
    // point lies 10 pixels inside the second column's heading.
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                       QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    EXPECT_EQ(opened, (QStringList{"http://u4/", "http://u4/"}));

    // Nothing on an empty row, nor on a row without an address.
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCentre(9));
    // Row 9 lies below the six entries, while row 2 is an entry whose address is taken away here.
    // Neither may add to the two addresses recorded so far.
    form->table().SetCell(C::Url, 2, "");
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCentre(2));
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(Window, OutputSettings)
{
    EXPECT_TRUE(form->chkUpdate->isChecked());
    EXPECT_EQ(form->edtOutput->text(), "/old/report.txt");
    QTest::mouseClick(form->chkUpdate, Qt::LeftButton);
    EXPECT_FALSE(form->edtOutput->isEnabled());
    EXPECT_FALSE(form->btnSansyo->isEnabled());
    EXPECT_EQ(form->edtOutput->text(), "/old/report.txt"); // kept, and saved either way
    QTest::mouseClick(form->chkUpdate, Qt::LeftButton);
    EXPECT_TRUE(form->btnSansyo->isEnabled());

    // The answer has to be set before the click, which asks the dialog straight away.
    form->SaveDialog1.setNextAnswer(std::nullopt); // cancelled
    form->btnSansyo->click();
    EXPECT_EQ(form->edtOutput->text(), "/old/report.txt");
    form->SaveDialog1.setNextAnswer(path("new report")); // no extension is added
    form->btnSansyo->click();
    EXPECT_EQ(form->edtOutput->text(), path("new report"));
    EXPECT_EQ(form->SaveDialog1.fileName(), path("new report")); // where the dialog starts next time

    // Switches output off again before quitting: the saved file must have CHECKED=0 and still
    // carry the path chosen above.
    QTest::mouseClick(form->chkUpdate, Qt::LeftButton);
    form->mnuFileQuit->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(readBytes(iniPath()), "[Main]\r\nPATH=" + path("new report").toUtf8() + "\r\nCHECKED=0\r\n");
}

TEST_F(Window, RegisterAddsTheEntryWithTheUpdatePageDefaultingToThePage)
{
    // Six entries are loaded, so the new one goes to row 7. Its update address is left empty and
    // is filled with the page's own address.
    fillDialog("New", "http://new/", "");
    form->spRegist->click();
    EXPECT_EQ(form->Form2->windowTitle(), "ﾎｰﾑﾍﾟｰｼﾞ登録画面");
    EXPECT_EQ(form->table().Cell(C::Title, 7), "New");
    EXPECT_EQ(form->table().Cell(C::UpdateUrl, 7), "http://new/");
    EXPECT_EQ(form->table().Cell(C::Updated, 7), "");

    // The fields start empty; an empty title or address, or Cancel, adds nothing and says nothing.
    whileDialogRuns([this] {
        EXPECT_EQ(form->Form2->edtTitle->text(), "");
        // A title of blanks only counts as empty.
        form->Form2->edtTitle->setText(" ");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    form->mnuFileUrlRegist->trigger();
    fillDialog("X", "http://x/", "", Qt::Key_Escape);
    form->mnuFileUrlRegist->trigger();
    EXPECT_EQ(form->table().Cell(C::Title, 8), "");
    EXPECT_TRUE(messages.shown.isEmpty());

    // A comma in a title would break the list file: refused with a message.
    fillDialog("a,b", "http://x/", "");
    form->mnuFileUrlRegist->trigger();
    EXPECT_EQ(form->table().Cell(C::Title, 8), "");
    EXPECT_EQ(messages.shown, QStringList{"error: ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙに「,」(ｶﾝﾏ) は使えません."});
}

TEST_F(Window, ModifyChangesTheSelectedRowAndKeepsItsTime)
{
    form->table().SetCell(C::Updated, 2, "06-Nov-1994 17:49:37");
    form->table().SetCell(C::Mark, 2, "Update!");
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(2));
    whileDialogRuns([this] {
        EXPECT_EQ(form->Form2->windowTitle(), "ﾎｰﾑﾍﾟｰｼﾞ登録変更画面");
        EXPECT_EQ(form->Form2->edtNew->text(), "http://v2/");
        form->Form2->edtTitle->setText("T2b");
        form->Form2->edtNew->clear(); // back to the page itself
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    form->spChange->click();
    EXPECT_EQ(form->table().Cell(C::Title, 2), "T2b");
    EXPECT_EQ(form->table().Cell(C::UpdateUrl, 2), "http://u2/");
    EXPECT_EQ(form->table().Cell(C::Updated, 2), "06-Nov-1994 17:49:37");
    EXPECT_EQ(form->table().Cell(C::Mark, 2), "Update!");

    // On an empty row nothing happens: no dialog.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(10));
    // No driver is queued here, so a dialog opened by mistake would block the test instead of
    // passing unnoticed.
    form->mnuFileUrlChange->trigger();
    form->mnuFileUrlDelete->trigger();
    EXPECT_TRUE(messages.shown.isEmpty());
}

TEST_F(Window, DeleteAsksFirst)
{
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(3));
    messages.setNextAnswer(false);
    form->SpeedButton2->click();
    EXPECT_EQ(messages.shown, QStringList{"question 確認: 「T3」を削除しますか？"});
    EXPECT_EQ(form->table().Cell(C::Title, 3), "T3");
    messages.setNextAnswer(true);
    form->mnuFileUrlDelete->trigger();
    // The rows below move up by one: T4 takes row 3 and T6 takes row 5, which leaves row 6 empty.
    EXPECT_EQ(form->table().Cell(C::Title, 3), "T4");
    EXPECT_EQ(form->table().Cell(C::Title, 6), "");
}

} // namespace
} // namespace koushin::test

int main(int argc, char** argv)
{
    // Widgets need the application object, so it is made before any test runs. It also takes Qt's
    // own options out of the arguments before GoogleTest reads what is left.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
