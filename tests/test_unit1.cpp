// The main window under the offscreen platform: start-up, the check, saving and the window's handlers.

#include "LoopbackServer.h"
#include "RecordingMessages.h"
#include "TestSupport.h"

#include "ui/StringGridView.h"
#include "ui/Unit1.h"
#include "ui/Unit2.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace koushin::test {
namespace {

using C = PageTable::Column;

const QByteArray kNov1994 = "Sun, 06 Nov 1994 08:49:37 GMT"; // 06-Nov-1994 17:49:37 in Japan
const QByteArray kDec1999 = "Fri, 31 Dec 1999 20:00:00 GMT"; // 01-Jan-2000 05:00:00

class MainWindow : public testing::Test {
protected:
    QTemporaryDir dir;
    RecordingMessages messages;
    LoopbackServer server;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString iniPath() const { return path("koushin.ini"); }
    QString listPath() const { return path("url.dat"); }
    QString reportPath() const { return path("report.txt"); }

    std::unique_ptr<TForm1> start(bool silent = false)
    {
        return std::make_unique<TForm1>(messages, path("koushin"), silent);
    }
    void writeSettings(bool checked, const QString& report)
    {
        writeBytes(iniPath(), "[Main]\r\nPATH=" + report.toUtf8() + "\r\nCHECKED=" + (checked ? "1" : "0") + "\r\n");
    }
    QByteArray line(const QString& title, const QString& updated, const QString& urlPath)
    {
        return (title + ',' + updated + ',' + server.url(urlPath) + ',' + server.url(urlPath) + "\r\n").toUtf8();
    }
};

TEST_F(MainWindow, FirstStartHasAnEmptyTableAndCreatesBothFilesOnClose)
{
    auto form = start();
    EXPECT_TRUE(form->startOutcome().showWindow);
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
    writeBytes(listPath(), line("A", "", "/a") + line("B", "01-Jan-2000 05:00:00", "/b") +
                               "C,old,http://c.example/," + server.url("/c").toUtf8() + "\r\n");
    auto form = start();
    ASSERT_EQ(form->table().Cell(C::Title, 3), "C");
    EXPECT_TRUE(form->edtOutput->isEnabled());
    form->table().SetCell(C::Mark, 2, "Update!"); // from an earlier run

    form->spModifyClick();
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"});
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "Update!"); // first check of a page
    EXPECT_EQ(form->table().Cell(C::Updated, 1), "06-Nov-1994 17:49:37");
    EXPECT_EQ(form->table().Cell(C::Mark, 2), ""); // unchanged: the old mark goes
    EXPECT_EQ(form->table().Cell(C::Mark, 3), "Update!");
    EXPECT_EQ(readBytes(reportPath()), "A," + server.url("/a").toUtf8() + ",06-Nov-1994 17:49:37\r\n"
                                       "B," + server.url("/b").toUtf8() + ",01-Jan-2000 05:00:00\r\n"
                                       "C,http://c.example/,06-Nov-1994 17:49:37\r\n");
    for (const QString& request : server.requests)
        EXPECT_TRUE(request.startsWith("GET /") && request.endsWith(" HTTP/1.0")) << request.toStdString();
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
    writeBytes(listPath(), line("A", "", "/a") + line("B", "t", "/b") + line("C", "t", "/c"));
    auto form = start();
    form->table().SetCell(C::Mark, 3, "Update!");

    EXPECT_FALSE(form->CheckUpdates());
    EXPECT_EQ(messages.shown, QStringList{"error: '' は数値ではありません."});
    EXPECT_EQ(form->table().Cell(C::Updated, 1), "06-Nov-1994 17:49:37");
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "Update!");
    EXPECT_EQ(form->table().Cell(C::Updated, 2), "t");
    EXPECT_EQ(form->table().Cell(C::Updated, 3), "t");
    EXPECT_EQ(form->table().Cell(C::Mark, 3), "Update!");
    EXPECT_EQ(readBytes(reportPath()), "old report\r\n");
    EXPECT_EQ(server.requests.size(), 2);

    // The window stays usable: the next run starts again from row 1.
    server.page("/b", kDec1999);
    messages.shown.clear();
    EXPECT_TRUE(form->CheckUpdates());
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"});
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "");
}

TEST_F(MainWindow, OutputOnWithoutPathOnlyTellsTheUser)
{
    writeSettings(true, "");
    writeBytes(listPath(), line("A", "t", "/a"));
    auto form = start();
    form->table().SetCell(C::Mark, 1, "Update!");
    EXPECT_FALSE(form->CheckUpdates());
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
    EXPECT_TRUE(form->CheckUpdates());
    EXPECT_EQ(readBytes(reportPath()), "");
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"});
}

TEST_F(MainWindow, AListThatWasNotLoadedIsMovedAsideNotOverwritten)
{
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
    writeBytes(listPath(), "Kept too,,http://b/,http://b/\r\n");
    messages.shown.clear();
    auto second = start();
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
    QFile::remove(iniPath());
    QDir(dir.path()).mkdir("koushin.ini"); // a folder where the settings file should go
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].startsWith("error: ﾌｧｲﾙ " + iniPath())) << messages.shown[0].toStdString();
    EXPECT_EQ(readBytes(listPath()), line("A", "", "/a")); // the list is not written after a failed settings file
}

TEST_F(MainWindow, CloseDuringACheckCancelsItAndSaves)
{
    server.page("/a", kNov1994);
    server.page("/slow", kDec1999, 20000);
    writeSettings(true, reportPath());
    writeBytes(listPath(), line("A", "", "/a") + line("S", "old", "/slow"));
    auto form = start();
    form->show();

    QElapsedTimer clock;
    QTimer::singleShot(300, form.get(), [&] {
        EXPECT_TRUE(form->checking());
        EXPECT_FALSE(form->mnuFileCheck->isEnabled());
        EXPECT_FALSE(form->spRegist->isEnabled());
        EXPECT_TRUE(form->lblProgress->isVisible());
        EXPECT_EQ(form->lblProgress->text(), "2 / 2 件目を取得中");
        form->CheckUpdates(); // no second run while one is under way
        clock.start();
        form->close();
    });
    EXPECT_FALSE(form->CheckUpdates());
    QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible(), 2000);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
    EXPECT_EQ(readBytes(listPath()), "A,06-Nov-1994 17:49:37," + server.url("/a").toUtf8() + ',' +
                                         server.url("/a").toUtf8() + "\r\n" + line("S", "old", "/slow"));
    EXPECT_FALSE(QFile::exists(reportPath()));
}

} // namespace
} // namespace koushin::test

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
