#include "app/UnattendedLock.h"

#include "core/FileIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace koushin {

namespace {

QString notPlainFile(const struct stat& st)
{
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("ｼﾝﾎﾞﾘｯｸﾘﾝｸです");
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("ﾌｫﾙﾀﾞです");
    return QStringLiteral("通常のﾌｧｲﾙではありません");
}

} // namespace

QString UnattendedLockPath(const QString& filesDir)
{
    return QDir(filesDir).filePath(QStringLiteral("koushin.unattended.lock"));
}

UnattendedLock::UnattendedLock(QString path, QStringList ownFiles)
    : path_(std::move(path)), ownFiles_(std::move(ownFiles))
{
}

UnattendedLock::~UnattendedLock()
{
    release();
}

// The lock file, opened (made when missing); -1, with reason_, when it is not a plain file of its own.
int UnattendedLock::open()
{
    const QByteArray path = QFile::encodeName(path_);
    // Looked at first, so that a pipe or a device standing there is never opened at all.
    struct stat there = {};
    if (::lstat(path.constData(), &there) == 0 && !S_ISREG(there.st_mode)) {
        reason_ = notPlainFile(there);
        return -1;
    }
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | kFlags, 0644);
    const int error = errno;
    // One that may only be read still locks: a folder that allows no new file, a file of another mode.
    if (fd < 0 && (error == EACCES || error == EROFS))
        fd = ::open(path.constData(), O_RDONLY | kFlags);
    if (fd < 0) {
        reason_ = error == ELOOP ? QStringLiteral("ｼﾝﾎﾞﾘｯｸﾘﾝｸです") : SystemReason(error);
        return -1;
    }
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        reason_ = notPlainFile(opened);
        ::close(fd);
        return -1;
    }
    // Another file of ours under this name too: its lock is not ours to take (the window's lock, say).
    for (const QString& own : ownFiles_) {
        struct stat other = {};
        if (own.isEmpty() || QFileInfo(own).absoluteFilePath() == QFileInfo(path_).absoluteFilePath())
            continue;
        if (::stat(QFile::encodeName(own).constData(), &other) == 0 && SameFile(opened, other)) {
            reason_ = QStringLiteral("このﾌﾟﾛｸﾞﾗﾑ自身のﾌｧｲﾙ %1 と同じﾌｧｲﾙです").arg(QDir::toNativeSeparators(own));
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

UnattendedLock::Result UnattendedLock::take(std::chrono::milliseconds patience)
{
    if (fd_ >= 0)
        return Result::Taken;
    reason_.clear();
    const int fd = open();
    if (fd < 0)
        return Result::Unavailable;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            return Result::Taken;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EWOULDBLOCK) {
            reason_ = SystemReason(error);
            ::close(fd);
            return Result::Unavailable;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::close(fd);
            return Result::Busy;
        }
        // Polled rather than waited on, so that the wait has its bound.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(std::chrono::milliseconds(50), deadline - now));
    }
}

void UnattendedLock::release()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

} // namespace koushin
