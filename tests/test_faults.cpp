// Faults around the files: a report, list or settings file that cannot be written, saves killed
// half-way, and list files far beyond the usual. Each ends in its documented result with the table and the
// files intact.

#include "CheckRun.h"
#include "LoopbackServer.h"
#include "PrivateMounts.h"
#include "QtPrinters.h"
#include "RecordingMessages.h"
#include "TestSupport.h"

#include "app/Settings.h"
#include "check/HttpClient.h"
#include "check/PageMemory.h"
#include "check/UpdateCheck.h"
#include "core/Error.h"
#include "core/FileText.h"
#include "pages/PageTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <random>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace koushin::test {
namespace {

using C = PageTable::Column;

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// ---- A file that cannot be written --------------------------------------------------------------

enum class Target { Report, List, Settings, Memory };

struct Unwritable {
    const char* name;
    Target target;
    // Of the one entry's title (or the report path saved in the settings): a long one makes the
    // file outgrow Qt's write buffer, so that the write itself fails and not only the flush.
    int length;
    // Makes the file's place, with `old` in the file where the case has one; gives the file's path,
    // or sets `skip`.
    std::function<QString(Place& place, const QByteArray& old, std::string& skip)> prepare;
    std::string words; // in the error besides the path
};

void PrintTo(const Unwritable& c, std::ostream* os)
{
    *os << c.name;
}

QByteArray oldBytes(Target target)
{
    switch (target) {
    case Target::Report:
        return "old report\r\n";
    case Target::List:
        return "old,,http://old.example/,http://old.example/\r\n";
    case Target::Settings:
        return "[Main]\r\nPATH=old\r\nCHECKED=0\r\n";
    case Target::Memory:
        return "{\"format\": 2, \"pages\": {}}\n";
    }
    return {};
}

// Fills the disk after the old file is there.
auto onFullDisk(const char* file)
{
    return [file](Place& place, const QByteArray& old, std::string& skip) {
        QString path = QDir(place.path()).filePath(file);
        if (skip = place.mountTmpfs(64); skip.empty()) {
            writeBytes(path, old);
            skip = place.fill();
        }
        return path;
    };
}

// Fills the disk after the old file is there, then frees `kib` KiB: a large file then fits only in part.
auto onNearlyFullDisk(const char* file, int kib)
{
    return [file, kib](Place& place, const QByteArray& old, std::string& skip) {
        QString path = onFullDisk(file)(place, old, skip);
        if (skip.empty()) {
            QFile filler(QDir(place.path()).filePath("filler"));
            if (!filler.resize(filler.size() - kib * 1024))
                skip = "cannot shrink the filler";
        }
        return path;
    };
}

// A folder the user may not write, holding the old file (unless `old` is null) with `mode`. Folder
// permissions bind root only once it has given up its rights, as EnterPrivateMounts() does.
auto inFolderNotWritable(const char* file, mode_t mode = 0644, bool withOld = true)
{
    return [file, mode, withOld](Place& place, const QByteArray& old, std::string& skip) {
        QString path = QDir(place.path()).filePath(file);
        if (::geteuid() == 0 && !noPrivateMounts().empty()) {
            skip = noPrivateMounts();
            return path;
        }
        if (withOld) {
            writeBytes(path, old);
            ::chmod(QFile::encodeName(path).constData(), mode);
        }
        ::chmod(QFile::encodeName(place.path()).constData(), 0555);
        return path;
    };
}

class UnwritableFile : public testing::TestWithParam<Unwritable> {};

TEST_P(UnwritableFile, FailsNamingThePathAndKeepsTheOldOne)
{
    const Unwritable& c = GetParam();
    QTemporaryDir dir;
    Place place(dir.filePath("place"));
    std::string skip;
    const QByteArray old = oldBytes(c.target);
    const QString path = c.prepare(place, old, skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    // Not read unless a plain file: a device node may never end.
    const bool wasFile = QFileInfo(path).isFile();
    const bool hadOld = wasFile && readBytes(path) == old;
    const QStringList entriesBefore = entriesOf(place.path());

    LoopbackServer server;
    server.page("/a", "Sun, 06 Nov 1994 08:49:37 GMT");
    PageTable table;
    table.AddEntry(QString(c.length, u'A'), "http://a.example/", server.url("/a"));
    HttpClient http;
    http.setHeaderDeadline(5000);
    RecordingMessages messages;
    const UpdateCheckContext context{table, http, [] { return true; }, [&path] { return QString(path); }, {}, {}};
    const std::optional<std::string> error = errorOf([&] {
        switch (c.target) {
        case Target::Report:
            if (const UpdateCheckResult result = runCheck(context); result.kind == UpdateCheckResult::Kind::Failed)
                throw Error(result.error.toStdString());
            break;
        case Target::List:
            table.SaveList(path);
            break;
        case Target::Settings:
            WriteSettings(path, {.path = QString(c.length, u'p'), .checked = true});
            break;
        case Target::Memory: {
            PageMemory memory;
            memory.record(QString(c.length, u'm')).time = QStringLiteral("06-Nov-1994 17:49:37");
            memory.save(path, {});
            break;
        }
        }
    });

    ASSERT_TRUE(error) << "the save reported success; " << path.toStdString()
                       << (QFileInfo(path).isFile()
                               ? " is now a file of " + std::to_string(QFileInfo(path).size()) + " bytes"
                               : " is no file");
    EXPECT_TRUE(error->starts_with("ﾌｧｲﾙ " + path.toStdString() + " ")) << *error;
    EXPECT_TRUE(contains(*error, c.words)) << *error;
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
    if (c.target == Target::Report) {
        // The table took the fetched time before the report failed, and keeps it.
        EXPECT_EQ(table.Cell(C::Updated, 1), "06-Nov-1994 17:49:37");
    }
    if (hadOld) {
        EXPECT_EQ(readBytes(path), old);
    }
    // Nothing left behind: no temporary file, no folder made, nothing put in the file's place.
    EXPECT_EQ(entriesOf(place.path()), entriesBefore);
    EXPECT_EQ(QFileInfo(path).isFile(), wasFile);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnwritableFile,
    testing::Values(
        // Smaller than Qt's write buffer: only the flush fails, which QSaveFile::commit() overlooks.
        Unwritable{"SmallReportOnFullDisk", Target::Report, 1, onFullDisk("report.txt"),
                   "に書き込めません (No space left on device)"},
        Unwritable{"LargeReportOnFullDisk", Target::Report, 64 * 1024, onFullDisk("report.txt"),
                   "に書き込めません (No space left on device)"},
        Unwritable{"SmallListOnFullDisk", Target::List, 1, onFullDisk("url.dat"),
                   "に書き込めません (No space left on device)"},
        Unwritable{"LargeListOnFullDisk", Target::List, 64 * 1024, onFullDisk("url.dat"),
                   "に書き込めません (No space left on device)"},
        Unwritable{"SmallSettingsOnFullDisk", Target::Settings, 1, onFullDisk("koushin.ini"),
                   "に書き込めません (No space left on device)"},
        // What the checks learned, and the texts beside it, are saved as carefully.
        Unwritable{"SmallMemoryOnFullDisk", Target::Memory, 1, onFullDisk("koushin.pages"),
                   "に書き込めません (No space left on device)"},
        Unwritable{"MemoryLargerThanTheRoomLeft", Target::Memory, 64 * 1024, onNearlyFullDisk("koushin.pages", 16),
                   "に書き込めません (No space left on device)"},
        // Written in part before the disk is full: the reason is still the system's.
        Unwritable{"ReportLargerThanTheRoomLeft", Target::Report, 64 * 1024, onNearlyFullDisk("report.txt", 16),
                   "に書き込めません (No space left on device)"},
        Unwritable{"ListLargerThanTheRoomLeft", Target::List, 64 * 1024, onNearlyFullDisk("url.dat", 16),
                   "に書き込めません (No space left on device)"},
        // The list and the settings are only ever replaced whole: a folder that allows no new file
        // beside them refuses the save.
        Unwritable{"ListInFolderNotWritable", Target::List, 1, inFolderNotWritable("url.dat"), "を作成できません"},
        Unwritable{"SettingsInFolderNotWritable", Target::Settings, 1, inFolderNotWritable("koushin.ini"),
                   "を作成できません"},
        // A report is written in place there, but only into a file that exists and may be written.
        Unwritable{"NewReportInFolderNotWritable", Target::Report, 1, inFolderNotWritable("report.txt", 0644, false),
                   "を作成できません"},
        Unwritable{"ReadOnlyReportInFolderNotWritable", Target::Report, 1, inFolderNotWritable("report.txt", 0444),
                   "を作成できません"},
        Unwritable{"ReportInReadOnlyFolder", Target::Report, 1,
                   [](Place& place, const QByteArray& old, std::string& skip) {
                       QString path = QDir(place.path()).filePath("report.txt");
                       if (skip = place.mountTmpfs(64); skip.empty()) {
                           writeBytes(path, old);
                           skip = place.makeReadOnly();
                       }
                       return path;
                   },
                   "を作成できません"},
        Unwritable{"ReportUnderAFile", Target::Report, 1,
                   [](Place& place, const QByteArray&, std::string&) {
                       writeBytes(QDir(place.path()).filePath("file"), "not a folder\r\n");
                       return QDir(place.path()).filePath("file/report.txt");
                   },
                   "を作成できません"},
        Unwritable{"ReportInMissingFolder", Target::Report, 1,
                   [](Place& place, const QByteArray&, std::string&) {
                       return QDir(place.path()).filePath("missing/report.txt");
                   },
                   "を作成できません"},
        // A node of the device that is always full; not the machine's own /dev/full, which a save
        // as root would replace.
        Unwritable{"ReportOnFullDevice", Target::Report, 1,
                   [](Place& place, const QByteArray&, std::string& skip) {
                       QString path = QDir(place.path()).filePath("full");
                       if (mknod(path.toLocal8Bit().constData(), S_IFCHR | 0666, makedev(1, 7)) != 0) {
                           const std::string noNode = std::strerror(errno);
                           if (const std::string noBind = place.bindDevice(path, "/dev/full"); !noBind.empty())
                               skip = "cannot make a device node (" + noNode + ") nor bind one (" + noBind + ")";
                       }
                       return path;
                   },
                   ""}),
    [](const testing::TestParamInfo<Unwritable>& info) { return std::string(info.param.name); });

// ---- A report in a folder the user may not write ------------------------------------------------

// Publishing into a web server's folder: the report file is the user's, its folder is not.
TEST(ReportInFolderNotWritable, IsWrittenInPlace)
{
    QTemporaryDir dir;
    Place place(dir.filePath("place"));
    std::string skip;
    const QString path = inFolderNotWritable("report.txt")(place, "old report, longer than the new one\r\n", skip);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    const QStringList entriesBefore = entriesOf(place.path());

    LoopbackServer server;
    server.page("/a", "Sun, 06 Nov 1994 08:49:37 GMT");
    PageTable table;
    table.AddEntry("A", "http://a.example/", server.url("/a"));
    HttpClient http;
    const UpdateCheckResult result =
        runCheck({table, http, [] { return true; }, [&path] { return QString(path); }, {}, {}});
    EXPECT_EQ(result.kind, UpdateCheckResult::Kind::Completed) << result.error.toStdString();
    EXPECT_EQ(readBytes(path), "A,http://a.example/,06-Nov-1994 17:49:37\r\n");
    EXPECT_EQ(entriesOf(place.path()), entriesBefore);
}

// ---- Saves killed half-way ----------------------------------------------------------------------

TEST(KilledWhileSaving, EachFileIsOneWholeVersion)
{
    QTemporaryDir dir;
    QProcess versions;
    versions.start(QStringLiteral(KOUSHIN_SAVE_LOOP), {dir.path(), "versions"});
    ASSERT_TRUE(versions.waitForFinished(30000));
    ASSERT_EQ(versions.exitCode(), 0) << versions.readAllStandardError().toStdString();
    const QByteArray listA = readBytes(dir.filePath("url.A")), listB = readBytes(dir.filePath("url.B"));
    const QByteArray iniA = readBytes(dir.filePath("ini.A")), iniB = readBytes(dir.filePath("ini.B"));
    ASSERT_GT(listA.size(), 299 * 1000);
    ASSERT_NE(listA, listB);
    ASSERT_NE(iniA, iniB);

    std::mt19937 random(std::random_device{}());
    const QString list = dir.filePath("url.dat");
    const QString ini = dir.filePath("koushin.ini");
    int sawA = 0, sawB = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        QProcess loop;
        loop.start(QStringLiteral(KOUSHIN_SAVE_LOOP), {dir.path(), "loop"});
        ASSERT_TRUE(loop.waitForStarted(10000));
        // Once both files are saved, at a random moment of the saves that follow.
        while (!loop.canReadLine())
            ASSERT_TRUE(loop.waitForReadyRead(20000)) << loop.readAllStandardError().toStdString();
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 30000)(random)));
        ASSERT_EQ(::kill(static_cast<pid_t>(loop.processId()), SIGKILL), 0);
        ASSERT_TRUE(loop.waitForFinished(10000));
        ASSERT_EQ(loop.exitStatus(), QProcess::CrashExit) << loop.readAllStandardError().toStdString();

        const QByteArray listNow = readBytes(list);
        EXPECT_TRUE(listNow == listA || listNow == listB) << "list of " << listNow.size() << " bytes";
        sawA += listNow == listA;
        sawB += listNow == listB;
        const QByteArray iniNow = readBytes(ini);
        EXPECT_TRUE(iniNow == iniA || iniNow == iniB) << "settings of " << iniNow.size() << " bytes";
        if (testing::Test::HasFailure())
            break;
    }

    // Temporary files of interrupted saves may be left, under names of their own; the list read is
    // still exactly one version.
    QStringList leftovers = entriesOf(dir.path());
    for (const char* name : {"url.A", "url.B", "ini.A", "ini.B", "url.dat", "koushin.ini"})
        EXPECT_TRUE(leftovers.removeOne(QString::fromLatin1(name))) << name;
    for (const QString& name : leftovers)
        EXPECT_TRUE(name.startsWith("url.dat.") || name.startsWith("koushin.ini.")) << name.toStdString();
    PageTable loaded;
    loaded.LoadList(list);
    const QByteArray read = loaded.listFileBytes();
    EXPECT_TRUE(read == listA || read == listB);
    std::cout << "list found as version A " << sawA << " times, B " << sawB << " times; " << leftovers.size()
              << " temporary files left by the kills\n";
}

// ---- List files far beyond the usual ------------------------------------------------------------

QByteArray manyLines(int count)
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += "Title " + QByteArray::number(i) + ",t" + QByteArray::number(i) + ",http://a.example/" +
                 QByteArray::number(i) + ",http://a.example/" + QByteArray::number(i) + "/new\r\n";
    return bytes;
}

// A literal's bytes, NULs included.
template <std::size_t N>
QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

struct Extreme {
    const char* name;
    std::function<QByteArray()> bytes;
    std::function<void(const PageTable&)> check; // what the load gives
};

void PrintTo(const Extreme& c, std::ostream* os)
{
    *os << c.name;
}

class ExtremeList : public testing::TestWithParam<Extreme> {};

TEST_P(ExtremeList, LoadsWholeAndSavesBackByteForByte)
{
    const Extreme& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("url.dat");
    const QByteArray original = c.bytes();
    writeBytes(path, original);
    PageTable table;
    table.LoadList(path);
    c.check(table);
    const QString again = dir.filePath("again.dat");
    table.SaveList(again);
    EXPECT_EQ(readBytes(again), original);
    // And what was saved loads to the same table.
    PageTable reloaded;
    reloaded.LoadList(again);
    for (int r = 1; r <= PageTable::kEntryRows; ++r) {
        for (int column = 0; column < PageTable::kColumns; ++column)
            ASSERT_EQ(reloaded.Cell(column, r), table.Cell(column, r)) << "row " << r << ", column " << column;
    }
    EXPECT_EQ(reloaded.heldBackLines(), table.heldBackLines());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ExtremeList,
    testing::Values(Extreme{"TenThousandLines", [] { return manyLines(10000); },
                            [](const PageTable& table) {
                                EXPECT_EQ(table.Cell(C::Title, 1), "Title 1");
                                EXPECT_EQ(table.Cell(C::UpdateUrl, 299), "http://a.example/299/new");
                                ASSERT_EQ(table.heldBackLines().size(), 10000 - 299);
                                EXPECT_EQ(table.heldBackLines().first(),
                                          "Title 300,t300,http://a.example/300,http://a.example/300/new");
                                EXPECT_EQ(table.heldBackLines().last(),
                                          "Title 10000,t10000,http://a.example/10000,http://a.example/10000/new");
                                EXPECT_EQ(table.heldBackTitleless(), 0);
                            }},
                    Extreme{"HundredKiBFields",
                            [] {
                                const QByteArray long100k(100 * 1024, 'x');
                                return "T" + long100k + ",," + "http://a.example/" + long100k + ",http://a.example/" +
                                       long100k + "\r\nshort,,u,v\r\n";
                            },
                            [](const PageTable& table) {
                                EXPECT_EQ(table.Cell(C::Title, 1), u'T' + QString(100 * 1024, u'x'));
                                EXPECT_EQ(table.Cell(C::Url, 1).size(), 17 + 100 * 1024);
                                EXPECT_EQ(table.Cell(C::Title, 2), "short");
                            }},
                    Extreme{"NulBytes", [] { return raw("Ti\0tle,\0,u\0rl,http://a.example/\0\r\n\0,,u,v\r\n"); },
                            [](const PageTable& table) {
                                EXPECT_EQ(table.Cell(C::Title, 1), QString::fromUtf16(u"Ti\0tle", 6));
                                EXPECT_EQ(table.Cell(C::Updated, 1), QString(QChar(0)));
                                EXPECT_EQ(table.Cell(C::Url, 1), QString::fromUtf16(u"u\0rl", 4));
                                EXPECT_EQ(table.Cell(C::UpdateUrl, 1), QString::fromUtf16(u"http://a.example/\0", 18));
                                // A line whose title is a NUL is an entry like any other.
                                EXPECT_EQ(table.Cell(C::Title, 2), QString(QChar(0)));
                            }}),
    [](const testing::TestParamInfo<Extreme>& info) { return std::string(info.param.name); });

// 16 MiB is read, one byte more is not; a file whose size says nothing (as in /proc) is read to its end.
TEST(FileSizeLimit, SixteenMebibytesAndNotOneByteMore)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("url.dat");
    QByteArray bytes = manyLines(1);
    bytes += QByteArray(16 * 1024 * 1024 - bytes.size() - 2, 'x') + "\r\n"; // one long held-back line
    ASSERT_EQ(bytes.size(), 16 * 1024 * 1024);
    writeBytes(path, bytes);
    PageTable table;
    ASSERT_FALSE(errorOf([&] { table.LoadList(path); }));
    EXPECT_EQ(table.Cell(C::Title, 1), "Title 1");
    EXPECT_EQ(table.heldBackCount(), 1);

    writeBytes(path, bytes + "y");
    EXPECT_EQ(errorOf([&] { PageTable().LoadList(path); }),
              "ﾌｧｲﾙ " + path.toStdString() + " は大きすぎます。読み込めるのは 16 MB までです");

    const QByteArray status = readWholeFile("/proc/self/status");
    EXPECT_TRUE(status.startsWith("Name:")) << status.left(40).toStdString();
}

// A file that grows past the limit while it is read (another program writing it) is refused too, not
// taken at whatever size it reached. Another thread moves its size across the limit, back and forth,
// while it is read again and again.
TEST(FileSizeLimit, AFileGrowingPastItWhileReadIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("url.dat");
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kMaxFileBytes), 0);
    std::atomic<bool> stop = false;
    std::thread writer([&] {
        for (bool longer = true; !stop; longer = !longer)
            (void)::ftruncate(fd, longer ? kMaxFileBytes + 4096 : kMaxFileBytes);
    });
    int accepted = 0, tooLong = 0, refused = 0;
    const Stopwatch clock;
    while (clock.seconds() < 1.5 && tooLong == 0) {
        try {
            const QByteArray bytes = readWholeFile(path);
            ++accepted;
            tooLong += bytes.size() > kMaxFileBytes;
        } catch (const Error& e) {
            ++refused;
            ASSERT_TRUE(std::string(e.what()).find("大きすぎます") != std::string::npos) << e.what();
        }
    }
    stop = true;
    writer.join();
    ::close(fd);
    EXPECT_EQ(tooLong, 0) << accepted << " read, " << refused << " refused";
}

TEST(ExtremeListInvalid, ValidUpToTheLastLineStillLeavesTheTableAlone)
{
    QTemporaryDir dir;
    const QString good = dir.filePath("good.dat");
    writeBytes(good, "Kept,01-Jan-2001 09:00:00,http://a.example/,http://a.example/new\r\n,held,back,line\r\n");
    PageTable table;
    table.LoadList(good);
    table.SetCell(C::Mark, 1, "Update!");

    // Valid in neither the system code page nor CP932, but only at its very end.
    const QString path = dir.filePath("url.dat");
    writeBytes(path, manyLines(9999) + "Last\xff\xfe,,u,v\r\n");
    const std::optional<std::string> error = errorOf([&] { table.LoadList(path); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, "ﾌｧｲﾙ " + path.toStdString() + " の文字ｺｰﾄﾞを判別できません");
    EXPECT_EQ(table.Cell(C::Title, 1), "Kept");
    EXPECT_EQ(table.Cell(C::Mark, 1), "Update!");
    EXPECT_EQ(table.Cell(C::Title, 2), "");
    EXPECT_EQ(table.heldBackLines(), QStringList{",held,back,line"});
    table.SaveList(good);
    EXPECT_EQ(readBytes(good),
              "Kept,01-Jan-2001 09:00:00,http://a.example/,http://a.example/new\r\n,held,back,line\r\n");
}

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
