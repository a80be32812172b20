// The pages a drop or a paste carries, read from the forms browsers and other programs give them in.

#include "QtPrinters.h"

#include "ui/DroppedPages.h"

#include <QMimeData>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace koushin {

void PrintTo(const CandidatePage& page, std::ostream* os)
{
    *os << "{" << page.title.toStdString() << " | " << page.address.toStdString() << "}";
}

namespace {

QByteArray utf16(const QString& text, QStringConverter::Encoding encoding = QStringConverter::Utf16LE)
{
    return QStringEncoder(encoding).encode(text);
}

CandidatePage page(const QString& title, const QString& address)
{
    CandidatePage page;
    page.title = title;
    page.address = address;
    return page;
}

struct Drop {
    const char* name;
    std::function<void(QMimeData&)> fill;
    QList<CandidatePage> pages;
};

void PrintTo(const Drop& drop, std::ostream* os)
{
    *os << drop.name;
}

class Dropped : public testing::TestWithParam<Drop> {};

TEST_P(Dropped, CarriesItsPagesWithTheirTitles)
{
    QMimeData data;
    GetParam().fill(data);
    EXPECT_TRUE(MayCarryPages(data));
    EXPECT_EQ(PagesOfMime(data), GetParam().pages);
}

const QString kNews = QStringLiteral("https://news.example.jp/地域/?a=1&b=2");

INSTANTIATE_TEST_SUITE_P(
    Forms, Dropped,
    testing::Values(
        // A link from Firefox: its own form first, in UTF-16 without a mark, among the others.
        Drop{"FirefoxLink",
             [](QMimeData& d) {
                 d.setData("text/x-moz-url", utf16(kNews + "\nニュース｜地域 - Example"));
                 d.setData("text/uri-list", kNews.toUtf8() + "\r\n");
                 d.setHtml("<a href=\"" + kNews + "\">ニュース</a>");
                 d.setText(kNews);
             },
             {page("ニュース｜地域 - Example", kNews)}},
        // Several tabs dragged from Firefox's tab bar: one pair each.
        Drop{"FirefoxTabs",
             [](QMimeData& d) {
                 d.setData("text/x-moz-url",
                           utf16("https://a.example/\nA\nhttps://b.example/\n  B  page \nhttps://c.example/\nC"));
             },
             {page("A", "https://a.example/"), page("B page", "https://b.example/"), page("C", "https://c.example/")}},
        // Chromium gives the address as the title of a link it knows no text for.
        Drop{"ChromiumUntitled",
             [](QMimeData& d) {
                 d.setData("text/x-moz-url", utf16("https://a.example/x\nhttps://a.example/x"));
                 d.setData("_NETSCAPE_URL", "https://a.example/x\nhttps://a.example/x");
             },
             {page("", "https://a.example/x")}},
        Drop{"MarkedBigEndian",
             [](QMimeData& d) {
                 d.setData("text/x-moz-url",
                           QByteArray("\xFE\xFF") + utf16("https://a.example/\n日記", QStringConverter::Utf16BE));
             },
             {page("日記", "https://a.example/")}},
        Drop{"Utf8WithANul",
             [](QMimeData& d) { d.setData("text/x-moz-url", QByteArray("https://a.example/\n日記") + '\0'); },
             {page("日記", "https://a.example/")}},
        Drop{"NetscapeUrlOnly",
             [](QMimeData& d) { d.setData("_NETSCAPE_URL", "https://a.example/\r\nA page"); },
             {page("A page", "https://a.example/")}},
        // A selection holding several links: their texts, entities read, markup inside them dropped;
        // a link relative to a page it no longer has is none.
        Drop{"HtmlSelection",
             [](QMimeData& d) {
                 d.setHtml("<p>See <a href=\"https://a.example/?x=1&amp;y=2\">Tom &amp; <b>Jerry</b></a> and "
                           "<a href=\"/relative\">this</a>, or <a href='https://b.example/'><img src=x>B</a>.</p>");
                 d.setText("See Tom & Jerry and this, or B.");
             },
             {page("Tom & Jerry", "https://a.example/?x=1&y=2"), page("B", "https://b.example/")}},
        // What Qt offers for a drag of its own: text/x-moz-url made of the first address alone, beside
        // the whole list and the titles in another form.
        Drop{"QtProgram",
             [](QMimeData& d) {
                 d.setData("text/x-moz-url", utf16("https://a.example/\n"));
                 d.setData("text/uri-list", "https://a.example/\r\nhttps://b.example/\r\n");
                 d.setData("_NETSCAPE_URL", "https://a.example/\nA page\nhttps://b.example/\nB page");
             },
             {page("A page", "https://a.example/"), page("B page", "https://b.example/")}},
        Drop{"TitlesFromTheHtml",
             [](QMimeData& d) {
                 d.setData("text/uri-list", "https://a.example/\r\nhttps://b.example/\r\n");
                 d.setHtml("<a href='https://b.example/'>B page</a>");
             },
             {page("", "https://a.example/"), page("B page", "https://b.example/")}},
        // A file manager's files and a program's list of addresses, comments and all.
        Drop{"UriList",
             [](QMimeData& d) {
                 d.setData("text/uri-list", "# two pages\r\nhttps://a.example/\r\nfile:///home/me/bookmarks.html\r\n");
             },
             {page("", "https://a.example/"), page("", "file:///home/me/bookmarks.html")}},
        // Pasted lines: addresses, with a title either side of a tab or a comma; the rest passed over.
        Drop{"PlainLines",
             [](QMimeData& d) {
                 d.setText("https://a.example/\r\nB page\thttps://b.example/\n"
                           "https://c.example/,C page\nnot an address\n\nwww.d.example.jp\n");
             },
             {page("", "https://a.example/"), page("B page", "https://b.example/"),
              page("C page", "https://c.example/"), page("", "www.d.example.jp")}}),
    [](const testing::TestParamInfo<Drop>& info) { return std::string(info.param.name); });

TEST(DroppedNothing, NoAddressNoPages)
{
    QMimeData image;
    image.setData("image/png", "\x89PNG");
    EXPECT_FALSE(MayCarryPages(image));
    EXPECT_TRUE(PagesOfMime(image).isEmpty());

    QMimeData words;
    words.setText("just some words\nand more");
    EXPECT_TRUE(MayCarryPages(words)); // known only once read
    EXPECT_TRUE(PagesOfMime(words).isEmpty());

    QMimeData empty;
    empty.setData("text/x-moz-url", QByteArray());
    empty.setHtml("<p>no links</p>");
    EXPECT_TRUE(PagesOfMime(empty).isEmpty());
}

} // namespace
} // namespace koushin
