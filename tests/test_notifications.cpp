// The desktop notification at the end of "/s", on a private session bus (the test runs under
// dbus-run-session) with a notification server that records what it is sent.

#include "NginxServer.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

namespace koushin::test {
namespace {

QString busAddress()
{
    return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
}

// tests/notification_server, owning org.freedesktop.Notifications while it lives.
class RecordingServer {
public:
    explicit RecordingServer(int answerAfterMs = 0)
    {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(KOUSHIN_NOTIFICATION_SERVER),
                       {QStringLiteral("--answer-after"), QString::number(answerAfterMs)});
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
        for (const QByteArray& line : process_.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                seen.push_back(QJsonDocument::fromJson(line).object());
        }
        return seen;
    }

private:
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

TEST_F(Notifications, AFailedRunSaysWhatWentWrong)
{
    serve(1);
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(freePort());
    writeBytes(program.listPath(), "A,,http://a/," + refused.toUtf8() + "\r\n");
    RecordingServer server;
    const InstalledProgram::Run failed = run();
    EXPECT_EQ(failed.exitCode, 1);
    const std::vector<QJsonObject> seen = server.notifications();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0]["summary"].toString(), "更新ﾁｪｯｸでｴﾗｰがありました");
    // The same words as on standard error.
    EXPECT_EQ(seen[0]["body"].toString().toUtf8() + "\n", failed.standardError);
    EXPECT_TRUE(
        seen[0]["body"].toString().startsWith("1 行目「A」: " + refused + " を取得できません: 接続を拒否されました ("))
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
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::link(address.section(u',', 0, 0).mid(10), runtime.filePath("bus")));
    RecordingServer server;
    EXPECT_EQ(run({"XDG_RUNTIME_DIR=" + runtime.path()}).exitCode, 0);
    EXPECT_EQ(server.notifications().size(), 1u);
}

TEST_F(Notifications, AServerThatDoesNotAnswerCostsAtMostTwoSeconds)
{
    serve(1);
    const qint64 alone = run({"DBUS_SESSION_BUS_ADDRESS="}).milliseconds;
    QFile::remove(program.path("koushin.seen")); // so that the page is new again
    RecordingServer server(20000);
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

// Without a server, or without a bus, the run neither waits nor says anything of it.
TEST_F(Notifications, NoServerOrNoBusIsNoWait)
{
    serve(1);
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
        EXPECT_EQ(quiet.standardOutput.count('\n'), 1);
        // Far below the two seconds a notification may take: the figures are bench/notification's.
        EXPECT_LT(quiet.milliseconds, 1500);
    }
}

} // namespace
} // namespace koushin::test
