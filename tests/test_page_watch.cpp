// Pages of every kind a real server makes, checked again and again with real changes and noise in
// between: exactly the changed pages are marked, and unchanged pages with a validator cost a 304.

#include "CheckRun.h"
#include "LoopbackServer.h"
#include "QtPrinters.h"

#include "check/ChangeSignal.h"
#include "check/HttpClient.h"
#include "check/PageMemory.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <QDateTime>
#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace koushin::test {
namespace {

using C = PageTable::Column;
using Kind = UpdateCheckResult::Kind;

// The C locale keeps day and month names English on any machine, and the time is turned to UTC
// first because "GMT" is simply appended. 8:49:00 UTC on 6 November 1994 gives "Sun, 06 Nov 1994
// 08:49:00 GMT".
QByteArray httpDate(const QDateTime& when)
{
    return QLocale::c().toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " GMT";
}

// Finds a request field by name in any case; the first match wins. Splitting at '\n' leaves a '\r'
// that trimmed() removes. Only the first colon divides name from value, so the colons in a date
// survive. An absent field and an empty one both come back empty.
QByteArray fieldOf(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// The added 7 makes sure that the token holds at least one digit, even if the base 36 number came
// out as letters alone.
QByteArray randomToken()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 36) + "7";
}

// One answer: status line and fields, then the body.
QByteArray answer(const QByteArray& fields, const QByteArray& body, const char* status = "200 OK",
                  const QDateTime& date = QDateTime::currentDateTimeUtc())
{
    // Each field passed in must end with its own "\r\n", since a single "\r\n" after them makes
    // the blank line before the body. With no fields the Content-Length line ends the head. The
    // default date is worked out anew at each call, so an answer is dated when it is made.
    return "HTTP/1.1 " + QByteArray(status) + "\r\nDate: " + httpDate(date) +
           "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + fields + "\r\n" +
           body;
}

// The meta names utf-8, so a kind whose Content-Type has no charset is still decoded rightly. What
// goes in `head` lands between that meta and the title.
QByteArray html(const QByteArray& inBody, const QByteArray& head = {})
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">" + head + "<title>日記</title></head>\n<body>\n" +
           inBody + "\n</body></html>\n";
}

// Versions build on each other: version 0 has one paragraph, version 2 has three, and the earlier
// ones stay as they were. A real change is thus one paragraph added at the end.
QByteArray entries(int version)
{
    QByteArray text;
    for (int v = 0; v <= version; ++v)
        text += "<p class=\"entry\">" + QByteArray::number(v + 1) + " 日目の日記です。今日も元気。</p>\n";
    return text;
}

// How one kind of server answers, given the page's version (bumped by a real change) and the number
// of answers it gave before (for what changes on every load).
using Behaviour = std::function<QByteArray(const QByteArray& head, int version, int load)>;

// The name serves as the URL path, the row's title and the key into the maps, so it must be
// unique. answers304 tells the test where to expect one request answered by a 304 when nothing
// changed.
struct PageKind {
    const char* name;
    Behaviour behaviour;
    bool answers304 = false; // honours a validator once it has one
};

// Moves each digit to its full-width form, which starts at U+FF10: 12 becomes １２. This gives a
// counter whose digits are not ASCII.
QByteArray fullWidth(int n)
{
    QString digits;
    for (const QChar c : QString::number(n))
        digits += QChar(0xFF10 + (c.unicode() - u'0'));
    return digits.toUtf8();
}

// The order of this list fixes the table: row r holds kinds()[r - 1]. The list is built once per
// process.
const std::vector<PageKind>& kinds()
{
    static const std::vector<PageKind> all = {
        {"OwnLastModified",
         [](const QByteArray& head, int version, int) {
             // The version is the seconds of the time, so it has to stay below 60. Version 1 is
             // 08:49:01, a single second after version 0, and that second is all that
             // Last-Modified shows of the change.
             const QByteArray date = httpDate(QDateTime(QDate(1994, 11, 6), QTime(8, 49, version), Qt::UTC));
             if (fieldOf(head, "If-Modified-Since") == date)
                 return answer("Last-Modified: " + date + "\r\n", {}, "304 Not Modified");
             return answer("Last-Modified: " + date + "\r\nContent-Type: text/html\r\n", html(entries(version)));
         },
         true},
        {"StampedLastModified",
         [](const QByteArray&, int version, int) {
             // Every answer carries the time it was made, as many CMSs do.
             return answer("Last-Modified: " + httpDate(QDateTime::currentDateTimeUtc()) +
                               "\r\nContent-Type: text/html; charset=utf-8\r\n",
                           html(entries(version)));
         }},
        {"ChangedJustBeforeTheCheck",
         [](const QByteArray&, int version, int) {
             // The first answer of a version is made in the second the page changed, so its
             // Last-Modified looks stamped; later ones show it as the page's own time.
             static std::map<int, QDateTime> changedAt;
             // Version 2, say, is dated 20 minutes ahead of the clock when first asked for, with a
             // Date one second later; its next answers carry a Date five minutes after the change.
             // The 300 seconds stay below the 600 between versions, so no later answer is dated
             // after the next version's change.
             const bool first = !changedAt.count(version);
             // Each version minutes after the one before, as the checks would be.
             if (first)
                 changedAt[version] = QDateTime::currentDateTimeUtc().addSecs(version * 600);
             // The first a second after the change; later answers as they would come minutes later.
             const QDateTime date = first ? changedAt[version].addSecs(1) : changedAt[version].addSecs(300);
             return answer("Last-Modified: " + httpDate(changedAt[version]) + "\r\nContent-Type: text/html\r\n",
                           html(entries(version)), "200 OK", date);
         }},
        {"NoValidators",
         [](const QByteArray&, int version, int) {
             // With neither ETag nor Last-Modified the page's text is what is left to compare. A
             // later test expects this page's record to say FoundBy::Text.
             return answer("Content-Type: text/html; charset=utf-8\r\n", html(entries(version)));
         }},
        {"StrongTag",
         [](const QByteArray& head, int version, int) {
             const QByteArray tag = "\"v" + QByteArray::number(version) + "\"";
             // The tag depends on the version alone, so a client that sends it back gets a 304
             // until the next real change.
             if (fieldOf(head, "If-None-Match") == tag)
                 return answer("ETag: " + tag + "\r\n", {}, "304 Not Modified");
             return answer("ETag: " + tag + "\r\nContent-Type: text/html\r\n", html(entries(version)));
         },
         true},
        {"TagButNo304",
         [](const QByteArray&, int version, int) {
             // If-None-Match is ignored here: the whole page comes on each request, with a tag
             // that stays the same until the version moves.
             return answer("ETag: \"v" + QByteArray::number(version) + "\"\r\nContent-Type: text/html\r\n",
                           html(entries(version)));
         }},
        {"WeakTagPerAnswer",
         [](const QByteArray& head, int version, int) {
             // The tag is drawn anew for each answer, so one sent back is not expected to match
             // and the page comes in full. A new tag must therefore not count as a change by
             // itself.
             const QByteArray tag = "W/\"" + randomToken() + "\"";
             if (!fieldOf(head, "If-None-Match").isEmpty() && fieldOf(head, "If-None-Match") == tag)
                 return answer("ETag: " + tag + "\r\n", {}, "304 Not Modified");
             return answer("ETag: " + tag + "\r\nContent-Type: text/html\r\n", html(entries(version)));
         }},
        {"VisitorCounter",
         [](const QByteArray&, int version, int load) {
             // The count moves with each load inside a check, which is how two loads show it up as
             // noise. It must not hide a paragraph that was really added.
             return answer("Content-Type: text/html\r\n", html("<div>あなたは " + QByteArray::number(12345 + load) +
                                                               " 人目のお客様です</div>\n" + entries(version)));
         }},
        {"ClockAndTokenInText",
         [](const QByteArray&, int version, int load) {
             // Adding the load number in seconds makes two loads within the same second show
             // different times, so the clock is seen to move however fast the check runs.
             const QByteArray now =
                 QDateTime::currentDateTime().addSecs(load).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")).toLatin1();
             return answer("Content-Type: text/html\r\n", html("<p>現在時刻 " + now + "</p><p>session " +
                                                               randomToken() + "</p>\n" + entries(version)));
         }},
        {"HiddenTokens",
         [](const QByteArray&, int version, int) {
             // Letters only, so that only leaving the markup out keeps it from looking like a change.
             QByteArray token;
             // bounded(26) gives 0 to 25, so the letters run from a to z. The same token then goes
             // into a hidden field, a comment, a script and a style.
             for (int i = 0; i < 24; ++i)
                 token += char('a' + QRandomGenerator::global()->bounded(26));
             return answer("Content-Type: text/html\r\n",
                           html("<form><input type=\"hidden\" name=\"csrf\" value=\"" + token + "\"></form>\n" +
                                    "<!-- built " + token + " -->\n" + entries(version),
                                "<script>var nonce = '" + token + "';</script><style>.x" + token + "{}</style>"));
         }},
        {"ShiftJisByField",
         [](const QByteArray&, int version, int load) {
             // The page is put together without html(), whose meta would claim utf-8. The charset
             // stands in the field alone, and the visitor count is in full-width digits, so noise
             // has to be recognised in those too.
             QStringEncoder sjis("Shift_JIS");
             const QByteArray body =
                 sjis.encode(QString::fromUtf8("<html><body><p>本日の来場者 " + fullWidth(load + 1) + " 名</p>" +
                                               entries(version) + "</body></html>"));
             return answer("Content-Type: text/html; charset=Shift_JIS\r\n", body);
         }},
        {"EucJpByMeta",
         [](const QByteArray&, int version, int) {
             // The opposite of the kind above: the field names no charset, so the bytes can be
             // read rightly only by heeding the meta.
             QStringEncoder euc("EUC-JP");
             const QByteArray body = euc.encode(QString::fromUtf8(
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\"></head>"
                 "<body>" +
                 entries(version) + "</body></html>"));
             return answer("Content-Type: text/html\r\n", body);
         }},
        {"Compressed",
         [](const QByteArray& head, int version, int load) {
             // The load number stands in the text, so the compressed bytes differ from load to
             // load although the version is the same. The comparison has to be made on what is
             // unpacked.
             const QByteArray page = html("<p>" + QByteArray::number(load) + " 回目</p>" + entries(version));
             if (!fieldOf(head, "Accept-Encoding").contains("deflate"))
                 return answer("Content-Type: text/html\r\n", page);
             // RFC 9110, section 8.4.1.2: deflate is the zlib format, which qCompress makes after its
             // own four bytes of length.
             return answer("Content-Type: text/html\r\nContent-Encoding: deflate\r\n", qCompress(page).mid(4));
         }},
        {"Picture",
         [](const QByteArray&, int version, int) {
             // The header stays the same and the 2000 bytes after it all hold the version, so a
             // change alters neither the type nor the length of 2016. Only the bytes themselves
             // can tell it.
             QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
             png += QByteArray(2000, char(version));
             return answer("Content-Type: image/png\r\n", png);
         }},
        {"TenMegabytes",
         [](const QByteArray&, int version, int) {
             // Ten megabytes of spaces follow the closing tag. They add no text, so the page must
             // be read to its end and still compare like the short one.
             QByteArray body = html(entries(version));
             body += QByteArray(10 * 1024 * 1024, ' ');
             return answer("Content-Type: text/html\r\n", body);
         }},
    };
    return all;
}

// One loopback server plays all the kinds, each at its own path and in its own row. A test bumps
// `versions`, calls check() and compares the marks; the handlers read `versions` and count into
// `served`. GoogleTest makes a new fixture for each test, so each starts with version 0 and an
// empty memory.
class WatchedPages : public testing::Test {
protected:
    void SetUp() override
    {
        int r = 1;
        for (const PageKind& kind : kinds()) {
            const QString path = QStringLiteral("/") + kind.name;
            // The name and the behaviour are captured by value because the loop's own variables
            // are gone when a request comes in. The versions and counts are reached through
            // `this`, so a bump made between checks shows in the next answer.
            server.handle(path, [this, name = QString::fromLatin1(kind.name),
                                 behaviour = kind.behaviour](const QByteArray& head) {
                ServedCount& served = this->served[name];
                // The behaviour gets the count before this answer, so the first load of a check is
                // number 0. A page not yet bumped has version 0, as operator[] creates it so.
                QByteArray bytes = behaviour(head, versions[name], served.loads++);
                if (bytes.startsWith("HTTP/1.1 304"))
                    ++served.notModified;
                // Either validator makes a request conditional, and it is counted once even if
                // both are sent. What was asked is counted apart from what was answered, so a 304
                // that never came can be told from a validator never sent.
                if (!fieldOf(head, "If-None-Match").isEmpty() || !fieldOf(head, "If-Modified-Since").isEmpty())
                    ++served.conditional;
                if (bytes.contains("\r\nContent-Encoding: deflate\r\n"))
                    ++served.compressed;
                return bytes;
            });
            table.SetCell(C::Title, r, QString::fromLatin1(kind.name));
            table.SetCell(C::Url, r, server.url(path));
            table.SetCell(C::UpdateUrl, r, server.url(path));
            ++r;
        }
    }

    // Checks the whole list once; returns the rows marked "Update!" by name, sorted.
    QStringList check()
    {
        // The load numbers start again at 0 with each check: VisitorCounter shows 12345 on the
        // first load of each check and 12346 on the second. The versions are in a map of their own
        // so that this reset does not lose them.
        for (auto& [name, s] : served)
            s = {};
        // The context is made anew for each check. What lasts from one check to the next is in the
        // table and in `memory`, both members of the fixture.
        UpdateCheckContext context{table, http, [] { return false; }, [] { return QString(); }, {}, {}, true, &memory};
        const UpdateCheckResult result = runCheck(context, {}, 60000);
        // EXPECT and ADD_FAILURE are used because this function returns a value, and GoogleTest's
        // ASSERT macros work only in functions returning void.
        EXPECT_EQ(result.kind, Kind::Completed);
        for (const RowFailure& failure : result.failures)
            ADD_FAILURE() << failure.title.toStdString() << ": " << failure.why.toStdString();
        QStringList marked;
        // Rows count from 1. The marks are not cleared here before a check, so one left over from
        // an earlier check would show up as a name too many.
        for (int r = 1; r <= int(kinds().size()); ++r) {
            if (table.Cell(C::Mark, r) == QStringLiteral("Update!"))
                marked << table.Cell(C::Title, r);
        }
        marked.sort();
        return marked;
    }

    // Counts for one check, set to zero by check() before it starts. `loads` does double duty as
    // the load number handed to the behaviour.
    struct ServedCount {
        int loads = 0;
        int notModified = 0;
        int conditional = 0;
        int compressed = 0;
    };

    LoopbackServer server;
    PageTable table;
    HttpClient http;
    PageMemory memory;
    std::map<QString, int> versions;
    std::map<QString, ServedCount> served;
};

// A QSet has no fixed order, while check() returns its names sorted. Both sides must be sorted the
// same way before lists can be compared.
QStringList sorted(const QSet<QString>& names)
{
    QStringList list(names.begin(), names.end());
    list.sort();
    return list;
}

QSet<QString> allKinds()
{
    QSet<QString> names;
    for (const PageKind& kind : kinds())
        names.insert(QString::fromLatin1(kind.name));
    return names;
}

// The first check makes every page known. Each round then bumps some versions, checks once and
// looks at four things: the marks, the Updated times, whether the answer came compressed, and the
// requests each server saw.
TEST_F(WatchedPages, ExactlyTheChangedPagesAreMarkedCheckAfterCheck)
{
    // A page seen for the first time is always new.
    ASSERT_EQ(check(), sorted(allKinds()));

    // `changes` holds the kinds whose version goes up before the check, and the same set is the
    // expected list of marks. memoryLost empties the memory first, as if it had never been
    // written.
    struct Round {
        const char* what;
        QSet<QString> changes;
        bool memoryLost = false;
    };
    // The order matters: a round without changes comes first, so that noise alone is seen not to
    // mark anything. The two halves share no kind and together cover all of them, so each stands
    // at version 1 before the last round takes it to 2.
    const std::vector<Round> rounds = {
        {"nothing changed, noise learned", {}},
        {"half of them changed",
         {"OwnLastModified", "NoValidators", "WeakTagPerAnswer", "ClockAndTokenInText", "ShiftJisByField", "Picture",
          "HiddenTokens", "ChangedJustBeforeTheCheck"}},
        {"the memory lost, nothing changed", {}, true},
        {"the other half changed",
         {"StampedLastModified", "StrongTag", "TagButNo304", "VisitorCounter", "EucJpByMeta", "TenMegabytes",
          "Compressed"}},
        {"all changed", allKinds()},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        for (const QString& name : round.changes)
            ++versions[name];
        if (round.memoryLost)
            memory = PageMemory();
        // The times must be copied before check() writes to the table. The list counts from 0 and
        // the rows from 1, hence before[r - 1] below.
        const QStringList before = [&] {
            QStringList times;
            for (int r = 1; r <= int(kinds().size()); ++r)
                times << table.Cell(C::Updated, r);
            return times;
        }();
        EXPECT_EQ(check(), sorted(round.changes));
        for (int r = 1; r <= int(kinds().size()); ++r) {
            // The times are compared as whole strings because a change can be small:
            // OwnLastModified moves by one second with each version.
            const QString name = table.Cell(C::Title, r);
            // An unchanged page keeps its time to the second; a changed one gets a time of now.
            if (!round.changes.contains(name))
                EXPECT_EQ(table.Cell(C::Updated, r), before[r - 1]) << name.toStdString();
            else
                EXPECT_NE(table.Cell(C::Updated, r), before[r - 1]) << name.toStdString();
        }
        // A page read for its text comes compressed where the server offers it.
        EXPECT_GE(served[QStringLiteral("Compressed")].compressed, 1);
        // Validators went out, and were honoured where the server can.
        for (const PageKind& kind : kinds()) {
            const ServedCount& s = served[QString::fromLatin1(kind.name)];
            // Losing the memory loses the validators with it, so no request may carry one in that
            // round, and no page may be marked for it either. In the other rounds an unchanged
            // page that can answer 304 must cost exactly one request.
            if (round.memoryLost) {
                EXPECT_EQ(s.conditional, 0) << kind.name;
            } else if (kind.answers304 && !round.changes.contains(QString::fromLatin1(kind.name))) {
                EXPECT_EQ(s.notModified, 1) << kind.name;
                EXPECT_EQ(s.loads, 1) << kind.name;
            }
        }
    }
}

TEST_F(WatchedPages, TheTimeOfAVersionIsWhenItWasFirstSeenAndTheServersOwnTimeStaysExact)
{
    check();
    // The server says 08:49:00 GMT and the table shows Japan time, nine hours on: 17:49:00. Row 1
    // is OwnLastModified because it comes first in kinds().
    EXPECT_EQ(table.Cell(C::Updated, 1), QStringLiteral("06-Nov-1994 17:49:00")); // OwnLastModified, version 0
    // Turns a kind's name into its row. The comparison goes through std::string so that the
    // letters are compared and not the pointers. An unknown name gives 0, which is no row of this
    // table.
    const auto row = [](const char* name) {
        for (int r = 1; r <= int(kinds().size()); ++r) {
            if (kinds()[r - 1].name == std::string(name))
                return r;
        }
        return 0;
    };
    ++versions[QStringLiteral("NoValidators")];
    // Taken before the check, so the time that the answer's Date gives cannot lie earlier, apart
    // from rounding to whole seconds.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    check();
    const std::optional<long long> seen =
        SecondsOfDisplayTime(table.Cell(C::Updated, row("NoValidators")).toStdString());
    ASSERT_TRUE(seen.has_value());
    // The answer's Date in Japan time.
    const long long expected = before.toSecsSinceEpoch() + 9 * 3600;
    // The displayed time is read back as if it had no zone, so the nine hours are added to the
    // expected side. Two seconds leave room for the request and for the cut to whole seconds.
    EXPECT_LE(std::llabs(*seen - expected), 2);
    // One page for each of three ways a version is told: by its text where there is nothing else,
    // by a tag that stays put, and by the server's own time.
    EXPECT_EQ(memory.find(table.Cell(C::UpdateUrl, row("NoValidators")))->how, FoundBy::Text);
    EXPECT_EQ(memory.find(table.Cell(C::UpdateUrl, row("StrongTag")))->how, FoundBy::Tag);
    EXPECT_EQ(memory.find(table.Cell(C::UpdateUrl, row("OwnLastModified")))->how, FoundBy::Server);
}

TEST_F(WatchedPages, APageThatDisappearsIsAFailureInPlainWords)
{
    server.respond(QStringLiteral("/gone"), "HTTP/1.1 410 Gone\r\nContent-Length: 0\r\n\r\n");
    // A table of its own keeps the many kinds out of this check, so the failed row is the whole
    // list.
    PageTable single;
    single.SetCell(C::Title, 1, QStringLiteral("Gone"));
    single.SetCell(C::Url, 1, server.url(QStringLiteral("/gone")));
    single.SetCell(C::UpdateUrl, 1, server.url(QStringLiteral("/gone")));
    const UpdateCheckResult result =
        runCheck({single, http, [] { return false; }, [] { return QString(); }, {}, {}, false, &memory});
    // With its one row failed, this check ends as Failed and not as Completed. The message is
    // compared whole: row number, title, address, the words for the reader and the server's own
    // status line.
    ASSERT_EQ(result.kind, Kind::Failed);
    EXPECT_EQ(result.error, QStringLiteral("1 行目「Gone」: ") + server.url(QStringLiteral("/gone")) +
                                QStringLiteral(" の応答: ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.1 410 Gone)"));
}

// ---- Servers as real ones are, checked eight times with real changes in between -----------------

// A page of a kind that cries wolf or hides changes: given its version (bumped by a real change),
// the check it is in, how many answers it gave, and the request's head.
struct Served {
    int version = 0;
    // Raised by check() before the requests go out, so the first check is number 1. BrokenBackend
    // and SignedInPage misbehave by this number.
    int check = 0;
    // Unlike ServedCount::loads above, this runs on from check to check, so counters and rotations
    // carry on where the last check left them.
    int load = 0;
};
using RealBehaviour = std::function<QByteArray(const QByteArray& head, const Served& s)>;

// Version 0 costs ¥1,980 and version 3 ¥4,980. Just one digit changes, so a real change looks much
// like the noise of a counter.
QByteArray priceOf(int version)
{
    return "¥" + QByteArray::number(1 + version) + ",980";
}

// Japan time worked out from UTC, whatever zone the machine is in. It has no seconds, so two loads
// of one check mostly show the same value and do not give the clock away as noise.
QByteArray clockNow()
{
    return QDateTime::currentDateTimeUtc().addSecs(9 * 3600).toString(QStringLiteral("hh:mm")).toLatin1();
}

// The price changes with each version, while the entries go back and forth between one paragraph
// and two. A change may thus take text away as well as add it. `more` is where a kind puts its
// noise.
QByteArray shop(int version, const QByteArray& more = {})
{
    return html("<h2>商品</h2>\n<p>価格 " + priceOf(version) + "</p>\n" + more + entries(version % 2));
}

// Two backends behind one address, answered in turn: each has its own ETag and a Last-Modified a
// few seconds (`apart`) from the other's; `honours` validators the way nginx does.
QByteArray copies(const QByteArray& head, const Served& s, int apart, bool honours)
{
    // Odd loads go to the second copy. With version 1 and `apart` 3 it answers tag "b1" and
    // 03:00:03 on 2 December 2026, while the first answers "a1" and 03:00:00. A real change moves
    // both by a whole day, far more than the copies differ.
    const int copy = s.load % 2;
    const QDateTime base = QDateTime(QDate(2026, 12, 1), QTime(3, 0), Qt::UTC).addDays(s.version);
    const QByteArray lastModified = httpDate(base.addSecs(copy * apart));
    const QByteArray etag = "\"" + QByteArray(copy ? "b" : "a") + QByteArray::number(s.version) + "\"";
    if (honours) {
        const QByteArray noneMatch = fieldOf(head, "If-None-Match");
        // If-None-Match decides alone when it is sent; the date counts only without it. contains()
        // lets a request list several tags, and since the quotes are part of the tag, "a1" cannot
        // match inside "a11".
        if (!noneMatch.isEmpty() ? noneMatch.contains(etag) : fieldOf(head, "If-Modified-Since") == lastModified)
            return answer("ETag: " + etag + "\r\n", {}, "304 Not Modified");
    }
    return answer("ETag: " + etag + "\r\nLast-Modified: " + lastModified + "\r\nContent-Type: text/html\r\n",
                  shop(s.version));
}

struct RealKind {
    const char* name;
    RealBehaviour behaviour;
};

// As with kinds(), the order here fixes the rows, and one test relies on BrokenBackend coming
// before SignedInPage.
const std::vector<RealKind>& realKinds()
{
    static const std::vector<RealKind> all = {
        {"TwoCopies", [](const QByteArray& head, const Served& s) { return copies(head, s, 3, true); }},
        {"TwoCopiesClockOff", [](const QByteArray& head, const Served& s) { return copies(head, s, 3600, false); }},
        {"RelativeTimes",
         [](const QByteArray&, const Served& s) {
             // The words depend on the check and not on the load, so loading twice in one check
             // shows no difference. In check 1 the page says 2時間前 and 5 minutes ago, in check 2 昨日
             // and an hour ago.
             const QByteArray ago[] = {"3分前", "2時間前", "昨日", "5 minutes ago", "an hour ago", "たった今"};
             return answer("Content-Type: text/html\r\n",
                           shop(s.version, "<p>最終更新: " + ago[s.check % 6] + "</p>\n<p>コメント " +
                                               ago[(s.check + 2) % 6] + "</p>\n"));
         }},
        {"ClockToTheMinute",
         [](const QByteArray&, const Served& s) {
             return answer("Content-Type: text/html\r\n", shop(s.version, "<p>只今 " + clockNow() + " 現在</p>\n"));
         }},
        {"CounterNextToThePrice",
         [](const QByteArray&, const Served& s) {
             // The counter and the price share one paragraph. Passing over the whole paragraph as
             // noise would hide a new price, so the two numbers have to be told apart.
             return answer("Content-Type: text/html\r\n",
                           html("<p>あなたは " + QByteArray::number(12345 + s.load) + " 人目のお客様 価格 " +
                                priceOf(s.version) + "</p>\n" + entries(s.version % 2)));
         }},
        {"ShuffledList",
         [](const QByteArray&, const Served& s) {
             // Version 0 has five items, and any later version has a sixth that carries its
             // number. Shuffling comes after the item is added, so it may land anywhere; the order
             // is noise and the set of items is the page.
             QList<QByteArray> items = {"りんご", "みかん", "ぶどう", "もも", "なし"};
             if (s.version > 0)
                 items << "かき " + QByteArray::number(s.version);
             std::shuffle(items.begin(), items.end(), *QRandomGenerator::global());
             return answer("Content-Type: text/html\r\n", html("<ul><li>" + items.join("</li><li>") + "</li></ul>"));
         }},
        {"RotatingBanner",
         [](const QByteArray&, const Served& s) {
             // Each load shows the next banner, so two loads in a row differ. The texts have no
             // digits, so the place on the page has to be learned as noise and not a number.
             const QByteArray banners[] = {"春のセール開催中", "新商品が入荷しました", "送料無料キャンペーン"};
             return answer("Content-Type: text/html\r\n",
                           shop(s.version, "<div class=\"banner\">" + banners[s.load % 3] + "</div>\n"));
         }},
        {"PriceWithAClock",
         [](const QByteArray&, const Served& s) {
             const QByteArray now =
                 QDateTime::currentDateTimeUtc().addSecs(9 * 3600).toString(QStringLiteral("hh:mm:ss")).toLatin1();
             return answer("Content-Type: text/html\r\n", shop(s.version, "<p>" + now + "</p>\n"));
         }},
        {"BrokenBackend",
         [](const QByteArray&, const Served& s) {
             // In its fourth check a backend answers an empty page.
             return answer("Content-Type: text/html\r\n", s.check == 4 ? QByteArray() : shop(s.version));
         }},
        {"SignedInPage",
         [](const QByteArray&, const Served& s) {
             // In its sixth check the session is gone and the page sends to the sign-in page.
             if (s.check == 6)
                 return QByteArray("HTTP/1.1 302 Found\r\nLocation: /login?next=%2FSignedInPage\r\n"
                                   "Content-Length: 0\r\nConnection: close\r\n\r\n");
             return answer("Content-Type: text/html\r\n", shop(s.version));
         }},
    };
    return all;
}

// Like WatchedPages, but here failures are part of the expected outcome and the noise may span
// several checks. A test bumps a version in `served`, check() moves the check number on, and the
// handlers build their answers from both.
class RealWorldPages : public testing::Test {
protected:
    void SetUp() override
    {
        // The sign-in page is an ordinary 200 answer with readable text, so the status after the
        // redirect gives no hint that the page itself was not reached.
        server.respond(QStringLiteral("/login?next=%2FSignedInPage"),
                       answer("Content-Type: text/html\r\n", html("<form><p>ログインしてください</p></form>")));
        int r = 1;
        for (const RealKind& kind : realKinds()) {
            const QString name = QString::fromLatin1(kind.name);
            // The entry must exist before the first check: check() raises the number of the
            // entries it finds, and a page left out would be asked for the first time as check 0.
            served[name] = {};
            server.handle(u'/' + name, [this, name, behaviour = kind.behaviour](const QByteArray& head) {
                Served& s = served[name];
                // Two counts are kept. `loads` is for the test and covers one check; s.load goes
                // up after the answer is made, so the first answer sees 0.
                ++loads[name];
                QByteArray bytes = behaviour(head, s);
                ++s.load;
                return bytes;
            });
            table.SetCell(C::Title, r, name);
            table.SetCell(C::Url, r, server.url(u'/' + name));
            table.SetCell(C::UpdateUrl, r, server.url(u'/' + name));
            ++r;
        }
    }

    struct Outcome {
        QStringList marked;
        QStringList failed;
    };

    // Clears the request counts and raises the check numbers before the run, because the handlers
    // read both while it goes on. Failed rows are returned by title instead of failing the test,
    // as some rounds expect them.
    Outcome check()
    {
        loads.clear();
        for (auto& [name, s] : served)
            ++s.check;
        UpdateCheckContext context{table, http, [] { return false; }, [] { return QString(); }, {}, {}, true, &memory};
        const UpdateCheckResult result = runCheck(context, {}, 60000);
        EXPECT_EQ(result.kind, Kind::Completed);
        Outcome outcome;
        for (const RowFailure& failure : result.failures)
            outcome.failed << failure.title;
        for (int r = 1; r <= int(realKinds().size()); ++r) {
            if (table.Cell(C::Mark, r) == QStringLiteral("Update!"))
                outcome.marked << table.Cell(C::Title, r);
        }
        outcome.marked.sort();
        outcome.failed.sort();
        return outcome;
    }

    LoopbackServer server;
    PageTable table;
    HttpClient http;
    PageMemory memory;
    std::map<QString, Served> served;
    std::map<QString, int> loads;
};

// The rounds run in step with the check number. The first look is check 1, so "an empty answer" is
// check 4 and "a sign-in page" check 6, the very numbers at which BrokenBackend and SignedInPage
// misbehave. Adding or moving a round shifts this.
TEST_F(RealWorldPages, NoFalseAlarmNoChangeMissedAndNoPageIsAFailure)
{
    QSet<QString> names;
    for (const RealKind& kind : realKinds())
        names.insert(QString::fromLatin1(kind.name));
    EXPECT_EQ(check().marked, sorted(names)); // each page new

    struct Round {
        const char* what;
        QSet<QString> changes;
        // Compared directly with the sorted list from check(), so more than one name has to be
        // written in sorted order.
        QStringList failing = {};
    };
    // The price under the clock changes in five checks running.
    const std::vector<Round> rounds = {
        {"nothing changed: the noise shows", {}},
        {"some changed", {"TwoCopies", "RelativeTimes", "ShuffledList", "PriceWithAClock"}},
        {"an empty answer", {"CounterNextToThePrice", "PriceWithAClock"}, {"BrokenBackend"}},
        {"the page back as it was", {"PriceWithAClock"}},
        {"a sign-in page", {"TwoCopiesClockOff", "RotatingBanner", "PriceWithAClock"}, {"SignedInPage"}},
        {"others changed", {"ClockToTheMinute", "BrokenBackend", "SignedInPage", "PriceWithAClock"}},
        {"all changed", names},
    };
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.what);
        for (const QString& name : round.changes)
            ++served[name].version;
        const Outcome outcome = check();
        // A page that fails cannot be told as changed in the same check, even if its version went
        // up, so it is taken out of the expected marks.
        QSet<QString> told = round.changes;
        for (const QString& failing : round.failing)
            told.remove(failing);
        // This also covers the check after a failure. BrokenBackend comes back as it was in check
        // 5 and must not be marked, so the empty answer may not replace what was remembered.
        EXPECT_EQ(outcome.marked, sorted(told));
        EXPECT_EQ(outcome.failed, round.failing);
        // An unchanged page costs one request once its noise is known.
        for (const QString& name : names) {
            // Changed pages are left out because telling a change from noise may take further
            // loads. Failing ones are left out as well.
            if (!round.changes.contains(name) && !round.failing.contains(name)) {
                EXPECT_EQ(loads[name], 1) << name.toStdString();
            }
        }
    }
    // A failure's words say what came instead of the page.
    const PageRecord* login = memory.find(server.url(QStringLiteral("/SignedInPage")));
    ASSERT_TRUE(login);
}

TEST_F(RealWorldPages, AFailureSaysWhatCameInsteadOfThePage)
{
    // A first look so that both pages have a good version on record before they go wrong.
    check();
    // The numbers are set by hand and runCheck is called directly, since check() would raise them
    // to 5 and 7 and both pages would answer normally.
    served[QStringLiteral("BrokenBackend")].check = 4;
    served[QStringLiteral("SignedInPage")].check = 6;
    UpdateCheckContext context{table, http, [] { return false; }, [] { return QString(); }, {}, {}, true, &memory};
    const UpdateCheckResult result = runCheck(context, {}, 60000);
    // ASSERT, because the entries are read by index below. The failures are expected in row order:
    // BrokenBackend, then SignedInPage.
    ASSERT_EQ(result.failures.size(), 2);
    EXPECT_TRUE(result.failures[0].why.endsWith(QStringLiteral("の応答: ﾍﾟｰｼﾞの中身がありませんでした (前回 ")) ||
                result.failures[0].why.contains(QStringLiteral("ﾍﾟｰｼﾞの中身がありませんでした (前回 ")))
        << result.failures[0].why.toStdString();
    EXPECT_EQ(result.failures[1].why,
              server.url(QStringLiteral("/SignedInPage")) + QStringLiteral(" の応答: ﾛｸﾞｲﾝﾍﾟｰｼﾞ ") +
                  server.url(QStringLiteral("/login?next=%2FSignedInPage")) + QStringLiteral(" へ転送されました"));
}

TEST_F(RealWorldPages, AServerThatAnswers304ToEverythingCannotHideAChangeForGood)
{
    // A server whose tag stays "same" whatever the version, and which answers 304 to any request
    // with a validator. The page in its present state can be had only by asking without one.
    server.handle(QStringLiteral("/Always304"), [this](const QByteArray& head) {
        ++loads[QStringLiteral("Always304")];
        if (!fieldOf(head, "If-None-Match").isEmpty() || !fieldOf(head, "If-Modified-Since").isEmpty())
            return answer({}, {}, "304 Not Modified");
        return answer("ETag: \"same\"\r\nContent-Type: text/html\r\n",
                      shop(served[QStringLiteral("Always304")].version));
    });
    PageTable single;
    single.SetCell(C::Title, 1, QStringLiteral("Always304"));
    single.SetCell(C::Url, 1, server.url(QStringLiteral("/Always304")));
    single.SetCell(C::UpdateUrl, 1, server.url(QStringLiteral("/Always304")));
    UpdateCheckContext context{single, http, [] { return false; }, [] { return QString(); }, {}, {}, true, &memory};
    ASSERT_EQ(runCheck(context).kind, Kind::Completed);
    ++served[QStringLiteral("Always304")].version;
    ASSERT_EQ(runCheck(context).kind, Kind::Completed);
    // The first check found the page new, so the empty cell also shows that the second check took
    // that mark away.
    EXPECT_EQ(single.Cell(C::Mark, 1), QString()); // hidden by the 304, for now
    // Eight days on, it is asked once without validators.
    memory.record(server.url(QStringLiteral("/Always304"))).lastFull = QStringLiteral("01-Jan-2020 00:00:00");
    ASSERT_EQ(runCheck(context).kind, Kind::Completed);
    EXPECT_EQ(single.Cell(C::Mark, 1), QStringLiteral("Update!"));
    // With a day's setting, a day is enough.
    context.fullAnswerDays = 1;
    ++served[QStringLiteral("Always304")].version;
    // 25 hours is just past the one day now set. The time is written in the table's display form,
    // the form in which lastFull was set above.
    memory.record(server.url(QStringLiteral("/Always304"))).lastFull =
        QString::fromStdString(DisplayTimeOf(std::chrono::system_clock::now() - std::chrono::hours(25)));
    ASSERT_EQ(runCheck(context).kind, Kind::Completed);
    EXPECT_EQ(single.Cell(C::Mark, 1), QStringLiteral("Update!"));
}

// A banner drawn at random may show the same value on every load of a check: the first time that is
// one false alarm at most; once its place has changed, a new value is loaded once more before it is
// told, so the banner's third value is learned as noise, not told.
TEST_F(RealWorldPages, ABannerThatRotatesAtRandomCriesWolfOnceAtMost)
{
    // The banner of each load, as a server drawing at random gave them: two alike on the first look,
    // three alike in the next check (told), then the third value three times running.
    const QList<QByteArray> drawn = {"b", "b", "a", "a", "a", "a", "c", "c", "c", "a", "b", "a", "c", "c", "a"};
    // The letters in `drawn` are indexes into this array: 'a' is 0, 'b' is 1 and 'c' is 2.
    const QByteArray banners[] = {"春のセール開催中", "新商品が入荷しました", "送料無料キャンペーン"};
    server.handle(QStringLiteral("/Drawn"), [&](const QByteArray&) {
        // The count runs on through all five checks, since runCheck is called directly and nothing
        // clears `loads`. The checks use 11 of the 15 values, so the list does not start over.
        const QByteArray value = drawn.value(loads[QStringLiteral("Drawn")]++ % drawn.size());
        return answer("Content-Type: text/html\r\n",
                      shop(0, "<div class=\"banner\">" + banners[value[0] - 'a'] + "</div>\n"));
    });
    PageTable single;
    single.SetCell(C::Title, 1, QStringLiteral("Drawn"));
    single.SetCell(C::Url, 1, server.url(QStringLiteral("/Drawn")));
    single.SetCell(C::UpdateUrl, 1, server.url(QStringLiteral("/Drawn")));
    UpdateCheckContext context{single, http, [] { return false; }, [] { return QString(); }, {}, {}, true, &memory};
    // Loads a check and whether it was told, check by check.
    const QList<std::pair<int, bool>> expected = {{2, true}, {3, true}, {1, false}, {4, false}, {1, false}};
    int before = 0;
    // Check 1 draws b, b and is told as new. Check 2 draws a, a, a, and a steady new value is
    // told. Check 3 draws a, as before. Check 4 draws c, c, c, a, and the fourth load gives the
    // banner away. Check 5 draws b and, the place being known as noise, needs one load.
    for (qsizetype i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i + 1);
        // Cleared by hand, so that a mark found afterwards comes from this very check.
        single.SetCell(C::Mark, 1, {});
        ASSERT_EQ(runCheck(context).kind, Kind::Completed);
        const int loaded = loads[QStringLiteral("Drawn")] - before;
        before = loads[QStringLiteral("Drawn")];
        EXPECT_EQ(loaded, expected[i].first);
        EXPECT_EQ(single.Cell(C::Mark, 1) == QStringLiteral("Update!"), expected[i].second);
    }
}

} // namespace
} // namespace koushin::test
