#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringDecoder>

namespace koushin {

// The code page a text file is stored in. Files are written in the system code page; a file written by
// the Windows version of the program (CP932) that is not valid in it is read and written back in CP932,
// and one that Windows saved as "Unicode" (UTF-16 with its byte order mark) is kept in UTF-16.
enum class FileEncoding { System, Cp932, Utf16LE, Utf16BE };

struct DecodedText {
    QString text;
    FileEncoding encoding = FileEncoding::System;
    bool byteOrderMark = false; // the file began with a byte order mark, to be written back
};

// The UTF-8 byte order mark.
inline const QByteArray kByteOrderMark = QByteArrayLiteral("\xEF\xBB\xBF");

// The byte order mark written before a file's text in `encoding`.
QByteArray byteOrderMarkFor(FileEncoding encoding);

// Decodes a whole file: UTF-16 when it starts with a UTF-16 byte order mark, else the system code
// page when the bytes are valid in it, else CP932. Leading byte order marks are no part of the text
// (an editor may have written two). Throws Error naming `path` when the bytes are valid in none.
DecodedText decodeFileText(const QByteArray& bytes, const QString& path);

// The encodings to try for a file's bytes, in order. A UTF-16 mark decides alone; an odd number of
// bytes is no UTF-16 text, whatever its start.
QList<FileEncoding> candidateEncodings(QByteArrayView bytes);

// A decoder for `encoding` that keeps no state between calls, so that each line can be decoded on its
// own; hasError() tells whether any call so far met bytes invalid in it.
QStringDecoder decoderOf(FileEncoding encoding);

// The lines of a file's bytes, found without decoding: CR, LF or CR LF end a line (in code units of
// two bytes in UTF-16), and a last line without a break still counts; an empty file has no lines. In
// the byte-based encodings CR and LF never occur inside a character.
class ByteLines {
public:
    ByteLines(QByteArrayView bytes, FileEncoding encoding);
    // The next line's bytes, its break left out; false after the last line.
    bool next(QByteArrayView& line);

private:
    char unitAt(qsizetype i) const;

    QByteArrayView bytes_;
    qsizetype unit_;
    qsizetype low_; // where a UTF-16 unit's low byte lies
    qsizetype at_ = 0;
};

// Encodes one line. Characters the code page lacks are first replaced by their usual equivalents
// (WAVE DASH to FULLWIDTH TILDE and so on, as Windows does); returns false when some character still
// cannot be written, so the caller can refuse instead of writing "?".
bool encodeLine(const QString& line, FileEncoding encoding, QByteArray& out);

// The largest file the program reads; a list or settings file beyond it is no file of ours.
inline constexpr qsizetype kMaxFileBytes = 16 * 1024 * 1024;

// Reads a whole regular file (links followed) of at most kMaxFileBytes. Throws Error naming the path
// when it cannot be opened or read, is no regular file (a pipe, a device) or is larger.
QByteArray readWholeFile(const QString& path);

// What replaceFile does when the folder lets no new file be made beside the old one (no right to
// write there) but the file itself may be written.
enum class FolderLocked {
    Fail,
    WriteInPlace, // the file is written over, no longer atomically
};

// Replaces the file at `path` with `bytes` atomically: on any failure the old file stays whole (unless
// it was written in place). Throws Error naming the path, with the system's reason when a write fails.
void replaceFile(const QString& path, const QByteArray& bytes, FolderLocked whenFolderLocked = FolderLocked::Fail);

// The same, but whatever stands at `path` (a pipe, a device) is replaced by the new file, never
// opened: for the program's own files.
void replaceAtomically(const QString& path, const QByteArray& bytes,
                       FolderLocked whenFolderLocked = FolderLocked::Fail);

} // namespace koushin
