// Where a check may write its report: never on one of the program's own files, never on something
// that is no plain file, and never on a path from the Windows version.

#include "QtPrinters.h"
#include "TestSupport.h"

#include "check/ReportPath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace koushin::test {
namespace {

// The program's folder, with its three files and things a report path may meet.
class Folder {
public:
    // The folders come first, because the three files are written into app().
    Folder()
    {
        QDir().mkpath(app());
        QDir().mkpath(elsewhere());
        for (const char* name : {"url.dat", "koushin.ini", "koushin"})
            writeBytes(QDir(app()).filePath(name), "ours\r\n");
    }
    QString app() const { return dir.filePath("app"); }
    QString elsewhere() const { return dir.filePath("elsewhere"); }
    QString at(const QString& relative) const { return dir.filePath(relative); }
    // Built from ownFolder at the time of the call, so a case can change how the program names its
    // files while they still lie in app/.
    QStringList ownFiles() const
    {
        return {at(ownFolder + "/url.dat"), at(ownFolder + "/koushin.ini"), at(ownFolder + "/koushin")};
    }
    // Returns nothing because ASSERT_TRUE needs a void function. A failure ends only this helper,
    // and the case goes on. The target is stored as given and need not exist, which the dangling
    // and circular links rely on.
    void link(const QString& target, const QString& name) const
    {
        ASSERT_TRUE(QFile::link(target, at(name))) << name.toStdString();
    }

    // Declared before the socket, so it is destroyed after it: the server closes before the folder
    // is removed.
    QTemporaryDir dir;
    QString ownFolder = "app"; // the folder as the program names its own files
    QLocalServer socket;       // a socket file lives as long as its server listens
};

struct ReportCase {
    const char* name;
    // Takes the folder by non-const reference, since some cases change ownFolder or start the
    // socket's server.
    std::function<QString(Folder&)> prepare; // makes what the case needs; gives the path as typed
    // For example "app/report.txt" means that file under the temporary folder, and
    // "!出力先が指定されていません" means that exact error without the "!".
    std::string result; // the path returned, relative to the temporary folder; or the error, after "!"
};

void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReportPath : public testing::TestWithParam<ReportCase> {};

// Each case gets a fresh folder, lets prepare fill it, and hands the typed path to
// resolveReportPath with the program's folder and own files. The outcome is either the returned
// path or the message of the error thrown.
TEST_P(ReportPath, IsCheckedBeforeAnythingIsFetched)
{
    const ReportCase& c = GetParam();
    Folder folder;
    // Must run before ownFiles() is called below, because prepare may change ownFolder.
    const QString typed = c.prepare(folder);
    QString got;
    // The lambda stores the result in got by reference, while errorOf gives the message if the
    // call throws. After an error got stays empty.
    const std::optional<std::string> error =
        errorOf([&] { got = resolveReportPath(typed, folder.app(), folder.ownFiles()); });
    // "{dir}" stands for the temporary folder, which the table cannot know.
    QString want = QString::fromStdString(c.result).replace("{dir}", folder.dir.path());
    if (want.startsWith(u'!')) {
        // Fatal, because the next line reads the optional.
        ASSERT_TRUE(error) << "accepted, giving " << got.toStdString();
        EXPECT_EQ(*error, want.mid(1).toStdString());
    } else {
        ASSERT_FALSE(error) << *error;
        // at() turns the relative result into a full path, so the returned path must be absolute
        // even where a relative one was typed.
        EXPECT_EQ(got, folder.at(want));
    }
}

// Makes a prepare function that changes nothing in the folder and just returns the text with
// "{dir}" filled in. It keeps only the pointer, which is enough for the string literals in the
// table.
auto typed(const char* path)
{
    return [path](Folder& folder) { return QString::fromUtf8(path).replace("{dir}", folder.dir.path()); };
}

// The link is always elsewhere/report.txt, so these cases differ only in the target, which is
// relative to the temporary folder. The target is made absolute, as a relative link would be read
// from the link's own folder.
auto linkTo(const char* target)
{
    return [target](Folder& folder) {
        folder.link(folder.at(target), "elsewhere/report.txt");
        return folder.at("elsewhere/report.txt");
    };
}

// The accepted cases show that the path comes back cleaned but with its links unresolved:
// "out/../report.txt" gives app/report.txt although there is no folder out. In the refusals a path
// reached through a link is followed by its target in brackets. A Windows path is recognised by
// its start, a letter and a colon or two backslashes, so "d:report.txt" is refused and "a:b.txt"
// inside a folder is accepted.
INSTANTIATE_TEST_SUITE_P(
    Reports, ReportPath,
    testing::Values(
        ReportCase{"NewFile", typed("{dir}/elsewhere/report.txt"), "elsewhere/report.txt"},
        ReportCase{"ExistingFile",
                   [](Folder& f) {
                       // A report from an earlier check is no obstacle: the path is accepted just
                       // like a new one.
                       writeBytes(f.at("elsewhere/report.txt"), "old report\r\n");
                       return f.at("elsewhere/report.txt");
                   },
                   "elsewhere/report.txt"},
        ReportCase{"RelativeToTheProgramsFolder", typed("out/../report.txt"), "app/report.txt"},
        ReportCase{"LinkToAnOrdinaryFileIsWrittenThroughTheLink",
                   [](Folder& f) {
                       // The expected result is the link's own path, not real.txt, so the link
                       // stays in place when the report is written.
                       writeBytes(f.at("elsewhere/real.txt"), "");
                       f.link(f.at("elsewhere/real.txt"), "elsewhere/report.txt");
                       return f.at("elsewhere/report.txt");
                   },
                   "elsewhere/report.txt"},
        ReportCase{"TheList", typed("{dir}/app/url.dat"),
                   "!出力先 {dir}/app/url.dat はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ {dir}/app/url.dat "
                   "です。別のﾌｧｲﾙを選んでください"},
        ReportCase{"TheListRelative", typed("./url.dat"),
                   "!出力先 {dir}/app/url.dat はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ {dir}/app/url.dat "
                   "です。別のﾌｧｲﾙを選んでください"},
        ReportCase{"TheSettings", typed("{dir}/app/koushin.ini"),
                   "!出力先 {dir}/app/koushin.ini はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ {dir}/app/koushin.ini です。"
                   "別のﾌｧｲﾙを選んでください"},
        ReportCase{"TheProgram", typed("koushin"),
                   "!出力先 {dir}/app/koushin はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ {dir}/app/koushin "
                   "です。別のﾌｧｲﾙを選んでください"},
        ReportCase{"LinkToTheList", linkTo("app/url.dat"),
                   "!出力先 {dir}/elsewhere/report.txt ({dir}/app/url.dat へのﾘﾝｸ) はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ "
                   "{dir}/app/url.dat です。別のﾌｧｲﾙを選んでください"},
        ReportCase{"LinkToTheSettings", linkTo("app/koushin.ini"),
                   "!出力先 {dir}/elsewhere/report.txt ({dir}/app/koushin.ini へのﾘﾝｸ) はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ "
                   "{dir}/app/koushin.ini です。別のﾌｧｲﾙを選んでください"},
        ReportCase{"LinkToTheProgram", linkTo("app/koushin"),
                   "!出力先 {dir}/elsewhere/report.txt ({dir}/app/koushin へのﾘﾝｸ) はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ "
                   "{dir}/app/koushin です。別のﾌｧｲﾙを選んでください"},
        ReportCase{"ThroughALinkedFolder",
                   [](Folder& f) {
                       // The last part of the path is no link here, only a folder on the way is,
                       // so looking at the file alone would not reveal the list.
                       f.link(f.app(), "elsewhere/app-link");
                       return f.at("elsewhere/app-link/url.dat");
                   },
                   "!出力先 {dir}/elsewhere/app-link/url.dat ({dir}/app/url.dat へのﾘﾝｸ) はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ "
                   "{dir}/app/url.dat です。別のﾌｧｲﾙを選んでください"},
        ReportCase{"ThroughALinkedFolderBeforeTheListExists",
                   [](Folder& f) {
                       // With the list gone, the full path can't be resolved as an existing file.
                       // The folder's link still has to be followed and the missing name added to
                       // it, giving app/url.dat.
                       QFile::remove(f.at("app/url.dat"));
                       f.link(f.app(), "elsewhere/app-link");
                       return f.at("elsewhere/app-link/url.dat");
                   },
                   "!出力先 {dir}/elsewhere/app-link/url.dat ({dir}/app/url.dat へのﾘﾝｸ) はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ "
                   "{dir}/app/url.dat です。別のﾌｧｲﾙを選んでください"},
        ReportCase{"TheListViaTheOwnFilesLink",
                   [](Folder& f) {
                       // The program was started through a linked folder: its own paths hold the link.
                       f.link(f.app(), "app-link");
                       // The own files are now app-link/url.dat and so on, while the typed path
                       // goes through app. The two texts differ but mean one file, and the message
                       // shows each in its own spelling.
                       f.ownFolder = "app-link";
                       return f.at("app/url.dat");
                   },
                   "!出力先 {dir}/app/url.dat はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ {dir}/app-link/url.dat です。"
                   "別のﾌｧｲﾙを選んでください"},
        ReportCase{"AFolder", typed("{dir}/elsewhere"), "!出力先 {dir}/elsewhere はﾌｫﾙﾀﾞです。ﾌｧｲﾙを選んでください"},
        // Written as a folder, whether or not there is one yet.
        ReportCase{"EndingInASeparator", typed("new/"), "!出力先 {dir}/app/new/ はﾌｫﾙﾀﾞです。ﾌｧｲﾙを選んでください"},
        ReportCase{"AFolderEndingInASeparator", typed("{dir}/elsewhere/"),
                   "!出力先 {dir}/elsewhere/ はﾌｫﾙﾀﾞです。ﾌｧｲﾙを選んでください"},
        ReportCase{"EndingInDot", typed("new/."), "!出力先 {dir}/app/new/ はﾌｫﾙﾀﾞです。ﾌｧｲﾙを選んでください"},
        ReportCase{"EndingInDotDot", typed("new/.."), "!出力先 {dir}/app/ はﾌｫﾙﾀﾞです。ﾌｧｲﾙを選んでください"},
        ReportCase{"TheRoot", typed("/"), "!出力先 / はﾌｫﾙﾀﾞです。ﾌｧｲﾙを選んでください"},
        ReportCase{"LinkToAFolder", linkTo("elsewhere"),
                   "!出力先 {dir}/elsewhere/report.txt ({dir}/elsewhere へのﾘﾝｸ) はﾌｫﾙﾀﾞです。ﾌｧｲﾙを選んでください"},
        ReportCase{"AFifo",
                   [](Folder& f) {
                       // Opening a named pipe for writing waits until somebody reads it, so it has
                       // to be recognised by its type, without being opened.
                       EXPECT_EQ(mkfifo(f.at("elsewhere/fifo").toLocal8Bit().constData(), 0644), 0);
                       return f.at("elsewhere/fifo");
                   },
                   "!出力先 {dir}/elsewhere/fifo は名前付きﾊﾟｲﾌﾟです。通常のﾌｧｲﾙを選んでください"},
        ReportCase{"LinkToAFifo",
                   [](Folder& f) {
                       EXPECT_EQ(mkfifo(f.at("elsewhere/fifo").toLocal8Bit().constData(), 0644), 0);
                       // The type that counts is that of the link's target, and the message names
                       // both paths.
                       f.link(f.at("elsewhere/fifo"), "elsewhere/report.txt");
                       return f.at("elsewhere/report.txt");
                   },
                   "!出力先 {dir}/elsewhere/report.txt ({dir}/elsewhere/fifo へのﾘﾝｸ) は名前付きﾊﾟｲﾌﾟです。"
                   "通常のﾌｧｲﾙを選んでください"},
        ReportCase{"ASocket",
                   [](Folder& f) {
                       f.socket.setSocketOptions(QLocalServer::UserAccessOption);
                       // Listening on a full path creates the socket file at that place. The
                       // server belongs to the folder object, so the file is still there when the
                       // path is checked.
                       EXPECT_TRUE(f.socket.listen(f.at("elsewhere/socket")));
                       return f.at("elsewhere/socket");
                   },
                   "!出力先 {dir}/elsewhere/socket はｿｹｯﾄです。通常のﾌｧｲﾙを選んでください"},
        ReportCase{"LinksInACircle",
                   [](Folder& f) {
                       // This link points to nothing until the next line makes b, which points
                       // back to a. Following either one then never reaches a file.
                       f.link(f.at("elsewhere/b"), "elsewhere/a");
                       f.link(f.at("elsewhere/a"), "elsewhere/b");
                       return f.at("elsewhere/a");
                   },
                   "!出力先 {dir}/elsewhere/a のﾘﾝｸをたどれません (ﾘﾝｸが循環しています)"},
        ReportCase{"LinkToNothingYet", linkTo("elsewhere/new.txt"), "elsewhere/report.txt"},
        ReportCase{"LinkToTheListBeforeItExists",
                   [](Folder& f) {
                       // The link now points to a missing file, as in LinkToNothingYet, which is
                       // accepted. This one is refused because the missing file is the list:
                       // writing through the link would create it with the report's contents.
                       QFile::remove(f.at("app/url.dat"));
                       f.link(f.at("app/url.dat"), "elsewhere/report.txt");
                       return f.at("elsewhere/report.txt");
                   },
                   "!出力先 {dir}/elsewhere/report.txt ({dir}/app/url.dat へのﾘﾝｸ) はこのﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ "
                   "{dir}/app/url.dat です。別のﾌｧｲﾙを選んでください"},
        ReportCase{"WindowsDrivePath", typed("C:\\koushin\\report.txt"),
                   "!出力先 C:\\koushin\\report.txt は Windows "
                   "のﾊﾟｽです。出力先のﾌｧｲﾙを「参照」で選び直してください"},
        ReportCase{"WindowsDriveRelative", typed("d:report.txt"),
                   "!出力先 d:report.txt は Windows のﾊﾟｽです。出力先のﾌｧｲﾙを「参照」で選び直してください"},
        ReportCase{"WindowsShare", typed("\\\\server\\share\\report.txt"),
                   "!出力先 \\\\server\\share\\report.txt は Windows "
                   "のﾊﾟｽです。出力先のﾌｧｲﾙを「参照」で選び直してください"},
        ReportCase{"ColonLaterIsAnOrdinaryName", typed("{dir}/elsewhere/a:b.txt"), "elsewhere/a:b.txt"},
        ReportCase{"Empty", typed(""), "!出力先が指定されていません"}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace koushin::test

// The test brings its own main, so that the application object exists before the first test and
// until the last one has ended.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the socket's server needs one
    // Takes GoogleTest's own options, such as a filter, out of argv and has to come before
    // RUN_ALL_TESTS.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
