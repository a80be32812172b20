// Each common failure, made by a real server on loopback, is said in Japanese with libcurl's own words
// after it in parentheses.

#include "CheckRun.h"
#include "FetchPage.h"
#include "FullBacklog.h"
#include "QtPrinters.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

#include "check/FailureWords.h"
#include "check/HttpClient.h"
#include "check/UpdateCheck.h"
#include "pages/PageTable.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <memory>

#include <sys/socket.h>

namespace koushin::test {
namespace {

using namespace std::string_literals;

// A complete header with a usable date. A certificate case that wrongly got past verification
// would therefore fetch it without error and end at "the fetch did not fail".
const std::string kPage = "HTTP/1.0 200 OK\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n";

// A host that no name server can be asked about: a label longer than the 63 octets a DNS query holds
// (RFC 1035, section 2.3.4). The lookup fails on this machine, with no query sent to any other.
const QString kUnaskableHost = QString(64, QLatin1Char('n')) + QStringLiteral(".invalid");

// The location goes in unchanged, so it may be a path on the same server ("/again") or a whole
// address with another scheme.
std::string redirect(const std::string& location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\n\r\n";
}

// Certificates made with openssl for this run, all for 127.0.0.1: one valid for two days, one that
// expired in 2020. Each is its own authority.
class Certificates {
public:
    // The order matters: the first call also writes the private key, which makeExpired() then
    // signs with. The && skips the second step when the first fails, so made_ is true only when
    // both certificates were produced.
    Certificates()
    {
        made_ = openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key(), "-out", valid()}) &&
                makeExpired();
    }
    bool made() const { return made_; }
    QString valid() const { return dir_.filePath("valid.pem"); }
    QString expired() const { return dir_.filePath("expired.pem"); }
    // Both certificates are made with this one key, which is why https() can pass it with either
    // of them.
    QString key() const { return dir_.filePath("key.pem"); }

private:
    // Runs one openssl command and waits up to 30 seconds. A timeout, a crash or a non-zero exit
    // code gives false and records a test failure with the command's output, but does not stop the
    // test by itself.
    bool openssl(const QStringList& arguments)
    {
        QProcess process;
        // The relative names used by makeExpired(), such as ca.cnf, expired.csr and the paths
        // inside the configuration, resolve against this folder.
        process.setWorkingDirectory(dir_.path());
        // openssl writes its errors to standard error; merging the channels lets the readAll()
        // below include them in the failure message.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral("openssl"), arguments);
        const bool ok =
            process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        if (!ok)
            ADD_FAILURE() << "openssl " << arguments.join(' ').toStdString() << ": " << process.readAll().toStdString();
        return ok;
    }

    // "openssl req" cannot date a certificate in the past; "openssl ca" can.
    bool makeExpired()
    {
        // "openssl ca" expects its database file to exist already, and an empty one is enough. The
        // serial file needs no such preparation, because -create_serial makes it.
        writeBytes(dir_.filePath("index.txt"), "");
        writeBytes(dir_.filePath("ca.cnf"),
                   "[ca]\ndefault_ca = own\n"
                   "[own]\ndir = .\ndatabase = index.txt\nnew_certs_dir = .\n"
                   "serial = serial\ndefault_md = sha256\npolicy = any\n"
                   "unique_subject = no\n"
                   "[any]\ncommonName = supplied\n"
                   "[ext]\nsubjectAltName = IP:127.0.0.1\nbasicConstraints = critical,CA:true\n");
        // The request is signed with the existing key, then self-signed with that same key for 1
        // to 2 January 2020. The extensions must come from the [ext] section, so that the address
        // still matches and the dates are the only thing wrong with the certificate.
        return openssl({"req", "-new", "-key", key(), "-subj", "/CN=127.0.0.1", "-out", "expired.csr"}) &&
               openssl({"ca", "-batch", "-config", "ca.cnf", "-selfsign", "-keyfile", key(), "-in", "expired.csr",
                        "-startdate", "20200101000000Z", "-enddate", "20200102000000Z", "-extensions", "ext",
                        "-create_serial", "-notext", "-out", expired()});
    }

    // Deletes the folder, key and certificates with this object, so the paths handed out are good
    // only as long as it lives.
    QTemporaryDir dir_;
    bool made_ = false;
};

// A server on loopback inside the test process that answers as soon as anything arrives, without
// waiting for a whole request: plain http to a TLS greeting, or an answer reset half-way.
class EagerServer : public QObject {
public:
    // Port 0 lets the system choose a free port, which port() then reports. The handlers run from
    // this thread's event loop, so an answer goes out only while events are processed during the
    // fetch. One signal may stand for several connections, hence the loop.
    EagerServer(QByteArray bytes, bool reset) : bytes_(std::move(bytes)), reset_(reset)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    void answer(QTcpSocket* socket)
    {
        // More bytes may arrive while the write below is waited for; still connected, the handler
        // could answer the same socket a second time.
        disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
        socket->write(bytes_);
        // The bytes must reach the system before the close. With a linger time of zero, unsent
        // data is thrown away, and the client could see a reset without the half header that the
        // case is about.
        socket->waitForBytesWritten(1000);
        if (reset_) {
            // No lingering: the close sends a reset instead of an orderly end.
            const linger now{1, 0};
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        socket->close();
        // This runs inside a signal of the socket itself, so deleting it at once would destroy the
        // object that is still emitting.
        socket->deleteLater();
    }

    QTcpServer server_;
    QByteArray bytes_;
    bool reset_;
};

// What serve() hands to the test: where to fetch from, and the client settings the case needs.
// Cases that leave out configure get a function that does nothing.
struct Target {
    QString address;
    std::function<void(HttpClient&)> configure = [](HttpClient&) {};
};

// serve is a function because the parameter values are built when the suite is set up, before the
// tests run; the server of a case starts only when its own test calls it.
struct WordsCase {
    const char* name;
    std::function<Target()> serve; // starts the server and gives the address to fetch
    std::string words;             // the Japanese words
    std::string libcurl;           // part of libcurl's words in the parentheses; empty: none
};

void PrintTo(const WordsCase& c, std::ostream* os)
{
    *os << c.name;
}

// What each case's server needs to stay up for the length of the fetch.
std::vector<std::shared_ptr<void>> keepAlive;

// Ownership goes to keepAlive, so the server outlives the serve() lambda that made it. The
// reference returned is valid until TearDown() clears the list. A shared_ptr<void> still destroys
// the object as its real type.
template <typename Server>
Server& kept(std::shared_ptr<Server> server)
{
    keepAlive.push_back(server);
    return *server;
}

// Made on the first call and shared by the cases after it, so the openssl commands run once per
// process. A failure is kept too: later callers see made() give false with no new attempt.
Certificates& certificates()
{
    static Certificates made;
    return made;
}

std::shared_ptr<ScriptedServer> https(const QString& certificate)
{
    return std::make_shared<ScriptedServer>(std::vector<Answer>{{kPage}},
                                            QStringList{QStringLiteral("--tls"), certificate, certificates().key()});
}

class FailureWordsOfServers : public testing::TestWithParam<WordsCase> {
protected:
    // Releases the case's servers even when an assertion ended the test early. References from
    // kept() must not be used after this.
    void TearDown() override { keepAlive.clear(); }
};

// Takes each case through the same path: start its server, set up a client, fetch, then split the
// error into address and reason and compare the reason with the expected words.
TEST_P(FailureWordsOfServers, AreJapaneseWithLibcurlsWordsAfterThem)
{
    const WordsCase& c = GetParam();
    // The case's name decides this, so a new case that uses certificates() needs "Certificate" in
    // its name. Stopping here keeps a failed openssl run from showing up as a puzzling TLS error.
    if (std::string(c.name).find("Certificate") != std::string::npos) {
        ASSERT_TRUE(certificates().made());
    }
    const Target setup = c.serve();
    HttpClient client;
    // Set before configure() so that a case can override it, as NoHeaderInTime does with 500. At
    // 10 seconds it lies beyond the 8 second bound below, so a case that ends only through this
    // default deadline fails the time check.
    client.setHeaderDeadline(10000);
    setup.configure(client);
    const Stopwatch watch;
    const std::optional<std::string> error = failureOf(fetchPage(client, setup.address));
    EXPECT_LT(watch.seconds(), 8.0);
    ASSERT_TRUE(error) << "the fetch did not fail";
    const std::string prefix = setup.address.toStdString() + " を取得できません: ";
    // Must stop the test on a mismatch: the substr() below throws if the error is shorter than the
    // prefix.
    ASSERT_TRUE(error->starts_with(prefix)) << *error;
    const std::string reason = error->substr(prefix.size());
    // Without libcurl words to look for, only the start of the reason is compared.
    if (c.libcurl.empty()) {
        EXPECT_EQ(reason.substr(0, c.words.size()), c.words) << reason;
        return;
    }
    // The parenthesis must follow the Japanese words directly and close the reason. Inside it a
    // part is enough, since libcurl's text holds ports and elapsed times that change from run to
    // run.
    EXPECT_TRUE(reason.starts_with(c.words + " (")) << reason;
    EXPECT_TRUE(reason.ends_with(")")) << reason;
    EXPECT_TRUE(contains(reason, c.libcurl)) << reason;
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Loopback, FailureWordsOfServers,
    testing::Values(
        WordsCase{"HostNotFound", [] { return Target{QStringLiteral("http://%1/").arg(kUnaskableHost)}; },
                  "ﾎｽﾄ名が見つかりません", "Could not resolve host: " + kUnaskableHost.toStdString()},
        WordsCase{"ConnectionRefused", [] { return Target{QStringLiteral("http://127.0.0.1:%1/").arg(freePort())}; },
                  "接続を拒否されました", "Failed to connect to 127.0.0.1 port "},
        WordsCase{"ConnectTimedOut",
                  [] {
                      FullBacklog& backlog = kept(std::make_shared<FullBacklog>());
                      EXPECT_TRUE(backlog.full()) << "could not fill a listener's backlog";
                      // The elapsed time libcurl reports can run slightly over the limit, so
                      // "after 3" accepts 300 as well as, say, 312.
                      return Target{QStringLiteral("http://127.0.0.1:%1/").arg(backlog.port()),
                                    [](HttpClient& client) { client.setTimeOut(300); }};
                  },
                  "時間内に接続できませんでした", "after 3"},
        WordsCase{
            "NoHeaderInTime",
            [] {
                // Sends no bytes but, unlike the empty answer in ClosedBeforeAnything, is marked
                // "hold", so it is the client's 500 deadline that has to end the fetch.
                ScriptedServer& server = kept(std::make_shared<ScriptedServer>(std::vector<Answer>{{"", "hold"}}));
                return Target{server.address("/"), [](HttpClient& client) { client.setHeaderDeadline(500); }};
            },
            "時間内に応答がありませんでした", "Operation timed out after"},
        WordsCase{"CertificateNotTrusted",
                  [] {
                      // No authority is set on the client, so the self-signed certificate fails on
                      // trust although its dates and address are right.
                      ScriptedServer& server = kept(https(certificates().valid()));
                      return Target{QStringLiteral("https://127.0.0.1:%1/").arg(server.port())};
                  },
                  "ｻｰﾊﾞｰの証明書を信頼できません", "SSL certificate problem: self-signed certificate"},
        WordsCase{"CertificateExpired",
                  [] {
                      ScriptedServer& server = kept(https(certificates().expired()));
                      return Target{QStringLiteral("https://127.0.0.1:%1/").arg(server.port()), [](HttpClient& client) {
                                        // Trusting the expired certificate as its own authority
                                        // leaves the dates as the only reason to refuse it.
                                        client.setCertificateAuthorities(certificates().expired());
                                    }};
                  },
                  "ｻｰﾊﾞｰの証明書の有効期限が切れています", "certificate has expired"},
        WordsCase{"CertificateForAnotherName",
                  [] {
                      ScriptedServer& server = kept(https(certificates().valid()));
                      // The certificate names only the address 127.0.0.1. Asking for localhost
                      // reaches the same machine under a name it does not cover, and trusting the
                      // certificate rules out the other reasons.
                      return Target{QStringLiteral("https://localhost:%1/").arg(server.port()), [](HttpClient& client) {
                                        client.setCertificateAuthorities(certificates().valid());
                                    }};
                  },
                  "ｻｰﾊﾞｰの証明書はほかの名前のものです", "localhost"},
        WordsCase{"PlainHttpToAnHttpsAddress",
                  [] {
                      // The client reads the answer as a TLS record: "H" is taken for the record
                      // type and "TT" for the version, hence OpenSSL's "wrong version number". A
                      // server waiting for a whole HTTP request would never answer the TLS
                      // greeting.
                      EagerServer& server =
                          kept(std::make_shared<EagerServer>("HTTP/1.0 400 Bad Request\r\n\r\n", false));
                      return Target{QStringLiteral("https://127.0.0.1:%1/").arg(server.port())};
                  },
                  "TLS の接続を確立できませんでした", "wrong version number"},
        WordsCase{"RedirectLoop",
                  [] {
                      // The loop needs the one scripted answer to serve the following requests
                      // too, so that /again redirects to itself until the client gives up.
                      ScriptedServer& server =
                          kept(std::make_shared<ScriptedServer>(std::vector<Answer>{{redirect("/again")}}));
                      return Target{server.address("/")};
                  },
                  "転送 (ﾘﾀﾞｲﾚｸﾄ) が多すぎます", ""},
        WordsCase{"RedirectToFtp",
                  [] {
                      ScriptedServer& server = kept(
                          std::make_shared<ScriptedServer>(std::vector<Answer>{{redirect("ftp://127.0.0.1/pub")}}));
                      return Target{server.address("/")};
                  },
                  "http でも https でもないｱﾄﾞﾚｽへ転送されました", "ftp://127.0.0.1/pub"},
        WordsCase{"ClosedBeforeAnything",
                  [] {
                      ScriptedServer& server = kept(std::make_shared<ScriptedServer>(std::vector<Answer>{{""}}));
                      return Target{server.address("/")};
                  },
                  "応答が途中で切れました", "Empty reply from server"},
        WordsCase{"ResetInsideTheHeader",
                  [] {
                      // Stops inside a field name and then resets. The Japanese words are the same
                      // as for a connection closed before any byte; only libcurl's part tells the
                      // two apart.
                      EagerServer& server = kept(std::make_shared<EagerServer>("HTTP/1.0 200 OK\r\nServ", true));
                      return Target{QStringLiteral("http://127.0.0.1:%1/").arg(server.port())};
                  },
                  "応答が途中で切れました", "Connection reset by peer"},
        WordsCase{"HeaderLineTooLong",
                  [] {
                      // The value alone is 102400 bytes; with "X-Long: " and the line end the line
                      // comes to 102410, past libcurl's limit of 100 KiB for a header line. The
                      // expected libcurl text is "Out of memory", so the Japanese words are what
                      // tell the user the real cause.
                      ScriptedServer& server = kept(std::make_shared<ScriptedServer>(std::vector<Answer>{
                          {"HTTP/1.0 200 OK\r\nX-Long: " + std::string(std::size_t{100} * 1024, 'l') + "\r\n\r\n"}}));
                      return Target{server.address("/")};
                  },
                  "応答のﾍｯﾀﾞｰ行が長すぎます", "Out of memory"}),
    [](const testing::TestParamInfo<WordsCase>& info) { return std::string(info.param.name); });

// Answers that come whole but give no time: the conversion's own text, and why.
struct AnswerCase {
    const char* name;
    std::string answer;
    std::string why; // after "<address> の応答 「<status line>」: "
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailureWordsOfAnswers : public testing::TestWithParam<AnswerCase> {};

// Goes through a whole check of a one-row table instead of a bare fetch, so it also covers the row
// number and title that the check puts in front of the error.
TEST_P(FailureWordsOfAnswers, KeepTheConversionsTextAndSayWhy)
{
    const AnswerCase& c = GetParam();
    ScriptedServer server({{c.answer}});
    PageTable table;
    table.SetCell(PageTable::Title, 1, QStringLiteral("A"));
    table.SetCell(PageTable::Url, 1, QStringLiteral("http://a.example/"));
    table.SetCell(PageTable::UpdateUrl, 1, server.address("/a"));
    HttpClient http;
    const UpdateCheckResult result = runCheck({table, http, [] { return false; }, [] { return QString(); }, {}, {}});
    ASSERT_EQ(result.kind, UpdateCheckResult::Kind::Failed);
    // why continues straight after the word for "answer", so each case spells out its own
    // separator and, where one is shown, the quoted status line.
    EXPECT_EQ(result.error.toStdString(), "1 行目「A」: " + server.address("/a").toStdString() + " の応答" + c.why);
}

// CutAfterTheField carries a complete, valid date and still has to fail: without the blank line
// that ends the header, the answer counts as cut short.
INSTANTIATE_TEST_SUITE_P(
    Loopback, FailureWordsOfAnswers,
    testing::Values(AnswerCase{"NotFound", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n",
                               ": ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.0 404 Not Found)"},
                    AnswerCase{"BadDate", "HTTP/1.0 200 OK\r\nLast-Modified: soon\r\n\r\n",
                               " 「HTTP/1.0 200 OK」: 日付に変換できない値が渡されました"},
                    AnswerCase{"CutMidLine", "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nLast-Mod",
                               " 「HTTP/1.0 200 OK」: 応答が途中で切れました ('' は数値ではありません)"},
                    AnswerCase{"CutAfterTheField",
                               "HTTP/1.0 200 OK\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n",
                               " 「HTTP/1.0 200 OK」: 応答が途中で切れました (ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています (2))"}),
    [](const testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

// What the real servers above cannot make on demand.
struct KindCase {
    const char* name;
    // Filled by position: libcurl's code, the system's error number, the certificate verification
    // result, then two flags for how far the transfer got. Members left out take their defaults.
    CurlFailure failure;
    FailureKind kind;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class FailureKinds : public testing::TestWithParam<KindCase> {};

// Calls KindOf() directly on made-up failures, with no server or client involved.
TEST_P(FailureKinds, FollowLibcurlsCodeAndWhatItSaw)
{
    EXPECT_EQ(KindOf(GetParam().failure), GetParam().kind);
}

// Several cases share a code and differ only in what surrounds it. CURLE_COULDNT_CONNECT is a
// timeout with ETIMEDOUT but Other with ENETUNREACH, and CURLE_HTTP2_STREAM is a lost connection
// with no flags set but a cut answer with both. Out of memory in the body must stay Other, unlike
// the overlong header line above.
INSTANTIATE_TEST_SUITE_P(
    Codes, FailureKinds,
    testing::Values(
        KindCase{"ConnectFailedOnATimeOut", {CURLE_COULDNT_CONNECT, ETIMEDOUT}, FailureKind::ConnectTimedOut},
        KindCase{"ConnectFailedOtherwise", {CURLE_COULDNT_CONNECT, ENETUNREACH}, FailureKind::Other},
        KindCase{"TimedOutAfterTheHandshake", {CURLE_OPERATION_TIMEDOUT, 0, 0, true}, FailureKind::NoAnswerInTime},
        KindCase{
            "NameCheckedByOpenSsl", {CURLE_PEER_FAILED_VERIFICATION, 0, 62}, FailureKind::CertificateForAnotherName},
        KindCase{"UnknownAuthority", {CURLE_PEER_FAILED_VERIFICATION, 0, 20}, FailureKind::CertificateUntrusted},
        KindCase{"BodyCutShort", {CURLE_PARTIAL_FILE}, FailureKind::CutShort},
        KindCase{"OutOfMemoryInTheBody", {CURLE_OUT_OF_MEMORY, 0, 0, true, true}, FailureKind::Other},
        KindCase{"NoHttpAnswer", {CURLE_WEIRD_SERVER_REPLY}, FailureKind::NotHttp},
        KindCase{"Http2StreamBeforeTheHeader", {CURLE_HTTP2_STREAM}, FailureKind::ConnectionLost},
        KindCase{"Http2StreamInTheBody", {CURLE_HTTP2_STREAM, 0, 0, true, true}, FailureKind::CutShort},
        KindCase{"ResetWhileSending", {CURLE_SEND_ERROR}, FailureKind::ConnectionLost},
        KindCase{"AnythingElse", {CURLE_BAD_CONTENT_ENCODING}, FailureKind::Other}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(FailureText, PutsLibcurlsWordsInParenthesesAfterOurs)
{
    EXPECT_EQ(FailureText(FailureKind::ConnectionRefused, "Couldn't connect to server"),
              "接続を拒否されました (Couldn't connect to server)");
    // With no text from libcurl the parentheses are left out altogether, not shown empty.
    EXPECT_EQ(FailureText(FailureKind::TooManyRedirects, ""), "転送 (ﾘﾀﾞｲﾚｸﾄ) が多すぎます");
    // No failure is said in libcurl's words alone.
    EXPECT_EQ(FailureText(FailureKind::Other, "Bad content encoding"),
              "ﾍﾟｰｼﾞを取得できませんでした (Bad content encoding)");
}

} // namespace
} // namespace koushin::test
