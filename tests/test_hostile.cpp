// Hostile servers: answers that break the rules, cut short, never end, or come over https, against the
// HTTP client and the whole check. Each ends in its documented result, in bounded time.

#include "CheckRun.h"
#include "FetchPage.h"
#include "LoopbackServer.h"
#include "NginxServer.h"
#include "QtPrinters.h"
#include "RecordingMessages.h"
#include "RowDates.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

#include "check/HttpClient.h"
#include "check/LastModified.h"
#include "check/UpdateCheck.h"
#include "core/Error.h"
#include "pages/PageTable.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>

namespace koushin::test {
namespace {

using C = PageTable::Column;
using namespace std::string_literals;

// Bytes with control characters spelled out, so a failure shows what was sent.
std::string visible(const std::string& bytes)
{
    std::string out;
    for (const unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
        }
    }
    return out;
}

const std::string kLastModified = "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";
const std::string kInJapan = "06-Nov-1994 17:49:37";
const std::string kPage = "HTTP/1.0 200 OK\r\n" + kLastModified + "\r\n";

std::vector<std::string> requestLines(const std::vector<QStringList>& heads)
{
    std::vector<std::string> lines;
    lines.reserve(heads.size());
    for (const QStringList& head : heads)
        lines.push_back(head.value(0).toStdString());
    return lines;
}

// ---- Answers that break the rules ---------------------------------------------------------------

struct Hostile {
    const char* name;
    std::vector<Answer> answers;
    std::vector<std::string> errorWords; // empty: the fetch is answered
    std::string header;                  // the block it hands on, either way
    std::vector<std::string> requested;
};

void PrintTo(const Hostile& c, std::ostream* os)
{
    *os << c.name;
}

class HostileAnswers : public testing::TestWithParam<Hostile> {};

TEST_P(HostileAnswers, EndInTheirResultPromptly)
{
    const Hostile& c = GetParam();
    ScriptedServer server(c.answers);
    HttpClient client;
    client.setHeaderDeadline(10000);
    const QString address = server.address("/start");
    const Stopwatch watch;
    const FetchResult result = fetchPage(client, address);
    const std::optional<std::string> error = failureOf(result);
    // Well inside the deadline: none of these may end by waiting it out.
    EXPECT_LT(watch.seconds(), 5.0);
    if (c.errorWords.empty()) {
        EXPECT_FALSE(error) << *error;
    } else {
        ASSERT_TRUE(error);
        EXPECT_TRUE(contains(*error, address.toStdString() + " を取得できません: ")) << *error;
        for (const std::string& word : c.errorWords)
            EXPECT_TRUE(contains(*error, word)) << *error;
    }
    EXPECT_EQ(visible(result.header), visible(c.header));
    EXPECT_EQ(requestLines(server.requests()), c.requested);
}

const std::string kRedirectTwice = "HTTP/1.1 302 Found\r\nLocation: /first\r\nLocation: /second\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    HttpClient, HostileAnswers,
    testing::Values(
        // libcurl refuses a NUL anywhere in the header; what came before it is kept.
        Hostile{"NulInsideAHeaderLine",
                {{"HTTP/1.0 200 OK\r\nX-Note: a\0b\r\n"s + kLastModified + "\r\n"}},
                {"Nul byte in header"},
                "HTTP/1.0 200 OK\r\n",
                {"GET /start HTTP/1.1"}},
        Hostile{"NulInsideLastModified",
                {{"HTTP/1.0 200 OK\r\nServer: x\r\nLast-Modified: Sun, 06 Nov 1\0"
                  "94 08:49:37 GMT\r\n\r\n"s}},
                {"Nul byte in header"},
                "HTTP/1.0 200 OK\r\nServer: x\r\n",
                {"GET /start HTTP/1.1"}},
        Hostile{"Http09Text", {{"hello\r\n\r\n"}}, {"HTTP/0.9"}, "", {"GET /start HTTP/1.1"}},
        Hostile{
            "Http09BinaryJunk", {{"\0\x01\xff\xfe\x80junk\r\n\r\nmore"s}}, {"HTTP/0.9"}, "", {"GET /start HTTP/1.1"}},
        Hostile{"TwoLocationsFollowTheFirst",
                {{kRedirectTwice}, {kPage}},
                {},
                kPage,
                {"GET /start HTTP/1.1", "GET /first HTTP/1.1"}},
        Hostile{"LocationWithoutHost",
                {{"HTTP/1.1 302 Found\r\nLocation: http:///\r\n\r\n"}, {kPage}},
                {"リダイレクト先 http:/// はアドレスとして読めません"},
                "HTTP/1.1 302 Found\r\nLocation: http:///\r\n\r\n",
                {"GET /start HTTP/1.1"}},
        // Not asked for, and no header follows: the 101 block is the answer, not libcurl's stop.
        Hostile{"SwitchingProtocolsUnasked",
                {{"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\nxyz"}},
                {},
                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
                {"GET /start HTTP/1.1"}},
        Hostile{"EndlessChunkedBody",
                {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + kLastModified + "\r\n", "chunked"}},
                {},
                "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n" + kLastModified + "\r\n",
                {"GET /start HTTP/1.1"}}),
    [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

TEST(Conversion, ANulInTheDateIsANumberError)
{
    // Should a NUL ever get past the client (a digit of the year replaced by it), the conversion
    // refuses the field like any other junk. The text is read through what(), so it ends at the NUL.
    const std::vector<std::string> lines = {"HTTP/1.0 200 OK",
                                            "Last-Modified: Sun, 06 Nov 1\0"
                                            "94 08:49:37 GMT"s,
                                            ""};
    const std::optional<std::string> error = errorOf([&] { ConvertLastModified(lines, 2024); });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("'1")) << visible(*error);
    // The same field without the NUL converts, so it was the NUL that was refused.
    EXPECT_EQ(ConvertLastModified({"HTTP/1.0 200 OK", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT", ""}, 2024),
              kInJapan);
}

// ---- A connection closed at every byte of the header --------------------------------------------

TEST(CutShort, AtEveryByteEndsInAnErrorOrTheRightTime)
{
    const std::string statusLine = "HTTP/1.1 200 OK\r\n";
    const std::string head = statusLine +
                             "Date: Tue, 01 Feb 2000 00:00:00 GMT\r\n"
                             "Server: Apache\r\n" +
                             kLastModified +
                             "ETag: \"5-abc\"\r\n"
                             "Content-Type: text/html\r\n"
                             "\r\n";
    const std::string whole = head + "hello";
    // One server for all cuts: the k-th connection gets the first k bytes.
    std::vector<Answer> cuts;
    for (std::size_t k = 0; k <= whole.size(); ++k)
        cuts.push_back({whole.substr(0, k)});
    ScriptedServer server(cuts);
    HttpClient client;
    client.setHeaderDeadline(5000);
    for (std::size_t k = 0; k <= whole.size(); ++k) {
        const std::string sent = whole.substr(0, k);
        SCOPED_TRACE("first " + std::to_string(k) + " bytes: " + visible(sent));
        const QString address = server.address(("/cut/" + std::to_string(k)).c_str());
        const Stopwatch watch;
        const FetchResult result = fetchPage(client, address);
        const std::optional<std::string> error = failureOf(result);
        EXPECT_LT(watch.seconds(), 2.0);
        if (k < statusLine.size()) {
            // No whole status line: nothing to hand on.
            ASSERT_TRUE(error);
            EXPECT_TRUE(contains(*error, address.toStdString() + " を取得できません: ")) << *error;
            EXPECT_FALSE(contains(*error, "timed out")) << *error;
            continue;
        }
        ASSERT_FALSE(error) << *error;
        // The whole lines that came, and only those; the block's end stops the reading.
        const std::string expected = k >= head.size() ? head : sent.substr(0, sent.rfind('\n') + 1);
        EXPECT_EQ(visible(result.header), visible(expected));
        const std::optional<std::string> conversion =
            errorOf([&] { EXPECT_EQ(ConvertLastModified(SplitHeaderLines(result.header)), kInJapan); });
        if (k >= head.size()) {
            EXPECT_FALSE(conversion) << *conversion;
        }
    }
    // Each cut was one request, in order: nothing retried, nothing skipped.
    const std::vector<std::string> lines = requestLines(server.requests());
    ASSERT_EQ(lines.size(), whole.size() + 1);
    for (std::size_t k = 0; k < lines.size(); ++k)
        EXPECT_EQ(lines[k], "GET /cut/" + std::to_string(k) + " HTTP/1.1");
}

// ---- https on loopback --------------------------------------------------------------------------

// Requests received over https; a connection that ended after the handshake without one is not counted.
int requestsReceived(ScriptedServer& server)
{
    int count = 0;
    for (const QStringList& head : server.requests())
        count += !head.value(0).isEmpty();
    return count;
}

struct Secure {
    const char* name;
    bool ownAuthority; // trust the test's certificate instead of the system's store
    const char* host;
    std::vector<std::string> errorWords; // empty: the page's header comes back
};

void PrintTo(const Secure& c, std::ostream* os)
{
    *os << c.name;
}

// A certificate of the test's own, made for 127.0.0.1, for servers that speak https.
class OwnCertificate : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new QTemporaryDir;
        QProcess openssl;
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key(), "-out", certificate()});
        made_ =
            openssl.waitForFinished(30000) && openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0;
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override
    {
        if (!made_)
            GTEST_SKIP() << "openssl could not make a certificate";
    }
    static QString certificate() { return folder_->filePath("cert.pem"); }
    static QString key() { return folder_->filePath("key.pem"); }

    static inline QTemporaryDir* folder_ = nullptr;
    static inline bool made_ = false;
};

class Https : public OwnCertificate, public testing::WithParamInterface<Secure> {};

TEST_P(Https, VerifiesTheCertificate)
{
    const Secure& c = GetParam();
    // The scripted server speaking https with a certificate of the test's own, made for 127.0.0.1.
    ScriptedServer server({{kPage}}, {QStringLiteral("--tls"), certificate(), key()});
    HttpClient client;
    client.setHeaderDeadline(10000);
    if (c.ownAuthority)
        client.setCertificateAuthorities(certificate());
    const QString address = QStringLiteral("https://%1:%2/page").arg(QString::fromLatin1(c.host)).arg(server.port());
    const Stopwatch watch;
    const FetchResult result = fetchPage(client, address);
    const std::optional<std::string> error = failureOf(result);
    EXPECT_LT(watch.seconds(), 5.0);
    if (c.errorWords.empty()) {
        ASSERT_FALSE(error) << *error;
        EXPECT_EQ(result.header, kPage);
        EXPECT_EQ(requestsReceived(server), 1);
        return;
    }
    ASSERT_TRUE(error);
    EXPECT_TRUE(contains(*error, address.toStdString() + " を取得できません: ")) << *error;
    for (const std::string& word : c.errorWords)
        EXPECT_TRUE(contains(*error, word)) << *error;
    EXPECT_EQ(result.header, "");
    EXPECT_EQ(requestsReceived(server), 0); // refused before any request was sent
}

INSTANTIATE_TEST_SUITE_P(
    HttpClient, Https,
    testing::Values(Secure{"TrustedAuthority", true, "127.0.0.1", {}},
                    Secure{"SystemStoreRefusesIt", false, "127.0.0.1", {"SSL certificate problem", "certificate"}},
                    // Trusting the authority does not turn off the name check.
                    Secure{"WrongNameRefused", true, "localhost", {"localhost"}}),
    [](const testing::TestParamInfo<Secure>& info) { return std::string(info.param.name); });

TEST_F(OwnCertificate, AnHttpPageMayMoveToHttps)
{
    ScriptedServer secure({{kPage}}, {QStringLiteral("--tls"), certificate(), key()});
    const std::string target = QStringLiteral("https://127.0.0.1:%1/page").arg(secure.port()).toStdString();
    ScriptedServer plain({{"HTTP/1.1 301 Moved Permanently\r\nLocation: " + target + "\r\n\r\n"}});
    HttpClient client;
    client.setHeaderDeadline(10000);
    client.setCertificateAuthorities(certificate());
    const FetchResult result = fetchPage(client, plain.address("/"));
    ASSERT_TRUE(result.answered) << result.error;
    EXPECT_EQ(result.header, kPage);
    EXPECT_EQ(requestsReceived(secure), 1);
}

// Each new connection to a server resumes the TLS session of the one before: a resumption spares the
// server the costly part of the handshake. Its log tells a resumed session ("r") from a new one (".").
TEST_F(OwnCertificate, LaterConnectionsResumeTheTlsSession)
{
    NginxServer server({certificate(), key(), true});
    server.serve("page.html", "hello", 784111777);
    HttpClient client;
    client.setHeaderDeadline(10000);
    client.setCertificateAuthorities(certificate());
    for (int i = 0; i < 3; ++i) {
        const FetchResult result = fetchPage(client, server.url("page.html"));
        ASSERT_TRUE(result.answered) << result.error;
    }
    ASSERT_TRUE(server.waitForRequests(3)) << server.requests().join(u'|').toStdString();
    QStringList resumed;
    for (const QString& line : server.requests())
        resumed << line.section(u' ', -1);
    EXPECT_EQ(resumed, (QStringList{".", "r", "r"})) << server.requests().join(u'|').toStdString();
}

// ---- The whole check failing at a random row ----------------------------------------------------

std::uint32_t seedOfTheRun()
{
    // KOUSHIN_SEED repeats a run that failed.
    bool given = false;
    const std::uint32_t seed = qEnvironmentVariable("KOUSHIN_SEED").toUInt(&given);
    return given ? seed : std::random_device{}();
}

TEST(FailingRow, KeepsItselfAndTheRestAndWritesNoReport)
{
    const std::uint32_t seed = seedOfTheRun();
    std::cout << "seed " << seed << " (KOUSHIN_SEED=" << seed << " repeats this run)\n";
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);

    LoopbackServer server;
    for (int r = 1; r <= PageTable::kEntryRows; ++r)
        server.page(QStringLiteral("/ok/%1").arg(r), dateOf(r));
    server.respond("/undated", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n");

    QTemporaryDir dir;
    QString report = dir.filePath("report.txt");
    writeBytes(report, "old report\r\n");
    const QStringList oldMarks = {"", "Update!", "?"};

    for (int round = 0; round < 20; ++round) {
        const int failing = std::uniform_int_distribution<int>(1, PageTable::kEntryRows)(random);
        const bool closes = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        SCOPED_TRACE("round " + std::to_string(round) + ": row " + std::to_string(failing) +
                     (closes ? " closes the connection" : " has no Last-Modified"));
        const QString failPath = closes ? QStringLiteral("/closed/%1").arg(failing) : QStringLiteral("/undated");
        if (closes)
            server.respond(failPath, "");

        PageTable table;
        for (int r = 1; r <= PageTable::kEntryRows; ++r) {
            table.SetCell(C::Title, r, QStringLiteral("Page %1").arg(r));
            table.SetCell(C::Updated, r, QStringLiteral("old %1").arg(r));
            table.SetCell(C::Url, r, QStringLiteral("http://example.invalid/%1").arg(r));
            table.SetCell(C::UpdateUrl, r, server.url(r == failing ? failPath : QStringLiteral("/ok/%1").arg(r)));
            table.SetCell(C::Mark, r, oldMarks[std::uniform_int_distribution<int>(0, 2)(random)]);
        }
        std::array<QString, PageTable::kRows> marksBefore;
        for (int r = 1; r <= PageTable::kEntryRows; ++r)
            marksBefore[r] = table.Cell(C::Mark, r);

        HttpClient http;
        http.setHeaderDeadline(5000);
        int lastDone = -1; // the run starts by telling none is done
        const UpdateCheckContext context{table, http, [] { return true; }, [&] { return report; }, {}, {}};
        server.requests.clear();
        const Stopwatch watch;
        const UpdateCheckResult result = runCheck(context, [&](int done, int entries, int) {
            EXPECT_EQ(entries, PageTable::kEntryRows);
            EXPECT_EQ(done, lastDone + 1);
            lastDone = done;
        });
        EXPECT_LT(watch.seconds(), 60.0);

        ASSERT_EQ(result.kind, UpdateCheckResult::Kind::Failed);
        EXPECT_EQ(result.failedRow, failing);
        const QString page = QStringLiteral("%1 行目「Page %1」: ").arg(failing) + server.url(failPath);
        if (closes)
            EXPECT_EQ(result.error, page + " を取得できません: 応答が途中で切れました (Empty reply from server)");
        else
            EXPECT_EQ(result.error, page + " の応答: ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.0 404 Not Found)");
        // Later rows may have been asked for before the failing answer was read; nothing of theirs is used.
        EXPECT_GE(server.requests.size(), failing);
        int wrong = 0;
        for (int r = 1; r <= PageTable::kEntryRows; ++r) {
            const bool before = r < failing;
            const QString updated = before ? japanTimeOf(r) : QStringLiteral("old %1").arg(r);
            const QString mark = before ? QStringLiteral("Update!") : marksBefore[r];
            if (table.Cell(C::Updated, r) != updated || table.Cell(C::Mark, r) != mark) {
                ADD_FAILURE() << "row " << r << ": " << table.Cell(C::Updated, r).toStdString() << " / "
                              << table.Cell(C::Mark, r).toStdString();
                if (++wrong == 5)
                    break;
            }
            EXPECT_EQ(table.Cell(C::Title, r), QStringLiteral("Page %1").arg(r));
        }
        EXPECT_EQ(readBytes(report), "old report\r\n");
        if (testing::Test::HasFailure())
            break;
    }
}

} // namespace
} // namespace koushin::test
