// What changed between a page's version before and its current one, as the user is shown it.

#include "QtPrinters.h"

#include "check/TextChanges.h"

#include <QStringEncoder>

#include <gtest/gtest.h>

namespace koushin {
namespace {

using Kind = ChangedPiece::Kind;

// The version before is dated an hour earlier, 20:00 in Japan, so the pages below that print 現在
// 20:00 and then 現在 21:00 show the very times at which they are taken to have been seen.
constexpr qint64 kSeen = 1799064000; // 21:00 in Japan

// Gives the history the tests compare. Both pages are read with the one type, so their bytes must
// be in the charset it names; the default expects UTF-8.
KeptText versions(const QByteArray& before, const QByteArray& after,
                  const QByteArray& type = "text/html; charset=utf-8")
{
    KeptText kept;
    // The older page has to stand as the current version first, since TakeVersion is handed only
    // the newer one and the older must already be in place to be compared with it.
    kept.current = TextVersion::Of(ReadPageText(before, type), kSeen - 3600);
    TakeVersion(kept, TextVersion::Of(ReadPageText(after, type), kSeen), true);
    return kept;
}

// The heading is the same on both sides and so drops out of a comparison, unless the page after is
// empty: then it is reported as removed too. With an empty body, what the other page adds is all
// that differs.
QByteArray page(const QByteArray& body)
{
    return "<html><body><h1>日記</h1>" + body + "</body></html>";
}

// A change as a line: "+after", "-before", "~before => after [gone words] [new words]".
QString shown(const ChangedPiece& c)
{
    // Cuts the marked words out of the text by their spans. Two spans come out as "x|y" and one
    // span over both as "x y", so an expected line also tells how the marks are divided; no marks
    // at all give empty brackets.
    auto words = [](const QString& s, const QList<TextSpan>& spans) {
        QStringList w;
        for (const TextSpan& t : spans)
            w << s.mid(t.start, t.length);
        return w.join(u'|');
    };
    switch (c.kind) {
    case Kind::Added:
        return u'+' + c.after;
    case Kind::Removed:
        return u'-' + c.before;
    case Kind::Changed:
        return u'~' + c.before + QStringLiteral(" => ") + c.after + QStringLiteral(" [") +
               words(c.before, c.beforeWords) + QStringLiteral("] [") + words(c.after, c.afterWords) + u']';
    }
    // A kind without a case above becomes an empty line, which still counts in the list from
    // shownAll and so cannot pass for no change.
    return {};
}

// Keeps the order WhatChanged returns, so comparing the whole list checks the order and the number
// of pieces as well as their words.
QStringList shownAll(const KeptText& kept)
{
    QStringList lines;
    for (const ChangedPiece& c : WhatChanged(kept))
        lines << shown(c);
    return lines;
}

TEST(TextChanges, WhatChangedInPageOrder)
{
    // In the price case only the digit before the comma is marked, 1 against 2, because 980 is a
    // word of its own that both share; the minutes and the clock differ too but must not be
    // listed. In the list case c moves to the front and d is new, and only d counts as a change.
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
        QStringList shown;
    } cases[] = {
        {"a line added",
         page("<p>一日目</p><p>三日目</p>"),
         page("<p>一日目</p><p>二日目</p><p>三日目</p>"),
         {"+二日目"}},
        {"a line added at the end", page("<p>一日目</p>"), page("<p>一日目</p><p>二日目</p>"), {"+二日目"}},
        {"a line removed", page("<p>一日目</p><p>二日目</p>"), page("<p>一日目</p>"), {"-二日目"}},
        {"a word changed in a long line",
         page("<p>The quick brown fox jumps over the lazy dog and runs far away into the woods</p>"),
         page("<p>The quick red fox jumps over the lazy dog and runs far away into the woods</p>"),
         {"~The quick brown fox jumps over the lazy dog and runs far away into the woods => "
          "The quick red fox jumps over the lazy dog and runs far away into the woods [brown] [red]"}},
        {"a price among running times",
         page("<p>価格 ¥1,980</p><p>3分前</p><p>現在 20:00</p>"),
         page("<p>価格 ¥2,980</p><p>1時間前</p><p>現在 21:00</p>"),
         {"~価格 ¥1,980 => 価格 ¥2,980 [1] [2]"}},
        {"a list in another order and one item more",
         page("<ul><li>a<li>b<li>c</ul>"),
         page("<ul><li>c<li>a<li>b<li>d</ul>"),
         {"+d"}},
        {"a page that became empty", page("<p>一日目</p>"), "", {"-日記", "-一日目"}},
        {"nothing", page("<p>一日目</p>"), page("<p>一日目</p>"), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shownAll(versions(c.before, c.after)), c.shown) << c.name;
}

// What `koushin /s --changes` prints for each kind of version: the same pieces, as lines.
TEST(TextChanges, TheUnattendedRunSaysTheSameInLines)
{
    // The literals are UTF-8, so the cases below put the whole page together first, decode it, and
    // encode it anew; encoding the body alone would leave the heading in another charset.
    QStringEncoder sjis("Shift_JIS"), euc("EUC-JP");
    const QByteArray japanese = "<p>本日の特価 ｺｰﾋｰ 298円</p>", japaneseAfter = "<p>本日の特価 ｺｰﾋｰ 398円</p>";
    QByteArray longLine = "<p>", longAfter = "<p>";
    // The two lines differ only at word30, which begins at letter 200 (ten words of 6 letters with
    // their space, then twenty of 7). The cut at 120 letters comes before that, in the middle of
    // word18, so both sides of the expected line read alike.
    for (int i = 0; i < 60; ++i) {
        longLine += "word" + QByteArray::number(i) + " ";
        longAfter += (i == 30 ? QByteArray("changed ") : "word" + QByteArray::number(i) + " ");
    }
    const struct {
        const char* name;
        KeptText kept;
        QStringList lines;
    } cases[] = {
        {"a line added", versions(page("<p>一日目</p>"), page("<p>一日目</p><p>二日目</p>")), {"追加: 二日目"}},
        {"a line removed", versions(page("<p>一日目</p><p>二日目</p>"), page("<p>一日目</p>")), {"削除: 二日目"}},
        {"a line changed",
         versions(page("<p>価格 ¥1,980</p>"), page("<p>価格 ¥2,980</p>")),
         {"変更: 価格 ¥1,980 → 価格 ¥2,980"}},
        {"a word changed in a long line",
         versions(longLine + "</p>", longAfter + "</p>"),
         {"変更: " + QString::fromLatin1(longLine.mid(3, 120)) + "… → " + QString::fromLatin1(longAfter.mid(3, 120)) +
          "…"}},
        {"numbers changed among running times",
         versions(page("<p>在庫 3 個</p><p>3分前</p>"), page("<p>在庫 2 個</p><p>1時間前</p>")),
         {"変更: 在庫 3 個 → 在庫 2 個"}},
        {"Shift_JIS",
         versions(sjis.encode(QString::fromUtf8(page(japanese))), sjis.encode(QString::fromUtf8(page(japaneseAfter))),
                  "text/html; charset=Shift_JIS"),
         {"変更: 本日の特価 ｺｰﾋｰ 298円 → 本日の特価 ｺｰﾋｰ 398円"}},
        {"EUC-JP",
         versions(euc.encode(QString::fromUtf8(page(japanese))), euc.encode(QString::fromUtf8(page(japaneseAfter))),
                  "text/html; charset=EUC-JP"),
         {"変更: 本日の特価 ｺｰﾋｰ 298円 → 本日の特価 ｺｰﾋｰ 398円"}},
        {"a page that became empty", versions(page("<p>一日目</p>"), ""), {"削除: 日記", "削除: 一日目"}},
        {"no version before",
         [] {
             // Only the current version is set and TakeVersion is not called, so there is nothing
             // to compare with. ChangeLines must say so, as an empty list would read as no change.
             KeptText first;
             first.current = TextVersion::Of(ReadPageText(page("<p>一日目</p>"), "text/html"), kSeen);
             return first;
         }(),
         {"(前の版の本文がないため、変わったところは示せません)"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChangeLines(c.kept), c.lines) << c.name;
    // At most five lines, then how many more.
    QByteArray many;
    // Eight additions against a page with the heading alone: five are printed and the sixth line
    // counts the other 8 - 5 = 3.
    for (int i = 0; i < 8; ++i)
        many += "<p>お知らせ " + QByteArray::number(i) + "</p>";
    const QStringList bounded = ChangeLines(versions(page({}), page(many)));
    // Stops the test here on a wrong size, because last() below needs a list that is not empty.
    ASSERT_EQ(bounded.size(), 6);
    EXPECT_EQ(bounded.last(), QStringLiteral("ほか 3 件"));
    // The marked word is just the 2, but the text runs on from there to the end of the piece,
    // hence 2,980.
    EXPECT_EQ(FirstChangedWords(versions(page("<p>価格 ¥1,980</p>"), page("<p>価格 ¥2,980</p>"))),
              QStringLiteral("2,980"));
}

// The first changed words, as a notice names them: an addition as it stands, a change from its first
// changed word, a removal said to be one; and lines cut only past their length.
TEST(TextChanges, TheFirstWordsAndTheLinesAtTheirBounds)
{
    // The first piece in page order decides: 新着 stands above the price, so the changed price is
    // not named. Identical versions have no first piece and give an empty text.
    const struct {
        const char* name;
        KeptText kept;
        QString first;
    } cases[] = {
        {"a piece added before one changed",
         versions(page("<p>価格 ¥1,980</p>"), page("<p>新着</p><p>価格 ¥2,980</p>")), QStringLiteral("新着")},
        {"only a piece removed", versions(page("<p>一日目</p><p>二日目</p>"), page("<p>一日目</p>")),
         QStringLiteral("削除: 二日目")},
        {"the same bytes", versions("\x89PNG\r\n", "\x89PNG\r\n", "image/png"), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstChangedWords(c.kept), c.first) << c.name;
    EXPECT_EQ(ChangeLines(versions("\x89PNG\r\n", "\x89PNG\r\n", "image/png")), QStringList{});
    // One more byte makes the data differ, but there is no text to quote from it, so a fixed
    // phrase stands for the change.
    EXPECT_EQ(ChangeLines(versions("\x89PNG\r\n", "\x89PNG\r\n!", "image/png")),
              QStringList{QStringLiteral("変更: (文字でないﾃﾞｰﾀ)")});

    // One line of exactly ten letters and one of eleven, for a limit of ten: the first must stay
    // whole, and the second keeps ten letters with the … added beyond them.
    const KeptText tenLetters = versions(page({}), page("<p>0123456789</p><p>0123456789a</p>"));
    EXPECT_EQ(ChangeLines(tenLetters, 5, 10),
              (QStringList{QStringLiteral("追加: 0123456789"), QStringLiteral("追加: 0123456789…")}));
    EXPECT_EQ(FirstChangedWords(tenLetters, 10), QStringLiteral("0123456789"));
    // With room for one line, the count of the rest is still added after it, so the list can be
    // one longer than the limit.
    EXPECT_EQ(ChangeLines(tenLetters, 1, 10),
              (QStringList{QStringLiteral("追加: 0123456789"), QStringLiteral("ほか 1 件")}));
}

TEST(TextChanges, NoiseIsNeverShown)
{
    KeptText kept =
        versions(page("<p>あなたは 100 人目</p><p>在庫 3 個</p>"), page("<p>あなたは 180 人目</p><p>在庫 2 個</p>"));
    // The key is the path of a text node, where p[1] counts p elements alone and the heading does
    // not shift it. Word numbers start at 0, so 4 is the fifth: the four kana of あなたは are a word
    // each. The stock line has another path and still shows.
    kept.noise.insert(QStringLiteral("html[1]/body[1]/p[1]/text()[1]"), {4}); // the counter, its fifth word
    EXPECT_EQ(shownAll(kept), (QStringList{"~在庫 3 個 => 在庫 2 個 [3] [2]"}));
}

TEST(TextChanges, PagesInShiftJisAndEucJpAreShownInTheirLetters)
{
    for (const char* charset : {"Shift_JIS", "EUC-JP"}) {
        QStringEncoder encode(charset);
        const QByteArray before = encode.encode(QString::fromUtf8(page("<p>本日の特価 ｺｰﾋｰ 298円</p>")));
        const QByteArray after = encode.encode(QString::fromUtf8(page("<p>本日の特価 ｺｰﾋｰ 398円</p>")));
        const QByteArray type = "text/html; charset=" + QByteArray(charset);
        // The spans are cut from the decoded text, so marks counted in bytes would miss 298 and
        // 398: the letters before them take more than one byte in these charsets.
        EXPECT_EQ(shownAll(versions(before, after, type)),
                  (QStringList{"~本日の特価 ｺｰﾋｰ 298円 => 本日の特価 ｺｰﾋｰ 398円 [298] [398]"}))
            << charset;
    }
}

TEST(TextChanges, ALongPageEveryLineOfWhichChangedIsShownWhole)
{
    QByteArray before = "<html><body>", after = before;
    for (int i = 0; i < 40000; ++i) {
        before += "<p>line " + QByteArray::number(i) + " old text of the page</p>";
        after += "<p>line " + QByteArray::number(i) + " new text of the page</p>";
    }
    const QList<ChangedPiece> changes = WhatChanged(versions(before, after));
    ASSERT_EQ(changes.size(), 40000);
    // Every line changed and the pieces come in page order, so the index of a piece is also its
    // line number.
    EXPECT_EQ(shown(changes[7]), "~line 7 old text of the page => line 7 new text of the page [old] [new]");
    // What is shown of it is its first few: only their words need marking.
    const QList<ChangedPiece> first = WhatChanged(versions(before, after), 10);
    // The limit of 10 bounds the marking, not the list: all the pieces are returned, those at 0 to
    // 9 with marks and those from 10 on with none.
    ASSERT_EQ(first.size(), 40000);
    EXPECT_EQ(shown(first[9]), "~line 9 old text of the page => line 9 new text of the page [old] [new]");
    EXPECT_EQ(shown(first[10]), "~line 10 old text of the page => line 10 new text of the page [] []");
    // A word changed in a line of a thousand words is that word, however long the line.
    QStringList words;
    for (int w = 0; w < 1000; ++w)
        words << QStringLiteral("w%1").arg(w);
    const QString line = words.join(u' ');
    QString changed = line;
    // The spaces on both sides keep the match to the whole word and remain in place, so the
    // changed word starts at 2390 in both lines (10 words of 3, 90 of 4 and 400 of 5 letters,
    // spaces included).
    changed.replace(QStringLiteral(" w500 "), QStringLiteral(" new "));
    QList<TextSpan> gone, added;
    ChangedWords(line, changed, gone, added);
    EXPECT_EQ(gone, (QList<TextSpan>{{line.indexOf(QStringLiteral("w500")), 4}}));
    EXPECT_EQ(added, (QList<TextSpan>{{changed.indexOf(QStringLiteral("new")), 3}}));
    // A line too long to compare word by word (its words shared but in another order) is marked
    // whole; two that share no word are marked whole at once.
    const QString a = QString(QStringLiteral("a b ")).repeated(500), b = QString(QStringLiteral("b a ")).repeated(500);
    // gone and added still hold the spans of the call before. One span is expected in each, so
    // ChangedWords must replace what it finds there, not add to it.
    ChangedWords(a, b, gone, added);
    EXPECT_EQ(gone, (QList<TextSpan>{{0, a.size()}}));
    EXPECT_EQ(added, (QList<TextSpan>{{0, b.size()}}));
    const QString c = QString(QStringLiteral("c ")).repeated(1000);
    ChangedWords(a, c, gone, added);
    // Both texts are 2000 letters long and end in a space. With no word shared the mark ends with
    // the last word, at 1999, while the comparison given up above marks the space as well.
    EXPECT_EQ(gone, (QList<TextSpan>{{0, a.size() - 1}}));
    EXPECT_EQ(added, (QList<TextSpan>{{0, c.size() - 1}}));
}

TEST(TextChanges, APageTooLongToCompareWordByWordHasItsLaterPiecesMarkedWhole)
{
    // Lines whose words swap places two by two each cost a comparison word by word; once the page has
    // spent its share, a later line's changed stretch is marked as a whole, between the words it
    // begins and ends with as before.
    QByteArray before = "<html><body>", after = before;
    for (int i = 0; i < 2000; ++i) {
        QByteArray there, back;
        for (int w = 0; w < 80; ++w) {
            there += " x" + QByteArray::number(w);
            // w ^ 1 swaps neighbours: 0 with 1, 2 with 3, up to 78 with 79. As 80 is even, both
            // lines hold the same words, and only their order differs.
            back += " x" + QByteArray::number(w ^ 1);
        }
        before += "<p>line" + QByteArray::number(i) + there + " end</p>";
        after += "<p>line" + QByteArray::number(i) + back + " end</p>";
    }
    // No limit is passed, so a piece marked as a whole is due to the length of the page, not to
    // its place past a number of pieces.
    const QList<ChangedPiece> changes = WhatChanged(versions(before, after));
    ASSERT_EQ(changes.size(), 2000);
    const ChangedPiece& first = changes.first();
    // More than one span shows that the first line was still compared word by word.
    EXPECT_GT(first.afterWords.size(), 1) << shown(first).toStdString();
    const ChangedPiece& last = changes.last();
    // The stretch runs from after the first space to before the last, leaving out the shared line
    // number and end. For line1999 that is from 9, for 309 letters.
    const qsizetype from = last.after.indexOf(u' ') + 1;
    EXPECT_EQ(last.afterWords, (QList<TextSpan>{{from, last.after.lastIndexOf(u' ') - from}}))
        << shown(last).toStdString();
}

} // namespace
} // namespace koushin
