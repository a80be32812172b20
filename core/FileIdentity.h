#pragma once

#include <QString>

#include <cstring>
#include <sys/stat.h>

namespace koushin {

// Whether two stat results name one file: a hard link, or a path through links.
inline bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The system's words for an errno value.
inline QString SystemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace koushin
