#pragma once

#include "FuzzCheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

namespace koushin::fuzz {

// One scratch folder per process: the readers under test only take paths, and reusing the same
// files keeps millions of runs from filling the disk. In memory when possible, since QSaveFile syncs
// every save to the disk, which would cut the runs per second tenfold.
inline const QString& TempDir()
{
    static const QString dir = [] {
        std::string pattern =
            access("/dev/shm", W_OK) == 0 ? "/dev/shm/koushin-fuzz-XXXXXX" : "/tmp/koushin-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        static const QString made = QString::fromStdString(pattern);
        static void (*const remove)() = [] { QDir(made).removeRecursively(); };
        std::atexit(remove);
        BeforeAbort = remove;
        __sanitizer_set_death_callback(remove); // ASan and UBSan reports
        return made;
    }();
    return dir;
}

inline QString TempPath(const char* name)
{
    return TempDir() + u'/' + QString::fromLatin1(name);
}

inline void WriteFileOrDie(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

inline QByteArray ReadFileOrDie(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
        std::abort();
    }
    return file.readAll();
}

// The encodings a file may be read in.
enum class Coding { Utf8, Cp932, Utf16LE, Utf16BE };

// Codecs for a whole file at once: stateless, so bytes cut off at the end are an error, not a wait
// for more.
inline QStringDecoder FileDecoder(Coding coding)
{
    constexpr auto stateless = QStringDecoder::Flag::Stateless;
    switch (coding) {
    case Coding::Utf8:
        return QStringDecoder(QStringDecoder::Utf8, stateless);
    case Coding::Cp932:
        return QStringDecoder("windows-31j", stateless);
    case Coding::Utf16LE:
        return QStringDecoder(QStringDecoder::Utf16LE, stateless);
    case Coding::Utf16BE:
        return QStringDecoder(QStringDecoder::Utf16BE, stateless);
    }
    std::abort();
}

inline QStringEncoder FileEncoder(Coding coding)
{
    constexpr auto stateless = QStringEncoder::Flag::Stateless;
    switch (coding) {
    case Coding::Utf8:
        return QStringEncoder(QStringEncoder::Utf8, stateless);
    case Coding::Cp932:
        return QStringEncoder("windows-31j", stateless);
    case Coding::Utf16LE:
        return QStringEncoder(QStringEncoder::Utf16LE, stateless);
    case Coding::Utf16BE:
        return QStringEncoder(QStringEncoder::Utf16BE, stateless);
    }
    std::abort();
}

// The byte order mark of an encoding, empty for CP932.
inline QByteArray MarkOf(Coding coding)
{
    switch (coding) {
    case Coding::Utf8:
        return "\xEF\xBB\xBF";
    case Coding::Cp932:
        return {};
    case Coding::Utf16LE:
        return "\xFF\xFE";
    case Coding::Utf16BE:
        return "\xFE\xFF";
    }
    std::abort();
}

// The encoding the program must read bytes in, or nothing when they are valid in none: UTF-16 after
// its byte order mark (and only for an even number of bytes), else UTF-8 when valid, else CP932.
inline std::optional<Coding> ExpectedCoding(const QByteArray& bytes)
{
    if (bytes.size() % 2 == 0) {
        for (Coding utf16 : {Coding::Utf16LE, Coding::Utf16BE}) {
            if (bytes.startsWith(MarkOf(utf16)))
                return utf16;
        }
    }
    for (Coding coding : {Coding::Utf8, Coding::Cp932}) {
        QStringDecoder decoder = FileDecoder(coding);
        const QString text = decoder.decode(bytes); // decoding happens only on conversion to a text
        if (!decoder.hasError())
            return coding;
    }
    return std::nullopt;
}

inline bool IsUtf16(Coding coding)
{
    return coding == Coding::Utf16LE || coding == Coding::Utf16BE;
}

// The program takes no leading byte order mark for text, however many there are.
inline QString WithoutLeadingMarks(QString text)
{
    while (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace koushin::fuzz
