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

#include <functional>
#include <map>
#include <vector>

namespace koushin::test {
namespace {

using C = PageTable::Column;
using Kind = UpdateCheckResult::Kind;

QByteArray httpDate(const QDateTime& when)
{
    return QLocale::c().toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss")).toLatin1() + " GMT";
}

QByteArray fieldOf(const QByteArray& head, const QByteArray& name)
{
    for (const QByteArray& line : head.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

QByteArray randomToken()
{
    return QByteArray::number(QRandomGenerator::global()->generate64(), 36) + "7";
}

// One answer: status line and fields, then the body.
QByteArray answer(const QByteArray& fields, const QByteArray& body, const char* status = "200 OK",
                  const QDateTime& date = QDateTime::currentDateTimeUtc())
{
    return "HTTP/1.1 " + QByteArray(status) + "\r\nDate: " + httpDate(date) +
           "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + fields + "\r\n" +
           body;
}

QByteArray html(const QByteArray& inBody, const QByteArray& head = {})
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">" + head + "<title>日記</title></head>\n<body>\n" +
           inBody + "\n</body></html>\n";
}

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

struct PageKind {
    const char* name;
    Behaviour behaviour;
    bool answers304 = false; // honours a validator once it has one
};

QByteArray fullWidth(int n)
{
    QString digits;
    for (const QChar c : QString::number(n))
        digits += QChar(0xFF10 + (c.unicode() - u'0'));
    return digits.toUtf8();
}

const std::vector<PageKind>& kinds()
{
    static const std::vector<PageKind> all = {
        {"OwnLastModified",
         [](const QByteArray& head, int version, int) {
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
             return answer("Content-Type: text/html; charset=utf-8\r\n", html(entries(version)));
         }},
        {"StrongTag",
         [](const QByteArray& head, int version, int) {
             const QByteArray tag = "\"v" + QByteArray::number(version) + "\"";
             if (fieldOf(head, "If-None-Match") == tag)
                 return answer("ETag: " + tag + "\r\n", {}, "304 Not Modified");
             return answer("ETag: " + tag + "\r\nContent-Type: text/html\r\n", html(entries(version)));
         },
         true},
        {"TagButNo304",
         [](const QByteArray&, int version, int) {
             return answer("ETag: \"v" + QByteArray::number(version) + "\"\r\nContent-Type: text/html\r\n",
                           html(entries(version)));
         }},
        {"WeakTagPerAnswer",
         [](const QByteArray& head, int version, int) {
             const QByteArray tag = "W/\"" + randomToken() + "\"";
             if (!fieldOf(head, "If-None-Match").isEmpty() && fieldOf(head, "If-None-Match") == tag)
                 return answer("ETag: " + tag + "\r\n", {}, "304 Not Modified");
             return answer("ETag: " + tag + "\r\nContent-Type: text/html\r\n", html(entries(version)));
         }},
        {"VisitorCounter",
         [](const QByteArray&, int version, int load) {
             return answer("Content-Type: text/html\r\n", html("<div>あなたは " + QByteArray::number(12345 + load) +
                                                               " 人目のお客様です</div>\n" + entries(version)));
         }},
        {"ClockAndTokenInText",
         [](const QByteArray&, int version, int load) {
             const QByteArray now =
                 QDateTime::currentDateTime().addSecs(load).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")).toLatin1();
             return answer("Content-Type: text/html\r\n", html("<p>現在時刻 " + now + "</p><p>session " +
                                                               randomToken() + "</p>\n" + entries(version)));
         }},
        {"HiddenTokens",
         [](const QByteArray&, int version, int) {
             // Letters only, so that only leaving the markup out keeps it from looking like a change.
             QByteArray token;
             for (int i = 0; i < 24; ++i)
                 token += char('a' + QRandomGenerator::global()->bounded(26));
             return answer("Content-Type: text/html\r\n",
                           html("<form><input type=\"hidden\" name=\"csrf\" value=\"" + token + "\"></form>\n" +
                                    "<!-- built " + token + " -->\n" + entries(version),
                                "<script>var nonce = '" + token + "';</script><style>.x" + token + "{}</style>"));
         }},
        {"ShiftJisByField",
         [](const QByteArray&, int version, int load) {
             QStringEncoder sjis("Shift_JIS");
             const QByteArray body =
                 sjis.encode(QString::fromUtf8("<html><body><p>本日の来場者 " + fullWidth(load + 1) + " 名</p>" +
                                               entries(version) + "</body></html>"));
             return answer("Content-Type: text/html; charset=Shift_JIS\r\n", body);
         }},
        {"EucJpByMeta",
         [](const QByteArray&, int version, int) {
             QStringEncoder euc("EUC-JP");
             const QByteArray body = euc.encode(QString::fromUtf8(
                 "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=EUC-JP\"></head>"
                 "<body>" +
                 entries(version) + "</body></html>"));
             return answer("Content-Type: text/html\r\n", body);
         }},
        {"Compressed",
         [](const QByteArray& head, int version, int load) {
             const QByteArray page = html("<p>" + QByteArray::number(load) + " 回目</p>" + entries(version));
             if (!fieldOf(head, "Accept-Encoding").contains("deflate"))
                 return answer("Content-Type: text/html\r\n", page);
             // RFC 9110, section 8.4.1.2: deflate is the zlib format, which qCompress makes after its
             // own four bytes of length.
             return answer("Content-Type: text/html\r\nContent-Encoding: deflate\r\n", qCompress(page).mid(4));
         }},
        {"Picture",
         [](const QByteArray&, int version, int) {
             QByteArray png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
             png += QByteArray(2000, char(version));
             return answer("Content-Type: image/png\r\n", png);
         }},
        {"TenMegabytes",
         [](const QByteArray&, int version, int) {
             QByteArray body = html(entries(version));
             body += QByteArray(10 * 1024 * 1024, ' ');
             return answer("Content-Type: text/html\r\n", body);
         }},
    };
    return all;
}

class WatchedPages : public testing::Test {
protected:
    void SetUp() override
    {
        int r = 1;
        for (const PageKind& kind : kinds()) {
            const QString path = QStringLiteral("/") + kind.name;
            server.handle(path, [this, name = QString::fromLatin1(kind.name),
                                 behaviour = kind.behaviour](const QByteArray& head) {
                Served& served = this->served[name];
                QByteArray bytes = behaviour(head, versions[name], served.loads++);
                if (bytes.startsWith("HTTP/1.1 304"))
                    ++served.notModified;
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
        for (auto& [name, s] : served)
            s = {};
        UpdateCheckContext context{table, http, [] { return false; }, [] { return QString(); }, {}, {}, true, &memory};
        const UpdateCheckResult result = runCheck(context, {}, 60000);
        EXPECT_EQ(result.kind, Kind::Completed);
        for (const RowFailure& failure : result.failures)
            ADD_FAILURE() << failure.title.toStdString() << ": " << failure.why.toStdString();
        QStringList marked;
        for (int r = 1; r <= int(kinds().size()); ++r) {
            if (table.Cell(C::Mark, r) == QStringLiteral("Update!"))
                marked << table.Cell(C::Title, r);
        }
        marked.sort();
        return marked;
    }

    struct Served {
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
    std::map<QString, Served> served;
};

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

TEST_F(WatchedPages, ExactlyTheChangedPagesAreMarkedCheckAfterCheck)
{
    // A page seen for the first time is always new.
    ASSERT_EQ(check(), sorted(allKinds()));

    struct Round {
        const char* what;
        QSet<QString> changes;
        bool memoryLost = false;
    };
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
        const QStringList before = [&] {
            QStringList times;
            for (int r = 1; r <= int(kinds().size()); ++r)
                times << table.Cell(C::Updated, r);
            return times;
        }();
        EXPECT_EQ(check(), sorted(round.changes));
        for (int r = 1; r <= int(kinds().size()); ++r) {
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
            const Served& s = served[QString::fromLatin1(kind.name)];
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
    EXPECT_EQ(table.Cell(C::Updated, 1), QStringLiteral("06-Nov-1994 17:49:00")); // OwnLastModified, version 0
    const auto row = [](const char* name) {
        for (int r = 1; r <= int(kinds().size()); ++r) {
            if (kinds()[r - 1].name == std::string(name))
                return r;
        }
        return 0;
    };
    ++versions[QStringLiteral("NoValidators")];
    const QDateTime before = QDateTime::currentDateTimeUtc();
    check();
    const std::optional<long long> seen =
        SecondsOfDisplayTime(table.Cell(C::Updated, row("NoValidators")).toStdString());
    ASSERT_TRUE(seen.has_value());
    // The answer's Date in Japan time.
    const long long expected = before.toSecsSinceEpoch() + 9 * 3600;
    EXPECT_LE(std::llabs(*seen - expected), 2);
    EXPECT_EQ(memory.find(table.Cell(C::UpdateUrl, row("NoValidators")))->how, FoundBy::Text);
    EXPECT_EQ(memory.find(table.Cell(C::UpdateUrl, row("StrongTag")))->how, FoundBy::Tag);
    EXPECT_EQ(memory.find(table.Cell(C::UpdateUrl, row("OwnLastModified")))->how, FoundBy::Server);
}

TEST_F(WatchedPages, APageThatDisappearsIsAFailureInPlainWords)
{
    server.respond(QStringLiteral("/gone"), "HTTP/1.1 410 Gone\r\nContent-Length: 0\r\n\r\n");
    PageTable single;
    single.SetCell(C::Title, 1, QStringLiteral("Gone"));
    single.SetCell(C::Url, 1, server.url(QStringLiteral("/gone")));
    single.SetCell(C::UpdateUrl, 1, server.url(QStringLiteral("/gone")));
    const UpdateCheckResult result =
        runCheck({single, http, [] { return false; }, [] { return QString(); }, {}, {}, false, &memory});
    ASSERT_EQ(result.kind, Kind::Failed);
    EXPECT_EQ(result.error, QStringLiteral("1 行目「Gone」: ") + server.url(QStringLiteral("/gone")) +
                                QStringLiteral(" の応答: ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.1 410 Gone)"));
}

} // namespace
} // namespace koushin::test
