#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace koushin {

// The file that keeps the checks of one folder apart, koushin /s and the window's alike:
// "koushin.unattended.lock" beside the files.
QString UnattendedLockPath(const QString& filesDir);

// One check's hold on its folder: an flock() on a file of its own there. koushin /s holds it from
// before it reads what it last told until it has written it again, the window's check from its start
// until the list and the memory hold what it found; so no two checks of a folder overlap, and none
// tells a change another has told already. The file stays when a check ends: removing it would let
// one that had opened it already lock a file that no later check sees. Never opened through a
// symbolic link, and never when it is no plain file or is another of the program's files (a hard link).
class UnattendedLock {
public:
    UnattendedLock(QString path, QStringList ownFiles);
    ~UnattendedLock();
    UnattendedLock(const UnattendedLock&) = delete;
    UnattendedLock& operator=(const UnattendedLock&) = delete;

    enum class Result {
        Taken,
        Busy,        // another check held it all the time given
        Unavailable, // no lock can be had here; reason() says why
    };
    // Takes the lock, waiting at most `patience` for a check that holds it.
    Result take(std::chrono::milliseconds patience);
    // Lets it go. Also done on destruction, and by the system when the process ends.
    void release();

    const QString& fileName() const { return path_; }
    const QString& reason() const { return reason_; }

private:
    int open();

    QString path_;
    QStringList ownFiles_;
    int fd_ = -1;
    QString reason_;
};

} // namespace koushin
