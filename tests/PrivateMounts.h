#pragma once

// Small file systems that only this test process sees: a full one, a read-only one. Root's rights
// ignore file permissions but not a read-only or full file system, so these cases hold as root too.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace koushin::test {

// Why this process has no mounts of its own, or empty when it has them.
inline std::string& noPrivateMounts()
{
    static std::string why = "EnterPrivateMounts() was not called";
    return why;
}

namespace detail {

inline bool writeProcFile(const char* path, const std::string& text)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(text.data(), qint64(text.size())) == qint64(text.size());
}

// Root, and root of a user namespace of our own, may ignore file permissions. Giving up that right
// lets tests of folder permissions mean something there too; mounting needs other rights.
inline bool keepFilePermissions()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        data[cap / 32].effective &= ~(1u << (cap % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

} // namespace detail

// Call first in main, before any thread starts. A mount namespace of our own takes root's rights;
// without them, a user namespace of our own (where this process is root) gives them. Either way the
// process then keeps to file permissions, as an ordinary user does.
inline void EnterPrivateMounts()
{
    std::string& why = noPrivateMounts();
    if (unshare(CLONE_NEWNS) != 0) {
        const std::string plain = std::strerror(errno);
        const std::string uid = std::to_string(getuid()), gid = std::to_string(getgid());
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why = "no mount namespace of its own (" + plain + ") nor a user namespace (" + std::strerror(errno) + ")";
            return;
        }
        if (!detail::writeProcFile("/proc/self/setgroups", "deny") ||
            !detail::writeProcFile("/proc/self/uid_map", "0 " + uid + " 1") ||
            !detail::writeProcFile("/proc/self/gid_map", "0 " + gid + " 1") || !detail::keepFilePermissions()) {
            why = "cannot map this user into its own user namespace";
            return;
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        why = std::string("cannot make the mounts private: ") + std::strerror(errno);
        return;
    }
    if (!detail::keepFilePermissions()) {
        why = std::string("cannot give up the right to ignore file permissions: ") + std::strerror(errno);
        return;
    }
    why.clear();
}

// A folder to be made into what a case needs; mounts made there go again when the case ends.
class Place {
public:
    explicit Place(const QString& path) : path_(path) { QDir().mkpath(path); }
    ~Place()
    {
        for (const QByteArray& bound : bound_)
            umount2(bound.constData(), MNT_DETACH);
        if (mounted_)
            umount2(path_.toLocal8Bit().constData(), MNT_DETACH);
        // A case may have taken the right to write away; the temporary folder must go again.
        chmod(path_.toLocal8Bit().constData(), 0755);
    }
    // A tmpfs of `kib` KiB over the folder; an empty text when done, else why not.
    std::string mountTmpfs(int kib)
    {
        if (!noPrivateMounts().empty())
            return noPrivateMounts();
        const QByteArray options = "size=" + QByteArray::number(kib) + "k";
        if (mount("tmpfs", path_.toLocal8Bit().constData(), "tmpfs", 0, options.constData()) != 0)
            return std::string("cannot mount a tmpfs: ") + std::strerror(errno);
        mounted_ = true;
        return {};
    }
    // The machine's `device` (such as /dev/full) bound over a new empty file at `path`, for a user
    // who may not make device nodes; only this process sees it, so a save that replaced it would
    // not touch the machine's own. An empty text when done, else why not.
    std::string bindDevice(const QString& path, const char* device)
    {
        if (!noPrivateMounts().empty())
            return noPrivateMounts();
        const QByteArray target = path.toLocal8Bit();
        const int fd = open(target.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0)
            return std::string("cannot make the file to bind over: ") + std::strerror(errno);
        close(fd);
        if (mount(device, target.constData(), nullptr, MS_BIND, nullptr) != 0)
            return std::string("cannot bind ") + device + ": " + std::strerror(errno);
        bound_.push_back(target);
        return {};
    }
    std::string makeReadOnly()
    {
        if (mount(nullptr, path_.toLocal8Bit().constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("cannot remount read-only: ") + std::strerror(errno);
        return {};
    }
    // Writes to a file of its own until the file system has no room left.
    std::string fill()
    {
        const int fd = open(QDir(path_).filePath("filler").toLocal8Bit().constData(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0)
            return std::string("cannot make the filler: ") + std::strerror(errno);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        const int why = errno;
        close(fd);
        return why == ENOSPC ? std::string() : std::string("filling stopped: ") + std::strerror(why);
    }
    const QString& path() const { return path_; }

private:
    QString path_;
    bool mounted_ = false;
    QList<QByteArray> bound_;
};

} // namespace koushin::test
