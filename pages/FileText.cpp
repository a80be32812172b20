#include "pages/FileText.h"

#include "pages/Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace koushin {

namespace {

// ICU's name for the Windows Japanese code page (Microsoft's mapping, not plain JIS).
constexpr const char* kCp932Name = "windows-31j";

constexpr auto kStateless = QStringConverter::Flag::Stateless;

QStringDecoder decoderFor(FileEncoding encoding)
{
    switch (encoding) {
    case FileEncoding::Cp932:
        return QStringDecoder(kCp932Name, kStateless);
    case FileEncoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE, kStateless);
    case FileEncoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE, kStateless);
    case FileEncoding::System:
        break;
    }
    return QStringDecoder(QStringConverter::System, kStateless);
}

QStringEncoder encoderFor(FileEncoding encoding)
{
    switch (encoding) {
    case FileEncoding::Cp932:
        return QStringEncoder(kCp932Name, kStateless);
    case FileEncoding::Utf16LE:
        return QStringEncoder(QStringConverter::Utf16LE, kStateless);
    case FileEncoding::Utf16BE:
        return QStringEncoder(QStringConverter::Utf16BE, kStateless);
    case FileEncoding::System:
        break;
    }
    return QStringEncoder(QStringConverter::System, kStateless);
}

const QByteArray kUtf16LEMark = QByteArrayLiteral("\xFF\xFE");
const QByteArray kUtf16BEMark = QByteArrayLiteral("\xFE\xFF");

// The encodings to try for a file's bytes, in order. A UTF-16 mark decides alone; an odd number of
// bytes is no UTF-16 text, whatever its start.
QList<FileEncoding> candidatesFor(const QByteArray& bytes)
{
    if (bytes.size() % 2 == 0 && bytes.startsWith(kUtf16LEMark))
        return {FileEncoding::Utf16LE};
    if (bytes.size() % 2 == 0 && bytes.startsWith(kUtf16BEMark))
        return {FileEncoding::Utf16BE};
    return {FileEncoding::System, FileEncoding::Cp932};
}

// Characters that JIS-based tables and CP932 spell with different code points; Windows writes the
// CP932 one. Without these, text typed or pasted on Linux would not fit a CP932 file.
QChar cp932Equivalent(QChar c)
{
    switch (c.unicode()) {
    case 0x301C: return QChar(0xFF5E); // WAVE DASH -> FULLWIDTH TILDE
    case 0x2016: return QChar(0x2225); // DOUBLE VERTICAL LINE -> PARALLEL TO
    case 0x2212: return QChar(0xFF0D); // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    case 0x2014: return QChar(0x2015); // EM DASH -> HORIZONTAL BAR
    case 0x00A2: return QChar(0xFFE0); // CENT SIGN
    case 0x00A3: return QChar(0xFFE1); // POUND SIGN
    case 0x00AC: return QChar(0xFFE2); // NOT SIGN
    case 0x00A6: return QChar(0xFFE4); // BROKEN BAR
    default: return c;
    }
}

} // namespace

std::string pathText(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdString();
}

QByteArray byteOrderMarkFor(FileEncoding encoding)
{
    switch (encoding) {
    case FileEncoding::Utf16LE:
        return kUtf16LEMark;
    case FileEncoding::Utf16BE:
        return kUtf16BEMark;
    case FileEncoding::System:
        return kByteOrderMark;
    case FileEncoding::Cp932:
        break;
    }
    return {};
}

DecodedText decodeFileText(const QByteArray& bytes, const QString& path)
{
    for (FileEncoding encoding : candidatesFor(bytes)) {
        QStringDecoder decoder = decoderFor(encoding);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            continue;
        qsizetype marks = 0;
        while (marks < text.size() && text.at(marks) == QChar(0xFEFF))
            ++marks;
        text.remove(0, marks);
        const QByteArray mark = byteOrderMarkFor(encoding);
        return {text, encoding, !mark.isEmpty() && bytes.startsWith(mark)};
    }
    throw Error("ﾌｧｲﾙ " + pathText(path) + " の文字ｺｰﾄﾞを判別できません");
}

bool encodeLine(const QString& line, FileEncoding encoding, QByteArray& out)
{
    // A fresh encoder per attempt: a reassigned QStringEncoder does not report errors reliably.
    auto encode = [encoding](const QString& text, QByteArray& bytes) {
        QStringEncoder encoder = encoderFor(encoding);
        bytes = encoder.encode(text);
        return !encoder.hasError();
    };
    if (encode(line, out))
        return true;
    if (encoding != FileEncoding::Cp932)
        return false;
    QString mapped = line;
    for (QChar& c : mapped)
        c = cp932Equivalent(c);
    return encode(mapped, out);
}

QStringList splitLines(const QString& text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

QByteArray readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error("ﾌｧｲﾙ " + pathText(path) + " を開けません");
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw Error("ﾌｧｲﾙ " + pathText(path) + " を読み込めません (" + file.errorString().toStdString() + ")");
    return bytes;
}

namespace {

// Something that is no regular file (a device, a pipe) is written into, not replaced: renaming a
// new file over /dev/full, say, would take the device away.
void writeInto(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Error("ﾌｧｲﾙ " + pathText(path) + " を作成できません");
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw Error("ﾌｧｲﾙ " + pathText(path) + " に書き込めません (" + file.errorString().toStdString() + ")");
}

} // namespace

void replaceFile(const QString& path, const QByteArray& bytes)
{
    const QFileInfo target(path);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        writeInto(path, bytes);
        return;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error("ﾌｧｲﾙ " + pathText(path) + " を作成できません");
    // The flush is checked here: commit() ignores a failure of its own flush and would rename a
    // short file into place when the disk is full (seen with Qt 6.4).
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw Error("ﾌｧｲﾙ " + pathText(path) + " に書き込めません (" + reason + ")");
    }
    if (!file.commit())
        throw Error("ﾌｧｲﾙ " + pathText(path) + " に書き込めません (" + file.errorString().toStdString() + ")");
}

} // namespace koushin
