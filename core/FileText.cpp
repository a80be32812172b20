#include "core/FileText.h"

#include "core/Error.h"
#include "core/FileIdentity.h"
#include "core/FileMessage.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koushin {

namespace {

// ICU's name for the Windows Japanese code page (Microsoft's mapping, not plain JIS).
constexpr const char* kCp932Name = "windows-31j";

constexpr auto kStateless = QStringConverter::Flag::Stateless;

QStringDecoder decoderFor(FileEncoding encoding, QStringConverter::Flags flags = kStateless)
{
    switch (encoding) {
    case FileEncoding::Cp932:
        return QStringDecoder(kCp932Name, flags);
    case FileEncoding::Utf16LE:
        return QStringDecoder(QStringConverter::Utf16LE, flags);
    case FileEncoding::Utf16BE:
        return QStringDecoder(QStringConverter::Utf16BE, flags);
    case FileEncoding::System:
        break;
    }
    return QStringDecoder(QStringConverter::System, flags);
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

QList<FileEncoding> candidatesFor(QByteArrayView bytes)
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
    case 0x301C:
        return QChar(0xFF5E); // WAVE DASH -> FULLWIDTH TILDE
    case 0x2016:
        return QChar(0x2225); // DOUBLE VERTICAL LINE -> PARALLEL TO
    case 0x2212:
        return QChar(0xFF0D); // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
    case 0x2014:
        return QChar(0x2015); // EM DASH -> HORIZONTAL BAR
    case 0x00A2:
        return QChar(0xFFE0); // CENT SIGN
    case 0x00A3:
        return QChar(0xFFE1); // POUND SIGN
    case 0x00AC:
        return QChar(0xFFE2); // NOT SIGN
    case 0x00A6:
        return QChar(0xFFE4); // BROKEN BAR
    default:
        return c;
    }
}

} // namespace

QStringDecoder decoderOf(FileEncoding encoding)
{
    // Marks kept: each call would otherwise drop one at its start, and a line's bytes would then
    // hold a mark its text does not show.
    return decoderFor(encoding, kStateless | QStringConverter::Flag::ConvertInitialBom);
}

QList<FileEncoding> candidateEncodings(QByteArrayView bytes)
{
    return candidatesFor(bytes);
}

ByteLines::ByteLines(QByteArrayView bytes, FileEncoding encoding)
    : bytes_(bytes), unit_(encoding == FileEncoding::Utf16LE || encoding == FileEncoding::Utf16BE ? 2 : 1),
      low_(encoding == FileEncoding::Utf16BE ? 1 : 0)
{
}

char ByteLines::unitAt(qsizetype i) const
{
    if (unit_ == 1)
        return bytes_[i];
    // A UTF-16 code unit that is CR or LF has its other byte 0; anything else counts as no break.
    return bytes_[i + 1 - low_] == 0 ? bytes_[i + low_] : 'x';
}

bool ByteLines::next(QByteArrayView& line)
{
    const qsizetype n = bytes_.size() - bytes_.size() % unit_;
    if (at_ >= n)
        return false;
    const qsizetype start = at_;
    for (; at_ < n; at_ += unit_) {
        const char c = unitAt(at_);
        if (c != '\r' && c != '\n')
            continue;
        line = bytes_.sliced(start, at_ - start);
        at_ += unit_;
        if (c == '\r' && at_ < n && unitAt(at_) == '\n')
            at_ += unit_;
        return true;
    }
    line = bytes_.sliced(start, n - start);
    return true;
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
    throw FileError(path, "の文字ｺｰﾄﾞを判別できません");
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

namespace {

// What a path names when it is no regular file, for messages.
const char* kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "ﾌｫﾙﾀﾞ";
    if (S_ISFIFO(mode))
        return "名前付きﾊﾟｲﾌﾟ";
    if (S_ISSOCK(mode))
        return "ｿｹｯﾄ";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "ﾃﾞﾊﾞｲｽ";
    return "通常のﾌｧｲﾙではないもの";
}

} // namespace

QByteArray readWholeFile(const QString& path)
{
    // Non-blocking, so that opening a named pipe does not wait for a writer; it is refused below.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw FileError(path, "を開けません");
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw FileError(path, "を読み込めません", SystemReason(errno).toStdString());
    // A pipe or a device (/dev/zero, say) may never end.
    if (!S_ISREG(st.st_mode))
        throw FileError(path, std::string("は") + kindOf(st.st_mode) + "です。通常のﾌｧｲﾙしか読み込めません");
    const Error tooLarge = FileError(path, "は大きすぎます。読み込めるのは " +
                                               std::to_string(kMaxFileBytes / (1024 * 1024)) + " MB までです");
    if (st.st_size > kMaxFileBytes)
        throw tooLarge;

    // The size is only a hint (a file may grow meanwhile, one in /proc says 0): read to the end, but
    // never past the limit. One byte more than the size, so that the end shows without growing.
    QByteArray bytes(qsizetype(st.st_size) + 1, Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > kMaxFileBytes)
                throw tooLarge;
            bytes.resize(std::min<qsizetype>(filled * 2, kMaxFileBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError(path, "を読み込めません", SystemReason(errno).toStdString());
        if (n == 0)
            break;
        filled += n;
    }
    bytes.truncate(filled);
    return bytes;
}

namespace {

// Writes all of `bytes`. A write that stops short (a disk filling up) is tried again for the rest, so
// that the failure, when it comes, carries the system's reason and not "Unknown error".
bool writeAll(QFileDevice& file, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

[[noreturn]] void cannotWrite(const QString& path, const QFileDevice& file)
{
    throw FileError(path, "に書き込めません", file.errorString().toStdString());
}

// Something that is no regular file (a device, a pipe) is written into, not replaced: renaming a
// new file over /dev/full, say, would take the device away.
void writeInto(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        throw FileError(path, "を作成できません");
    if (!writeAll(file, bytes))
        cannotWrite(path, file);
}

} // namespace

void replaceFile(const QString& path, const QByteArray& bytes, FolderLocked whenFolderLocked)
{
    const QFileInfo target(path);
    if (target.exists() && !target.isFile() && !target.isDir()) {
        writeInto(path, bytes);
        return;
    }
    replaceAtomically(path, bytes, whenFolderLocked);
}

void replaceAtomically(const QString& path, const QByteArray& bytes, FolderLocked whenFolderLocked)
{
    QSaveFile file(path);
    // Where no new file can be made beside it, the file itself is written over, when allowed.
    file.setDirectWriteFallback(whenFolderLocked == FolderLocked::WriteInPlace);
    // Unbuffered, so that every failure shows in the writes, which are checked here: commit() ignores
    // a failure of its own flush and would rename a short file into place when the disk is full
    // (seen with Qt 6.4).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw FileError(path, "を作成できません");
    if (!writeAll(file, bytes)) {
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw FileError(path, "に書き込めません", reason);
    }
    if (!file.commit())
        cannotWrite(path, file);
}

} // namespace koushin
