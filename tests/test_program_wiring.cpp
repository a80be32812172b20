// The real program, run from outside: where it takes its own files from whatever the working folder,
// which report paths it refuses, what it makes of files that are no list, and what reaches stderr.

#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace koushin::test {
namespace {

QByteArray settings(bool checked, const QByteArray& path, const QByteArray& more = {})
{
    return "[Main]\r\nPATH=" + path + "\r\nCHECKED=" + (checked ? "1" : "0") + "\r\n" + more;
}

// ---- The program's folder, wherever it is started from -------------------------------------------

// The unattended run without a display, and the window's own run of "/s" under a desktop (offscreen).
struct Session {
    const char* name;
    QStringList environment;
};

void PrintTo(const Session& s, std::ostream* os)
{
    *os << s.name;
}

class FromAnotherFolder : public testing::TestWithParam<Session> {};

TEST_P(FromAnotherFolder, ARelativeReportPathIsTakenFromTheProgramsFolder)
{
    InstalledProgram program;
    QTemporaryDir elsewhere;
    writeBytes(program.iniPath(), settings(true, "report.txt"));
    writeBytes(program.listPath(), ""); // nothing to fetch: the report is written, and empty
    InstalledProgram::Options options;
    options.workingDirectory = elsewhere.path();
    for (const QString& pair : GetParam().environment)
        program.environment.insert(pair.section(u'=', 0, 0), pair.section(u'=', 1));
    const InstalledProgram::Run run = program.run({"/s"}, options);
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    if (GetParam().environment.isEmpty()) {
        EXPECT_EQ(run.standardError, ""); // Qt under a desktop may say things of its own
    }
    EXPECT_EQ(readBytes(program.reportPath()), "");
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Wiring, FromAnotherFolder,
                         testing::Values(Session{"Unattended", {}},
                                         Session{"WindowsOwnRun", {"DISPLAY=:99", "QT_QPA_PLATFORM=offscreen"}}),
                         [](const testing::TestParamInfo<Session>& info) { return std::string(info.param.name); });

// What the program counts as its own comes from the program itself, not from the test: its files
// beside it, or in the config folder when it lies in a folder named bin.
struct OwnFile {
    const char* name;
    bool inBin;
    QByteArray typed; // the report path in the settings; "{exe}" is the program's full path
    const char* own;  // the file it names, in the folder of the files; nullptr: the program
};

void PrintTo(const OwnFile& c, std::ostream* os)
{
    *os << c.name;
}

class OwnFileAsReport : public testing::TestWithParam<OwnFile> {};

TEST_P(OwnFileAsReport, IsRefusedBeforeAnythingIsFetched)
{
    const OwnFile& c = GetParam();
    InstalledProgram program{c.inBin ? "bin" : ""};
    const QString files = c.inBin ? program.path("home/.config/koushin") : program.dir.path();
    if (c.inBin) {
        program.environment.insert("HOME", program.path("home"));
        program.environment.insert("XDG_CONFIG_HOME", "");
        ASSERT_TRUE(QDir().mkpath(files));
    }
    const QDir folder(files);
    const QByteArray list = "A,,http://127.0.0.1:9/,http://127.0.0.1:9/\r\n";
    writeBytes(folder.filePath("url.dat"), list);
    const QByteArray seen = "06-Nov-1994 17:49:37\thttp://127.0.0.1:9/\n";
    writeBytes(folder.filePath("koushin.seen"), seen);
    const QByteArray typed = QByteArray(c.typed).replace("{exe}", program.binary().toUtf8());
    const QByteArray ini = settings(true, typed);
    writeBytes(folder.filePath("koushin.ini"), ini);
    const QByteArray binary = readBytes(program.binary());
    QTemporaryDir elsewhere;
    InstalledProgram::Options options;
    options.workingDirectory = elsewhere.path(); // where a relative path must not be taken from
    const InstalledProgram::Run run = program.run({"/s"}, options);

    const QByteArray own = (c.own ? folder.filePath(QString::fromLatin1(c.own)) : program.binary()).toUtf8();
    const QByteArray typedPath = QDir::cleanPath(folder.filePath(QString::fromUtf8(typed))).toUtf8();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError,
              "出力先 " + typedPath + " はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ " + own + " です。別のﾌｧｲﾙを選んでください.\n");
    EXPECT_EQ(readBytes(program.binary()), binary);
    EXPECT_EQ(readBytes(folder.filePath("url.dat")), list);
    EXPECT_EQ(readBytes(folder.filePath("koushin.ini")), ini);
    EXPECT_EQ(readBytes(folder.filePath("koushin.seen")), seen);
    EXPECT_FALSE(QFileInfo::exists(folder.filePath("koushin.lock")));
}

INSTANTIATE_TEST_SUITE_P(
    Wiring, OwnFileAsReport,
    testing::Values(
        OwnFile{"TheLock", false, "koushin.lock", "koushin.lock"}, OwnFile{"TheProgram", false, "koushin", nullptr},
        OwnFile{"TheProgramByItsFullPath", false, "{exe}", nullptr}, OwnFile{"TheList", false, "url.dat", "url.dat"},
        OwnFile{"TheSettings", false, "./koushin.ini", "koushin.ini"},
        OwnFile{"TheSeenTimes", false, "koushin.seen", "koushin.seen"},
        OwnFile{"TheKeptTexts", false, "koushin.texts", "koushin.texts"},
        OwnFile{"TheUnattendedLock", false, "koushin.unattended.lock", "koushin.unattended.lock"},
        OwnFile{"InBinTheLock", true, "koushin.lock", "koushin.lock"},
        OwnFile{"InBinTheProgram", true, "{exe}", nullptr}, OwnFile{"InBinTheList", true, "url.dat", "url.dat"},
        OwnFile{"InBinTheSettings", true, "koushin.ini", "koushin.ini"},
        OwnFile{"InBinTheSeenTimes", true, "koushin.seen", "koushin.seen"},
        OwnFile{"InBinTheKeptTexts", true, "koushin.texts", "koushin.texts"},
        OwnFile{"InBinTheUnattendedLock", true, "koushin.unattended.lock", "koushin.unattended.lock"}),
    [](const testing::TestParamInfo<OwnFile>& info) { return std::string(info.param.name); });

// ---- TRANSFERS reaches the unattended run --------------------------------------------------------

TEST(UnattendedTransfers, OneAtATimeMeansOneAtATime)
{
    // Two hosts, each page slow: with room for two requests, both hosts are asked at once.
    LoopbackServer first(QHostAddress(QStringLiteral("127.0.0.2")));
    LoopbackServer second(QHostAddress(QStringLiteral("127.0.0.3")));
    QByteArray list;
    for (int i = 1; i <= 4; ++i) {
        LoopbackServer& server = i % 2 ? first : second;
        const QString path = QStringLiteral("/p%1").arg(i);
        server.page(path, "Sun, 06 Nov 1994 08:49:37 GMT", 300);
        list += "P" + QByteArray::number(i) + ",,http://p.example/," + server.url(path).toUtf8() + "\r\n";
    }
    struct Case {
        QByteArray transfers;
        int mostAtOnce;
    } const cases[] = {{"TRANSFERS=1\r\n", 1}, {"", 2}, {"TRANSFERS=2\r\n", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transfers.toStdString());
        InstalledProgram program;
        writeBytes(program.listPath(), list);
        writeBytes(program.iniPath(), settings(false, "", c.transfers));
        first.log.clear();
        second.log.clear();
        InstalledProgram::Options options;
        options.serveEvents = true; // the servers live on this test's event loop
        const InstalledProgram::Run run = program.run({"/s"}, options);
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        std::vector<LoopbackServer::Logged> both = first.log;
        both.insert(both.end(), second.log.begin(), second.log.end());
        EXPECT_EQ(both.size(), 4u);
        EXPECT_EQ(LoopbackServer::MostAtOnce(both), c.mostAtOnce);
    }
}

// ---- Files that are no list or settings file: refused at once, never read -----------------------

struct NoFile {
    const char* name;
    const char* file; // "url.dat" or "koushin.ini"
    std::function<void(const QString& path)> make;
    const char* words; // after "ﾌｧｲﾙ <path> "
};

void PrintTo(const NoFile& c, std::ostream* os)
{
    *os << c.name;
}

class NoRegularFile : public testing::TestWithParam<NoFile> {};

TEST_P(NoRegularFile, IsRefusedWithoutWaitingOrFillingMemory)
{
    const NoFile& c = GetParam();
    InstalledProgram program;
    writeBytes(program.iniPath(), settings(false, ""));
    writeBytes(program.listPath(), "");
    const QString path = program.path(QString::fromLatin1(c.file));
    QFile::remove(path);
    c.make(path);
    InstalledProgram::Options options;
    options.timeoutMs = 20000;
    options.maxMemoryMiB = 1024;
    const InstalledProgram::Run run = program.run({"/s"}, options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError, "ﾌｧｲﾙ " + path.toUtf8() + " " + c.words + ".\n");
}

auto namedPipe = [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); };
auto linkToDevZero = [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); };

INSTANTIATE_TEST_SUITE_P(
    Files, NoRegularFile,
    testing::Values(
        NoFile{"ListIsANamedPipe", "url.dat", namedPipe, "は名前付きﾊﾟｲﾌﾟです。通常のﾌｧｲﾙしか読み込めません"},
        NoFile{"ListLinksToDevZero", "url.dat", linkToDevZero, "はﾃﾞﾊﾞｲｽです。通常のﾌｧｲﾙしか読み込めません"},
        NoFile{"ListIsAFolder", "url.dat", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); },
               "はﾌｫﾙﾀﾞです。通常のﾌｧｲﾙしか読み込めません"},
        // Refused by its size, before a byte of it is read.
        NoFile{"ListOverTheLimit", "url.dat",
               [](const QString& path) {
                   QFile file(path);
                   ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                   ASSERT_TRUE(file.resize(16 * 1024 * 1024 + 1));
               },
               "は大きすぎます。読み込めるのは 16 MB までです"},
        NoFile{"SettingsIsANamedPipe", "koushin.ini", namedPipe, "は名前付きﾊﾟｲﾌﾟです。通常のﾌｧｲﾙしか読み込めません"},
        NoFile{"SettingsLinksToDevZero", "koushin.ini", linkToDevZero, "はﾃﾞﾊﾞｲｽです。通常のﾌｧｲﾙしか読み込めません"}),
    [](const testing::TestParamInfo<NoFile>& info) { return std::string(info.param.name); });

// ---- Standard error --------------------------------------------------------------------------------

// Whatever a message holds, it reaches stderr as one line without control characters.
TEST(StandardError, ControlCharactersInAMessageAreEscaped)
{
    // The program's folder name comes into a refusal's message whole.
    InstalledProgram program(QString::fromUtf8("a\nline\x1B[2Jbreak\t\x7F"));
    const QDir folder = QFileInfo(program.binary()).dir(); // its files beside it
    writeBytes(folder.filePath("url.dat"), "A,,http://127.0.0.1:9/,http://127.0.0.1:9/\r\n");
    writeBytes(folder.filePath("koushin.ini"), settings(true, "url.dat"));
    const InstalledProgram::Run run = program.run({"/s"});
    QByteArray shown = folder.filePath("url.dat").toUtf8();
    shown.replace("\n", " ").replace("\x1B", "\\x1B").replace("\t", "\\x09").replace("\x7F", "\\x7F");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.standardError,
              "出力先 " + shown + " はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ " + shown + " です。別のﾌｧｲﾙを選んでください.\n");
}

// A list saved as UTF-32 reads as UTF-16 with a NUL after each character: its addresses are refused,
// and the NULs show as escapes.
TEST(StandardError, AListInUtf32PutsNoNulOnStderr)
{
    InstalledProgram program;
    QStringEncoder utf32(QStringConverter::Utf32LE, QStringConverter::Flag::WriteBom);
    const QByteArray list = utf32.encode(QStringLiteral("A,,http://127.0.0.1:9/,http://127.0.0.1:9/\r\n"));
    writeBytes(program.listPath(), list);
    writeBytes(program.iniPath(), settings(false, ""));
    const InstalledProgram::Run run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_FALSE(run.standardError.contains('\0')) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.contains("\\x00")) << run.standardError.toStdString();
    EXPECT_EQ(run.standardError.count('\n'), 1) << run.standardError.toStdString();
    EXPECT_TRUE(run.standardError.endsWith('\n'));
}

// stderr a pipe nobody reads (a mail command that has died): the message is lost, the exit status not.
TEST(StandardError, APipeWithoutReaderIsNoCrash)
{
    InstalledProgram program;
    writeBytes(program.listPath(), "");
    writeBytes(program.iniPath(), settings(true, "")); // fails at once: no report path
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);

    const int status = SpawnSilentRun(program.binary(), {.path = "/dev/null"}, {.fd = pipeEnds[1]}, 30);
    ::close(pipeEnds[1]);
    ASSERT_NE(status, -1);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

} // namespace
} // namespace koushin::test
