// The main window under the offscreen platform: start-up, the check, saving and the window's commands.

#include "FocusKeys.h"
#include "Http2Server.h"
#include "LoopbackServer.h"
#include "QtPrinters.h"
#include "RecordingMessages.h"
#include "TestCertificate.h"
#include "TestSupport.h"
#include "WindowParts.h"

#include "check/WebAddress.h"
#include "ui/ColumnFit.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/PageDialog.h"
#include "ui/PageGrid.h"
#include "ui/UiFont.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSessionManager>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <curl/curl.h>

#include <functional>
#include <optional>

namespace koushin::test {
namespace {

using C = PageTable::Column;

// Last-Modified values as a server sends them, in GMT. The table shows them in Japanese time, nine
// hours later: 08:49:37 becomes 17:49:37 on the same day.
const QByteArray kNov1994 = "Sun, 06 Nov 1994 08:49:37 GMT"; // 06-Nov-1994 17:49:37 in Japan
// Nine hours later is another day, month and year, so a conversion that shifted just the hour
// would show up.
const QByteArray kDec1999 = "Fri, 31 Dec 1999 20:00:00 GMT"; // 01-Jan-2000 05:00:00

// Each test gets a folder, a message recorder and a server of its own. A window made by start()
// refers to the recorder, so it must be destroyed before these members; a local in the test body
// or a member of a derived class is.
class MainWindowTest : public testing::Test {
protected:
    QTemporaryDir dir;
    RecordingMessages messages;
    LoopbackServer server;

    QString path(const QString& name) const { return dir.filePath(name); }
    QString iniPath() const { return path("koushin.ini"); }
    QString listPath() const { return path("url.dat"); }
    QString reportPath() const { return path("report.txt"); }

    // The window derives its settings and list paths from the program path given here, so both
    // files land in the test's folder. Boxes go to the recorder and so do not block the test.
    std::unique_ptr<MainWindow> start() { return std::make_unique<MainWindow>(messages, path("koushin")); }
    void writeSettings(bool checked, const QString& report)
    {
        writeBytes(iniPath(), "[Main]\r\nPATH=" + report.toUtf8() + "\r\nCHECKED=" + (checked ? "1" : "0") + "\r\n");
    }
    // Runs a check as the menu does and waits for its end, boxes included.
    static std::optional<UpdateCheckResult::Kind> check(MainWindow& form, int timeoutMilliseconds = 10000)
    {
        // checkUpdates() returns before the answers are in, so the result can be read only after
        // the wait.
        form.checkUpdates();
        return waitForCheck(form, timeoutMilliseconds);
    }
    // How the check ended, or nothing when it has not ended in time; callers ASSERT on it, so that a
    // check that never ends stops the test there rather than run on into what it left behind.
    static std::optional<UpdateCheckResult::Kind> waitForCheck(MainWindow& form, int timeoutMilliseconds = 10000)
    {
        // qWaitFor runs the event loop between its looks at the condition. Window and test server
        // both need that loop: a plain sleep here would stop the check.
        if (!QTest::qWaitFor([&] { return !form.checking(); }, timeoutMilliseconds))
            return std::nullopt;
        return form.lastCheck().kind;
    }
    // Page and update page get the same address. Tests that must tell the two apart write their
    // lines by hand.
    QByteArray line(const QString& title, const QString& updated, const QString& urlPath)
    {
        return (title + ',' + updated + ',' + server.url(urlPath) + ',' + server.url(urlPath) + "\r\n").toUtf8();
    }
};

// Neither file exists at the start. Row 0 holds the headings and entries begin at row 1, which is
// empty here; the close then writes default settings and an empty list without a box.
TEST_F(MainWindowTest, FirstStartHasAnEmptyTableAndCreatesBothFilesOnClose)
{
    auto form = start();
    EXPECT_EQ(form->table().Cell(C::Title, 0), "ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ");
    EXPECT_EQ(form->table().Cell(C::UpdateUrl, 0), "更新ページURL");
    EXPECT_EQ(form->table().Cell(C::Title, 1), "");
    EXPECT_FALSE(reportCheckBox(form)->isChecked());
    EXPECT_FALSE(reportPathEdit(form)->isEnabled());
    EXPECT_FALSE(browseButton(form)->isEnabled());
    EXPECT_EQ(form->files().listPath, listPath());
    EXPECT_EQ(form->files().iniPath, iniPath());

    form->show();
    EXPECT_TRUE(form->close());
    EXPECT_EQ(readBytes(iniPath()), "[Main]\r\nPATH=\r\nCHECKED=0\r\n");
    // readBytes gives "<missing>" for a file that is not there, as the tables further down rely
    // on, so the empty result proves that the list file was made.
    EXPECT_EQ(readBytes(listPath()), "");
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
}

// Covers the three outcomes of a check in one run: A has no time yet, B's stored time equals the
// server's, and C's stored text differs from it.
TEST_F(MainWindowTest, CheckRecordsTimesAndMarksAndWritesTheReport)
{
    server.page("/a", kNov1994);
    server.page("/b", kDec1999);
    server.page("/c", kNov1994);
    writeSettings(true, reportPath());
    // C's page address has no server behind it. The row can succeed only if the check asks for the
    // update address.
    writeBytes(listPath(), line("A", "", "/a") + line("B", "01-Jan-2000 05:00:00", "/b") + "C,old,http://c.example/," +
                               server.url("/c").toUtf8() + "\r\n");
    auto form = start();
    ASSERT_EQ(form->table().Cell(C::Title, 3), "C");
    EXPECT_TRUE(reportPathEdit(form)->isEnabled());
    form->table().SetCell(C::Mark, 2, "Update!"); // from an earlier run

    form->checkUpdates();
    ASSERT_EQ(waitForCheck(*form), UpdateCheckResult::Kind::Completed);
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"});
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "Update!"); // first check of a page
    EXPECT_EQ(form->table().Cell(C::Updated, 1), "06-Nov-1994 17:49:37");
    EXPECT_EQ(form->table().Cell(C::Mark, 2), ""); // unchanged: the old mark goes
    EXPECT_EQ(form->table().Cell(C::Mark, 3), "Update!");
    // The report gives title, page address and new time. It lists the unchanged row B too, and for
    // C it shows the page address and not the one that was asked.
    EXPECT_EQ(readBytes(reportPath()), "A," + server.url("/a").toUtf8() +
                                           ",06-Nov-1994 17:49:37\r\n"
                                           "B," +
                                           server.url("/b").toUtf8() +
                                           ",01-Jan-2000 05:00:00\r\n"
                                           "C,http://c.example/,06-Nov-1994 17:49:37\r\n");
    for (const QString& request : server.requests)
        EXPECT_TRUE(request.startsWith("GET /") && request.endsWith(" HTTP/1.1")) << request.toStdString();
    // One request for each row, so nothing was retried or fetched twice.
    EXPECT_EQ(server.requests.size(), 3);
    EXPECT_FALSE(statusLabel(form)->isVisible());

    // The times reach the list file when the window closes.
    form->show();
    ASSERT_TRUE(form->close());
    EXPECT_TRUE(readBytes(listPath()).startsWith("A,06-Nov-1994 17:49:37,"));
}

// A failure stops the run at its row. What came before is kept, rows from there on keep their
// times and marks, and the old report is not replaced.
TEST_F(MainWindowTest, AFailedFetchKeepsTheFailingRowAndTheRestAsTheyWere)
{
    server.page("/a", kNov1994);
    server.respond("/b", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n"); // no Last-Modified
    server.page("/c", kNov1994);
    writeSettings(true, reportPath());
    writeBytes(reportPath(), "old report\r\n");
    // "t" is no real time. It stands in the rows that must stay as they were, so any write to them
    // would show.
    writeBytes(listPath(), line("A", "", "/a") + line("B", "t", "/b") + line("C", "t", "/c"));
    auto form = start();
    form->table().SetCell(C::Mark, 3, "Update!");

    ASSERT_EQ(check(*form), UpdateCheckResult::Kind::Failed);
    // The message names the row, the title, the address and the server's status line, so the user
    // can find the entry.
    EXPECT_EQ(messages.shown, QStringList{"error: 2 行目「B」: " + server.url("/b") +
                                          " の応答: ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.0 404 Not Found)"});
    EXPECT_EQ(pageGrid(form)->selectedRow(), 2); // the failing row is shown
    EXPECT_EQ(form->table().Cell(C::Updated, 1), "06-Nov-1994 17:49:37");
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "Update!");
    EXPECT_EQ(form->table().Cell(C::Updated, 2), "t");
    EXPECT_EQ(form->table().Cell(C::Updated, 3), "t");
    EXPECT_EQ(form->table().Cell(C::Mark, 3), "Update!");
    EXPECT_EQ(readBytes(reportPath()), "old report\r\n");
    // Row 3 may have been asked for before row 2's answer was read, but nothing of it is used.
    EXPECT_GE(server.requests.size(), 2);

    // The window stays usable: the next run starts again from row 1.
    server.page("/b", kDec1999);
    messages.shown.clear();
    // A full second run, now that /b answers with a date.
    ASSERT_EQ(check(*form), UpdateCheckResult::Kind::Completed);
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"});
    // The failed run had already stored row 1's time, so this time the row counts as unchanged and
    // its mark goes. This shows both that the time was kept and that the run began at row 1.
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "");
}

// With the option on, a row that fails is marked and the run goes on, where the test before saw it
// stop.
TEST_F(MainWindowTest, KeepingGoingIsTurnedOnFromTheMenuAndMarksWhatFailed)
{
    server.page("/a", kNov1994);
    server.respond("/b", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n"); // no Last-Modified
    server.page("/c", kNov1994);
    writeSettings(true, reportPath());
    const QByteArray settings = readBytes(iniPath());
    writeBytes(listPath(), line("A", "", "/a") + line("B", "t", "/b") + line("C", "", "/c"));

    // Off unless turned on, and not written while off.
    auto form = start();
    EXPECT_FALSE(keepGoingAction(form)->isChecked());
    form->show();
    ASSERT_TRUE(form->close());
    // An option that is off leaves no KEEPGOING line, so the settings file of someone who does not
    // use it stays byte for byte the same.
    EXPECT_EQ(readBytes(iniPath()), settings);

    // The new window is built before the assignment destroys the closed one, so for a moment two
    // window objects exist on the same folder.
    form = start();
    keepGoingAction(form)->trigger();
    // The run counts as completed even though row 2 failed. The failure is told in the closing box
    // and not in an error of its own.
    ASSERT_EQ(check(*form), UpdateCheckResult::Kind::Completed);
    EXPECT_EQ(messages.shown,
              QStringList{"info: 更新日時を取得しました\n取得できなかったﾍﾟｰｼﾞ (1 件):\n2 行目「B」: " +
                          server.url("/b") + " の応答: ｻｰﾊﾞｰがﾍﾟｰｼﾞを返しませんでした (HTTP/1.0 404 Not Found)"});
    EXPECT_EQ(form->table().Cell(C::Mark, 2), "ｴﾗｰ");
    EXPECT_EQ(form->table().Cell(C::Updated, 2), "t");
    EXPECT_EQ(form->table().Cell(C::Mark, 3), "Update!");
    // A and C had no time and count as updated, which gives 2 of 3. The failed row is counted
    // apart.
    EXPECT_TRUE(statusLabel(form)->text().endsWith("更新 2 件 / 3 件  ｴﾗｰ 1 件"))
        << statusLabel(form)->text().toStdString();
    // Unlike a stopped run, this one writes the report. The failed row appears in it with the time
    // it had before.
    EXPECT_EQ(readBytes(reportPath()), "A," + server.url("/a").toUtf8() +
                                           ",06-Nov-1994 17:49:37\r\n"
                                           "B," +
                                           server.url("/b").toUtf8() +
                                           ",t\r\n"
                                           "C," +
                                           server.url("/c").toUtf8() + ",06-Nov-1994 17:49:37\r\n");
    ASSERT_TRUE(form->close());
    EXPECT_EQ(readBytes(iniPath()), settings + "KEEPGOING=1\r\n");
    // A fresh window reads the option back from the file that the close just wrote.
    EXPECT_TRUE(keepGoingAction(start())->isChecked());
}

// Output is on but PATH is empty. This is found before anything is asked or cleared: the old mark
// stays and no request reaches the server.
TEST_F(MainWindowTest, OutputOnWithoutPathOnlyTellsTheUser)
{
    writeSettings(true, "");
    writeBytes(listPath(), line("A", "t", "/a"));
    auto form = start();
    form->table().SetCell(C::Mark, 1, "Update!");
    ASSERT_EQ(check(*form), UpdateCheckResult::Kind::NoOutputPath);
    EXPECT_EQ(messages.shown, QStringList{"info: 出力先が指定されていません"});
    EXPECT_EQ(form->table().Cell(C::Mark, 1), "Update!");
    EXPECT_TRUE(server.requests.isEmpty());
}

// With no rows the check still completes and replaces the old report by an empty file, so results
// of an earlier list do not linger.
TEST_F(MainWindowTest, EmptyTableWritesAnEmptyReport)
{
    writeSettings(true, reportPath());
    writeBytes(listPath(), "");
    writeBytes(reportPath(), "old\r\n");
    auto form = start();
    ASSERT_EQ(check(*form), UpdateCheckResult::Kind::Completed);
    EXPECT_EQ(readBytes(reportPath()), "");
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"});
}

// A list file the window never loaded: no settings file yet, or settings it could not read.
struct NotLoaded {
    // Used for the test's name as well as for printing, so it may hold letters, digits and
    // underscores only, and must be unique within its table. The same goes for the other case
    // tables in this file.
    const char* name;
    QByteArray settings; // empty: no settings file
    bool addEntry;       // something new to write at the close
    // What url.dat holds after the close.
    QByteArray listAfter;
    QByteArray keptAside; // in url.dat.bak, or "<missing>"
};

// GoogleTest finds this overload by the type's namespace. Without it, a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const NotLoaded& c, std::ostream* os)
{
    *os << c.name;
}

// A well-formed line, so if it is not in the table the reason lies in the settings and not in the
// list.
const QByteArray kUnloaded = "Kept,,http://a/,http://a/\r\n";

class UnloadedList : public MainWindowTest, public testing::WithParamInterface<NotLoaded> {};

// A list that was never loaded is not known to the window, so it must not be lost. It stays in
// place if there is nothing new to write, and otherwise moves to url.dat.bak first.
TEST_P(UnloadedList, IsLeftAloneOrMovedAsideButNeverOverwritten)
{
    const NotLoaded& c = GetParam();
    if (!c.settings.isEmpty())
        writeBytes(iniPath(), c.settings);
    writeBytes(listPath(), kUnloaded);
    auto form = start();
    // The list file exists and is valid, yet row 1 is empty: the list was not read.
    EXPECT_EQ(form->table().Cell(C::Title, 1), "");
    // Start-up may already have complained about CHECKED. Cleared here, the list afterwards holds
    // just what the close said.
    messages.shown.clear();
    if (c.addEntry)
        form->table().AddEntry("New", "http://n/", "http://n/");
    form->show();
    ASSERT_TRUE(form->close());
    EXPECT_EQ(readBytes(listPath()), c.listAfter);
    EXPECT_EQ(readBytes(path("url.dat.bak")), c.keptAside);
    // A move is told to the user in one box that names the backup; leaving the file alone is
    // silent.
    if (c.addEntry) {
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_TRUE(messages.shown[0].contains("url.dat.bak")) << messages.shown[0].toStdString();
    } else {
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
    }
    EXPECT_TRUE(QFileInfo(iniPath()).isFile()); // the settings are written either way
}

// Two reasons for not loading, no settings file and a CHECKED that is no number, each with and
// without a new entry. With one, the new list holds just that entry and the old lines are in the
// backup.
INSTANTIATE_TEST_SUITE_P(Close, UnloadedList,
                         testing::Values(NotLoaded{"NoSettingsNothingNew", "", false, kUnloaded, "<missing>"},
                                         NotLoaded{"BadCheckedNothingNew", "[Main]\r\nPATH=p\r\nCHECKED=x\r\n", false,
                                                   kUnloaded, "<missing>"},
                                         NotLoaded{"NoSettingsNewEntry", "", true, "New,,http://n/,http://n/\r\n",
                                                   kUnloaded},
                                         NotLoaded{"BadCheckedNewEntry", "[Main]\r\nCHECKED=x\r\n", true,
                                                   "New,,http://n/,http://n/\r\n", kUnloaded}),
                         [](const testing::TestParamInfo<NotLoaded>& info) { return std::string(info.param.name); });

// The name url.dat.bak is already taken, so the list moves to url.dat.bak2. If a second save
// during the same quit moved the file again, url.dat.bak3 would appear.
TEST_F(MainWindowTest, QuitSavesTwiceButMovesTheUnloadedListAsideOnce)
{
    writeBytes(iniPath(), "[Main]\r\nCHECKED=x\r\n");
    writeBytes(listPath(), kUnloaded);
    writeBytes(path("url.dat.bak"), "an older one\r\n");
    auto form = start();
    form->show();
    // Without a new entry the unloaded list would be left where it is and nothing would have to
    // move.
    form->table().AddEntry("New", "http://n/", "http://n/");
    quitAction(form)->trigger();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(readBytes(path("url.dat.bak")), "an older one\r\n"); // the first free name is taken
    EXPECT_EQ(readBytes(path("url.dat.bak2")), kUnloaded);
    EXPECT_FALSE(QFile::exists(path("url.dat.bak3")));
    EXPECT_EQ(readBytes(listPath()), "New,,http://n/,http://n/\r\n");
}

// A list file changed on disk by someone else while the window had it open.
struct OutsideEdit {
    const char* name;
    // Runs after the window has a change of its own to write and before it closes. It gets the
    // window, to save through it, and the path of the list.
    std::function<void(MainWindow& form, const QString& list)> meanwhile;
    QByteArray keptAside; // in url.dat.bak, or "<missing>"
};

void PrintTo(const OutsideEdit& c, std::ostream* os)
{
    *os << c.name;
}

const QByteArray kLoaded = "A,,http://a/,http://a/\r\n";
// Starts with the loaded line and adds one, so it differs from kLoaded without losing anything the
// window had read.
const QByteArray kEdited = "A,,http://a/,http://a/\r\nEdited,,http://e/,http://e/\r\n";

class ListEditedOutside : public MainWindowTest, public testing::WithParamInterface<OutsideEdit> {};

// The window writes its own version in any case. Another version found on disk is first moved to
// url.dat.bak, but only if its content differs from what the window last read or wrote.
TEST_P(ListEditedOutside, IsKeptAsideBeforeTheCloseWrites)
{
    const OutsideEdit& c = GetParam();
    writeSettings(false, "");
    writeBytes(listPath(), kLoaded);
    auto form = start();
    form->show();
    // Gives the close something to write, in each case the same line.
    form->table().AddEntry("Mine", "http://m/", "http://m/");
    c.meanwhile(*form, listPath());
    ASSERT_TRUE(form->close());
    EXPECT_EQ(readBytes(listPath()), kLoaded + "Mine,,http://m/,http://m/\r\n");
    EXPECT_EQ(readBytes(path("url.dat.bak")), c.keptAside);
    if (c.keptAside == "<missing>") {
        EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
    } else {
        ASSERT_EQ(messages.shown.size(), 1);
        EXPECT_TRUE(messages.shown[0].contains("url.dat.bak") && messages.shown[0].contains("書き換えられていた"))
            << messages.shown[0].toStdString();
    }
}

// The cases fix what counts as an outside edit. Writing the same bytes again does not, so content
// decides and not the file's time; a removed file leaves nothing to keep; and the window's own
// earlier save is not taken for someone else's.
INSTANTIATE_TEST_SUITE_P(
    Close, ListEditedOutside,
    testing::Values(
        OutsideEdit{"Untouched", [](MainWindow&, const QString&) {}, "<missing>"},
        OutsideEdit{"EditedAfterTheLoad", [](MainWindow&, const QString& list) { writeBytes(list, kEdited); }, kEdited},
        OutsideEdit{"EditedAfterASave",
                    [](MainWindow& form, const QString& list) {
                        // After this save the file holds the window's version with "Mine" in it.
                        // That is what the edit on the next line must be compared with, no longer
                        // the version read at the start.
                        form.saveFiles();
                        writeBytes(list, kEdited);
                    },
                    kEdited},
        OutsideEdit{"SavedAgainUnchanged", [](MainWindow& form, const QString&) { form.saveFiles(); }, "<missing>"},
        OutsideEdit{"SameBytesWrittenAgain", [](MainWindow&, const QString& list) { writeBytes(list, kLoaded); },
                    "<missing>"},
        OutsideEdit{"RemovedOutside", [](MainWindow&, const QString& list) { QFile::remove(list); }, "<missing>"}),
    [](const testing::TestParamInfo<OutsideEdit>& info) { return std::string(info.param.name); });

// Start-up takes PATH before it converts CHECKED, and the path field and its button follow the box.
struct StartSettings {
    const char* name;
    // The text after "CHECKED=", as it stands in the file; it need not be a number.
    QByteArray checked;
    // Whether a list file exists at all.
    bool listReadable;
    // The state expected of the box, which the path field and its button must share.
    bool checkedOn;
    // {ini} and {list} stand for paths in the test's folder, which are not known until the test
    // runs.
    std::string error; // "" for none
};

void PrintTo(const StartSettings& c, std::ostream* os)
{
    *os << c.name;
}

class StartUpSettings : public MainWindowTest, public testing::WithParamInterface<StartSettings> {};

// PATH must survive whichever step of the start goes wrong, both in the field and in the file that
// the close writes. Otherwise one bad value would cost the user the report path.
TEST_P(StartUpSettings, KeepThePathWhateverFails)
{
    const StartSettings& c = GetParam();
    writeBytes(iniPath(), "[Main]\r\nPATH=/kept/report.txt\r\nCHECKED=" + c.checked + "\r\n");
    if (c.listReadable)
        writeBytes(listPath(), kLoaded);
    auto form = start();
    EXPECT_EQ(reportPathEdit(form)->text(), "/kept/report.txt");
    EXPECT_EQ(reportCheckBox(form)->isChecked(), c.checkedOn);
    EXPECT_EQ(reportPathEdit(form)->isEnabled(), c.checkedOn);
    EXPECT_EQ(browseButton(form)->isEnabled(), c.checkedOn);
    QString error = QString::fromStdString(c.error).replace("{list}", listPath()).replace("{ini}", iniPath());
    // value(0) gives an empty string if nothing was shown, so the cases without an error need no
    // branch of their own.
    EXPECT_EQ(messages.shown.value(0), error.isEmpty() ? "" : "error: " + error);
    form->show();
    ASSERT_TRUE(form->close());
    // The comparison stops before the value of CHECKED, which differs between the cases.
    EXPECT_TRUE(readBytes(iniPath()).startsWith("[Main]\r\nPATH=/kept/report.txt\r\nCHECKED="))
        << readBytes(iniPath()).toStdString();
}

// A CHECKED that is no number, or is empty, gives an error and leaves the box off. A missing list
// gives an error too, but by then CHECKED has been applied, so the box is on.
INSTANTIATE_TEST_SUITE_P(
    Start, StartUpSettings,
    testing::Values(StartSettings{"CheckedOn", "1", true, true, ""}, StartSettings{"CheckedOff", "0", true, false, ""},
                    StartSettings{"CheckedNoNumber", "yes", true, false,
                                  "'yes' は数値ではありません ({ini} の [Main] CHECKED)"},
                    StartSettings{"CheckedEmpty", "", true, false, "'' は数値ではありません ({ini} の [Main] CHECKED)"},
                    StartSettings{"ListMissing", "1", false, true, "ﾌｧｲﾙ {list} を開けません."}),
    [](const testing::TestParamInfo<StartSettings>& info) { return std::string(info.param.name); });

// The notice about list lines the table cannot show: once for the same lines.
struct HeldBackCase {
    const char* name;
    int titleless;            // lines without a title in the list
    QByteArray noticesBefore; // the settings file's "Notices" section, or empty
    // Whether start-up is expected to show the notice.
    bool told;
    QByteArray noticesAfter; // after the close
};

void PrintTo(const HeldBackCase& c, std::ostream* os)
{
    *os << c.name;
}

class HeldBackNotice : public MainWindowTest, public testing::WithParamInterface<HeldBackCase> {};

// The settings file remembers how many lines were held back when the user was told. The notice
// comes again if the count has changed, and the lines stay in the list file either way.
TEST_P(HeldBackNotice, ComesOnceForTheSameLines)
{
    const HeldBackCase& c = GetParam();
    writeBytes(iniPath(), "[Main]\r\nPATH=\r\nCHECKED=0\r\n" + c.noticesBefore);
    QByteArray list = line("A", "", "/a");
    // A leading comma means an empty title, which the table cannot show. The number makes each of
    // these lines different.
    for (int i = 0; i < c.titleless; ++i)
        list += ",no title " + QByteArray::number(i) + ",u,v\r\n";
    writeBytes(listPath(), list);
    auto form = start();
    // Picks the notice out by its wording, so another start-up message would not be counted as
    // one.
    const QStringList notices = messages.shown.filter("一覧に表示できません");
    if (c.told) {
        ASSERT_EQ(notices.size(), 1) << messages.shown.join('\n').toStdString();
        EXPECT_TRUE(notices[0].contains(QString("ﾀｲﾄﾙのない行 %1 行").arg(c.titleless))) << notices[0].toStdString();
    } else {
        EXPECT_TRUE(notices.isEmpty()) << notices.join('\n').toStdString();
    }
    form->show();
    ASSERT_TRUE(form->close());
    EXPECT_EQ(readBytes(iniPath()), "[Main]\r\nPATH=\r\nCHECKED=0\r\n" + c.noticesAfter);
    EXPECT_EQ(readBytes(listPath()), list); // the lines themselves are kept
}

// Two lines with 2 remembered are silent, three are told. When the lines are gone the count
// becomes 0 without a notice, but a file that had no section gets none. A remembered value that is
// no number counts as not told yet.
INSTANTIATE_TEST_SUITE_P(Start, HeldBackNotice,
                         testing::Values(HeldBackCase{"FirstTime", 2, "", true, "[Notices]\r\nHeldBackLines=2\r\n"},
                                         HeldBackCase{"SameCountNotAgain", 2, "[Notices]\r\nHeldBackLines=2\r\n", false,
                                                      "[Notices]\r\nHeldBackLines=2\r\n"},
                                         HeldBackCase{"CountChanged", 3, "[Notices]\r\nHeldBackLines=2\r\n", true,
                                                      "[Notices]\r\nHeldBackLines=3\r\n"},
                                         HeldBackCase{"LinesGone", 0, "[Notices]\r\nHeldBackLines=2\r\n", false,
                                                      "[Notices]\r\nHeldBackLines=0\r\n"},
                                         HeldBackCase{"NoLinesNoSection", 0, "", false, ""},
                                         HeldBackCase{"CountNoNumber", 1, "[Notices]\r\nHeldBackLines=x\r\n", true,
                                                      "[Notices]\r\nHeldBackLines=1\r\n"}),
                         [](const testing::TestParamInfo<HeldBackCase>& info) { return std::string(info.param.name); });

// The settings file is written first and the list second. If the first fails, the second is not
// tried, the close is refused and the window stays with its data.
TEST_F(MainWindowTest, FailedSaveKeepsTheWindowOpen)
{
    writeSettings(false, "");
    writeBytes(listPath(), line("A", "", "/a"));
    auto form = start();
    form->show();
    form->table().AddEntry("B", "http://b/", "http://b/"); // so that a list written first would show
    QFile::remove(iniPath());
    // A folder cannot be written as a file whatever rights the user has, so the save fails even
    // for root, where a read-only file would not do.
    QDir(dir.path()).mkdir("koushin.ini"); // a folder where the settings file should go
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].startsWith("error: ﾌｧｲﾙ " + iniPath())) << messages.shown[0].toStdString();
    EXPECT_EQ(readBytes(listPath()), line("A", "", "/a")); // the list is not written after a failed settings file
}

// After a failed save, the next close request asks whether to end without saving.
struct SecondClose {
    const char* name;
    bool quit;           // the requests come from the Quit command, not the close box
    bool fixedMeanwhile; // the settings file can be written again by the second request
    bool answer;         // to "end without saving?"
    // Whether the second request ends with the window gone.
    bool closes;
    // Whether the list file then holds the entry added before the first request.
    bool saved;
};

void PrintTo(const SecondClose& c, std::ostream* os)
{
    *os << c.name;
}

class AfterAFailedSave : public MainWindowTest, public testing::WithParamInterface<SecondClose> {};

// The first failed save just keeps the window open. From then on a close request first asks
// whether to end without saving: Yes closes, No tries to save again and closes only if that works.
TEST_P(AfterAFailedSave, TheNextCloseAsksAndNoMeansTryAgain)
{
    const SecondClose& c = GetParam();
    writeSettings(false, "");
    writeBytes(listPath(), kLoaded);
    auto form = start();
    form->show();
    form->table().AddEntry("B", "http://b/", "http://b/");
    QFile::remove(iniPath());
    QDir(dir.path()).mkdir("koushin.ini");
    // Both ways of closing run through the same steps, so the question must not depend on which
    // one the user takes.
    auto requestClose = [&] {
        if (c.quit)
            quitAction(form)->trigger();
        else
            form->close();
    };

    requestClose();
    ASSERT_TRUE(form->isVisible()); // the first failure keeps the window, without a question
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].startsWith("error: ")) << messages.shown[0].toStdString();

    // Frees the path of the settings file, so that the next save can succeed.
    if (c.fixedMeanwhile)
        QDir(dir.path()).rmdir("koushin.ini");
    messages.shown.clear();
    // The answer has to be set before the request, because the box comes up inside it.
    messages.setNextAnswer(c.answer);
    requestClose();
    ASSERT_GE(messages.shown.size(), 1);
    // "question(No)" is how the recorder notes a box whose default button is No. Pressing Return
    // by habit must not throw the changes away.
    EXPECT_TRUE(messages.shown[0].startsWith("question(No) 確認: 設定ﾌｧｲﾙまたはﾘｽﾄﾌｧｲﾙを保存できませんでした。"
                                             "保存せずに終了しますか？"))
        << messages.shown[0].toStdString();
    EXPECT_EQ(form->isVisible(), !c.closes);
    EXPECT_EQ(readBytes(listPath()), c.saved ? kLoaded + "B,,http://b/,http://b/\r\n" : kLoaded);
    if (!c.closes) {
        // Still failing: the error once more, and the next request asks again.
        EXPECT_EQ(messages.shown.size(), 2);
        messages.shown.clear();
        messages.setNextAnswer(true);
        // This third request is answered with Yes, which closes the window without another
        // attempt: the question is the one message shown.
        requestClose();
        EXPECT_FALSE(form->isVisible());
        EXPECT_EQ(messages.shown.size(), 1);
    }
}

// Covers Yes and No while the fault lasts, No after it is gone, and the Quit command for Yes and
// for the save that works. A save happens only where the answer is No and the path is free again.
INSTANTIATE_TEST_SUITE_P(Close, AfterAFailedSave,
                         testing::Values(SecondClose{"YesEndsWithoutSaving", false, false, true, true, false},
                                         SecondClose{"NoTriesAgainAndStays", false, false, false, false, false},
                                         SecondClose{"NoSavesOnceTheFaultIsGone", false, true, false, true, true},
                                         SecondClose{"QuitYesEndsWithoutSaving", true, false, true, true, false},
                                         SecondClose{"QuitNoSavesOnceTheFaultIsGone", true, true, false, true, true}),
                         [](const testing::TestParamInfo<SecondClose>& info) { return std::string(info.param.name); });

// A close is refused, then a save between the two close requests works. That must clear the state
// left by the failure, so the second close goes through without the question.
TEST_F(MainWindowTest, ASaveThatWorksAgainEndsTheQuestion)
{
    writeSettings(false, "");
    writeBytes(listPath(), kLoaded);
    auto form = start();
    form->show();
    QFile::remove(iniPath());
    QDir(dir.path()).mkdir("koushin.ini");
    EXPECT_FALSE(form->close());
    QDir(dir.path()).rmdir("koushin.ini");
    // Called directly, not through a close, to show that it is the successful save that ends the
    // question.
    form->saveFiles();
    messages.shown.clear();
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
}

// When the desktop ends the session, the window must write its files on the request itself, since
// no close event may follow.
TEST_F(MainWindowTest, TheEndOfTheSessionSavesBothFiles)
{
    writeSettings(false, "");
    writeBytes(listPath(), kLoaded);
    auto form = start();
    form->show();
    form->table().AddEntry("B", "http://b/", "http://b/");
    reportPathEdit(form)->setText("/new/report.txt");
    // No session manager can be made outside Qt; the handler never looks at it.
    alignas(QSessionManager) unsigned char unused[sizeof(QSessionManager)] = {};
    Q_EMIT qApp->commitDataRequest(*reinterpret_cast<QSessionManager*>(unused));
    // Read right after the signal, with no event loop in between: the save has to be done by the
    // time the handler returns.
    EXPECT_EQ(readBytes(listPath()), kLoaded + "B,,http://b/,http://b/\r\n");
    EXPECT_EQ(readBytes(iniPath()), "[Main]\r\nPATH=/new/report.txt\r\nCHECKED=0\r\n");
}

// Each kind of change must reach its file by itself a short time later, with the window still open
// and no box about the saving.
TEST_F(MainWindowTest, ChangesAreSavedSoonWithoutAClose)
{
    server.page("/a", kNov1994);
    server.page("/b", kDec1999);
    writeSettings(false, "");
    const QByteArray loaded = line("A", "", "/a");
    QByteArray lineFeedOnly = loaded;
    lineFeedOnly.replace("\r\n", "\n"); // read as it is, written with CR LF: a save would show
    writeBytes(listPath(), lineFeedOnly);
    auto form = start();
    form->show();
    // That nothing is written cannot be waited for as a condition, so this waits a fixed time,
    // long enough for a pending save to have run.
    QTest::qWait(700);
    EXPECT_EQ(readBytes(listPath()), lineFeedOnly); // nothing changed, nothing written

    // One change, the file it belongs in and the whole content expected there. The changes build
    // on one another, so their order matters: "checked" needs the row registered before it, and
    // the settings lines keep what earlier steps set.
    struct Change {
        const char* name;
        std::function<void()> make;
        QString file;
        QByteArray then;
    } const changes[] = {
        {"registered", [&] { form->table().AddEntry("B", server.url("/b"), server.url("/b")); }, listPath(),
         loaded + line("B", "", "/b")},
        {"checked", [&] { form->checkUpdates(); }, listPath(),
         line("A", "06-Nov-1994 17:49:37", "/a") + line("B", "01-Jan-2000 05:00:00", "/b")},
        {"report path", [&] { reportPathEdit(form)->setText("/r.txt"); }, iniPath(),
         "[Main]\r\nPATH=/r.txt\r\nCHECKED=0\r\n"},
        {"output on", [&] { reportCheckBox(form)->click(); }, iniPath(), "[Main]\r\nPATH=/r.txt\r\nCHECKED=1\r\n"},
        {"keep going", [&] { keepGoingAction(form)->trigger(); }, iniPath(),
         "[Main]\r\nPATH=/r.txt\r\nCHECKED=1\r\nKEEPGOING=1\r\n"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        c.make();
        // Compares the whole file until it matches or five seconds have passed, so the test
        // depends on the result and not on the exact delay of the save.
        ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(c.file) == c.then; }, 5000))
            << readBytes(c.file).toStdString();
    }
    // The check's own box, and nothing about saving.
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"});
    EXPECT_TRUE(form->isVisible());
}

// Changes that keep coming (a long check's answers) are saved while they come, not only after them.
TEST_F(MainWindowTest, AStreamOfChangesIsSavedAsItGoes)
{
    writeSettings(false, "");
    writeBytes(listPath(), line("A", "", "/a"));
    auto form = start();
    form->show();
    const QByteArray loaded = readBytes(listPath());
    int changes = 0;
    QTimer stream;
    // Each tick writes a different value, so each one is a real change to the list.
    QObject::connect(&stream, &QTimer::timeout, form.get(),
                     [&] { form->table().SetCell(C::Updated, 1, QString::number(++changes)); });
    // A change every 50 ms leaves no quiet moment. If each change started the wait for the save
    // afresh, the save would not come while the stream runs.
    stream.start(50);
    // Any difference from the loaded bytes will do, since which of the values gets saved depends
    // on timing.
    const bool saved = QTest::qWaitFor([&] { return readBytes(listPath()) != loaded; }, 3000);
    stream.stop();
    EXPECT_TRUE(saved) << "nothing saved after " << changes << " changes";
}

// The care taken at the close holds for the saves in between too: a list changed by someone else
// goes to url.dat.bak before the window's own version is written.
TEST_F(MainWindowTest, SavingChangesKeepsAnOutsideEditAside)
{
    writeSettings(false, "");
    writeBytes(listPath(), kLoaded);
    auto form = start();
    form->show();
    // Done after the load and before the window's own change, so the save that follows finds
    // content it does not know.
    writeBytes(listPath(), kEdited);
    form->table().AddEntry("Mine", "http://m/", "http://m/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path("url.dat.bak")); }, 5000));
    EXPECT_EQ(readBytes(path("url.dat.bak")), kEdited);
    EXPECT_EQ(readBytes(listPath()), kLoaded + "Mine,,http://m/,http://m/\r\n");
    ASSERT_EQ(messages.shown.size(), 1);
    EXPECT_TRUE(messages.shown[0].contains("書き換えられていた")) << messages.shown[0].toStdString();

    // Its own version from now on: the next change replaces it.
    form->table().AddEntry("More", "http://x/", "http://x/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(listPath()).contains("More"); }, 5000));
    // After the first save the file holds the window's own version, so the next one finds nothing
    // foreign: no second backup and no second box.
    EXPECT_FALSE(QFile::exists(path("url.dat.bak2")));
    EXPECT_EQ(messages.shown.size(), 1);
}

// A change made while a save shows its box (the outside edit moved aside) is saved soon as well, not
// only with the next change or the close.
TEST_F(MainWindowTest, AChangeWhileASaveShowsItsBoxIsSavedSoon)
{
    writeSettings(false, "");
    writeBytes(listPath(), kLoaded);
    auto form = start();
    form->show();
    writeBytes(listPath(), kEdited);
    messages.whileShown = [&] {
        messages.whileShown = nullptr;
        reportPathEdit(form)->setText(QStringLiteral("during.txt"));
        QTest::qWait(600); // the box's own loop: the save timer runs out meanwhile
    };
    // Starts the save that finds the outside edit. Its box then runs the function above, which
    // changes the report path while that save is still under way.
    form->table().AddEntry("Mine", "http://m/", "http://m/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(path("url.dat.bak")); }, 5000));
    // No further change follows, so the path can reach the settings file only if the change made
    // during the box led to a save of its own.
    EXPECT_TRUE(QTest::qWaitFor([&] { return readBytes(iniPath()).contains("during.txt"); }, 3000))
        << readBytes(iniPath()).toStdString();
}

// A save that fails by itself is told once, not again with each change, so the user is not stopped
// over and over by the same fault.
TEST_F(MainWindowTest, ASaveOfChangesThatFailsSaysSoOnce)
{
    writeSettings(false, "");
    writeBytes(listPath(), kLoaded);
    auto form = start();
    form->show();
    QFile::remove(iniPath());
    QDir(dir.path()).mkdir("koushin.ini"); // a folder where the settings file should go
    form->table().AddEntry("B", "http://b/", "http://b/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.shown.isEmpty(); }, 5000));
    // A second change while the fault lasts. Its save fails too but must stay silent, so the count
    // below is still one.
    form->table().AddEntry("C", "http://c/", "http://c/");
    QTest::qWait(700);
    ASSERT_EQ(messages.shown.size(), 1) << messages.shown.join('\n').toStdString();
    EXPECT_TRUE(messages.shown[0].startsWith("error: ﾌｧｲﾙ " + iniPath())) << messages.shown[0].toStdString();
    // The settings come first and could not be written, so the list still has its old content.
    EXPECT_EQ(readBytes(listPath()), kLoaded);

    // Writable again: the next change saves everything, and the close needs no question.
    QDir(dir.path()).rmdir("koushin.ini");
    form->table().AddEntry("D", "http://d/", "http://d/");
    ASSERT_TRUE(QTest::qWaitFor([&] { return readBytes(listPath()).contains("D,,"); }, 5000));
    // The entries from the failed saves were not lost: the first save that works writes all three.
    EXPECT_EQ(readBytes(listPath()),
              kLoaded + "B,,http://b/,http://b/\r\nC,,http://c/,http://c/\r\nD,,http://d/,http://d/\r\n");
    // The last save worked, so the earlier failure is forgotten and the window closes without
    // asking.
    EXPECT_TRUE(form->close());
    EXPECT_EQ(messages.shown.size(), 1);
}

// The question boxes as the desktop shows them: Return takes the default button.
struct DefaultButton {
    const char* name;
    // Passed to question() to say which button is the default.
    bool defaultYes;
    // What question() must return when Return is pressed.
    bool answerOnReturn;
};

void PrintTo(const DefaultButton& c, std::ostream* os)
{
    *os << c.name;
}

// Uses the real boxes and not the recorder, so it needs no window, folder or server.
class QuestionBox : public testing::TestWithParam<DefaultButton> {};

TEST_P(QuestionBox, ReturnTakesTheDefault)
{
    MessageBoxes boxes;
    bool sawBox = false;
    // question() runs a modal loop and returns only after an answer. The key press therefore has
    // to be queued before the call, so that it runs inside that loop.
    QTimer::singleShot(0, [&] {
        sawBox = QTest::qWaitFor([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); });
        if (QWidget* box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Return);
    });
    EXPECT_EQ(boxes.question("text", "caption", GetParam().defaultYes), GetParam().answerOnReturn);
    // Shows that the answer came from a real box and not from a call that returned at once.
    EXPECT_TRUE(sawBox);
}

INSTANTIATE_TEST_SUITE_P(Boxes, QuestionBox,
                         testing::Values(DefaultButton{"DeleteQuestionDefaultsToYes", true, true},
                                         DefaultButton{"EndWithoutSavingDefaultsToNo", false, false}),
                         [](const testing::TestParamInfo<DefaultButton>& info) {
                             return std::string(info.param.name);
                         });

// Row 1 is answered at once and three more rows wait on slow servers. Closing then must cancel the
// check, save what is already known and hide the window, all without a box.
TEST_F(MainWindowTest, CloseDuringAManyServerCheckCancelsItAndSaves)
{
    // Two more servers, on addresses of their own; each holds its answer for 20 s.
    LoopbackServer second(QHostAddress(QStringLiteral("127.0.0.2")));
    LoopbackServer third(QHostAddress(QStringLiteral("127.0.0.3")));
    server.page("/a", kNov1994);
    server.page("/slow", kDec1999, 20000);
    second.page("/slow", kDec1999, 20000);
    third.page("/slow", kDec1999, 20000);
    writeSettings(true, reportPath());
    // Used for the input and again for the expected list, since the rows without an answer must
    // come out byte for byte as they went in.
    const QByteArray slowRows = line("S", "old", "/slow") +
                                ("T,old,http://t/," + second.url("/slow") + "\r\n").toUtf8() +
                                ("U,old,http://u/," + third.url("/slow") + "\r\n").toUtf8();
    writeBytes(listPath(), line("A", "", "/a") + slowRows);
    auto form = start();
    form->show();

    form->checkUpdates();
    // Row 1 gets its time while the others are still waiting, so results go into the table as they
    // arrive and not all at the end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->table().Cell(C::Updated, 1) != ""; }, 5000));
    // Both other servers have their request. Now the close meets transfers that are really under
    // way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.log.size() == 1 && third.log.size() == 1; }, 5000));
    EXPECT_TRUE(form->checking());
    EXPECT_FALSE(checkAction(form)->isEnabled());
    EXPECT_FALSE(registerButton(form)->isEnabled());
    EXPECT_TRUE(statusLabel(form)->isVisible());
    // Counts the answered rows against all rows: just the first of four is in.
    EXPECT_TRUE(QTest::qWaitFor([&] { return statusLabel(form)->text() == "取得中 1 / 4 件"; }, 5000))
        << statusLabel(form)->text().toStdString();
    form->checkUpdates(); // no second run while one is under way
    // Closed without waiting for the answers, which take 20 s: half of that is time enough on any machine.
    form->close();
    // The window may still be visible when close() returns, because the running check has to end
    // first. Hence the wait on its visibility.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 10000));
    EXPECT_EQ(form->lastCheck().kind, UpdateCheckResult::Kind::Cancelled);
    EXPECT_TRUE(messages.shown.isEmpty()) << messages.shown.join('\n').toStdString();
    EXPECT_EQ(readBytes(iniPath()), "[Main]\r\nPATH=" + reportPath().toUtf8() + "\r\nCHECKED=1\r\n");
    EXPECT_EQ(readBytes(listPath()), "A,06-Nov-1994 17:49:37," + server.url("/a").toUtf8() + ',' +
                                         server.url("/a").toUtf8() + "\r\n" + slowRows);
    // A cancelled check writes no report, although output was on, since the rows would be
    // incomplete.
    EXPECT_FALSE(QFile::exists(reportPath()));
}

// When the closing box appears, the check must already count as over, with commands enabled and
// the status text set, because the box runs an event loop in which the user or a timer can act.
TEST_F(MainWindowTest, TheWindowIsIdleBeforeTheLastBoxAndSaysWhatTheCheckFound)
{
    server.page("/a", kNov1994);
    server.page("/b", kDec1999);
    server.respond("/undated", "HTTP/1.0 404 Not Found\r\n\r\n");
    writeSettings(false, "");
    // A and C have no time yet and share a page, while B's time is already right. That makes 2
    // updated rows out of 3.
    writeBytes(listPath(), line("A", "", "/a") + line("B", "01-Jan-2000 05:00:00", "/b") + line("C", "", "/a"));
    auto form = start();
    // The starting values are the opposite of what is expected, so if no box ever appeared the
    // checks below would fail.
    struct Seen {
        bool checking = true;
        bool commandsEnabled = false;
        QString status;
    } seen;
    // Takes its snapshot at the moment a box is shown, for both of the checks that follow.
    messages.whileShown = [&] {
        seen = {form->checking(),
                checkAction(form)->isEnabled() && checkButton(form)->isEnabled() && registerAction(form)->isEnabled(),
                statusLabel(form)->isHidden() ? QString() : statusLabel(form)->text()};
    };

    ASSERT_EQ(check(*form), UpdateCheckResult::Kind::Completed);
    EXPECT_FALSE(seen.checking);
    EXPECT_TRUE(seen.commandsEnabled);
    // The status holds the time of the check, which no test can know beforehand, so just its form
    // is matched; the counts are matched exactly.
    const QRegularExpression done(
        QStringLiteral("^最終確認 \\d\\d-[A-Z][a-z]{2}-\\d{4} \\d\\d:\\d\\d:\\d\\d  更新 2 件 / 3 件$"));
    EXPECT_TRUE(done.match(seen.status).hasMatch()) << seen.status.toStdString();

    // Sends row 2 to a page that answers 404 without a date, so the second check fails there.
    form->table().SetCell(C::UpdateUrl, 2, server.url("/undated"));
    ASSERT_EQ(check(*form), UpdateCheckResult::Kind::Failed);
    EXPECT_FALSE(seen.checking);
    EXPECT_TRUE(seen.commandsEnabled);
    // Zero updates: row 1 got its time in the first run and is unchanged now, and the run stopped
    // at row 2.
    const QRegularExpression stopped(
        QStringLiteral("^最終確認 \\d\\d-[A-Z][a-z]{2}-\\d{4} \\d\\d:\\d\\d:\\d\\d  2 行目で中止 \\(更新 0 件\\)$"));
    EXPECT_TRUE(stopped.match(seen.status).hasMatch()) << seen.status.toStdString();
    EXPECT_EQ(pageGrid(form)->selectedRow(), 2);
}

TEST_F(MainWindowTest, AModalDialogDuringACheckDoesNotPauseIt)
{
    LoopbackServer second(QHostAddress(QStringLiteral("127.0.0.2")));
    // Two servers with six pages each, 60 ms a page. One server's pages come one after another, so
    // the check takes at least about 360 ms and is still running when the dialog opens.
    for (int i = 1; i <= 6; ++i) {
        server.page("/" + QString::number(i), kNov1994, 60);
        second.page("/" + QString::number(i), kDec1999, 60);
    }
    writeSettings(false, "");
    QByteArray list;
    // Rows from the two servers alternate: A1, B1, A2, B2 and so on, so that B6 is row 12.
    for (int i = 1; i <= 6; ++i)
        list += line("A" + QString::number(i), "", "/" + QString::number(i)) +
                ("B" + QString::number(i) + ",,http://b/," + second.url("/" + QString::number(i)) + "\r\n").toUtf8();
    writeBytes(listPath(), list);
    auto form = start();
    form->show();

    // The dialog opens as the check starts and stays up until the check has ended, or for 5 s.
    bool endedUnderTheDialog = false;
    // Queued before the check starts and run by the first event loop after it. exec() then holds
    // this call while its own loop must keep the check going.
    QTimer::singleShot(0, form.get(), [&] {
        QDialog dialog(form.get());
        QTimer poll;
        QElapsedTimer open;
        open.start();
        QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
            // The poll closes the dialog when the check has ended. The limit of 5 s closes it too
            // if the check stands still, so the test fails and does not hang.
            if (!form->checking() || open.elapsed() > 5000) {
                endedUnderTheDialog = !form->checking();
                dialog.accept();
            }
        });
        poll.start(10);
        dialog.exec();
    });
    form->checkUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->checking(); }, 10000));
    EXPECT_TRUE(endedUnderTheDialog);
    EXPECT_EQ(form->lastCheck().kind, UpdateCheckResult::Kind::Completed);
    // The very last row was answered while the dialog was up.
    EXPECT_EQ(form->table().Cell(C::Updated, 12), "01-Jan-2000 05:00:00");
    // Each server saw one request at a time, although the two servers were asked side by side.
    EXPECT_EQ(server.mostAtOnce(), 1);
    EXPECT_EQ(second.mostAtOnce(), 1);
}

// TRANSFERS and STREAMS reach the window's client: each slow page overlaps whatever the limit lets it.
TEST_F(MainWindowTest, TheLimitsInTheSettingsAreTheMostRequestsAtOnce)
{
    struct Case {
        const char* name;
        // Added to [Main] as it stands, so the limit goes through the same reading as a user's
        // setting.
        QByteArray key;  // a line of [Main]
        int hosts;       // HTTP/1.1 servers, one page each; 0: one HTTP/2 server with four pages
        int delay;       // ms before each answer
        int atOnce;      // the most requests under way at once, or streams on the one connection
        QString refusal; // what start-up says instead
    } const cases[] = {
        {"one transfer", "TRANSFERS=1", 2, 100, 1, {}},
        {"three transfers of five", "TRANSFERS=3", 5, 300, 3, {}},
        {"one stream", "STREAMS=1", 0, 50, 1, {}},
        {"transfers no number", "TRANSFERS=x", 2, 0, 0, "error: 'x' は数値ではありません ({ini} の [Main] TRANSFERS)"},
        {"streams no number", "STREAMS=few", 2, 0, 0, "error: 'few' は数値ではありません ({ini} の [Main] STREAMS)"},
    };
    const TestCertificate& tls = testCertificate();
    // The HTTP/2 server needs the certificate, so without it the case with streams would say
    // nothing.
    ASSERT_TRUE(tls.made);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<LoopbackServer>> hosts;
        std::unique_ptr<Http2Server> h2;
        QByteArray list;
        if (c.hosts == 0) {
            // Http2Server takes its delays in seconds where the table has milliseconds, so 50
            // becomes 0.05.
            std::map<QString, Http2Server::Page> pages;
            for (int r = 1; r <= 4; ++r)
                pages[QStringLiteral("/%1").arg(r)] = {
                    c.delay / 1000.0, 200, {{"Last-Modified", QString::fromLatin1(kNov1994)}}, 0};
            h2 = std::make_unique<Http2Server>(pages, 100, tls.certificate, tls.key);
            for (int r = 1; r <= 4; ++r)
                list += ("P" + QString::number(r) + ",,http://p/," + h2->url(QStringLiteral("/%1").arg(r)) + "\r\n")
                            .toUtf8();
        }
        // Each server listens on an address of its own, so the limit of one request per server
        // does not hide the limit being tested. For the HTTP/2 case hosts is 0 and this loop does
        // nothing.
        for (int i = 0; i < c.hosts; ++i) {
            hosts.push_back(std::make_unique<LoopbackServer>(QHostAddress(QStringLiteral("127.0.0.%1").arg(i + 2))));
            hosts.back()->page("/p", kNov1994, c.delay);
            list += ("P" + QString::number(i) + ",,http://p/," + hosts.back()->url("/p") + "\r\n").toUtf8();
        }
        writeBytes(iniPath(), "[Main]\r\nPATH=\r\nCHECKED=0\r\n" + c.key + "\r\n");
        writeBytes(listPath(), list);
        messages.shown.clear();
        auto form = start();
        // A limit that is no number is told at start-up. That message is all there is to check, so
        // no transfer is run.
        if (!c.refusal.isEmpty()) {
            EXPECT_EQ(messages.shown, QStringList{QString(c.refusal).replace("{ini}", iniPath())});
            continue;
        }
        EXPECT_EQ(messages.shown, QStringList{});
        // The test server's certificate is its own, so the window's client must be told to accept
        // it before the check begins.
        form->http().setCertificateAuthorities(tls.certificate);
        ASSERT_EQ(check(*form), UpdateCheckResult::Kind::Completed) << form->lastCheck().error.toStdString();
        if (h2) {
            EXPECT_EQ(h2->count("request"), 4);
            EXPECT_EQ(h2->mostStreamsAtOnce(), c.atOnce);
            continue;
        }
        // One server's log shows just its own requests. To see how many ran at the same time over
        // all servers, the logs are put together first.
        std::vector<LoopbackServer::Logged> all;
        for (const auto& host : hosts) {
            EXPECT_EQ(host->log.size(), 1u);
            all.insert(all.end(), host->log.begin(), host->log.end());
        }
        // With TRANSFERS=3 and five servers that each take 300 ms, three requests overlap and the
        // other two wait. Both more and fewer than three would be wrong, so the comparison is
        // exact.
        EXPECT_EQ(LoopbackServer::MostAtOnce(all), c.atOnce);
    }
}

// While a check runs its results go to rows by number, so adding, changing or deleting rows must
// be barred on each path: keys, the row menu and a direct call.
TEST_F(MainWindowTest, NoCommandRunsFromKeysOrTheGridMenuDuringACheck)
{
    server.page("/slow", kDec1999);
    // Keeps the answer back until release(), so the check cannot end before all commands were
    // tried, however slow the machine is.
    server.hold("/slow"); // until the commands were tried
    writeSettings(false, "");
    writeBytes(listPath(), line("S", "old", "/slow"));
    auto form = start();
    QStringList opened;
    form->setUrlOpener([&](const QString& url) {
        opened << url;
        return true;
    });
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    bool probed = false;
    QTimer probe;
    // The timer waits until the check is running and then tries the commands once. probed is set
    // first, because the steps below run event loops in which the timer can fire again.
    QObject::connect(&probe, &QTimer::timeout, form.get(), [&] {
        if (probed || !form->checking())
            return;
        probed = true;
        // A dialog opening here would be a fault; it is noted and closed so that the test goes on.
        auto closeAnyDialog = [&] {
            // Queued ahead of each command, since a dialog that did open would hold the command
            // until it closes. The word "dialog" in the messages then makes the comparison at the
            // end fail.
            QTimer::singleShot(0, pageDialog(form), [&] {
                if (pageDialog(form)->isVisible()) {
                    messages.shown << "dialog";
                    pageDialog(form)->done(QDialog::Rejected);
                }
            });
        };
        for (const Qt::Key key : {Qt::Key_Insert, Qt::Key_Delete, Qt::Key_F5}) {
            closeAnyDialog();
            QTest::keyClick(pageGrid(form), key);
        }
        // The menu is opened over row 1, which has an entry, so the commands are disabled because
        // of the check and not because the row is empty.
        const QPoint at = pageGrid(form)->visualRect(pageGrid(form)->indexOf(1, C::Title)).center();
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, pageGrid(form)->viewport()->mapToGlobal(at));
        QApplication::sendEvent(pageGrid(form)->viewport(), &click);
        EXPECT_FALSE(rowRegisterAction(form)->isEnabled());
        EXPECT_FALSE(rowChangeAction(form)->isEnabled());
        EXPECT_FALSE(rowDeleteAction(form)->isEnabled());
        EXPECT_TRUE(rowOpenAction(form)->isEnabled()); // opening a page was never barred
        // trigger() does nothing on a disabled action, so this shows the effect of the disabled
        // state and not just the flag.
        for (QAction* action : {rowRegisterAction(form), rowChangeAction(form), rowDeleteAction(form)}) {
            closeAnyDialog();
            action->trigger();
        }
        rowMenu(form)->hide();
        // The offscreen platform leaves a hidden popup the active window; a desktop gives it back.
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->checkUpdates(); // called past the disabled menu item: still one run
        // Released last: everything above ran with the check still waiting for its answer.
        server.release();
    });
    probe.start(20);
    QTimer::singleShot(0, form.get(), [&] { form->checkUpdates(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return probed && !form->checking(); }, 10000));
    // One box from the check and no "dialog" entry, so no command got through.
    EXPECT_EQ(messages.shown, QStringList{"info: 更新日時を取得しました"}) << messages.shown.join('\n').toStdString();
    EXPECT_EQ(form->table().Cell(C::Title, 1), "S");
    // The extra F5 and the direct call to checkUpdates() did not start a second run.
    EXPECT_EQ(server.requests.size(), 1);
}

// The window's own commands and controls, with a few entries loaded.
class Window : public MainWindowTest {
protected:
    // Loads six entries T1 to T6. Page addresses start with u and update addresses with v, so a
    // test can see which of the two a command used.
    void SetUp() override
    {
        writeSettings(true, "/old/report.txt");
        QByteArray list;
        for (int i = 1; i <= 6; ++i)
            list += "T" + QByteArray::number(i) + ",,http://u" + QByteArray::number(i) + "/,http://v" +
                    QByteArray::number(i) + "/\r\n";
        writeBytes(listPath(), list);
        form = start();
        // Takes the place of the desktop's opener: addresses are noted in opened and no browser
        // starts.
        form->setUrlOpener([this](const QString& url) {
            opened << url;
            return desktopOpens;
        });
        form->show();
        // Clicks and grabs need a window that is really on screen. An ASSERT in SetUp keeps the
        // test body from running without it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    // Rows are those of the table, so 1 is the first entry. The point is in viewport coordinates
    // and has to be used with viewport().
    QPoint cellCentre(int row, int column = C::Title)
    {
        return pageGrid(form)->visualRect(pageGrid(form)->indexOf(row, column)).center();
    }
    QWidget* viewport() { return pageGrid(form)->viewport(); }

    // Runs the entry dialog's modal loop with `drive` acting inside it. The dialog is closed in the end
    // whatever happened, so that the test's own code gets control back.
    void whileDialogRuns(const std::function<void()>& drive)
    {
        // Must be called before the command that opens the dialog, because that command returns
        // only when the dialog closes. drive is copied, since this function returns first;
        // whatever drive refers to must live until then.
        QTimer::singleShot(0, pageDialog(form), [this, drive] {
            // The dialog's first show takes a moment longer to get the focus.
            const bool focused = QTest::qWaitFor([this] {
                const QWidget* focus = QApplication::focusWidget();
                return pageDialog(form)->isActiveWindow() && focus && focus->window() == pageDialog(form);
            });
            // Key presses go to the focused widget, so drive runs only once the focus is inside
            // the dialog. Otherwise the keys would land in the main window.
            if (focused)
                drive();
            else
                ADD_FAILURE() << "the entry dialog never got the focus";
            // Closes a dialog that drive left open, as after a refused entry, by cancelling it.
            // Nothing in its fields is taken over.
            if (pageDialog(form)->isVisible())
                pageDialog(form)->done(QDialog::Rejected);
        });
    }
    void fillDialog(const QString& title, const QString& url, const QString& updateUrl, Qt::Key key = Qt::Key_Return)
    {
        // The texts are captured by value: the call has returned by the time the dialog opens and
        // the fields are filled.
        whileDialogRuns([=, this] {
            pageDialog(form)->titleEdit->setText(title);
            pageDialog(form)->urlEdit->setText(url);
            pageDialog(form)->updateUrlEdit->setText(updateUrl);
            // The closing key: Return accepts the fields, while Escape makes the same helper serve
            // for a cancelled dialog.
            pressOnFocus(key);
        });
    }

    // The window in another font; the grid, which has a style sheet, does not inherit it.
    void useFont(int pixelSize)
    {
        form->setFont(JapaneseUiFont(pixelSize));
        pageGrid(form)->setFont(JapaneseUiFont(pixelSize));
    }

    // As a member of the derived class it is destroyed before the recorder, the server and the
    // folder of the base, all of which it uses.
    std::unique_ptr<MainWindow> form;
    QStringList opened;
    bool desktopOpens = true; // what the desktop answers when asked to open a page
};

// Pins the layout to the pixel. The three panels stack without gaps: 49 + 361 + 77 gives the
// height of 487.
TEST_F(Window, OpensWithTheOriginalLayout)
{
    EXPECT_EQ(form->centralWidget()->size(), QSize(605, 487));
    EXPECT_EQ(form->minimumSize(), form->size()); // it may grow, never shrink
    EXPECT_TRUE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(headingLabel(form)->geometry(), QRect(120, 16, 358, 21));
    EXPECT_EQ(browseButton(form)->geometry(), QRect(552, 40, 41, 20));
    EXPECT_EQ(toolBarPanel(form)->geometry(), QRect(0, 0, 605, 49));
    EXPECT_EQ(gridPanel(form)->geometry(), QRect(0, 49, 605, 361));
    EXPECT_EQ(reportPanel(form)->geometry(), QRect(0, 410, 605, 77));
    EXPECT_EQ(deleteButton(form)->geometry(), QRect(84, 4, 36, 40));
    EXPECT_EQ(checkButton(form)->toolTip(), "更新日時取得");
    // The toolbar runs the menu's own actions under captions of its own.
    EXPECT_EQ((QStringList{registerButton(form)->text(), changeButton(form)->text(), deleteButton(form)->text(),
                           checkButton(form)->text()}),
              (QStringList{"登録", "修正", "削除", "更新"}));
    // The button shares the menu's action and so is enabled and disabled together with it; just
    // its caption is its own.
    EXPECT_EQ(checkButton(form)->defaultAction(), checkAction(form));
    EXPECT_EQ(pageGrid(form)->geometry(), QRect(16, 48, 577, 281));
    // The time column may have taken room from the title column, never from the address column.
    EXPECT_EQ(pageGrid(form)->columnViewportPosition(C::Url), 48 + 331 + 116);
    EXPECT_EQ(pageGrid(form)->rowHeight(0), 16);
    EXPECT_EQ(reportPathEdit(form)->geometry(), QRect(216, 40, 321, 20));
    // The path changes through the browse button, not by typing into the field.
    EXPECT_TRUE(reportPathEdit(form)->isReadOnly());
    EXPECT_EQ(pageGrid(form)->model()->headerData(2, Qt::Horizontal).toString(), "更新日時");
    QStringList items;
    for (QAction* action : fileMenu(form)->actions())
        items << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(items, (QStringList{"URL登録", "URL修正", "URL削除", "-", "取り込み(&I)...", "書き出し(&E)...", "-",
                                  "更新ﾁｪｯｸ(&C)", "取得できないﾍﾟｰｼﾞを飛ばして続ける", "-", "終了(&Q)"}));
    EXPECT_TRUE(keepGoingAction(form)->isCheckable());
    EXPECT_FALSE(keepGoingAction(form)->isChecked());
}

// The settings from SetUp have output on. With it off, the path field and its button would be
// disabled, and Tab would pass over them.
TEST_F(Window, TabGoesFromTheGridThroughTheBottomPanel)
{
    pageGrid(form)->setFocus();
    QStringList order;
    for (int i = 0; i < 4; ++i) {
        pressOnFocus(Qt::Key_Tab);
        const QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "after Tab number " << i + 1;
        order << focus->metaObject()->className();
    }
    // Four steps come back to the grid, and the toolbar buttons are not part of the round.
    EXPECT_EQ(order, (QStringList{"QLineEdit", "QPushButton", "QCheckBox", "koushin::PageGrid"}));
}

// Commands for one row act on the row where a range was begun, not on the one where it ended.
TEST_F(Window, SelectedRowIsWhereTheRangeBegan)
{
    EXPECT_EQ(pageGrid(form)->selectedRow(), 1); // nothing selected yet
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(3));
    EXPECT_EQ(pageGrid(form)->selectedRow(), 3);
    // Extends the range from row 3 to row 6, which is four rows, while the selected row stays 3.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(6));
    EXPECT_EQ(pageGrid(form)->selectedRow(), 3);
    EXPECT_EQ(pageGrid(form)->selectionModel()->selectedRows().size(), 4);

    QTest::keyClick(pageGrid(form), Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(pageGrid(form)->selectedRow(), 3);
    QTest::keyClick(pageGrid(form), Qt::Key_Down);
    // Shift+Down had moved the far end of the range from 6 to 7, so a plain Down goes on from
    // there to 8 and not from row 3 to 4.
    EXPECT_EQ(pageGrid(form)->selectedRow(), 8);

    // Dragging from row 2 to row 5.
    QTest::mousePress(viewport(), Qt::LeftButton, {}, cellCentre(2));
    // Built by hand so that it says the left button is held down; without that it would be a plain
    // move and not a drag.
    QMouseEvent move(QEvent::MouseMove, cellCentre(5), viewport()->mapToGlobal(cellCentre(5)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &move);
    QTest::mouseRelease(viewport(), Qt::LeftButton, {}, cellCentre(5));
    EXPECT_EQ(pageGrid(form)->selectionModel()->selectedRows().size(), 4);
    EXPECT_EQ(pageGrid(form)->selectedRow(), 2);
}

TEST_F(Window, DoubleClickOpensTheSelectedPage)
{
    // The double click is on the update address on purpose, to show that the column clicked does
    // not decide what is opened.
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCentre(4, C::UpdateUrl));
    EXPECT_EQ(opened, QStringList{"http://u4/"}); // the page, never the update page

    // On the header row it acts on the selected row.
    QHeaderView* header = pageGrid(form)->horizontalHeader();
    // A point ten pixels into the second column's heading. Row 4 is still selected from the double
    // click before.
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {},
                       QPoint(header->sectionViewportPosition(1) + 10, header->height() / 2));
    EXPECT_EQ(opened, (QStringList{"http://u4/", "http://u4/"}));

    // Nothing on an empty row, nor on a row without an address.
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCentre(9));
    form->table().SetCell(C::Url, 2, "");
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCentre(2));
    EXPECT_EQ(opened.size(), 2);
}

// Switching output off disables the path but does not clear it. The path goes into the settings
// file in either state, so switching on again brings it back.
TEST_F(Window, OutputSettings)
{
    EXPECT_TRUE(reportCheckBox(form)->isChecked());
    EXPECT_EQ(reportPathEdit(form)->text(), "/old/report.txt");
    QTest::mouseClick(reportCheckBox(form), Qt::LeftButton);
    EXPECT_FALSE(reportPathEdit(form)->isEnabled());
    EXPECT_FALSE(browseButton(form)->isEnabled());
    EXPECT_EQ(reportPathEdit(form)->text(), "/old/report.txt"); // kept, and saved either way
    QTest::mouseClick(reportCheckBox(form), Qt::LeftButton);
    EXPECT_TRUE(browseButton(form)->isEnabled());

    // With no answer set the dialog counts as cancelled, and the old path has to stay.
    form->reportDialog().setNextAnswer(std::nullopt); // cancelled
    browseButton(form)->click();
    EXPECT_EQ(reportPathEdit(form)->text(), "/old/report.txt");
    form->reportDialog().setNextAnswer(path("new report")); // no extension is added
    browseButton(form)->click();
    EXPECT_EQ(reportPathEdit(form)->text(), path("new report"));
    EXPECT_EQ(form->reportDialog().fileName(), path("new report")); // where the dialog starts next time

    QTest::mouseClick(reportCheckBox(form), Qt::LeftButton);
    quitAction(form)->trigger();
    EXPECT_FALSE(form->isVisible());
    // Output was switched off again just before quitting, so the chosen path is saved together
    // with CHECKED=0.
    EXPECT_EQ(readBytes(iniPath()), "[Main]\r\nPATH=" + path("new report").toUtf8() + "\r\nCHECKED=0\r\n");
}

TEST_F(Window, TheHelpMenuTellsTheVersions)
{
    QStringList menus;
    for (QAction* action : form->menuBar()->actions())
        menus << action->text();
    EXPECT_EQ(menus, (QStringList{"ﾌｧｲﾙ(&F)", "編集(&E)", "表示(&V)", "ヘルプ(&H)"}));
    ASSERT_EQ(helpMenu(form)->actions(), QList<QAction*>{aboutAction(form)});
    EXPECT_EQ(aboutAction(form)->text(), "バージョン情報(&A)");

    aboutAction(form)->trigger();
    ASSERT_EQ(messages.shown.size(), 1);
    const QString& box = messages.shown[0];
    EXPECT_TRUE(box.startsWith("info: 更新日時取得ﾌﾟﾛｸﾞﾗﾑ (koushin)\n")) << box.toStdString();
    // The versions of Qt and libcurl are those of the libraries running now, which can differ from
    // the ones the program was built with.
    const QStringList parts = {"ﾊﾞｰｼﾞｮﾝ " KOUSHIN_VERSION "\n", "MIT", QStringLiteral("Qt ") + qVersion(),
                               QStringLiteral("libcurl ") + curl_version_info(CURLVERSION_NOW)->version};
    for (const QString& part : parts)
        EXPECT_TRUE(box.contains(part)) << part.toStdString() << " in " << box.toStdString();
}

// SetUp fills rows 1 to 6, so a new entry lands in row 7. An empty update address is replaced by
// the page's own.
TEST_F(Window, RegisterAddsTheEntryWithTheUpdatePageDefaultingToThePage)
{
    fillDialog("New", "http://new/", "");
    registerButton(form)->click();
    EXPECT_EQ(pageDialog(form)->windowTitle(), "ﾎｰﾑﾍﾟｰｼﾞ登録画面");
    EXPECT_EQ(form->table().Cell(C::Title, 7), "New");
    EXPECT_EQ(form->table().Cell(C::UpdateUrl, 7), "http://new/");
    EXPECT_EQ(form->table().Cell(C::Updated, 7), "");

    // The fields start empty; Cancel adds nothing and says nothing.
    whileDialogRuns([this] { EXPECT_EQ(pageDialog(form)->titleEdit->text(), ""); });
    registerAction(form)->trigger();
    // The fields are filled in and then Escape is pressed, so it is the cancelling and not a lack
    // of text that keeps row 8 empty.
    fillDialog("X", "http://x/", "", Qt::Key_Escape);
    registerAction(form)->trigger();
    EXPECT_EQ(form->table().Cell(C::Title, 8), "");
    EXPECT_TRUE(messages.shown.isEmpty());

    // A comma in a title would break the list file: refused with a message.
    fillDialog("a,b", "http://x/", "");
    registerAction(form)->trigger();
    // A refused entry leaves the dialog open. The helper then cancels it, so nothing is added.
    EXPECT_EQ(form->table().Cell(C::Title, 8), "");
    EXPECT_EQ(messages.shown, QStringList{"error: ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙに「,」(ｶﾝﾏ) は使えません."});
}

// A change goes to the texts of the row only. Time and mark belong to the last check and stay,
// even when the update address is another one.
TEST_F(Window, ModifyChangesTheSelectedRowAndKeepsItsTime)
{
    form->table().SetCell(C::Updated, 2, "06-Nov-1994 17:49:37");
    form->table().SetCell(C::Mark, 2, "Update!");
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(2));
    // The dialog must come up with the row's own texts. The assertions run inside its modal loop,
    // before anything is typed.
    whileDialogRuns([this] {
        EXPECT_EQ(pageDialog(form)->windowTitle(), "ﾎｰﾑﾍﾟｰｼﾞ登録変更画面");
        EXPECT_EQ(pageDialog(form)->updateUrlEdit->text(), "http://v2/");
        pageDialog(form)->titleEdit->setText("T2b");
        pageDialog(form)->updateUrlEdit->clear(); // back to the page itself
        pressOnFocus(Qt::Key_Return);
    });
    changeButton(form)->click();
    EXPECT_EQ(form->table().Cell(C::Title, 2), "T2b");
    EXPECT_EQ(form->table().Cell(C::UpdateUrl, 2), "http://u2/");
    EXPECT_EQ(form->table().Cell(C::Updated, 2), "06-Nov-1994 17:49:37");
    EXPECT_EQ(form->table().Cell(C::Mark, 2), "Update!");

    // On an empty row nothing happens: no dialog.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(10));
    changeAction(form)->trigger();
    // Delete does nothing on the empty row either, so no question is shown.
    deleteAction(form)->trigger();
    EXPECT_TRUE(messages.shown.isEmpty());
}

// The same delete is tried twice, first refused and then agreed to.
TEST_F(Window, DeleteAsksFirst)
{
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(3));
    messages.setNextAnswer(false);
    deleteButton(form)->click();
    // Noted without "(No)", unlike the question about ending without saving: here Yes is the
    // default.
    EXPECT_EQ(messages.shown, QStringList{"question 確認: 「T3」を削除しますか？"});
    EXPECT_EQ(form->table().Cell(C::Title, 3), "T3");
    messages.setNextAnswer(true);
    deleteAction(form)->trigger();
    // The rows below move up to fill the gap: T4 is now in row 3, and the former last row is
    // empty.
    EXPECT_EQ(form->table().Cell(C::Title, 3), "T4");
    EXPECT_EQ(form->table().Cell(C::Title, 6), "");
}

// Columns of pixels in `area` of `image` that differ from the area's top-left pixel: where the text is.
std::pair<int, int> inkSpan(const QImage& image, const QRect& area)
{
    // Taken one pixel inside the area, and the loops keep to the inside as well, so lines along
    // its edge do not count as text.
    const QRgb background = image.pixel(area.left() + 1, area.top() + 1);
    // Stays -1 if no pixel differs enough, which tells the caller that nothing was drawn.
    int first = -1;
    int last = -1;
    for (int x = area.left() + 1; x < area.right(); ++x) {
        for (int y = area.top() + 1; y < area.bottom(); ++y) {
            // Just clear differences count: 80 of 255 grey levels pass over the faint edges that
            // smoothing leaves.
            if (qAbs(qGray(image.pixel(x, y)) - qGray(background)) > 80) {
                first = first < 0 ? x : first;
                last = x;
                break;
            }
        }
    }
    return {first, last};
}

// The time and mark columns grow until their text fits, and the title column gives up the same
// number of pixels. So the address columns stay where they were and the total width does not
// change.
TEST_F(Window, ColumnsWidenForAWiderFontAtTheTitlesExpense)
{
    const QString time = "21-Dec-2024 15:36:51";
    form->table().SetCell(C::Updated, 3, time);
    form->table().SetCell(C::Mark, 3, "Update!");
    PageGrid* grid = pageGrid(form);
    struct Row {
        const char* name;
        int pixelSize;
    };
    for (const Row& row : {Row{"the test font", 12}, Row{"much wider", 17}, Row{"wider still", 20}}) {
        useFont(row.pixelSize);
        const QFontMetrics metrics(grid->font());
        // Makes sure that the grid really took the new font. If it kept the old one, the widths
        // below would fit without proving anything.
        ASSERT_EQ(metrics.height(), QFontMetrics(JapaneseUiFont(row.pixelSize)).height()) << row.name;
        EXPECT_GT(grid->columnWidth(C::Updated), metrics.horizontalAdvance(time)) << row.name;
        EXPECT_GT(grid->columnWidth(C::Mark), metrics.horizontalAdvance("Update!")) << row.name;
        int total = 0;
        for (int c = 0; c < PageTable::kColumns; ++c)
            total += grid->columnWidth(c);
        // 898 pixels in all, for each font size.
        EXPECT_EQ(total, 48 + 331 + 116 + 207 + 196) << row.name;
        EXPECT_EQ(grid->columnWidth(C::Url), 207) << row.name;
        // The first three columns still end at 495, so what time and mark gained came out of the
        // title.
        EXPECT_EQ(grid->columnViewportPosition(C::Url), 48 + 331 + 116) << row.name;
        EXPECT_GE(grid->horizontalHeader()->height(), metrics.height()) << row.name;
        EXPECT_EQ(grid->geometry(), QRect(16, 48, 577, 281)) << row.name;

        // Drawn in its cell, the time is as wide as drawn on its own: nothing is cut off.
        grid->scrollTo(grid->indexOf(1, C::Mark));
        const QImage shot = grid->viewport()->grab().toImage();
        const QRect updated = grid->visualRect(grid->indexOf(3, C::Updated));
        const auto [first, last] = inkSpan(shot, updated);
        // Leaves a margin of ten pixels on each side, so that no part of the text falls on the
        // edge that inkSpan passes over.
        QImage alone(metrics.horizontalAdvance(time) + 20, metrics.height() + 4, QImage::Format_RGB32);
        alone.fill(Qt::white);
        QPainter painter(&alone);
        painter.setFont(grid->font());
        painter.drawText(10, 2 + metrics.ascent(), time);
        painter.end();
        const auto [aloneFirst, aloneLast] = inkSpan(alone, alone.rect());
        // The cell was in view and text was found. Otherwise first would be -1 and the width below
        // would mean nothing.
        ASSERT_GE(first, 0) << row.name;
        EXPECT_NEAR(last - first, aloneLast - aloneFirst, 1) << row.name; // smoothing may differ by a pixel
        // The text ends short of the cell's right edge, so the equal width is not that of a text
        // cut off there.
        EXPECT_LT(last, updated.right() - 1) << row.name;
    }
}

// Fitting only ever widens: a narrow font must leave the given widths alone and not shrink the
// columns to their text.
TEST_F(Window, TheOriginalWidthsHoldWhereTheFontFitsThem)
{
    useFont(8); // narrower than the font the widths were made for
    const QList<int> widths = {48, 331, 116, 207, 196};
    for (int c = 0; c < PageTable::kColumns; ++c)
        EXPECT_EQ(pageGrid(form)->columnWidth(c), widths[c]) << "column " << c;
    EXPECT_EQ(pageGrid(form)->horizontalHeader()->height(), 16);
    EXPECT_EQ(reportPathEdit(form)->geometry(), QRect(216, 40, 321, 20));
    EXPECT_EQ(browseButton(form)->geometry(), QRect(552, 40, 41, 20));
    EXPECT_EQ(reportCheckBox(form)->geometry(), QRect(16, 12, 169, 17));
    EXPECT_EQ(form->centralWidget()->size(), QSize(605, 487));
}

// A taller font first uses up the free room in the bottom panel. Just when that is not enough does
// the panel grow, and the window with it.
TEST_F(Window, TheBottomRowGrowsForATallerFontAndTheWindowOnlyWhenItMust)
{
    useFont(20);
    EXPECT_GT(reportPathEdit(form)->height(), 20);
    EXPECT_EQ(browseButton(form)->geometry().top(), reportPathEdit(form)->geometry().top());
    EXPECT_EQ(browseButton(form)->height(), reportPathEdit(form)->height());
    // bottom() is the last pixel row inside a widget, so + 2 leaves at least one free row between
    // the box and the path field.
    EXPECT_GE(reportPathEdit(form)->y(), reportCheckBox(form)->geometry().bottom() + 2); // no overlap
    EXPECT_EQ(form->centralWidget()->size(), QSize(605, 487));

    useFont(36);
    EXPECT_GE(reportPathEdit(form)->y(), reportCheckBox(form)->geometry().bottom() + 2);
    // At least two pixel rows stay free under the path field.
    EXPECT_LE(reportPathEdit(form)->geometry().bottom(), reportPanel(form)->height() - 3);
    EXPECT_GT(form->centralWidget()->height(), 487);
    // The panel still begins where it did, so the added height is all below that line and the grid
    // is not pushed down.
    EXPECT_EQ(reportPanel(form)->y(), 410);
}

// Runs `drive` once the entry dialog is open; a dialog still open afterwards is closed.
TEST_F(Window, RefusedTextStaysInTheOpenDialog)
{
    struct Row {
        const char* name;
        QString title, url, updateUrl;
        // The field at fault, as a pointer to member, so that one loop can check the focus and
        // correct the text whichever field it is.
        QLineEdit* PageDialog::*field;
        QString message;
    };
    const Row rows[] = {
        {"comma in the title", "a,b", "http://x/", "", &PageDialog::titleEdit,
         "ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙに「,」(ｶﾝﾏ) は使えません."},
        {"comma in the address", "X", "http://x/?a,b", "", &PageDialog::urlEdit, "URLに「,」(ｶﾝﾏ) は使えません."},
        {"line break in the update page", "X", "http://x/", "http://x/\nnew", &PageDialog::updateUrlEdit,
         "ﾎｰﾑﾍﾟｰｼﾞの登録内容に改行は使えません."},
    };
    for (const Row& row : rows) {
        messages.shown.clear();
        bool stayed = false;
        // Captures by reference, which works because the dialog runs and closes inside trigger()
        // below, while the loop's variables are alive.
        whileDialogRuns([&] {
            PageDialog* dialog = pageDialog(form);
            dialog->titleEdit->setText(row.title);
            dialog->urlEdit->setText(row.url);
            dialog->updateUrlEdit->setText(row.updateUrl);
            // Starts from the OK button, so the focus found on the faulty field afterwards must
            // have been put there by the refusal.
            dialog->okButton->setFocus();
            QTest::keyClick(dialog->okButton, Qt::Key_Return);
            // Noted here and checked after the loop, so that a dialog that closed at once is
            // reported without touching it again.
            stayed = dialog->isVisible();
            if (!stayed)
                return;
            EXPECT_EQ(messages.shown, QStringList{"error: " + row.message}) << row.name;
            EXPECT_EQ(QApplication::focusWidget(), dialog->*row.field) << row.name;
            EXPECT_EQ(dialog->titleEdit->text(), row.title) << row.name;
            EXPECT_EQ(dialog->updateUrlEdit->text(), row.updateUrl) << row.name;
            // Corrected, it goes in.
            (dialog->*row.field)->setText((dialog->*row.field)->text().remove(',').remove('\n'));
            pressOnFocus(Qt::Key_Return);
        });
        registerAction(form)->trigger();
        EXPECT_TRUE(stayed) << row.name;
        EXPECT_FALSE(pageDialog(form)->isVisible()) << row.name;
        // The corrected title "a,b" has become "ab"; the other cases keep "X".
        EXPECT_EQ(form->table().Cell(C::Title, 7), QString(row.title).remove(',')) << row.name;
        // Empties row 7 again, because the next case expects its entry there too.
        form->table().RemoveEntry(7);
    }

    // The same checks guard a change; Cancel then changes nothing.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(2));
    messages.shown.clear();
    whileDialogRuns([this] {
        pageDialog(form)->urlEdit->setText("http://a,b/");
        pressOnFocus(Qt::Key_Return);
        EXPECT_TRUE(pageDialog(form)->isVisible());
        // The comma is still in the address, so now two fields are at fault. The second message is
        // about the title, which shows that the title is looked at first.
        pageDialog(form)->titleEdit->clear();
        pressOnFocus(Qt::Key_Return);
        EXPECT_TRUE(pageDialog(form)->isVisible());
        pressOnFocus(Qt::Key_Escape);
        EXPECT_FALSE(pageDialog(form)->isVisible());
    });
    changeAction(form)->trigger();
    EXPECT_EQ(messages.shown,
              (QStringList{"error: URLに「,」(ｶﾝﾏ) は使えません.", "error: ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙを入力してください."}));
    EXPECT_EQ(form->table().Cell(C::Title, 2), "T2");
    EXPECT_EQ(form->table().Cell(C::Url, 2), "http://u2/");
}

// With no free row left, the user is told before typing anything and not after filling in the
// dialog.
TEST_F(Window, AFullTableIsRefusedBeforeTheDialogOpens)
{
    // Fills the rows that SetUp left free up to the last one the table has.
    for (int r = 7; r <= PageTable::kEntryRows; ++r)
        form->table().AddEntry("E" + QString::number(r), "http://e/", "http://e/");
    bool opened = false;
    // Would run inside the dialog's modal loop if the click opened one, and closes it so that the
    // test goes on. Without a dialog, opened stays false.
    QTimer::singleShot(0, pageDialog(form), [&] {
        opened = pageDialog(form)->isVisible();
        if (opened)
            pageDialog(form)->done(QDialog::Rejected);
    });
    registerButton(form)->click();
    EXPECT_FALSE(opened);
    EXPECT_EQ(messages.shown, QStringList{"error: 登録できるﾎｰﾑﾍﾟｰｼﾞは 299 件までです."});
}

// The selected row is outlined, even among highlighted rows: rows 3 to 5 are highlighted alike, and
// only row 3, where the range began, has a line along its top.
TEST_F(Window, TheSelectedRowIsOutlinedAmongHighlightedRows)
{
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(3));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(5));
    const QImage shot = viewport()->grab().toImage();
    const QRect third = pageGrid(form)->visualRect(pageGrid(form)->indexOf(3, C::Title));
    const QRect fourth = pageGrid(form)->visualRect(pageGrid(form)->indexOf(4, C::Title));
    int differing = 0;
    // Compares the top pixel line of row 3 with that of row 4, column by column. Both rows are
    // highlighted alike, so what differs is the outline.
    for (int x = third.left(); x < third.right(); ++x)
        differing += shot.pixel(x, third.top()) != shot.pixel(x, fourth.top());
    // A quarter of the width is enough, so a dotted line passes as well as a solid one.
    EXPECT_GT(differing, third.width() / 4);
}

// Copies the page addresses of the selected rows from top to bottom, one on each line, without a
// line break at the end.
TEST_F(Window, CopyPutsTheSelectedRowsAddressesOnTheClipboard)
{
    QApplication::clipboard()->setText("before");
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(2));
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(4));
    QTest::keyClick(pageGrid(form), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "http://u2/\nhttp://u3/\nhttp://u4/");

    // Empty rows in the range add nothing; a range of empty rows leaves the clipboard alone.
    QTest::mouseClick(viewport(), Qt::LeftButton, Qt::ShiftModifier, cellCentre(9));
    QTest::keyClick(pageGrid(form), Qt::Key_C, Qt::ControlModifier);
    // The range still begins at row 2 and now reaches row 9. Rows 7 to 9 are empty and leave no
    // blank lines behind.
    EXPECT_EQ(QApplication::clipboard()->text(), "http://u2/\nhttp://u3/\nhttp://u4/\nhttp://u5/\nhttp://u6/");
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(8));
    QTest::keyClick(pageGrid(form), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "http://u2/\nhttp://u3/\nhttp://u4/\nhttp://u5/\nhttp://u6/");
}

// A right click first moves the selection to the row under the pointer, so that the commands act
// on the row the user sees marked.
TEST_F(Window, TheGridMenuActsOnTheRowClicked)
{
    auto openRowMenuAt = [this](int row) {
        const QPoint at = cellCentre(row);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
        QApplication::sendEvent(viewport(), &event);
    };
    QStringList captions;
    for (QAction* action : rowMenu(form)->actions())
        captions << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(captions, (QStringList{"登録(&R)", "修正(&E)", "削除(&D)", "-", "ブラウザで開く(&O)", "URLをコピー(&C)",
                                     "変更点を表示(&V)", "取得できなかった理由(&W)"}));

    struct Row {
        const char* name;
        const char* action; // its object name
        bool opensDialog;
        // Checks the traces that the command left, after it has run.
        std::function<void()> expect;
    };
    // The order matters a little: "delete" comes before "change", which still finds T4 in row 4,
    // so the question may not have been answered with Yes.
    const Row rows[] = {
        {"open", "rowOpenAction", false, [&] { EXPECT_EQ(opened, QStringList{"http://u4/"}); }},
        {"copy", "rowCopyAction", false, [&] { EXPECT_EQ(QApplication::clipboard()->text(), "http://u4/"); }},
        {"delete", "rowDeleteAction", false,
         [&] { EXPECT_EQ(messages.shown, QStringList{"question 確認: 「T4」を削除しますか？"}); }},
        {"change", "rowChangeAction", true,
         [&] { EXPECT_EQ(messages.shown, QStringList{"dialog ﾎｰﾑﾍﾟｰｼﾞ登録変更画面 T4"}); }},
        {"register", "rowRegisterAction", true,
         [&] { EXPECT_EQ(messages.shown, QStringList{"dialog ﾎｰﾑﾍﾟｰｼﾞ登録画面 "}); }},
    };
    for (const Row& row : rows) {
        opened.clear();
        messages.shown.clear();
        QApplication::clipboard()->clear();
        // Selects row 1 first. If the menu did not move the selection, the commands would act on
        // T1 and the checks would show it.
        QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(1));
        openRowMenuAt(4);
        ASSERT_TRUE(rowMenu(form)->isVisible()) << row.name;
        EXPECT_EQ(pageGrid(form)->selectedRow(), 4) << row.name;
        QAction* action = namedPart<QAction>(*form, row.action);
        ASSERT_TRUE(action->isEnabled()) << row.name;
        if (row.opensDialog) {
            // Notes the caption and the title field of the dialog, then lets the helper cancel it:
            // T4 for a change, an empty title for a new entry.
            whileDialogRuns([this] {
                messages.shown << "dialog " + pageDialog(form)->windowTitle() + " " +
                                      pageDialog(form)->titleEdit->text();
            });
        }
        action->trigger();
        rowMenu(form)->hide();
        row.expect();
    }

    // On an empty row only registering is offered.
    openRowMenuAt(9);
    EXPECT_EQ(pageGrid(form)->selectedRow(), 9);
    EXPECT_TRUE(rowRegisterAction(form)->isEnabled());
    for (QAction* action : {rowChangeAction(form), rowDeleteAction(form), rowOpenAction(form), rowCopyAction(form),
                            rowChangesAction(form)})
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    rowMenu(form)->hide();
}

// Columns that need more than their original width get it, and the giver, here the title, pays for
// them. Columns that need less keep their original width.
TEST(FittedColumnWidths, WiderColumnsTakeTheirRoomFromTheGiver)
{
    const QList<int> original = {48, 331, 116, 207, 196};
    struct Row {
        const char* name;
        QList<int> needed;
        QList<int> widths;
    };
    // For the wider time, 143 - 116 = 27 comes off the title: 331 - 27 = 304. With the mark also 6
    // wider it is 33, which gives 298. In the last case 304 would be less than the 320 the title
    // needs, so it stops at 320 and the columns together grow from 898 to 914.
    const Row rows[] = {
        {"everything fits", {30, 76, 110, 29, 86}, {48, 331, 116, 207, 196}},
        {"exactly fits", {48, 331, 116, 207, 196}, {48, 331, 116, 207, 196}},
        {"a wider time", {30, 76, 143, 29, 86}, {48, 304, 143, 207, 196}},
        {"mark and time", {54, 76, 143, 29, 86}, {54, 298, 143, 207, 196}},
        {"an address caption", {30, 76, 110, 29, 200}, {48, 327, 116, 207, 200}},
        {"the giver keeps its own need", {30, 320, 143, 29, 86}, {48, 320, 143, 207, 196}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FittedColumnWidths(original, row.needed, PageTable::Title), row.widths) << row.name;
}

// An address counts as a web page if its scheme is http or https in any case of letters, or if it
// has none. An empty one does not count.
TEST(WebAddress, OnlyHttpAndHttpsOpenWithoutAQuestion)
{
    struct Row {
        const char* address;
        bool web;
    };
    // "localhost:8080/x" must not be read as an address with the scheme "localhost": the colon
    // there begins a port.
    const Row rows[] = {
        {"http://example.com/", true},
        {"HTTPS://example.com/diary", true},
        {"example.com/page.html", true}, // no scheme: taken as http
        {"localhost:8080/x", true},
        {"file:///usr/bin/xterm", false},
        {"/usr/share/applications/evil.desktop", false},
        {"javascript:alert(1)", false},
        {"mailto:someone@example.com", false},
        {"ftp://example.com/", false},
        {"smb://server/share", false},
        {"", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsWebAddress(row.address), row.web) << row.address;
}

// Files, programs and mail addresses may come into the list from elsewhere, so opening one needs a
// Yes each time, and the box has No as its default.
TEST_F(Window, AnythingButAWebPageIsOpenedOnlyIfTheUserAgrees)
{
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, cellCentre(2));
    for (const QString address : {"file:///usr/bin/xterm", "/home/user/run.desktop", "mailto:a@example.com"}) {
        form->table().SetCell(C::Url, 2, address);
        messages.shown.clear();
        opened.clear();
        messages.setNextAnswer(false);
        QTest::mouseDClick(viewport(), Qt::LeftButton, {}, cellCentre(2));
        ASSERT_EQ(messages.shown.size(), 1) << address.toStdString();
        EXPECT_TRUE(messages.shown[0].startsWith("question(No) 確認: 「" + address + "」は"))
            << messages.shown[0].toStdString();
        EXPECT_TRUE(opened.isEmpty()) << address.toStdString();

        messages.setNextAnswer(true);
        // The first try used a double click and this one uses Return, so both ways of opening go
        // through the question. After Yes the address is passed on unchanged.
        QTest::keyClick(pageGrid(form), Qt::Key_Return);
        EXPECT_EQ(opened, QStringList{address});
    }
    // A web page opens at once.
    form->table().SetCell(C::Url, 2, "www.example.com/");
    // Cleared so that the empty list below shows that no question was asked; this address has no
    // scheme and counts as a web page.
    messages.shown.clear();
    opened.clear();
    QTest::keyClick(pageGrid(form), Qt::Key_Return);
    EXPECT_TRUE(messages.shown.isEmpty());
    EXPECT_EQ(opened, QStringList{"www.example.com/"});
}

// The file dialog has to open in the folder of the current report with its name filled in, so the
// user can change just a part of it.
TEST_F(Window, BrowseStartsAtTheCurrentReportPath)
{
    ASSERT_TRUE(QDir(dir.path()).mkdir("reports"));
    reportPathEdit(form)->setText(path("reports/today.txt"));
    QString directory;
    QString name;
    // Queued first, because the click below does not return until the dialog is closed.
    QTimer::singleShot(0, form.get(), [&] {
        QFileDialog* dialog = nullptr;
        if (!QTest::qWaitFor([&] { return (dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }))
            return;
        directory = dialog->directory().absolutePath();
        // "fileNameEdit" is the object name of the name field in Qt's own file dialog. A native
        // dialog has no such child; name would stay empty and the test would fail.
        if (const auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit"))
            name = edit->text();
        // Ends the modal loop so that click() returns, and serves as the cancel that must leave
        // the path as it was.
        dialog->reject();
    });
    browseButton(form)->click();
    EXPECT_EQ(directory, path("reports"));
    EXPECT_EQ(name, "today.txt");
    EXPECT_EQ(reportPathEdit(form)->text(), path("reports/today.txt")); // cancelled: unchanged
}

} // namespace
} // namespace koushin::test
