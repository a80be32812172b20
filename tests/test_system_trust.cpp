// https against the system's certificate store, read once and shared: a store of the machine's own
// with the test's authority added is bound over /etc/ssl/certs, where only this process sees it.

#include "PrivateMounts.h"
#include "ScriptedServer.h"
#include "TestCertificate.h"

#include "check/HttpClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <sys/mount.h>
#include <vector>

namespace koushin::test {
namespace {

const std::string kPage = "HTTP/1.0 200 OK\r\nLast-Modified: Tue, 15 Nov 1994 12:45:26 GMT\r\n\r\n";

// The folder libcurl's bundle lives in, with the test's authority added to the bundle; an empty text
// when it is in place, else why not.
std::string trustTestAuthority(QTemporaryDir& copy)
{
    if (!noPrivateMounts().empty())
        return noPrivateMounts();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    if (!info->cainfo)
        return "libcurl names no certificate bundle";
    const QString bundle = QString::fromLocal8Bit(info->cainfo);
    const QString folder = bundle.section(u'/', 0, -2);
    QFile system(bundle);
    QFile added(testCertificate().certificate);
    QFile mine(copy.filePath(bundle.section(u'/', -1)));
    if (!system.open(QIODevice::ReadOnly) || !added.open(QIODevice::ReadOnly) || !mine.open(QIODevice::WriteOnly))
        return "cannot copy the bundle";
    mine.write(system.readAll() + '\n' + added.readAll());
    mine.close();
    if (mount(copy.path().toLocal8Bit().constData(), folder.toLocal8Bit().constData(), nullptr, MS_BIND, nullptr) != 0)
        return "cannot bind a folder over " + folder.toStdString();
    return {};
}

// Several servers asked at once, each on a connection of its own: the first handshakes come before the
// store is read, and every one of them is verified against the whole of it.
TEST(SystemTrust, EveryFirstHandshakeIsVerifiedAgainstTheWholeStore)
{
    if (!testCertificate().made)
        GTEST_SKIP() << "openssl could not make a certificate";
    QTemporaryDir copy;
    if (const std::string why = trustTestAuthority(copy); !why.empty())
        GTEST_SKIP() << why;
    constexpr int kServers = 4;
    std::vector<std::unique_ptr<ScriptedServer>> servers;
    servers.reserve(kServers);
    for (int i = 0; i < kServers; ++i) {
        servers.push_back(std::make_unique<ScriptedServer>(
            std::vector<Answer>{{kPage}},
            QStringList{QStringLiteral("--tls"), testCertificate().certificate, testCertificate().key}));
    }
    HttpClient client;
    client.setHeaderDeadline(10000);
    std::vector<QString> addresses;
    addresses.reserve(servers.size());
    for (const auto& server : servers)
        addresses.push_back(server->at(QStringLiteral("https://127.0.0.1:{port}/page")));
    std::map<std::uint64_t, FetchResult> results;
    QEventLoop loop;
    QObject::connect(&client, &HttpClient::fetched, &loop, [&](const FetchResult& r) {
        results.emplace(r.id, r);
        if (results.size() == addresses.size())
            loop.quit();
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    for (const QString& address : addresses)
        client.fetch(address);
    loop.exec();
    ASSERT_EQ(results.size(), servers.size());
    for (const auto& [id, result] : results) {
        EXPECT_TRUE(result.answered) << result.error;
        EXPECT_EQ(result.header, kPage);
    }
}

} // namespace
} // namespace koushin::test

int main(int argc, char** argv)
{
    koushin::test::EnterPrivateMounts(); // before any thread starts
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
