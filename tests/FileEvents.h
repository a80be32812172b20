#pragma once

// What the program does to one file of a folder, as the kernel tells it (inotify): how often it was
// opened, and how often a new version was put in its place. Events are made by the calls
// themselves, so they are all there once the code under test returns. Closes are watched too: the
// kernel folds an event into the one before it when they are the same, and two opens in a row are.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace koushin::test {

class FileEvents {
public:
    struct Counts {
        int opens = 0;          // reads and writes in place alike
        int replaced = 0;       // a file renamed onto the name: a save through a new file
        int writtenInPlace = 0; // closed after a write
    };

    FileEvents(const QString& folder, const QString& name) : name_(QFile::encodeName(name))
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        if (fd_ < 0)
            return;
        const int watch = inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                            IN_OPEN | IN_MOVED_TO | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
        EXPECT_GE(watch, 0) << std::strerror(errno);
    }
    ~FileEvents()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileEvents(const FileEvents&) = delete;
    FileEvents& operator=(const FileEvents&) = delete;

    // What happened since the watch began or the last call.
    Counts take()
    {
        Counts counts;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = fd_ < 0 ? -1 : ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                EXPECT_TRUE(got < 0 && errno == EAGAIN) << "inotify: " << std::strerror(errno);
                return counts;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len == 0 || name_ != event->name)
                    continue;
                counts.opens += (event->mask & IN_OPEN) != 0;
                counts.replaced += (event->mask & IN_MOVED_TO) != 0;
                counts.writtenInPlace += (event->mask & IN_CLOSE_WRITE) != 0;
            }
        }
    }

private:
    QByteArray name_;
    int fd_ = -1;
};

} // namespace koushin::test
