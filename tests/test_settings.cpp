/*
 * Checks how the settings are read from and written back to koushin.ini, byte for byte. A test
 * puts raw bytes into a file in a fresh temporary folder, calls ReadSettings or ReadSettingsFile
 * and compares the fields, then calls WriteSettings and compares the file's whole contents. The
 * save edits the existing text instead of rebuilding it, so the expected bytes also pin down
 * comments, foreign sections, line endings, quotes and the encoding. FileEvents counts how often
 * the file is opened or replaced, and the table-driven suites run one read and save sequence over
 * many small files.
 */
#include "FileEvents.h"
#include "QtPrinters.h"

#include "app/ProfileFile.h"
#include "app/Settings.h"
#include "core/Error.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace koushin {

// Failures show the values, not the bytes of the objects; found by gtest in the types' namespace.
void PrintTo(const WindowSettings& w, std::ostream* os)
{
    *os << "{position "
        << (w.position ? QStringLiteral("%1,%2").arg(w.position->x()).arg(w.position->y()) : "none").toStdString()
        << ", size "
        << (w.size ? QStringLiteral("%1x%2").arg(w.size->width()).arg(w.size->height()) : "none").toStdString()
        << ", maximized " << w.maximized << ", columns ";
    for (const int c : w.columnWidths)
        *os << c << ' ';
    *os << ", updated only " << w.updatedOnly << '}';
}

// A field left out here would let two unequal Settings print alike when an EXPECT_EQ fails, so a
// new field belongs in this line too. The window goes through the overload above, which therefore
// has to be declared first.
void PrintTo(const Settings& s, std::ostream* os)
{
    *os << "{PATH " << s.path.toStdString() << ", CHECKED " << s.checked << ", KEEPGOING " << s.keepGoing
        << ", TRANSFERS " << s.transfers << ", STREAMS " << s.streams << ", WAIT " << s.unattendedWait.count()
        << ", FULLCHECKDAYS " << s.fullCheckDays << ", HeldBackLines " << s.heldBackLinesTold << ", window ";
    if (s.window)
        PrintTo(*s.window, os);
    else
        *os << "none";
    *os << '}';
}

namespace {

// A file that cannot be opened gives a marker instead of empty bytes, so a comparison can tell a
// missing file from an empty one.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The ASSERT leaves just this helper, not the test that called it, and it needs a void return
// type. The QFile closes at the end of the function, so the bytes are on disk before the caller
// reads the file.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Each test gets its own folder, and koushin.ini does not exist in it until the test or a save
// creates it. The path is initialised from dir, so dir must stay declared before it.
class SettingsFile : public testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.filePath("koushin.ini");
};

TEST(IniPath, ReplacesOrAppendsTheExtension)
{
    // Only the last extension of the file name is replaced: a.b.exe becomes a.b.ini. A dot in a
    // folder name does not count, so /opt/k.d/koushin has no extension and gets .ini appended.
    EXPECT_EQ(IniPathFor("/opt/k/koushin"), "/opt/k/koushin.ini");
    EXPECT_EQ(IniPathFor("/opt/k/Koushin.exe"), "/opt/k/Koushin.ini");
    EXPECT_EQ(IniPathFor("/opt/k.d/a.b.exe"), "/opt/k.d/a.b.ini");
    EXPECT_EQ(IniPathFor("/opt/k.d/koushin"), "/opt/k.d/koushin.ini");
}

TEST_F(SettingsFile, WritingKeepsEverythingElseAsItWas)
{
    // The line endings are mixed on purpose, and the section and key are spelled in lower case
    // with blanks around them. The PATH under [Other] is a decoy that must survive.
    const QByteArray before = "; kept comment\r\n"
                              "[Other]\r\n"
                              "PATH=not ours\r\n"
                              "\r\n"
                              "[main]\n"
                              "  path = /old/report.txt  \n"
                              "Extra=1\n"
                              "\n"
                              "[Last]\r\n"
                              "k=v";
    writeBytes(path, before);
    WriteSettings(path, {.path = "/new/レポート.txt", .checked = true});
    // The found PATH line is rewritten in the program's own spelling but keeps its bare \n.
    // CHECKED was missing, so it is added with \r\n after the last line of [main] that is not
    // blank. The blank line before [Last] stays where it was, and the last line still ends without
    // a break.
    EXPECT_EQ(fileBytes(path), "; kept comment\r\n"
                               "[Other]\r\n"
                               "PATH=not ours\r\n"
                               "\r\n"
                               "[main]\n"
                               "PATH=/new/レポート.txt\n"
                               "Extra=1\n"
                               "CHECKED=1\r\n"
                               "\n"
                               "[Last]\r\n"
                               "k=v");
    const Settings read = ReadSettings(path);
    EXPECT_EQ(read.path, "/new/レポート.txt");
    EXPECT_TRUE(read.checked);
}

TEST_F(SettingsFile, CreatesTheFileAndTheSection)
{
    // Saving plain defaults to a missing file creates it with PATH and CHECKED. The optional keys
    // stay out until they have something to say.
    WriteSettings(path, {});
    EXPECT_EQ(fileBytes(path), "[Main]\r\nPATH=\r\nCHECKED=0\r\n");

    // The last line has no line break, so the save must end it before appending [Main]; otherwise
    // the header would run on as part of x=1. The added breaks are \r\n although the file itself
    // uses \n.
    writeBytes(path, "[Other]\nx=1");
    WriteSettings(path, {.path = "p", .checked = true});
    EXPECT_EQ(fileBytes(path), "[Other]\nx=1\r\n[Main]\r\nPATH=p\r\nCHECKED=1\r\n");
}

TEST_F(SettingsFile, MissingFileOrKeysGiveTheDefaults)
{
    // The wait and the full check days are not named here, so they take the defaults of the struct
    // itself. Designated initialisers have to follow the order in which the members are declared.
    const Settings defaults{.path = "",
                            .checked = false,
                            .keepGoing = false,
                            .transfers = 64,
                            .streams = 6,
                            .heldBackLinesTold = 0,
                            .window = std::nullopt};
    EXPECT_EQ(ReadSettings(path), defaults);
    // Keys behind a semicolon count as absent. A [Window] section holding nothing but a comment
    // still gives no window at all, where one with a live key would give a WindowSettings.
    writeBytes(path, "[Main]\r\n; CHECKED=1\r\n; KEEPGOING=1\r\n[Window]\r\n; UpdatedOnly=1\r\n");
    EXPECT_EQ(ReadSettings(path), defaults);
}

TEST_F(SettingsFile, SwitchesAreWholeNumbers)
{
    // The number decides, not its text: -1 is on because it is not zero, while +0 and 00 are zero
    // and so off. Blanks around the number do not matter.
    struct {
        const char* value;
        bool on;
    } const cases[] = {{"0", false}, {"1", true}, {"-1", true}, {"  7 ", true}, {"+0", false}, {"00", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // Section and keys are spelled differently from what the program writes, so each case also
        // checks that names match without regard to case.
        writeBytes(path, QByteArray("[MAIN]\r\nchecked=") + c.value + "\r\nkeepgoing=" + c.value + "\r\n");
        const Settings read = ReadSettings(path);
        EXPECT_EQ(read.checked, c.on);
        EXPECT_EQ(read.keepGoing, c.on);
    }
}

// Every key the program keeps, in a file that has everything else a file can have.
const QByteArray kEveryKey = "; kept comment\r\n"
                             "[Other]\r\n"
                             "PATH=not ours\r\n"
                             "KEEPGOING=0\r\n"
                             "\r\n"
                             "[main]\n"
                             "  path = \"/old/report.txt\"  \n"
                             "Extra=1\n"
                             "checked= 1\n"
                             "TRANSFERS = 008\n"
                             "; STREAMS=6\n"
                             "streams=2\n"
                             "KeepGoing=0\n"
                             "\n"
                             "[Window]\r\n"
                             "Left=-40\r\n"
                             "Top=30\r\n"
                             "Width=905\r\n"
                             "Height=705\r\n"
                             "Maximized=0\r\n"
                             "ColumnWidths=48,300,116,207,196\r\n"
                             "Unknown=x\r\n"
                             "UpdatedOnly=1\r\n"
                             "[Notices]\r\n"
                             "HeldBackLines=3\r\n"
                             "[Last]\r\n"
                             "k=v";

TEST_F(SettingsFile, EveryKeyComesFromOneReadOfTheFile)
{
    writeBytes(path, kEveryKey);
    // The watch starts after the test has written the file, so that write is not among the counted
    // events.
    test::FileEvents events(dir.path(), "koushin.ini");
    const SettingsRead read = ReadSettingsFile(path);
    const test::FileEvents::Counts counts = events.take();
    EXPECT_EQ(counts.opens, 1);
    // Neither kind of write may happen on a read: a sum of zero means the file was neither
    // replaced nor changed in place.
    EXPECT_EQ(counts.replaced + counts.writtenInPlace, 0);
    EXPECT_FALSE(read.refused);
    // TRANSFERS = 008 reads as 8, and the live streams=2 counts, not the commented 6 above it. The
    // quotes and blanks around the path are gone, and KEEPGOING comes from [main], not from
    // [Other].
    EXPECT_EQ(
        read.settings,
        (Settings{.path = "/old/report.txt",
                  .checked = true,
                  .keepGoing = false,
                  .transfers = 8,
                  .streams = 2,
                  .heldBackLinesTold = 3,
                  .window = WindowSettings{QPoint(-40, 30), QSize(905, 705), false, {48, 300, 116, 207, 196}, true}}));
}

TEST_F(SettingsFile, OneSaveWritesEveryKeyInItsPlaceAndNothingElse)
{
    // Every value that a save may write differs from the one in the file, so a key that was
    // skipped would show up in the comparison.
    writeBytes(path, kEveryKey);
    const Settings changed{.path = "/new/報告.txt",
                           .checked = false,
                           .keepGoing = true,
                           .transfers = 1, // never written
                           .streams = 1,
                           .heldBackLinesTold = 5,
                           .window =
                               WindowSettings{QPoint(10, 20), QSize(800, 600), true, {50, 301, 117, 208, 197}, false}};
    test::FileEvents events(dir.path(), "koushin.ini");
    WriteSettings(path, changed);
    // One read of the lines it keeps, and one new version put in place, all keys in it.
    const test::FileEvents::Counts counts = events.take();
    EXPECT_EQ(counts.opens, 1);
    EXPECT_EQ(counts.replaced, 1);
    EXPECT_EQ(counts.writtenInPlace, 0);
    // Each key is replaced on the line where it stood and takes the program's spelling there. The
    // new path keeps the quotes of the old one, and the TRANSFERS and streams lines stay as they
    // were, down to their blanks.
    EXPECT_EQ(fileBytes(path), "; kept comment\r\n"
                               "[Other]\r\n"
                               "PATH=not ours\r\n"
                               "KEEPGOING=0\r\n"
                               "\r\n"
                               "[main]\n"
                               "PATH=\"/new/報告.txt\"\n"
                               "Extra=1\n"
                               "CHECKED=0\n"
                               "TRANSFERS = 008\n"
                               "; STREAMS=6\n"
                               "streams=2\n"
                               "KEEPGOING=1\n"
                               "\n"
                               "[Window]\r\n"
                               "Left=10\r\n"
                               "Top=20\r\n"
                               "Width=800\r\n"
                               "Height=600\r\n"
                               "Maximized=1\r\n"
                               "ColumnWidths=50,301,117,208,197\r\n"
                               "Unknown=x\r\n"
                               "UpdatedOnly=0\r\n"
                               "[Notices]\r\n"
                               "HeldBackLines=5\r\n"
                               "[Last]\r\n"
                               "k=v");
    // The save leaves the two limits alone, so reading back gives the file's 8 and 2 instead of
    // the 1 and 1 that were passed in.
    Settings readBack = changed;
    readBack.transfers = 8;
    readBack.streams = 2;
    EXPECT_EQ(ReadSettings(path), readBack);
    // The new version is put in place by a replacement, so the folder is listed with hidden files
    // to show that no temporary file stays behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"koushin.ini"});
}

// The conversion's own words first, then where the value stands, so the user can find it.
TEST_F(SettingsFile, ANumberThatIsNoneNamesTheFileAndTheKey)
{
    // The messages name section and key in the program's own spelling, even where the file says
    // [main] and checked. {ini} stands for the path of the temporary file, which is known only at
    // run time.
    struct Case {
        QByteArray file;
        std::string error;
    } const cases[] = {
        {"[Main]\r\nCHECKED=yes\r\n", "'yes' は数値ではありません ({ini} の [Main] CHECKED)"},
        {"[main]\r\nchecked=\r\n", "'' は数値ではありません ({ini} の [Main] CHECKED)"},
        {"[Main]\r\nKEEPGOING=yes\r\n", "'yes' は数値ではありません ({ini} の [Main] KEEPGOING)"},
        // A switch has no bounds to take instead: too many digits are no number.
        {"[Main]\r\nCHECKED=99999999999\r\n", "'99999999999' は数値ではありません ({ini} の [Main] CHECKED)"},
        {"[Main]\r\nKEEPGOING=-99999999999\r\n", "'-99999999999' は数値ではありません ({ini} の [Main] KEEPGOING)"},
        {"[Main]\r\nTRANSFERS=8x\r\n", "'8x' は数値ではありません ({ini} の [Main] TRANSFERS)"},
        {"[Main]\r\nTRANSFERS=9999999999x\r\n", "'9999999999x' は数値ではありません ({ini} の [Main] TRANSFERS)"},
        {"[Main]\r\nSTREAMS=few\r\n", "'few' は数値ではありません ({ini} の [Main] STREAMS)"},
        {"[Main]\r\nWAIT=1m\r\n", "'1m' は数値ではありません ({ini} の [Main] WAIT)"},
        {"[Main]\r\nFULLCHECKDAYS=week\r\n", "'week' は数値ではありません ({ini} の [Main] FULLCHECKDAYS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        writeBytes(path, c.file);
        std::string want = c.error;
        // The 5 is the length of "{ini}". Each expected text must contain that mark, since find
        // would otherwise return npos and replace would throw.
        want.replace(want.find("{ini}"), 5, path.toStdString());
        try {
            ReadSettings(path);
            // Reached only if the read accepted the value; without this line such a case would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), want);
        }
    }
}

TEST_F(SettingsFile, ByteOrderMarksAndLineBreaks)
{
    // Two byte order marks in a row are both skipped, so [Main] is still recognised as a section.
    // The save writes a single one back.
    writeBytes(path, "\xEF\xBB\xBF\xEF\xBB\xBF[Main]\r\nPATH=a\r\n");
    EXPECT_EQ(ReadSettings(path).path, "a");
    WriteSettings(path, {.path = "b"});
    EXPECT_EQ(fileBytes(path), "\xEF\xBB\xBF[Main]\r\nPATH=b\r\nCHECKED=0\r\n");

    // A path with a line break would split its line and lose the key: refused, the file kept.
    EXPECT_THROW(WriteSettings(path, {.path = "c\nCHECKED=1"}), Error);
    EXPECT_EQ(fileBytes(path), "\xEF\xBB\xBF[Main]\r\nPATH=b\r\nCHECKED=0\r\n");
}

// One pair of double quotes around a value is no part of it, as on Windows; a save keeps them.
struct QuotedCase {
    const char* name;
    QByteArray before; // the PATH line
    // What ReadSettings must give for the line in before.
    QString read;
    // The path that is then saved; where it equals read, the case shows what a save without a
    // change does to the line.
    QString written;
    // The PATH line expected after that save.
    QByteArray after;
};

void PrintTo(const QuotedCase& c, std::ostream* os)
{
    *os << c.name;
}

class QuotedValue : public testing::TestWithParam<QuotedCase> {};

TEST_P(QuotedValue, IsReadWithoutItsQuotesAndWrittenWithThem)
{
    const QuotedCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("koushin.ini");
    // CHECKED is quoted in each case, which shows that a switch is read through its quotes as well
    // and that saving the same value keeps them.
    writeBytes(path, "[Main]\r\n" + c.before + "\r\nCHECKED=\"1\"\r\n");
    const Settings read = ReadSettings(path);
    EXPECT_EQ(read.path, c.read);
    EXPECT_TRUE(read.checked);
    WriteSettings(path, {.path = c.written, .checked = true});
    EXPECT_EQ(fileBytes(path), "[Main]\r\n" + c.after + "\r\nCHECKED=\"1\"\r\n");
    EXPECT_EQ(ReadSettings(path).path, c.written);
}

// One outer pair is taken off, so "a"b" reads as a"b. A single quote character is no pair: it is
// read as the value itself, and x then replaces it without quotes. A new value of "x" with its own
// quotes is written as ""x"", because reading removes one pair and must give the value back. The
// blank at the end of "new.txt " would be trimmed if it stood unquoted.
INSTANTIATE_TEST_SUITE_P(
    Settings, QuotedValue,
    testing::Values(QuotedCase{"Quoted", "PATH=\"report.txt\"", "report.txt", "new.txt", "PATH=\"new.txt\""},
                    QuotedCase{"QuotedUnchanged", "PATH=\"report.txt\"", "report.txt", "report.txt",
                               "PATH=\"report.txt\""},
                    QuotedCase{"BlanksOutsideTheQuotes", "PATH =  \" a b \"  ", " a b ", " a b ", "PATH=\" a b \""},
                    QuotedCase{"EmptyQuotes", "PATH=\"\"", "", "", "PATH=\"\""},
                    QuotedCase{"OneQuoteAlone", "PATH=\"", "\"", "x", "PATH=x"},
                    QuotedCase{"QuoteAtOneEndOnly", "PATH=\"a", "\"a", "\"a", "PATH=\"a"},
                    QuotedCase{"QuotesInside", "PATH=\"a\"b\"", "a\"b", "a\"b", "PATH=\"a\"b\""},
                    QuotedCase{"UnquotedStaysUnquoted", "PATH=old.txt", "old.txt", "new.txt", "PATH=new.txt"},
                    // Values that would not read back as they are without quotes get them.
                    QuotedCase{"BlankAtTheEnd", "PATH=old.txt", "old.txt", "new.txt ", "PATH=\"new.txt \""},
                    QuotedCase{"QuotesOfItsOwn", "PATH=old.txt", "old.txt", "\"x\"", "PATH=\"\"x\"\""}),
    [](const testing::TestParamInfo<QuotedCase>& info) { return std::string(info.param.name); });

TEST_F(SettingsFile, FirstSectionAndKeyCount)
{
    // With duplicate keys and duplicate sections the first PATH in the first [Main] wins.
    writeBytes(path, "[Main]\r\nPATH=a\r\nPATH=b\r\n[Main]\r\nPATH=c\r\n");
    EXPECT_EQ(ReadSettings(path).path, "a");
    // ProfileFile is used directly here: writeString changes the loaded text in memory and bytes
    // shows the result. The write must pick the same line as the read, or a saved value would not
    // be read back; the later PATH lines stay untouched.
    ProfileFile p = ProfileFile::load(path);
    p.writeString("Main", "PATH", "z");
    EXPECT_EQ(p.bytes(), "[Main]\r\nPATH=z\r\nPATH=b\r\n[Main]\r\nPATH=c\r\n");
}

TEST_F(SettingsFile, Cp932FileStaysCp932)
{
    // The byte 0x83 cannot start a character in UTF-8, so these bytes are not valid UTF-8, and
    // there is no byte order mark. Read as CP932 the three pairs are the full-width テスト.
    writeBytes(path, QByteArray("[Main]\r\nPATH=C:\\\x83\x65\x83\x58\x83\x67.txt\r\nCHECKED=1\r\n"));
    EXPECT_EQ(ReadSettings(path).path, QString::fromUtf8("C:\\テスト.txt"));
    WriteSettings(path, {.path = QString::fromUtf8("C:\\ﾃｽﾄ.txt")});
    // The half-width ﾃｽﾄ takes one byte per character in CP932: C3 BD C4. In UTF-8 the same text
    // would be nine bytes, so the comparison shows which encoding the save used.
    EXPECT_EQ(fileBytes(path), QByteArray("[Main]\r\nPATH=C:\\\xc3\xbd\xc4.txt\r\nCHECKED=0\r\n"));
    // CP932 has no é. The save has to throw instead of putting in a substitute or changing the
    // file's encoding, and the bytes of the previous save must still be there afterwards.
    try {
        WriteSettings(path, {.path = QString::fromUtf8("C:\\café.txt")});
        ADD_FAILURE() << "wrote a character CP932 lacks";
    } catch (const Error&) {
    }
    EXPECT_EQ(fileBytes(path), QByteArray("[Main]\r\nPATH=C:\\\xc3\xbd\xc4.txt\r\nCHECKED=0\r\n"));
}

// The limits: read within their bounds, and never written, whatever the settings hold.
TEST_F(SettingsFile, TheLimitsAreReadWithinBoundsAndNeverWritten)
{
    // TRANSFERS is held to 1 to 64, STREAMS to 1 to 6, WAIT to 0 to 3600 seconds and FULLCHECKDAYS
    // to 1 to 3650. A number outside goes to the nearer bound: 65 gives 64 and -4 gives 1. Too
    // many digits to fit a number count as far beyond the bound on the side of their sign, but
    // leading zeros do no harm, so 000000000008 is 8.
    struct Case {
        const char* name;
        QByteArray main;  // lines of [Main] after PATH
        QByteArray other; // a section after it
        int transfers;
        int streams;
        // The defaults of the last two members spare the cases that do not touch them; they equal
        // what the program takes when the keys are absent.
        int waitSeconds = 60;
        int fullCheckDays = 7;
    } const cases[] = {
        {"absent", "", "", 64, 6},
        {"one transfer", "TRANSFERS=1\r\n", "", 1, 6},
        {"fewer transfers", "transfers= 8\r\n", "", 8, 6},
        {"just below the cap", "TRANSFERS=63\r\n", "", 63, 6},
        {"the cap", "TRANSFERS=64\r\n", "", 64, 6},
        {"just above the cap", "TRANSFERS=65\r\n", "", 64, 6},
        {"far above the cap", "TRANSFERS=100000\r\n", "", 64, 6},
        {"too many digits for a number", "TRANSFERS=99999999999999999999\r\n", "", 64, 6},
        {"leading zeros", "TRANSFERS=000000000008\r\n", "", 8, 6},
        {"quoted", "TRANSFERS=\"2\"\r\n", "", 2, 6},
        {"no transfer", "TRANSFERS=0\r\n", "", 1, 6},
        {"negative transfers", "TRANSFERS=-4\r\n", "", 1, 6},
        {"far below", "TRANSFERS=-99999999999999999999\r\n", "", 1, 6},
        {"one stream", "STREAMS=1\r\n", "", 64, 1},
        {"fewer streams", "streams= 3\r\n", "", 64, 3},
        {"more streams than the client's most", "STREAMS=100\r\n", "", 64, 6},
        {"far more streams", "STREAMS=99999999999999999999\r\n", "", 64, 6},
        {"no stream", "STREAMS=0\r\n", "", 64, 1},
        {"both", "STREAMS=2\r\nTRANSFERS=3\r\n", "", 3, 2},
        {"in another section", "", "[Other]\r\nTRANSFERS=2\r\nSTREAMS=2\r\nWAIT=5\r\n", 64, 6},
        {"a shorter wait", "wait = 5\r\n", "", 64, 6, 5},
        {"no wait", "WAIT=0\r\n", "", 64, 6, 0},
        {"a negative wait", "WAIT=-1\r\n", "", 64, 6, 0},
        {"the longest wait", "WAIT=3600\r\n", "", 64, 6, 3600},
        {"past the longest wait", "WAIT=3601\r\n", "", 64, 6, 3600},
        {"a wait of too many digits", "WAIT=99999999999999999999\r\n", "", 64, 6, 3600},
        {"far below no wait", "WAIT=-99999999999999999999\r\n", "", 64, 6, 0},
        {"a day for a whole answer", "FULLCHECKDAYS=1\r\n", "", 64, 6, 60, 1},
        {"no days: one at least", "FULLCHECKDAYS=0\r\n", "", 64, 6, 60, 1},
        {"ten years at most", "FULLCHECKDAYS=99999999999999999999\r\n", "", 64, 6, 60, 3650},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, "[Main]\r\nPATH=r\r\n" + c.main + c.other);
        const Settings read = ReadSettings(path);
        EXPECT_EQ(read.transfers, c.transfers);
        EXPECT_EQ(read.streams, c.streams);
        EXPECT_EQ(read.unattendedWait.count(), c.waitSeconds);
        EXPECT_EQ(read.fullCheckDays, c.fullCheckDays);
        // All four limits are set to values that differ from the defaults, so that a limit written
        // by mistake would show in the file.
        WriteSettings(
            path,
            {.path = "r", .transfers = 5, .streams = 5, .fullCheckDays = 2, .unattendedWait = std::chrono::seconds(7)});
        // The limit lines come back exactly as they were, even a value that was out of bounds when
        // read. CHECKED=0 is the one addition, placed after the last line of [Main] and before any
        // other section.
        EXPECT_EQ(fileBytes(path), "[Main]\r\nPATH=r\r\n" + c.main + "CHECKED=0\r\n" + c.other);
    }
}

// A value that is no number is told, but costs no other key: the window keeps them at its next save.
TEST_F(SettingsFile, ARefusedValueCostsOnlyItsKey)
{
    // CHECKED=on and TRANSFERS=x are the two values that are no numbers. Good keys stand between
    // and after them, to show that reading goes on past a refusal.
    writeBytes(path, "[Main]\r\nPATH=/kept.txt\r\nCHECKED=on\r\nKEEPGOING=1\r\nTRANSFERS=x\r\nSTREAMS=2\r\nWAIT=9\r\n"
                     "[Notices]\r\nHeldBackLines=4\r\n[Window]\r\nUpdatedOnly=1\r\n");
    // ReadSettingsFile does not throw for a bad value: it returns the settings it could read
    // together with the first refusal. ReadSettings throws that same message further down.
    const SettingsRead read = ReadSettingsFile(path);
    // The two refused keys fall back to their defaults, off and 64; the other values are those of
    // the file.
    EXPECT_EQ(read.settings, (Settings{.path = "/kept.txt",
                                       .checked = false,
                                       .keepGoing = true,
                                       .transfers = 64,
                                       .streams = 2,
                                       .unattendedWait = std::chrono::seconds(9),
                                       .heldBackLinesTold = 4,
                                       .window = WindowSettings{.updatedOnly = true}}));
    // The first refused in the order of the keys, as ReadSettings throws it.
    const std::string told = "'on' は数値ではありません (" + path.toStdString() + " の [Main] CHECKED)";
    // The ASSERT has to come first, since the next line reads through refused.
    ASSERT_TRUE(read.refused);
    EXPECT_EQ(read.refused->what(), told);
    try {
        ReadSettings(path);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.what(), told);
    }

    // The order of the keys, not of the lines.
    writeBytes(path, "[Main]\r\nFULLCHECKDAYS=w\r\nWAIT=w\r\nSTREAMS=s\r\nKEEPGOING=k\r\n");
    // KEEPGOING stands last in the file but is the one reported, because the keys are checked in a
    // fixed order in which it comes before the other three.
    ASSERT_TRUE(ReadSettingsFile(path).refused);
    EXPECT_EQ(ReadSettingsFile(path).refused->what(),
              "'k' は数値ではありません (" + path.toStdString() + " の [Main] KEEPGOING)");

    writeBytes(path, "[Main]\r\nPATH=/kept.txt\r\n");
    EXPECT_FALSE(ReadSettingsFile(path).refused);
}

// The count of held-back list lines the user was told about, in a section of its own.
struct HeldBackKey {
    const char* name;
    // Null means that no file is written beforehand, which is different from an empty file.
    QByteArray before;
    int told;
    QByteArray after;
    // Read after the save, so it comes from the bytes in after.
    int readBack;
};

void PrintTo(const HeldBackKey& c, std::ostream* os)
{
    *os << c.name;
}

class HeldBackCount : public testing::TestWithParam<HeldBackKey> {};

TEST_P(HeldBackCount, IsWrittenOnlyWhereItMatters)
{
    const HeldBackKey& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("koushin.ini");
    // isNull and not isEmpty: a default-constructed QByteArray is null, and the save then has to
    // create the file itself.
    if (!c.before.isNull())
        writeBytes(path, c.before);
    WriteSettings(path, {.path = "p", .heldBackLinesTold = c.told});
    EXPECT_EQ(fileBytes(path), c.after);
    EXPECT_EQ(ReadSettings(path).heldBackLinesTold, c.readBack);
}

// A count of 0 is not worth a new section, but where the key already stands it must be
// overwritten, or the old 3 would be read again next time. With [Notices] already in the file, the
// missing [Main] is appended after it.
INSTANTIATE_TEST_SUITE_P(
    Settings, HeldBackCount,
    testing::Values(HeldBackKey{"NoneAndNoKey", QByteArray(), 0, "[Main]\r\nPATH=p\r\nCHECKED=0\r\n", 0},
                    HeldBackKey{"SomeAddTheSection", QByteArray(), 3,
                                "[Main]\r\nPATH=p\r\nCHECKED=0\r\n[Notices]\r\nHeldBackLines=3\r\n", 3},
                    HeldBackKey{"ZeroWhereTheKeyWas", "[Notices]\r\nHeldBackLines=3\r\n", 0,
                                "[Notices]\r\nHeldBackLines=0\r\n[Main]\r\nPATH=p\r\nCHECKED=0\r\n", 0},
                    HeldBackKey{"NoNumberReadsAsNone", "[Notices]\r\nHeldBackLines=many\r\n", 0,
                                "[Notices]\r\nHeldBackLines=0\r\n[Main]\r\nPATH=p\r\nCHECKED=0\r\n", 0}),
    [](const testing::TestParamInfo<HeldBackKey>& info) { return std::string(info.param.name); });

// KEEPGOING: read like CHECKED, written only once it has been on, so that files from the Windows
// version keep their two keys alone.
struct KeepGoingKey {
    const char* name;
    QByteArray before; // null: no file
    bool read;         // what the file says
    bool written;      // what the window saves
    QByteArray after;
};

void PrintTo(const KeepGoingKey& c, std::ostream* os)
{
    *os << c.name;
}

class KeepGoingSetting : public testing::TestWithParam<KeepGoingKey> {};

// The first read comes before the save and also covers a missing file, which reads as off. The
// second must return what was saved, whether the key was written or left out.
TEST_P(KeepGoingSetting, IsReadAsASwitchAndWrittenOnlyOnceTurnedOn)
{
    const KeepGoingKey& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("koushin.ini");
    if (!c.before.isNull())
        writeBytes(path, c.before);
    EXPECT_EQ(ReadSettings(path).keepGoing, c.read);
    WriteSettings(path, {.path = "p", .keepGoing = c.written});
    EXPECT_EQ(fileBytes(path), c.after);
    EXPECT_EQ(ReadSettings(path).keepGoing, c.written);
}

// Turning the switch off again writes KEEPGOING=0 and does not remove the line. A 2 reads as on
// and is saved as 1. Keys that [Main] lacks are added below the ones it has, which is why PATH can
// follow KEEPGOING. The key under [Other] is neither read nor changed.
INSTANTIATE_TEST_SUITE_P(
    Settings, KeepGoingSetting,
    testing::Values(KeepGoingKey{"NoFile", QByteArray(), false, false, "[Main]\r\nPATH=p\r\nCHECKED=0\r\n"},
                    KeepGoingKey{"WindowsFileStaysAsItWas", "[Main]\r\nPATH=p\r\nCHECKED=0\r\n", false, false,
                                 "[Main]\r\nPATH=p\r\nCHECKED=0\r\n"},
                    KeepGoingKey{"TurnedOn", "[Main]\r\nPATH=p\r\nCHECKED=0\r\n", false, true,
                                 "[Main]\r\nPATH=p\r\nCHECKED=0\r\nKEEPGOING=1\r\n"},
                    KeepGoingKey{"TurnedOffAgain", "[Main]\r\nKEEPGOING=1\r\n", true, false,
                                 "[Main]\r\nKEEPGOING=0\r\nPATH=p\r\nCHECKED=0\r\n"},
                    KeepGoingKey{"AnyNumberButZeroIsOn", "[Main]\r\nkeepgoing = 2\r\n", true, true,
                                 "[Main]\r\nKEEPGOING=1\r\nPATH=p\r\nCHECKED=0\r\n"},
                    KeepGoingKey{"InAnotherSectionIsNotIt", "[Other]\r\nKEEPGOING=1\r\n", false, false,
                                 "[Other]\r\nKEEPGOING=1\r\n[Main]\r\nPATH=p\r\nCHECKED=0\r\n"}),
    [](const testing::TestParamInfo<KeepGoingKey>& info) { return std::string(info.param.name); });

// A settings file Windows saved as "Unicode": UTF-16 after its byte order mark.
struct Utf16Settings {
    const char* name;
    QStringConverter::Encoding encoding;
    // The byte order mark as raw bytes, FF FE for little endian and FE FF for big endian. It comes
    // first in the file and is the sign of which byte order follows.
    QByteArray mark;
};

void PrintTo(const Utf16Settings& c, std::ostream* os)
{
    *os << c.name;
}

class Utf16SettingsFile : public testing::TestWithParam<Utf16Settings> {};

TEST_P(Utf16SettingsFile, IsReadAndWrittenBackInUtf16)
{
    const Utf16Settings& c = GetParam();
    // Builds the input and the expected files alike: the mark is put in front by hand, since the
    // encoder is not asked to write one. The encoder is made anew for each text, so no state
    // passes from one to the next.
    auto utf16 = [&](const char* text) {
        QStringEncoder encoder(c.encoding, QStringConverter::Flag::Stateless);
        return c.mark + QByteArray(encoder.encode(QString::fromUtf8(text)));
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("koushin.ini");
    writeBytes(path, utf16("; 設定\r\n[Main]\r\nPATH=/home/u/報告.txt\r\nCHECKED=1\r\n[Other]\nx=1"));
    const Settings read = ReadSettings(path);
    EXPECT_EQ(read.path, QString::fromUtf8("/home/u/報告.txt"));
    EXPECT_TRUE(read.checked);

    WriteSettings(path, read); // nothing changed: byte for byte
    EXPECT_EQ(fileBytes(path), utf16("; 設定\r\n[Main]\r\nPATH=/home/u/報告.txt\r\nCHECKED=1\r\n[Other]\nx=1"));
    // UTF-16 can hold both é and ☃, so this path is saved, whereas the CP932 file has to refuse é.
    // The switch is not named and so goes back to off.
    WriteSettings(path, {.path = QString::fromUtf8("/home/u/café ☃.txt"), .heldBackLinesTold = 2});
    // The added section and the break that ends x=1 are in UTF-16 too. Plain single bytes there
    // would shift everything after them by half a character.
    EXPECT_EQ(fileBytes(path), utf16("; 設定\r\n[Main]\r\nPATH=/home/u/café ☃.txt\r\nCHECKED=0\r\n[Other]\nx=1\r\n"
                                     "[Notices]\r\nHeldBackLines=2\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Settings, Utf16SettingsFile,
                         testing::Values(Utf16Settings{"LittleEndian", QStringConverter::Utf16LE, "\xFF\xFE"},
                                         Utf16Settings{"BigEndian", QStringConverter::Utf16BE, "\xFE\xFF"}),
                         [](const testing::TestParamInfo<Utf16Settings>& info) {
                             // The name becomes part of the test's own name, so it may hold only
                             // letters, digits and underscores and must be unique within the
                             // suite.
                             return std::string(info.param.name);
                         });

TEST_F(SettingsFile, TheWindowSectionIsReadAsFarAsItMakesSense)
{
    struct Row {
        const char* name;
        QByteArray section;
        std::optional<WindowSettings> read;
    };
    const QList<int> widths = {48, 300, 116, 207, 196};
    // Unusable values here are dropped without an error, unlike those in [Main]. Position and size
    // each count only as a pair, so Left=5 alone gives no position while the size beside it stays,
    // and Width=0 costs the whole size. The column widths need five numbers above zero or none is
    // taken. A section whose values are all unusable still gives a WindowSettings with its
    // defaults, not nullopt.
    const Row rows[] = {
        {"none", "", std::nullopt},
        {"all",
         "Left=-40\r\nTop=30\r\nWidth=905\r\nHeight=705\r\nMaximized=1\r\nColumnWidths=48,300,116,207,196\r\n"
         "UpdatedOnly=1\r\n",
         WindowSettings{QPoint(-40, 30), QSize(905, 705), true, widths, true}},
        {"the filter only", "updatedonly = 2\r\n", WindowSettings{.updatedOnly = true}},
        {"the filter off", "UpdatedOnly=0\r\n", WindowSettings{}},
        {"size only", "Width=700\r\nHeight=600\r\n", WindowSettings{std::nullopt, QSize(700, 600), false, {}}},
        {"half a position", "Left=5\r\nWidth=700\r\nHeight=600\r\n",
         WindowSettings{std::nullopt, QSize(700, 600), false, {}}},
        {"no numbers", "Left=a\r\nTop=b\r\nWidth=0\r\nHeight=600\r\nMaximized=yes\r\nUpdatedOnly=on\r\n",
         WindowSettings{}},
        {"blanks in the widths", "ColumnWidths= 48, 300 ,116,207,196\r\n",
         WindowSettings{std::nullopt, std::nullopt, false, widths}},
        {"a width too few", "ColumnWidths=48,300,116,207\r\n", WindowSettings{}},
        {"a width of 0", "ColumnWidths=48,0,116,207,196\r\n", WindowSettings{}},
    };
    for (const Row& row : rows) {
        // The header is left out for the row without a section, so that row tests a file that has
        // no [window] at all.
        writeBytes(path, "[Main]\r\nPATH=\r\nCHECKED=0\r\n" +
                             (row.section.isEmpty() ? QByteArray() : "[window]\r\n" + row.section));
        EXPECT_EQ(ReadSettings(path).window, row.read) << row.name;
    }
}

TEST_F(SettingsFile, TheWindowSectionIsWrittenOnlyWhenGivenAndThenInPlace)
{
    const QByteArray before = "[Main]\r\nPATH=p\r\nCHECKED=1\r\n[Other]\r\nk=v\r\n";
    writeBytes(path, before);
    // No window is given, so no section is added, and saving the same two values leaves the file
    // as it was.
    WriteSettings(path, {.path = "p", .checked = true});
    EXPECT_EQ(fileBytes(path), before);

    // The filter is off and has no key yet, so the new section ends with the widths and has no
    // UpdatedOnly line.
    WriteSettings(path, {.path = "p",
                         .checked = true,
                         .window = WindowSettings{QPoint(10, 20), QSize(700, 600), false, {48, 1, 2, 3, 4}}});
    const QByteArray written = before + "[Window]\r\nLeft=10\r\nTop=20\r\nWidth=700\r\nHeight=600\r\n"
                                        "Maximized=0\r\nColumnWidths=48,1,2,3,4\r\n";
    EXPECT_EQ(fileBytes(path), written);

    // Where the desktop tells no position, the one kept stays.
    WriteSettings(path, {.path = "p",
                         .checked = true,
                         .window = WindowSettings{std::nullopt, QSize(800, 600), true, {48, 1, 2, 3, 4}}});
    // Left=10 and Top=20 carry over from the save before. "Width=700" matches in one place, since
    // the widths line reads "ColumnWidths=".
    const QByteArray moved =
        QByteArray(written).replace("Width=700", "Width=800").replace("Maximized=0", "Maximized=1");
    EXPECT_EQ(fileBytes(path), moved);

    // The filter, like KEEPGOING, only once it has been on.
    WindowSettings filtered{std::nullopt, QSize(800, 600), true, {48, 1, 2, 3, 4}, true};
    WriteSettings(path, {.path = "p", .checked = true, .window = filtered});
    // [Window] is the last section, so the added key lands at the very end and can be compared as
    // a simple suffix.
    EXPECT_EQ(fileBytes(path), moved + "UpdatedOnly=1\r\n");
    // Off now has to be written as 0, because the key is in the file and leaving it alone would
    // switch the filter on again at the next start.
    filtered.updatedOnly = false;
    WriteSettings(path, {.path = "p", .checked = true, .window = filtered});
    EXPECT_EQ(fileBytes(path), moved + "UpdatedOnly=0\r\n");
}

} // namespace
} // namespace koushin
