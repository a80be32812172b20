// How a start is chosen from the command line, and the lock that keeps one window per folder.

#include "RecordingMessages.h"
#include "TestSupport.h"

#include "app/Startup.h"
#include "app/WindowLock.h"

#include <QCoreApplication>
#include <QLockFile>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace koushin::test {
namespace {

struct CommandLine {
    const char* name;
    std::vector<const char*> arguments; // after the program's name
    bool silent;
};

void PrintTo(const CommandLine& c, std::ostream* os)
{
    *os << c.name;
}

class StartSwitch : public testing::TestWithParam<CommandLine> {};

TEST_P(StartSwitch, OnlyExactlySlashSIsSilent)
{
    std::vector<const char*> argv = {"koushin"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(DetectStartMode(static_cast<int>(argv.size()), argv.data()).silent, GetParam().silent);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, StartSwitch,
    testing::Values(CommandLine{"SlashS", {"/s"}, true}, CommandLine{"None", {}, false},
                    CommandLine{"CapitalS", {"/S"}, false}, CommandLine{"SlashSThenMore", {"/s", "x"}, false},
                    CommandLine{"LongerWord", {"/silent"}, false},
                    CommandLine{"TrailingBlank", {"/s "}, false}, CommandLine{"SlashOnly", {"/"}, false},
                    CommandLine{"Dash", {"-s"}, false}, CommandLine{"Empty", {""}, false}),
    [](const testing::TestParamInfo<CommandLine>& info) { return std::string(info.param.name); });

struct PrintedLine {
    const char* name;
    QStringList arguments;
    int exitCode;
    QByteArray standardOutputStart; // empty: a window was wanted (and, with no display, refused)
};

void PrintTo(const PrintedLine& c, std::ostream* os)
{
    *os << c.name;
}

class CommandLineText : public testing::TestWithParam<PrintedLine> {};

// Without a display; and with one that cannot be reached, which a window would need.
TEST_P(CommandLineText, HelpAndVersionNeedNoDisplay)
{
    const PrintedLine& c = GetParam();
    InstalledProgram program;
    for (const char* display : {"", ":99999"}) {
        SCOPED_TRACE(display);
        program.environment.insert("DISPLAY", display);
        const InstalledProgram::Run run = program.run(c.arguments);
        if (c.standardOutputStart.isEmpty()) {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_EQ(run.standardOutput, "");
            if (*display == '\0') {
                EXPECT_TRUE(run.standardError.contains("DISPLAY")) << run.standardError.toStdString();
            }
            continue;
        }
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.standardError, "");
        EXPECT_TRUE(run.standardOutput.startsWith(c.standardOutputStart)) << run.standardOutput.toStdString();
        EXPECT_TRUE(run.standardOutput.endsWith('\n'));
    }
    EXPECT_FALSE(QFile::exists(program.iniPath()));
    EXPECT_FALSE(QFile::exists(program.path("koushin.lock")));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CommandLineText,
    testing::Values(PrintedLine{"Version", {"--version"}, 0, "koushin " KOUSHIN_VERSION "\n"},
                    PrintedLine{"Help", {"--help"}, 0, "使い方: koushin [/s | --help | --version]\n"},
                    PrintedLine{"VersionThenMore", {"--version", "x"}, 1, {}},
                    PrintedLine{"HelpAndVersion", {"--help", "--version"}, 1, {}},
                    PrintedLine{"CapitalVersion", {"--Version"}, 1, {}},
                    PrintedLine{"ShortH", {"-h"}, 1, {}}),
    [](const testing::TestParamInfo<PrintedLine>& info) { return std::string(info.param.name); });

TEST(CommandLineText, HelpSaysWhatItTakesAndWhereTheFilesAre)
{
    InstalledProgram program;
    const QByteArray help = program.run({"--help"}).standardOutput;
    for (const char* part : {"/s", "--help", "--version", "$XDG_CONFIG_HOME/koushin/", "終了ｺｰﾄﾞ"})
        EXPECT_TRUE(help.contains(part)) << part;
    // Beside the program, here.
    EXPECT_TRUE(help.contains("url.dat は " + program.dir.path().toUtf8() + "/ にあります")) << help.toStdString();
}

TEST(UnattendedRun, EndsAtOnceOnSigtermWithoutTheReport)
{
    InstalledProgram program;
    QTcpServer silent; // takes the request and never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const QByteArray url = "http://127.0.0.1:" + QByteArray::number(silent.serverPort()) + "/";
    writeBytes(program.iniPath(), "[Main]\r\nPATH=report.txt\r\nCHECKED=1\r\n");
    writeBytes(program.listPath(), "A,," + url + "," + url + "\r\n");
    writeBytes(program.reportPath(), "old report\r\n");

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    process.setProcessEnvironment(env);
    process.start(program.binary(), {"/s"});
    ASSERT_TRUE(silent.waitForNewConnection(20000)); // the check is under way
    const Stopwatch clock;
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(10000));
    EXPECT_LT(clock.seconds(), 5.0); // not the check's time-out
    EXPECT_EQ(process.exitStatus(), QProcess::CrashExit); // ended by the signal itself
    EXPECT_EQ(readBytes(program.reportPath()), "old report\r\n");
    EXPECT_EQ(readBytes(program.listPath()), "A,," + url + "," + url + "\r\n");
}

// The real program with its window open (offscreen), in a folder of its own.
class OpenWindow {
public:
    explicit OpenWindow(const InstalledProgram& program)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(program.binary(), {});
    }
    ~OpenWindow()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    QProcess process;
};

enum class Holder { Nobody, OpenWindow, CrashedWindow };

struct LockCase {
    const char* name;
    Holder holder;
    bool taken;
};

void PrintTo(const LockCase& c, std::ostream* os)
{
    *os << c.name;
}

class WindowLock : public testing::TestWithParam<LockCase> {};

TEST_P(WindowLock, OneWindowPerFolder)
{
    const LockCase& c = GetParam();
    InstalledProgram program;
    writeBytes(program.iniPath(), "[Main]\r\nPATH=\r\nCHECKED=0\r\n");
    writeBytes(program.listPath(), "");
    const QString lockPath = WindowLockPath(program.dir.path());
    std::optional<OpenWindow> window;
    if (c.holder != Holder::Nobody) {
        window.emplace(program);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(lockPath); }, 20000))
            << "the window took no lock; " << window->process.readAllStandardError().toStdString();
        // An unattended run reads the same files beside the window, and is not stopped by it.
        const InstalledProgram::Run run = program.run({"/s"});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.standardError, "");
        // A slow start (under the sanitizers, say) may not have been reported to us yet.
        window->process.waitForStarted(10000);
        EXPECT_EQ(window->process.state(), QProcess::Running);
    }
    if (c.holder == Holder::CrashedWindow) {
        ASSERT_EQ(::kill(static_cast<pid_t>(window->process.processId()), SIGKILL), 0);
        ASSERT_TRUE(window->process.waitForFinished(10000));
        ASSERT_TRUE(QFile::exists(lockPath)); // left behind
    }

    RecordingMessages messages;
    QLockFile lock(lockPath);
    EXPECT_EQ(TakeWindowLock(lock, messages), c.taken);
    EXPECT_EQ(lock.isLocked(), c.taken);
    if (c.taken) {
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
    } else {
        EXPECT_EQ(messages.shown,
                  QStringList{"info: " + program.dir.path() +
                              " のﾘｽﾄは、すでにほかのｳｨﾝﾄﾞｳで開いています。そのｳｨﾝﾄﾞｳをお使いください"});
    }
}

INSTANTIATE_TEST_SUITE_P(Lock, WindowLock,
                         testing::Values(LockCase{"FreeFolder", Holder::Nobody, true},
                                         LockCase{"WindowOpen", Holder::OpenWindow, false},
                                         LockCase{"StaleAfterACrash", Holder::CrashedWindow, true}),
                         [](const testing::TestParamInfo<LockCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace koushin::test
