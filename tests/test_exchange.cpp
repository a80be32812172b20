/*
 * Checks the way of a list of pages between foreign files and the program's own table. Bytes are
 * first read as bookmarks, OPML or plain text into CandidatePage entries; PlanImport then gives
 * each a verdict against a PageTable and mends its texts without touching the table, and AddPages
 * writes the chosen ones. The way out runs from PagesOfTable through PagesFileBytes or ExportList,
 * and is checked by reading the result back. Whole lists are compared as joined strings, so a
 * wrong field or order shows in one comparison.
 */
#include "QtPrinters.h"
#include "TestSupport.h"

#include "exchange/AddressText.h"
#include "exchange/BookmarksHtml.h"
#include "exchange/ImportPlan.h"
#include "exchange/ListForms.h"
#include "exchange/Opml.h"
#include "pages/PageTable.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace koushin {
namespace {

using test::errorOf;
using test::fixturePath;

// A page as "title|address|update address|folder/folder", for whole lists compared at once.
QString pageText(const CandidatePage& page)
{
    // Empty fields keep their bars: a page with just an address comes out as "|address||", and one
    // in a folder without an update address as "title|address||folder".
    return QStringList{page.title, page.address, page.updateAddress, page.folders.join(u'/')}.join(u'|');
}

QStringList pagesText(const QList<CandidatePage>& pages)
{
    QStringList lines;
    for (const CandidatePage& page : pages)
        lines << pageText(page);
    return lines;
}

QStringList readFixture(const QString& name, ListForm form)
{
    const PagesFile file = ReadPagesFile(fixturePath(name));
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
    // compile in a function that returns a list.
    EXPECT_EQ(int(file.form), int(form)) << name.toStdString();
    return pagesText(file.pages);
}

TEST(Bookmarks, FirefoxExportWithNestedFoldersReferencesAndBookmarklets)
{
    // The reader judges nothing: bookmarklets, place: queries and file: addresses come through,
    // and so does a page without a title. Leaving them out is PlanImport's part. The weather page
    // checks the folder stack: it follows the inner folder 地域 and must be back in ニュース, not still
    // in 地域.
    const QStringList expected = {
        "日記 & 雑記 <毎日>|https://www.example.jp/diary/||ブックマークツールバー",
        "ﾀｲﾄﾙを表示|javascript:(function(){alert(document.title)})()||ブックマークツールバー",
        "Example News, World & Local|https://news.example.com/||ブックマークツールバー/ニュース",
        "町からのお知らせ|http://town.example.jp/oshirase.html||ブックマークツールバー/ニュース/地域",
        "日記 (もう一度)|https://www.example.jp/diary/#top||ブックマークツールバー/ニュース/地域",
        "|https://weather.example.org/tokyo||ブックマークツールバー/ニュース",
        "最近付けたタグ|place:parent=toolbar_____&sort=12||",
        "Blog “quoted” あ|https://blog.example.net/feed.xml|https://blog.example.net/atom.xml|",
        "手元のメモ|file:///home/you/memo.html||他のブックマーク",
        "お店の新着|https://shop.example.co.jp/item?id=1&ref=bm||他のブックマーク",
    };
    EXPECT_EQ(readFixture("import/firefox-bookmarks.html", ListForm::Bookmarks), expected);
}

TEST(Bookmarks, ChromiumExportLeavesEachFolderAtItsEnd)
{
    // Folders show whether each closing tag takes off exactly one level: the photo page after 鉄道
    // belongs to 趣味 again, and the next one to another top folder. The address in capitals is kept
    // as written, and the same page twice stays twice.
    const QStringList expected = {
        "Example 日本|https://www.example.jp/||ブックマーク バー",
        "時刻表の改正|https://rail.example.jp/timetable/||ブックマーク バー/趣味/鉄道",
        "時刻表 (大文字)|HTTPS://Rail.Example.JP/timetable/||ブックマーク バー/趣味/鉄道",
        "写真, 風景|https://photo.example.com/gallery?page=2||ブックマーク バー/趣味",
        "設定|chrome://settings/||その他のブックマーク",
        "Tools 'n' Tips|https://tools.example.org/||その他のブックマーク",
    };
    EXPECT_EQ(readFixture("import/chromium-bookmarks.html", ListForm::Bookmarks), expected);
}

TEST(Opml, SiteIsThePageAndFeedTheUpdateAddressInUtf8AndShiftJis)
{
    // An outline with a site and a feed gives address and update address; where there is one
    // address alone, it becomes the page and the update address stays empty. Nested outlines
    // become folders, and the repeated feed is kept.
    const QStringList expected = {
        "Example Tech|https://tech.example.com/|https://tech.example.com/feed/|技術",
        "C++ & Qt の日記|https://cpp.example.jp/|https://cpp.example.jp/rss.xml|技術/言語",
        "フィードだけ|https://feedonly.example.net/atom.xml||",
        "リンク|https://link.example.org/page.html||",
        "Example Tech (重複)|https://tech.example.com/|https://tech.example.com/feed/|",
    };
    EXPECT_EQ(readFixture("import/feeds.opml", ListForm::Opml), expected);
    EXPECT_EQ(readFixture("import/feeds-sjis.opml", ListForm::Opml),
              QStringList{"地域の話題|http://chiiki.example.jp/|http://chiiki.example.jp/rss|ニュース"});
}

TEST(AddressText, SameListInUtf8ShiftJisAndUtf16)
{
    // One expected list serves all three encodings, so a character lost in decoding fails here.
    // The ① needs the CP932 table, as plain Shift_JIS has no such character. The diary address
    // stands twice and the ftp one is kept, since reading neither removes repeats nor judges
    // schemes.
    const QStringList expected = {
        "|https://www.example.jp/diary/||",
        "町のお知らせ|http://town.example.jp/oshirase.html||",
        "天気 (東京)|https://weather.example.org/tokyo||",
        "ホームページ日記|http://example.jp/diary/|http://example.jp/diary/new.html|",
        "お店|https://shop.example.co.jp/||",
        "|ftp://files.example.jp/pub/||",
        "|https://www.example.jp/diary/||",
        "～波ダッシュと①丸数字～|https://kigou.example.jp/||",
    };
    for (const char* name : {"import/addresses-utf8.txt", "import/addresses-sjis.txt", "import/addresses-utf16.txt"}) {
        const PagesFile file = ReadPagesFile(fixturePath(QString::fromLatin1(name)));
        EXPECT_EQ(int(file.form), int(ListForm::Text)) << name;
        EXPECT_EQ(pagesText(file.pages), expected) << name;
        EXPECT_EQ(file.skippedLines, 1) << name << ": the comment line, not the blank one";
    }
}

TEST(AddressText, ATextThatNamesABookmarksFileIsStillAText)
{
    // The bookmarks doctype stands inside a title here, so finding it somewhere in the bytes must
    // not be enough to choose the bookmarks form. The name has no ending that could settle the
    // question.
    const PagesFile file =
        ReadPagesBytes("ﾒﾓ <!DOCTYPE NETSCAPE-Bookmark-file-1>\thttp://a.example/\r\n", QStringLiteral("t"));
    EXPECT_EQ(int(file.form), int(ListForm::Text));
    EXPECT_EQ(pagesText(file.pages), QStringList{"ﾒﾓ <!DOCTYPE NETSCAPE-Bookmark-file-1>|http://a.example/||"});
}

TEST(AddressText, TitleAndAddressEitherWayAndCommaOrTab)
{
    // What is not an address after the page's own is dropped, as the time in the report line; a
    // second address becomes the update address, as in the list file's "title,,address,update",
    // whose empty second field is passed over.
    const struct {
        const char* line;
        const char* page;
    } cases[] = {
        {"https://a.example/", "|https://a.example/|"},
        {"  https://a.example/  ", "|https://a.example/|"},
        {"題名\thttps://a.example/", "題名|https://a.example/|"},
        {"https://a.example/\t題名", "題名|https://a.example/|"},
        {"題名,https://a.example/", "題名|https://a.example/|"},
        {"題, 名\thttps://a.example/", "題, 名|https://a.example/|"},                 // a tab line keeps its commas
        {"題名,https://a.example/,05-Jan-2027 09:00:00", "題名|https://a.example/|"}, // a report line
        {"題名,,https://a.example/,https://a.example/new", "題名|https://a.example/|https://a.example/new"},
        {"www.example.jp/diary", "|www.example.jp/diary|"},
    };
    for (const auto& c : cases) {
        const QList<CandidatePage> pages = ReadAddressText(QString::fromUtf8(c.line));
        // Must stop the test when the count is wrong, because first() on an empty list is not
        // allowed.
        ASSERT_EQ(pages.size(), 1) << c.line;
        const CandidatePage& p = pages.first();
        // Three fields without folders, so the expected texts have one bar less than those of
        // pageText.
        EXPECT_EQ(QStringList({p.title, p.address, p.updateAddress}).join(u'|'), QString::fromUtf8(c.page)) << c.line;
    }
}

TEST(PagesFile, WhatIsNoneOfTheFormsIsRefusedNamingTheFileAndWhy)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.txt"));
    test::writeBytes(empty, {});
    const QString brokenOpml = dir.filePath(QStringLiteral("broken.opml"));
    test::writeBytes(brokenOpml,
                     "<?xml version=\"1.0\"?>\n<opml><body>\n<outline text=\"a\" xmlUrl=\"http://a/\">\n</body>");
    // Each `why` follows directly on the path in the message, hence the leading space. The last
    // two cases are a path at which no file was made and the directory itself.
    const struct {
        QString path;
        const char* why;
    } cases[] = {
        {fixturePath("import/picture.png"), " はﾃｷｽﾄではありません。"},
        {fixturePath("import/web-page.html"), " はﾌﾞｯｸﾏｰｸのﾌｧｲﾙでも OPML でもありません。"},
        {fixturePath("import/memo.txt"), " にはﾍﾟｰｼﾞのｱﾄﾞﾚｽがありません。"},
        {empty, " は空です"},
        {brokenOpml, " を OPML として読めません (4 行目: "},
        {dir.filePath(QStringLiteral("missing.html")), " を開けません"},
        {dir.path(), " はﾌｫﾙﾀﾞです。"},
    };
    for (const auto& c : cases) {
        const auto error = errorOf([&] { ReadPagesFile(c.path); });
        ASSERT_TRUE(error) << c.path.toStdString();
        EXPECT_TRUE(test::contains(*error, "ﾌｧｲﾙ " + c.path.toStdString() + c.why)) << *error;
    }
}

// A table holding `entries` pages, page<i> at http://list.example/<i>.
void fill(PageTable& table, int entries)
{
    // Counting from 1 puts page<i> on row i of an empty table. The address serves as update
    // address too.
    for (int i = 1; i <= entries; ++i) {
        const QString address = QStringLiteral("http://list.example/%1").arg(i);
        table.AddEntry(QStringLiteral("page%1").arg(i), address, address);
    }
}

QStringList verdicts(const ImportPlan& plan)
{
    // Indexed by the verdict's number, so the names must stand in the order of ImportVerdict's
    // values; a value added there needs its name here, or the index runs past the end.
    static const char* const names[] = {"Add", "OnList", "Repeated", "NotWeb", "NoRoom"};
    QStringList out;
    // Rows count from 1, so a listRow of 0 means no row and adds nothing: "OnList@1" against plain
    // "Add".
    for (const PlannedPage& p : plan.pages)
        out << QString::fromLatin1(names[int(p.verdict)]) +
                   (p.listRow ? QStringLiteral("@%1").arg(p.listRow) : QString());
    return out;
}

TEST(ImportPlan, PagesOnTheListRepeatedOrNoWebPagesAreLeftOut)
{
    PageTable table;
    table.AddEntry(QStringLiteral("既存"), QStringLiteral("https://www.example.jp/diary/"),
                   QStringLiteral("https://www.example.jp/diary/"));
    // Differs from the Chromium file's timetable page in the scheme alone, so that page must still
    // come out as Add.
    table.AddEntry(QStringLiteral("既存2"), QStringLiteral("http://rail.example.jp/timetable/"),
                   QStringLiteral("http://rail.example.jp/timetable/"));
    const ImportPlan firefox = PlanImport(table, ReadPagesFile(fixturePath("import/firefox-bookmarks.html")).pages);
    // The second OnList@1 is the diary address with #top: a fragment does not make another page.
    EXPECT_EQ(verdicts(firefox),
              QStringList({"OnList@1", "NotWeb", "Add", "Add", "OnList@1", "Add", "NotWeb", "Add", "NotWeb", "Add"}));
    // Planned against the same table as before. PlanImport has added nothing to it, so the pages
    // just planned from the Firefox file do not count as listed.
    const ImportPlan chromium = PlanImport(table, ReadPagesFile(fixturePath("import/chromium-bookmarks.html")).pages);
    // https and http are other pages; the case of scheme and host is not.
    EXPECT_EQ(verdicts(chromium), QStringList({"Add", "Add", "Repeated", "Add", "NotWeb", "Add"}));
    EXPECT_EQ(chromium.count(ImportVerdict::Add), 4);
    EXPECT_EQ(chromium.count(ImportVerdict::NotWeb), 1);
}

TEST(ImportPlan, WhatTheListFileCannotHoldIsMendedAndSaid)
{
    PageTable table;
    // The list file separates its fields with commas, so a comma in the title or the address would
    // shift what follows. In the title and the folder it becomes the full-width one, in the
    // address %2C; tab and line break become spaces, and the spaces around the address go.
    const ImportPlan plan = PlanImport(table, {{QStringLiteral("写真, 風景\tと\n海"),
                                                QStringLiteral(" https://a.example/x,y "),
                                                {},
                                                {QStringLiteral("旅,行")}}});
    const PlannedPage& p = plan.pages.first();
    EXPECT_EQ(p.page.title, QStringLiteral("写真， 風景 と 海"));
    EXPECT_EQ(p.page.address, QStringLiteral("https://a.example/x%2Cy"));
    // A page without an update address is checked at its own address.
    EXPECT_EQ(p.page.updateAddress, p.page.address);
    EXPECT_EQ(p.page.folders, QStringList{QStringLiteral("旅，行")});
    // Tells of the two commas replaced in title and address. The changed folder, the white space
    // and the filled-in update address are not reported.
    EXPECT_EQ(p.mended, QStringList({QStringLiteral("ﾀｲﾄﾙの「,」を「，」に"), QStringLiteral("URLの「,」を %2C に")}));
    // No refusal means the table would take the mended texts as they are.
    EXPECT_FALSE(table.refusalOf(p.page.title, p.page.address, p.page.updateAddress));

    // A Shift_JIS list has no emoji; the title keeps the rest.
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("url.dat"));
    test::writeBytes(list, QStringEncoder("Shift_JIS").encode(QStringLiteral("日記,,http://a/,http://a/\r\n")));
    PageTable cp932;
    cp932.LoadList(list);
    // The checks below mean something only for a CP932 list, since UTF-8 could hold the emoji; so
    // a list read as another encoding ends the test here.
    ASSERT_EQ(int(cp932.encoding()), int(FileEncoding::Cp932));
    const ImportPlan emoji =
        PlanImport(cp932, {{QStringLiteral("猫🐈の家"), QStringLiteral("https://neko.example/🐈"), {}, {}}});
    // The emoji is two UTF-16 units in a QString but must give a single question mark. In the
    // address its four UTF-8 bytes are percent-encoded instead, so the link still leads to the
    // same page.
    EXPECT_EQ(emoji.pages.first().page.title, QStringLiteral("猫?の家"));
    EXPECT_EQ(emoji.pages.first().page.address, QStringLiteral("https://neko.example/%F0%9F%90%88"));
    EXPECT_FALSE(cp932.refusalOf(emoji.pages.first().page.title, emoji.pages.first().page.address, {}));

    // What the file would hold in place of a character is what the list shows; an address keeps its
    // own characters, percent-encoded. No text may hold a noncharacter.
    const ImportPlan pound =
        PlanImport(cp932, {{QStringLiteral("£1 \uFFFFの本"), QStringLiteral("https://p.example/£"), {}, {}}});
    // Two spaces before の: the one that was there, and the one put in place of U+FFFF.
    EXPECT_EQ(pound.pages.first().page.title, QStringLiteral("￡1  の本"));
    EXPECT_EQ(pound.pages.first().page.address, QStringLiteral("https://p.example/%C2%A3"));
}

TEST(ImportPlan, OnlyWholeWebAddressesArePagesAndUpdateAddresses)
{
    PageTable table;
    const ImportPlan plan = PlanImport(
        table, {{QStringLiteral("相対"), QStringLiteral("0001"), {}, {}},
                {QStringLiteral("ﾎｽﾄなし"), QStringLiteral("http://"), {}, {}},
                {QStringLiteral("ﾌｨｰﾄﾞ"), QStringLiteral("https://f.example/"), QStringLiteral("feed.xml"), {}}});
    EXPECT_EQ(verdicts(plan), QStringList({"NotWeb", "NotWeb", "Add"}));
    EXPECT_EQ(plan.pages[2].page.updateAddress, QStringLiteral("https://f.example/"));
    // Unlike an update address left empty, one that was given and could not be used is reported
    // when the page's own address replaces it.
    EXPECT_EQ(plan.pages[2].mended, QStringList{QStringLiteral("Webﾍﾟｰｼﾞでない更新ﾍﾟｰｼﾞURLの代わりにURLを")});
}

// A bookmarks file of `n` pages in folders of 50, as a browser writes it.
QByteArray manyBookmarks(int n)
{
    QByteArray html = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; "
                      "charset=UTF-8\">\n<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n";
    for (int i = 0; i < n; ++i) {
        // At each multiple of 50 the folder before is closed and the next opened; at i = 0 there
        // is none to close. The last folder is closed after the loop, together with the outer
        // list. 400 pages give folders 0 to 7.
        if (i % 50 == 0)
            html += (i ? "    </DL><p>\n" : "") + QByteArray("    <DT><H3>フォルダ ") + QByteArray::number(i / 50) +
                    "</H3>\n    <DL><p>\n";
        html += "        <DT><A HREF=\"https://site" + QByteArray::number(i) +
                ".example/\" ADD_DATE=\"1700000000\">ページ " + QByteArray::number(i) + "</A>\n";
    }
    return html + "    </DL><p>\n</DL><p>\n";
}

TEST(ImportPlan, FourHundredBookmarksFillTheListToItsLastRowAndNoFurther)
{
    PageTable table;
    fill(table, 10);
    // The time limit further down covers reading, planning and adding together.
    const auto started = std::chrono::steady_clock::now();
    const PagesFile file = ReadPagesBytes(manyBookmarks(400), QStringLiteral("many.html"));
    const ImportPlan plan = PlanImport(table, file.pages);
    ASSERT_EQ(file.pages.size(), 400);
    EXPECT_EQ(file.pages[399].folders, QStringList{QStringLiteral("フォルダ 7")});
    // The table has 299 rows and 10 are taken, so 289 pages fit, indexes 0 to 288, and the other
    // 111 find no room.
    EXPECT_EQ(plan.count(ImportVerdict::Add), PageTable::kEntryRows - 10);
    EXPECT_EQ(plan.count(ImportVerdict::NoRoom), 400 - (PageTable::kEntryRows - 10));
    EXPECT_EQ(plan.pages[288].verdict, ImportVerdict::Add);
    EXPECT_EQ(plan.pages[289].verdict, ImportVerdict::NoRoom);

    QList<CandidatePage> toAdd;
    for (const PlannedPage& p : plan.pages) {
        // With `false` the title stays without its folder, as row 299 shows below.
        if (p.verdict == ImportVerdict::Add)
            toAdd << CandidatePage{TitleToAdd(p.page, false), p.page.address, p.page.updateAddress, {}};
    }
    // 11 is the row of the first page added, right after the ten already there.
    EXPECT_EQ(AddPages(table, toAdd), 11);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(table.entryCount(), PageTable::kEntryRows);
    // Ten rows and 289 pages: the page with index 288 lands on row 299, the last.
    EXPECT_EQ(table.Cell(PageTable::Title, 299), QStringLiteral("ページ 288"));
    // A full list takes nothing more, and says so before changing anything.
    const auto error = errorOf([&] { AddPages(table, {{QStringLiteral("t"), QStringLiteral("http://x/"), {}, {}}}); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(test::contains(*error, "299 件まで")) << *error;
}

TEST(ImportPlan, AddPagesIsAllOrNothingAndKeepsTheListFileFormat)
{
    QTemporaryDir dir;
    const QString list = dir.filePath(QStringLiteral("url.dat"));
    PageTable table;
    // Leaves two of the 299 rows free, so three pages are one too many. The first two would fit,
    // and the unchanged bytes prove that they were not added either.
    fill(table, 297);
    const QByteArray before = table.listFileBytes();
    const auto error = errorOf([&] {
        AddPages(table, {{QStringLiteral("a"), QStringLiteral("http://a/"), {}, {}},
                         {QStringLiteral("b"), QStringLiteral("http://b/"), {}, {}},
                         {QStringLiteral("c"), QStringLiteral("http://c/"), {}, {}}});
    });
    ASSERT_TRUE(error);
    EXPECT_TRUE(test::contains(*error, "あと 2 件しか追加できません")) << *error;
    EXPECT_EQ(table.listFileBytes(), before);
    // AddPages refuses a comma in a title where PlanImport would have mended it, so texts must be
    // mended before they get here.
    EXPECT_TRUE(errorOf([&] { AddPages(table, {{QStringLiteral("a,b"), QStringLiteral("http://a/"), {}, {}}}); }));
    EXPECT_EQ(table.listFileBytes(), before);

    // A comma is allowed in the update address, which is the last field of its line. The second
    // page has no update address and gets its own address written in that place.
    AddPages(table, {{QStringLiteral("ﾌｨｰﾄﾞ"), QStringLiteral("http://f/"), QStringLiteral("http://f/rss,1"), {}},
                     {QStringLiteral("ﾍﾟｰｼﾞ"), QStringLiteral("http://p/"), {}, {}}});
    table.SaveList(list);
    EXPECT_TRUE(test::readBytes(list).endsWith(
        QStringLiteral("ﾌｨｰﾄﾞ,,http://f/,http://f/rss,1\r\nﾍﾟｰｼﾞ,,http://p/,http://p/\r\n").toUtf8()));
}

TEST(ListForms, EachFormReadsBackTheListItWasWrittenFrom)
{
    PageTable table;
    // The marks and quotes need escaping in HTML and OPML, and the full-width space below must
    // survive where titles are trimmed or split at white space.
    table.AddEntry(QStringLiteral("日記 & <雑記> \"引用\""), QStringLiteral("https://a.example/d?x=1&y=2"),
                   QStringLiteral("https://a.example/d?x=1&y=2"));
    table.AddEntry(QStringLiteral("ﾌｨｰﾄﾞ"), QStringLiteral("https://b.example/"),
                   QStringLiteral("https://b.example/feed"));
    table.AddEntry(QStringLiteral("Tab\u3000全角"), QStringLiteral("http://c.example/パス"),
                   QStringLiteral("http://c.example/パス"));
    const QList<CandidatePage> pages = PagesOfTable(table);
    for (const ListForm form : {ListForm::Bookmarks, ListForm::Opml, ListForm::Text}) {
        const PagesFile back = ReadPagesBytes(PagesFileBytes(form, pages), QStringLiteral("back"));
        EXPECT_EQ(int(back.form), int(form));
        QList<CandidatePage> expected = pages;
        for (CandidatePage& p : expected) {
            // The table stores the page's address as its update address when there is no other.
            // The forms leave that repetition out, so it reads back as empty.
            if (p.updateAddress == p.address)
                p.updateAddress.clear();
        }
        EXPECT_EQ(pagesText(back.pages), pagesText(expected)) << int(form);
    }
}

TEST(ListForms, ATitleThatIsTheAddressIsNoTitleInAText)
{
    // Written without the title, the line holds two addresses parted by a tab. Reading takes the
    // first as the page and the second as the update address, so the pair is not mistaken for
    // title and address.
    const QByteArray text = PagesFileBytes(ListForm::Text, {{QStringLiteral("http://a.example/"),
                                                             QStringLiteral("http://a.example/"),
                                                             QStringLiteral("http://a.example/rss"),
                                                             {}}});
    EXPECT_EQ(text, "http://a.example/\thttp://a.example/rss\r\n");
    EXPECT_EQ(pagesText(ReadPagesBytes(text, QStringLiteral("t")).pages),
              QStringList{"|http://a.example/|http://a.example/rss|"});
}

TEST(ListForms, TheFormIsTheNamesEnd)
{
    // Capitals do not matter, but the dot does: "txt" alone has no ending and so no form.
    EXPECT_EQ(FormOfName(QStringLiteral("/a/b.HTML")), ListForm::Bookmarks);
    EXPECT_EQ(FormOfName(QStringLiteral("b.htm")), ListForm::Bookmarks);
    EXPECT_EQ(FormOfName(QStringLiteral("b.opml")), ListForm::Opml);
    EXPECT_EQ(FormOfName(QStringLiteral("b.txt")), ListForm::Text);
    EXPECT_EQ(FormOfName(QStringLiteral("b.dat")), std::nullopt);
    EXPECT_EQ(FormOfName(QStringLiteral("txt")), std::nullopt);
}

TEST(ListForms, ExportRefusesTheProgramsOwnFilesAndNamesOfNoForm)
{
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("url.dat"));
    test::writeBytes(own, "keep,,http://k/,http://k/\r\n");
    const QString ini = dir.filePath(QStringLiteral("koushin.ini"));
    test::writeBytes(ini, "[Main]\r\n");
    const QString linkToList = dir.filePath(QStringLiteral("list.txt"));
    ASSERT_TRUE(QFile::link(own, linkToList));
    PageTable table;
    fill(table, 2);
    const QString filesDir = dir.path() + u'/';
    // list.txt has the ending of a valid form, so only following the link to url.dat can refuse
    // it. The bare "url.dat" is taken relative to filesDir and must be recognised as the same
    // file.
    for (const QString& typed :
         {own, ini, linkToList, QStringLiteral("url.dat"), dir.filePath(QStringLiteral("out.csv"))}) {
        EXPECT_TRUE(errorOf([&] { ExportList(table, typed, filesDir, {own, ini}); })) << typed.toStdString();
    }
    // The refusal has to come before the file is opened for writing, which would already have
    // emptied it.
    EXPECT_EQ(test::readBytes(own), "keep,,http://k/,http://k/\r\n");
    EXPECT_EQ(test::readBytes(ini), "[Main]\r\n");
    // A relative name is completed with filesDir, and the full path written to is returned.
    EXPECT_EQ(ExportList(table, QStringLiteral("out.opml"), filesDir, {own, ini}),
              dir.filePath(QStringLiteral("out.opml")));
    EXPECT_EQ(ReadPagesFile(dir.filePath(QStringLiteral("out.opml"))).pages.size(), 2);
}

} // namespace
} // namespace koushin
