// How a start is chosen from the command line, and the lock that keeps one window per folder: taken
// over whenever no live window can be shown to hold it, refused with its name when one does, and
// told about when none can be made.

#include "PrivateMounts.h"
#include "QtPrinters.h"
#include "RecordingMessages.h"
#include "TestSupport.h"

#include "app/Startup.h"
#include "app/WindowLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostInfo>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <utime.h>

namespace koushin::test {
namespace {

struct CommandLine {
    const char* name;
    std::vector<const char*> arguments; // after the program's name
    bool silent;
    bool changes = false;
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
    const StartMode mode = DetectStartMode(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(mode.silent, GetParam().silent);
    EXPECT_EQ(mode.changes, GetParam().changes);
}

INSTANTIATE_TEST_SUITE_P(CommandLines, StartSwitch,
                         testing::Values(CommandLine{"SlashS", {"/s"}, true}, CommandLine{"None", {}, false},
                                         CommandLine{"CapitalS", {"/S"}, false},
                                         CommandLine{"SlashSThenMore", {"/s", "x"}, false},
                                         CommandLine{"SlashSWithChanges", {"/s", "--changes"}, true, true},
                                         CommandLine{"ChangesAlone", {"--changes"}, false},
                                         CommandLine{"ChangesFirst", {"--changes", "/s"}, false},
                                         CommandLine{"ChangesThenMore", {"/s", "--changes", "x"}, false},
                                         CommandLine{"LongerWord", {"/silent"}, false},
                                         CommandLine{"TrailingBlank", {"/s "}, false},
                                         CommandLine{"SlashOnly", {"/"}, false}, CommandLine{"Dash", {"-s"}, false},
                                         CommandLine{"Empty", {""}, false}),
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
    for (const QString& display : {QString(), unreachableDisplay()}) {
        SCOPED_TRACE(display.toStdString());
        program.environment.insert("DISPLAY", display);
        const InstalledProgram::Run run = program.run(c.arguments);
        if (c.standardOutputStart.isEmpty()) {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_EQ(run.standardOutput, "");
            if (display.isEmpty()) {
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
                    PrintedLine{
                        "Help",
                        {"--help"},
                        0,
                        "使い方: koushin [/s [--changes] | --import ﾌｧｲﾙ | --export ﾌｧｲﾙ | --help | --version]\n"},
                    PrintedLine{"VersionThenMore", {"--version", "x"}, 1, {}},
                    PrintedLine{"HelpAndVersion", {"--help", "--version"}, 1, {}},
                    PrintedLine{"CapitalVersion", {"--Version"}, 1, {}}, PrintedLine{"ShortH", {"-h"}, 1, {}},
                    PrintedLine{"ImportWithoutFile", {"--import"}, 1, {}},
                    PrintedLine{"ExportAndMore", {"--export", "a.txt", "b.txt"}, 1, {}}),
    [](const testing::TestParamInfo<PrintedLine>& info) { return std::string(info.param.name); });

TEST(CommandLineText, HelpSaysWhatItTakesAndWhereTheFilesAre)
{
    InstalledProgram program;
    const QByteArray help = program.run({"--help"}).standardOutput;
    for (const char* part : {"/s", "--changes", "--import", "--export", ".opml", "--help", "--version",
                             "$XDG_CONFIG_HOME/koushin/", "終了ｺｰﾄﾞ"})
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
    EXPECT_LT(clock.seconds(), 5.0);                      // not the check's time-out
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

// Whether a process holds the file's flock(), as a live window holds its lock.
bool heldByALiveProcess(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The lock a process holds: a plain file that says its pid, and is locked.
bool lockedBy(const QString& path, qint64 pid)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() && readBytes(path).startsWith(QByteArray::number(pid) + '\n') &&
           heldByALiveProcess(path);
}

QByteArray settingsAndList(const InstalledProgram& program)
{
    writeBytes(program.iniPath(), "[Main]\r\nPATH=\r\nCHECKED=0\r\n");
    writeBytes(program.listPath(), "");
    return {};
}

// Waits for a window of `program` to hold its folder's lock.
::testing::AssertionResult windowHoldsTheLock(OpenWindow& window, const QString& lockPath)
{
    if (!window.process.waitForStarted(20000))
        return ::testing::AssertionFailure() << "the window did not start";
    if (!QTest::qWaitFor([&] { return lockedBy(lockPath, window.process.processId()); }, 20000))
        return ::testing::AssertionFailure()
               << "the window took no lock; " << window.process.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

// ---- Whatever a window finds at the lock's path, it takes over unless a live window holds it ------

struct Leftover {
    const char* name;
    // Puts the leftover at the lock's path (the program's folder is `program`).
    std::function<void(const InstalledProgram& program, const QString& lockPath)> make;
    // What must hold once the window has the lock, besides the lock itself.
    std::function<void(const InstalledProgram& program)> after = {};
    QStringList alsoInTheFolder = {}; // besides the program, its files and the lock
};

void PrintTo(const Leftover& c, std::ostream* os)
{
    *os << c.name;
}

auto lockHolding(const QByteArray& bytes)
{
    return [bytes](const InstalledProgram&, const QString& lockPath) { writeBytes(lockPath, bytes); };
}

class LeftoverLock : public testing::TestWithParam<Leftover> {};

TEST_P(LeftoverLock, IsTakenOverByTheNextWindow)
{
    const Leftover& c = GetParam();
    InstalledProgram program;
    settingsAndList(program);
    const QString lockPath = WindowLockPath(program.dir.path());
    c.make(program, lockPath);
    ASSERT_TRUE(QFileInfo(lockPath).exists() || QFileInfo(lockPath).isSymLink());

    OpenWindow window(program);
    ASSERT_TRUE(windowHoldsTheLock(window, lockPath));
    EXPECT_EQ(window.process.state(), QProcess::Running);
    if (c.after)
        c.after(program);
    // Nothing else was left or moved aside on the way.
    QStringList expected = QStringList{"koushin", "koushin.ini", "koushin.lock", "url.dat"} + c.alsoInTheFolder;
    expected.sort();
    EXPECT_EQ(QDir(program.dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
              expected);
}

INSTANTIATE_TEST_SUITE_P(
    Lock, LeftoverLock,
    testing::Values(
        // Killed between making the file and writing it, as a lock made in two steps can be.
        Leftover{"Empty", lockHolding("")}, Leftover{"LoneNewline", lockHolding("\n")},
        Leftover{"Garbage", lockHolding(QByteArray("\xff\x00garbage\x01\r\n", 12))},
        // A pid that lives (init), on a host that is not this one.
        Leftover{"AnotherHostsName", lockHolding("1\nkoushin\nelsewhere.invalid\n")},
        // A live process of this host, but one that holds no lock on this file.
        Leftover{"ALiveProcessOfThisHost",
                 [](const InstalledProgram&, const QString& lockPath) {
                     writeBytes(lockPath, QByteArray::number(::getpid()) + "\nkoushin\n" +
                                              QHostInfo::localHostName().toUtf8() + "\n");
                 }},
        Leftover{"AnEmptyFolder", [](const InstalledProgram&, const QString& lockPath) { QDir().mkdir(lockPath); }},
        Leftover{"AFolderWithAFile",
                 [](const InstalledProgram&, const QString& lockPath) {
                     QDir().mkdir(lockPath);
                     writeBytes(lockPath + "/kept.txt", "someone's\n");
                 },
                 [](const InstalledProgram& program) {
                     EXPECT_EQ(readBytes(program.path("koushin.lock.bak/kept.txt")), "someone's\n");
                 },
                 {"koushin.lock.bak"}},
        Leftover{"ADanglingLink",
                 [](const InstalledProgram& program, const QString& lockPath) {
                     ASSERT_TRUE(QFile::link(program.path("nowhere/koushin.lock"), lockPath));
                 }},
        // The link goes, never what it points to.
        Leftover{
            "ALinkToAFile",
            [](const InstalledProgram& program, const QString& lockPath) {
                writeBytes(program.path("other.txt"), "not a lock\n");
                ASSERT_TRUE(QFile::link(program.path("other.txt"), lockPath));
            },
            [](const InstalledProgram& program) { EXPECT_EQ(readBytes(program.path("other.txt")), "not a lock\n"); },
            {"other.txt"}},
        Leftover{"ANamedPipe",
                 [](const InstalledProgram&, const QString& lockPath) {
                     ASSERT_EQ(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0);
                 }},
        Leftover{"Unreadable",
                 [](const InstalledProgram&, const QString& lockPath) {
                     writeBytes(lockPath, "1\nkoushin\nelsewhere.invalid\n");
                     ASSERT_EQ(::chmod(QFile::encodeName(lockPath).constData(), 0), 0);
                 }},
        // A window's lock left by a crash, and old: its age says nothing either way.
        Leftover{"LeftByAKilledWindow",
                 [](const InstalledProgram& program, const QString& lockPath) {
                     OpenWindow crashed(program);
                     ASSERT_TRUE(windowHoldsTheLock(crashed, lockPath));
                     ASSERT_EQ(::kill(static_cast<pid_t>(crashed.process.processId()), SIGKILL), 0);
                     ASSERT_TRUE(crashed.process.waitForFinished(10000));
                     ASSERT_TRUE(QFile::exists(lockPath)); // left behind
                 }}),
    [](const testing::TestParamInfo<Leftover>& info) { return std::string(info.param.name); });

// A copy of a live window's lock, from its own folder, holds nothing here.
TEST(LeftoverLock, CopiedFromALiveWindowOfAnotherFolderIsTakenOver)
{
    InstalledProgram elsewhere, here;
    settingsAndList(elsewhere);
    settingsAndList(here);
    OpenWindow other(elsewhere);
    ASSERT_TRUE(windowHoldsTheLock(other, WindowLockPath(elsewhere.dir.path())));
    const QString lockPath = WindowLockPath(here.dir.path());
    ASSERT_TRUE(QFile::copy(WindowLockPath(elsewhere.dir.path()), lockPath));

    OpenWindow window(here);
    ASSERT_TRUE(windowHoldsTheLock(window, lockPath));
    EXPECT_TRUE(lockedBy(WindowLockPath(elsewhere.dir.path()), other.process.processId()));
}

// ---- A live window keeps its folder ---------------------------------------------------------------

struct HolderCase {
    const char* name;
    std::function<void(const QString& lockPath)> meanwhile; // done to the live window's lock
};

void PrintTo(const HolderCase& c, std::ostream* os)
{
    *os << c.name;
}

class LiveWindow : public testing::TestWithParam<HolderCase> {};

TEST_P(LiveWindow, KeepsItsFolderAndTheMessageNamesTheLock)
{
    InstalledProgram program;
    settingsAndList(program);
    const QString lockPath = WindowLockPath(program.dir.path());
    OpenWindow window(program);
    ASSERT_TRUE(windowHoldsTheLock(window, lockPath));
    // An unattended run reads the same files beside the window, and is not stopped by it.
    const InstalledProgram::Run run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardError, "");
    GetParam().meanwhile(lockPath);

    RecordingMessages messages;
    WindowLock lock(lockPath);
    EXPECT_FALSE(TakeWindowLock(lock, messages));
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(messages.shown,
              QStringList{"info: " + program.dir.path() + " のﾘｽﾄは、すでにほかのｳｨﾝﾄﾞｳで開いています (ﾛｯｸﾌｧｲﾙ " +
                          lockPath + ")。そのｳｨﾝﾄﾞｳをお使いください"});
    EXPECT_EQ(window.process.state(), QProcess::Running);
    EXPECT_TRUE(lockedBy(lockPath, window.process.processId()));
}

INSTANTIATE_TEST_SUITE_P(Lock, LiveWindow,
                         testing::Values(HolderCase{"JustOpened", [](const QString&) {}},
                                         // Open for a day: a window's lock is never too old.
                                         HolderCase{
                                             "OpenForADay",
                                             [](const QString& lockPath) {
                                                 const time_t dayAgo = ::time(nullptr) - 24 * 3600;
                                                 const struct utimbuf times {
                                                     dayAgo, dayAgo
                                                 };
                                                 ASSERT_EQ(::utime(QFile::encodeName(lockPath).constData(), &times), 0);
                                             }}),
                         [](const testing::TestParamInfo<HolderCase>& info) { return std::string(info.param.name); });

// ---- The lock itself ------------------------------------------------------------------------------

TEST(WindowLockFile, IsWholeWhileHeldAndGoesWithItsHolder)
{
    QTemporaryDir dir;
    const QString path = WindowLockPath(dir.path());
    {
        WindowLock lock(path);
        ASSERT_EQ(lock.tryLock(), WindowLock::Result::Taken);
        EXPECT_TRUE(lock.isLocked());
        EXPECT_TRUE(lockedBy(path, QCoreApplication::applicationPid()));
        EXPECT_EQ(readBytes(path).count('\n'), 3) << readBytes(path).toStdString(); // pid, program, host
        // No name of its own was left on the way.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{"koushin.lock"});
        WindowLock second(path);
        EXPECT_EQ(second.tryLock(), WindowLock::Result::HeldByAnotherWindow);
        EXPECT_TRUE(lockedBy(path, QCoreApplication::applicationPid()));
    }
    EXPECT_FALSE(QFileInfo(path).exists());
}

// A window that closes takes only its own file: one that took its place meanwhile stays, held.
TEST(WindowLockFile, AClosingWindowLeavesTheLockThatReplacedItsOwn)
{
    QTemporaryDir dir;
    const QString path = WindowLockPath(dir.path());
    WindowLock first(path);
    ASSERT_EQ(first.tryLock(), WindowLock::Result::Taken);
    ASSERT_TRUE(QFile::remove(path));
    WindowLock second(path);
    ASSERT_EQ(second.tryLock(), WindowLock::Result::Taken);
    const QByteArray secondsFile = readBytes(path);

    first.unlock();
    EXPECT_FALSE(first.isLocked());
    EXPECT_TRUE(lockedBy(path, QCoreApplication::applicationPid()));
    EXPECT_EQ(readBytes(path), secondsFile);
    WindowLock third(path);
    EXPECT_EQ(third.tryLock(), WindowLock::Result::HeldByAnotherWindow);
}

// A folder with things in it goes aside whole, and the user is told where.
TEST(WindowLockFile, AFolderInItsPlaceIsMovedAsideAndTheUserTold)
{
    QTemporaryDir dir;
    const QString path = WindowLockPath(dir.path());
    ASSERT_TRUE(QDir().mkdir(path));
    writeBytes(path + "/kept.txt", "someone's\n");
    RecordingMessages messages;
    WindowLock lock(path);
    EXPECT_TRUE(TakeWindowLock(lock, messages));
    EXPECT_TRUE(lock.isLocked());
    EXPECT_EQ(messages.shown,
              QStringList{"info: ﾛｯｸﾌｧｲﾙ " + path + " の場所にあったﾌｫﾙﾀﾞを " + path + ".bak に移しました"});
    EXPECT_EQ(readBytes(path + ".bak/kept.txt"), "someone's\n");
}

// A live window's lock that this user may only read (another user's, made read-only) is still held:
// it is opened for reading to be tried.
TEST(WindowLockFile, AReadOnlyLockOfALiveWindowIsHeld)
{
    if (!noPrivateMounts().empty())
        GTEST_SKIP() << noPrivateMounts(); // as root, modes count only once the rights are given up
    QTemporaryDir dir;
    const QString path = WindowLockPath(dir.path());
    writeBytes(path, "1\nkoushin\nelsewhere\n");
    const QByteArray name = QFile::encodeName(path);
    ASSERT_EQ(::chmod(name.constData(), 0444), 0);
    ASSERT_LT(::open(name.constData(), O_RDWR | O_CLOEXEC), 0) << "the file is writable all the same";
    const int held = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    WindowLock lock(path);
    EXPECT_EQ(lock.tryLock(), WindowLock::Result::HeldByAnotherWindow);
    EXPECT_EQ(readBytes(path), "1\nkoushin\nelsewhere\n");
    ::close(held);
}

// Whatever swaps in at the lock's path while it is looked at: a link to a live window's lock elsewhere
// is never followed, so that lock never keeps this folder. Two seconds of swaps between a leftover and
// such a link, against as many starts as fit in them.
TEST(WindowLockFile, ALinkSwappedInIsNeverFollowed)
{
    QTemporaryDir dir;
    const QString path = WindowLockPath(dir.path());
    const QString elsewhere = dir.filePath("elsewhere.lock");
    WindowLock live(elsewhere);
    ASSERT_EQ(live.tryLock(), WindowLock::Result::Taken);
    const QByteArray target = QFile::encodeName(path);
    const QByteArray leftover = QFile::encodeName(dir.filePath("leftover"));
    const QByteArray link = QFile::encodeName(dir.filePath("link"));
    std::atomic<bool> stop = false;
    std::thread swapper([&] {
        while (!stop) {
            const int fd = ::open(leftover.constData(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
            ::rename(leftover.constData(), target.constData());
            ::symlink(QFile::encodeName(elsewhere).constData(), link.constData());
            ::rename(link.constData(), target.constData());
        }
    });
    int heldElsewhere = 0;
    int tries = 0;
    const Stopwatch clock;
    while (clock.seconds() < 2.0 && heldElsewhere == 0) {
        WindowLock lock(path);
        heldElsewhere += lock.tryLock() == WindowLock::Result::HeldByAnotherWindow;
        ++tries;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(heldElsewhere, 0) << "after " << tries << " starts";
    EXPECT_TRUE(lockedBy(elsewhere, QCoreApplication::applicationPid()));
}

// ---- No lock can be made: the window says so, and opens --------------------------------------------

struct NoLockCase {
    const char* name;
    // Makes the place unfit for a lock; empty text when done, else why the case cannot run.
    std::function<std::string(Place& place)> prepare;
    const char* reason;
};

void PrintTo(const NoLockCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoLockPossible : public testing::TestWithParam<NoLockCase> {};

TEST_P(NoLockPossible, IsToldAndTheStartGoesOn)
{
    const NoLockCase& c = GetParam();
    QTemporaryDir dir;
    Place place(dir.filePath("place"));
    if (const std::string skip = c.prepare(place); !skip.empty())
        GTEST_SKIP() << skip;
    const QString lockPath = WindowLockPath(place.path());

    RecordingMessages messages;
    WindowLock lock(lockPath);
    EXPECT_TRUE(TakeWindowLock(lock, messages));
    EXPECT_FALSE(lock.isLocked());
    EXPECT_EQ(messages.shown, QStringList{"info: ﾛｯｸﾌｧｲﾙ " + lockPath + " を作成できません (" + c.reason +
                                          ")。このﾌｫﾙﾀﾞには、ﾘｽﾄと設定の変更を保存できません"});
}

INSTANTIATE_TEST_SUITE_P(
    Lock, NoLockPossible,
    testing::Values(NoLockCase{"ReadOnlyFolder",
                               [](Place& place) {
                                   const std::string skip = place.mountTmpfs(64);
                                   return skip.empty() ? place.makeReadOnly() : skip;
                               },
                               "Read-only file system"},
                    // A lock a crash left in a folder that has turned read-only since: it cannot be taken over.
                    NoLockCase{"ReadOnlyFolderWithALeftover",
                               [](Place& place) {
                                   std::string skip = place.mountTmpfs(64);
                                   if (skip.empty()) {
                                       writeBytes(WindowLockPath(place.path()), "");
                                       skip = place.makeReadOnly();
                                   }
                                   return skip;
                               },
                               "Read-only file system"},
                    NoLockCase{"FullDisk",
                               [](Place& place) {
                                   const std::string skip = place.mountTmpfs(64);
                                   return skip.empty() ? place.fill() : skip;
                               },
                               "No space left on device"},
                    NoLockCase{"FolderNotWritable",
                               [](Place& place) {
                                   if (!noPrivateMounts().empty())
                                       return noPrivateMounts(); // as root, permissions need the rights given up
                                   return ::chmod(QFile::encodeName(place.path()).constData(), 0555) == 0
                                              ? std::string()
                                              : std::string("chmod");
                               },
                               "Permission denied"}),
    [](const testing::TestParamInfo<NoLockCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace koushin::test

int main(int argc, char** argv)
{
    // Mounts of our own, made before any thread starts, vanish with the process and are seen by no one.
    koushin::test::EnterPrivateMounts();
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

namespace koushin::test {
namespace {

// Runs once, just before the next flock() of a file with this inode: the moment between a start's
// look at a leftover lock and its taking of it, where another start may put its own lock in place.
std::function<void()> beforeLockingInode;
ino_t armedInode = 0;

} // namespace
} // namespace koushin::test

// The program's calls bind to this definition, as the executable's own, before the C library's.
extern "C" int flock(int fd, int operation)
{
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    struct stat status {};
    if (koushin::test::beforeLockingInode && ::fstat(fd, &status) == 0 && status.st_ino == koushin::test::armedInode)
        std::exchange(koushin::test::beforeLockingInode, nullptr)();
    return real(fd, operation);
}

namespace koushin::test {
namespace {

// Another start puts its live lock in place while this one clears a leftover: the leftover's
// clearing removes nothing that no longer stands at the path, and the live lock stays.
TEST(WindowLockFile, ALockPutInPlaceWhileALeftoverIsClearedStays)
{
    QTemporaryDir dir;
    const QString path = WindowLockPath(dir.path());
    writeBytes(path, "leftover\n");
    struct stat leftover {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &leftover), 0);
    const QByteArray other = QFile::encodeName(dir.filePath("other.lock"));
    const int live = ::open(other.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(live, 0);
    struct stat liveFile {};
    ASSERT_EQ(::fstat(live, &liveFile), 0);
    armedInode = leftover.st_ino;
    bool swapped = false;
    beforeLockingInode = [&] {
        swapped = ::flock(live, LOCK_EX | LOCK_NB) == 0 &&
                  ::rename(other.constData(), QFile::encodeName(path).constData()) == 0;
    };

    WindowLock lock(path);
    const WindowLock::Result result = lock.tryLock();

    beforeLockingInode = nullptr;
    ASSERT_TRUE(swapped);
    EXPECT_EQ(result, WindowLock::Result::HeldByAnotherWindow);
    struct stat now {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &now), 0) << "the live lock was removed";
    EXPECT_EQ(now.st_ino, liveFile.st_ino);
    ::close(live);
}

} // namespace
} // namespace koushin::test
