#include "PrivateMounts.h"
#include "QtPrinters.h"

#include "core/Error.h"
#include "pages/PageTable.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace koushin {
namespace {

using C = PageTable::Column;
using test::Place;

// A failed open is reported but does not stop the caller, which then gets an empty array.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// ASSERT needs a function returning void and leaves only this function, so the calling test
// carries on after a failure here.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// An empty result means nothing was thrown. Only Error is caught; any other exception passes
// through and fails the test.
std::string errorOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

// One entry row as "Mark|Title|Updated|Url|UpdateUrl".
QString rowText(const PageTable& t, int row)
{
    QStringList cells;
    // Five columns give four separators, so an empty row reads "||||".
    for (int c = 0; c < PageTable::kColumns; ++c)
        cells << t.Cell(c, row);
    return cells.join(u'|');
}

class ListFile : public testing::Test {
protected:
    QTemporaryDir dir;
    // Must stay below `dir`, since members are initialized in order of declaration and this one
    // uses it. The file itself does not exist until a test writes it.
    QString path = dir.filePath(QStringLiteral("url.dat"));

    void load(const QByteArray& bytes)
    {
        writeBytes(path, bytes);
        table.LoadList(path);
    }
    // Overwrites the file that load() wrote, so a later LoadList(path) reads the saved version.
    QByteArray saved()
    {
        table.SaveList(path);
        return fileBytes(path);
    }
    PageTable table;
};

struct LineCase {
    // Becomes part of the test's name, where googletest accepts letters and digits but no spaces.
    const char* name;
    QString line;
    ListLine fields;
};

class ParseLine : public testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, SplitsAtTheFirstThreeCommas)
{
    const ListLine got = ParseListLine(GetParam().line);
    const ListLine& want = GetParam().fields;
    EXPECT_EQ(got.title, want.title);
    EXPECT_EQ(got.updated, want.updated);
    EXPECT_EQ(got.url, want.url);
    EXPECT_EQ(got.updateUrl, want.updateUrl);
}

// With fewer than three commas the last piece is still the update address and the pieces before it
// fill up from the left: "a,b" gives title "a" and update address "b". A line with no comma
// therefore has no title, which matters when a list is loaded.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseLine,
    testing::Values(LineCase{"FourFields", "T,06-Nov-1994 17:49:37,U,V", {"T", "06-Nov-1994 17:49:37", "U", "V"}},
                    LineCase{"NeverChecked", "T,,U,V", {"T", "", "U", "V"}},
                    LineCase{"NoComma", "abc", {"", "", "", "abc"}}, LineCase{"OneComma", "a,b", {"a", "", "", "b"}},
                    LineCase{"TwoCommas", "a,b,c", {"a", "b", "", "c"}},
                    LineCase{"ExtraCommasStayInTheLast", "a,b,c,d,e,f", {"a", "b", "c", "d,e,f"}},
                    LineCase{"LeadingComma", ",b,c,d", {"", "b", "c", "d"}}, LineCase{"Empty", "", {"", "", "", ""}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST_F(ListFile, AnyLineBreakEndsALine)
{
    // Mixes CRLF, LF and CR, and leaves the fourth line without a break at its end; it still
    // counts as an entry.
    load("a,,u1,v1\r\nb,,u2,v2\nc,,u3,v3\rd,,u4,v4");
    EXPECT_EQ(rowText(table, 1), "|a||u1|v1");
    EXPECT_EQ(rowText(table, 2), "|b||u2|v2");
    EXPECT_EQ(rowText(table, 3), "|c||u3|v3");
    EXPECT_EQ(rowText(table, 4), "|d||u4|v4");
    EXPECT_EQ(rowText(table, 5), "||||");
    // Saving ends each line with CRLF, whatever break it was read with.
    EXPECT_EQ(saved(), "a,,u1,v1\r\nb,,u2,v2\r\nc,,u3,v3\r\nd,,u4,v4\r\n");
}

TEST_F(ListFile, EmptyFileAndEmptyTable)
{
    load("");
    EXPECT_EQ(rowText(table, 1), "||||");
    EXPECT_EQ(saved(), "");
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(ListFile, SaveStopsAtTheFirstRowWithoutTitle)
{
    table.SetCell(C::Title, 1, "A");
    table.SetCell(C::Url, 1, "u");
    table.SetCell(C::UpdateUrl, 1, "v");
    table.SetCell(C::Mark, 1, "Update!");
    // Row 2 has no title, so the save ends after row 1 and this row is not written.
    table.SetCell(C::Title, 3, "after the gap");
    EXPECT_EQ(saved(), "A,,u,v\r\n"); // Mark is never stored
}

TEST_F(ListFile, MarksAreLeftAsTheyAre)
{
    // The load fills the other columns of row 1 but must not clear this one.
    table.SetCell(C::Mark, 1, "Update!");
    load("a,,u,v\r\n");
    EXPECT_EQ(table.Cell(C::Mark, 1), "Update!");
}

TEST_F(ListFile, LinesWithoutTitleDoNotHideTheEntriesAfterThem)
{
    // Of five lines, two become entries. The second is blank and dropped, while "abc" and ",,u,v"
    // have no title and are held back, so "b" moves up to row 2 instead of leaving a gap that
    // would end the next save.
    load("a,,u1,v1\r\n\r\nabc\r\n,,u,v\r\nb,,u2,v2\r\n");
    EXPECT_EQ(rowText(table, 1), "|a||u1|v1");
    EXPECT_EQ(rowText(table, 2), "|b||u2|v2");
    EXPECT_EQ(table.heldBackLines(), (QStringList{"abc", ",,u,v"}));
    EXPECT_EQ(table.heldBackTitleless(), 2);
    // The blank line carried nothing; the title-less lines come back after the entries.
    EXPECT_EQ(saved(), "a,,u1,v1\r\nb,,u2,v2\r\nabc\r\n,,u,v\r\n");
}

TEST_F(ListFile, MoreThan299EntriesLoseNothing)
{
    QByteArray bytes;
    for (int i = 1; i <= 305; ++i)
        bytes += "t" + QByteArray::number(i) + ",,u" + QByteArray::number(i) + ",v\r\n";
    load(bytes);
    EXPECT_EQ(table.Cell(C::Title, 299), "t299");
    // Rows 1 to 299 take t1 to t299; t300 to t305 are the six left over.
    EXPECT_EQ(table.heldBackLines().size(), 6);
    // This counts only lines held back for want of a title, and these six have one.
    EXPECT_EQ(table.heldBackTitleless(), 0);
    EXPECT_EQ(saved(), bytes);

    // Room made in the table is filled from the held-back lines on the next load.
    table.RemoveEntry(1);
    // Eight characters are exactly the new first line without its break, so t1 is gone and t2
    // leads.
    EXPECT_EQ(saved().left(8), "t2,,u2,v");
    // The file now has 304 lines. A fresh table takes t2 to t300 into its 299 rows and holds back
    // the last five.
    PageTable again;
    again.LoadList(path);
    EXPECT_EQ(again.Cell(C::Title, 299), "t300");
    EXPECT_EQ(again.heldBackLines().size(), 5);
}

TEST_F(ListFile, Cp932FileLoadsAndSavesBackByteForByte)
{
    // The folder comes from the environment variable; without a readable file there, the check for
    // empty content below ends the test.
    const QString fixture = QString::fromLocal8Bit(qgetenv("KOUSHIN_FIXTURES")) + "/cp932-list.dat";
    const QByteArray original = fileBytes(fixture);
    ASSERT_FALSE(original.isEmpty());
    load(original);
    EXPECT_EQ(table.encoding(), FileEncoding::Cp932);
    EXPECT_EQ(table.Cell(C::Title, 1), QString::fromUtf8("ﾎｰﾑﾍﾟｰｼﾞ日記"));
    EXPECT_EQ(table.Cell(C::Title, 2), QString::fromUtf8("テスト～ページ"));
    EXPECT_EQ(table.Cell(C::Title, 3), QString::fromUtf8("カタカナｶﾀｶﾅ①"));
    EXPECT_EQ(table.Cell(C::UpdateUrl, 3), "http://example.jp/k,extra,commas");
    EXPECT_EQ(saved(), original);
}

// A line the table does not hold goes back as the file had it, also where decoding and encoding
// would change its bytes: CP932 has two codes for some characters (ED40 and FA5C are both U+7E8A),
// and writes back only one.
TEST_F(ListFile, HeldBackLinesGoBackAsTheFileHadThem)
{
    // The leading comma makes the title empty, so this line is held back. The bytes ED 40 sit in
    // its second field.
    const QByteArray titleless = ",\xED\x40,u,v";
    // Byte 82 cannot begin a UTF-8 character, which rules UTF-8 out. The lines end in a bare LF
    // here and in CRLF after the save: the break is rewritten, the bytes of the line are not.
    load("A\x82\xA0,,u,v\n" + titleless + "\n");
    ASSERT_EQ(table.encoding(), FileEncoding::Cp932);
    EXPECT_EQ(table.heldBackLines(), QStringList{QString::fromUtf8(",\u7E8A,u,v")});
    EXPECT_EQ(saved(), "A\x82\xA0,,u,v\r\n" + titleless + "\r\n");
}

// Characters that JIS-based tables spell differently from CP932, as text typed on Linux has them,
// and the CP932 bytes Windows writes for them.
struct Equivalent {
    const char* name;
    char16_t typed;
    QByteArray cp932;
};

// googletest finds this by argument-dependent lookup and prints the name instead of a dump of the
// struct's bytes.
void PrintTo(const Equivalent& c, std::ostream* os)
{
    *os << c.name;
}

class Cp932Equivalent : public testing::TestWithParam<Equivalent> {};

TEST_P(Cp932Equivalent, IsWrittenAsWindowsWritesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("url.dat");
    // Byte 83 cannot begin a UTF-8 character either. The table keeps the encoding found here, and
    // the save below has to use it for the new entry as well.
    writeBytes(path, QByteArray("\x83\x65,,u,v\r\n")); // テ: a CP932 file
    PageTable table;
    table.LoadList(path);
    ASSERT_EQ(table.encoding(), FileEncoding::Cp932);
    table.AddEntry(QString(QChar(GetParam().typed)), "u2", "v2");
    table.SaveList(path);
    // The new entry has no update time, hence two commas after its title.
    EXPECT_EQ(fileBytes(path), "\x83\x65,,u,v\r\n" + GetParam().cp932 + ",,u2,v2\r\n");
}

// The second byte of a pair may equal an ASCII code: 81 5C ends in the code of the backslash and
// 81 7C in that of the vertical bar. The expected values are thus to be read as pairs.
INSTANTIATE_TEST_SUITE_P(
    ListFile, Cp932Equivalent,
    testing::Values(Equivalent{"WaveDash", u'\u301C', "\x81\x60"},
                    Equivalent{"DoubleVerticalLine", u'\u2016', "\x81\x61"},
                    Equivalent{"MinusSign", u'\u2212', "\x81\x7C"}, Equivalent{"EmDash", u'\u2014', "\x81\x5C"},
                    Equivalent{"CentSign", u'\u00A2', "\x81\x91"}, Equivalent{"PoundSign", u'\u00A3', "\x81\x92"},
                    Equivalent{"NotSign", u'\u00AC', "\x81\xCA"}, Equivalent{"BrokenBar", u'\u00A6', "\xFA\x55"}),
    [](const testing::TestParamInfo<Equivalent>& info) { return std::string(info.param.name); });

TEST_F(ListFile, Cp932TakesTheUsualEquivalentsAndRefusesTheRest)
{
    load(QByteArray("\x83\x65,,u,v\r\n", 9)); // テ in CP932
    ASSERT_EQ(table.encoding(), FileEncoding::Cp932);
    table.AddEntry(QString::fromUtf8("波\u301C線"), "u2", "v2"); // WAVE DASH as typed on Linux
    // The new title is three pairs: 94 67, then 81 60 for the wave dash, then 90 FC.
    EXPECT_EQ(saved(), QByteArray("\x83\x65,,u,v\r\n\x94\x67\x81\x60\x90\xfc,,u2,v2\r\n"));

    EXPECT_EQ(errorOf([&] { table.AddEntry(QString::fromUtf8("café"), "u", "v"); }),
              "「café」 にﾘｽﾄﾌｧｲﾙの文字ｺｰﾄﾞで書けない文字があります");
    // Applies the check without throwing and also names the column, here the third text passed in.
    const auto refusal = table.refusalOf("t", "u", QString::fromUtf8("http://café/"));
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->field, C::UpdateUrl);
    // A cell set behind the entry checks is refused at save, naming the entry; the file stays.
    table.SetCell(C::Title, 2, QString::fromUtf8("é"));
    // SetCell took the character without complaint, so the save is the last place to stop it. Its
    // message has to carry both the title and the path.
    const std::string error = errorOf([&] { table.SaveList(path); });
    EXPECT_NE(error.find("「é」"), std::string::npos) << error;
    EXPECT_NE(error.find(path.toStdString()), std::string::npos) << error;
    EXPECT_EQ(fileBytes(path), QByteArray("\x83\x65,,u,v\r\n\x94\x67\x81\x60\x90\xfc,,u2,v2\r\n"));
}

TEST_F(ListFile, Utf8StaysUtf8)
{
    load("日本語ﾀｲﾄﾙ,,http://a/,http://a/\r\n");
    EXPECT_EQ(table.encoding(), FileEncoding::System);
    EXPECT_EQ(table.Cell(C::Title, 1), QString::fromUtf8("日本語ﾀｲﾄﾙ"));
    // The CP932 test refuses "café", but here it is accepted: what may be entered depends on the
    // encoding of the loaded file.
    table.AddEntry(QString::fromUtf8("café ☃"), "u", "v");
    EXPECT_EQ(saved(), "日本語ﾀｲﾄﾙ,,http://a/,http://a/\r\ncafé ☃,,u,v\r\n");
}

// A list Windows saved as "Unicode": UTF-16 after its byte order mark.
struct Utf16List {
    const char* name;
    QStringConverter::Encoding encoding;
    // The encoding the table should report after loading.
    FileEncoding read;
    // Kept apart from the text because inUtf16 does not write a mark.
    QByteArray mark;
};

void PrintTo(const Utf16List& c, std::ostream* os)
{
    *os << c.name;
}

class Utf16ListFile : public testing::TestWithParam<Utf16List> {};

// Returns the text without a byte order mark, so callers put one in front where a whole file is
// meant and none where a part is compared.
QByteArray inUtf16(const QString& text, QStringConverter::Encoding encoding)
{
    QStringEncoder encoder(encoding, QStringConverter::Flag::Stateless);
    return encoder.encode(text);
}

TEST_P(Utf16ListFile, IsReadAndWrittenBackInUtf16)
{
    const Utf16List& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath("url.dat");
    // Puts a line without title between two entries, and in the last title a character above
    // U+FFFF, which takes two UTF-16 units.
    const QString text = QString::fromUtf8("日記,06-Nov-1994 17:49:37,http://a/,http://a/new\r\n"
                                           ",held back,u,v\r\n"
                                           "波\u301C線 \U0001F600,,http://b/,http://b/\r\n");
    const QByteArray original = c.mark + inUtf16(text, c.encoding);
    writeBytes(path, original);
    PageTable table;
    table.LoadList(path);
    EXPECT_EQ(table.encoding(), c.read);
    EXPECT_EQ(table.Cell(C::Title, 1), QString::fromUtf8("日記"));
    EXPECT_EQ(table.Cell(C::Title, 2), QString::fromUtf8("波\u301C線 \U0001F600"));
    EXPECT_EQ(table.heldBackLines(), QStringList{",held back,u,v"});

    // Untouched, byte for byte; the held-back line goes after the entries, as always.
    table.SaveList(path);
    // The two entries now come first and the held-back line last; the mark appears once, at the
    // very start.
    EXPECT_EQ(fileBytes(path), c.mark + inUtf16(QString::fromUtf8("日記,06-Nov-1994 17:49:37,http://a/,http://a/new\r\n"
                                                                  "波\u301C線 \U0001F600,,http://b/,http://b/\r\n"
                                                                  ",held back,u,v\r\n"),
                                                c.encoding));
    // What is new is written in UTF-16 too, any character at all.
    table.AddEntry(QString::fromUtf8("café"), "http://c/", "http://c/");
    table.SaveList(path);
    PageTable again;
    again.LoadList(path);
    EXPECT_EQ(again.encoding(), c.read);
    EXPECT_EQ(again.Cell(C::Title, 3), QString::fromUtf8("café"));
    // The third entry went in before the held-back line, which still ends the file.
    EXPECT_TRUE(fileBytes(path).endsWith(inUtf16(",held back,u,v\r\n", c.encoding)));
}

INSTANTIATE_TEST_SUITE_P(
    ListFile, Utf16ListFile,
    testing::Values(Utf16List{"LittleEndian", QStringConverter::Utf16LE, FileEncoding::Utf16LE, "\xFF\xFE"},
                    Utf16List{"BigEndian", QStringConverter::Utf16BE, FileEncoding::Utf16BE, "\xFE\xFF"}),
    [](const testing::TestParamInfo<Utf16List>& info) { return std::string(info.param.name); });

TEST_F(ListFile, Utf16ByteForByteWhateverItHolds)
{
    // A lone surrogate, as Windows lets a file hold: nothing changed, nothing written differently.
    const QByteArray original = QByteArray::fromHex("fffe 6100 2c00 2c00 7500 2c00 00d8 0d00 0a00");
    load(original);
    EXPECT_EQ(table.encoding(), FileEncoding::Utf16LE);
    EXPECT_EQ(saved(), original);

    // An odd number of bytes is no UTF-16 text, and neither of the other code pages.
    writeBytes(path, QByteArray("\xFF\xFE"
                                "a\0,",
                                5));
    // The five bytes are the mark, a whole "a" and half a comma. The length is passed explicitly
    // because the literal contains a zero byte, where a plain conversion would stop.
    EXPECT_EQ(errorOf([&] { table.LoadList(path); }), "ﾌｧｲﾙ " + path.toStdString() + " の文字ｺｰﾄﾞを判別できません");

    // A list that is emptied is an empty file, as in any code page.
    load(QByteArray::fromHex("feff 0061 002c 002c 0075 002c 0076 000d 000a"));
    EXPECT_EQ(table.Cell(C::Title, 1), "a");
    table.RemoveEntry(1);
    // With neither entries nor held-back lines, not even the mark is written.
    EXPECT_EQ(saved(), "");
}

TEST_F(ListFile, ByteOrderMarksAreNoPartOfTheTitle)
{
    // The literal is split because a hex escape takes in every hex digit after it, and "a" is one.
    load("\xEF\xBB\xBF"
         "a,,u,v\r\n");
    EXPECT_EQ(table.Cell(C::Title, 1), "a");
    EXPECT_EQ(saved(), "\xEF\xBB\xBF"
                       "a,,u,v\r\n"); // written back as it came

    PageTable doubled; // an editor's second mark would otherwise turn into an invisible title
    writeBytes(path, "\xEF\xBB\xBF\xEF\xBB\xBF,x,u,v\r\n");
    doubled.LoadList(path);
    // Both marks are dropped, which leaves an empty title, so the line is held back and row 1
    // stays free.
    EXPECT_EQ(doubled.Cell(C::Title, 1), "");
    EXPECT_EQ(doubled.heldBackLines(), QStringList{",x,u,v"});

    // A file of a mark alone is an empty list, and saves as an empty file.
    PageTable empty;
    writeBytes(path, "\xEF\xBB\xBF");
    empty.LoadList(path);
    empty.SaveList(path);
    EXPECT_EQ(fileBytes(path), "");

    // Nor at the start of a later line, which a save could make the file's first.
    load("a,,u,v\r\n\xEF\xBB\xBF"
         "b,,u,v\r\n");
    EXPECT_EQ(table.Cell(C::Title, 2), "b");

    // Nor in a line held back: the file's mark is written once, before all lines.
    PageTable held;
    writeBytes(path, "\xEF\xBB\xBF"
                     ",x,u,v\r\na,,u,v\r\n\xEF\xBB\xBF"
                     ",y,u,v\r\n");
    held.LoadList(path);
    EXPECT_EQ(held.heldBackLines(), (QStringList{",x,u,v", ",y,u,v"}));
    held.SaveList(path);
    // The entry comes first, then the held-back lines in file order. The mark in front of ",y" is
    // gone, so only the one at the start remains.
    EXPECT_EQ(fileBytes(path), "\xEF\xBB\xBF"
                               "a,,u,v\r\n,x,u,v\r\n,y,u,v\r\n");
    PageTable utf16;
    // Ten bytes: the mark, then ",x" and CRLF in UTF-16. The table gets no entry from it, but the
    // held-back line is enough for the save to write the mark again.
    writeBytes(path, QByteArray("\xFF\xFE,\0x\0\r\0\n\0", 10));
    utf16.LoadList(path);
    utf16.SaveList(path);
    EXPECT_EQ(fileBytes(path), QByteArray("\xFF\xFE,\0x\0\r\0\n\0", 10));
}

TEST_F(ListFile, ErrorsNameThePath)
{
    // The folder "missing" does not exist, so the file can be neither opened nor created, and each
    // case has its own message.
    const QString missing = dir.filePath("missing/url.dat");
    EXPECT_EQ(errorOf([&] { table.LoadList(missing); }), "ﾌｧｲﾙ " + missing.toStdString() + " を開けません");
    EXPECT_EQ(errorOf([&] { table.SaveList(missing); }), "ﾌｧｲﾙ " + missing.toStdString() + " を作成できません");
    // Valid neither as UTF-8 nor as CP932.
    writeBytes(path, QByteArray("a\xff\xfe,,u,v\r\n"));
    EXPECT_EQ(errorOf([&] { table.LoadList(path); }), "ﾌｧｲﾙ " + path.toStdString() + " の文字ｺｰﾄﾞを判別できません");
}

// A folder the save cannot write in: by its permissions (which root's rights ignore), or on a
// read-only file system (which stops root too).
struct Unwritable {
    const char* name;
    std::function<std::string(Place& place)> lock; // gives why it could not, or ""
    // Called even when the lock did not succeed, so it has to cope with a half-locked folder.
    std::function<void(Place& place)> unlock;
};

void PrintTo(const Unwritable& c, std::ostream* os)
{
    *os << c.name;
}

class UnwritableFolder : public testing::TestWithParam<Unwritable> {};

TEST_P(UnwritableFolder, FailedSaveKeepsTheOldFile)
{
    QTemporaryDir dir;
    // Declared after `dir` and so destroyed before it, ahead of the removal of the temporary
    // folder.
    Place place(dir.filePath("place"));
    // Only remembered here: GTEST_SKIP leaves the test at once, and doing that before the unlock
    // would leave the folder locked.
    std::string skip = GetParam().lock(place);
    const QString path = QDir(place.path()).filePath("url.dat");
    PageTable table;
    table.AddEntry("new", "u", "v");
    // The save is tried only if the folder really is locked; otherwise it would succeed and prove
    // nothing.
    const std::string error = skip.empty() ? errorOf([&] { table.SaveList(path); }) : std::string();
    GetParam().unlock(place);
    if (!skip.empty())
        GTEST_SKIP() << skip;
    EXPECT_EQ(error, "ﾌｧｲﾙ " + path.toStdString() + " を作成できません");
    EXPECT_EQ(fileBytes(path), "old,,u,v\r\n");
    // Hidden files are listed too, so a leftover temporary file starting with a dot would show.
    EXPECT_EQ(QDir(place.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"url.dat"});
}

INSTANTIATE_TEST_SUITE_P(
    ListFile, UnwritableFolder,
    testing::Values(Unwritable{"WithoutWritePermission",
                               [](Place& place) {
                                   // The old file has to be in place before the folder loses its
                                   // write permission.
                                   writeBytes(QDir(place.path()).filePath("url.dat"), "old,,u,v\r\n");
                                   // Reading and entering stay allowed, so the file can still be
                                   // looked up while new ones cannot be created.
                                   QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::ExeOwner);
                                   // Tries the lock out: for root the file opens in spite of the
                                   // permissions, and the case is then skipped with a reason.
                                   QFile probe(QDir(place.path()).filePath("probe"));
                                   if (!probe.open(QIODevice::WriteOnly))
                                       return std::string();
                                   probe.remove();
                                   return std::string("running with rights that ignore folder permissions");
                               },
                               [](Place& place) {
                                   // Gives the write permission back, without which the temporary
                                   // folder could not be emptied and removed.
                                   QFile::setPermissions(place.path(),
                                                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                               }},
                    Unwritable{"OnAReadOnlyFileSystem",
                               [](Place& place) {
                                   // The order counts: a file written before the mount would be
                                   // hidden under it, and after makeReadOnly none could be
                                   // written. Each step gives an empty string on success, so the
                                   // first reason found is the one returned.
                                   std::string why = place.mountTmpfs(64);
                                   if (why.empty()) {
                                       writeBytes(QDir(place.path()).filePath("url.dat"), "old,,u,v\r\n");
                                       why = place.makeReadOnly();
                                   }
                                   return why;
                               },
                               [](Place&) {}}),
    [](const testing::TestParamInfo<Unwritable>& info) { return std::string(info.param.name); });

// Starts each test with rows 1 to 3 holding A, B and C, where row 1 reads "|A|tA|uA|vA". Only row
// 3 has a mark, so a test can see whether marks move along with their rows.
class Edits : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"A", "B", "C"}) {
            table.AddEntry(name, QString("u") + name, QString("v") + name);
            // AddEntry takes no update time, so it is set afterwards, in the row the entry has
            // just filled.
            table.SetCell(C::Updated, row(name), QString("t") + name);
        }
        table.SetCell(C::Mark, 3, "Update!");
    }
    // Works for names of one capital letter added in alphabetical order: "C" gives 'C' - 'A' + 1 =
    // 3.
    int row(const char* name) { return name[0] - 'A' + 1; }
    PageTable table;
};

TEST_F(Edits, AddFillsTheFirstFreeRowOnly)
{
    EXPECT_EQ(rowText(table, 1), "|A|tA|uA|vA");
    // Row 4 has no title and so counts as free, even with text in other columns. AddEntry then
    // writes title and addresses and leaves these two cells alone.
    table.SetCell(C::Updated, 4, "kept");
    table.SetCell(C::Mark, 4, "kept too");
    table.AddEntry("D", "uD", "vD");
    EXPECT_EQ(rowText(table, 4), "kept too|D|kept|uD|vD");
}

TEST_F(Edits, ReplaceKeepsUpdatedAndMark)
{
    table.ReplaceEntry(3, "C2", "u", "w");
    EXPECT_EQ(rowText(table, 3), "Update!|C2|tC|u|w");
}

TEST_F(Edits, RemoveMovesTheRowsBelowUpWithTheirTimesAndMarks)
{
    table.RemoveEntry(2);
    EXPECT_EQ(rowText(table, 1), "|A|tA|uA|vA");
    // C moved from row 3 to row 2 with its time and mark, and its old row is blank in every
    // column.
    EXPECT_EQ(rowText(table, 2), "Update!|C|tC|uC|vC");
    EXPECT_EQ(rowText(table, 3), "||||");
    table.RemoveEntry(1);
    // The same row again: after the first removal C has moved up into it.
    table.RemoveEntry(1);
    EXPECT_EQ(rowText(table, 1), "||||");
}

TEST_F(Edits, RemoveTheLastRowOfAFullTable)
{
    PageTable full;
    for (int i = 1; i <= PageTable::kEntryRows; ++i)
        full.AddEntry(QString::number(i), "u", "v");
    full.RemoveEntry(1);
    EXPECT_EQ(full.Cell(C::Title, 298), "299");
    // Row 299 has no row below to copy from, so it must be cleared; otherwise "299" would stand
    // there twice.
    EXPECT_EQ(full.Cell(C::Title, 299), "");
}

// What undo does after a delete: the row back where it was, with its time and mark, and the rows
// below it back in theirs.
TEST_F(Edits, InsertPutsBackWhatRemoveTook)
{
    const QStringList before = {rowText(table, 1), rowText(table, 2), rowText(table, 3), rowText(table, 4)};
    for (int row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        const PageTable::Row removed = table.RowAt(row);
        table.RemoveEntry(row);
        EXPECT_EQ(table.entryCount(), 2);
        table.InsertEntry(row, removed);
        EXPECT_EQ((QStringList{rowText(table, 1), rowText(table, 2), rowText(table, 3), rowText(table, 4)}), before);
        EXPECT_EQ(table.entryCount(), 3);
    }

    // Only where an entry can stand: not past the first free row, not untitled, not in a full table.
    EXPECT_EQ(errorOf([&] { table.InsertEntry(5, table.RowAt(1)); }), "ﾎｰﾑﾍﾟｰｼﾞを 5 行目に戻せません");
    EXPECT_EQ(errorOf([&] { table.InsertEntry(1, PageTable::Row{}); }), "ﾎｰﾑﾍﾟｰｼﾞを 1 行目に戻せません");
    PageTable full;
    for (int i = 1; i <= PageTable::kEntryRows; ++i)
        full.AddEntry(QString::number(i), "u", "v");
    EXPECT_EQ(full.entryCount(), PageTable::kEntryRows);
    const PageTable::Row last = full.RowAt(299);
    EXPECT_EQ(errorOf([&] { full.InsertEntry(1, last); }), "登録できるﾎｰﾑﾍﾟｰｼﾞは 299 件までです");
    full.RemoveEntry(299);
    full.InsertEntry(299, last);
    EXPECT_EQ(full.Cell(C::Title, 299), "299");
    EXPECT_EQ(full.Cell(C::Title, 298), "298");
}

TEST_F(Edits, AFullTableRefusesAndChangesNothing)
{
    PageTable full;
    for (int i = 1; i <= PageTable::kEntryRows; ++i)
        full.AddEntry(QString::number(i), "u", "v");
    EXPECT_EQ(errorOf([&] { full.AddEntry("300", "u", "v"); }), "登録できるﾎｰﾑﾍﾟｰｼﾞは 299 件までです");
    // The refused entry has not overwritten the last row.
    EXPECT_EQ(full.Cell(C::Title, 299), "299");
    // Asked before anything is typed, with the same words.
    EXPECT_EQ(errorOf([&] { full.CheckRoomForEntry(); }), "登録できるﾎｰﾑﾍﾟｰｼﾞは 299 件までです");
    // Any removal frees a place, also one in the middle, because the rows below close the gap.
    full.RemoveEntry(150);
    EXPECT_EQ(errorOf([&] { full.CheckRoomForEntry(); }), "");
}

// What the entry dialog checks before it closes: the text at fault and why.
// A comma or a line break where it would break the file: named by the check the dialog makes, and
// refused by the table itself, which stays as it was, both for a new entry and for a changed one.
TEST_F(Edits, CommasAndLineBreaksAreRefusedWhereTheyWouldBreakTheFile)
{
    struct Row {
        const char* name;
        QString title, url, updateUrl;
        C field;
        std::string message;
    };
    const Row rows[] = {
        {"comma in the title", "a,b", "u", "v", C::Title, "ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙに「,」(ｶﾝﾏ) は使えません"},
        {"comma in the address", "a", "http://x/?a,b", "v", C::Url, "URLに「,」(ｶﾝﾏ) は使えません"},
        {"line break in the title", "a\nb", "u", "v", C::Title, "ﾎｰﾑﾍﾟｰｼﾞの登録内容に改行は使えません"},
        {"carriage return in the address", "a", "u\r", "v", C::Url, "ﾎｰﾑﾍﾟｰｼﾞの登録内容に改行は使えません"},
        {"line break in the update page", "a", "u", "v\nw", C::UpdateUrl, "ﾎｰﾑﾍﾟｰｼﾞの登録内容に改行は使えません"},
    };
    const QString first = rowText(table, 1);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto refusal = table.refusalOf(row.title, row.url, row.updateUrl);
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(refusal->field, row.field);
        EXPECT_EQ(refusal->message, row.message);
        EXPECT_EQ(errorOf([&] { table.AddEntry(row.title, row.url, row.updateUrl); }), row.message);
        EXPECT_EQ(errorOf([&] { table.ReplaceEntry(1, row.title, row.url, row.updateUrl); }), row.message);
        EXPECT_EQ(rowText(table, 1), first);
        EXPECT_EQ(rowText(table, 4), "||||"); // the fixture's three entries, and nothing added
    }

    // The last field takes the rest of the line, so a comma there survives a save and a load.
    EXPECT_FALSE(table.refusalOf(" ", "http://x/", "http://x/?a,b").has_value());
    table.ReplaceEntry(1, "A", "u", "http://x/?a,b,c");
    QTemporaryDir dir;
    const QString path = dir.filePath("url.dat");
    table.SaveList(path);
    PageTable loaded;
    loaded.LoadList(path);
    EXPECT_EQ(loaded.Cell(C::UpdateUrl, 1), "http://x/?a,b,c");
}

// The grid sees the model with row 0 as its header; a view that keeps its own order and choice of
// rows, as a sorting filter does, follows every edit.
TEST_F(Edits, AViewOfTheModelFollowsEveryEdit)
{
    table.SetCell(C::Title, 0, "ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ");
    EXPECT_EQ(table.rowCount(), 299);
    EXPECT_EQ(table.columnCount(), 5);
    EXPECT_EQ(table.headerData(C::Title, Qt::Horizontal).toString(), "ﾎｰﾑﾍﾟｰｼﾞﾀｲﾄﾙ");
    EXPECT_EQ(table.data(table.index(0, C::Title)).toString(), "A");
    EXPECT_EQ(table.data(table.index(2, C::Mark)).toString(), "Update!");

    QSortFilterProxyModel shown;
    shown.setSourceModel(&table);
    shown.setFilterKeyColumn(C::Title);
    shown.setFilterRegularExpression(QRegularExpression(QStringLiteral(".")));
    shown.sort(C::Title, Qt::DescendingOrder);
    auto rows = [&] {
        QStringList texts;
        for (int r = 0; r < shown.rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < shown.columnCount(); ++c)
                cells << shown.data(shown.index(r, c)).toString();
            texts << cells.join(u'|');
        }
        return texts;
    };
    EXPECT_EQ(rows(), (QStringList{"Update!|C|tC|uC|vC", "|B|tB|uB|vB", "|A|tA|uA|vA"}));

    table.RemoveEntry(1);
    EXPECT_EQ(rows(), (QStringList{"Update!|C|tC|uC|vC", "|B|tB|uB|vB"}));
    table.AddEntry("D", "uD", "vD");
    EXPECT_EQ(rows(), (QStringList{"|D||uD|vD", "Update!|C|tC|uC|vC", "|B|tB|uB|vB"}));
    table.ReplaceEntry(1, "Z", "uZ", "vZ");
    EXPECT_EQ(rows(), (QStringList{"|Z|tB|uZ|vZ", "|D||uD|vD", "Update!|C|tC|uC|vC"}));
    table.SetCell(C::Title, 2, "");
    table.SetCell(C::Updated, 3, "tD");
    EXPECT_EQ(rows(), (QStringList{"|Z|tB|uZ|vZ", "|D|tD|uD|vD"}));

    // A list is loaded once, into a table of its own.
    PageTable loaded;
    shown.setSourceModel(&loaded);
    EXPECT_EQ(rows(), QStringList{});
    loaded.LoadListBytes("X,tX,uX,vX\r\nY,,uY,vY\r\n", "url.dat");
    EXPECT_EQ(rows(), (QStringList{"|Y||uY|vY", "|X|tX|uX|vX"}));
}

} // namespace
} // namespace koushin

// The tests bring their own main so that the mounts are set up ahead of googletest. The result of
// RUN_ALL_TESTS must be returned, or failed tests would not show in the exit code.
int main(int argc, char** argv)
{
    koushin::test::EnterPrivateMounts(); // before any thread starts
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
