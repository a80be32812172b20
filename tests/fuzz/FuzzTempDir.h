#pragma once

#include "FuzzCheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace koushin::fuzz {

// One scratch folder per process: the readers under test only take paths, and reusing the same
// files keeps millions of runs from filling /tmp.
inline const QString& TempDir()
{
    static const QString dir = [] {
        std::string pattern = "/tmp/koushin-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] { QDir(TempDir()).removeRecursively(); });
        return QString::fromStdString(pattern);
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

} // namespace koushin::fuzz
