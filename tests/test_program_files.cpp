// Where the files live: beside the program, or in the user's config folder when the program lies in a
// folder named bin; the folder made on first need; the real program run from such a folder.

#include "NginxServer.h"
#include "QtPrinters.h"
#include "TestSupport.h"

#include "app/ProgramFiles.h"
#include "check/ReportPath.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koushin::test {
namespace {

// Sets (or, with nullptr, removes) an environment variable for one test.
class ScopedEnvironment {
public:
    // The old value and the had_ flag are taken in the initialiser list, before the body changes
    // the variable. Only the pointer to the name is kept, so the name must outlive the object, as
    // a string literal does.
    ScopedEnvironment(const char* name, const char* value)
        : name_(name), old_(qgetenv(name)), had_(qEnvironmentVariableIsSet(name))
    {
        // An empty string is still set, as an empty variable. Only nullptr removes it, and the
        // table below needs both cases.
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnvironment()
    {
        // qgetenv gives an empty array both for an unset variable and for an empty one, so had_
        // decides whether to put a value back or to remove the variable again.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    QByteArray old_;
    bool had_;
};

struct Location {
    const char* name;
    const char* executable;
    const char* configHome; // XDG_CONFIG_HOME, nullptr when unset
    const char* filesDir;   // "{passwd}" stands for the user's home in the user database
    const char* iniName;
    const char* home = "/home/u"; // HOME, nullptr when unset
};

// The user's home as the user database has it, read here without the program's code.
QString passwdHome()
{
    const struct passwd* entry = ::getpwuid(::getuid());
    return entry ? QFile::decodeName(entry->pw_dir) : QString();
}

// GoogleTest finds this by the argument's type and prints the case's name instead of the raw bytes
// of the struct.
void PrintTo(const Location& c, std::ostream* os)
{
    *os << c.name;
}

class FilesLocation : public testing::TestWithParam<Location> {};

TEST_P(FilesLocation, BesideTheProgramUnlessItsFolderIsBin)
{
    const Location& c = GetParam();
    const ScopedEnvironment home("HOME", c.home);
    const ScopedEnvironment config("XDG_CONFIG_HOME", c.configHome);
    const ProgramFiles files = ProgramFilesOf(c.executable);
    ASSERT_FALSE(passwdHome().isEmpty());
    const QString dir = QDir::cleanPath(QString::fromUtf8(c.filesDir).replace("{passwd}", passwdHome())) + u'/';
    EXPECT_EQ(files.filesDir, dir);
    EXPECT_EQ(files.iniPath, dir + c.iniName);
    EXPECT_EQ(files.listPath, dir + "url.dat");
    EXPECT_EQ(files.lockPath, dir + "koushin.lock");
    EXPECT_EQ(files.seenPath, dir + "koushin.seen");
    EXPECT_EQ(files.textsPath, dir + "koushin.texts");
    EXPECT_EQ(files.unattendedLockPath, dir + "koushin.unattended.lock");
    EXPECT_EQ(files.program, c.executable);
    // None of them can be the report, however it is named; a file beside them can.
    for (const QString& own : {files.listPath, files.iniPath, files.program, files.lockPath, files.seenPath,
                               files.pagesPath, files.textsPath, files.unattendedLockPath}) {
        QStringList names = {own};
        if (QFileInfo(own).absolutePath() + u'/' == dir) // in the files' folder: by its name too
            names << QFileInfo(own).fileName() << "./" + QFileInfo(own).fileName();
        for (const QString& typed : names) {
            const std::optional<std::string> refused =
                errorOf([&] { resolveReportPath(typed, files.filesDir, files.own()); });
            EXPECT_TRUE(refused && contains(*refused, "このﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ")) << typed.toStdString();
        }
    }
    EXPECT_EQ(resolveReportPath(QStringLiteral("report.txt"), files.filesDir, files.own()), dir + "report.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Rule, FilesLocation,
    testing::Values(
        Location{"OwnFolder", "/home/u/koushin/koushin", "/cfg", "/home/u/koushin/", "koushin.ini"},
        Location{"RunFolder", "/src/koushin/run/koushin", nullptr, "/src/koushin/run/", "koushin.ini"},
        Location{"UsrBin", "/usr/bin/koushin", "/cfg", "/cfg/koushin/", "koushin.ini"},
        Location{"LocalBinDefaultConfig", "/home/u/.local/bin/koushin", nullptr, "/home/u/.config/koushin/",
                 "koushin.ini"},
        Location{"EmptyConfigHome", "/usr/local/bin/koushin", "", "/home/u/.config/koushin/", "koushin.ini"},
        // A relative XDG_CONFIG_HOME is no place at all, as the XDG rules say.
        Location{"RelativeConfigHome", "/usr/bin/koushin", "cfg", "/home/u/.config/koushin/", "koushin.ini"},
        Location{"ConfigHomeWithSlash", "/usr/bin/koushin", "/cfg/", "/cfg/koushin/", "koushin.ini"},
        Location{"OtherNameInBin", "/usr/bin/Koushin.exe", "/cfg", "/cfg/koushin/", "Koushin.ini"},
        Location{"Sbin", "/usr/sbin/koushin", "/cfg", "/usr/sbin/", "koushin.ini"},
        Location{"CapitalBin", "/opt/Bin/koushin", "/cfg", "/opt/Bin/", "koushin.ini"},
        Location{"BinFurtherUp", "/opt/bin/k/koushin", "/cfg", "/opt/bin/k/", "koushin.ini"},
        // A timer or cron may give no HOME, or one that is no place: the user database says where home is.
        Location{"NoHome", "/usr/bin/koushin", nullptr, "{passwd}/.config/koushin/", "koushin.ini", nullptr},
        Location{"EmptyHome", "/usr/bin/koushin", nullptr, "{passwd}/.config/koushin/", "koushin.ini", ""},
        Location{"RelativeHome", "/usr/bin/koushin", nullptr, "{passwd}/.config/koushin/", "koushin.ini", "home/u"},
        Location{"DotHome", "/usr/bin/koushin", "cfg", "{passwd}/.config/koushin/", "koushin.ini", "."},
        Location{"NoHomeButConfigHome", "/usr/bin/koushin", "/cfg", "/cfg/koushin/", "koushin.ini", nullptr},
        Location{"NoHomeBesideTheProgram", "/opt/k/koushin", nullptr, "/opt/k/", "koushin.ini", nullptr}),
    [](const testing::TestParamInfo<Location>& info) { return std::string(info.param.name); });

mode_t modeOf(const QString& path)
{
    struct stat st {};
    // A fatal assertion can't be used in a function that returns a value. When stat fails, the
    // zeroed struct yields mode 0, which matches neither mode expected below.
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky, so a folder of mode 040700 compares as 0700.
    return st.st_mode & 07777;
}

TEST(FilesFolder, MadeOnlyForTheUserWithEveryFolderMissingOnTheWay)
{
    QTemporaryDir root;
    ProgramFiles files;
    files.filesDir = root.filePath("home/.config/koushin/");
    CreateFilesDir(files);
    // The parents are checked too, since a folder made on the way could otherwise get wider rights
    // than the last one.
    for (const char* made : {"home", "home/.config", "home/.config/koushin"})
        EXPECT_EQ(modeOf(root.filePath(made)), 0700u) << made;

    // A folder that is there already is left as the user made it.
    ASSERT_EQ(::chmod(QFile::encodeName(root.filePath("home/.config/koushin")).constData(), 0755), 0);
    // 0755 differs from the 0700 of a newly made folder, so a second call that reset the mode
    // would show here.
    CreateFilesDir(files);
    EXPECT_EQ(modeOf(root.filePath("home/.config/koushin")), 0755u);
}

TEST(FilesFolder, AFileInTheWayIsNamed)
{
    QTemporaryDir root;
    writeBytes(root.filePath("config"), "not a folder");
    // The plain file stands once as the parent of the wanted folder and once in the place of the
    // folder itself.
    for (const QString& dir : {root.filePath("config/koushin/"), root.filePath("config/")}) {
        ProgramFiles files;
        files.filesDir = dir;
        const auto error = errorOf([&] { CreateFilesDir(files); });
        ASSERT_TRUE(error) << dir.toStdString();
        // cleanPath drops the trailing slash, so "config/" appears in the message as "config".
        EXPECT_TRUE(contains(*error, "ﾌｫﾙﾀﾞ " + QDir::cleanPath(dir).toStdString() + " を作成できません")) << *error;
    }
}

QByteArray settings(bool checked, const QString& path)
{
    return "[Main]\r\nPATH=" + path.toUtf8() + "\r\nCHECKED=" + (checked ? "1" : "0") + "\r\n";
}

// The real program in <temp>/bin, with a home of its own.
class InstalledInBin : public testing::Test {
protected:
    // The empty XDG_CONFIG_HOME makes the program fall back to .config under HOME, whatever the
    // test's own environment holds. With HOME inside the temporary folder, the user's real
    // settings stay out of the test.
    InstalledInBin()
    {
        program.environment.insert("HOME", program.path("home"));
        program.environment.insert("XDG_CONFIG_HOME", "");
    }
    // Without a name this is the folder itself, with its trailing slash.
    QString files(const QString& name = QString()) const { return program.path("home/.config/koushin/") + name; }
    QStringList besideTheProgram() const
    {
        // Hidden entries are listed as well, so a dot file left beside the program would be
        // noticed.
        return QDir(program.path("bin")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }

    InstalledProgram program{"bin"};
};

TEST_F(InstalledInBin, UnattendedRunUsesTheConfigFolder)
{
    // No settings yet: the message names the file where it would be.
    InstalledProgram::Run run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.standardError.contains(files("koushin.ini").toUtf8())) << run.standardError.toStdString();
    EXPECT_FALSE(QFileInfo::exists(files())); // only reading: nothing made

    NginxServer nginx;
    nginx.serve("a.html", "page a", 784111777); // 06-Nov-1994 17:49:37 in Japan
    const QByteArray url = nginx.url("a.html").toUtf8();
    // The first run made no folder, so the test has to make it before writing the list and the
    // settings.
    ASSERT_TRUE(QDir().mkpath(files()));
    writeBytes(files("url.dat"), "A,," + url + "," + url + "\r\n");
    writeBytes(files("koushin.ini"), settings(true, "report.txt")); // relative: beside the settings
    run = program.run({"/s"});
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(readBytes(files("report.txt")), "A," + url + ",06-Nov-1994 17:49:37\r\n");
    // Neither run may leave a report, lock or other file next to the program.
    EXPECT_EQ(besideTheProgram(), QStringList{"koushin"});
}

TEST_F(InstalledInBin, HelpNamesTheConfigFolder)
{
    // No folder or settings exist at this point, so the help text has to work out the path without
    // them.
    const InstalledProgram::Run run = program.run({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.standardOutput.contains("koushin.ini と一覧 url.dat は " + files().toUtf8() + " にあります"))
        << run.standardOutput.toStdString();
}

// Without a HOME that is a place, the real program's folder is in the home the user database gives,
// wherever it is started from; only --help is run, so nothing there is read or made.
TEST(InstalledInBinWithoutHome, TheUserDatabaseGivesTheHome)
{
    InstalledProgram program{"bin"};
    QTemporaryDir workingFolder;
    ASSERT_FALSE(passwdHome().isEmpty());
    const QString passwd = QDir::cleanPath(passwdHome() + "/.config");
    struct Case {
        const char* name;
        const char* home; // nullptr: unset
        const char* configHome;
        QString filesDir;
    } const cases[] = {
        {"unset", nullptr, nullptr, passwd + "/koushin/"},
        {"empty", "", nullptr, passwd + "/koushin/"},
        {"relative", "home", nullptr, passwd + "/koushin/"},
        {"relative, and a relative config home", "home", "cfg", passwd + "/koushin/"},
        {"unset, and a config home", nullptr, "/cfg", "/cfg/koushin/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnvironment home("HOME", c.home);
        const ScopedEnvironment config("XDG_CONFIG_HOME", c.configHome);
        InstalledProgram::Options options;
        options.workingDirectory = workingFolder.path();
        const InstalledProgram::Run run = program.run({"--help"}, options);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.standardOutput.contains("koushin.ini と一覧 url.dat は " + c.filesDir.toUtf8() + " にあります"))
            << run.standardOutput.toStdString();
    }
    EXPECT_EQ(QDir(workingFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList());
}

} // namespace
} // namespace koushin::test
