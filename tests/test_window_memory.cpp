// What a check learned survives: the window opens showing the last check's marks, reasons and time,
// whether the window or the unattended run made it.

#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "RecordingMessages.h"
#include "TestSupport.h"
#include "WindowParts.h"

#include "check/PageMemory.h"
#include "ui/MainWindow.h"
#include "ui/PageGrid.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace koushin::test {
namespace {

using C = PageTable::Column;

// Runs the window and the unattended program in turn on one set of installed files, against a
// server on this test's own event loop. The diary page is served by a handler whose text the test
// can change; nothing is registered for the second entry, so it fails with a 404. What one check
// learned reaches the next window or run through the files on disk, so a window is closed before
// the program is started again.
class WindowMemory : public testing::Test {
protected:
    void SetUp() override
    {
        // The visitor number rises with each request, so two loads differ even while version stays
        // the same. Only a raised version stands for a real change: the first load says 1 and 1,
        // the next 2 and 1.
        server.handle(QStringLiteral("/diary"), [this](const QByteArray&) {
            const QByteArray body = "<html><body><p>あなたは " + QByteArray::number(++loads) + " 人目です</p><p>日記 " +
                                    QByteArray::number(version) + "</p></body></html>";
            // Content-Length has to count UTF-8 bytes, not characters; body is a QByteArray, so
            // size() gives just that.
            return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n"
                   "Content-Length: " +
                   QByteArray::number(body.size()) + "\r\n\r\n" + body;
        });
        writeBytes(program.iniPath(), "[Main]\r\nPATH=\r\nCHECKED=0\r\nKEEPGOING=1\r\n");
        writeBytes(program.listPath(), "Diary,," + server.url(QStringLiteral("/diary")).toUtf8() + "," +
                                           server.url(QStringLiteral("/diary")).toUtf8() + "\r\nGone,," +
                                           server.url(QStringLiteral("/gone")).toUtf8() + "," +
                                           server.url(QStringLiteral("/gone")).toUtf8() + "\r\n");
    }

    // Close an open window first: the assignment builds the new window before it destroys the old
    // one.
    void openWindow()
    {
        form = std::make_unique<MainWindow>(messages, program.binary());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
    // The spy must exist before the trigger. wait() turns the event loop, which also lets the
    // server answer the check's requests.
    void checkInWindow()
    {
        QSignalSpy finished(form.get(), &MainWindow::checkFinished);
        checkAction(form)->trigger();
        ASSERT_TRUE(finished.wait(20000));
    }
    void closeWindow()
    {
        form->close();
        form.reset();
    }
    InstalledProgram::Run runUnattended()
    {
        InstalledProgram::Options options;
        options.serveEvents = true; // the server lives on this test's event loop
        return program.run({QStringLiteral("/s")}, options);
    }
    QString mark(int row) const { return form->table().Cell(C::Mark, row); }
    QString time(int row) const { return form->table().Cell(C::Updated, row); }
    // Rows count from 1 here, as in Cell(), but from 0 in the model: tip(2, ...) reads model row
    // 1.
    QString tip(int row, int column) const
    {
        return form->table().data(form->table().index(row - 1, column), Qt::ToolTipRole).toString();
    }

    InstalledProgram program;
    LoopbackServer server;
    RecordingMessages messages;
    // Declared after messages and server, so a window still open at the end of a test is destroyed
    // before them.
    std::unique_ptr<MainWindow> form;
    int version = 1;
    int loads = 0;
};

TEST_F(WindowMemory, TheLastCheckIsShownAfterARestartWhicheverRanIt)
{
    openWindow();
    checkInWindow();
    // A page checked for the first time counts as changed.
    ASSERT_EQ(mark(1), QStringLiteral("Update!"));
    ASSERT_EQ(mark(2), QStringLiteral("ｴﾗｰ"));
    const QString firstVersion = time(1);
    closeWindow();

    // The window's own check, after a restart: its marks, and why a page failed.
    openWindow();
    EXPECT_EQ(mark(1), QStringLiteral("Update!"));
    EXPECT_EQ(time(1), firstVersion);
    EXPECT_EQ(mark(2), QStringLiteral("ｴﾗｰ"));
    EXPECT_TRUE(tip(2, C::Mark).contains(QStringLiteral("ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.0 404 Not Found)")))
        << tip(2, C::Mark).toStdString();
    EXPECT_TRUE(tip(1, C::Updated).contains(QStringLiteral("本文"))) << tip(1, C::Updated).toStdString();
    EXPECT_TRUE(statusLabel(form)->text().startsWith(QStringLiteral("最終確認 ")))
        << statusLabel(form)->text().toStdString();

    // The row menu says the whole reason, for the failed row only.
    auto menuOn = [&](int row) {
        // The signal stands in for a right click on the row. The menu is hidden at once, and the
        // action keeps the state set for that row.
        Q_EMIT pageGrid(form)->rowMenuRequested(row, form->mapToGlobal(QPoint(10, 10)));
        rowMenu(form)->hide();
        return rowFailureAction(form)->isEnabled();
    };
    EXPECT_FALSE(menuOn(1));
    // Row 2 must be asked last, because the action triggered below speaks of the row the menu was
    // last opened on.
    ASSERT_TRUE(menuOn(2));
    messages.shown.clear();
    rowFailureAction(form)->trigger();
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown.front().startsWith(QStringLiteral("info: 2 行目「Gone」を取得できなかった理由:\n")))
        << messages.shown.front().toStdString();
    EXPECT_TRUE(messages.shown.front().contains(QStringLiteral("ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした")));

    // A check with no change clears the mark, and the counter on the page is no change.
    checkInWindow();
    EXPECT_EQ(mark(1), QString());
    closeWindow();

    // The timer's run finds a change; the window shows it as if it had checked.
    ++version;
    const InstalledProgram::Run run = runUnattended();
    EXPECT_EQ(run.exitCode, 1); // the page that is gone
    EXPECT_TRUE(run.standardOutput.startsWith("Diary,")) << run.standardOutput.constData();
    // The third field of the printed line must not turn up in the list file. Were the field
    // missing, value(2) would be empty, which every text contains, and the check would fail.
    EXPECT_FALSE(readBytes(program.listPath()).contains(run.standardOutput.split(',').value(2).trimmed()));
    openWindow();
    EXPECT_EQ(mark(1), QStringLiteral("Update!"));
    EXPECT_NE(time(1), firstVersion);
    EXPECT_TRUE(run.standardOutput.trimmed().endsWith(time(1).toUtf8())) << time(1).toStdString();
    // The suffix means "automatic": the status tells the unattended run from the window's own
    // check.
    EXPECT_TRUE(statusLabel(form)->text().endsWith(QStringLiteral("(自動)")))
        << statusLabel(form)->text().toStdString();
    closeWindow();

    // Told once: the next unattended run has nothing new to say.
    EXPECT_EQ(runUnattended().standardOutput, QByteArray());
}

TEST_F(WindowMemory, TheMemoryIsNeverWrittenThroughALinkNorOverAnotherFileOfOurs)
{
    const QByteArray list = readBytes(program.listPath());
    for (const QString& own :
         {QStringLiteral("koushin.pages"), QStringLiteral("koushin.texts"), QStringLiteral("koushin.seen")}) {
        SCOPED_TRACE(own.toStdString());
        const QString path = program.path(own);
        for (const bool hardLink : {false, true}) {
            // Making a link fails where the name is taken, so the symbolic link of the first pass
            // has to go before the hard link. Removing either leaves the list itself alone.
            QFile::remove(path);
            if (hardLink)
                ASSERT_TRUE(::link(QFile::encodeName(program.listPath()).constData(),
                                   QFile::encodeName(path).constData()) == 0);
            else
                ASSERT_TRUE(QFile::link(program.listPath(), path));
            const InstalledProgram::Run run = runUnattended();
            // The page that is gone gives this exit code by itself; the path on standard error is
            // what shows that the link was noticed.
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.standardError.contains(QFile::encodeName(path))) << run.standardError.constData();
            EXPECT_EQ(readBytes(program.listPath()), list);
        }
        QFile::remove(path);
    }
}

} // namespace
} // namespace koushin::test
