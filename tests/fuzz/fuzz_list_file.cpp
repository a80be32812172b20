// Any bytes as the list file. When the table loads them, every non-blank line must be in it, as an
// entry or held back, and what the program writes of that table must load back to the same table.

#include "FuzzFiles.h"

#include "core/Error.h"
#include "pages/PageTable.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace koushin::fuzz {
namespace {

const QString& inputPath()
{
    static const QString path = TempPath("url.dat");
    return path;
}

const QString& savedPath()
{
    static const QString path = TempPath("saved.dat");
    return path;
}

// The text as the table should have read it: UTF-16 after its mark, else UTF-8 when the bytes are
// valid in it, else CP932.
QString decodedAs(const QByteArray& bytes, FileEncoding encoding)
{
    const std::optional<Coding> expected = ExpectedCoding(bytes);
    Check(expected.has_value(), "loaded bytes valid in no encoding");
    const FileEncoding want = *expected == Coding::Utf8      ? FileEncoding::System
                              : *expected == Coding::Cp932   ? FileEncoding::Cp932
                              : *expected == Coding::Utf16LE ? FileEncoding::Utf16LE
                                                             : FileEncoding::Utf16BE;
    Check(encoding == want, "read in another encoding than the bytes call for");
    QStringDecoder decoder = FileDecoder(*expected);
    const QString text = decoder.decode(bytes);
    Check(!decoder.hasError(), "read in an encoding the bytes are not valid in");
    return *expected == Coding::Cp932 ? text : WithoutLeadingMarks(text);
}

// CR, LF and CR LF each end a line.
QStringList linesOf(const QString& text)
{
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines.append(line);
            line.clear();
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty())
        lines.append(line);
    // The program drops byte order marks at the start of each line.
    for (QString& l : lines)
        l = WithoutLeadingMarks(l);
    return lines;
}

// The first three commas end Title, Updated and Url; UpdateUrl takes the rest. Fields without a
// comma left for them stay empty.
std::array<QString, 4> fieldsOf(const QString& line)
{
    std::array<QString, 4> fields;
    qsizetype from = 0;
    for (int f = 0; f < 3; ++f) {
        const qsizetype comma = line.indexOf(u',', from);
        if (comma < 0)
            break;
        fields[f] = line.mid(from, comma - from);
        from = comma + 1;
    }
    fields[3] = line.mid(from);
    return fields;
}

// Every non-blank line, in order, is the next entry or the next held-back line.
void checkNothingLost(const PageTable& table, const QByteArray& bytes)
{
    const QStringList lines = linesOf(decodedAs(bytes, table.encoding()));
    const QStringList heldBack = table.heldBackLines();
    int row = 1;
    qsizetype held = 0;
    int titleless = 0;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        const std::array<QString, 4> f = fieldsOf(line);
        if (f[0].isEmpty() || row > PageTable::kEntryRows) {
            Check(held < heldBack.size() && heldBack[held] == line,
                  "a line that is no entry was not held back as it was");
            ++held;
            if (f[0].isEmpty())
                ++titleless;
            continue;
        }
        Check(table.Cell(PageTable::Title, row) == f[0] && table.Cell(PageTable::Updated, row) == f[1] &&
                  table.Cell(PageTable::Url, row) == f[2] && table.Cell(PageTable::UpdateUrl, row) == f[3],
              "an entry's cells are not the line's fields");
        Check(table.Cell(PageTable::Mark, row).isEmpty(), "a loaded entry has a mark");
        ++row;
    }
    Check(held == heldBack.size(), "held-back lines that the file does not have");
    Check(titleless == table.heldBackTitleless(), "heldBackTitleless() miscounted");
    for (int r = row; r <= PageTable::kEntryRows; ++r) {
        for (int c = 0; c < PageTable::kColumns; ++c)
            Check(table.Cell(c, r).isEmpty(), "a row past the entries is not empty");
    }
}

// `b` was loaded from what `a` wrote. Nothing to write is an empty file, which has no code page of its
// own (not even a byte order mark), so only a file with something in it must keep `a`'s.
void checkSameTable(const PageTable& a, const PageTable& b, bool writtenEmpty)
{
    for (int r = 0; r < PageTable::kRows; ++r) {
        for (int c = 0; c < PageTable::kColumns; ++c)
            Check(a.Cell(c, r) == b.Cell(c, r), "a cell changed on the way through the file");
    }
    Check(a.heldBackLines() == b.heldBackLines(), "held-back lines changed on the way through the file");
    Check(a.heldBackTitleless() == b.heldBackTitleless(), "held-back count changed on the way through the file");
    Check(writtenEmpty || a.encoding() == b.encoding(), "the file's code page changed on the way through the file");
}

} // namespace
} // namespace koushin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace koushin;
    using namespace koushin::fuzz;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    WriteFileOrDie(inputPath(), input);

    PageTable first;
    try {
        first.LoadList(inputPath());
    } catch (const Error&) {
        Check(!ExpectedCoding(input), "bytes valid in an encoding did not load");
        return 0; // bytes in no encoding
    }
    checkNothingLost(first, input);

    // A table the program loaded must be one it can write back; the user's lines are not refused.
    QByteArray written;
    try {
        written = first.listFileBytes();
        first.SaveList(savedPath());
    } catch (const Error&) {
        Fail("a loaded list cannot be written back");
    }
    Check(ReadFileOrDie(savedPath()) == written, "SaveList wrote other bytes than listFileBytes()");
    const QByteArray crlf = first.encoding() == FileEncoding::Utf16LE   ? QByteArray("\r\0\n\0", 4)
                            : first.encoding() == FileEncoding::Utf16BE ? QByteArray("\0\r\0\n", 4)
                                                                        : QByteArray("\r\n");
    Check(written.isEmpty() || written.endsWith(crlf), "the written list does not end with CR LF");

    PageTable second;
    try {
        second.LoadList(savedPath());
    } catch (const Error&) {
        Fail("the program's own list file does not load");
    }
    checkSameTable(first, second, written.isEmpty());
    Check(second.listFileBytes() == written, "writing the reloaded table gives other bytes");
    return 0;
}
