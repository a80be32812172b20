// The real program run with "/s" as cron runs it: no display, no terminal.

#include "NginxServer.h"
#include "TestSupport.h"

#include <QCoreApplication>

namespace koushin::test {
namespace {

QByteArray settings(bool checked, const QString& path)
{
    return "[Main]\r\nPATH=" + path.toUtf8() + "\r\nCHECKED=" + (checked ? "1" : "0") + "\r\n";
}

class SilentRun : public testing::Test {
protected:
    InstalledProgram program;
};

TEST_F(SilentRun, ChecksEveryPageAndWritesTheReportOnly)
{
    NginxServer nginx;
    const qint64 t1 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    const qint64 t2 = 1798729200; // 31 Dec 2026 15:00 GMT: +9 h is the new year
    const qint64 t3 = 951780600;  // 28 Feb 2000 23:30 GMT: +9 h is the leap day
    nginx.serve("a.html", "page a", t1);
    nginx.serve("b-new.html", QByteArray(200000, 'x'), t2);
    nginx.serve("c.html", "page c", t3);

    const QByteArray list = "ﾍﾟｰｼﾞA,," + nginx.url("a.html").toUtf8() + "," + nginx.url("a.html").toUtf8() +
                            "\r\n"
                            "日記B," + NginxServer::japanTime(t2).toUtf8() + ",http://b.example/," +
                            nginx.url("b-new.html").toUtf8() + "\r\n"
                            "C,01-Jan-2000 00:00:00," + nginx.url("c.html").toUtf8() + "," +
                            nginx.url("c.html").toUtf8() + "\r\n";
    writeBytes(program.listPath(), list);
    writeBytes(program.iniPath(), settings(true, program.reportPath()));

    const InstalledProgram::Run run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.standardOutput, "");
    EXPECT_EQ(readBytes(program.reportPath()),
              "ﾍﾟｰｼﾞA," + nginx.url("a.html").toUtf8() + ",06-Nov-1994 17:49:37\r\n"
              "日記B,http://b.example/," + NginxServer::japanTime(t2).toUtf8() + "\r\n"
              "C," + nginx.url("c.html").toUtf8() + "," + NginxServer::japanTime(t3).toUtf8() + "\r\n");
    EXPECT_EQ(readBytes(program.listPath()), list); // a silent run stores nothing
    EXPECT_EQ(readBytes(program.iniPath()), settings(true, program.reportPath()));
}

TEST_F(SilentRun, OutputOffWritesNothing)
{
    NginxServer nginx;
    nginx.serve("a.html", "a", 784111777);
    writeBytes(program.listPath(), "A,," + nginx.url("a.html").toUtf8() + "," + nginx.url("a.html").toUtf8() + "\r\n");
    writeBytes(program.iniPath(), settings(false, program.reportPath()));
    const InstalledProgram::Run run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, "");
    EXPECT_FALSE(QFile::exists(program.reportPath()));
}

TEST_F(SilentRun, FailuresGoToStandardErrorAndExitOne)
{
    NginxServer nginx;
    nginx.serve("a.html", "a", 784111777);
    const QByteArray good = "A,," + nginx.url("a.html").toUtf8() + "," + nginx.url("a.html").toUtf8() + "\r\n";
    const QByteArray missing = "M,," + nginx.url("none.html").toUtf8() + "," + nginx.url("none.html").toUtf8() + "\r\n";

    struct Case {
        const char* name;
        QByteArray list;
        QByteArray ini;
        QByteArray standardError;
    } const cases[] = {
        {"no path", good, settings(true, ""), "出力先が指定されていません\n"},
        // nginx's 404 has no Last-Modified: the conversion's empty-field error, with its full stop.
        {"no Last-Modified", good + missing, settings(true, program.reportPath()), "'' は数値ではありません.\n"},
        {"report folder missing", good, settings(true, program.path("no/such/report.txt")),
         "ﾌｧｲﾙ " + program.path("no/such/report.txt").toUtf8() + " を作成できません.\n"},
        {"bad CHECKED", good, "[Main]\r\nCHECKED=on\r\n", "'on' は数値ではありません.\n"},
        {"list unreadable", "\xff\xfe\xff\r\n", settings(true, program.reportPath()),
         "ﾌｧｲﾙ " + program.listPath().toUtf8() + " の文字ｺｰﾄﾞを判別できません.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(program.reportPath(), "old report\r\n");
        writeBytes(program.listPath(), c.list);
        writeBytes(program.iniPath(), c.ini);
        const InstalledProgram::Run run = program.run({"/s"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardError, c.standardError);
        EXPECT_EQ(readBytes(program.reportPath()), "old report\r\n");
        EXPECT_EQ(readBytes(program.listPath()), c.list);
    }
}

TEST_F(SilentRun, WithoutSettingsFileOrExactSwitchAWindowIsNeeded)
{
    writeBytes(program.listPath(), "A,,http://127.0.0.1:9/,http://127.0.0.1:9/\r\n");
    InstalledProgram::Run run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError.count('\n'), 1) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains("koushin.ini")) << run.standardError.toStdString();

    writeBytes(program.iniPath(), settings(false, ""));
    for (const QStringList& args : {QStringList{"/S"}, QStringList{"/s", "x"}, QStringList{}}) {
        run = program.run(args);
        EXPECT_EQ(run.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_EQ(run.standardError.count('\n'), 1) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains("DISPLAY")) << run.standardError.toStdString();
    }
    EXPECT_FALSE(QFile::exists(program.path("url.dat.bak")));
}

} // namespace
} // namespace koushin::test

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
