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
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace koushin::test {
namespace {

using C = PageTable::Column;

class WindowMemory : public testing::Test {
protected:
    void SetUp() override
    {
        server.handle(QStringLiteral("/diary"), [this](const QByteArray&) {
            const QByteArray body = "<html><body><p>あなたは " + QByteArray::number(++loads) + " 人目です</p><p>日記 " +
                                    QByteArray::number(version) + "</p></body></html>";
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

    void openWindow()
    {
        form = std::make_unique<MainWindow>(messages, program.binary());
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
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
    QString tip(int row, int column) const
    {
        return form->table().data(form->table().index(row - 1, column), Qt::ToolTipRole).toString();
    }

    InstalledProgram program;
    LoopbackServer server;
    RecordingMessages messages;
    std::unique_ptr<MainWindow> form;
    int version = 1;
    int loads = 0;
};

TEST_F(WindowMemory, TheLastCheckIsShownAfterARestartWhicheverRanIt)
{
    openWindow();
    checkInWindow();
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
        Q_EMIT pageGrid(form)->rowMenuRequested(row, form->mapToGlobal(QPoint(10, 10)));
        rowMenu(form)->hide();
        return rowFailureAction(form)->isEnabled();
    };
    EXPECT_FALSE(menuOn(1));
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
    EXPECT_FALSE(readBytes(program.listPath()).contains(run.standardOutput.split(',').value(2).trimmed()));
    openWindow();
    EXPECT_EQ(mark(1), QStringLiteral("Update!"));
    EXPECT_NE(time(1), firstVersion);
    EXPECT_TRUE(run.standardOutput.trimmed().endsWith(time(1).toUtf8())) << time(1).toStdString();
    EXPECT_TRUE(statusLabel(form)->text().endsWith(QStringLiteral("(自動)")))
        << statusLabel(form)->text().toStdString();
    closeWindow();

    // Told once: the next unattended run has nothing new to say.
    EXPECT_EQ(runUnattended().standardOutput, QByteArray());
}

// What an unattended run learns while the window is open: the window's next check goes on from there,
// and does not find again as new what the run told; a page that failed after its change shows the
// failure, not the change.
TEST_F(WindowMemory, WhatAnUnattendedRunFoundMeanwhileIsNotFoundAgain)
{
    // Each answer a minute after the one before, so that a version found again gets a time of its own.
    server.handle(QStringLiteral("/diary"), [this](const QByteArray&) {
        const QByteArray date = QDateTime::currentDateTimeUtc()
                                    .addSecs(60 * ++loads - 3 * 3600)
                                    .toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                                    .toLatin1();
        if (version < 0)
            return QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n");
        const QByteArray body = "<html><body><p>日記 " + QByteArray::number(version) + "</p></body></html>";
        return "HTTP/1.1 200 OK\r\nDate: " + date +
               "\r\nContent-Type: text/html; charset=utf-8\r\n"
               "Content-Length: " +
               QByteArray::number(body.size()) + "\r\n\r\n" + body;
    });
    openWindow();
    checkInWindow();
    ASSERT_EQ(mark(1), QStringLiteral("Update!"));

    // The window stays open; a run finds the next version and tells it.
    ++version;
    const InstalledProgram::Run run = runUnattended();
    const QList<QByteArray> told = run.standardOutput.trimmed().split(',');
    ASSERT_EQ(told.size(), 3) << run.standardOutput.constData();
    checkInWindow();
    EXPECT_EQ(time(1).toUtf8(), told[2]);
    closeWindow();

    // Changed, told by a run, then failed in the next: the window shows the time and the failure.
    ++version;
    ASSERT_TRUE(runUnattended().standardOutput.startsWith("Diary,"));
    version = -1;
    EXPECT_EQ(runUnattended().exitCode, 1);
    openWindow();
    EXPECT_NE(time(1).toUtf8(), told[2]);
    EXPECT_EQ(mark(1), QStringLiteral("ｴﾗｰ"));
    EXPECT_TRUE(tip(1, C::Mark).contains(QStringLiteral("ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした")))
        << tip(1, C::Mark).toStdString();
}

TEST_F(WindowMemory, TheMemoryIsNeverWrittenThroughALinkNorOverAnotherFileOfOurs)
{
    const QByteArray list = readBytes(program.listPath());
    for (const QString& own :
         {QStringLiteral("koushin.pages"), QStringLiteral("koushin.texts"), QStringLiteral("koushin.seen")}) {
        SCOPED_TRACE(own.toStdString());
        const QString path = program.path(own);
        for (const bool hardLink : {false, true}) {
            QFile::remove(path);
            if (hardLink)
                ASSERT_TRUE(::link(QFile::encodeName(program.listPath()).constData(),
                                   QFile::encodeName(path).constData()) == 0);
            else
                ASSERT_TRUE(QFile::link(program.listPath(), path));
            const InstalledProgram::Run run = runUnattended();
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_TRUE(run.standardError.contains(QFile::encodeName(path))) << run.standardError.constData();
            EXPECT_EQ(readBytes(program.listPath()), list);
        }
        QFile::remove(path);
    }
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// The window's check and the memory: none while an unattended run holds the folder, no memory
// written for a check that checked nothing, the window's own check not called unattended, pages taken
// off the list forgotten, a time never found not put in the row, and a memory gone meanwhile no reason
// to forget what the window knew.
TEST_F(WindowMemory, TheWindowsCheckKeepsTheMemoryRight)
{
    // A check asked for while an unattended run holds the folder is not started.
    openWindow();
    {
        const int held = ::open(QFile::encodeName(program.path("koushin.unattended.lock")).constData(),
                                O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        checkAction(form)->trigger();
        EXPECT_FALSE(form->checking());
        EXPECT_EQ(messages.shown,
                  QStringList{QStringLiteral("info: 自動の更新ﾁｪｯｸ (koushin /s) が実行中です。終わってから、"
                                             "もう一度お試しください")});
        ::close(held);
    }
    EXPECT_EQ(loads, 0);
    closeWindow();

    // A check that checks nothing (a report asked for without its path) writes no memory.
    writeBytes(program.iniPath(), "[Main]\r\nPATH=\r\nCHECKED=1\r\nKEEPGOING=1\r\n");
    openWindow();
    checkInWindow();
    EXPECT_FALSE(QFile::exists(program.path("koushin.pages")));
    closeWindow();

    // An unattended run, then the window's check: after a restart the last check is the window's.
    writeBytes(program.iniPath(), "[Main]\r\nPATH=\r\nCHECKED=0\r\nKEEPGOING=1\r\n");
    writeBytes(program.listPath(), "Diary,old," + server.url(QStringLiteral("/diary")).toUtf8() + "," +
                                       server.url(QStringLiteral("/diary")).toUtf8() + "\r\nGone,old," +
                                       server.url(QStringLiteral("/gone")).toUtf8() + "," +
                                       server.url(QStringLiteral("/gone")).toUtf8() + "\r\n");
    runUnattended();
    openWindow();
    EXPECT_TRUE(statusLabel(form)->text().endsWith(QStringLiteral("(自動)")));
    // The page that never answered has no time found: its row keeps the one it had.
    EXPECT_EQ(time(2), QStringLiteral("old"));
    EXPECT_EQ(mark(2), QStringLiteral("ｴﾗｰ"));
    checkInWindow();
    closeWindow();
    openWindow();
    EXPECT_FALSE(statusLabel(form)->text().endsWith(QStringLiteral("(自動)")))
        << statusLabel(form)->text().toStdString();

    // koushin.pages gone while the window is open: its check goes on from what it knew, loading the
    // page once, as a page whose noise is known.
    QFile::remove(program.path("koushin.pages"));
    QFile::remove(program.path("koushin.texts"));
    const int before = loads;
    checkInWindow();
    EXPECT_EQ(loads, before + 1);

    // A page taken off the list is forgotten at the next check.
    ASSERT_TRUE(readBytes(program.path("koushin.pages")).contains(server.url(QStringLiteral("/gone")).toUtf8()));
    pageGrid(form)->setCurrentIndex(pageGrid(form)->indexOf(2, C::Title));
    messages.setNextAnswer(true);
    rowDeleteAction(form)->trigger();
    ASSERT_EQ(form->table().Cell(C::Title, 1), QStringLiteral("Diary"));
    ASSERT_EQ(form->table().Cell(C::Title, 2), QString());
    checkInWindow();
    EXPECT_FALSE(readBytes(program.path("koushin.pages")).contains(server.url(QStringLiteral("/gone")).toUtf8()))
        << readBytes(program.path("koushin.pages")).constData();
}

} // namespace
} // namespace koushin::test
