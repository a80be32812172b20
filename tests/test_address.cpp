/*
 * Checks how a typed address is prepared for a request, refused, shown in messages without its
 * password, and reduced to the key that tells servers apart. Most tests are tables: a row holds
 * UTF-8 input and the expected result, and one parameterized test per table compares the two. The
 * last table sends prepared addresses through libcurl to a loopback server and looks at the bytes
 * that arrive. For that, a test environment sets up libcurl and a Qt application object before the
 * tests run. The transfer has its own thread, because the server answers from the event loop of
 * the test's thread.
 */
#include "QtPrinters.h"

#include "check/Address.h"
#include "core/Error.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>

using namespace std::string_literals;

namespace koushin {
namespace {

// The wire test's server runs on the Qt event loop, which needs an application object.
class QtApplication : public testing::Environment {
public:
    // libcurl's global setup comes first, while the tests have started no threads; a transfer
    // thread later relies on it.
    void SetUp() override
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        app_ = std::make_unique<QCoreApplication>(argc_, argv_);
    }
    // Undoes SetUp in reverse order. The application object goes here rather than with the
    // environment, so that it is gone before libcurl's global state is.
    void TearDown() override
    {
        app_.reset();
        curl_global_cleanup();
    }

private:
    // QCoreApplication keeps references to argc and argv instead of copying them, so they are
    // members that outlive app_: members are destroyed in reverse order of declaration. The array
    // holds the 12 letters of the name and the closing NUL.
    int argc_ = 1;
    char name_[13] = "test_address";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

// The variable exists for its initializer, which registers the environment before main runs.
// GoogleTest takes ownership of the object, so nothing here deletes it.
[[maybe_unused]] const testing::Environment* const kQtApplication =
    testing::AddGlobalTestEnvironment(new QtApplication);

// Goes by the string's length and not by a closing NUL, so the row with U+0000 inside its address
// arrives whole.
QString q(const std::string& utf8)
{
    return QString::fromStdString(utf8);
}

// Gives the message of the Error that preparing the address throws. An address that is accepted
// gives a marker text instead, so a row expecting a refusal fails with a readable difference.
// Exceptions of other types pass through and fail the test.
std::string errorOf(const std::string& typed)
{
    try {
        prepareRequestAddress(q(typed));
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

// Makes the row's name the last part of the test's name. GoogleTest needs these names to be unique
// within a table and made of letters and digits, so a new row must follow that.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info)
{
    return info.param.name;
}

// ---- addresses that are fetched ---------------------------------------------------------------

struct Prepared {
    const char* name;
    std::string typed;
    std::string url;
};

// GoogleTest finds this overload through the type's namespace and uses it to print the parameter;
// without it, the row would appear as a dump of its raw bytes.
void PrintTo(const Prepared& row, std::ostream* os)
{
    *os << row.name;
}

class Prepare : public testing::TestWithParam<Prepared> {};

TEST_P(Prepare, GivesTheUrlToSend)
{
    const Prepared& row = GetParam();
    const RequestAddress address = prepareRequestAddress(q(row.typed));
    EXPECT_EQ(address.url, row.url);
    // The key stored beside the URL must be the one that the finished URL itself gives, so code
    // that uses either one groups servers alike.
    EXPECT_EQ(address.host, hostKeyOf(address.url));
}

const std::string kLongestPath(kMaxAddressBytes - "http://h/"s.size(), 'a');

// The rows fix what is encoded and what stays. An escape that is already complete is kept as
// typed, even with small hex digits (%e3), while a percent sign without two hex digits becomes
// %25: "100%?p=%zz" gives "100%25?p=%25zz". Other characters outside ASCII are encoded byte by
// byte from UTF-8, so 日 becomes %E6%97%A5. In "user:p@ss@h" the last @ ends the password and the
// earlier one becomes %40. A word before a colon is a host when a port number follows, as in
// "localhost:8080/a".
INSTANTIATE_TEST_SUITE_P(
    Address, Prepare,
    testing::Values(
        Prepared{"SpacesAround", "  http://h/a  ", "http://h/a"},
        Prepared{"TabsAround", "\thttp://h/a\t", "http://h/a"},
        Prepared{"IdeographicSpacesAround", "\u3000http://h/a\u3000\u3000", "http://h/a"},
        Prepared{"NoBreakSpacesAround", "\u00A0http://h/a \u00A0", "http://h/a"},
        Prepared{"NonAsciiPathAndQuery", "http://h/日記?q=あ b", "http://h/%E6%97%A5%E8%A8%98?q=%E3%81%82%20b"},
        Prepared{"SpaceInPath", "http://h/a b", "http://h/a%20b"},
        Prepared{"IdeographicSpaceInPath", "http://h/a\u3000b", "http://h/a%E3%80%80b"},
        Prepared{"EscapesKept", "http://h/a%20b%e3%81%82?x=%2F", "http://h/a%20b%e3%81%82?x=%2F"},
        Prepared{"LonePercentEncoded", "http://h/100%?p=%zz", "http://h/100%25?p=%25zz"},
        Prepared{"FragmentDropped", "http://h/a?b#c d", "http://h/a?b"},
        Prepared{"FragmentWithoutQueryDropped", "http://h/日#記", "http://h/%E6%97%A5"},
        Prepared{"QueryMayHoldSlashAndQuestionMark", "http://h/?a=/b?c", "http://h/?a=/b?c"},
        Prepared{"SubDelimitersKept", "http://h/a!$&'()*+,;=:@b", "http://h/a!$&'()*+,;=:@b"},
        Prepared{"OtherAsciiEncoded", "http://h/\"<>[]^`{|}?\\", "http://h/%22%3C%3E%5B%5D%5E%60%7B%7C%7D?%5C"},
        Prepared{"NoSchemeIsHttp", "example.com/a b", "http://example.com/a%20b"},
        Prepared{"HostAndPortWithoutScheme", "localhost:8080/a", "http://localhost:8080/a"},
        Prepared{"SchemeInCapitals", "HTTPS://Example.COM/", "https://Example.COM/"},
        Prepared{"EmptyPathIsSlash", "http://h", "http://h/"},
        Prepared{"QueryWithoutPath", "http://h?q", "http://h/?q"},
        Prepared{"BackslashesReadAsSlashes", "http:\\\\h\\a\\b", "http://h/a/b"},
        Prepared{"SlashesAfterSchemeOptional", "http:h/a", "http://h/a"},
        Prepared{"ThreeSlashesAfterScheme", "http:///h/a", "http://h/a"},
        Prepared{"UserInfoKept", "http://user:secret@h/", "http://user:secret@h/"},
        Prepared{"AtInPasswordEncoded", "http://user:p@ss@h/", "http://user:p%40ss@h/"},
        Prepared{"NonAsciiPasswordEncoded", "http://user:パス @h/", "http://user:%E3%83%91%E3%82%B9%20@h/"},
        Prepared{"InternationalHostInPunycode", "http://日本.jp/", "http://xn--wgv71a.jp/"},
        Prepared{"FullWidthHost", "http://ｅｘａｍｐｌｅ．ｃｏｍ:81/", "http://example.com:81/"},
        Prepared{"IPv6Literal", "http://[::1]:8080/x", "http://[::1]:8080/x"},
        Prepared{"LongestAccepted", "http://h/" + kLongestPath, "http://h/" + kLongestPath}),
    rowName<Prepared>);

// The two forms differ in more than the password: the URL to send is percent-encoded, while the
// shown form keeps 日記 readable. Both lose the blanks around the typed text.
TEST(Address, RequestKeepsThePasswordMessagesMaskIt)
{
    const RequestAddress address = prepareRequestAddress(q("\u3000http://user:secret@h/日記 "));
    EXPECT_EQ(address.url, "http://user:secret@h/%E6%97%A5%E8%A8%98");
    EXPECT_EQ(address.shown.toStdString(), "http://user:***@h/日記");
}

TEST(Address, TypedTextIsLeftAsItWas)
{
    const QString typed = q(" http://h/日 記 ");
    const QString& before = typed;
    prepareRequestAddress(typed);
    EXPECT_EQ(typed, before);
}

// ---- addresses that are refused ---------------------------------------------------------------

struct Refused {
    const char* name;
    std::string typed;
    std::string message;
};

void PrintTo(const Refused& row, std::ostream* os)
{
    *os << row.name;
}

class Refuse : public testing::TestWithParam<Refused> {};

// Compares the whole message, so a row also fixes how the address is shown in it: masked, cut
// short, or with its control characters escaped.
TEST_P(Refuse, WithAClearMessage)
{
    EXPECT_EQ(errorOf(GetParam().typed), GetParam().message);
}

// Stands between the shown address and the reason in most expected messages. An address that is
// empty after trimming has nothing to show, and its message does without this part.
const std::string kFetchFails = " を取得できません: ";
const std::string kControl = kFetchFails + "アドレスに制御文字 ";

std::string repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// A long address is cut short in messages.
std::string shownStart(const std::string& text)
{
    // Counts 500 UTF-16 units, not bytes, and cuts before converting back, so no UTF-8 sequence is
    // split. The text must have at least 500 units, as first() requires; the shorter of the two
    // callers has 909.
    return q(text).first(500).toStdString() + "…";
}

INSTANTIATE_TEST_SUITE_P(
    Address, Refuse,
    testing::Values(
        Refused{"Empty", "", "アドレスが空です"}, Refused{"OnlyBlanks", " \t\u3000\u00A0", "アドレスが空です"},
        Refused{"Nul", "http://h/a\0b"s, "http://h/a%00b" + kControl + "(U+0000) が含まれています"},
        Refused{"CarriageReturnAndLineFeed", "http://h/a\r\nb",
                "http://h/a%0D%0Ab" + kControl + "(U+000D) が含まれています"},
        Refused{"LineFeedAtTheEnd", "http://h/\n", "http://h/%0A" + kControl + "(U+000A) が含まれています"},
        Refused{"TabInside", "http://h/a\tb", "http://h/a%09b" + kControl + "(U+0009) が含まれています"},
        Refused{"Delete", "http://h/\x7f", "http://h/%7F" + kControl + "(U+007F) が含まれています"},
        Refused{"NextLine", "http://h/\u0085", "http://h/%C2%85" + kControl + "(U+0085) が含まれています"},
        Refused{"ControlInHost", "http://h\x01x/", "http://h%01x/" + kControl + "(U+0001) が含まれています"},
        Refused{"OneByteTooLong", "http://h/" + kLongestPath + "a",
                shownStart("http://h/" + kLongestPath) + kFetchFails +
                    "アドレスが長すぎます (送る形で 8001 バイト、8000 バイトまで)"},
        Refused{"TooLongOnceEncoded", "http://h/" + repeated("あ", 900),
                shownStart("http://h/" + repeated("あ", 900)) + kFetchFails +
                    "アドレスが長すぎます (送る形で 8109 バイト、8000 バイトまで)"},
        Refused{"File", "file:///etc/passwd",
                "file:///etc/passwd" + kFetchFails + "http と https のほかは扱いません (file)"},
        Refused{"Ftp", "FTP://h/", "FTP://h/" + kFetchFails + "http と https のほかは扱いません (ftp)"},
        Refused{"Javascript", "javascript:alert(1)",
                "javascript:alert(1)" + kFetchFails + "http と https のほかは扱いません (javascript)"},
        Refused{"PasswordMaskedInMessage", " ftp://user:secret@h/ ",
                "ftp://user:***@h/" + kFetchFails + "http と https のほかは扱いません (ftp)"},
        Refused{"UserAndPasswordWithoutScheme", "user:secret@h/",
                "user:***@h/" + kFetchFails + "http と https のほかは扱いません (user)"},
        Refused{"PortTooLarge", "http://user:secret@h:99999/",
                "http://user:***@h:99999/" + kFetchFails + "ポート番号が正しくありません"},
        Refused{"NoHost", "http://", "http://" + kFetchFails + "ホスト名がありません"},
        Refused{"OnlyPort", "http://:80/a", "http://:80/a" + kFetchFails + "ホスト名がありません"},
        Refused{"BlankInHost", "http://ho st/", "http://ho st/" + kFetchFails + "ホスト名が正しくありません"},
        Refused{"BadInternationalHost", "http://日 本.jp/",
                "http://日 本.jp/" + kFetchFails + "ホスト名が正しくありません"},
        Refused{"UnclosedIPv6", "http://[::1/", "http://[::1/" + kFetchFails + "ホスト名が正しくありません"}),
    rowName<Refused>);

// ---- passwords in messages --------------------------------------------------------------------

struct Masked {
    const char* name;
    std::string text;
    std::string shown;
};

void PrintTo(const Masked& row, std::ostream* os)
{
    *os << row.name;
}

class Mask : public testing::TestWithParam<Masked> {};

// maskPassword has an overload for QString and one for std::string; both must give the same text
// for a row.
TEST_P(Mask, HidesThePassword)
{
    const Masked& row = GetParam();
    EXPECT_EQ(maskPassword(q(row.text)).toStdString(), row.shown);
    EXPECT_EQ(maskPassword(row.text), row.shown);
}

// A user name without a password is masked too, since it may be an access token: "TOKEN@h" gives
// "***@h". A slash or question mark does not end a password, so "user:pa/ss@h" is masked up to the
// @. Yet an @ in a path or query must not hide the host: "h:8080/@bob" stays as it is, and in
// "u:pw@h/@bob:x" the mask stops at the first @.
INSTANTIATE_TEST_SUITE_P(
    Address, Mask,
    testing::Values(Masked{"Password", "http://user:secret@h/", "http://user:***@h/"},
                    Masked{"Https", "https://user:secret@h:8443/a?b", "https://user:***@h:8443/a?b"},
                    Masked{"UserWithoutPassword", "http://TOKEN@h/", "http://***@h/"},
                    Masked{"UserWithoutPasswordWithoutScheme", "TOKEN@h/a", "***@h/a"},
                    Masked{"EmptyUser", "http://@h/", "http://@h/"},
                    Masked{"AtInUserWithoutPassword", "http://to@ken@h:81/", "http://***@h:81/"},
                    Masked{"NoUser", "http://h/a", "http://h/a"},
                    Masked{"EmptyPassword", "http://user:@h/", "http://user:***@h/"},
                    Masked{"AtInPassword", "http://user:p@ss@h/x", "http://user:***@h/x"},
                    Masked{"SlashInPassword", "http://user:pa/ss@h/", "http://user:***@h/"},
                    Masked{"QuestionMarkInPassword", "http://user:pa?ss@h/", "http://user:***@h/"},
                    Masked{"AtInPathAfterPort", "http://h:8080/@bob", "http://h:8080/@bob"},
                    Masked{"AtInPathAfterPassword", "http://u:pw@h/@bob:x", "http://u:***@h/@bob:x"},
                    Masked{"AtInQuery", "http://h/?mail=a:b@c", "http://h/?mail=a:b@c"},
                    Masked{"AtInPathAfterIPv6", "http://[::1]/@x", "http://[::1]/@x"},
                    Masked{"WithoutScheme", "user:secret@h", "user:***@h"},
                    Masked{"BackslashesAfterScheme", "http:\\\\user:secret@h", "http:\\\\user:***@h"},
                    Masked{"NonAscii", "http://ユーザー:パスワード@日本.jp/日記", "http://ユーザー:***@日本.jp/日記"},
                    Masked{"NotAnAddress", "secret", "secret"}, Masked{"Nothing", "", ""}),
    rowName<Masked>);

// The line break is shown as %0D%0A, so text typed after it cannot begin a line of its own in a
// message or log. The blank inside stays a blank, because this form is for reading and not for
// sending.
TEST(Address, ShownAddressHasNoLineBreakAndNoPassword)
{
    EXPECT_EQ(shownAddress(q("\u3000http://u:pw@h/a\r\nX-Injected: 1 ")).toStdString(),
              "http://u:***@h/a%0D%0AX-Injected: 1");
}

// ---- one server per key -----------------------------------------------------------------------

struct Keyed {
    const char* name;
    std::string url;
    HostKey key;
};

void PrintTo(const Keyed& row, std::ostream* os)
{
    *os << row.name;
}

class Key : public testing::TestWithParam<Keyed> {};

// Compares the parts one at a time, so a failure names the part that differs.
TEST_P(Key, NamesTheServer)
{
    const HostKey key = hostKeyOf(GetParam().url);
    EXPECT_EQ(key.scheme, GetParam().key.scheme);
    EXPECT_EQ(key.host, GetParam().key.host);
    EXPECT_EQ(key.port, GetParam().key.port);
}

// A key always has a port: 80 or 443 from the scheme when the URL names none. Spellings of one
// host come together: small letters, Punycode, no final dot. An IPv6 host keeps its brackets.
INSTANTIATE_TEST_SUITE_P(
    Address, Key,
    testing::Values(Keyed{"HttpDefaultPort", "http://h/", {"http", "h", 80}},
                    Keyed{"HttpsDefaultPort", "https://h/a", {"https", "h", 443}},
                    Keyed{"PortNamed", "http://h:8080/", {"http", "h", 8080}},
                    Keyed{"HostAndSchemeInLowerCase", "HTTP://ExAmple.COM/", {"http", "example.com", 80}},
                    Keyed{"IPv6", "http://[::1]:8080/", {"http", "[::1]", 8080}},
                    Keyed{"IPv6DefaultPort", "https://[2001:DB8::1]/", {"https", "[2001:db8::1]", 443}},
                    Keyed{"FinalDotDropped", "http://h.example./", {"http", "h.example", 80}},
                    Keyed{"UnicodeHostInPunycode", "http://日本.JP/", {"http", "xn--wgv71a.jp", 80}},
                    Keyed{"UserInfoIgnored", "http://u:p@h/", {"http", "h", 80}}),
    rowName<Keyed>);

struct Pair {
    const char* name;
    std::string first;
    std::string second;
    bool sameServer;
};

void PrintTo(const Pair& row, std::ostream* os)
{
    *os << row.name;
}

class SameServer : public testing::TestWithParam<Pair> {};

// Holds equality, hash and ordering of the key to one answer, since a container uses one or the
// other. For rows with different servers the hashes must differ as well, which is more than
// std::hash promises in general.
TEST_P(SameServer, OnlyWhenKeysAreEqual)
{
    const Pair& row = GetParam();
    const HostKey first = prepareRequestAddress(q(row.first)).host;
    const HostKey second = prepareRequestAddress(q(row.second)).host;
    EXPECT_EQ(first == second, row.sameServer);
    EXPECT_EQ(std::hash<HostKey>()(first) == std::hash<HostKey>()(second), row.sameServer);
    // The map drops the second entry when neither key orders before the other, so its size shows
    // what the ordering takes for equal. The set below does the same through hash and equality.
    std::map<HostKey, int> byHost{{first, 1}, {second, 2}};
    EXPECT_EQ(byHost.size(), row.sameServer ? 1u : 2u);
    std::unordered_set<HostKey> hosts{first, second};
    EXPECT_EQ(hosts.size(), row.sameServer ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Address, SameServer,
                         testing::Values(Pair{"DefaultPortNamed", "http://h/a", "h:80/b", true},
                                         Pair{"HttpsDefaultPortNamed", "https://h/", "https://h:443/", true},
                                         Pair{"HostCase", "http://H/", "http://h/", true},
                                         Pair{"UnicodeAndPunycode", "http://日本.jp/", "http://xn--wgv71a.jp/", true},
                                         Pair{"OtherPort", "http://h/", "http://h:8080/", false},
                                         Pair{"OtherScheme", "http://h/", "https://h/", false},
                                         Pair{"HttpOnHttpsPort", "http://h:443/", "https://h/", false},
                                         Pair{"OtherHost", "http://a.h/", "http://b.h/", false}),
                         rowName<Pair>);

// hostKeyOf gets the URL directly here, without preparation, so it has to mask the password in its
// own message.
TEST(Address, UnreadableUrlHasNoKey)
{
    try {
        hostKeyOf("http://u:secret@h:99999/");
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "http://u:***@h:99999/ を取得できません: ポート番号が正しくありません");
    }
}

// ---- what reaches the wire --------------------------------------------------------------------

// Takes one request on loopback, keeps its header block and answers with an empty page.
class OneRequestServer {
public:
    OneRequestServer()
    {
        // Port 0 lets the system pick a free port, so test runs side by side do not collide;
        // port() tells which one it was.
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            // The socket is a child of server_ and is deleted with it at the latest.
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // A request may arrive in several pieces, so they are collected until the blank
                // line that ends the header block.
                head += socket->readAll();
                if (!head.contains("\r\n\r\n"))
                    return;
                // A 204 answer has no body, so libcurl is done after the headers.
                // disconnectFromHost closes the connection after the written bytes have gone out.
                socket->write("HTTP/1.0 204 No Content\r\n\r\n");
                socket->disconnectFromHost();
            });
        });
    }
    quint16 port() const { return server_.serverPort(); }

    // Filled from the event loop on the test's own thread; the test reads it on that same thread
    // after the transfer, so it needs no lock.
    QByteArray head;

private:
    QTcpServer server_;
};

struct Sent {
    const char* name;
    std::string typed; // {port} stands for the server's port
    std::string requestLine;
    std::string headerLine; // the same; empty when only the request line matters
};

void PrintTo(const Sent& row, std::ostream* os)
{
    *os << row.name;
}

class Wire : public testing::TestWithParam<Sent> {};

// The prepared address goes to libcurl as the program hands it over: an HTTP/1.1 GET.
TEST_P(Wire, CarriesThePreparedAddress)
{
    const Sent& row = GetParam();
    OneRequestServer server;
    const QString port = QString::number(server.port());
    // The port goes in before preparation, which would otherwise find "{port}" where it expects a
    // number.
    const RequestAddress address = prepareRequestAddress(q(row.typed).replace(QStringLiteral("{port}"), port));

    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    // The international host reaches the server through this entry instead of a name server.
    curl_slist* resolve = curl_slist_append(nullptr, ("xn--wgv71a.jp:" + port + ":127.0.0.1").toLatin1().constData());
    curl_easy_setopt(easy, CURLOPT_URL, address.url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROXY, "");
    // libcurl does not copy this list, so it must live until the handle is cleaned up. Entries are
    // matched by host and port, which is why the entry is built with the server's real port.
    curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
    // Shorter than the 15 seconds waited below, so a stuck transfer ends by itself with an error
    // and the join does not hang.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 10000L);
    // libcurl must not use signals for its timeouts when it runs outside the main thread.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    std::atomic<bool> done = false;
    CURLcode result = CURLE_OK;
    // curl_easy_perform blocks, and the server answers from this thread's event loop. Called here
    // directly, it would wait for an answer that could not be sent.
    std::thread transfer([&] {
        result = curl_easy_perform(easy);
        // Set after result, which is a plain variable: the test reads it after the join, so the
        // two threads do not race.
        done = true;
    });
    // Processes events while it waits, which is what lets the server accept, read and answer.
    const bool finished = QTest::qWaitFor([&] { return done.load(); }, 15000);
    // The join and both cleanups come before the assertion, which leaves the function when it
    // fails: destroying a thread that was not joined ends the program, and the handle and list
    // would leak.
    transfer.join();
    curl_easy_cleanup(easy);
    curl_slist_free_all(resolve);
    ASSERT_TRUE(finished);
    EXPECT_EQ(result, CURLE_OK) << curl_easy_strerror(result);

    const QByteArray requestLine = server.head.left(server.head.indexOf("\r\n"));
    EXPECT_EQ(requestLine.toStdString(), row.requestLine);
    if (!row.headerLine.empty()) {
        const QByteArray header = q(row.headerLine).replace(QStringLiteral("{port}"), port).toLatin1();
        // The line breaks on both sides make this match a whole header line and not part of a
        // longer one. A header always has one before it, because the request line comes first.
        EXPECT_TRUE(server.head.contains("\r\n" + header + "\r\n")) << server.head.toStdString();
    }
}

// The expected values are what libcurl makes of the prepared URL. The blank in the password
// travels as %20 in the URL and is decoded before the Base64 step. The Host header names the port
// because it is not HTTP's default.
INSTANTIATE_TEST_SUITE_P(Address, Wire,
                         testing::Values(Sent{"NonAsciiPathAndQuery", "http://127.0.0.1:{port}/日記?q=あ b",
                                              "GET /%E6%97%A5%E8%A8%98?q=%E3%81%82%20b HTTP/1.1", ""},
                                         Sent{"BlanksAroundAndInside", "\u3000 http://127.0.0.1:{port}/a b\u3000c \t",
                                              "GET /a%20b%E3%80%80c HTTP/1.1", ""},
                                         Sent{"EscapeKept", "http://127.0.0.1:{port}/a%20b", "GET /a%20b HTTP/1.1", ""},
                                         Sent{"FragmentNeverSent", "http://127.0.0.1:{port}/a?x#frag",
                                              "GET /a?x HTTP/1.1", ""},
                                         // "user:pa ss" in Base64: the password still goes to the server.
                                         Sent{"PasswordSent", "http://user:pa ss@127.0.0.1:{port}/", "GET / HTTP/1.1",
                                              "Authorization: Basic dXNlcjpwYSBzcw=="},
                                         Sent{"InternationalHost", "http://日本.jp:{port}/", "GET / HTTP/1.1",
                                              "Host: xn--wgv71a.jp:{port}"}),
                         rowName<Sent>);

} // namespace
} // namespace koushin
