// The real program's --import and --export, run as a script runs them: no window, no display.

#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include "app/WindowLock.h"
#include "pages/PageTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringEncoder>

#include <gtest/gtest.h>

namespace koushin::test {
namespace {

// Settings the program can read, with output on. While this file exists, the list beside it counts
// as read, so an import adds to that list and does not move it aside.
const QByteArray kSettings = "[Main]\r\nPATH=report.txt\r\nCHECKED=1\r\n";

// Shift_JIS is not one of Qt's built-in encodings, so the encoder is looked up by name and depends
// on a Qt built with wider codec support.
QByteArray shiftJis(const QString& text)
{
    return QStringEncoder("Shift_JIS").encode(text);
}

// A bookmarks file as a browser writes it, one line per bookmark given as "title|address".
QByteArray bookmarks(const QStringList& marks)
{
    QByteArray html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                      "charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    // section(u'|', 1) takes everything after the first bar, so an address may hold bars itself,
    // and "|address" gives an empty title. Nothing is escaped here, so quotes and angle brackets
    // must stay out of both parts.
    for (const QString& mark : marks)
        html += "    <DT><A HREF=\"" + mark.section(u'|', 1).toUtf8() + "\" ADD_DATE=\"1700000000\">" +
                mark.section(u'|', 0, 0).toUtf8() + "</A>\n";
    return html + "</DL><p>\n";
}

// Six bookmarks go in: three without a title, whose pages are fetched for one, one that is already
// listed, one that is no web page and one with its own title. Four are added.
TEST(Import, AddsTheNewWebPagesWithTheirOwnTitlesAndTellsWhatItLeftOut)
{
    InstalledProgram program;
    LoopbackServer server;
    // A Shift_JIS page that names its charset only in a <meta>, and a UTF-8 one that names it in its header.
    server.respond("/sjis", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html><head><meta charset=\"Shift_JIS\">"
                            "<title>\n  " +
                                shiftJis(QStringLiteral("町内会　お知らせ &amp; 行事")) +
                                "\n</title></head><body>x</body></html>");
    // The ASCII comma matters: it separates the fields of the list file, so the title can go in
    // only with the comma replaced by the full-width one.
    server.respond("/utf8",
                   "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<title>天気, 東京</title>");
    server.respond("/notitle", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<p>no title</p>");
    // Without a settings file the import would move the existing list aside, as the next test
    // shows, and the check for its untouched lines would fail.
    writeBytes(program.iniPath(), kSettings);
    // A list from the Windows version, in Shift_JIS: it stays so, its lines byte for byte.
    const QByteArray before =
        shiftJis(QStringLiteral("既存の日記,06-Nov-1994 17:49:37,http://old.example/,http://old.example/\r\n"));
    writeBytes(program.listPath(), before);
    const QString file = program.path("bookmarks.html");
    // The listed page differs from its bookmark in the case of the host and in the closing slash,
    // so this also shows that addresses are not compared as plain text.
    writeBytes(file, bookmarks({"|" + server.url("/sjis"), "|" + server.url("/utf8"), "|" + server.url("/notitle"),
                                "古い日記|http://OLD.example", "ﾌﾞｯｸﾏｰｸﾚｯﾄ|javascript:void(0)",
                                "ﾀｲﾄﾙ付き|http://new.example/page"}));

    InstalledProgram::Options options;
    // Asked for here because the program fetches pages from the server this test owns. The imports
    // further down need no answer from it and run without this option.
    options.serveEvents = true;
    const InstalledProgram::Run run = program.run({"--import", file}, options);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(run.standardOutput, "4 件のﾍﾟｰｼﾞをﾘｽﾄ " + program.listPath().toUtf8() + " に追加しました\n");
    // Messages come in groups, not in bookmark order: titles that could not be fetched, then
    // entries changed to fit, then entries left out. So /notitle, the third bookmark, is reported
    // before /utf8, the second.
    EXPECT_EQ(run.standardError,
              "ﾍﾟｰｼﾞのﾀｲﾄﾙを取得できなかったため、URLをﾀｲﾄﾙにします: " + server.url("/notitle").toUtf8() +
                  " (HTTP/1.0 200 OK)\n"
                  "直して追加しました: 天気， 東京 " +
                  server.url("/utf8").toUtf8() +
                  ": ﾀｲﾄﾙの「,」を「，」に\n"
                  "追加しませんでした: 古い日記 http://OLD.example: 登録済み (1 行目)\n"
                  "追加しませんでした: ﾌﾞｯｸﾏｰｸﾚｯﾄ javascript:void(0): Webﾍﾟｰｼﾞ (http, https) ではありません\n");
    const QByteArray after = readBytes(program.listPath());
    EXPECT_TRUE(after.startsWith(before));
    // An imported line has an empty time, since the page has not been checked yet, and the same
    // address as page and as update page.
    const auto line = [](const QString& title, const QString& address) {
        return shiftJis(title + QStringLiteral(",,") + address + u',' + address + QStringLiteral("\r\n"));
    };
    // The new lines follow in bookmark order. The fetched title lost the line breaks and spaces
    // around it and had &amp; turned into &, while the full-width space inside it stayed.
    EXPECT_EQ(after.mid(before.size()),
              line(QStringLiteral("町内会　お知らせ & 行事"), server.url("/sjis")) +
                  line(QStringLiteral("天気， 東京"), server.url("/utf8")) +
                  line(server.url("/notitle"), server.url("/notitle")) +
                  line(QStringLiteral("ﾀｲﾄﾙ付き"), QStringLiteral("http://new.example/page")));
    EXPECT_EQ(readBytes(program.iniPath()), kSettings);
    // The lock file must be gone once the program ends, or the next window on this folder would
    // have to deal with it.
    EXPECT_FALSE(QFileInfo::exists(program.path("koushin.lock")));

    // The same file again adds nothing, and changes nothing.
    const InstalledProgram::Run again = program.run({"--import", file}, options);
    // Nothing to add is no error: the count is 0 and the exit code stays 0.
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.standardOutput, "0 件のﾍﾟｰｼﾞをﾘｽﾄ " + program.listPath().toUtf8() + " に追加しました\n");
    EXPECT_EQ(readBytes(program.listPath()), after);
}

// With no settings file the old list is not merged. It moves to .bak, and the new list holds just
// the imported page.
TEST(Import, AFirstImportMakesTheSettingsFileAndKeepsAListTheWindowNeverRead)
{
    InstalledProgram program;
    writeBytes(program.listPath(), "unread,,http://u/,http://u/\r\n");
    const QString file = program.path("pages.txt");
    // In a text file a tab separates the title from the address. The title is given, so no page
    // has to be fetched.
    writeBytes(file, "日記\thttp://a.example/\r\n");
    const InstalledProgram::Run run = program.run({"--import", file});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(run.standardError, "読み込んでいないﾘｽﾄﾌｧｲﾙ " + program.listPath().toUtf8() + " を " +
                                     program.listPath().toUtf8() + ".bak に退避しました\n");
    EXPECT_EQ(readBytes(program.listPath()), "日記,,http://a.example/,http://a.example/\r\n");
    EXPECT_EQ(readBytes(program.listPath() + ".bak"), "unread,,http://u/,http://u/\r\n");
    // Default settings are written along with the list, so that a later start finds a settings
    // file.
    EXPECT_EQ(readBytes(program.iniPath()), "[Main]\r\nPATH=\r\nCHECKED=0\r\n");
}

// Each block gives the import or the export a different reason to refuse. The list and the
// settings are compared once at the end, so a write in any block would show.
TEST(Import, NothingChangesWhenTheFileCannotBeReadOrAWindowIsOpen)
{
    InstalledProgram program;
    writeBytes(program.iniPath(), kSettings);
    const QByteArray list = "a,,http://a/,http://a/\r\n";
    writeBytes(program.listPath(), list);
    const QString good = program.path("good.txt");
    writeBytes(good, "http://b.example/\r\n");
    const QString picture = fixturePath("import/picture.png");
    {
        const InstalledProgram::Run run = program.run({"--import", picture});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardOutput, "");
        EXPECT_TRUE(run.standardError.startsWith("ﾌｧｲﾙ " + picture.toUtf8() + " はﾃｷｽﾄではありません。"))
            << run.standardError.toStdString();
    }
    {
        const InstalledProgram::Run run = program.run({"--import", program.path("missing.opml")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardError, "ﾌｧｲﾙ " + program.path("missing.opml").toUtf8() + " を開けません.\n");
    }
    {
        // A window on the folder: the list is its own.
        WindowLock window(program.path("koushin.lock"));
        // The lock is held by the test's process and the program runs in another. It must be gone
        // before the next block, which expects an error about CHECKED and not about an open
        // window.
        ASSERT_EQ(window.tryLock(), WindowLock::Result::Taken);
        const InstalledProgram::Run run = program.run({"--import", good});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.standardError.contains("すでにほかのｳｨﾝﾄﾞｳで開いています")) << run.standardError.toStdString();
        // Export is refused as well while a window is open, and the refusal comes before the
        // target file is created.
        const InstalledProgram::Run out = program.run({"--export", program.path("out.txt")});
        EXPECT_EQ(out.exitCode, 1);
        EXPECT_FALSE(QFileInfo::exists(program.path("out.txt")));
    }
    {
        // A settings value the window would refuse: it would not read the list either.
        writeBytes(program.iniPath(), "[Main]\r\nCHECKED=x\r\n");
        const InstalledProgram::Run run = program.run({"--import", good});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.standardError.contains("'x' は数値ではありません")) << run.standardError.toStdString();
    }
    EXPECT_EQ(readBytes(program.listPath()), list);
    // The unreadable value written in the last block is still there: a refused import does not
    // repair the settings.
    EXPECT_EQ(readBytes(program.iniPath()), "[Main]\r\nCHECKED=x\r\n");
}

// All bookmarks have titles, so no page needs fetching. 270 go in, 250 are added and the 20
// repeated ones are reported as duplicates within the file.
TEST(Import, TwoHundredFiftyBookmarksInUnderAMinute)
{
    InstalledProgram program;
    writeBytes(program.iniPath(), kSettings);
    QStringList marks;
    for (int i = 0; i < 250; ++i)
        marks << QStringLiteral("ページ %1|https://site%1.example/diary/").arg(i);
    marks << marks.mid(0, 20); // the same pages in a second folder
    writeBytes(program.path("many.html"), bookmarks(marks));
    const InstalledProgram::Run run = program.run({"--import", program.path("many.html")});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardOutput.startsWith("250 件のﾍﾟｰｼﾞ")) << run.standardOutput.toStdString();
    EXPECT_EQ(run.standardError.count("ﾌｧｲﾙの中で重複"), 20);
    EXPECT_LT(run.milliseconds, 60000);
    std::printf("250 bookmarks imported in %lld ms\n", static_cast<long long>(run.milliseconds));
    PageTable table;
    table.LoadList(program.listPath());
    // Row 0 of the table holds the headings, so bookmark i lands in row i + 1 and number 249 in
    // row 250.
    EXPECT_EQ(table.Cell(PageTable::Title, 250), QStringLiteral("ページ 249"));
    // No line was held back, so the table can show each line the import wrote.
    EXPECT_EQ(table.heldBackCount(), 0);
}

// The ending of the file name picks the form, whatever its case: pages.HTML gives bookmarks.
TEST(Export, EachFormByItsNameAndNeverOverTheProgramsOwnFiles)
{
    InstalledProgram program;
    writeBytes(program.iniPath(), kSettings);
    // The first entry has an update page of its own and characters that need escaping in HTML. The
    // second has the same address twice, which the exports may shorten.
    const QByteArray list = "日記 & 雑記,06-Nov-1994 17:49:37,http://a.example/?x=1&y=2,http://a.example/rss\r\n"
                            "ﾍﾟｰｼﾞ,,http://b.example/,http://b.example/\r\n";
    writeBytes(program.listPath(), list);
    QTemporaryDir elsewhere;
    InstalledProgram::Options options;
    options.workingDirectory = elsewhere.path(); // a relative name is taken from here
    const InstalledProgram::Run text = program.run({"--export", "pages.txt"}, options);
    EXPECT_EQ(text.exitCode, 0) << text.standardError.toStdString();
    EXPECT_EQ(text.standardOutput,
              "2 件のﾍﾟｰｼﾞを " + QDir(elsewhere.path()).filePath("pages.txt").toUtf8() + " に書き出しました\n");
    // The update address is written as a third field just where it differs from the page's, and
    // the time of the last check is left out.
    EXPECT_EQ(readBytes(QDir(elsewhere.path()).filePath("pages.txt")),
              "日記 & 雑記\thttp://a.example/?x=1&y=2\thttp://a.example/rss\r\nﾍﾟｰｼﾞ\thttp://b.example/\r\n");
    const InstalledProgram::Run html = program.run({"--export", "pages.HTML"}, options);
    EXPECT_EQ(html.exitCode, 0);
    const QByteArray bookmarksFile = readBytes(QDir(elsewhere.path()).filePath("pages.HTML"));
    EXPECT_TRUE(bookmarksFile.startsWith("<!DOCTYPE NETSCAPE-Bookmark-file-1>"));
    EXPECT_TRUE(bookmarksFile.contains(
        "<DT><A HREF=\"http://a.example/?x=1&amp;y=2\" FEEDURL=\"http://a.example/rss\">日記 &amp; 雑記</A>"))
        << bookmarksFile.toStdString();
    const InstalledProgram::Run opml = program.run({"--export", "pages.opml"}, options);
    EXPECT_EQ(opml.exitCode, 0);
    EXPECT_TRUE(readBytes(QDir(elsewhere.path()).filePath("pages.opml")).contains("htmlUrl=\"http://b.example/\""));

    // The list, the settings file and the program itself are refused as targets, and so is an
    // ending that names no known form.
    for (const QString& target :
         {program.listPath(), program.iniPath(), program.binary(), QStringLiteral("pages.csv")}) {
        const InstalledProgram::Run refused = program.run({"--export", target}, options);
        EXPECT_EQ(refused.exitCode, 1) << target.toStdString();
        EXPECT_FALSE(refused.standardError.isEmpty());
    }
    EXPECT_EQ(readBytes(program.listPath()), list);
    EXPECT_EQ(readBytes(program.iniPath()), kSettings);
    EXPECT_FALSE(QFileInfo::exists(QDir(elsewhere.path()).filePath("pages.csv")));
}

} // namespace
} // namespace koushin::test
