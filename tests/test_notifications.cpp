// The desktop notification at the end of "/s", on a private session bus (the test runs under
// dbus-run-session) with a notification server that records what it is sent.

#include "FakeBus.h"
#include "NginxServer.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <thread>

namespace koushin::test {
namespace {

// Runs the program with "/s" against pages from a local nginx and compares what a separate
// notification server process received with the run's exit code, output and duration. serve()
// writes the list and settings, a RecordingServer is started before the run that should reach it,
// and notifications() stops that process and parses its output. The program's files last for the
// whole test, so a second run finds nothing new unless koushin.seen is removed.
QString busAddress()
{
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
}

// tests/notification_server, owning org.freedesktop.Notifications while it lives.
class RecordingServer {
public:
    // `arguments`: the server's own ("--answer-after MS", "--markup"); `bus`: the test's session bus
    // when empty.
    explicit RecordingServer(const QStringList& arguments = {}, const QString& bus = QString())
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!bus.isEmpty()) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
            process_.setProcessEnvironment(environment);
        }
        process_.start(QStringLiteral(KOUSHIN_NOTIFICATION_SERVER), arguments);
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        EXPECT_EQ(process_.readLine(), "ready\n") << "the notification server did not start";
    }
    ~RecordingServer() { stop(); }

    // What it was sent, one object per notification. Stops the server.
    std::vector<QJsonObject> notifications()
    {
        stop();
        std::vector<QJsonObject> seen;
        // Reading drains the buffer, so a second call would return nothing. The newline after the
        // last object leaves an empty piece, which is skipped.
        for (const QByteArray& line : process_.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                seen.push_back(QJsonDocument::fromJson(line).object());
        }
        return seen;
    }

private:
    // Does nothing once the process has ended, so the destructor may follow notifications().
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished();
    }

    QProcess process_;
};

// A bus daemon of our own, for the kinds of address dbus-run-session does not give: tcp, where a
// client that cannot prove who it is is taken as an anonymous one, and abstract unix sockets.
class PrivateBus {
public:
    explicit PrivateBus(const QString& listen)
    {
        const QString config = folder_.filePath(QStringLiteral("bus.conf"));
        writeBytes(config, "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>" +
                               listen.toUtf8() +
                               "</listen><auth>EXTERNAL</auth><auth>ANONYMOUS</auth><allow_anonymous/>"
                               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                               "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                               "</policy></busconfig>\n");
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("dbus-daemon"),
                       {"--config-file=" + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        // Without its family=ipv4: libdbus looks the host up with AI_ADDRCONFIG, which finds no IPv4
        // address asked for by family where loopback is the only network, as in the tests' namespace.
        address_ = QString::fromUtf8(process_.readLine().trimmed()).remove(QStringLiteral(",family=ipv4"));
        EXPECT_FALSE(address_.isEmpty()) << "dbus-daemon did not start on " << listen.toStdString();
    }
    ~PrivateBus()
    {
        process_.terminate();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished();
    }
    QString address() const { return address_; }

private:
    QTemporaryDir folder_;
    QProcess process_;
    QString address_;
};

// A program whose one page refuses: every run has an error to tell on the desktop.
std::unique_ptr<InstalledProgram> programThatFails()
{
    auto program = std::make_unique<InstalledProgram>();
    writeBytes(program->listPath(), "A,,http://a/,http://127.0.0.1:" + QByteArray::number(freePort()) + "/\r\n");
    writeBytes(program->iniPath(), "[Main]\r\nPATH=\r\nCHECKED=0\r\n");
    return program;
}

class Notifications : public testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(busAddress().isEmpty()) << "run under dbus-run-session"; }

    void serve(int pages)
    {
        QByteArray list;
        for (int i = 1; i <= pages; ++i) {
            const QString name = QStringLiteral("p%1.html").arg(i);
            nginx.serve(name, "page", 784111777);
            list += "ﾍﾟｰｼﾞ" + QByteArray::number(i) + ",,http://p" + QByteArray::number(i) + "/," +
                    nginx.url(name).toUtf8() + "\r\n";
        }
        writeBytes(program.listPath(), list);
        writeBytes(program.iniPath(), "[Main]\r\nPATH=\r\nCHECKED=0\r\n");
    }

    // An empty list means the test's own bus. To run without a bus, pass the variable with an
    // empty value, not an empty list.
    InstalledProgram::Run run(QStringList environment = {})
    {
        if (environment.isEmpty())
            environment << "DBUS_SESSION_BUS_ADDRESS=" + busAddress();
        return program.run({"/s"}, 60000, environment);
    }

    NginxServer nginx;
    InstalledProgram program;
};

TEST_F(Notifications, OneAfterARunWithChangesNoneAfterARunWithout)
{
    serve(12);
    RecordingServer server;
    InstalledProgram::Run first = run();
    EXPECT_EQ(first.exitCode, 0);
    EXPECT_EQ(first.standardError, "");
    EXPECT_EQ(first.standardOutput.count('\n'), 12);
    run(); // nothing new: nothing to say
    const std::vector<QJsonObject> seen = server.notifications();
    ASSERT_EQ(seen.size(), 1u);
    const QJsonObject& notice = seen[0];
    EXPECT_EQ(notice["summary"].toString(), "更新されたﾍﾟｰｼﾞがあります (12 件)");
    QStringList titles;
    for (int i = 1; i <= 10; ++i)
        titles << QStringLiteral("ﾍﾟｰｼﾞ%1").arg(i);
    EXPECT_EQ(notice["body"].toString(), titles.join('\n') + "\nほか 2 件");
    EXPECT_EQ(notice["app"].toString(), "koushin");
    EXPECT_EQ(notice["icon"].toString(), "koushin");
    EXPECT_EQ(notice["hints"].toObject()["desktop-entry"].toString(), "example.koushin.koushin");
    EXPECT_EQ(notice["replaces"].toInt(), 0);
    EXPECT_EQ(notice["timeout"].toInt(), -1);
}

TEST_F(Notifications, EachPageIsNamedWithTheFirstWordsThatChanged)
{
    serve(3);
    RecordingServer server;
    ASSERT_EQ(run().exitCode, 0); // each page new: named by its title alone
    nginx.serve("p1.html", "<html><body><p>価格 ¥1,980</p><p>在庫あり</p></body></html>", 951780600);
    nginx.serve("p2.html", "<html><body><p>新しい日記\x1B[2J\u202E</p></body></html>", 951780600);
    ASSERT_EQ(run().exitCode, 0); // their text kept
    nginx.serve("p1.html", "<html><body><p>価格 ¥2,980</p><p>在庫あり</p></body></html>", 1798729200);
    nginx.serve("p2.html", "<html><body><p>新しい日記\x1B[2J\u202E</p><p>二日目の日記</p></body></html>", 1798729200);
    ASSERT_EQ(run().exitCode, 0);
    const std::vector<QJsonObject> seen = server.notifications();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0]["body"].toString(), "ﾍﾟｰｼﾞ1\nﾍﾟｰｼﾞ2\nﾍﾟｰｼﾞ3");
    EXPECT_EQ(seen[2]["body"].toString(), "ﾍﾟｰｼﾞ1: 2,980\nﾍﾟｰｼﾞ2: 二日目の日記");
}

TEST_F(Notifications, AFailedRunSaysWhatWentWrong)
{
    serve(1);
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(freePort());
    // A title that would clear a terminal and turn the line around.
    writeBytes(program.listPath(), "A\x1b[2J\u202e,,http://a/," + refused.toUtf8() + "\r\n");
    RecordingServer server;
    const InstalledProgram::Run failed = run();
    EXPECT_EQ(failed.exitCode, 1);
    const std::vector<QJsonObject> seen = server.notifications();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["summary"].toString(), "更新ﾁｪｯｸでｴﾗｰがありました");
    // The same words as on standard error, escaped as they are there.
    EXPECT_EQ(seen[0]["body"].toString().toUtf8() + "\n", failed.standardError);
    EXPECT_TRUE(seen[0]["body"].toString().startsWith("1 行目「A\\x1B[2J\\x202E」: " + refused +
                                                      " を取得できません: 接続を拒否されました ("))
        << seen[0]["body"].toString().toStdString();
}

// Whatever went wrong is in the summary, beside the number of changes when there were some too; a
// run that cannot even start says why.
TEST_F(Notifications, AFailureIsAlwaysInTheSummary)
{
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(freePort());
    serve(3);
    const QByteArray list = readBytes(program.listPath());
    QList<QByteArray> rows = list.split('\n');
    rows[1] = "ﾍﾟｰｼﾞ2,,http://p2/," + refused.toUtf8() + "\r"; // the second page answers nobody
    const QByteArray withDeadPage = rows.join('\n');
    const QByteArray ini = "[Main]\r\nPATH=\r\nCHECKED=0\r\n";

    struct Case {
        const char* name;
        QByteArray list;
        QByteArray ini; // empty: no settings file
        QString summary;
        QStringList titles; // the changes the body names before the errors
    } const cases[] = {
        {"changes and a page passed over",
         withDeadPage,
         ini + "KEEPGOING=1\r\n",
         "更新ﾁｪｯｸでｴﾗｰがありました (更新されたﾍﾟｰｼﾞ 2 件)",
         {"ﾍﾟｰｼﾞ1", "ﾍﾟｰｼﾞ3"}},
        {"changes before the page that stops the check",
         withDeadPage,
         ini,
         "更新ﾁｪｯｸでｴﾗｰがありました (更新されたﾍﾟｰｼﾞ 1 件)",
         {"ﾍﾟｰｼﾞ1"}},
        {"the list cannot be read", "\xff\xfe\xff\r\n", ini, "更新ﾁｪｯｸでｴﾗｰがありました", {}},
        {"the settings cannot be read", list, "[Main]\r\nCHECKED=on\r\n", "更新ﾁｪｯｸでｴﾗｰがありました", {}},
        {"no settings file", list, "", "更新ﾁｪｯｸでｴﾗｰがありました", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program.path("koushin.seen"));
        writeBytes(program.listPath(), c.list);
        QFile::remove(program.iniPath());
        if (!c.ini.isEmpty())
            writeBytes(program.iniPath(), c.ini);
        RecordingServer server;
        const InstalledProgram::Run failed = run();
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.standardOutput.count('\n'), c.titles.size());
        ASSERT_FALSE(failed.standardError.isEmpty());
        const std::vector<QJsonObject> seen = server.notifications();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["summary"].toString(), c.summary);
        // The same words as on standard error, after the titles.
        const QString errors = QString::fromUtf8(failed.standardError.chopped(1));
        EXPECT_EQ(seen[0]["body"].toString(), c.titles.isEmpty() ? errors : c.titles.join('\n') + "\n\n" + errors);
    }
}

TEST_F(Notifications, TheUsersBusSocketServesWhenNoAddressIsGiven)
{
    serve(1);
    const QString address = busAddress();
    ASSERT_TRUE(address.startsWith("unix:path=")) << address.toStdString();
    // A folder whose name holds what separates addresses and values, and an escape.
    QTemporaryDir runtime(QDir::tempPath() + "/run,time;%41-XXXXXX");
    ASSERT_TRUE(QFile::link(address.section(u',', 0, 0).mid(10), runtime.filePath("bus")));
    RecordingServer server;
    EXPECT_EQ(run({"XDG_RUNTIME_DIR=" + runtime.path()}).exitCode, 0);
    EXPECT_EQ(server.notifications().size(), 1u);
}

// The lock of the folder's checks is let go before the desktop is told: a desktop slow to answer holds
// up no other check of the folder.
TEST_F(Notifications, TheLockIsFreeWhileTheDesktopIsTold)
{
    serve(1);
    RecordingServer server({"--lock", program.path("koushin.unattended.lock")});
    EXPECT_EQ(run().exitCode, 0);
    const std::vector<QJsonObject> seen = server.notifications();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].value("lock").toString(), "free");
}

TEST_F(Notifications, AServerThatDoesNotAnswerCostsAtMostTwoSeconds)
{
    serve(1);
    const qint64 alone = run({"DBUS_SESSION_BUS_ADDRESS="}).milliseconds;
    QFile::remove(program.path("koushin.seen")); // so that the page is new again
    RecordingServer server({"--answer-after", "20000"});
    const InstalledProgram::Run held = run();
    EXPECT_EQ(held.exitCode, 0);
    EXPECT_EQ(held.standardError, "");
    EXPECT_LT(held.milliseconds, alone + 2000 + 1500) << "alone " << alone << " ms";
    EXPECT_EQ(server.notifications().size(), 1u);
}

// A bus that takes the connection and never says a word (a stuck daemon) holds the run no longer
// than a server that does not answer.
TEST_F(Notifications, ABusThatNeverSpeaksCostsAtMostTwoSeconds)
{
    serve(1);
    const qint64 alone = run({"DBUS_SESSION_BUS_ADDRESS="}).milliseconds;
    QTemporaryDir folder;
    QLocalServer stuck; // never accepts: the kernel takes the connection and nothing answers
    ASSERT_TRUE(stuck.listen(folder.filePath("bus")));
    QFile::remove(program.path("koushin.seen"));
    const InstalledProgram::Run held = run({"DBUS_SESSION_BUS_ADDRESS=unix:path=" + folder.filePath("bus")});
    EXPECT_EQ(held.exitCode, 0);
    EXPECT_EQ(held.standardError, "");
    EXPECT_EQ(held.standardOutput.count('\n'), 1);
    EXPECT_LT(held.milliseconds, alone + 2000 + 1500) << "alone " << alone << " ms";
}

// Titles reach the desktop as standard output shows them: control characters, ESC sequences and the
// marks that reorder text as their escapes; and as text, never markup, where the server reads markup.
TEST_F(Notifications, TitlesReachTheDesktopAsStandardOutputShowsThem)
{
    struct Title {
        QByteArray inList;
        QString plain;  // the body's line
        QString markup; // the same for a server that reads markup
    } const titles[] = {
        {"A\x1b[31mB\x1b]0;x\x07", "A\\x1B[31mB\\x1B]0;x\\x07", "A\\x1B[31mB\\x1B]0;x\\x07"},
        {"C\u202eD\u202aE\u202cF", "C\\x202ED\\x202AE\\x202CF", "C\\x202ED\\x202AE\\x202CF"},
        {"G\u2066H\u2069I\u061cJ", "G\\x2066H\\x2069I\\x61CJ", "G\\x2066H\\x2069I\\x61CJ"},
        {"K\u200eL\u200fM", "K\\x200EL\\x200FM", "K\\x200EL\\x200FM"},
        {"N\u2028O\u2029P", "N\\x2028O\\x2029P", "N\\x2028O\\x2029P"},
        {"Q\tR\x7fS\u0085T\x01", "Q\\x09R\\x7FS\\x85T\\x01", "Q\\x09R\\x7FS\\x85T\\x01"},
        {"<b>U</b> & V &amp; \"W\"", "<b>U</b> & V &amp; \"W\"",
         "&lt;b&gt;U&lt;/b&gt; &amp; V &amp;amp; &quot;W&quot;"},
    };
    QByteArray list;
    QStringList plain;
    QStringList markup;
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        const QString name = QStringLiteral("t%1.html").arg(i);
        nginx.serve(name, "page", 784111777);
        list += titles[i].inList + ",,http://t" + QByteArray::number(i) + "/," + nginx.url(name).toUtf8() + "\r\n";
        plain << titles[i].plain;
        markup << titles[i].markup;
    }
    writeBytes(program.listPath(), list);
    writeBytes(program.iniPath(), "[Main]\r\nPATH=\r\nCHECKED=0\r\n");

    for (const bool readsMarkup : {false, true}) {
        SCOPED_TRACE(readsMarkup ? "a server that reads markup" : "a server of plain text");
        QFile::remove(program.path("koushin.seen")); // all new again
        RecordingServer server(readsMarkup ? QStringList{"--markup"} : QStringList{});
        const InstalledProgram::Run changed = run();
        EXPECT_EQ(changed.exitCode, 0);
        EXPECT_EQ(changed.standardError, "");
        // Standard output shows the same titles.
        QStringList shown;
        for (const QByteArray& line : changed.standardOutput.split('\n')) {
            if (!line.isEmpty())
                shown << QString::fromUtf8(line).section(u',', 0, 0);
        }
        EXPECT_EQ(shown, plain);
        const std::vector<QJsonObject> seen = server.notifications();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["body"].toString(), (readsMarkup ? markup : plain).join(u'\n'));
    }
}

// Without a server, or without a bus, the run neither waits nor says anything of it.
TEST_F(Notifications, NoServerOrNoBusIsNoWait)
{
    serve(1);
    // Has no bus entry, so the fallback through XDG_RUNTIME_DIR finds no socket either.
    QTemporaryDir emptyRuntime;
    struct Case {
        const char* name;
        QStringList environment;
    } const cases[] = {
        {"bus without a server", {"DBUS_SESSION_BUS_ADDRESS=" + busAddress()}},
        {"no bus", {"DBUS_SESSION_BUS_ADDRESS=", "XDG_RUNTIME_DIR=" + emptyRuntime.path()}},
        {"a bus that is gone", {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + emptyRuntime.filePath("gone")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program.path("koushin.seen")); // a change every time: something to say
        const InstalledProgram::Run quiet = run(c.environment);
        EXPECT_EQ(quiet.exitCode, 0);
        EXPECT_EQ(quiet.standardError, "");
        // The one line shows that a change was found, so the silence is not for want of news.
        EXPECT_EQ(quiet.standardOutput.count('\n'), 1);
        // Far below the two seconds a notification may take: the figures are bench/notification's.
        EXPECT_LT(quiet.milliseconds, 1500);
    }
}

using Kind = FakeBus::Kind;
using Behaviour = FakeBus::Behaviour;

// Every kind of address the session bus can have, each with a server stuck or broken in its own way,
// and lists whose first address holds the run: each run ends within its 2 s on the bus and says
// nothing of it. The runs go at once, each on its own files.
TEST(NotificationBus, EveryKindOfAddressCostsAtMostTwoSeconds)
{
    const qint64 alone = programThatFails()->run({"/s"}, 60000, {"DBUS_SESSION_BUS_ADDRESS="}).milliseconds;
    struct Case {
        const char* what;
        Kind kind;
        Behaviour behaviour;
    } const cases[] = {
        {"tcp that never speaks", Kind::Tcp, Behaviour::Silent},
        {"tcp whose queue is full", Kind::Tcp, Behaviour::FullBacklog},
        {"tcp that closes at once", Kind::Tcp, Behaviour::ClosesAtOnce},
        {"tcp that says half a line", Kind::Tcp, Behaviour::HalfLine},
        {"tcp that answers the authentication, then nothing", Kind::Tcp, Behaviour::AnswersAuthOnly},
        {"a unix path whose queue is full", Kind::Path, Behaviour::FullBacklog},
        {"a unix path that answers the authentication, then nothing", Kind::Path, Behaviour::AnswersAuthOnly},
        {"an abstract socket that never speaks", Kind::Abstract, Behaviour::Silent},
        {"an abstract socket that answers the authentication, then nothing", Kind::Abstract,
         Behaviour::AnswersAuthOnly},
    };
    std::vector<std::unique_ptr<FakeBus>> buses;
    std::vector<std::pair<std::string, QString>> addresses;
    for (const Case& c : cases) {
        buses.push_back(std::make_unique<FakeBus>(c.kind, c.behaviour));
        addresses.emplace_back(c.what, buses.back()->address());
    }
    const FakeBus silent(Kind::Tcp, Behaviour::Silent);
    const FakeBus closes(Kind::Path, Behaviour::ClosesAtOnce);
    const FakeBus authOnly(Kind::Tcp, Behaviour::AnswersAuthOnly);
    addresses.emplace_back("a list: tcp that never speaks, then the session bus",
                           silent.address() + ";" + busAddress());
    addresses.emplace_back("a list: a path that closes at once, then tcp that answers the authentication only",
                           closes.address() + ";" + authOnly.address());

    std::vector<std::unique_ptr<InstalledProgram>> programs;
    std::vector<InstalledProgram::Run> runs(addresses.size());
    std::vector<std::thread> running;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        programs.push_back(programThatFails());
        running.emplace_back(
            [&, i] { runs[i] = programs[i]->run({"/s"}, 60000, {"DBUS_SESSION_BUS_ADDRESS=" + addresses[i].second}); });
    }
    for (std::thread& run : running)
        run.join();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i].first + ": " + addresses[i].second.toStdString());
        EXPECT_EQ(runs[i].exitCode, 1);
        EXPECT_EQ(runs[i].standardError.count('\n'), 1) << runs[i].standardError.toStdString();
        EXPECT_TRUE(runs[i].standardError.startsWith("1 行目「A」: ")) << runs[i].standardError.toStdString();
        EXPECT_LT(runs[i].milliseconds, alone + 2000 + 1500) << "alone " << alone << " ms";
    }
}

// A bus reached by each kind of address takes the notification: tcp by number and by name, an abstract
// socket, a path written with escapes, and the one that answers in a list of others.
TEST(NotificationBus, EachKindOfAddressCarriesTheNotification)
{
    const QString session = busAddress();
    ASSERT_TRUE(session.startsWith("unix:path=")) << "run under dbus-run-session";
    const PrivateBus tcp(QStringLiteral("tcp:host=127.0.0.1,port=0"));
    const PrivateBus abstract(
        QStringLiteral("unix:abstract=koushin-test-bus-%1").arg(QCoreApplication::applicationPid()));
    const QString port = QRegularExpression(QStringLiteral("port=(\\d+)")).match(tcp.address()).captured(1);
    ASSERT_FALSE(port.isEmpty()) << tcp.address().toStdString();
    // The session bus's socket under a name holding what separates addresses and values.
    QTemporaryDir folder;
    ASSERT_TRUE(QFile::link(session.section(u',', 0, 0).mid(10), folder.filePath("a,b;c d%e")));
    const QString escaped =
        "unix:path=" + QString::fromLatin1(QFile::encodeName(folder.path()).toPercentEncoding("/")) +
        "/a%2cb%3bc%20d%25e";
    const FakeBus closes(Kind::Path, Behaviour::ClosesAtOnce);
    const QString refused = QStringLiteral("tcp:host=127.0.0.1,port=%1").arg(freePort());

    struct Case {
        const char* what;
        QString bus;     // where the server is
        QString address; // what the run is given
    } const cases[] = {
        {"tcp by number", tcp.address(), tcp.address()},
        {"tcp by name", tcp.address(), "tcp:host=localhost,port=" + port},
        {"an abstract socket", abstract.address(), abstract.address()},
        {"a path written with escapes", session, escaped},
        {"the one that answers in a list", tcp.address(),
         "unix:runtime=yes;unix:tmpdir=/tmp;autolaunch:;" + refused + ";" + closes.address() + ";" + tcp.address()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + c.address.toStdString());
        if (needsLocalhost(c.address) && !localhostResolves()) {
            std::cout << "skipped " << c.what << ": no name localhost here (no /etc/hosts)\n";
            continue;
        }
        const std::unique_ptr<InstalledProgram> program = programThatFails();
        RecordingServer server({}, c.bus);
        const InstalledProgram::Run run = program->run({"/s"}, 60000, {"DBUS_SESSION_BUS_ADDRESS=" + c.address});
        EXPECT_EQ(run.exitCode, 1);
        const std::vector<QJsonObject> seen = server.notifications();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0]["summary"].toString(), "更新ﾁｪｯｸでｴﾗｰがありました");
    }
}

} // namespace
} // namespace koushin::test
