// The real program run with "/s" as cron runs it: no display, no terminal.

#include "FileEvents.h"
#include "LoopbackServer.h"
#include "NginxServer.h"
#include "QtPrinters.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace koushin::test {
namespace {

// Serves both as the file given to the program and as the bytes expected afterwards, so any change
// to the settings by a run shows up.
QByteArray settings(bool checked, const QString& path)
{
    return "[Main]\r\nPATH=" + path.toUtf8() + "\r\nCHECKED=" + (checked ? "1" : "0") + "\r\n";
}

// Each test gets an InstalledProgram of its own, so list, settings, report and remembered times do
// not carry over from one test to another.
class SilentRun : public testing::Test {
protected:
    InstalledProgram program;
};

// Three rows cover an empty time, a matching one and an outdated one. They separate the two
// outputs: the report lists every row, standard output only those whose time differs from the
// list.
TEST_F(SilentRun, ChecksEveryPageAndWritesTheReportOnly)
{
    NginxServer nginx;
    const qint64 t1 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
    const qint64 t2 = 1798729200; // 31 Dec 2026 15:00 GMT: +9 h is the new year
    const qint64 t3 = 951780600;  // 28 Feb 2000 23:30 GMT: +9 h is the leap day
    nginx.serve("a.html", "page a", t1);
    // The only large body among the three; the expected result depends on the header's time alone.
    nginx.serve("b-new.html", QByteArray(200000, 'x'), t2);
    nginx.serve("c.html", "page c", t3);

    const QByteArray list = "ﾍﾟｰｼﾞA,," + nginx.url("a.html").toUtf8() + "," + nginx.url("a.html").toUtf8() +
                            "\r\n"
                            "日記B," +
                            NginxServer::japanTime(t2).toUtf8() + ",http://b.example/," +
                            nginx.url("b-new.html").toUtf8() +
                            "\r\n"
                            "C,01-Jan-2000 00:00:00," +
                            nginx.url("c.html").toUtf8() + "," + nginx.url("c.html").toUtf8() + "\r\n";
    writeBytes(program.listPath(), list);
    writeBytes(program.iniPath(), settings(true, program.reportPath()));

    const InstalledProgram::Run run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, "");
    // The pages whose time is not the list's, in the report's form.
    EXPECT_EQ(run.standardOutput, "ﾍﾟｰｼﾞA," + nginx.url("a.html").toUtf8() +
                                      ",06-Nov-1994 17:49:37\n"
                                      "C," +
                                      nginx.url("c.html").toUtf8() + "," + NginxServer::japanTime(t3).toUtf8() + "\n");
    // The report has CRLF line ends where standard output has LF, and it includes the unchanged
    // row B. Rows stand in list order.
    EXPECT_EQ(readBytes(program.reportPath()), "ﾍﾟｰｼﾞA," + nginx.url("a.html").toUtf8() +
                                                   ",06-Nov-1994 17:49:37\r\n"
                                                   "日記B,http://b.example/," +
                                                   NginxServer::japanTime(t2).toUtf8() +
                                                   "\r\n"
                                                   "C," +
                                                   nginx.url("c.html").toUtf8() + "," +
                                                   NginxServer::japanTime(t3).toUtf8() + "\r\n");
    EXPECT_EQ(readBytes(program.listPath()), list); // a silent run stores nothing
    // The settings file is compared byte for byte as well, since a run must not rewrite it even
    // with equal values.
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

    // A report asked for without its path: nothing is checked, so nothing is learned or written.
    writeBytes(program.iniPath(), settings(true, ""));
    QFile::remove(program.path("koushin.pages"));
    QFile::remove(program.path("koushin.texts"));
    const InstalledProgram::Run noPath = program.run({"/s"});
    EXPECT_EQ(noPath.exitCode, 1);
    EXPECT_FALSE(QFile::exists(program.path("koushin.pages")));
    EXPECT_FALSE(QFile::exists(program.path("koushin.texts")));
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
        {"no Last-Modified", good + missing, settings(true, program.reportPath()),
         "2 行目「M」: " + nginx.url("none.html").toUtf8() +
             " の応答: ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.1 404 Not Found)\n"},
        {"report folder missing", good, settings(true, program.path("no/such/report.txt")),
         "ﾌｧｲﾙ " + program.path("no/such/report.txt").toUtf8() + " を作成できません.\n"},
        {"bad CHECKED", good, "[Main]\r\nCHECKED=on\r\n",
         "'on' は数値ではありません (" + program.iniPath().toUtf8() + " の [Main] CHECKED)\n"},
        {"bad TRANSFERS", good, "[Main]\r\nCHECKED=0\r\nTRANSFERS=8x\r\n",
         "'8x' は数値ではありません (" + program.iniPath().toUtf8() + " の [Main] TRANSFERS)\n"},
        // The report would replace the list: refused before anything is fetched.
        {"report is the list", good, settings(true, "url.dat"), "{refused url.dat}"},
        {"report is a pipe", good, settings(true, program.path("pipe")), "{refused pipe}"},
        {"list unreadable", "\xff\xfe\xff\r\n", settings(true, program.reportPath()),
         "ﾌｧｲﾙ " + program.listPath().toUtf8() + " の文字ｺｰﾄﾞを判別できません.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(program.reportPath(), "old report\r\n");
        writeBytes(program.listPath(), c.list);
        writeBytes(program.iniPath(), c.ini);
        if (c.standardError == "{refused pipe}") {
            ASSERT_EQ(mkfifo(program.path("pipe").toLocal8Bit().constData(), 0600), 0);
        }
        const InstalledProgram::Run run = program.run({"/s"});
        EXPECT_EQ(run.exitCode, 1);
        if (c.standardError.startsWith("{refused ")) {
            const QByteArray name = c.standardError.mid(9, c.standardError.size() - 10);
            EXPECT_TRUE(run.standardError.startsWith("出力先 " + program.path(name).toUtf8()))
                << run.standardError.toStdString();
            EXPECT_EQ(run.standardError.count('\n'), 1);
        } else {
            EXPECT_EQ(run.standardError, c.standardError);
        }
        EXPECT_EQ(readBytes(program.reportPath()), "old report\r\n");
        EXPECT_EQ(readBytes(program.listPath()), c.list);
    }
}

// With --changes each changed page's line is followed by what changed in it, indented and bounded;
// without it the lines are as ever.
TEST_F(SilentRun, WhatChangedFollowsEachLineWhenAskedFor)
{
    NginxServer nginx;
    const qint64 t1 = 784111777, t2 = 951780600, t3 = 1798729200;
    auto page = [](const QByteArray& price, int entries) {
        QByteArray body = "<html><head><meta charset=\"utf-8\"></head><body><h1>店</h1><p>価格 " + price + "</p>";
        for (int i = 1; i <= entries; ++i)
            body += "<p>お知らせ " + QByteArray::number(i) + "</p>";
        return body + "</body></html>";
    };
    nginx.serve("a.html", page("¥1,980", 1), t1);
    nginx.serve("b.html", page("¥500", 1), t1);
    auto entry = [&](const QByteArray& title, const char* name) {
        return title + ",," + nginx.url(name).toUtf8() + "," + nginx.url(name).toUtf8() + "\r\n";
    };
    writeBytes(program.listPath(), entry("店A", "a.html") + entry("店B", "b.html"));
    writeBytes(program.iniPath(), settings(false, ""));
    auto line = [&](const QByteArray& title, const char* name, qint64 t) {
        return title + "," + nginx.url(name).toUtf8() + "," + NginxServer::japanTime(t).toUtf8() + "\n";
    };

    // A page first seen has no version before it to show.
    InstalledProgram::Run run = program.run({"/s", "--changes"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    const QByteArray noVersionBefore = "  (前の版の本文がないため、変わったところは示せません)\n";
    EXPECT_EQ(run.standardOutput,
              line("店A", "a.html", t1) + noVersionBefore + line("店B", "b.html", t1) + noVersionBefore);

    // A price changed and seven notices added: five lines at most, then how many more.
    nginx.serve("a.html", page("¥2,980", 8), t2);
    run = program.run({"/s", "--changes"});
    EXPECT_EQ(run.standardOutput, line("店A", "a.html", t2) +
                                      "  変更: 価格 ¥1,980 → 価格 ¥2,980\n"
                                      "  追加: お知らせ 2\n  追加: お知らせ 3\n  追加: お知らせ 4\n  追加: お知らせ 5\n"
                                      "  ほか 3 件\n");

    // Without the option, the page's line alone, as ever.
    nginx.serve("b.html", page("¥600", 1), t3);
    run = program.run({"/s"});
    EXPECT_EQ(run.standardOutput, line("店B", "b.html", t3));
    EXPECT_EQ(run.standardError, "");
}

// Standard output says what changed since the last run told of it, and nothing else, so that cron
// mails only then; the list and the settings stay byte for byte as they were.
TEST_F(SilentRun, StandardOutputTellsEachChangeOnce)
{
    NginxServer nginx;
    const qint64 t1 = 784111777;  // 06-Nov-1994 17:49:37 in Japan
    const qint64 t2 = 951780600;  // 29-Feb-2000 08:30:00
    const qint64 t3 = 1798729200; // 01-Jan-2027 00:00:00
    nginx.serve("a.html", "a", t1);
    nginx.serve("b.html", "b", t2);
    nginx.serve("c.html", "c", t1);
    auto entry = [&](const QByteArray& title, const QByteArray& updated, const char* page) {
        return title + "," + updated + ",http://" + page + ".example/," + nginx.url(page).toUtf8() + "\r\n";
    };
    // B is as the window last saw it; a line without a title is held back, and not mentioned.
    const QByteArray list = entry("ﾍﾟｰｼﾞA", "", "a.html") +
                            entry("日記B", NginxServer::japanTime(t2).toUtf8(), "b.html") +
                            entry("C", "01-Jan-2000 00:00:00", "c.html") + ",,no title,x\r\n";
    const QByteArray ini = settings(false, "") + "KEEPGOING=0\r\n";
    writeBytes(program.listPath(), list);
    writeBytes(program.iniPath(), ini);
    auto told = [](const QByteArray& title, const char* page, qint64 t) {
        return title + ",http://" + page + ".example/," + NginxServer::japanTime(t).toUtf8() + "\n";
    };

    struct Step {
        const char* name;
        std::function<void()> before;
        QByteArray standardOutput;
    } const steps[] = {
        {"first run: what differs from the list", [] {}, told("ﾍﾟｰｼﾞA", "a.html", t1) + told("C", "c.html", t1)},
        {"nothing new", [] {}, ""},
        {"A changed again", [&] { nginx.serve("a.html", "a, changed", t3); }, told("ﾍﾟｰｼﾞA", "a.html", t3)},
        {"still nothing new", [] {}, ""},
        {"B changed", [&] { nginx.serve("b.html", "b, changed", t3); }, told("日記B", "b.html", t3)},
        // A time older than the version's is another copy of the page, not a new version.
        {"B back to an older time", [&] { nginx.serve("b.html", "b", t2); }, ""},
        // What the window saw is never told, even when the run last saw something else.
        {"what was learned of the pages lost: B at the list's time",
         [&] {
             QFile::remove(program.path("koushin.pages"));
             QFile::remove(program.path("koushin.texts"));
         },
         ""},
        {"memory gone: told again", [&] { QFile::remove(program.path("koushin.seen")); },
         told("ﾍﾟｰｼﾞA", "a.html", t3) + told("C", "c.html", t1)},
        {"memory unreadable: as if gone", [&] { writeBytes(program.path("koushin.seen"), "\xff\xfe\x00junk"); },
         told("ﾍﾟｰｼﾞA", "a.html", t3) + told("C", "c.html", t1)},
        {"memory a named pipe: as if gone",
         [&] {
             QFile::remove(program.path("koushin.seen"));
             ASSERT_EQ(mkfifo(program.path("koushin.seen").toLocal8Bit().constData(), 0600), 0);
         },
         told("ﾍﾟｰｼﾞA", "a.html", t3) + told("C", "c.html", t1)},
        {"replaced by a file again", [] {}, ""},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.before();
        const InstalledProgram::Run run = program.run({"/s"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.standardError, "");
        EXPECT_EQ(run.standardOutput, step.standardOutput);
        EXPECT_EQ(readBytes(program.listPath()), list);
        EXPECT_EQ(readBytes(program.iniPath()), ini);
        EXPECT_TRUE(QFileInfo(program.path("koushin.seen")).isFile());
    }
    // The memory is UTF-8 text of its own: what each update address showed last.
    EXPECT_EQ(readBytes(program.path("koushin.seen")),
              NginxServer::japanTime(t3).toUtf8() + "\t" + nginx.url("a.html").toUtf8() + "\n" +
                  NginxServer::japanTime(t2).toUtf8() + "\t" + nginx.url("b.html").toUtf8() + "\n" +
                  NginxServer::japanTime(t1).toUtf8() + "\t" + nginx.url("c.html").toUtf8() + "\n");
}

// What a run learns of the pages follows the list: a page taken off it is forgotten, and when
// koushin.pages is lost but koushin.seen kept, a page found by its text is not told anew, since its
// version takes the time last told of it.
TEST_F(SilentRun, TheMemoryFollowsTheListAndWhatWasTold)
{
    LoopbackServer server;
    // No Last-Modified: found by the text, at the time of the answer's Date, an hour apart between runs.
    int run = 0;
    server.handle("/text", [&](const QByteArray&) {
        const QByteArray date = QDateTime::currentDateTimeUtc()
                                    .addSecs(run * 3600 - 4 * 3600)
                                    .toString(QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                                    .toLatin1();
        return "HTTP/1.1 200 OK\r\nDate: " + date + "\r\nContent-Length: 5\r\n\r\nwords";
    });
    server.page("/gone", "Sun, 06 Nov 1994 08:49:37 GMT");
    const QByteArray text = "T,,http://t/," + server.url("/text").toUtf8() + "\r\n";
    writeBytes(program.listPath(), text + "G,,http://g/," + server.url("/gone").toUtf8() + "\r\n");
    writeBytes(program.iniPath(), settings(false, ""));
    InstalledProgram::Options options;
    options.serveEvents = true; // the server lives on this test's event loop

    const InstalledProgram::Run first = program.run({"/s"}, options);
    ASSERT_EQ(first.exitCode, 0) << first.standardError.toStdString();
    ASSERT_TRUE(first.standardOutput.startsWith("T,http://t/,")) << first.standardOutput.toStdString();
    EXPECT_TRUE(first.standardOutput.contains("G,http://g/,06-Nov-1994 17:49:37\n"));
    EXPECT_TRUE(readBytes(program.path("koushin.pages")).contains(server.url("/gone").toUtf8()));

    // G taken off the list: the next run forgets it, in both files of the memory.
    writeBytes(program.listPath(), text);
    ++run;
    const InstalledProgram::Run second = program.run({"/s"}, options);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.standardOutput, "");
    EXPECT_FALSE(readBytes(program.path("koushin.pages")).contains(server.url("/gone").toUtf8()));
    EXPECT_FALSE(readBytes(program.path("koushin.seen")).contains(server.url("/gone").toUtf8()));

    // The memory of the pages lost, what was told kept: nothing is told again.
    QFile::remove(program.path("koushin.pages"));
    QFile::remove(program.path("koushin.texts"));
    ++run;
    const InstalledProgram::Run third = program.run({"/s"}, options);
    EXPECT_EQ(third.exitCode, 0);
    EXPECT_EQ(third.standardOutput, "");
}

// A failing run prints and remembers the rows before the failing one; one that keeps going, all the
// rows it could check, and says on standard error which it passed over.
TEST_F(SilentRun, FailingRowsAndKeepingGoing)
{
    NginxServer nginx;
    nginx.serve("a.html", "a", 784111777);
    nginx.serve("c.html", "c", 784111777);
    // A port with nobody listening, so the connection is refused at once and row B fails without a
    // timeout.
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(freePort());
    // B stands between two good rows, so the test can tell rows before the failing one from rows
    // after it. Its listed time "old" is recognizable later in the report.
    const QByteArray list = "A,,http://a/," + nginx.url("a.html").toUtf8() +
                            "\r\n"
                            "B,old,http://b/," +
                            refused.toUtf8() +
                            "\r\n"
                            "C,,http://c/," +
                            nginx.url("c.html").toUtf8() + "\r\n";
    writeBytes(program.listPath(), list);
    // Only the beginning of the message is compared; what follows the opening bracket is detail
    // that is not fixed here.
    const QByteArray failure =
        "2 行目「B」: " + refused.toUtf8() + " を取得できません: 接続を拒否されました (Failed to connect to ";
    const QByteArray lineA = "A,http://a/,06-Nov-1994 17:49:37";
    const QByteArray lineC = "C,http://c/,06-Nov-1994 17:49:37";

    writeBytes(program.iniPath(), settings(true, program.reportPath()));
    writeBytes(program.reportPath(), "old report\r\n");
    // KEEPGOING is absent, so the run stops at B. A is printed and remembered, C is not printed
    // even though its page would answer, and the old report is kept.
    InstalledProgram::Run run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.startsWith(failure)) << run.standardError.toStdString();
    EXPECT_EQ(run.standardError.count('\n'), 1);
    EXPECT_EQ(run.standardOutput, lineA + "\n");
    EXPECT_EQ(readBytes(program.reportPath()), "old report\r\n");

    // Same list and server, now with the switch on. The memory from the first run is still there,
    // which is what the next output depends on.
    writeBytes(program.iniPath(), settings(true, program.reportPath()) + "KEEPGOING=1\r\n");
    run = program.run({"/s"});
    // Going on does not turn the run into a success: a row passed over still gives exit code 1.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.startsWith(failure)) << run.standardError.toStdString();
    EXPECT_EQ(run.standardError.count('\n'), 1);
    EXPECT_EQ(run.standardOutput, lineC + "\n"); // A was told already
    // The report is now written in full. For B, which could not be checked, it falls back on the
    // time from the list, "old".
    EXPECT_EQ(readBytes(program.reportPath()), lineA + "\r\nB,http://b/,old\r\n" + lineC + "\r\n");
    EXPECT_EQ(readBytes(program.listPath()), list);

    // A row passed over keeps what was told of it: when it answers again as before, nothing is new.
    nginx.remove("c.html");
    // C now answers without a Last-Modified and is passed over like B. If its remembered time were
    // dropped here, the run after next would tell it as new.
    run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardOutput, "");
    nginx.serve("c.html", "c", 784111777);
    // C answers with the same time as before, so there is nothing to print. The exit code is not
    // checked, because B is still refused.
    run = program.run({"/s"});
    EXPECT_EQ(run.standardOutput, "");
}

TEST_F(SilentRun, AMemoryThatCannotBeWrittenIsAFailure)
{
    NginxServer nginx;
    nginx.serve("a.html", "a", 784111777);
    writeBytes(program.listPath(), "A,,http://a/," + nginx.url("a.html").toUtf8() + "\r\n");
    writeBytes(program.iniPath(), settings(false, ""));
    // Occupies the name of the memory file. The run can then fetch and compare as usual, and fails
    // only when it stores what it told.
    ASSERT_TRUE(QDir(program.dir.path()).mkdir("koushin.seen")); // nothing can replace a folder
    const InstalledProgram::Run run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 1);
    // The change is printed even though it cannot be remembered, so no news is lost; the failure
    // shows in the exit code and on standard error.
    EXPECT_EQ(run.standardOutput, "A,http://a/,06-Nov-1994 17:49:37\n");
    EXPECT_EQ(run.standardError, "ﾌｧｲﾙ " + program.path("koushin.seen").toUtf8() + " を作成できません.\n");
}

// What reaches standard output is one line per change, whatever the list holds: every control
// character a terminal could act on shows as its escape, as on standard error.
TEST_F(SilentRun, StandardOutputEscapesControlCharacters)
{
    NginxServer nginx;
    nginx.serve("a.html", "a", 784111777); // 06-Nov-1994 17:49:37 in Japan
    struct Case {
        const char* name;
        QByteArray title; // UTF-8, as the list holds it
        QByteArray url;
        QByteArray shown; // "title,url" as standard output must show them
    } const cases[] = {
        {"ESC and a colour", "A\x1B[31mred", "http://a/", "A\\x1B[31mred,http://a/"},
        {"BEL", "B\x07", "http://b/\x07", "B\\x07,http://b/\\x07"},
        {"DEL", "C\x7F", "http://c/", "C\\x7F,http://c/"},
        {"C1: CSI and NEL",
         "D\xC2\x9B"
         "2J\xC2\x85",
         "http://d/", "D\\x9B2J\\x85,http://d/"},
        {"other C0", "E\x01\x08\x0B\x0C\x1F", "http://e/", "E\\x01\\x08\\x0B\\x0C\\x1F,http://e/"},
        {"TAB", "F\tG", "http://f/\t", "F\\x09G,http://f/\\x09"},
        {"plain Japanese stays", "日記ﾍﾟｰｼﾞ", "http://g/日本", "日記ﾍﾟｰｼﾞ,http://g/日本"},
        // A right-to-left override would show the rest of the line backwards, the address and time
        // included; the isolates, embeddings and marks likewise move what follows.
        {"bidi override and embeddings", "H\u202Eevil\u202A\u202B\u202C\u202D", "http://h/\u202E",
         "H\\x202Eevil\\x202A\\x202B\\x202C\\x202D,http://h/\\x202E"},
        {"bidi isolates and marks", "I\u2066\u2067\u2068\u2069\u200E\u200F\u061C", "http://i/",
         "I\\x2066\\x2067\\x2068\\x2069\\x200E\\x200F\\x61C,http://i/"},
        {"line and paragraph separators", "J\u2028K\u2029", "http://j/", "J\\x2028K\\x2029,http://j/"},
        // Joiners are parts of emoji and words: they stay.
        {"joiners stay", "L\u200D\u200C", "http://l/", "L\u200D\u200C,http://l/"},
    };
    QByteArray list;
    QByteArray expected;
    int n = 0;
    for (const Case& c : cases) {
        // Each row its own update address, so that each is a change of its own.
        const QByteArray update = nginx.url("a.html").toUtf8() + "?" + QByteArray::number(++n);
        list += c.title + ",," + c.url + "," + update + "\r\n";
        expected += c.shown + ",06-Nov-1994 17:49:37\n";
    }
    writeBytes(program.listPath(), list);
    writeBytes(program.iniPath(), settings(false, ""));
    const InstalledProgram::Run run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(run.standardError, "");
    EXPECT_EQ(run.standardOutput, expected);
}

// ---- Standard output that cannot be written ----------------------------------------------------

// "/s" with its standard output on `stdoutFd` (-1: none at all) and SIGPIPE at its default action, as
// a shell pipeline leaves it; `whileRunning` gets its pid once it has started.
struct Spawned {
    int status = -1; // as waitpid() gives it
    QByteArray standardError;
};

Spawned spawnSilentRun(const InstalledProgram& program, int stdoutFd,
                       const std::function<void(pid_t)>& whileRunning = {})
{
    Spawned result;
    QTemporaryDir scratch;
    result.status = SpawnSilentRun(program.binary(), {.fd = stdoutFd},
                                   {.path = QFile::encodeName(scratch.filePath("stderr"))}, 60, whileRunning);
    result.standardError = readBytes(scratch.filePath("stderr"));
    return result;
}

// In the journal a line that begins with "<N>" loses it, read as the line's priority: each line on
// the journal's stream gets a priority of its own first, and nowhere else does a line change.
TEST_F(SilentRun, InTheJournalALineKeepsWhatItBeginsWith)
{
    NginxServer nginx;
    nginx.serve("a.html", "a", 784111777);
    writeBytes(program.listPath(), "<3>Alarm,,http://a/," + nginx.url("a.html").toUtf8() + "?1\r\nPlain,,http://b/," +
                                       nginx.url("a.html").toUtf8() + "?2\r\n");
    writeBytes(program.iniPath(), settings(false, ""));
    const QByteArray lines = "<3>Alarm,http://a/,06-Nov-1994 17:49:37\nPlain,http://b/,06-Nov-1994 17:49:37\n";
    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "standard output is the journal" : "the journal is another stream");
        QFile::remove(program.path("koushin.seen"));
        QTemporaryDir scratch;
        const QByteArray outputFile = QFile::encodeName(scratch.filePath("stdout"));
        const int output = ::open(outputFile.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(output, 0);
        struct stat status {};
        ASSERT_EQ(::fstat(output, &status), 0);
        const QByteArray stream = QByteArray::number(qulonglong(status.st_dev)) + ':' +
                                  QByteArray::number(qulonglong(journal ? status.st_ino : status.st_ino + 1));
        qputenv("JOURNAL_STREAM", stream);
        const Spawned run = spawnSilentRun(program, output);
        qunsetenv("JOURNAL_STREAM");
        ::close(output);
        EXPECT_EQ(run.status, 0) << run.standardError.toStdString();
        EXPECT_EQ(readBytes(scratch.filePath("stdout")),
                  journal ? "<6><3>Alarm,http://a/,06-Nov-1994 17:49:37\n<6>Plain,http://b/,06-Nov-1994 17:49:37\n"
                          : lines);
    }
}

// The whole lines of `bytes`, each with its line feed.
QList<QByteArray> wholeLines(const QByteArray& bytes)
{
    QList<QByteArray> lines;
    for (qsizetype start = 0, end = 0; (end = bytes.indexOf('\n', start)) >= 0; start = end + 1)
        lines << bytes.mid(start, end + 1 - start);
    return lines;
}

// The titles of `lines`, which is what a failure shows of them: the lines are long.
QStringList titlesOf(const QList<QByteArray>& lines)
{
    QStringList titles;
    for (const QByteArray& line : lines)
        titles << QString::fromUtf8(line.left(line.indexOf(',')));
    return titles;
}

// A change is remembered only once its line was written whole: standard output on a full device,
// closed, or a pipe whose reader has gone (before the run, or half-way as `| head -c1` does) ends the
// run with status 1 and says so, and every change not written is told by the next run.
TEST_F(SilentRun, ChangesNotWrittenAreToldAgain)
{
    NginxServer nginx;
    nginx.serve("a.html", "a", 784111777);
    // Long lines, more than a pipe holds: 40 changes of some 2 KB each.
    QByteArray list;
    QList<QByteArray> lines;
    for (int i = 1; i <= 40; ++i) {
        const QByteArray url = "http://p" + QByteArray::number(i) + ".example/" + QByteArray(2000, 'x');
        list += "ﾍﾟｰｼﾞ" + QByteArray::number(i) + ",," + url + "," + nginx.url("a.html").toUtf8() + "?" +
                QByteArray::number(i) + "\r\n";
        lines << "ﾍﾟｰｼﾞ" + QByteArray::number(i) + "," + url + ",06-Nov-1994 17:49:37\n";
    }
    writeBytes(program.listPath(), list);
    writeBytes(program.iniPath(), settings(false, ""));

    enum class Received { Nothing, WhatWasRead, Unknown };
    struct Case {
        const char* name;
        const char* reason;
        Received received;
    } const cases[] = {
        {"a full device", "No space left on device", Received::Nothing},
        {"closed", "Bad file descriptor", Received::Nothing},
        {"a pipe nobody reads", "Broken pipe", Received::Nothing},
        // The reader takes what is in a one-page pipe, then goes while the run is stopped: exactly
        // what it read was written.
        {"a pipe whose reader goes half-way", "Broken pipe", Received::WhatWasRead},
        {"| head -c1", "Broken pipe", Received::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program.path("koushin.seen"));
        QByteArray read;
        Spawned run;
        const std::string name = c.name;
        if (name == "a full device") {
            const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
            ASSERT_GE(full, 0);
            run = spawnSilentRun(program, full);
            ::close(full);
        } else if (name == "closed") {
            run = spawnSilentRun(program, -1);
        } else {
            int ends[2];
            ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            if (name == "a pipe nobody reads") {
                ::close(ends[0]);
                run = spawnSilentRun(program, ends[1]);
                ::close(ends[1]);
            } else if (name == "| head -c1") {
                posix_spawn_file_actions_t files;
                posix_spawn_file_actions_init(&files);
                posix_spawn_file_actions_adddup2(&files, ends[0], 0);
                posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
                char head[] = "head", bytes[] = "-c1";
                char* argv[] = {head, bytes, nullptr};
                pid_t headPid = 0;
                ASSERT_EQ(posix_spawnp(&headPid, "head", &files, nullptr, argv, environ), 0);
                posix_spawn_file_actions_destroy(&files);
                ::close(ends[0]);
                run = spawnSilentRun(program, ends[1]);
                ::close(ends[1]);
                int headStatus = 0;
                ASSERT_EQ(::waitpid(headPid, &headStatus, 0), headPid);
            } else {
                ASSERT_EQ(::fcntl(ends[1], F_SETPIPE_SZ, 4096), 4096);
                ASSERT_EQ(::fcntl(ends[0], F_SETFL, O_NONBLOCK), 0);
                run = spawnSilentRun(program, ends[1], [&](pid_t pid) {
                    ::close(ends[1]);
                    // Full: the run waits in its write. Stopped there, it writes nothing more while the
                    // pipe is emptied and closed.
                    int queued = 0;
                    for (Stopwatch clock; clock.seconds() < 30 && queued < 4096; ::usleep(1000))
                        ASSERT_EQ(::ioctl(ends[0], FIONREAD, &queued), 0);
                    ASSERT_EQ(queued, 4096);
                    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
                    int stopped = 0;
                    ASSERT_EQ(::waitpid(pid, &stopped, WUNTRACED), pid);
                    ASSERT_TRUE(WIFSTOPPED(stopped));
                    char buffer[8192];
                    for (ssize_t n = 0; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
                        read.append(buffer, n);
                    ::close(ends[0]);
                    ::kill(pid, SIGCONT);
                });
                EXPECT_EQ(read.size(), 4096);
            }
        }
        ASSERT_FALSE(WIFSIGNALED(run.status)) << "ended by signal " << WTERMSIG(run.status);
        ASSERT_TRUE(WIFEXITED(run.status));
        EXPECT_EQ(WEXITSTATUS(run.status), 1);

        const QList<QByteArray> received = wholeLines(read);
        const QByteArray prefix = "標準出力に書き込めません (" + QByteArray(c.reason) + ")。書けなかった更新 ";
        const QByteArray suffix = " 件は、次の確認でもう一度知らせます.\n";
        ASSERT_TRUE(run.standardError.startsWith(prefix) && run.standardError.endsWith(suffix))
            << run.standardError.toStdString();
        const int unwritten =
            run.standardError.mid(prefix.size(), run.standardError.size() - prefix.size() - suffix.size()).toInt();
        if (c.received == Received::Unknown)
            EXPECT_GT(unwritten, 0);
        else
            EXPECT_EQ(unwritten, lines.size() - received.size());
        if (c.received == Received::WhatWasRead) {
            EXPECT_GT(received.size(), 0); // the cut falls inside the list, not before it
            EXPECT_LT(received.size(), lines.size());
        }
        EXPECT_EQ(titlesOf(received), titlesOf(lines.mid(0, received.size())));
        EXPECT_TRUE(received == lines.mid(0, received.size()));

        // What did not go out whole is told next, and then nothing is.
        const InstalledProgram::Run next = program.run({"/s"});
        EXPECT_EQ(next.exitCode, 0);
        EXPECT_EQ(next.standardError, "");
        EXPECT_EQ(titlesOf(wholeLines(next.standardOutput)), titlesOf(lines.mid(lines.size() - unwritten)));
        EXPECT_TRUE(next.standardOutput == lines.mid(lines.size() - unwritten).join());
        EXPECT_EQ(titlesOf(wholeLines(program.run({"/s"}).standardOutput)), QStringList());
    }
}

// "/s" never uses a display, not even one that is set: it cannot wait for a click, and a display
// that is gone (a timer after logout) cannot stop it.
TEST_F(SilentRun, AnyDisplayIsLeftAlone)
{
    writeBytes(program.listPath(),
               QByteArray("A,,http://a/,http://127.0.0.1:") + QByteArray::number(freePort()) + "/\r\n");
    writeBytes(program.iniPath(), settings(false, ""));
    // Displays that cannot be reached: a program that tried one would fail. The Wayland name is
    // looked up in XDG_RUNTIME_DIR, which the run has not.
    const QString x = "DISPLAY=" + unreachableDisplay();
    for (const QStringList& display :
         {QStringList{x}, QStringList{"WAYLAND_DISPLAY=wayland-97"}, QStringList{x, "QT_QPA_PLATFORM=xcb"}}) {
        SCOPED_TRACE(display.join(' ').toStdString());
        const InstalledProgram::Run run = program.run({"/s"}, 20000, display);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.standardError.startsWith("1 行目「A」: http://127.0.0.1:")) << run.standardError.toStdString();
        EXPECT_EQ(run.standardError.count('\n'), 1);
    }
}

TEST_F(SilentRun, WithoutSettingsFileOrExactSwitchAWindowIsNeeded)
{
    writeBytes(program.listPath(), "A,,http://127.0.0.1:9/,http://127.0.0.1:9/\r\n");
    // There is no settings file yet. Even with the right switch the run cannot proceed silently,
    // and its message has to name the file it misses.
    InstalledProgram::Run run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError.count('\n'), 1) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains("koushin.ini")) << run.standardError.toStdString();

    writeBytes(program.iniPath(), settings(false, ""));
    // With settings in place only the exact call "/s" is silent. An upper-case "/S", an extra
    // argument or no argument asks for the window, and without a display that ends in one line
    // mentioning DISPLAY.
    for (const QStringList& args : {QStringList{"/S"}, QStringList{"/s", "x"}, QStringList{}}) {
        run = program.run(args);
        EXPECT_EQ(run.exitCode, 1) << args.join(' ').toStdString();
        EXPECT_EQ(run.standardError.count('\n'), 1) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.contains("DISPLAY")) << run.standardError.toStdString();
    }
    // None of these starts may get far enough to leave a backup of the list.
    EXPECT_FALSE(QFile::exists(program.path("url.dat.bak")));
}

// Exact bytes from a scripted server: the n-th connection gets the n-th answer.
struct Scenario {
    const char* name;
    // May be shorter than the number of connections: RedirectLoop has a single answer for 11
    // requests, so that answer is given again.
    std::vector<Answer> answers;
    int entries;                    // pages on the list: /p1, /p2, ...
    std::vector<const char*> times; // the report's times, one per page, when the run succeeds
    std::string standardError;      // "{page}" stands for the failing page's row, title and address
    // Counted from 1 like the rows in the messages; 0 means that the run succeeds.
    int failingPage = 0;
    // The number of requests needed to reach the result, redirects included.
    int requests = 0;
};

// Prints a scenario by name in GoogleTest's output, in place of its raw bytes.
void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

// Builds an HTTP/1.0 answer without a Content-Length, so its body lasts until the server closes
// the connection. The status can be changed while Last-Modified stays, which the 404 example
// needs.
std::string page(const std::string& lastModified, const std::string& status = "200 OK")
{
    return "HTTP/1.0 " + status + "\r\nServer: scripted\r\nLast-Modified: " + lastModified +
           "\r\nContent-Type: text/html\r\n\r\n<html></html>";
}

const std::string kNoLastModified = "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n";

class Scripted : public testing::TestWithParam<Scenario> {};

// Runs one scenario from start to end: build list and settings, run the program, derive the
// expected texts from the scenario, then check output, files, duration and requests.
TEST_P(Scripted, SilentRunGivesTheReportAndTheLines)
{
    const Scenario& c = GetParam();
    InstalledProgram program;
    // Has to exist before the list is built, since the addresses in the list contain its port.
    ScriptedServer server(c.answers);
    QByteArray list;
    // Starts at 1 so that the path /p2, the title and the row number in a message all carry the
    // same number.
    for (int i = 1; i <= c.entries; ++i) {
        const QByteArray url = server.address(("/p" + std::to_string(i)).c_str()).toUtf8();
        list +=
            "ﾍﾟｰｼﾞ" + QByteArray::number(i) + ",old,http://page" + QByteArray::number(i) + ".example/," + url + "\r\n";
    }
    writeBytes(program.listPath(), list);
    writeBytes(program.iniPath(), settings(true, program.reportPath()));
    writeBytes(program.reportPath(), "old report\r\n");

    const InstalledProgram::Run run = program.run({"/s"});
    QByteArray report;
    // times counts from 0 and the pages from 1, hence the + 1. For a failing scenario the list is
    // empty and this report is not used.
    for (std::size_t i = 0; i < c.times.size(); ++i)
        report += "ﾍﾟｰｼﾞ" + QByteArray::number(int(i) + 1) + ",http://page" + QByteArray::number(int(i) + 1) +
                  ".example/," + c.times[i] + "\r\n";
    std::string standardError = c.standardError;
    // The failing row's text depends on the server's port and is filled in here. With failingPage
    // 2 the 6 characters of "{page}" become the row number 2, the title ending in 2 and the
    // address of /p2.
    if (const auto at = standardError.find("{page}"); at != std::string::npos) {
        const std::string n = std::to_string(c.failingPage);
        standardError.replace(at, 6,
                              n + " 行目「ﾍﾟｰｼﾞ" + n + "」: " + server.address(("/p" + n).c_str()).toStdString());
    }

    EXPECT_EQ(run.exitCode, c.failingPage ? 1 : 0);
    if (standardError.ends_with("…\n"))
        EXPECT_TRUE(
            run.standardError.startsWith(QByteArray::fromStdString(standardError.substr(0, standardError.size() - 4))))
            << run.standardError.toStdString();
    else
        EXPECT_EQ(run.standardError.toStdString(), standardError);
    // On failure the old report must survive whole; nothing from pages that did answer may reach
    // it.
    EXPECT_EQ(readBytes(program.reportPath()), c.failingPage ? QByteArray("old report\r\n") : report);
    EXPECT_EQ(readBytes(program.listPath()), list);
    // Bounds the run for answers such as BodyNeverEnds, where waiting for the end of the body
    // would go on without limit. The program has to stop once it has the header.
    EXPECT_LT(run.milliseconds, 40000);

    // A connection the run dropped at its end before asking anything is no request.
    std::vector<QStringList> requests = server.requests();
    std::erase_if(requests, [](const QStringList& head) { return head.isEmpty() || head.value(0).isEmpty(); });
    // One server, one request at a time: after a failing page, the next may have gone out too.
    EXPECT_GE(int(requests.size()), c.requests);
    // NoLastModified fails at page 2 of 3, so 2 or 3 requests are fine. ClosedInsideTheHeader
    // fails at the last page, which leaves no room: exactly 2.
    EXPECT_LE(int(requests.size()), c.requests + (c.failingPage && c.failingPage < c.entries ? 1 : 0));
    // Every request, those after a redirect included, must be a GET in HTTP/1.1, even where the
    // server answers in 1.0.
    for (const QStringList& head : requests)
        EXPECT_TRUE(head.value(0).startsWith("GET /") && head.value(0).endsWith(" HTTP/1.1"))
            << head.value(0).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Scripted,
    testing::Values(
        Scenario{"WorkedExamples",
                 {{page("Sun, 06 Nov 1994 08:49:37 GMT")},
                  {page("Sunday, 06-Nov-94 08:49:37 GMT")},
                  {page("Fri, 31 Dec 1999 20:00:00 GMT")},
                  {page("Wed, 28 Feb 1996 23:30:00 GMT", "404 Not Found")}},
                 4,
                 {"06-Nov-1994 17:49:37", "06-Nov-1994 17:49:37", "01-Jan-2000 05:00:00", "29-Feb-1996 08:30:00"},
                 "",
                 0,
                 4},
        Scenario{"RedirectChain",
                 {{"HTTP/1.1 301 Moved\r\nLocation: /second\r\nContent-Length: 3\r\n\r\nabc"},
                  {"HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:{port}/third\r\n\r\n"},
                  {page("Fri, 31 Dec 1999 20:00:00 GMT")}},
                 1,
                 {"01-Jan-2000 05:00:00"},
                 "",
                 0,
                 3},
        Scenario{"BodyNeverEnds",
                 {{page("Sun, 06 Nov 1994 08:49:37 GMT"), "flood"}},
                 2,
                 {"06-Nov-1994 17:49:37", "06-Nov-1994 17:49:37"},
                 "",
                 0,
                 2},
        Scenario{"NoLastModified",
                 {{page("Sun, 06 Nov 1994 08:49:37 GMT")}, {kNoLastModified}},
                 3,
                 {},
                 "{page} の応答: ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.0 404 Not Found)\n",
                 2,
                 2},
        Scenario{"ClosedInsideTheHeader",
                 {{page("Sun, 06 Nov 1994 08:49:37 GMT")},
                  {"HTTP/1.0 200 OK\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"}},
                 2,
                 {},
                 "{page} の応答 「HTTP/1.0 200 OK」: 応答が途中で切れました (ﾘｽﾄのｲﾝﾃﾞｯｸｽが範囲を超えています "
                 "(2))\n" /* ")" sorts before "." */,
                 2,
                 2},
        Scenario{"RedirectLoop",
                 {{"HTTP/1.1 302 Found\r\nLocation: /again\r\n\r\n"}},
                 1,
                 {},
                 "{page} を取得できません: 転送 (ﾘﾀﾞｲﾚｸﾄ) が多すぎます.\n",
                 1,
                 11},
        Scenario{"RedirectToFile",
                 {{"HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\n\r\n"}},
                 1,
                 {},
                 "{page} を取得できません: http でも https でもないｱﾄﾞﾚｽへ転送されました (file:///etc/passwd)\n",
                 1,
                 1}),
    [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// ---- One unattended run at a time -------------------------------------------------------------

const QByteArray kLockName = "koushin.unattended.lock";

// The events on the folder's files, one a line, for a failure's message.
std::string eventsText(const std::vector<FolderEvents::Event>& events)
{
    std::string text;
    for (const FolderEvents::Event& event : events) {
        text += event.name.toStdString();
        for (const auto& [bit, word] : {std::pair{IN_OPEN, " opened"},
                                        {IN_CREATE, " made"},
                                        {IN_MOVED_TO, " replaced"},
                                        {IN_CLOSE_WRITE, " closed after writing"},
                                        {IN_CLOSE_NOWRITE, " closed"}})
            text += (event.mask & bit) != 0 ? word : "";
        text += '\n';
    }
    return text;
}

// The program run on a thread of its own, so that this one serves the loopback servers meanwhile.
class RunInBackground {
public:
    RunInBackground(const InstalledProgram& program, int timeoutMs = 60000)
        : thread_([this, &program, timeoutMs] {
              run_ = program.run({"/s"}, timeoutMs);
              ended_ = true;
          })
    {
    }
    // Serves this thread's events until the run has ended.
    const InstalledProgram::Run& result()
    {
        // The program's own time-out ends the wait in the end, so the thread is always joined.
        (void)QTest::qWaitFor([this] { return ended_.load(); }, 300000);
        if (thread_.joinable())
            thread_.join();
        return run_;
    }

private:
    InstalledProgram::Run run_;
    std::atomic<bool> ended_ = false;
    std::jthread thread_; // last: it starts once the rest is there
};

// Two runs started at once on the same files tell each change once between them: the second waits
// for the first, then finds everything told.
TEST_F(SilentRun, TwoRunsAtOnceTellEachChangeOnce)
{
    LoopbackServer server;
    QByteArray list;
    QList<QByteArray> expected;
    for (int i = 1; i <= 3; ++i) {
        const QByteArray n = QByteArray::number(i);
        const QString path = QStringLiteral("/p%1").arg(i);
        server.page(path, "Sun, 06 Nov 1994 08:49:37 GMT");
        server.hold(path);
        list += "ﾍﾟｰｼﾞ" + n + ",,http://p" + n + ".example/," + server.url(path).toUtf8() + "\r\n";
        expected << "ﾍﾟｰｼﾞ" + n + ",http://p" + n + ".example/,06-Nov-1994 17:49:37";
    }
    writeBytes(program.listPath(), list);
    writeBytes(program.iniPath(), settings(false, ""));
    FolderEvents events(program.dir.path());

    // The first holds the folder while its pages are held at the server, until the second has come to
    // the lock: both started before either has read what the other told.
    RunInBackground first(program);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests.isEmpty(); }, 30000));
    const std::size_t afterTheFirstOpened = events.events().size();
    RunInBackground second(program);
    EXPECT_TRUE(events.waitFor(kLockName, IN_OPEN, std::chrono::seconds(30), afterTheFirstOpened));
    server.release();

    QList<QByteArray> told;
    for (RunInBackground* run : {&first, &second}) {
        EXPECT_EQ(run->result().exitCode, 0);
        EXPECT_EQ(run->result().standardError, "");
        told << run->result().standardOutput.split('\n');
    }
    told.removeAll(QByteArray());
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, expected);
    // Both checked: the second after the first, not instead of it.
    EXPECT_EQ(server.requests.size(), 6);
}

// A run that finds another check holding the folder waits for it, and gives up after WAIT seconds
// (a minute when the settings do not say).
TEST_F(SilentRun, ARunWaitsForTheOneBeforeIt)
{
    NginxServer nginx;
    nginx.serve("a.html", "a", 784111777);
    writeBytes(program.listPath(), "A,,http://a/," + nginx.url("a.html").toUtf8() + "\r\n");
    const QString lockFile = program.path(kLockName);
    auto gaveUp = [&](const char* seconds) {
        return "ほかの koushin /s かｳｨﾝﾄﾞｳが " + program.dir.path().toUtf8() + "/ のﾍﾟｰｼﾞをまだ確認しています。" +
               seconds + " 秒待っても終わらないため、確認せずに終了します (ﾛｯｸﾌｧｲﾙ " + lockFile.toUtf8() + ")\n";
    };

    struct Case {
        const char* name;
        QByteArray wait; // the line of [Main], if any
        int heldOnMs;    // by this test once the run has come to the lock; -1: all the time the run lasts
        int exitCode;
        QByteArray standardOutput;
        QByteArray standardError;
        int atLeastMs;
    } const cases[] = {
        {"released while it waits", "", 1500, 0, "A,http://a/,06-Nov-1994 17:49:37\n", "", 1500},
        {"held past WAIT", "WAIT=1\r\n", -1, 1, "", gaveUp("1"), 1000},
        {"WAIT=0: not waited for", "WAIT=0\r\n", -1, 1, "", gaveUp("0"), 0},
    };
    qsizetype requested = 0; // by the cases before, as nginx logs them: once it has answered
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program.path("koushin.seen"));
        writeBytes(program.iniPath(), settings(false, "") + c.wait);
        const int held = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
        FolderEvents events(program.dir.path());
        // Half a minute is far past any WAIT here, and far short of the minute of a WAIT not read.
        RunInBackground background(program, 30000);
        EXPECT_TRUE(events.waitFor(kLockName, IN_OPEN, std::chrono::seconds(30)));
        const Stopwatch sinceTheLock; // started once the run came to the lock, or later
        if (c.heldOnMs >= 0) {
            // Held on for a while after the run opened the lock: a run that does not wait is over by then.
            std::this_thread::sleep_for(std::chrono::milliseconds(c.heldOnMs));
            ::close(held);
        }
        const InstalledProgram::Run& run = background.result();
        if (c.heldOnMs < 0) {
            ::close(held);
            // Given up when its WAIT is over, not at some later look at the lock.
            EXPECT_LT(sinceTheLock.seconds(), c.atLeastMs / 1000.0 + 0.6);
        }
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.standardOutput, c.standardOutput);
        EXPECT_EQ(run.standardError, c.standardError);
        EXPECT_GE(run.milliseconds, c.atLeastMs);
        if (c.exitCode == 0) {
            EXPECT_TRUE(nginx.waitForRequests(++requested));
        } else {
            // Nothing checked, nothing remembered.
            EXPECT_EQ(nginx.requests().size(), requested);
            EXPECT_FALSE(QFileInfo::exists(program.path("koushin.seen")));
        }
        EXPECT_TRUE(QFileInfo(lockFile).isFile()); // it stays, for the next run to lock
    }
}

// The lock covers all a run tells: held while it checks, and let go only once its memory is written,
// so that whoever takes it next finds that run's memory.
TEST_F(SilentRun, TheLockIsHeldUntilTheMemoryIsWritten)
{
    LoopbackServer server;
    server.page("/a", "Sun, 06 Nov 1994 08:49:37 GMT");
    server.hold("/a");
    writeBytes(program.listPath(), "A,,http://a/," + server.url("/a").toUtf8() + "\r\n");
    writeBytes(program.iniPath(), settings(false, ""));
    FolderEvents events(program.dir.path());

    RunInBackground background(program);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.requests.isEmpty(); }, 30000));
    const int probe = ::open(QFile::encodeName(program.path(kLockName)).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "the lock is free while the page is under way";
    const std::size_t beforeTheAnswer = events.events().size();
    server.release();
    const InstalledProgram::Run& run = background.result();

    // The kernel tells the calls in the order they were made: both files put in place (made, as
    // neither was there), then the lock file closed, which lets the lock go.
    using namespace std::chrono_literals;
    const auto seenWritten = events.waitFor("koushin.seen", IN_CREATE | IN_MOVED_TO, 0ms, beforeTheAnswer);
    const auto pagesWritten = events.waitFor("koushin.pages", IN_CREATE | IN_MOVED_TO, 0ms, beforeTheAnswer);
    const auto letGo = events.waitFor(kLockName, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE, 0ms, beforeTheAnswer);
    ASSERT_TRUE(seenWritten && pagesWritten && letGo) << eventsText(events.events());
    EXPECT_LT(*seenWritten, *letGo) << "koushin.seen written after the lock was let go\n"
                                    << eventsText(events.events());
    EXPECT_LT(*pagesWritten, *letGo) << "koushin.pages written after the lock was let go";
    EXPECT_EQ(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, "A,http://a/,06-Nov-1994 17:49:37\n");
    EXPECT_EQ(readBytes(program.path("koushin.seen")), "06-Nov-1994 17:49:37\t" + server.url("/a").toUtf8() + "\n");
}

// Whatever stands at the lock's name that is no plain file of its own is never opened or followed:
// the run says so, checks all the same, and ends with status 1; what the name points at is untouched.
TEST_F(SilentRun, ALockFileThatIsNoneOfItsOwnIsLeftAlone)
{
    NginxServer nginx;
    nginx.serve("a.html", "a", 784111777);
    const QByteArray list = "A,,http://a/," + nginx.url("a.html").toUtf8() + "\r\n";
    writeBytes(program.listPath(), list);
    writeBytes(program.iniPath(), settings(false, ""));
    const QString lockFile = program.path("koushin.unattended.lock");
    const QString target = program.path("elsewhere");

    struct Case {
        const char* name;
        std::function<void()> make;
        QString reason;
    } const cases[] = {
        {"a link to a missing file", [&] { ASSERT_TRUE(QFile::link(target, lockFile)); }, "ｼﾝﾎﾞﾘｯｸﾘﾝｸです"},
        {"a link to a file",
         [&] {
             writeBytes(target, "someone's\n");
             ASSERT_TRUE(QFile::link(target, lockFile));
         },
         "ｼﾝﾎﾞﾘｯｸﾘﾝｸです"},
        {"a folder", [&] { ASSERT_TRUE(QDir().mkdir(lockFile)); }, "ﾌｫﾙﾀﾞです"},
        {"a named pipe", [&] { ASSERT_EQ(mkfifo(QFile::encodeName(lockFile).constData(), 0600), 0); },
         "通常のﾌｧｲﾙではありません"},
        {"the list under another name",
         [&] { ASSERT_EQ(::link(QFile::encodeName(program.listPath()), QFile::encodeName(lockFile)), 0); },
         "このﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ " + program.listPath() + " と同じﾌｧｲﾙです"},
        {"the window's lock under another name",
         [&] {
             writeBytes(program.path("koushin.lock"), "");
             ASSERT_EQ(::link(QFile::encodeName(program.path("koushin.lock")), QFile::encodeName(lockFile)), 0);
         },
         "このﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ " + program.path("koushin.lock") + " と同じﾌｧｲﾙです"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(program.path("koushin.seen"));
        c.make();
        const QByteArray targetBefore = readBytes(target);
        const InstalledProgram::Run run = program.run({"/s"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.standardOutput, "A,http://a/,06-Nov-1994 17:49:37\n");
        EXPECT_EQ(run.standardError,
                  "ﾛｯｸﾌｧｲﾙ " + lockFile.toUtf8() + " を使えません (" + c.reason.toUtf8() +
                      ")。同時に始まった koushin /s があれば、同じ更新を二度知らせることがあります.\n");
        EXPECT_EQ(readBytes(target), targetBefore);
        EXPECT_EQ(readBytes(program.listPath()), list);
        QFile::remove(lockFile);
        QDir().rmdir(lockFile);
        QFile::remove(target);
        QFile::remove(program.path("koushin.lock"));
    }
}

} // namespace
} // namespace koushin::test
