// A page's text as it is kept and compared: pieces with their places, what changes by itself, lists
// in another order, banners that rotate, running times; and the file the texts are kept in.

#include "QtPrinters.h"
#include "TestSupport.h"

#include "check/KeptText.h"
#include "check/PageMemory.h"
#include "check/PageText.h"

#include <QDataStream>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace koushin::test {
namespace {

// 2027-01-04 12:00:00 GMT, 21:00 in Japan.
constexpr qint64 kSeen = 1799064000;

TextVersion versionOf(const QByteArray& body, qint64 seen = kSeen)
{
    return TextVersion::Of(ReadPageText(body, "text/html; charset=utf-8"), seen);
}

QByteArray listPage(const QList<QByteArray>& items, const QByteArray& more = {})
{
    QByteArray body = "<html><body><h1>お知らせ</h1>" + more + "<ul>";
    for (const QByteArray& item : items)
        body += "<li>" + item;
    return body + "</ul><p>価格 ¥1,980</p></body></html>";
}

TEST(KeptText, EachPieceHasThePlaceItSitsIn)
{
    const PageText page = ReadPageText("<html><body><div><p>一<b>二</b>三<p>四</div><ul><li>a<li>b</ul>"
                                       "<table><tr><td>x<td>y<tr><td>z</table><br>後</body></html>",
                                       "text/html");
    EXPECT_EQ(page.pieces, (QStringList{"一", "二", "三", "四", "a", "b", "x", "y", "z", "後"}));
    EXPECT_EQ(page.places, (QStringList{
                               "html[1]/body[1]/div[1]/p[1]/text()[1]",
                               "html[1]/body[1]/div[1]/p[1]/b[1]/text()[1]",
                               "html[1]/body[1]/div[1]/p[1]/text()[2]",
                               "html[1]/body[1]/div[1]/p[2]/text()[1]",
                               "html[1]/body[1]/ul[1]/li[1]/text()[1]",
                               "html[1]/body[1]/ul[1]/li[2]/text()[1]",
                               "html[1]/body[1]/table[1]/tr[1]/td[1]/text()[1]",
                               "html[1]/body[1]/table[1]/tr[1]/td[2]/text()[1]",
                               "html[1]/body[1]/table[1]/tr[2]/td[1]/text()[1]",
                               "html[1]/body[1]/text()[1]",
                           }));
    const PageText plain = ReadPageText("one\n\ntwo\n", "text/plain");
    EXPECT_EQ(plain.places, (QStringList{"line[1]", "line[2]"}));
}

TEST(KeptText, RunningTimesArePutAside)
{
    const struct {
        const char* piece;
        const char* compared;
    } cases[] = {
        {"3分前に更新", "⌚に更新"},
        {"２時間前", "⌚"},
        {"昨日のニュース", "⌚のニュース"},
        {"updated 5 minutes ago by admin", "updated ⌚ by admin"},
        {"an hour ago", "⌚"},
        {"Just now", "⌚"},
        // Each word a relative time is known by, as the quick look before the expression finds it.
        {"おとといの話", "⌚の話"},
        {"たった今", "⌚"},
        {"一昨日", "⌚"},
        {"Posted YESTERDAY", "Posted ⌚"},
        {"moments ago", "⌚"},
        {"3h ago", "⌚"},
        // A long s, which the expression takes for an s.
        {"yeſterday", "⌚"},
        {"現在 21:03", "現在 ⌚"},                       // within minutes of the answer, in Japan time
        {"12:01:30 UTC", "⌚ UTC"},                      // or in UTC
        {"現在時刻 2027/01/04 20:58:10", "現在時刻 ⌚"}, // with its date, the answer's day
        {"21時02分", "⌚"},
        {"2026/12/24 21:00 更新", "2026/12/24 ⌚ 更新"}, // a date of another day is news
        {"開店 10:00", "開店 10:00"},                   // a time of day far from the answer's
        {"最終更新日 2027年1月4日", "最終更新日 2027年1月4日"},
        {"第3章", "第3章"},
        {"¥1,980", "¥1,980"},
        {"v21:00:99", "v21:00:99"},
    };
    for (const auto& c : cases) {
        bool running = false;
        EXPECT_EQ(WithoutRunningTimes(QString::fromUtf8(c.piece), kSeen, &running), QString::fromUtf8(c.compared))
            << c.piece;
        EXPECT_EQ(running, std::strcmp(c.piece, c.compared) != 0) << c.piece;
    }
}

struct Compared {
    const char* name;
    QByteArray kept;
    QByteArray now;
    bool changed;
};

TEST(KeptText, ComparedPieceByPiece)
{
    const Compared cases[] = {
        {"the same", listPage({"a", "b"}), listPage({"a", "b"}), false},
        {"a list in another order", listPage({"a", "b", "c"}), listPage({"c", "a", "b"}), false},
        {"an item added", listPage({"a", "b"}), listPage({"a", "b", "c"}), true},
        {"an item removed", listPage({"a", "b", "c"}), listPage({"a", "c"}), true},
        {"a price", listPage({"a"}), "<html><body><h1>お知らせ</h1><ul><li>a</ul><p>価格 ¥2,980</p></body></html>",
         true},
        {"a chapter number", listPage({"第3章"}), listPage({"第4節"}), true},
        {"white space only", listPage({"a  b"}), listPage({"a \t b"}), false},
        {"a clock moved on", listPage({"a"}, "<p>現在 20:58</p>"), listPage({"a"}, "<p>現在 21:02</p>"), false},
        {"a relative time moved on", listPage({"3分前"}), listPage({"1時間前"}), false},
        {"text moving to the next piece", listPage({"ab", "c"}), listPage({"a", "bc"}), true},
    };
    for (const Compared& c : cases) {
        KeptText kept;
        kept.current = versionOf(c.kept, kSeen - 120);
        EXPECT_EQ(CompareText(kept, versionOf(c.now)).any(), c.changed) << c.name;
    }
}

TEST(KeptText, ClocksLeftOnAPageAreNoChangeWhicheverSideRuns)
{
    // Kept while its time was the answer's; now a day later, the page showing that time still.
    KeptText kept;
    kept.current = versionOf(listPage({"a"}, "<p>最終更新 21:00</p>"));
    EXPECT_FALSE(CompareText(kept, versionOf(listPage({"a"}, "<p>最終更新 21:00</p>"), kSeen + 86400 / 2)).any());
    // Both far from their answers' times, and different: a change.
    kept.current = versionOf(listPage({"a"}, "<p>開店 10:00</p>"));
    EXPECT_TRUE(CompareText(kept, versionOf(listPage({"a"}, "<p>開店 11:00</p>"))).any());
}

TEST(KeptText, NoiseBelongsToAPlaceNotToAShape)
{
    KeptText kept;
    const auto load = [](int counter, const QByteArray& price, const QByteArray& token) {
        return versionOf("<html><body><p>あなたは " + QByteArray::number(counter) + " 人目 価格 " + price +
                         "</p><div>session " + token + "</div><p>在庫 3 個</p></body></html>");
    };
    kept.current = load(100, "¥1,980", "x1");
    LearnNoise(kept, load(101, "¥1,980", "k2f9"), load(102, "¥1,980", "q7"));
    // The counter's token in its piece, and the whole token piece (it changed its shape).
    EXPECT_EQ(kept.noise.size(), 2);
    EXPECT_FALSE(CompareText(kept, load(250, "¥1,980", "zz9")).any());
    // The price beside the counter, in the same piece, is compared exactly.
    const TextDifference price = CompareText(kept, load(251, "¥2,980", "zz9"));
    ASSERT_EQ(price.added.size(), 1);
    EXPECT_EQ(price.added.first(), 0);
    // So is every number elsewhere on the page.
    EXPECT_TRUE(CompareText(kept, versionOf("<html><body><p>あなたは 1 人目 価格 ¥1,980</p><div>session a</div>"
                                            "<p>在庫 2 個</p></body></html>"))
                    .any());
}

TEST(KeptText, APieceMostOfWhichChangedIsNoiseAsAWhole)
{
    // Two banners of ten characters each: every word differs, so the whole piece is noise, and a
    // third banner of another length is none either.
    KeptText kept;
    kept.current = versionOf(listPage({"a"}, "<p class=banner>新商品が入荷しました</p>"));
    LearnNoise(kept, versionOf(listPage({"a"}, "<p class=banner>新商品が入荷しました</p>")),
               versionOf(listPage({"a"}, "<p class=banner>送料無料キャンペーン</p>")));
    EXPECT_FALSE(CompareText(kept, versionOf(listPage({"a"}, "<p class=banner>春のセール開催中</p>"))).any());
}

TEST(KeptText, ABannerThatRotatesIsNoChangeOnceItsValuesAreKnown)
{
    KeptText kept;
    const QByteArray banners[] = {"<p class=banner>春のセール</p>", "<p class=banner>新商品</p>",
                                  "<p class=banner>送料無料</p>"};
    kept.current = versionOf(listPage({"a"}, banners[0]));
    // Each banner is seen once as a new version: the value it gave up is remembered.
    TakeVersion(kept, versionOf(listPage({"a"}, banners[1])), true);
    TakeVersion(kept, versionOf(listPage({"a"}, banners[2])), true);
    for (const QByteArray& banner : banners)
        EXPECT_FALSE(CompareText(kept, versionOf(listPage({"a"}, banner))).any()) << banner.constData();
    EXPECT_TRUE(CompareText(kept, versionOf(listPage({"a"}, "<p class=banner>閉店</p>"))).any());
    EXPECT_EQ(kept.previous.pieces, versionOf(listPage({"a"}, banners[1])).pieces);
    // At most a few values a place.
    for (int i = 0; i < 10; ++i)
        TakeVersion(kept, versionOf(listPage({"a"}, "<p class=banner>" + QByteArray::number(i) + "</p>")), true);
    for (const auto& values : kept.recent)
        EXPECT_LE(values.size(), kRecentValues);
}

TEST(KeptText, NoiseIsBounded)
{
    KeptText kept;
    QByteArray first = "<html><body>", second = first;
    for (int i = 0; i < 2 * kMostNoisyPlaces; ++i) {
        first += "<p>a" + QByteArray::number(i) + "</p>";
        second += "<p>b" + QByteArray::number(i) + "</p>";
    }
    LearnNoise(kept, versionOf(first), versionOf(second));
    EXPECT_EQ(kept.noise.size(), kMostNoisyPlaces);
}

TEST(KeptText, TheTextsFileComesBackAsItWasAndAnythingElseIsNothing)
{
    QTemporaryDir dir;
    const QString pages = dir.filePath("koushin.pages");
    PageMemory memory;
    PageRecord& record = memory.record(QStringLiteral("http://example.jp/"));
    record.time = QStringLiteral("04-Jan-2027 21:00:00");
    record.previousTime = QStringLiteral("03-Jan-2027 08:00:00");
    record.text.current = versionOf(listPage({"a", "b"}, "<p>日本語の本文</p>"));
    record.text.previous = versionOf(listPage({"a"}));
    record.text.noise.insert(QStringLiteral("html[1]/body[1]/p[1]/text()[1]"), {2});
    record.text.recent.insert(QStringLiteral("html[1]/body[1]/p[2]/text()[1]"), {1u, 2u});
    memory.record(QStringLiteral("http://example.jp/no-text")).time = record.time;
    memory.save(pages, {});
    EXPECT_EQ(TextsPathOf(pages), dir.filePath("koushin.texts"));

    const PageMemory back = PageMemory::load(pages);
    ASSERT_TRUE(back.find(QStringLiteral("http://example.jp/")));
    EXPECT_EQ(back.find(QStringLiteral("http://example.jp/"))->text, record.text);
    EXPECT_EQ(back.find(QStringLiteral("http://example.jp/"))->previousTime, record.previousTime);
    EXPECT_TRUE(back.find(QStringLiteral("http://example.jp/no-text"))->text.current.isNull());

    // Lost, cut short, garbled or of another format: the records stay, their texts start afresh.
    const QByteArray file = readBytes(dir.filePath("koushin.texts"));
    const QByteArray broken[] = {{},
                                 file.left(file.size() / 2),
                                 "koushin texts\n" + QByteArray(40, '\xff'),
                                 QByteArray(file).replace(14, 4, QByteArray("\0\0\0\x09", 4)),
                                 "{}"};
    for (const QByteArray& bytes : broken) {
        writeBytes(dir.filePath("koushin.texts"), bytes);
        const PageMemory afresh = PageMemory::load(pages);
        ASSERT_TRUE(afresh.find(QStringLiteral("http://example.jp/")));
        EXPECT_EQ(afresh.find(QStringLiteral("http://example.jp/"))->time, record.time);
        EXPECT_TRUE(afresh.find(QStringLiteral("http://example.jp/"))->text.current.isNull());
    }
    QFile::remove(dir.filePath("koushin.texts"));
    EXPECT_TRUE(PageMemory::load(pages).find(QStringLiteral("http://example.jp/"))->text.current.isNull());
}

// The texts file is packed and unpacked as it streams, in the form qCompress gives a whole buffer:
// files written before read back, a claimed length that is not the stream's is garbled.
TEST(KeptText, TheTextsFileKeepsQCompresssFormWhileStreamed)
{
    QTemporaryDir dir;
    const QString pages = dir.filePath("koushin.pages");
    PageMemory memory;
    KeptText& text = memory.record(QStringLiteral("http://example.jp/")).text;
    text.current = versionOf(listPage({"a", "b"}, "<p>" + QByteArray(300000, 'x') + "</p>"));
    memory.save(pages, {});
    const QByteArray file = readBytes(dir.filePath("koushin.texts"));
    QDataStream head(file.mid(14));
    quint32 format = 0;
    QByteArray packed;
    head >> format >> packed;
    ASSERT_EQ(head.status(), QDataStream::Ok);
    const QByteArray stream = qUncompress(packed);
    ASSERT_FALSE(stream.isEmpty());

    // As the whole buffer's qCompress made it.
    QByteArray whole("koushin texts\n");
    QDataStream out(&whole, QIODevice::WriteOnly | QIODevice::Append);
    out << format << qCompress(stream, 6);
    writeBytes(dir.filePath("koushin.texts"), whole);
    EXPECT_EQ(PageMemory::load(pages).find(QStringLiteral("http://example.jp/"))->text, text);

    // The length unpacked, the four bytes after the packed stream's own length, one off either way;
    // and bytes after the stream's end.
    for (const int off : {-1, 1}) {
        QByteArray wrong = file;
        const quint32 claimed = qFromBigEndian<quint32>(wrong.constData() + 22);
        qToBigEndian<quint32>(claimed + off, wrong.data() + 22);
        writeBytes(dir.filePath("koushin.texts"), wrong);
        EXPECT_TRUE(PageMemory::load(pages).find(QStringLiteral("http://example.jp/"))->text.current.isNull()) << off;
    }
    QByteArray longer("koushin texts\n");
    QDataStream more(&longer, QIODevice::WriteOnly | QIODevice::Append);
    more << format << (packed + "tail");
    writeBytes(dir.filePath("koushin.texts"), longer);
    EXPECT_TRUE(PageMemory::load(pages).find(QStringLiteral("http://example.jp/"))->text.current.isNull());
}

// A check whose pages all stayed as they were writes the texts file no more; any change, a page
// forgotten, or the file gone, and it is written again.
TEST(KeptText, TheTextsFileIsWrittenOnlyWhenTheTextsChanged)
{
    QTemporaryDir dir;
    const QString pages = dir.filePath("koushin.pages");
    const QString texts = dir.filePath("koushin.texts");
    const auto inode = [&] {
        struct stat info {};
        return ::stat(QFile::encodeName(texts).constData(), &info) == 0 ? info.st_ino : ino_t(0);
    };
    PageMemory first;
    first.record(QStringLiteral("http://example.jp/a")).text.current = versionOf(listPage({"a"}));
    first.record(QStringLiteral("http://example.jp/b")).text.current = versionOf(listPage({"b"}));
    first.save(pages, {});
    const ino_t written = inode();
    ASSERT_NE(written, ino_t(0));

    PageMemory same = PageMemory::load(pages);
    same.record(QStringLiteral("http://example.jp/a")).checked = QStringLiteral("05-Jan-2027 09:00:00");
    same.save(pages, {});
    EXPECT_EQ(inode(), written);
    EXPECT_EQ(PageMemory::load(pages).find(QStringLiteral("http://example.jp/a"))->checked,
              QStringLiteral("05-Jan-2027 09:00:00"));

    // A file removed frees its inode number for the next: that case is told by the file being back.
    struct Change {
        std::function<void(PageMemory&)> make;
        bool removesTheFile = false;
    };
    const Change changes[] = {
        {[](PageMemory& m) {
            m.record(QStringLiteral("http://example.jp/a")).text.current = versionOf(listPage({"c"}));
        }},
        {[](PageMemory& m) { m.retain({QStringLiteral("http://example.jp/a")}); }},
        {[&](PageMemory&) { QFile::remove(texts); }, true},
    };
    for (const Change& change : changes) {
        PageMemory memory = PageMemory::load(pages);
        const ino_t before = inode();
        change.make(memory);
        memory.save(pages, {});
        if (change.removesTheFile)
            EXPECT_NE(inode(), ino_t(0));
        else
            EXPECT_NE(inode(), before);
        const PageMemory back = PageMemory::load(pages);
        for (const QString& address : {QStringLiteral("http://example.jp/a"), QStringLiteral("http://example.jp/b")}) {
            const PageRecord* record = memory.find(address);
            const PageRecord* read = back.find(address);
            ASSERT_EQ(record != nullptr, read != nullptr) << address.toStdString();
            if (record) {
                EXPECT_EQ(read->text, record->text) << address.toStdString();
            }
        }
    }
}

TEST(KeptText, TheTextsFileIsWrittenWithTheRefusalsOfEveryFileOfOurs)
{
    QTemporaryDir dir;
    const QString pages = dir.filePath("koushin.pages");
    const QString list = dir.filePath("url.dat");
    writeBytes(list, "the list\r\n");
    PageMemory memory;
    memory.record(QStringLiteral("http://example.jp/")).text.current = versionOf(listPage({"a"}));
    // A link in its place, and a hard link to the list: refused, the list untouched.
    ASSERT_TRUE(QFile::link(list, dir.filePath("koushin.texts")));
    EXPECT_THROW(memory.save(pages, {list, pages}), Error);
    QFile::remove(dir.filePath("koushin.texts"));
    ASSERT_EQ(::link(QFile::encodeName(list).constData(), QFile::encodeName(dir.filePath("koushin.texts")).constData()),
              0);
    EXPECT_THROW(memory.save(pages, {list, pages}), Error);
    EXPECT_EQ(readBytes(list), "the list\r\n");
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// Running times at the edges of their rules: across midnight, a two-digit year, the answer's day in
// UTC, a time to the minute a little more than the slack away.
TEST(KeptText, RunningTimesAtTheEdgesOfTheirRules)
{
    const struct {
        const char* name;
        qint64 seen;
        const char* piece;
        const char* compared;
    } cases[] = {
        {"across midnight", kSeen + 3 * 3600 - 120, "現在 00:01", "現在 ⌚"}, // 23:58 in Japan
        {"a two-digit year", kSeen, "現在時刻 27/01/04 20:58", "現在時刻 ⌚"},
        {"the answer's day in UTC", kSeen + 5 * 3600, "2027/01/04 17:00:00 UTC", "⌚ UTC"}, // 5 Jan in Japan
        {"to the minute, past the slack by less than a minute", kSeen - 30, "現在 21:05", "現在 ⌚"},
        {"to the second, past the slack", kSeen - 30, "現在 21:05:00", "現在 21:05:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithoutRunningTimes(QString::fromUtf8(c.piece), c.seen, nullptr), QString::fromUtf8(c.compared))
            << c.name;
    }
}

// Words as the comparison counts them: runs of ASCII letters and digits, runs of other digits, and
// every other character alone, a character beyond the BMP whole.
TEST(KeptText, WordsAreCountedAsAReaderSeesThem)
{
    auto words = [](const QString& piece) {
        QStringList w;
        for (const TextSpan& span : TokenSpans(piece))
            w << piece.mid(span.start, span.length);
        return w;
    };
    EXPECT_EQ(words(QStringLiteral("価格１２3円 abc_9")), (QStringList{"価", "格", "１２", "3", "円", "abc_9"}));
    EXPECT_EQ(words(QString::fromUtf8("\xF0\xA0\x80\x8Bx")), (QStringList{QString::fromUtf8("\xF0\xA0\x80\x8B"), "x"}));
}

// A body of no bytes at all tells nothing, as an empty text does.
TEST(KeptText, NoBytesTellNothing)
{
    EXPECT_FALSE(TextVersion::Of(ReadPageText({}, "image/png"), kSeen).tells());
    EXPECT_TRUE(TextVersion::Of(ReadPageText("\x89PNG", "image/png"), kSeen).tells());
    EXPECT_FALSE(versionOf("<html><body></body></html>").tells());
}

// Noise learned in words stays in those words when half of them change; once the whole piece is seen
// to change, it is noise as a whole.
TEST(KeptText, NoiseInWordsWidensToTheWholePiece)
{
    const QByteArray head = "<html><body><p>";
    KeptText kept;
    kept.current = versionOf(head + "a b c d</p></body></html>");
    LearnNoise(kept, versionOf(head + "a b c d</p></body></html>"), versionOf(head + "a x c y</p></body></html>"));
    EXPECT_FALSE(CompareText(kept, versionOf(head + "a z c w</p></body></html>")).any());
    EXPECT_TRUE(CompareText(kept, versionOf(head + "q b c d</p></body></html>")).any());
    LearnNoise(kept, versionOf(head + "a b c d</p></body></html>"), versionOf(head + "e f g h</p></body></html>"));
    EXPECT_FALSE(CompareText(kept, versionOf(head + "q b c d</p></body></html>")).any());
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// The values a place gave up lately are each kept once: one that comes back often takes no room from
// the others.
TEST(KeptText, RecentValuesAreKeptOnceEach)
{
    auto banner = [](const char* value) {
        return versionOf(listPage({"a"}, "<p class=banner>" + QByteArray(value) + "</p>"));
    };
    KeptText kept;
    kept.current = banner("A");
    for (const char* next : {"B", "A", "C", "D", "A", "E"})
        TakeVersion(kept, banner(next), true);
    // Given up in turn: A, B, A, C, D, A. B is among the last four values, counted once each.
    EXPECT_FALSE(CompareText(kept, banner("B")).any());
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// A piece that one load has and the next has not comes and goes by itself: its place is noise.
TEST(KeptText, APieceThatComesAndGoesIsNoise)
{
    const QByteArray ad = "<p class=ad>本日限り</p>";
    KeptText kept;
    kept.current = versionOf(listPage({"a"}, ad));
    LearnNoise(kept, versionOf(listPage({"a"}, ad)), versionOf(listPage({"a"})));
    EXPECT_FALSE(CompareText(kept, versionOf(listPage({"a"}, "<p class=ad>週末セール</p>"))).any());
    EXPECT_TRUE(CompareText(kept, versionOf(listPage({"a", "b"}, ad))).any());
}

} // namespace
} // namespace koushin::test
