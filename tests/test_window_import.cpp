// The ﾌｧｲﾙ menu's import and export in the real window, the preview's modal loop driven as a user would.

#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "WindowFixture.h"

#include "ui/ImportPreview.h"
#include "ui/ListExchange.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStringEncoder>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace koushin::test {
namespace {

// Drives import, paste, export and register through the window's own actions, then checks the
// grid, the message boxes and the list file on disk. An import or paste that offers pages runs the
// preview's modal loop inside trigger(), so a test arms whilePreviewRuns() first and the queued
// driver acts once that loop turns. The file an action would ask for is handed to listExchange()
// before the trigger.
class WindowImport : public WindowFixture {
protected:
    // Runs `drive` on the preview once its modal loop runs; a preview left open is a failure.
    void whilePreviewRuns(const std::function<void(ImportPreview&)>& drive)
    {
        // The timer fires only when an event loop runs, which is inside the trigger() that
        // follows. The lambda holds its own copy of drive, since this method has returned by then.
        QTimer::singleShot(0, form.get(), [drive] {
            ImportPreview* preview = nullptr;
            // A failed ASSERT here leaves only the lambda: drive never sees a null preview, but
            // the test itself goes on.
            ASSERT_TRUE(QTest::qWaitFor([&] {
                preview = qobject_cast<ImportPreview*>(QApplication::activeModalWidget());
                return preview != nullptr;
            }));
            drive(*preview);
            // An ASSERT that fails inside drive returns before its click. Without the reject() the
            // modal loop would go on and the test would hang instead of failing.
            if (preview->isVisible()) {
                ADD_FAILURE() << "the preview is still open";
                preview->reject();
            }
        });
    }

    QAction* action(const char* name) const { return namedPart<QAction>(*form, name); }
};

TEST_F(WindowImport, PickedPagesOfABookmarksFileAreAddedAfterTheListAndSaved)
{
    open(settings(), entries(2) + "日記,,https://www.example.jp/diary/,https://www.example.jp/diary/\r\n");
    form->listExchange().setNextFile(fixturePath("import/chromium-bookmarks.html"));
    int previews = 0;
    whilePreviewRuns([&](ImportPreview& preview) {
        ++previews;
        EXPECT_TRUE(preview.sourceLabel->text().contains("chromium-bookmarks.html (ﾌﾞｯｸﾏｰｸ)"));
        // The photographs are left out; the rest goes in.
        const auto photo =
            preview.pageList->findItems(QStringLiteral("写真， 風景"), Qt::MatchExactly | Qt::MatchRecursive);
        // Guards first() below against an empty result.
        ASSERT_EQ(photo.size(), 1);
        photo.first()->setCheckState(ImportPreview::TitleColumn, Qt::Unchecked);
        QTest::mouseClick(preview.okButton, Qt::LeftButton);
    });
    action("importAction")->trigger();
    // Had the driver never run, its expectations would have been skipped unnoticed; the count
    // shows that it ran once.
    EXPECT_EQ(previews, 1);
    EXPECT_EQ(messages.shown, QStringList());
    // Three pages were there and three are added; the empty seventh title shows that nothing else
    // came in.
    EXPECT_EQ(shownTitles().mid(0, 7),
              QStringList({"T1", "T2", "日記", "Example 日本", "時刻表の改正", "Tools 'n' Tips", ""}));
    EXPECT_EQ(pageGrid(form)->selectedRow(), 4); // the first page added, in view
    // Saved soon, as every change is, in the list file's own form.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(listPath()).contains("Tools 'n' Tips"); }));
    // An imported page has one address, which fills both address fields; the second field stays
    // empty.
    EXPECT_TRUE(readBytes(listPath())
                    .endsWith("Example 日本,,https://www.example.jp/,https://www.example.jp/\r\n"
                              "時刻表の改正,,https://rail.example.jp/timetable/,https://rail.example.jp/timetable/\r\n"
                              "Tools 'n' Tips,,https://tools.example.org/,https://tools.example.org/\r\n"));
}

TEST_F(WindowImport, CancelOrAFileThatIsNoneChangesNothing)
{
    const QByteArray list = entries(2);
    open(settings(), list);
    form->listExchange().setNextFile(fixturePath("import/feeds.opml"));
    whilePreviewRuns([](ImportPreview& preview) { QTest::mouseClick(preview.cancelButton, Qt::LeftButton); });
    action("importAction")->trigger();
    form->listExchange().setNextFile(fixturePath("import/web-page.html"));
    // No driver is armed here, so a preview opened by mistake would have nothing to close it.
    action("importAction")->trigger(); // no preview: the box says why
    form->listExchange().setNextFile(std::nullopt);
    action("importAction")->trigger(); // the file dialog cancelled
    // Three attempts, one message: both cancels are silent.
    EXPECT_EQ(messages.shown,
              QStringList{"error: ﾌｧｲﾙ " + fixturePath("import/web-page.html") +
                          " はﾌﾞｯｸﾏｰｸのﾌｧｲﾙでも OPML でもありません。読み込めるのはﾌﾞﾗｳｻﾞのﾌﾞｯｸﾏｰｸ (HTML)、OPML、"
                          "ｱﾄﾞﾚｽを 1 行に 1 つ並べたﾃｷｽﾄです."});
    EXPECT_EQ(shownTitles().mid(0, 3), QStringList({"T1", "T2", ""}));
    // The table is compared as well as the file, because a change not yet saved would show only in
    // the table.
    EXPECT_EQ(form->table().listFileBytes(), list);
    EXPECT_EQ(readBytes(listPath()), list);
}

TEST_F(WindowImport, PagesFromAnySourceGoThroughTheSamePreview)
{
    open(settings(), entries(1));
    whilePreviewRuns([](ImportPreview& preview) {
        EXPECT_EQ(preview.sourceLabel->text(), QStringLiteral("貼り付けたｱﾄﾞﾚｽ"));
        EXPECT_EQ(preview.plan().count(ImportVerdict::OnList), 1);
        preview.accept();
    });
    QGuiApplication::clipboard()->setText(QStringLiteral("新しい\thttp://new.example/\nT1\thttp://u1/\n"));
    action("pasteAction")->trigger();
    EXPECT_EQ(shownTitles().mid(0, 3), QStringList({"T1", "新しい", ""}));

    // A page whose title has not come by OK takes its address.
    whilePreviewRuns([](ImportPreview& preview) { preview.accept(); });
    // A loopback address keeps the test off the outside network.
    QGuiApplication::clipboard()->setText(QStringLiteral("http://127.0.0.1:9/x"));
    action("pasteAction")->trigger();
    EXPECT_EQ(shownTitles().mid(0, 3), QStringList({"T1", "新しい", "http://127.0.0.1:9/x"}));
}

TEST_F(WindowImport, ExportWritesTheFormOfTheNameAndNeverOverTheListOrTheSettings)
{
    const QByteArray list = entries(2);
    open(settings(), list);
    form->listExchange().setNextFile(path("pages.txt"));
    action("exportAction")->trigger();
    // One line a page: title, address and update address parted by tabs.
    EXPECT_EQ(readBytes(path("pages.txt")), "T1\thttp://u1/\thttp://v1/\r\nT2\thttp://u2/\thttp://v2/\r\n");
    form->listExchange().setNextFile(listPath());
    action("exportAction")->trigger();
    form->listExchange().setNextFile(iniPath());
    action("exportAction")->trigger();
    // Stops the test before the indexing below if a message is missing.
    ASSERT_EQ(messages.shown.size(), 3);
    EXPECT_EQ(messages.shown[0], "info: 2 件のﾍﾟｰｼﾞを " + path("pages.txt") + " に書き出しました");
    EXPECT_TRUE(messages.shown[1].startsWith("error: 出力先 " + listPath() + " はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ"));
    EXPECT_TRUE(messages.shown[2].startsWith("error: 出力先 " + iniPath() + " はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ"));
    EXPECT_EQ(readBytes(listPath()), list);
    EXPECT_EQ(readBytes(iniPath()), settings());
}

TEST_F(WindowImport, TwoHundredFiftyBookmarksGoInThroughThePreviewAtOnce)
{
    open(settings(), entries(3));
    QByteArray html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                      "charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    for (int folder = 0; folder < 5; ++folder) {
        html += "    <DT><H3>フォルダ " + QByteArray::number(folder) + "</H3>\n    <DL><p>\n";
        // Numbers run on across folders: folder 1 holds 50 to 99, folder 4 ends at 249.
        for (int i = folder * 50; i < folder * 50 + 50; ++i)
            html += "        <DT><A HREF=\"https://site" + QByteArray::number(i) + ".example/\">ページ " +
                    QByteArray::number(i) + "</A>\n";
        html += "    </DL><p>\n";
    }
    writeBytes(path("bookmarks.html"), html + "</DL><p>\n");
    // Started after the file is written, so only the import and its preview are timed.
    Stopwatch clock;
    form->listExchange().setNextFile(path("bookmarks.html"));
    whilePreviewRuns([](ImportPreview& preview) {
        EXPECT_EQ(preview.plan().count(ImportVerdict::Add), 250);
        QTest::mouseClick(preview.okButton, Qt::LeftButton);
    });
    action("importAction")->trigger();
    const double seconds = clock.seconds();
    // Rows count from 1: 3 listed + 250 added = 253, and the last page is number 249.
    EXPECT_EQ(form->table().Cell(PageTable::Title, 253), QStringLiteral("ページ 249"));
    EXPECT_LT(seconds, 10.0);
    std::printf("250 bookmarks through the window's preview in %.0f ms\n", seconds * 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(listPath()).contains("ページ 249"); }));
}

TEST_F(WindowImport, AnAddressAloneRegistersWithThePagesOwnTitle)
{
    LoopbackServer server;
    // The title's bytes are EUC-JP, as the header says, so it reads correctly only if decoded by
    // that charset.
    server.respond("/diary", "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=EUC-JP\r\n\r\n<title>" +
                                 QStringEncoder("EUC-JP").encode(QStringLiteral("山の日記")) + "</title>");
    open(settings(), entries(1));
    activate();
    // Attached before the address is typed, so that the signal cannot be missed.
    QSignalSpy fetched(pageDialog(form), &PageDialog::pageTitleFetched);
    whileDialogRuns([&] {
        // Tab passes the title field and leaves it empty for the fetched title.
        press(Qt::Key_Tab);
        typeKeys(server.url("/diary"));
        // wait() runs an event loop in which the reply can arrive; Return must come after it.
        ASSERT_TRUE(fetched.wait(5000));
        press(Qt::Key_Return);
    });
    registerAction(form)->trigger();
    EXPECT_EQ(messages.shown, QStringList());
    EXPECT_EQ(form->table().Cell(PageTable::Title, 2), QStringLiteral("山の日記"));
    EXPECT_EQ(form->table().Cell(PageTable::Url, 2), server.url("/diary"));
    // No update address was typed: it takes the page's address.
    EXPECT_EQ(form->table().Cell(PageTable::UpdateUrl, 2), server.url("/diary"));
}

} // namespace
} // namespace koushin::test
