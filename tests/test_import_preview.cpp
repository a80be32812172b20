// The preview every import goes through, whatever the pages came from, under the offscreen platform.

#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include "exchange/ListForms.h"
#include "pages/PageTable.h"
#include "ui/ImportPreview.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace koushin {
namespace {

using test::fixturePath;

// Each row of the preview as "indent title|address|state|box", box being "x" picked, "-" not, " " none.
QStringList rowsOf(const ImportPreview& preview)
{
    QStringList rows;
    // A std::function rather than a plain lambda, because the walk calls itself by name. It takes
    // a parent before its children, so the rows come out in the order they are seen on screen.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        const QVariant box = item->data(ImportPreview::TitleColumn, Qt::CheckStateRole);
        // Validity has to be asked first: a row without a box gives an invalid variant, whose
        // toInt() is 0, the value of Qt::Unchecked, and would pass for an unpicked one. A partly
        // picked folder comes out as "~".
        const QString mark = !box.isValid()                        ? QStringLiteral(" ")
                             : box.toInt() == Qt::Checked          ? QStringLiteral("x")
                             : box.toInt() == Qt::PartiallyChecked ? QStringLiteral("~")
                                                                   : QStringLiteral("-");
        rows << QString(depth * 2, u' ') + item->text(ImportPreview::TitleColumn) + u'|' +
                    item->text(ImportPreview::AddressColumn) + u'|' + item->text(ImportPreview::VerdictColumn) + u'|' +
                    mark;
        for (int i = 0; i < item->childCount(); ++i)
            walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < preview.pageList->topLevelItemCount(); ++i)
        walk(preview.pageList->topLevelItem(i), 0);
    return rows;
}

// Searches all levels for an item whose whole title in the first column equals the name, and gives
// the first match, or nullptr if there is none.
QTreeWidgetItem* folderNamed(const ImportPreview& preview, const QString& name)
{
    const QList<QTreeWidgetItem*> found = preview.pageList->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
}

TEST(ImportPreview, ShowsEachPageInItsFolderWithWhatHappensToItAndTheCounts)
{
    test::LoopbackServer server;
    server.respond("/weather",
                   "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<title>東京の天気</title>");
    PageTable table;
    // Becomes row 1 of the list, which is the row named in the expected verdicts of the two diary
    // pages.
    table.AddEntry(QStringLiteral("日記"), QStringLiteral("https://www.example.jp/diary/"),
                   QStringLiteral("https://www.example.jp/diary/"));
    QList<CandidatePage> pages = ReadPagesFile(fixturePath("import/firefox-bookmarks.html")).pages;
    // The list holds pages only, without their folders, so index 5 is the sixth page of the file.
    // It is pointed at the local server so that its title can be fetched without leaving the
    // machine.
    pages[5].address = server.url("/weather"); // the bookmark without a title
    ImportPreview preview(table, pages, QStringLiteral("ﾌｧｲﾙ firefox-bookmarks.html"));
    // The constructor has already asked for the missing title, but the answer can come in only
    // through the event loop, which first runs in wait() below. The spy is therefore in time.
    QSignalSpy arrived(&preview, &ImportPreview::titleArrived);
    const QString weather = server.url("/weather");
    // A folder is fully picked although it holds pages that cannot be added: these do not make it
    // partly picked. The second diary entry differs from the listed address only by "#top" and
    // still counts as registered.
    EXPECT_EQ(
        rowsOf(preview),
        QStringList({
            "ブックマークツールバー|||x",
            "  日記 & 雑記 <毎日>|https://www.example.jp/diary/|登録済み (1 行目)|-",
            "  ﾀｲﾄﾙを表示|javascript:(function(){alert(document.title)})()|Webﾍﾟｰｼﾞではありません|-",
            "  ニュース|||x",
            "    Example News， World & Local|https://news.example.com/|追加 (直しました: ﾀｲﾄﾙの「,」を「，」に)|x",
            "    地域|||x",
            "      町からのお知らせ|http://town.example.jp/oshirase.html|追加|x",
            "      日記 (もう一度)|https://www.example.jp/diary/#top|登録済み (1 行目)|-",
            "    (ﾀｲﾄﾙを取得しています…)|" + weather + "|追加|x",
            "最近付けたタグ|place:parent=toolbar_____&sort=12|Webﾍﾟｰｼﾞではありません|-",
            "Blog “quoted” あ|https://blog.example.net/feed.xml|追加|x",
            "他のブックマーク|||x",
            "  手元のメモ|file:///home/you/memo.html|Webﾍﾟｰｼﾞではありません|-",
            "  お店の新着|https://shop.example.co.jp/item?id=1&ref=bm|追加|x",
        }));
    // Folders are not counted: 5 to add, 2 registered and 3 that are no web pages make the 10, and
    // the corrected one is among the 5. Only the beginning is compared here; once no title is
    // pending, the text is compared whole.
    EXPECT_TRUE(preview.countsLabel->text().startsWith(QStringLiteral(
        "追加するﾍﾟｰｼﾞ 5 件 (全 10 件)、登録済み 2 件、Webﾍﾟｰｼﾞでないもの 3 件、ﾘｽﾄﾌｧｲﾙに書けるよう直したもの 1 件\n"
        "ﾀｲﾄﾙを取得しています (残り 1 件)")))
        << preview.countsLabel->text().toStdString();
    // Fatal on failure, since the checks that follow rely on the fetched title.
    ASSERT_TRUE(arrived.wait(5000));
    EXPECT_EQ(preview.titlesPending(), 0);
    EXPECT_EQ(preview.pageList->findItems(QStringLiteral("東京の天気"), Qt::MatchExactly | Qt::MatchRecursive).size(),
              1);

    // A folder's box takes all its pages at once; those left out stay out.
    folderNamed(preview, QStringLiteral("ニュース"))->setCheckState(ImportPreview::TitleColumn, Qt::Unchecked);
    QStringList titles;
    for (const CandidatePage& p : preview.chosen())
        titles << p.title;
    EXPECT_EQ(titles, QStringList({"Blog “quoted” あ", "お店の新着"}));
    EXPECT_EQ(preview.countsLabel->text(),
              QStringLiteral("追加するﾍﾟｰｼﾞ 2 件 (全 10 件)、登録済み 2 件、Webﾍﾟｰｼﾞでないもの 3 "
                             "件、ﾘｽﾄﾌｧｲﾙに書けるよう直したもの 1 件"));
    // Picking the outer folder brings those three back, but neither the registered diary pages nor
    // the javascript: address.
    folderNamed(preview, QStringLiteral("ブックマークツールバー"))
        ->setCheckState(ImportPreview::TitleColumn, Qt::Checked);
    // From here on chosen() puts the folder path before each title, joined by " / ". A page
    // outside any folder keeps its bare title, as the blog does.
    preview.foldersCheck->setChecked(true);
    QStringList withFolders;
    for (const CandidatePage& p : preview.chosen())
        withFolders << p.title + u'|' + p.updateAddress;
    // The blog's update address is atom.xml, while its row above shows feed.xml: the two addresses
    // of a page are separate and need not agree.
    EXPECT_EQ(withFolders,
              QStringList({
                  "ブックマークツールバー / ニュース / Example News， World & Local|https://news.example.com/",
                  "ブックマークツールバー / ニュース / 地域 / 町からのお知らせ|http://town.example.jp/oshirase.html",
                  "ブックマークツールバー / ニュース / 東京の天気|" + weather,
                  "Blog “quoted” あ|https://blog.example.net/atom.xml",
                  "他のブックマーク / お店の新着|https://shop.example.co.jp/item?id=1&ref=bm",
              }));
}

TEST(ImportPreview, NothingPickedNothingToConfirmAndAFlatListHasNoFolderChoice)
{
    PageTable table;
    // The file's one page without a title is on the list already: no title is fetched for it.
    table.AddEntry(QStringLiteral("日記"), QStringLiteral("https://www.example.jp/diary/"),
                   QStringLiteral("https://www.example.jp/diary/"));
    ImportPreview preview(table, ReadPagesFile(fixturePath("import/addresses-utf8.txt")).pages,
                          QStringLiteral("貼り付け"));
    // isHidden() tells whether the box itself was hidden. isVisible() would be false in any case
    // here, as the preview is never shown.
    EXPECT_TRUE(preview.foldersCheck->isHidden());
    EXPECT_TRUE(preview.okButton->isEnabled());
    for (int i = 0; i < preview.pageList->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = preview.pageList->topLevelItem(i);
        // Rows without a box are skipped, because setCheckState() would give them one.
        if (item->data(ImportPreview::TitleColumn, Qt::CheckStateRole).isValid())
            item->setCheckState(ImportPreview::TitleColumn, Qt::Unchecked);
    }
    EXPECT_FALSE(preview.okButton->isEnabled());
    EXPECT_TRUE(preview.chosen().isEmpty());
}

TEST(ImportPreview, PagesBeyondTheListsRowsAreMarkedAndLeftOut)
{
    PageTable table;
    // Fills the list up to its last free row, so that of the two pages below the first still fits
    // and the second does not.
    for (int i = 1; i <= PageTable::kEntryRows - 1; ++i)
        table.AddEntry(QStringLiteral("p%1").arg(i), QStringLiteral("http://l/%1").arg(i),
                       QStringLiteral("http://l/%1").arg(i));
    ImportPreview preview(table,
                          {{QStringLiteral("a"), QStringLiteral("http://a/"), {}, {}},
                           {QStringLiteral("b"), QStringLiteral("http://b/"), {}, {}}},
                          QString());
    // The expected texts spell out 299, so they have to be changed along with the limit. The page
    // over it has a box that is not picked.
    EXPECT_EQ(rowsOf(preview), QStringList({"a|http://a/|追加|x", "b|http://b/|299 件を超えるため追加できません|-"}));
    // Kinds with no pages are left out of the text: nothing here about registered or non-web
    // pages, unlike in the first test.
    EXPECT_EQ(preview.countsLabel->text(), QStringLiteral("追加するﾍﾟｰｼﾞ 1 件 (全 2 件)、299 件を超える 1 件"));
    EXPECT_EQ(preview.chosen().size(), 1);
}

} // namespace
} // namespace koushin
