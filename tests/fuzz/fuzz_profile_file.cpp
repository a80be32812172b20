// Any bytes as the settings file. When they load, writing Main/PATH must change the one line of that
// key, or add the key after the section's last entry, or add the section at the end; every other
// line keeps its bytes, and the key reads back as the value written. The value goes in double quotes
// when the old one had them, or when it would not read back without them (blanks at its ends, or
// quotes of its own).

#include "FuzzFiles.h"

#include "app/ProfileFile.h"
#include "core/Error.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace koushin::fuzz {
namespace {

const QString kSection = QStringLiteral("Main");
const QString kKey = QStringLiteral("PATH");

const QString& iniPath()
{
    static const QString path = TempPath("koushin.ini");
    return path;
}

template <typename Text>
struct Line {
    Text text;
    Text ending; // CR LF, LF, CR, or empty for a last line without a break
};

// CR, LF and CR LF each end a line. Neither code page has those bytes inside a character, so bytes
// and text split alike.
template <typename Text, typename Char>
QList<Line<Text>> linesOf(const Text& all, Char cr, Char lf)
{
    QList<Line<Text>> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i] != cr && all[i] != lf)
            continue;
        const qsizetype breakLength = all[i] == cr && i + 1 < all.size() && all[i + 1] == lf ? 2 : 1;
        lines.append({all.mid(start, i - start), all.mid(i, breakLength)});
        i += breakLength - 1;
        start = i + 1;
    }
    if (start < all.size())
        lines.append({all.mid(start), Text()});
    return lines;
}

QByteArray joined(const QList<Line<QByteArray>>& lines)
{
    QByteArray out;
    for (const auto& line : lines)
        out += line.text + line.ending;
    return out;
}

// The value to write, from the input's last bytes: printable ASCII as it is, other bytes as blanks,
// ideographic spaces (trimmed on reading) and characters that both code pages hold. Never a line break.
QString valueFrom(const std::uint8_t* data, std::size_t size)
{
    static const char16_t others[] = {u' ', u'\t', u'\u3000', u'\u30EC', u'\u30DD', u'\u30FC', u'\uFF76', u'='};
    QString value;
    for (std::size_t i = size > 24 ? size - 24 : 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        value += b >= 0x20 && b < 0x7F ? QChar(b) : QChar(others[b % std::size(others)]);
    }
    return value;
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "[Name]" (or "[Name" with no bracket) gives Name, trimmed.
std::optional<QString> headerName(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    const qsizetype close = t.indexOf(u']');
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

bool isQuoted(QStringView value)
{
    return value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
}

// The key's line for `value`, where the key's old line (if any) was `old`.
QString keyLineFor(const QString& value, const QString* old)
{
    const bool wasQuoted = old && isQuoted(QStringView(*old).mid(old->indexOf(u'=') + 1).trimmed());
    const bool quoted = wasQuoted || value != value.trimmed() || isQuoted(value);
    return kKey + u'=' + (quoted ? u'"' + value + u'"' : value);
}

bool isEntry(const QString& line)
{
    const QString t = line.trimmed();
    return !t.isEmpty() && !t.startsWith(u';');
}

// The bytes after setting the key, built from the lines of the untouched file: one line replaced, or
// one line inserted, or the section appended. `encode` gives the bytes of the program's own text.
template <typename Encode>
QByteArray expectedAfterWrite(const QList<Line<QString>>& text, QList<Line<QByteArray>> bytes, const QString& value,
                              Encode encode)
{
    const QByteArray keyLine = encode(keyLineFor(value, nullptr));
    const QByteArray crlf = encode(QStringLiteral("\r\n"));
    auto endLine = [&](qsizetype i) {
        if (bytes[i].ending.isEmpty())
            bytes[i].ending = crlf;
    };
    qsizetype header = -1;
    for (qsizetype i = 0; i < text.size() && header < 0; ++i) {
        const auto name = headerName(text[i].text);
        if (name && sameName(*name, kSection))
            header = i;
    }
    if (header < 0) {
        if (!bytes.isEmpty())
            endLine(bytes.size() - 1);
        bytes.append({encode(u'[' + kSection + u']'), crlf});
        bytes.append({keyLine, crlf});
        return joined(bytes);
    }
    qsizetype lastEntry = header;
    for (qsizetype i = header + 1; i < text.size() && !headerName(text[i].text); ++i) {
        const QString& line = text[i].text;
        if (!isEntry(line))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && sameName(line.left(eq).trimmed(), kKey)) {
            bytes[i].text = encode(keyLineFor(value, &line));
            return joined(bytes);
        }
        lastEntry = i;
    }
    endLine(lastEntry);
    bytes.insert(lastEntry + 1, {keyLine, crlf});
    return joined(bytes);
}

} // namespace
} // namespace koushin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace koushin;
    using namespace koushin::fuzz;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    WriteFileOrDie(iniPath(), input);

    std::optional<ProfileFile> profile;
    try {
        profile = ProfileFile::load(iniPath());
    } catch (const Error&) {
        Check(!ExpectedCoding(input), "bytes valid in an encoding did not load");
        return 0; // bytes in no encoding
    }

    // The encoding the file must have been read in.
    const std::optional<Coding> coding = ExpectedCoding(input);
    Check(coding.has_value(), "a file valid in no encoding loaded");
    QStringDecoder reader = FileDecoder(*coding);
    QString text = reader.decode(input);
    text = WithoutLeadingMarks(text);
    auto decode = [&](const QByteArray& bytes) {
        QStringDecoder d = FileDecoder(*coding);
        const QString t = d.decode(bytes);
        Check(!d.hasError(), "the written file is not valid in its code page");
        return WithoutLeadingMarks(t);
    };
    auto encode = [&](const QString& t) {
        QStringEncoder e = FileEncoder(*coding);
        const QByteArray b = e.encode(t);
        Check(!e.hasError(), "the value cannot be written in the file's code page");
        return b;
    };

    // Untouched, the profile writes the text it read.
    QByteArray before;
    try {
        before = profile->bytes();
    } catch (const Error&) {
        Fail("a loaded profile cannot be written back");
    }
    Check(decode(before) == text, "an untouched profile writes another text");
    const QByteArray mark = MarkOf(*coding);
    if (*coding != Coding::Cp932) {
        // One mark is written back for any number read, and none for an empty file; UTF-16 text
        // goes back unit for unit.
        const QByteArray expected = IsUtf16(*coding) ? (text.isEmpty() ? QByteArray() : mark + encode(text)) : [&] {
            QByteArray unmarked = input;
            while (unmarked.startsWith(mark))
                unmarked.remove(0, mark.size());
            return !input.startsWith(mark) ? input : unmarked.isEmpty() ? QByteArray() : mark + unmarked;
        }();
        Check(before == expected, "an untouched UTF-8 or UTF-16 profile writes other bytes");
    }
    // The written mark, if any, stands before the lines.
    const QByteArray written = !mark.isEmpty() && input.startsWith(mark) ? mark : QByteArray();
    const auto textLines = linesOf(text, QChar(u'\r'), QChar(u'\n'));
    QList<Line<QByteArray>> byteLines;
    if (IsUtf16(*coding)) {
        // Line breaks are two bytes there, and a byte 0x0A may be half of any character.
        for (const auto& line : textLines)
            byteLines.append({encode(line.text), encode(line.ending)});
    } else {
        byteLines = linesOf(before.startsWith(written) ? before.mid(written.size()) : before, '\r', '\n');
    }
    Check(textLines.size() == byteLines.size(), "bytes and text have different line counts");

    const QString value = valueFrom(data, size);
    profile->writeString(kSection, kKey, value);
    QByteArray after;
    try {
        after = profile->bytes();
    } catch (const Error&) {
        Fail("a profile cannot be written after setting a key both code pages hold");
    }
    Check(after == written + expectedAfterWrite(textLines, byteLines, value, encode),
          "writing the key changed more than its line, or put it elsewhere");
    Check(profile->value(kSection, kKey) == value, "the key does not read back as written");

    try {
        profile->save();
        const ProfileFile reread = ProfileFile::load(iniPath());
        Check(reread.value(kSection, kKey) == value, "the saved key does not read back as written");
        Check(reread.bytes() == after, "the saved profile reads back as other bytes");
    } catch (const Error&) {
        Fail("the written profile cannot be saved or read again");
    }
    return 0;
}
