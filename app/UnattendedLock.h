#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace koushin {

// The file that keeps unattended runs of one folder apart: "koushin.unattended.lock" beside the files.
QString UnattendedLockPath(const QString& filesDir);

// One unattended run's hold on its folder: an flock() on a file of its own there, from before the run
// reads what it last told until it has written it again, so that two runs started at once never tell
// a change twice. The file stays when the run ends: removing it would let a run that had opened it
// already lock a file that no later run sees. Never opened through a symbolic link, and never when it
// is no plain file or is another of the program's files (a hard link).
class UnattendedLock {
public:
    UnattendedLock(QString path, QStringList ownFiles);
    ~UnattendedLock();
    UnattendedLock(const UnattendedLock&) = delete;
    UnattendedLock& operator=(const UnattendedLock&) = delete;

    enum class Result {
        Taken,
        Busy,        // another run held it all the time given
        Unavailable, // no lock can be had here; reason() says why
    };
    // Takes the lock, waiting at most `patience` for a run that holds it.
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
