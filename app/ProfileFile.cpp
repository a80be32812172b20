/*
 * Reads and edits a sectioned key=value file while keeping the lines it does not touch. load()
 * splits the decoded text into lines, each stored with its own line ending, and notes the encoding
 * and byte order mark. Reads and writes both locate their line through find(), so a write replaces
 * the very line a read would return. Edits stay in memory until save() encodes all lines and
 * replaces the file.
 */
#include "app/ProfileFile.h"

#include "core/Error.h"
#include "core/FileMessage.h"

#include <QFileInfo>

namespace koushin {

namespace {

constexpr QStringView kNewLine = u"\r\n";

// "[Name]" -> "Name" (trimmed); not a section header -> nullopt.
std::optional<QString> sectionName(const QString& line)
{
    const QString t = line.trimmed();
    if (!t.startsWith(u'['))
        return std::nullopt;
    // A header that lacks its closing bracket still counts: "[Name" gives "Name", as does "[ Name
    // ] x".
    const qsizetype close = t.indexOf(u']');
    return (close < 0 ? t.mid(1) : t.mid(1, close - 1)).trimmed();
}

bool isComment(const QString& line)
{
    return line.trimmed().startsWith(u';');
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A value between one pair of double quotes, as the Windows profile functions take it off.
bool isQuoted(QStringView value)
{
    // The size check keeps a lone quote from passing as both the opening and the closing one.
    return value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"');
}

// The value of a key's line as written, blanks around it taken off.
QStringView writtenValue(const QString& line)
{
    // Only the first "=" separates, so "a=b=c" gives "b=c".
    return QStringView(line).mid(line.indexOf(u'=') + 1).trimmed();
}

} // namespace

ProfileFile::ProfileFile(QString path) : path_(std::move(path)) {}

ProfileFile ProfileFile::load(const QString& path)
{
    ProfileFile profile(path);
    // A missing file gives a profile without lines, not an error.
    if (!QFileInfo::exists(path))
        return profile;
    const DecodedText decoded = decodeFileText(readWholeFile(path), path);
    profile.encoding_ = decoded.encoding;
    profile.byteOrderMark_ = decoded.byteOrderMark;

    const QString& text = decoded.text;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        const qsizetype breakLength = c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n' ? 2 : 1;
        profile.lines_.append({text.mid(start, i - start), text.mid(i, breakLength)});
        // The loop's ++i steps over one character of the break, so only the rest is added here. In
        // "a\r\nb" the break is at 1: i becomes 2 and start 3, where "b" begins.
        i += breakLength - 1;
        start = i + 1;
    }
    if (start < text.size())
        profile.lines_.append({text.mid(start), QString()});
    return profile;
}

// A negative section or key in the result means it was not found. Only the first section of a name
// is searched; a later one with the same name is ignored.
ProfileFile::Position ProfileFile::find(const QString& section, const QString& key) const
{
    Position at;
    for (qsizetype i = 0; i < lines_.size(); ++i) {
        const QString& line = lines_[i].text;
        if (const auto name = sectionName(line)) {
            if (at.section >= 0)
                break; // end of our section
            if (sameName(*name, section)) {
                at.section = i;
                at.insertAt = i + 1;
            }
            continue;
        }
        if (at.section < 0 || isComment(line) || line.trimmed().isEmpty())
            continue;
        // Blank lines and comments do not move this, so a new key goes right after the last entry,
        // ahead of trailing blanks: with the header at 0, "a=1" at 1 and a blank at 2, it is 2.
        at.insertAt = i + 1;
        const qsizetype eq = line.indexOf(u'=');
        if (eq >= 0 && sameName(line.left(eq).trimmed(), key)) {
            at.key = i;
            break;
        }
    }
    return at;
}

std::optional<QString> ProfileFile::value(const QString& section, const QString& key) const
{
    const Position at = find(section, key);
    if (at.key < 0)
        return std::nullopt;
    const QStringView value = writtenValue(lines_[at.key].text);
    return (isQuoted(value) ? value.sliced(1, value.size() - 2) : value).toString();
}

QString ProfileFile::readString(const QString& section, const QString& key, const QString& fallback) const
{
    return value(section, key).value_or(fallback);
}

void ProfileFile::writeString(const QString& section, const QString& key, const QString& value)
{
    // A line break inside the value would be split into separate lines at the next load.
    if (value.contains(u'\r') || value.contains(u'\n'))
        throw Error(pathText(path_) + " の " + key.toStdString() + " に改行を含む値は書けません");
    const Position at = find(section, key);
    // Quotes stay where the file had them, and come where the value would not read back without them
    // (blanks at either end, or quotes of its own).
    const bool quoted =
        (at.key >= 0 && isQuoted(writtenValue(lines_[at.key].text))) || value != value.trimmed() || isQuoted(value);
    // The line is rebuilt from the caller's key, so the file's own capitals and the spaces around
    // "=" are not kept.
    const QString text = key + u'=' + (quoted ? u'"' + value + u'"' : value);
    if (at.key >= 0) {
        lines_[at.key].text = text;
        return;
    }
    // find() sets insertAt past the header whenever it finds the section, so insertAt - 1 is a
    // valid index.
    if (at.section >= 0) {
        // The line before the new one must end, or the two would run together.
        Line& previous = lines_[at.insertAt - 1];
        if (previous.ending.isEmpty())
            previous.ending = kNewLine.toString();
        lines_.insert(at.insertAt, {text, kNewLine.toString()});
        return;
    }
    if (!lines_.isEmpty() && lines_.last().ending.isEmpty())
        lines_.last().ending = kNewLine.toString();
    lines_.append({u'[' + section + u']', kNewLine.toString()});
    lines_.append({text, kNewLine.toString()});
}

QByteArray ProfileFile::bytes() const
{
    QByteArray out;
    for (const Line& line : lines_) {
        QByteArray encoded;
        // Encoding line by line lets the error quote the line that failed.
        if (!encodeLine(line.text + line.ending, encoding_, encoded))
            throw Error(pathText(path_) + " に書けない文字があります: 「" + line.text.toStdString() + "」");
        out += encoded;
    }
    return byteOrderMark_ && !out.isEmpty() ? byteOrderMarkFor(encoding_) + out : out;
}

void ProfileFile::save() const
{
    // bytes() finishes before replaceFile() is called, so a character that cannot be encoded
    // throws while the file on disk is still untouched.
    replaceFile(path_, bytes());
}

} // namespace koushin
