#pragma once

#include "core/Messages.h"

#include <QString>

namespace koushin {

// The lock file that keeps a second window off the files of one folder: "koushin.lock" beside them,
// whatever the executable is called, since they all share "url.dat".
QString WindowLockPath(const QString& appDir);

// A window's hold on its folder. The lock file appears with its content already written (pid, program,
// host), and the window holds an flock() on it for as long as it lives: that lock, which the kernel
// drops when the process ends however it ends, is the one proof that a live window owns the folder.
// What the file says is for people; a file nobody holds is a leftover, whatever it holds.
class WindowLock {
public:
    explicit WindowLock(QString path);
    ~WindowLock();
    WindowLock(const WindowLock&) = delete;
    WindowLock& operator=(const WindowLock&) = delete;

    enum class Result {
        Taken,
        HeldByAnotherWindow,
        Unavailable, // no lock can be made here; reason() says why
    };
    // Takes the lock, first clearing away whatever stands at its path that no live window holds.
    Result tryLock();
    bool isLocked() const { return fd_ >= 0; }
    // Removes the lock file and lets it go. Also done on destruction.
    void unlock();

    const QString& fileName() const { return path_; }
    // The system's reason for the last Unavailable.
    const QString& reason() const { return reason_; }
    // A folder found at the lock's path, with things in it, moved aside to this name; empty if none.
    const QString& movedAside() const { return movedAside_; }

private:
    enum class Found { Live, Cleared, Stuck };
    int create();
    Found clearLeftover();

    QString path_;
    int fd_ = -1;
    QString reason_;
    QString movedAside_;
};

// Takes the lock for the whole life of a window. A lock that no live window holds (left by a crash,
// empty, garbage, a folder, a link) is taken over. False, after telling the user and naming the lock
// file, when another window of this folder holds it. Where no lock can be made at all (a read-only
// folder, a full disk) the user is told that changes cannot be saved there, and the start goes on.
bool TakeWindowLock(WindowLock& lock, Messages& messages);

} // namespace koushin
