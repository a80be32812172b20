#pragma once

// What the program does to the files of a folder, as the kernel tells it (inotify): opens, closes,
// and names made (a file created, or linked or renamed into place). Events are made
// by the calls themselves, in the order the calls were made, so they are all there once the code
// under test returns, and a test can wait for one (another process opening a file, say) instead of
// hoping that process has got that far. Closes are watched too: the kernel folds an event into the
// one before it when they are the same, and two opens in a row are.

#include <QCoreApplication>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace koushin::test {

class FolderEvents {
public:
    struct Event {
        QByteArray name;
        std::uint32_t mask = 0;
    };

    explicit FolderEvents(const QString& folder)
    {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        if (fd_ < 0)
            return;
        const int watch = inotify_add_watch(fd_, QFile::encodeName(folder).constData(),
                                            IN_OPEN | IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE);
        EXPECT_GE(watch, 0) << std::strerror(errno);
    }
    ~FolderEvents()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    // Every event on a file of the folder since the watch began, in order.
    const std::vector<Event>& events()
    {
        readReady();
        return events_;
    }

    // Waits at most `patience` for an event of `mask` on `name` after the first `from` events, serving
    // this thread's Qt events meanwhile (servers living on them); its index, or nothing.
    std::optional<std::size_t> waitFor(const QByteArray& name, std::uint32_t mask, std::chrono::milliseconds patience,
                                       std::size_t from = 0)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        for (;;) {
            readReady();
            for (std::size_t i = from; i < events_.size(); ++i) {
                if (events_[i].name == name && (events_[i].mask & mask) != 0)
                    return i;
            }
            from = events_.size();
            if (std::chrono::steady_clock::now() >= deadline || fd_ < 0)
                return std::nullopt;
            if (QCoreApplication::instance())
                QCoreApplication::processEvents();
            pollfd ready{fd_, POLLIN, 0};
            ::poll(&ready, 1, 10);
        }
    }

private:
    void readReady()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t got = fd_ < 0 ? -1 : ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) {
                EXPECT_TRUE(got < 0 && errno == EAGAIN) << "inotify: " << std::strerror(errno);
                return;
            }
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->len > 0)
                    events_.push_back({QByteArray(event->name), event->mask});
            }
        }
    }

    int fd_ = -1;
    std::vector<Event> events_;
};

// The events of one file, counted: how often it was opened, and how often a new version was put in
// its place.
class FileEvents {
public:
    struct Counts {
        int opens = 0;          // reads and writes in place alike
        int replaced = 0;       // a file renamed onto the name: a save through a new file
        int writtenInPlace = 0; // closed after a write
    };

    FileEvents(const QString& folder, const QString& name) : folder_(folder), name_(QFile::encodeName(name)) {}

    // What happened since the watch began or the last call.
    Counts take()
    {
        Counts counts;
        const std::vector<FolderEvents::Event>& events = folder_.events();
        for (; counted_ < events.size(); ++counted_) {
            const FolderEvents::Event& event = events[counted_];
            if (event.name != name_)
                continue;
            counts.opens += (event.mask & IN_OPEN) != 0;
            counts.replaced += (event.mask & IN_MOVED_TO) != 0;
            counts.writtenInPlace += (event.mask & IN_CLOSE_WRITE) != 0;
        }
        return counts;
    }

private:
    FolderEvents folder_;
    QByteArray name_;
    std::size_t counted_ = 0;
};

} // namespace koushin::test
