// The decision of a check for one page, rule by rule, as tables: what is kept of the page and the
// answer go in, the verdict comes out.

#include "QtPrinters.h"

#include "check/ChangeSignal.h"
#include "check/Verdict.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace koushin {
namespace {

using namespace std::chrono;
using Kind = Verdict::Kind;

// The check's clock: 2027-01-04 12:00:00 GMT.
const system_clock::time_point kNow = system_clock::time_point(seconds(1799064000));
const QByteArray kDate = "Mon, 04 Jan 2027 12:00:00 GMT";
const QString kNowJapan = QStringLiteral("04-Jan-2027 21:00:00");

const QByteArray kOld = "Sun, 06 Nov 1994 08:49:37 GMT";
const QString kOldJapan = QStringLiteral("06-Nov-1994 17:49:37");
const QByteArray kNewer = "Fri, 31 Dec 1999 20:00:00 GMT";
const QString kNewerJapan = QStringLiteral("01-Jan-2000 05:00:00");
const QByteArray kOlder = "Sat, 05 Nov 1994 08:49:37 GMT";
const QString kRowTime = QStringLiteral("01-Jan-2020 00:00:00");

const QByteArray kPage = "<html><body><h1>日記</h1><p>価格 ¥1,980</p><p>今日も元気です。</p></body></html>";

QByteArray pageWith(const QByteArray& price, const QByteArray& more = {})
{
    return "<html><body><h1>日記</h1><p>価格 " + price + "</p><p>今日も元気です。</p>" + more + "</body></html>";
}

// An answer: status, fields (each ending in CR LF), and the body when it was read.
PageAnswer answer(const char* status, const QByteArray& fields, std::optional<QByteArray> body = std::nullopt,
                  const QString& finalAddress = {})
{
    PageAnswer a;
    a.answered = true;
    const QByteArray block = "HTTP/1.1 " + QByteArray(status) + "\r\nDate: " + kDate + "\r\n" + fields + "\r\n";
    a.head = AnswerHead::Read(block.toStdString());
    if (body) {
        a.bodyRead = true;
        a.text = ReadPageText(*body, "text/html; charset=utf-8");
    }
    a.finalAddress = finalAddress;
    return a;
}

// An answer whose header block ended before its empty line.
PageAnswer cutShort(const QByteArray& block)
{
    PageAnswer a;
    a.answered = true;
    a.head = AnswerHead::Read(block.toStdString());
    return a;
}

PageAnswer page(const QByteArray& fields, const QByteArray& body = kPage)
{
    return answer("200 OK", fields, body);
}

QByteArray lastModified(const QByteArray& date)
{
    return "Last-Modified: " + date + "\r\n";
}

// A page an earlier check read: its version came with `versionLastModified` (none: found by its
// text), at `time`, with the text of `body`.
PageRecord keptPage(const QByteArray& versionLastModified, const QString& time, const QByteArray& body = kPage,
                    const QStringList& etags = {})
{
    PageRecord record;
    record.time = time;
    if (!versionLastModified.isEmpty()) {
        record.versionLastModified = QString::fromLatin1(versionLastModified);
        record.lastModifieds = {record.versionLastModified};
        record.how = FoundBy::Server;
    } else {
        record.how = etags.isEmpty() ? FoundBy::Text : FoundBy::Tag;
    }
    record.etags = etags;
    record.lastFull = QStringLiteral("04-Jan-2027 20:00:00");
    record.text.current = TextVersion::Of(ReadPageText(body, "text/html; charset=utf-8"), 1799060000);
    return record;
}

// A page kept as `keptPage` makes it, whose text changed lately from `before` to `body`.
PageRecord changedLately(const QByteArray& before, const QByteArray& body)
{
    PageRecord record = keptPage({}, kRowTime, before);
    TakeVersion(record.text, TextVersion::Of(ReadPageText(body, "text/html; charset=utf-8"), 1799062000), true);
    return record;
}

// The later loads of a case: none, one, or several.
struct Loads : QList<PageAnswer> {
    Loads() = default;
    Loads(const PageAnswer& one) : QList<PageAnswer>{one} {} // NOLINT(google-explicit-constructor)
    Loads(std::initializer_list<PageAnswer> loads) : QList<PageAnswer>(loads) {}
};

struct Case {
    const char* name;
    std::optional<PageRecord> kept;
    PageAnswer answer;
    Loads again; // the later loads LoadAgain asked for
    Kind kind;
    QString timeOrFailure; // the time for Version, what the failure's words hold for Failure
    QString rowTime = kRowTime;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Rules : public testing::TestWithParam<Case> {};

TEST_P(Rules, GiveTheirVerdict)
{
    const Case& c = GetParam();
    const QString address = QStringLiteral("http://example.jp/diary/");
    const PageAtCheck at{address, c.kept ? &*c.kept : nullptr, c.rowTime, kNow};
    const Verdict verdict = Judge(at, c.answer, c.again);
    ASSERT_EQ(verdict.kind, c.kind) << verdict.failure.toStdString();
    if (c.kind == Kind::Version) {
        EXPECT_EQ(verdict.time, c.timeOrFailure);
        EXPECT_EQ(verdict.record.time, c.timeOrFailure);
    }
    if (c.kind == Kind::Failure) {
        EXPECT_TRUE(verdict.failure.contains(c.timeOrFailure)) << verdict.failure.toStdString();
    }
}

// The page's own Last-Modified: its time, unless one of the page's copies gave it, or the text says
// the page is what it was.
INSTANTIATE_TEST_SUITE_P(
    OwnLastModified, Rules,
    testing::Values(Case{"first seen: its time", std::nullopt, page(lastModified(kOld)), {}, Kind::Version, kOldJapan},
                    Case{"first seen, the row a second later (memory lost after a stamped answer): the row's",
                         std::nullopt,
                         page(lastModified(kOld)),
                         {},
                         Kind::Version,
                         QStringLiteral("06-Nov-1994 17:49:38"),
                         QStringLiteral("06-Nov-1994 17:49:38")},
                    Case{"first seen, the row two seconds later: its time",
                         std::nullopt,
                         page(lastModified(kOld)),
                         {},
                         Kind::Version,
                         kOldJapan,
                         QStringLiteral("06-Nov-1994 17:49:39")},
                    Case{"the same time: the version kept",
                         keptPage(kOld, kRowTime),
                         page(lastModified(kOld)),
                         {},
                         Kind::Version,
                         kRowTime},
                    Case{"a later time one of its copies gave lately, whatever its text",
                         [] {
                             PageRecord r = keptPage(kOld, kRowTime);
                             r.lastModifieds = {QString::fromLatin1(kNewer), QString::fromLatin1(kOld)};
                             return r;
                         }(),
                         page(lastModified(kNewer), pageWith("¥2,980")),
                         {},
                         Kind::Version,
                         kRowTime},
                    Case{"older than the version's: another copy, whatever its text",
                         keptPage(kOld, kRowTime),
                         page(lastModified(kOlder), pageWith("¥2,980")),
                         {},
                         Kind::Version,
                         kRowTime},
                    Case{"moved, its text the same: no change",
                         keptPage(kOld, kRowTime),
                         page(lastModified(kNewer)),
                         {},
                         Kind::Version,
                         kRowTime},
                    Case{"moved, its text changed: loaded again",
                         keptPage(kOld, kRowTime),
                         page(lastModified(kNewer), pageWith("¥2,980")),
                         {},
                         Kind::LoadAgain,
                         {}},
                    Case{"moved, its text changed, a small change loaded once more",
                         keptPage(kOld, kRowTime),
                         page(lastModified(kNewer), pageWith("¥2,980")),
                         page(lastModified(kNewer), pageWith("¥2,980")),
                         Kind::LoadAgain,
                         {}},
                    Case{"moved, its text changed thrice alike: its time", keptPage(kOld, kRowTime),
                         page(lastModified(kNewer), pageWith("¥2,980")),
                         Loads{page(lastModified(kNewer), pageWith("¥2,980")),
                               page(lastModified(kNewer), pageWith("¥2,980"))},
                         Kind::Version, kNewerJapan},
                    Case{"moved, no text kept: its time",
                         keptPage(kOld, kRowTime, ""),
                         page(lastModified(kNewer), ""),
                         {},
                         Kind::Version,
                         kNewerJapan},
                    Case{"moved on an error answer, whose body is not read: its time",
                         keptPage(kOld, kRowTime),
                         answer("404 Not Found", lastModified(kNewer)),
                         {},
                         Kind::Version,
                         kNewerJapan}));

// A Last-Modified within a second of the answer's Date is the answer's own stamp, either way round:
// the page is told by its text.
INSTANTIATE_TEST_SUITE_P(
    StampedLastModified, Rules,
    testing::Values(Case{"the Date itself, first seen: the row's time", std::nullopt, page(lastModified(kDate)),
                         page(lastModified(kDate)), Kind::Version, kRowTime},
                    Case{"a second before the Date, first seen: the row's time", std::nullopt,
                         page(lastModified("Mon, 04 Jan 2027 11:59:59 GMT")),
                         page(lastModified("Mon, 04 Jan 2027 11:59:59 GMT")), Kind::Version, kRowTime},
                    Case{"a second after the Date, first seen: the row's time", std::nullopt,
                         page(lastModified("Mon, 04 Jan 2027 12:00:01 GMT")),
                         page(lastModified("Mon, 04 Jan 2027 12:00:01 GMT")), Kind::Version, kRowTime},
                    Case{"two seconds before, first seen: the page's own",
                         std::nullopt,
                         page(lastModified("Mon, 04 Jan 2027 11:59:58 GMT")),
                         {},
                         Kind::Version,
                         QStringLiteral("04-Jan-2027 20:59:58")},
                    Case{"two seconds after, first seen: the page's own",
                         std::nullopt,
                         page(lastModified("Mon, 04 Jan 2027 12:00:02 GMT")),
                         {},
                         Kind::Version,
                         QStringLiteral("04-Jan-2027 21:00:02")},
                    Case{"a second before the Date, the text changed: loaded again",
                         keptPage({}, kRowTime),
                         page(lastModified("Mon, 04 Jan 2027 11:59:59 GMT"), pageWith("¥2,980")),
                         {},
                         Kind::LoadAgain,
                         {}},
                    Case{"on an error answer: a failure",
                         keptPage({}, kRowTime),
                         answer("503 Service Unavailable", lastModified(kDate)),
                         {},
                         Kind::Failure,
                         QStringLiteral("ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.1 503 Service Unavailable)")},
                    Case{"a page told by its own time until now, no text kept: a change", keptPage(kOld, kRowTime, ""),
                         page(lastModified(kDate)), page(lastModified(kDate)), Kind::Version, kNowJapan}));

// ETags: one of the page's recent answers' is the version kept, whatever the body.
INSTANTIATE_TEST_SUITE_P(Tags, Rules,
                         testing::Values(Case{"the kept one",
                                              keptPage({}, kRowTime, kPage, {"\"a\""}),
                                              page("ETag: \"a\"\r\n", pageWith("¥2,980")),
                                              {},
                                              Kind::Version,
                                              kRowTime},
                                         Case{"another copy's, answered lately",
                                              keptPage({}, kRowTime, kPage, {"\"b\"", "\"a\""}),
                                              page("ETag: \"a\"\r\n", pageWith("¥2,980")),
                                              {},
                                              Kind::Version,
                                              kRowTime},
                                         Case{"a new one with the same text: the same version",
                                              keptPage({}, kRowTime, kPage, {"\"a\""}),
                                              page("ETag: \"c\"\r\n"),
                                              {},
                                              Kind::Version,
                                              kRowTime},
                                         Case{"a new one with another text: loaded again",
                                              keptPage({}, kRowTime, kPage, {"\"a\""}),
                                              page("ETag: \"c\"\r\n", pageWith("¥2,980")),
                                              {},
                                              Kind::LoadAgain,
                                              {}},
                                         Case{"in lower case, as HTTP/2 sends it",
                                              keptPage({}, kRowTime, kPage, {"\"a\""}),
                                              page("etag: \"a\"\r\n", pageWith("¥2,980")),
                                              {},
                                              Kind::Version,
                                              kRowTime},
                                         Case{"304: the version kept",
                                              keptPage({}, kRowTime, kPage, {"\"a\""}),
                                              answer("304 Not Modified", "ETag: \"a\"\r\n"),
                                              {},
                                              Kind::Version,
                                              kRowTime}));

// What is no page is a failure, told in plain words, and the kept version stays for the next answer.
INSTANTIATE_TEST_SUITE_P(
    NoPage, Rules,
    testing::Values(
        Case{"an empty body where text was kept",
             keptPage({}, kRowTime),
             page({}, ""),
             {},
             Kind::Failure,
             QStringLiteral("ﾍﾟｰｼﾞの中身がありませんでした (前回 ")},
        Case{"a few words where a page was kept",
             keptPage({}, kRowTime, pageWith("¥1,980", QByteArray(3000, 'a'))),
             page({}, "<p>Error</p>"),
             {},
             Kind::Failure,
             QStringLiteral("今回 5 文字")},
        Case{"an empty body with a moved time",
             keptPage(kOld, kRowTime),
             page(lastModified(kNewer), ""),
             {},
             Kind::Failure,
             QStringLiteral("ﾍﾟｰｼﾞの中身がありませんでした")},
        Case{"a redirect to a sign-in page",
             keptPage({}, kRowTime),
             answer("200 OK", {}, kPage, QStringLiteral("https://example.jp/users/sign_in?return_to=%2Fdiary")),
             {},
             Kind::Failure,
             QStringLiteral("ﾛｸﾞｲﾝﾍﾟｰｼﾞ https://example.jp/users/sign_in?return_to=%2Fdiary へ転送されました")},
        Case{"a redirect that now leads to another site",
             keptPage({}, kRowTime),
             answer("200 OK", {}, kPage, QStringLiteral("http://parked.example.com/")),
             {},
             Kind::Failure,
             QStringLiteral("別のｻｲﾄ http://parked.example.com/ へ転送されました")},
        Case{"a redirect within the site is the page",
             keptPage({}, kRowTime),
             answer("200 OK", {}, kPage, QStringLiteral("https://www.example.jp/diary/")),
             {},
             Kind::Version,
             kRowTime},
        Case{"a page first seen elsewhere is that page", std::nullopt,
             answer("200 OK", {}, kPage, QStringLiteral("http://other.example.com/")),
             answer("200 OK", {}, kPage, QStringLiteral("http://other.example.com/")), Kind::Version, kRowTime},
        Case{"no answer: the fetch's words",
             keptPage({}, kRowTime),
             [] {
                 PageAnswer a;
                 a.error = QStringLiteral("http://example.jp/diary/ を取得できません: 接続できません");
                 return a;
             }(),
             {},
             Kind::Failure,
             QStringLiteral("を取得できません: 接続できません")},
        Case{"a block cut short without a time",
             keptPage({}, kRowTime),
             cutShort("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"),
             {},
             Kind::Failure,
             QStringLiteral("の応答")},
        Case{"a block cut short after its time: the time",
             keptPage({}, kRowTime),
             cutShort("HTTP/1.1 200 OK\r\nLast-Modified: " + kOld + "\r\nX: y\r\n"),
             {},
             Kind::Version,
             kOldJapan},
        Case{"a time that is no date",
             keptPage({}, kRowTime),
             page("Last-Modified: yesterday\r\n"),
             {},
             Kind::Failure,
             QStringLiteral("日付に変換できない値が渡されました")}));

// The text, piece by piece: what changes by itself is never a change, and anything else always is.
INSTANTIATE_TEST_SUITE_P(
    Text, Rules,
    testing::Values(
        Case{"first seen: no change, the row's time", std::nullopt, page({}), page({}), Kind::Version, kRowTime},
        Case{"first seen: loaded again, to learn what changes by itself",
             std::nullopt,
             page({}),
             {},
             Kind::LoadAgain,
             {}},
        Case{"the same text: the version kept", keptPage({}, kRowTime), page({}), {}, Kind::Version, kRowTime},
        Case{"a relative time moved on",
             keptPage({}, kRowTime, pageWith("¥1,980", "<p>3分前に更新</p>")),
             page({}, pageWith("¥1,980", "<p>2時間前に更新</p>")),
             {},
             Kind::Version,
             kRowTime},
        Case{"a clock at the answer's time",
             keptPage({}, kRowTime, pageWith("¥1,980", "<p>現在 20:13</p>")),
             page({}, pageWith("¥1,980", "<p>現在 21:01</p>")),
             {},
             Kind::Version,
             kRowTime},
        Case{"a price: loaded again", keptPage({}, kRowTime), page({}, pageWith("¥2,980")), {}, Kind::LoadAgain, {}},
        Case{"a price the same twice: a small change, loaded a third time",
             keptPage({}, kRowTime),
             page({}, pageWith("¥2,980")),
             page({}, pageWith("¥2,980")),
             Kind::LoadAgain,
             {}},
        Case{"a price the same thrice: a change, seen at the answer's time", keptPage({}, kRowTime),
             page({}, pageWith("¥2,980")), Loads{page({}, pageWith("¥2,980")), page({}, pageWith("¥2,980"))},
             Kind::Version, kNowJapan},
        Case{"a banner the same twice, another the third time: no change",
             keptPage({}, kRowTime, pageWith("¥1,980", "<div>春のセール</div>")),
             page({}, pageWith("¥1,980", "<div>新商品</div>")),
             Loads{page({}, pageWith("¥1,980", "<div>新商品</div>")),
                   page({}, pageWith("¥1,980", "<div>送料無料</div>"))},
             Kind::Version, kRowTime},
        Case{"a banner that changed lately, a new one the same thrice: loaded a fourth time",
             changedLately(pageWith("¥1,980", "<div>春のセール</div>"), pageWith("¥1,980", "<div>新商品</div>")),
             page({}, pageWith("¥1,980", "<div>送料無料</div>")),
             Loads{page({}, pageWith("¥1,980", "<div>送料無料</div>")),
                   page({}, pageWith("¥1,980", "<div>送料無料</div>"))},
             Kind::LoadAgain,
             {}},
        Case{"a banner that changed lately, a new one the same four times: a change",
             changedLately(pageWith("¥1,980", "<div>春のセール</div>"), pageWith("¥1,980", "<div>新商品</div>")),
             page({}, pageWith("¥1,980", "<div>送料無料</div>")),
             Loads{page({}, pageWith("¥1,980", "<div>送料無料</div>")),
                   page({}, pageWith("¥1,980", "<div>送料無料</div>")),
                   page({}, pageWith("¥1,980", "<div>送料無料</div>"))},
             Kind::Version, kNowJapan},
        Case{"a banner that changed lately, back to its old value: no change, at once",
             changedLately(pageWith("¥1,980", "<div>春のセール</div>"), pageWith("¥1,980", "<div>新商品</div>")),
             page({}, pageWith("¥1,980", "<div>春のセール</div>")),
             {},
             Kind::Version,
             kRowTime},
        Case{
            "a price elsewhere on a page whose banner changed lately: loaded a third time only, then a change",
            changedLately(pageWith("¥1,980", "<div>春のセール</div>"), pageWith("¥1,980", "<div>新商品</div>")),
            page({}, pageWith("¥2,980", "<div>新商品</div>")),
            Loads{page({}, pageWith("¥2,980", "<div>新商品</div>")), page({}, pageWith("¥2,980", "<div>新商品</div>"))},
            Kind::Version, kNowJapan},
        Case{"a larger change the same twice: a change at once", keptPage({}, kRowTime),
             page({}, pageWith("¥2,980", "<p>新しい日記</p><p>二日目</p>")),
             page({}, pageWith("¥2,980", "<p>新しい日記</p><p>二日目</p>")), Kind::Version, kNowJapan},
        Case{"a counter that differs between two loads: no change",
             keptPage({}, kRowTime, pageWith("¥1,980", "<p>12345 人目</p>")),
             page({}, pageWith("¥1,980", "<p>12399 人目</p>")), page({}, pageWith("¥1,980", "<p>12400 人目</p>")),
             Kind::Version, kRowTime},
        Case{
            "a price beside a counter learned in the same check: a change",
            keptPage({}, kRowTime, pageWith("¥1,980", "<p>12345 人目</p>")),
            page({}, pageWith("¥2,980", "<p>12399 人目</p>")),
            Loads{page({}, pageWith("¥2,980", "<p>12400 人目</p>")), page({}, pageWith("¥2,980", "<p>12401 人目</p>"))},
            Kind::Version, kNowJapan},
        Case{"later loads that failed: a change", keptPage({}, kRowTime), page({}, pageWith("¥2,980")),
             Loads{PageAnswer{}, PageAnswer{}}, Kind::Version, kNowJapan}));

TEST(Verdict, ATimeOfAChangeIsAlwaysAfterTheVersionBefore)
{
    // The kept version's time is later than this answer's (a server whose clock is behind).
    const PageRecord kept = keptPage({}, QStringLiteral("05-Jan-2027 09:00:00"));
    const PageAtCheck at{QStringLiteral("http://example.jp/"), &kept, {}, kNow};
    const PageAnswer changed = page({}, pageWith("¥2,980"));
    const Verdict verdict = Judge(at, changed, {changed, changed});
    ASSERT_EQ(verdict.kind, Kind::Version);
    EXPECT_EQ(verdict.time, QStringLiteral("05-Jan-2027 09:00:01"));
}

TEST(Verdict, AChangeKeepsTheVersionBeforeAndAFailureKeepsTheRecordAsItWas)
{
    const PageRecord kept = keptPage({}, kRowTime);
    const PageAtCheck at{QStringLiteral("http://example.jp/"), &kept, {}, kNow};
    const PageAnswer changed = page("ETag: \"n\"\r\n", pageWith("¥2,980"));
    const Verdict verdict = Judge(at, changed, {changed, changed});
    ASSERT_EQ(verdict.kind, Kind::Version);
    EXPECT_EQ(verdict.record.text.previous.pieces, kept.text.current.pieces);
    EXPECT_EQ(verdict.record.previousTime, kRowTime); // the time of the version kept as the one before
    EXPECT_TRUE(verdict.record.text.current.pieces.contains(QStringLiteral("価格 ¥2,980")));
    EXPECT_EQ(verdict.record.etags, QStringList{QStringLiteral("\"n\"")});
    EXPECT_EQ(verdict.record.lastFull, QStringLiteral("04-Jan-2027 21:00:00"));
    EXPECT_EQ(verdict.record.how, FoundBy::Text);

    // The empty answer after it is no version: the next normal answer is compared with this one.
    const Verdict empty = Judge({QStringLiteral("http://example.jp/"), &verdict.record, {}, kNow}, page({}, ""));
    ASSERT_EQ(empty.kind, Kind::Failure);
    const Verdict back = Judge({QStringLiteral("http://example.jp/"), &verdict.record, {}, kNow}, changed);
    EXPECT_EQ(back.kind, Kind::Version);
    EXPECT_EQ(back.time, verdict.time);
    EXPECT_EQ(back.record.previousTime, kRowTime);
}

TEST(Verdict, AFirstLookLearnsWhatChangesByItself)
{
    const PageAtCheck at{QStringLiteral("http://example.jp/"), nullptr, kRowTime, kNow};
    const PageAnswer first = page({}, pageWith("¥1,980", "<p>12345 人目</p>"));
    const PageAnswer second = page({}, pageWith("¥1,980", "<p>12346 人目</p>"));
    const Verdict verdict = Judge(at, first, {second});
    ASSERT_EQ(verdict.kind, Kind::Version);
    EXPECT_EQ(verdict.time, kRowTime);
    EXPECT_EQ(verdict.record.text.noise.size(), 1);
    // The next check's counter is noise already: no second load.
    const PageAnswer next = page({}, pageWith("¥1,980", "<p>12400 人目</p>"));
    const Verdict again = Judge({QStringLiteral("http://example.jp/"), &verdict.record, kRowTime, kNow}, next);
    ASSERT_EQ(again.kind, Kind::Version);
    EXPECT_EQ(again.time, kRowTime);
}

TEST(Verdict, ValidatorsAreTheOnesMostLikelyToGetA304)
{
    PageRecord kept = keptPage({}, kRowTime, kPage, {"\"b\"", "\"a\""});
    kept.lastModifieds = {QString::fromLatin1(kOld), QString::fromLatin1(kNewer), QString::fromLatin1(kOlder)};
    const Validators v = ValidatorsFor(&kept, kNow, 7);
    EXPECT_EQ(v.etags, (QStringList{QStringLiteral("\"b\""), QStringLiteral("\"a\"")}));
    EXPECT_EQ(v.lastModified, QString::fromLatin1(kNewer)); // the newest: every copy's is not newer
    EXPECT_TRUE(v.bodyRule.textKept);

    struct Stale {
        const char* name;
        QString lastFull;
        int days;
        bool sent;
    } const cases[] = {
        {"a whole answer an hour ago", QStringLiteral("04-Jan-2027 20:00:00"), 7, true},
        {"six days ago", QStringLiteral("29-Dec-2026 21:00:00"), 7, true},
        {"eight days ago", QStringLiteral("27-Dec-2026 20:59:59"), 7, false},
        {"two days ago, with a day's setting", QStringLiteral("02-Jan-2027 21:00:00"), 1, false},
        {"never", QString(), 7, false},
    };
    for (const Stale& c : cases) {
        SCOPED_TRACE(c.name);
        kept.lastFull = c.lastFull;
        const Validators stale = ValidatorsFor(&kept, kNow, c.days);
        EXPECT_EQ(!stale.etags.isEmpty(), c.sent);
        EXPECT_EQ(!stale.lastModified.isEmpty(), c.sent);
        // Asked without validators, its answer is still told by its header where it can be.
        EXPECT_TRUE(stale.bodyRule.textKept);
    }
    kept.time.clear(); // a page whose version has no time cannot be answered "unchanged"
    EXPECT_TRUE(ValidatorsFor(&kept, kNow, 7).etags.isEmpty());
    EXPECT_TRUE(ValidatorsFor(nullptr, kNow, 7).etags.isEmpty());
}

TEST(Verdict, TheBodyIsReadOnlyWhereTheHeaderCannotTell)
{
    BodyRule known;
    known.textKept = true;
    known.knownEtags = {"\"a\""};
    known.knownLastModified = {kOld.toStdString()};
    known.versionLastModified = *SecondsOfDisplayTime(kOldJapan.toStdString()) - 9 * 3600; // since 1970
    const struct {
        const char* name;
        QByteArray block;
        BodyRule rule;
        bool wanted;
    } cases[] = {
        {"own time, first seen", "HTTP/1.1 200 OK\r\nLast-Modified: " + kOld + "\r\n\r\n", {}, true},
        {"own time, the kept one", "HTTP/1.1 200 OK\r\nLast-Modified: " + kOld + "\r\n\r\n", known, false},
        {"own time, older", "HTTP/1.1 200 OK\r\nLast-Modified: " + kOlder + "\r\n\r\n", known, false},
        {"own time, moved", "HTTP/1.1 200 OK\r\nLast-Modified: " + kNewer + "\r\n\r\n", known, true},
        {"own time on an error", "HTTP/1.1 404 Not Found\r\nLast-Modified: " + kNewer + "\r\n\r\n", {}, false},
        {"no time", "HTTP/1.1 200 OK\r\n\r\n", known, true},
        {"a known tag", "HTTP/1.1 200 OK\r\nETag: \"a\"\r\n\r\n", known, false},
        {"a known tag, no text kept", "HTTP/1.1 200 OK\r\nETag: \"a\"\r\n\r\n", {}, true},
        {"a new tag", "HTTP/1.1 200 OK\r\nETag: \"z\"\r\n\r\n", known, true},
        {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", {}, false},
        {"stamped", "HTTP/1.1 200 OK\r\nDate: " + kDate + "\r\nLast-Modified: " + kDate + "\r\n\r\n", known, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BodyWanted(AnswerHead::Read(c.block.toStdString()), c.rule), c.wanted) << c.name;
}

TEST(Verdict, SitesAndSignInPages)
{
    const struct {
        const char* a;
        const char* b;
        bool sameSite;
    } sites[] = {
        {"http://example.jp/", "https://www.example.jp/x", true},
        {"http://blog.example.co.jp/", "http://shop.example.co.jp/", true},
        {"http://example.co.jp/", "http://other.co.jp/", false},
        {"http://a.example.com/", "http://b.example.com:8080/", true},
        {"http://example.com/", "http://example.net/", false},
        {"http://127.0.0.2/", "http://127.0.0.3/", false},
    };
    for (const auto& s : sites)
        EXPECT_EQ(SiteOf(QString::fromLatin1(s.a)) == SiteOf(QString::fromLatin1(s.b)), s.sameSite)
            << s.a << " " << s.b;
    for (const char* signIn :
         {"https://example.jp/login", "https://example.jp/users/sign_in", "https://id.example.jp/signin?next=/",
          "https://example.jp/auth/realms/x", "https://example.jp/Account/LogOn"})
        EXPECT_TRUE(IsSignInAddress(QString::fromLatin1(signIn))) << signIn;
    for (const char* page :
         {"https://example.jp/blog/", "https://example.jp/diary?page=2", "https://example.jp/authors/"})
        EXPECT_FALSE(IsSignInAddress(QString::fromLatin1(page))) << page;
}

} // namespace
} // namespace koushin
