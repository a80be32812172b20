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
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/koushin-fuzz-XXXXXX" : "/tmp/koushin-fuzz-XXXXXX";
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

// Codecs for a whole file at once: stateless, so bytes cut off at the end are an error, not a wait
// for more.
inline QStringDecoder FileDecoder(bool utf8)
{
    return utf8 ? QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless)
                : QStringDecoder("windows-31j", QStringDecoder::Flag::Stateless);
}

// The program takes no leading byte order mark for text, however many there are.
inline QString WithoutLeadingMarks(QString text)
{
    while (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

inline QStringEncoder FileEncoder(bool utf8)
{
    return utf8 ? QStringEncoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless)
                : QStringEncoder("windows-31j", QStringEncoder::Flag::Stateless);
}

} // namespace koushin::fuzz
