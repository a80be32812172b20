// How a page's body is read for its text: the charset, what is left out, and the shapes of noise.

#include "QtPrinters.h"

#include "check/PageText.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

namespace koushin {
namespace {

// Encodes sample text into the bytes a server would send. Names beyond Qt's built-in Unicode and
// Latin-1 encodings, such as Shift_JIS and EUC-JP, depend on the codecs Qt was built with. The
// encoder is a local, so the result is turned into a QByteArray before it goes away.
QByteArray encoded(const char* charset, const QString& text)
{
    QStringEncoder encoder(charset);
    return encoder.encode(text);
}

// Walks down the order of precedence, one row to a step. CharsetOf gives the name alone, and
// ReadPageText must then decode the same body with it, so a right name with a wrong decoding still
// fails.
TEST(PageText, TheCharsetComesFromTheFieldThenTheMetaThenTheByteOrderMark)
{
    const QString japanese = QStringLiteral("更新日時のお知らせ");
    // The expected charset keeps the spelling it was found in: 'euc-jp' in a meta stays in lower
    // case. In the first row the meta says EUC-JP while the bytes are Shift_JIS, so the text comes
    // out right only if the field wins.
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray contentType;
        QByteArray charset;
    } const cases[] = {
        {"field over meta", "<meta charset=\"EUC-JP\">" + encoded("Shift_JIS", japanese),
         "text/html; charset=Shift_JIS", "Shift_JIS"},
        {"quoted field", encoded("EUC-JP", japanese), "text/html; charset=\"EUC-JP\"", "EUC-JP"},
        {"meta charset", "<meta charset='euc-jp'>" + encoded("EUC-JP", japanese), "text/html", "euc-jp"},
        {"meta http-equiv",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=Shift_JIS\">" + encoded("Shift_JIS", japanese),
         "text/html", "Shift_JIS"},
        {"byte order mark", "\xEF\xBB\xBF" + japanese.toUtf8(), "text/html", "UTF-8"},
        {"an unknown name is passed over", "\xEF\xBB\xBF" + japanese.toUtf8(), "text/html; charset=klingon", "UTF-8"},
        {"valid UTF-8 without a word", japanese.toUtf8(), "text/html", "UTF-8"},
        {"anything else is CP932", encoded("Shift_JIS", japanese), "text/html", "windows-31j"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CharsetOf(c.body, c.contentType), c.charset);
        const PageText page = ReadPageText(c.body, c.contentType);
        ASSERT_TRUE(page.text);
        // Containment is enough here, because this test is about decoding. How a body is cut into
        // pieces is compared exactly in the tests below.
        EXPECT_TRUE(page.pieces.join(u' ').contains(japanese)) << page.pieces.join(u'|').toStdString();
    }
}

TEST(PageText, OnlyTheTextAReaderSeesIsKept)
{
    // Each oddity guards a rule. The '>' inside the quoted data-token must not end the tag, the
    // <p> inside the script must not count as text, and <scripts> must not be taken for <script>,
    // or "kept" would be lost. &#12354; is あ and &#x3044; is い. The run of U+3000, space and tab
    // shrinks to single spaces.
    const QByteArray body =
        "<!DOCTYPE html><html><head><title>題</title>\n"
        "<script type=\"text/javascript\">var t = '<p>1234</p>';</script>\n"
        "<style>p { color: red }</style></head>\n"
        "<body><!-- made at 12:00 --><p class=\"a\" data-token='x>y'>本文&amp;&#12354;&#x3044;</p>\n"
        "<input type=hidden value=\"secret\">  二行目\u3000 の\t文  \n"
        "<scripts>kept</scripts></body></html>";
    const PageText page = ReadPageText(body, "text/html; charset=utf-8");
    ASSERT_TRUE(page.text);
    EXPECT_EQ(page.pieces, (QStringList{QStringLiteral("題"), QStringLiteral("本文&あい"),
                                        QStringLiteral("二行目 の 文"), QStringLiteral("kept")}));
}

TEST(PageText, PlainTextIsReadByLinesAndAnythingElseByItsBytes)
{
    // Tags are plain characters in text/plain, so "<b>" stays. The blank line yields no piece, and
    // the spaces around "d" are trimmed.
    const PageText plain = ReadPageText("a <b> c\r\n\r\n  d  \n", "text/plain");
    ASSERT_TRUE(plain.text);
    EXPECT_EQ(plain.pieces, (QStringList{QStringLiteral("a <b> c"), QStringLiteral("d")}));

    // The length is given because the literal holds NULs: without it the array would end at the
    // first one, after 8 of the 16 bytes.
    const QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    // With image/png the type rules text out. With an empty type it is the NUL near the start that
    // does.
    for (const QByteArray& type : {QByteArray("image/png"), QByteArray()}) {
        const PageText picture = ReadPageText(png, type);
        EXPECT_FALSE(picture.text) << type.constData();
        // A body that is not text is known by a digest of 64 characters. One byte more must give
        // another digest, or a changed picture would go unnoticed.
        EXPECT_EQ(picture.bytesDigest.size(), 64);
        EXPECT_NE(picture.bytesDigest, ReadPageText(png + "x", type).bytesDigest);
    }
}

// The type and its charset whatever their case; a charset named late in a long head; feeds (+xml)
// read as markup, and a body without a type as text unless it holds a NUL near its start.
TEST(PageText, TypesAndCharsetsAsServersWriteThem)
{
    const QString japanese = QStringLiteral("更新日時のお知らせ");
    // The 3000 spaces sit inside a style element, so they push the meta past the first kilobyte
    // without adding a piece of text.
    const QByteArray longHead = "<html><head><title>t</title><style>" + QByteArray(3000, ' ') + "</style>";
    // Unlike the first table, this one compares the pieces exactly, so a row fails on a stray
    // piece or a wrong split as well as on a wrong charset.
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray contentType;
        QByteArray charset;
        QStringList pieces;
    } const cases[] = {
        {"upper-case type and Charset",
         "<p>" + encoded("Shift_JIS", japanese) + "</p>",
         "TEXT/HTML; Charset=Shift_JIS",
         "Shift_JIS",
         {japanese}},
        {"a quoted CHARSET", encoded("EUC-JP", japanese), "Text/Plain; CHARSET=\"EUC-JP\"", "EUC-JP", {japanese}},
        {"a meta charset past the first kilobyte",
         longHead + "<meta charset=\"EUC-JP\"></head><body>" + encoded("EUC-JP", japanese) + "</body>",
         "text/html",
         "EUC-JP",
         {QStringLiteral("t"), japanese}},
        {"an RSS feed",
         "<?xml version=\"1.0\"?><rss><channel><title>日記</title><item>第3章</item></channel></rss>",
         "application/rss+xml; charset=utf-8",
         "utf-8",
         {QStringLiteral("日記"), QStringLiteral("第3章")}},
        {"an Atom feed",
         "<feed><entry><title>a &lt; b</title></entry></feed>",
         "application/atom+xml",
         "UTF-8",
         {QStringLiteral("a < b")}},
        {"lines ended by CR alone",
         "one\rtwo\r\rthree",
         "text/plain",
         "UTF-8",
         {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}},
        {"no character zero",
         "<p>a&#0;b &#x0; &#1114112; &#65;</p>",
         "text/html",
         "UTF-8",
         {QStringLiteral("a&#0;b &#x0; &#1114112; A")}},
        {"no type: text",
         "plain words\nsecond line",
         {},
         "UTF-8",
         {QStringLiteral("plain words"), QStringLiteral("second line")}},
        {"no type, not markup: its tags are text", "a <b> c", {}, "UTF-8", {QStringLiteral("a <b> c")}},
        {"no type, markup", "  <p>a</p><p>b</p>", {}, "UTF-8", {QStringLiteral("a"), QStringLiteral("b")}},
        {"any text/ type", "a <b> c\nd", "text/csv", "UTF-8", {QStringLiteral("a <b> c"), QStringLiteral("d")}},
        {"a JSON feed",
         "{\"title\": \"日記\"}",
         "application/feed+json",
         "UTF-8",
         {QStringLiteral("{\"title\": \"日記\"}")}},
        {"UTF-16 little-endian by its mark",
         QByteArray("\xFF\xFE", 2) + encoded("UTF-16LE", japanese),
         "text/plain",
         "UTF-16LE",
         {japanese}},
        {"UTF-16 big-endian by its mark",
         QByteArray("\xFE\xFF", 2) + encoded("UTF-16BE", japanese),
         "text/plain",
         "UTF-16BE",
         {japanese}},
        {"a byte order mark before the markup", "\xEF\xBB\xBF<p>x</p>", "text/html", "UTF-8", {QStringLiteral("x")}},
        {"references in upper and lower case",
         "<p>&#X41;&#x42;&#67;</p>",
         "text/html",
         "UTF-8",
         {QStringLiteral("ABC")}},
        {"a script never closed hides the rest",
         "<p>a</p><script>var b = '<p>c</p>';",
         "text/html",
         "UTF-8",
         {QStringLiteral("a")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CharsetOf(c.body, c.contentType), c.charset);
        const PageText page = ReadPageText(c.body, c.contentType);
        ASSERT_TRUE(page.text);
        EXPECT_EQ(page.pieces, c.pieces);
    }
    // Past where a charset is looked for, the bytes alone tell.
    const QByteArray tooLate =
        "<html><head>" + QByteArray(9000, ' ') + "<meta charset=\"EUC-JP\">" + encoded("EUC-JP", japanese);
    // The 9000 spaces put the meta out of reach. The EUC-JP bytes are not valid UTF-8, so the last
    // resort is named although it is not what the body was written in.
    EXPECT_EQ(CharsetOf(tooLate, "text/html"), "windows-31j");

    // Without a type, a NUL anywhere in the first 4 KB makes bytes of it, not only at its very start.
    for (const qsizetype at : {qsizetype(0), qsizetype(20), qsizetype(4000)}) {
        // Everything but the one NUL is the letter a, so that byte alone decides. The last place
        // tried, 4000, is still below 4096.
        QByteArray body(5000, 'a');
        body[at] = '\0';
        EXPECT_FALSE(ReadPageText(body, {}).text) << at;
    }
    // At 4500 the NUL lies past the first 4096 bytes, so it is not looked at and the body stays
    // text.
    QByteArray lateNul(5000, 'a');
    lateNul[4500] = '\0';
    EXPECT_TRUE(ReadPageText(lateNul, {}).text);
}

// Each piece's place is the path of the elements open around it, as a browser would have them open:
// names in lower case, a paragraph closed by a block, an element closed by "/>" never opened.
TEST(PageText, APlaceIsThePathOfTheElementsAroundThePiece)
{
    // The markup leaves its closing tags out on purpose. <div> closes the paragraph holding b,
    // <br> holds nothing and so opens nothing, and the second <li> closes the first.
    const PageText page =
        ReadPageText("<P>a</P><p>b<div>c</div><br>d<div/>e<ul><li>f<li>g</ul>", "text/html; charset=utf-8");
    ASSERT_TRUE(page.text);
    EXPECT_EQ(page.pieces, (QStringList{"a", "b", "c", "d", "e", "f", "g"}));
    // Elements are numbered by name among their siblings and text by its order in the parent. So d
    // and e, both outside any element, are text()[1] and text()[2]; had <div/> been opened, e
    // would have landed in a div[2].
    EXPECT_EQ(page.places, (QStringList{"p[1]/text()[1]", "p[2]/text()[1]", "div[1]/text()[1]", "text()[1]",
                                        "text()[2]", "ul[1]/li[1]/text()[1]", "ul[1]/li[2]/text()[1]"}));
}

} // namespace
} // namespace koushin
