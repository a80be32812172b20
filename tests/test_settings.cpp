/*
 * Checks the settings functions against real files, comparing raw bytes because a save is expected
 * to leave everything but its own values as it was. Most tests put a file in a fresh temporary
 * directory with writeBytes, call the read and write functions on its path, then compare the
 * returned values and what fileBytes finds. No file exists until a test writes one, so missing
 * files are covered too. Variants of one rule sit in local case tables or in parameterized suites,
 * where each row gives the text before, the values read and saved, and the text after.
 */
#include "QtPrinters.h"

#include "app/ProfileFile.h"
#include "app/Settings.h"
#include "pages/Error.h"

#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace koushin {
namespace {

// A file that cannot be opened yields a marker text instead of an empty array, so a missing file
// cannot pass for an empty one in a comparison.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A failed ASSERT in here returns from this helper only; the calling test is marked as failed but
// goes on. The file is closed by its destructor, so the bytes are on their way to disk before the
// caller reads the path.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // The Text flag is left out, so CRLF and LF reach the file exactly as given, which the byte
    // comparisons depend on. Truncate matters in the loops that write one path again and again.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// GoogleTest builds a new fixture for each test, so no test sees a file left by another.
class SettingsFile : public testing::Test {
protected:
    // Must stay declared before path: members are initialized in this order and path asks dir for
    // its name. The directory is deleted together with the fixture.
    QTemporaryDir dir;
    QString path = dir.filePath("koushin.ini");
};

TEST(IniPath, ReplacesOrAppendsTheExtension)
{
    // Only the last extension of the file name is replaced: a.b.exe gives a.b.ini. A dot in a
    // folder name does not count, so k.d/koushin gets .ini appended instead of being cut at k.d.
    EXPECT_EQ(IniPathFor("/opt/k/koushin"), "/opt/k/koushin.ini");
    EXPECT_EQ(IniPathFor("/opt/k/Koushin.exe"), "/opt/k/Koushin.ini");
    EXPECT_EQ(IniPathFor("/opt/k.d/a.b.exe"), "/opt/k.d/a.b.ini");
    EXPECT_EQ(IniPathFor("/opt/k.d/koushin"), "/opt/k.d/koushin.ini");
}

TEST_F(SettingsFile, WritingKeepsEverythingElseAsItWas)
{
    // The input combines what a careless rewrite would lose: a comment, a PATH in a foreign
    // section, mixed CRLF and LF, a lower-case section name, a padded key and a last line without
    // a break.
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
    WriteSettings(path, {"/new/レポート.txt", true});
    // The PATH line is rewritten whole, so its indent, lower-case name and trailing blanks go, but
    // its own LF stays. CHECKED was absent and is added after the section's last filled line,
    // before the blank one, with CRLF. The final k=v gains no line break.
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
    const OutputSettings read = ReadSettings(path);
    EXPECT_EQ(read.path, "/new/レポート.txt");
    EXPECT_TRUE(read.checked);
}

TEST_F(SettingsFile, CreatesTheFileAndTheSection)
{
    WriteSettings(path, {"", false});
    // An empty path still gets its key, and a section made from nothing uses CRLF.
    EXPECT_EQ(fileBytes(path), "[Main]\r\nPATH=\r\nCHECKED=0\r\n");

    // The last line has no break here. One has to be added before the new section header, or the
    // result would be "x=1[Main]".
    writeBytes(path, "[Other]\nx=1");
    WriteSettings(path, {"p", true});
    EXPECT_EQ(fileBytes(path), "[Other]\nx=1\r\n[Main]\r\nPATH=p\r\nCHECKED=1\r\n");
}

TEST_F(SettingsFile, MissingFileOrKeysGiveTheDefaults)
{
    OutputSettings s = ReadSettings(path);
    EXPECT_EQ(s.path, "");
    EXPECT_FALSE(s.checked);
    // A line starting with a semicolon is a comment, so this CHECKED=1 must not switch the setting
    // on.
    writeBytes(path, "[Main]\r\n; CHECKED=1\r\n");
    s = ReadSettings(path);
    EXPECT_FALSE(s.checked);
}

TEST_F(SettingsFile, CheckedIsAWholeNumber)
{
    // Zero is off and other whole numbers are on, signs included: "-1" is on, "+0" is off. For the
    // empty value the flag is not used, since reading it has to throw.
    struct {
        const char* value;
        bool on;
    } const cases[] = {{"0", false}, {"1", true}, {"-1", true}, {"  7 ", true}, {"+0", false}, {"", false}};
    for (const auto& c : cases) {
        // Section and key are spelled in the other case on purpose, so each row also shows that
        // names are matched without regard to case.
        writeBytes(path, QByteArray("[MAIN]\r\nchecked=") + c.value + "\r\n");
        // Values are trimmed, so "" and "  7 " read as "" and "7"; "" is not a number.
        if (QByteArray(c.value).trimmed().isEmpty()) {
            EXPECT_THROW(ReadSettings(path), Error);
            continue;
        }
        EXPECT_EQ(ReadSettings(path).checked, c.on) << c.value;
    }
}

// The conversion's own words first, then where the value stands, so the user can find it.
TEST_F(SettingsFile, ANumberThatIsNoneNamesTheFileAndTheKey)
{
    // The expected texts hold {ini} because the temporary path is known only at run time. The
    // message names section and key in their fixed spelling, even where the file has "[main]" and
    // "checked". 9999999999x is too long for an int and ends in a letter: it must be refused as no
    // number, not capped as a large one.
    struct Case {
        QByteArray file;
        std::function<void()> read;
        std::string error;
    } const cases[] = {
        {"[Main]\r\nCHECKED=yes\r\n", [&] { ReadSettings(path); },
         "'yes' は数値ではありません ({ini} の [Main] CHECKED)"},
        {"[main]\r\nchecked=\r\n", [&] { ReadSettings(path); }, "'' は数値ではありません ({ini} の [Main] CHECKED)"},
        {"[Main]\r\nTRANSFERS=8x\r\n", [&] { ReadTransfers(path, 32); },
         "'8x' は数値ではありません ({ini} の [Main] TRANSFERS)"},
        {"[Main]\r\nTRANSFERS=9999999999x\r\n", [&] { ReadTransfers(path, 32); },
         "'9999999999x' は数値ではありません ({ini} の [Main] TRANSFERS)"},
        {"[Main]\r\nSTREAMS=few\r\n", [&] { ReadStreams(path, 6); },
         "'few' は数値ではありません ({ini} の [Main] STREAMS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        writeBytes(path, c.file);
        std::string want = c.error;
        // 5 is the length of "{ini}". Each expected text must contain it, because replace throws
        // when given the npos of a failed find.
        want.replace(want.find("{ini}"), 5, path.toStdString());
        try {
            c.read();
            // Reached only if the read did not throw. ADD_FAILURE records the failure without
            // leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), want);
        }
    }
}

TEST_F(SettingsFile, ByteOrderMarksAndLineBreaks)
{
    // Two UTF-8 byte order marks in a row: both have to be skipped, or the first line would not be
    // recognized as [Main]. The save below leaves just one.
    writeBytes(path, "\xEF\xBB\xBF\xEF\xBB\xBF[Main]\r\nPATH=a\r\n");
    EXPECT_EQ(ReadSettings(path).path, "a");
    WriteSettings(path, {"b", false});
    EXPECT_EQ(fileBytes(path), "\xEF\xBB\xBF[Main]\r\nPATH=b\r\nCHECKED=0\r\n");

    // A path with a line break would split its line and lose the key: refused, the file kept.
    EXPECT_THROW(WriteSettings(path, {"c\nCHECKED=1", false}), Error);
    // The same bytes as before the refused save: the check has to come before the file is touched.
    EXPECT_EQ(fileBytes(path), "\xEF\xBB\xBF[Main]\r\nPATH=b\r\nCHECKED=0\r\n");
}

// One pair of double quotes around a value is no part of it, as on Windows; a save keeps them.
struct QuotedCase {
    // Also becomes part of the test's name, where GoogleTest accepts only ASCII letters, digits
    // and underscores.
    const char* name;
    QByteArray before; // the PATH line
    // What ReadSettings must return for the line in before.
    QString read;
    // The path saved next, which must also read back unchanged.
    QString written;
    // The PATH line expected after that save, without its line break.
    QByteArray after;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Failures then show the case's name instead of a dump of its bytes.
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
    // CHECKED is quoted as well, so every case also shows that a quoted number is read as a number
    // and that its quotes survive a save.
    writeBytes(path, "[Main]\r\n" + c.before + "\r\nCHECKED=\"1\"\r\n");
    const OutputSettings read = ReadSettings(path);
    EXPECT_EQ(read.path, c.read);
    EXPECT_TRUE(read.checked);
    WriteSettings(path, {c.written, true});
    EXPECT_EQ(fileBytes(path), "[Main]\r\n" + c.after + "\r\nCHECKED=\"1\"\r\n");
    // The round trip is the reason for the quoting rules: whatever was saved must come back
    // exactly, blanks and quotes included.
    EXPECT_EQ(ReadSettings(path).path, c.written);
}

// Blanks outside are trimmed first, then one pair of quotes is taken off: PATH =  " a b "   reads
// as " a b " with its inner blanks. A single quote is no pair and stays part of the value. Saving
// "x" with its own quotes needs an outer pair, giving ""x"", because a plain "x" would read back
// as x.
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
    // With a repeated key or section the first one counts, for reading and for writing alike; the
    // later PATH=b and PATH=c stay untouched.
    writeBytes(path, "[Main]\r\nPATH=a\r\nPATH=b\r\n[Main]\r\nPATH=c\r\n");
    EXPECT_EQ(ReadSettings(path).path, "a");
    // The edit is checked on the loaded object through bytes(), without saving it.
    ProfileFile p = ProfileFile::load(path);
    p.writeString("Main", "PATH", "z");
    EXPECT_EQ(p.bytes(), "[Main]\r\nPATH=z\r\nPATH=b\r\n[Main]\r\nPATH=c\r\n");
}

TEST_F(SettingsFile, Cp932FileStaysCp932)
{
    // Katakana as two-byte CP932 characters. These bytes are not valid UTF-8, so the reader has to
    // recognize the older encoding.
    writeBytes(path, QByteArray("[Main]\r\nPATH=C:\\\x83\x65\x83\x58\x83\x67.txt\r\nCHECKED=1\r\n"));
    EXPECT_EQ(ReadSettings(path).path, QString::fromUtf8("C:\\テスト.txt"));
    // Half-width katakana take one byte each in CP932, so the three characters become C3 BD C4
    // below. Had the save switched to UTF-8, they would take three bytes each.
    WriteSettings(path, {QString::fromUtf8("C:\\ﾃｽﾄ.txt"), false});
    EXPECT_EQ(fileBytes(path), QByteArray("[Main]\r\nPATH=C:\\\xc3\xbd\xc4.txt\r\nCHECKED=0\r\n"));
    try {
        // CP932 has no é. The save must throw instead of writing a substitute or changing the
        // file's encoding, and the earlier content must remain.
        WriteSettings(path, {QString::fromUtf8("C:\\café.txt"), false});
        ADD_FAILURE() << "wrote a character CP932 lacks";
    } catch (const Error&) {
    }
    EXPECT_EQ(fileBytes(path), QByteArray("[Main]\r\nPATH=C:\\\xc3\xbd\xc4.txt\r\nCHECKED=0\r\n"));
}

TEST_F(SettingsFile, TransfersAtOnceAreReadWithinBoundsAndNeverWritten)
{
    // 32 is the fallback handed in by the test, used when [Main] lacks the key; 1 and 64 are the
    // bounds. Out-of-range numbers are pulled to the nearer bound, not refused: 65 gives 64, -4
    // gives 1. This holds even for twenty digits, which no 64-bit integer can take.
    struct Case {
        const char* name;
        QByteArray file;
        int transfers;
    } const cases[] = {
        {"absent", "[Main]\r\nPATH=r\r\n", 32},
        {"one", "[Main]\r\nTRANSFERS=1\r\n", 1},
        {"larger", "[Main]\r\ntransfers= 8\r\n", 8},
        {"capped", "[Main]\r\nTRANSFERS=100000\r\n", 64},
        {"just below the cap", "[Main]\r\nTRANSFERS=63\r\n", 63},
        {"the cap", "[Main]\r\nTRANSFERS=64\r\n", 64},
        {"just above the cap", "[Main]\r\nTRANSFERS=65\r\n", 64},
        {"too many digits for a number", "[Main]\r\nTRANSFERS=99999999999999999999\r\n", 64},
        {"leading zeros", "[Main]\r\nTRANSFERS=000000000008\r\n", 8},
        {"quoted", "[Main]\r\nTRANSFERS=\"2\"\r\n", 2},
        {"zero", "[Main]\r\nTRANSFERS=0\r\n", 1},
        {"negative", "[Main]\r\nTRANSFERS=-4\r\n", 1},
        {"far below", "[Main]\r\nTRANSFERS=-99999999999999999999\r\n", 1},
        {"in another section", "[Other]\r\nTRANSFERS=2\r\n", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.file);
        EXPECT_EQ(ReadTransfers(path, 32), c.transfers);
        WriteSettings(path, {"r", true});
        // A save must neither add the key nor drop it, in whichever section it stood. The file is
        // searched for both spellings because the table contains both.
        EXPECT_EQ(fileBytes(path).contains("TRANSFERS=") || fileBytes(path).contains("transfers="),
                  c.file.toUpper().contains("TRANSFERS="));
    }
}

TEST_F(SettingsFile, StreamsPerServerMayLowerTheMostButNeverRaiseIt)
{
    // The number passed to ReadStreams is the fallback and the upper limit at once: with 6, an
    // absent key gives 6, 3 gives 3 and 100 gives 6 again. The lower bound is 1.
    struct Case {
        const char* name;
        QByteArray file;
        int streams;
    } const cases[] = {
        {"absent", "[Main]\r\nPATH=r\r\n", 6},
        {"one", "[Main]\r\nSTREAMS=1\r\n", 1},
        {"fewer", "[Main]\r\nstreams= 3\r\n", 3},
        {"more", "[Main]\r\nSTREAMS=100\r\n", 6},
        {"far more", "[Main]\r\nSTREAMS=99999999999999999999\r\n", 6},
        {"zero", "[Main]\r\nSTREAMS=0\r\n", 1},
        {"in another section", "[Other]\r\nSTREAMS=2\r\n", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(path, c.file);
        EXPECT_EQ(ReadStreams(path, 6), c.streams);
        WriteSettings(path, {"r", true});
        // As with TRANSFERS, the key must still be there after a save if it was before, and must
        // not appear otherwise.
        EXPECT_EQ(fileBytes(path).toUpper().contains("STREAMS="), c.file.toUpper().contains("STREAMS="));
    }
}

TEST_F(SettingsFile, StoredSettingsKeepThePathWhenCheckedIsNoNumber)
{
    writeBytes(path, "[Main]\r\nPATH=/kept.txt\r\nCHECKED=on\r\n");
    // Here CHECKED comes back as text and is not converted, so a bad value does not cost the
    // caller the path. The error arises only when CheckedOn converts it.
    const StoredSettings stored = ReadStoredSettings(path);
    EXPECT_EQ(stored.path, "/kept.txt");
    EXPECT_EQ(stored.checked, "on");
    EXPECT_THROW(CheckedOn(stored.checked, path), Error);
    writeBytes(path, "[Main]\r\nPATH=/kept.txt\r\n");
    // A missing key gives the text "0", which converts to off like any stored zero.
    EXPECT_EQ(ReadStoredSettings(path).checked, "0");
}

// The count of held-back list lines the user was told about, in a section of its own.
struct HeldBackKey {
    const char* name;
    // A null array means no file is written at all; an empty but non-null one would create an
    // empty file.
    QByteArray before;
    // The count handed to the save.
    int told;
    QByteArray after;
    // The count found when the saved file is read again.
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
    if (!c.before.isNull())
        writeBytes(path, c.before);
    // With a count of 0 the [Notices] section is left out, unless the key exists already.
    WriteSettings(path, {"p", false}, c.told);
    EXPECT_EQ(fileBytes(path), c.after);
    EXPECT_EQ(ReadStoredSettings(path).heldBackLinesTold, c.readBack);
}

// An existing 3 has to be overwritten with 0, or the next read would still report three lines as
// told. A value that is no number is replaced the same way, without an error. Where [Notices]
// comes first in the file it keeps its place and [Main] is added after it.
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

TEST_P(KeepGoingSetting, IsReadAsASwitchAndWrittenOnlyOnceTurnedOn)
{
    const KeepGoingKey& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("koushin.ini");
    if (!c.before.isNull())
        writeBytes(path, c.before);
    // Read before the save, while the file still holds the case's own text or does not exist.
    EXPECT_EQ(ReadKeepGoing(path), c.read);
    // The 0 is the held-back count and adds no section, so a changed file can only come from the
    // three settings.
    WriteSettings(path, {"p", false}, 0, c.written);
    EXPECT_EQ(fileBytes(path), c.after);
    EXPECT_EQ(ReadKeepGoing(path), c.written);
}

// Off adds no key where there was none, but turns an existing KEEPGOING=1 into 0. On is written as
// 1 whatever the number was: "keepgoing = 2" becomes KEEPGOING=1 in the same place, and the
// missing PATH and CHECKED follow after it.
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

TEST_F(SettingsFile, KeepGoingThatIsNoNumberIsRefused)
{
    // A word is an error here as for CHECKED, not silently off.
    writeBytes(path, "[Main]\r\nKEEPGOING=yes\r\n");
    try {
        ReadKeepGoing(path);
        ADD_FAILURE() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "'yes' は数値ではありません (" + path.toStdString() + " の [Main] KEEPGOING)");
    }
}

// A settings file Windows saved as "Unicode": UTF-16 after its byte order mark.
struct Utf16Settings {
    const char* name;
    QStringConverter::Encoding encoding;
    // The byte order mark, kept apart from the encoding because the test puts it in front itself.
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
    // Encodes a whole file's text. The encoder is not asked for a byte order mark, so the one in
    // the case is added exactly once.
    auto utf16 = [&](const char* text) {
        QStringEncoder encoder(c.encoding, QStringConverter::Flag::Stateless);
        return c.mark + QByteArray(encoder.encode(QString::fromUtf8(text)));
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("koushin.ini");
    writeBytes(path, utf16("; 設定\r\n[Main]\r\nPATH=/home/u/報告.txt\r\nCHECKED=1\r\n[Other]\nx=1"));
    const OutputSettings read = ReadSettings(path);
    EXPECT_EQ(read.path, QString::fromUtf8("/home/u/報告.txt"));
    EXPECT_TRUE(read.checked);

    WriteSettings(path, read); // nothing changed: byte for byte
    EXPECT_EQ(fileBytes(path), utf16("; 設定\r\n[Main]\r\nPATH=/home/u/報告.txt\r\nCHECKED=1\r\n[Other]\nx=1"));
    // The é that a CP932 file refuses is fine in UTF-16. The last line again lacks a break, so a
    // CRLF in the file's encoding must come before [Notices].
    WriteSettings(path, {QString::fromUtf8("/home/u/café ☃.txt"), false}, 2);
    EXPECT_EQ(fileBytes(path), utf16("; 設定\r\n[Main]\r\nPATH=/home/u/café ☃.txt\r\nCHECKED=0\r\n[Other]\nx=1\r\n"
                                     "[Notices]\r\nHeldBackLines=2\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Settings, Utf16SettingsFile,
                         testing::Values(Utf16Settings{"LittleEndian", QStringConverter::Utf16LE, "\xFF\xFE"},
                                         Utf16Settings{"BigEndian", QStringConverter::Utf16BE, "\xFE\xFF"}),
                         [](const testing::TestParamInfo<Utf16Settings>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SettingsFile, TheWindowSectionIsReadAsFarAsItMakesSense)
{
    // No value at all means the section is missing. A section with nothing usable gives an empty
    // WindowSettings instead, and the two must stay distinct.
    struct Row {
        const char* name;
        QByteArray section;
        std::optional<WindowSettings> read;
    };
    // The width list is taken whole or not at all: five numbers, none of them 0. Four of them, or
    // a single 0, drop the list.
    const QList<int> widths = {48, 300, 116, 207, 196};
    // Position and size each need both halves: Left without Top gives no position, and Width=0
    // drops the size although Height=600 is fine. A bad value here counts as absent and throws
    // nothing, unlike CHECKED.
    const Row rows[] = {
        {"none", "", std::nullopt},
        {"all", "Left=-40\r\nTop=30\r\nWidth=905\r\nHeight=705\r\nMaximized=1\r\nColumnWidths=48,300,116,207,196\r\n",
         WindowSettings{QPoint(-40, 30), QSize(905, 705), true, widths}},
        {"size only", "Width=700\r\nHeight=600\r\n", WindowSettings{std::nullopt, QSize(700, 600), false, {}}},
        {"half a position", "Left=5\r\nWidth=700\r\nHeight=600\r\n",
         WindowSettings{std::nullopt, QSize(700, 600), false, {}}},
        {"no numbers", "Left=a\r\nTop=b\r\nWidth=0\r\nHeight=600\r\nMaximized=yes\r\n", WindowSettings{}},
        {"blanks in the widths", "ColumnWidths= 48, 300 ,116,207,196\r\n",
         WindowSettings{std::nullopt, std::nullopt, false, widths}},
        {"a width too few", "ColumnWidths=48,300,116,207\r\n", WindowSettings{}},
        {"a width of 0", "ColumnWidths=48,0,116,207,196\r\n", WindowSettings{}},
    };
    for (const Row& row : rows) {
        // The header is left out for the empty row, so that it tests a missing section and not an
        // empty one.
        writeBytes(path, "[Main]\r\nPATH=\r\nCHECKED=0\r\n" +
                             (row.section.isEmpty() ? QByteArray() : "[window]\r\n" + row.section));
        EXPECT_EQ(ReadStoredSettings(path).window, row.read) << row.name;
    }
}

TEST_F(SettingsFile, TheWindowSectionIsWrittenOnlyWhenGivenAndThenInPlace)
{
    const QByteArray before = "[Main]\r\nPATH=p\r\nCHECKED=1\r\n[Other]\r\nk=v\r\n";
    writeBytes(path, before);
    // Without a window argument the save must not create a [Window] section; as path and switch
    // are unchanged too, the file stays identical.
    WriteSettings(path, {"p", true});
    EXPECT_EQ(fileBytes(path), before);

    WriteSettings(path, {"p", true}, 0, false,
                  WindowSettings{QPoint(10, 20), QSize(700, 600), false, {48, 1, 2, 3, 4}});
    const QByteArray written = before + "[Window]\r\nLeft=10\r\nTop=20\r\nWidth=700\r\nHeight=600\r\n"
                                        "Maximized=0\r\nColumnWidths=48,1,2,3,4\r\n";
    EXPECT_EQ(fileBytes(path), written);

    // Where the desktop tells no position, the one kept stays.
    WriteSettings(path, {"p", true}, 0, false, WindowSettings{std::nullopt, QSize(800, 600), true, {48, 1, 2, 3, 4}});
    // Left=10 and Top=20 are still expected although this save gave no position. Only width and
    // the maximized flag differ from the previous save.
    EXPECT_EQ(fileBytes(path),
              QByteArray(written).replace("Width=700", "Width=800").replace("Maximized=0", "Maximized=1"));
}

} // namespace
} // namespace koushin
