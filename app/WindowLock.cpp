#include "app/WindowLock.h"

#include "app/ListOnDisk.h"
#include "core/Error.h"
#include "core/FileIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace koushin {

namespace {

// Writes all of `bytes`; the errno of the failure, or 0.
int writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        done += n;
    }
    return 0;
}

QByteArray lockContent()
{
    return QByteArray::number(::getpid()) + '\n' + QCoreApplication::applicationName().toUtf8() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n';
}

} // namespace

QString WindowLockPath(const QString& appDir)
{
    return QDir(appDir).filePath(QStringLiteral("koushin.lock"));
}

WindowLock::WindowLock(QString path) : path_(std::move(path)) {}

WindowLock::~WindowLock()
{
    unlock();
}

// Makes the lock file whole and held before it has its name: an anonymous file (O_TMPFILE) or, where
// the file system has none, a file of a name of its own, linked into place. link() never replaces
// what is there, so two starts cannot both win. Gives 0 or the errno of the failure.
int WindowLock::create()
{
    const QByteArray path = QFile::encodeName(path_);
    const QByteArray folder = QFile::encodeName(QFileInfo(path_).absolutePath());
    QByteArray named;
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        named = path + ".XXXXXX";
        fd = ::mkostemp(named.data(), O_CLOEXEC);
    }
    if (fd < 0)
        return errno;
    auto fail = [&](int error) {
        ::close(fd);
        if (!named.isEmpty())
            ::unlink(named.constData());
        return error;
    };
    // Nobody else can know this file yet, so the lock is ours at once; it travels with the file.
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (const int error = writeAll(fd, lockContent()))
        return fail(error);
    ::fdatasync(fd); // content first, then the name: after a crash the name never shows an empty file

    int linked = -1;
    if (named.isEmpty()) {
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        linked = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW);
    } else {
        linked = ::link(named.constData(), path.constData());
    }
    if (linked != 0)
        return fail(errno);
    if (!named.isEmpty())
        ::unlink(named.constData());
    fd_ = fd;
    return 0;
}

// Whatever stands at the lock's path when it is taken: a file a live window holds, or something to
// clear away.
WindowLock::Found WindowLock::clearLeftover()
{
    const QByteArray path = QFile::encodeName(path_);
    struct stat there = {};
    if (::lstat(path.constData(), &there) != 0) {
        if (errno == ENOENT)
            return Found::Cleared; // gone meanwhile
        reason_ = SystemReason(errno);
        return Found::Stuck;
    }
    if (S_ISREG(there.st_mode)) {
        // Read and write where allowed: network file systems lock only files open for writing.
        int fd = ::open(path.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
                ::close(fd);
                return Found::Live;
            }
            // Held by us now (or locks do not work here, so nobody can show it is held). Removed
            // while we hold it, and only if the path still names this very file: another start
            // may have put its own there meanwhile.
            struct stat held = {};
            struct stat now = {};
            const bool same = ::fstat(fd, &held) == 0 && SameFile(held, there) &&
                              ::lstat(path.constData(), &now) == 0 && SameFile(now, held);
            const bool removed = !same || ::unlink(path.constData()) == 0;
            const int error = errno;
            ::close(fd);
            if (removed)
                return Found::Cleared;
            reason_ = SystemReason(error);
            return Found::Stuck;
        }
        // Unreadable: whoever made it, no window can be shown to hold it.
    } else if (S_ISDIR(there.st_mode)) {
        if (::rmdir(path.constData()) == 0)
            return Found::Cleared;
        const int error = errno;
        if (error == ENOTEMPTY || error == EEXIST) {
            // Someone's folder: kept, under another name.
            try {
                movedAside_ = MoveAside(path_);
                return Found::Cleared;
            } catch (const Error&) {
            }
        }
        reason_ = SystemReason(error);
        return Found::Stuck;
    }
    // A link (never followed: its target is not ours), a pipe, a socket, a device node.
    if (::unlink(path.constData()) == 0 || errno == ENOENT)
        return Found::Cleared;
    reason_ = SystemReason(errno);
    return Found::Stuck;
}

WindowLock::Result WindowLock::tryLock()
{
    if (isLocked())
        return Result::Taken;
    reason_.clear();
    movedAside_.clear();
    // A few rounds, for starts that clear and take the same path at the same time.
    for (int round = 0; round < 5; ++round) {
        const int error = create();
        if (error == 0)
            return Result::Taken;
        if (error != EEXIST) {
            reason_ = SystemReason(error);
            return Result::Unavailable;
        }
        switch (clearLeftover()) {
        case Found::Live:
            return Result::HeldByAnotherWindow;
        case Found::Stuck:
            return Result::Unavailable;
        case Found::Cleared:
            break;
        }
    }
    reason_ = SystemReason(EEXIST);
    return Result::Unavailable;
}

void WindowLock::unlock()
{
    if (fd_ < 0)
        return;
    // Only our own file: never one that took its place.
    const QByteArray path = QFile::encodeName(path_);
    struct stat mine = {};
    struct stat there = {};
    if (::fstat(fd_, &mine) == 0 && ::lstat(path.constData(), &there) == 0 && SameFile(mine, there))
        ::unlink(path.constData());
    ::close(fd_);
    fd_ = -1;
}

bool TakeWindowLock(WindowLock& lock, Messages& messages)
{
    const WindowLock::Result result = lock.tryLock();
    const QString file = QDir::toNativeSeparators(lock.fileName());
    if (!lock.movedAside().isEmpty()) {
        messages.information(QStringLiteral("ﾛｯｸﾌｧｲﾙ %1 の場所にあったﾌｫﾙﾀﾞを %2 に移しました")
                                 .arg(file, QDir::toNativeSeparators(lock.movedAside())));
    }
    switch (result) {
    case WindowLock::Result::Taken:
        return true;
    case WindowLock::Result::HeldByAnotherWindow:
        messages.information(
            QStringLiteral("%1 のﾘｽﾄは、すでにほかのｳｨﾝﾄﾞｳで開いています (ﾛｯｸﾌｧｲﾙ %2)。そのｳｨﾝﾄﾞｳをお使いください")
                .arg(QDir::toNativeSeparators(QFileInfo(lock.fileName()).absolutePath()), file));
        return false;
    case WindowLock::Result::Unavailable:
        break;
    }
    messages.information(
        QStringLiteral("ﾛｯｸﾌｧｲﾙ %1 を作成できません (%2)。このﾌｫﾙﾀﾞには、ﾘｽﾄと設定の変更を保存できません")
            .arg(file, lock.reason()));
    return true;
}

} // namespace koushin
