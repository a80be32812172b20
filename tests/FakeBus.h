#pragma once

// A server where a session bus would be, behaving as a stuck or broken one does, served on a thread of
// its own so that a test can wait in a blocking call meanwhile.

#include "FullBacklog.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace koushin::test {

class FakeBus {
public:
    enum class Kind { Path, Abstract, Tcp };
    enum class Behaviour {
        FullBacklog,     // no connection completes: the queue of the listener is full
        NeverAccepts,    // the kernel takes the connection and nobody reads it
        Silent,          // takes the connection, reads, never says a word
        ClosesAtOnce,    // takes the connection and closes it
        HalfLine,        // answers the first line with half a line, then nothing
        ClosesOnHello,   // reads the first line, then ends its side of the connection unanswered
        Floods,          // answers the first line with bytes that never end a line
        AnswersAuthOnly, // answers the authentication's first line as a bus does, then nothing more
        AnswersReleased, // answers as AnswersAuthOnly, but only once release() was called
    };

    FakeBus(Kind kind, Behaviour behaviour) : behaviour_(behaviour)
    {
        if (kind == Kind::Tcp && behaviour == Behaviour::FullBacklog) {
            tcpBacklog_ = std::make_unique<koushin::test::FullBacklog>();
            address_ = QStringLiteral("tcp:host=127.0.0.1,port=%1").arg(tcpBacklog_->port());
            return;
        }
        listen(kind);
        if (behaviour == Behaviour::FullBacklog)
            fillUnixQueue();
        else if (behaviour != Behaviour::NeverAccepts)
            server_ = std::thread([this] { serve(); });
    }
    ~FakeBus()
    {
        if (server_.joinable()) {
            signal(stop_);
            server_.join();
        }
        for (const int fd : fds_)
            ::close(fd);
    }
    FakeBus(const FakeBus&) = delete;
    FakeBus& operator=(const FakeBus&) = delete;

    // As DBUS_SESSION_BUS_ADDRESS would give it.
    QString address() const { return address_; }
    // How many first lines of an authentication it was sent.
    int authenticationsSeen() const { return authentications_; }
    // AnswersReleased: answers from now on.
    void release() { signal(release_); }

private:
    void listen(Kind kind)
    {
        stop_ = ::eventfd(0, EFD_CLOEXEC);
        release_ = ::eventfd(0, EFD_CLOEXEC);
        fds_.push_back(stop_);
        fds_.push_back(release_);
        const int family = kind == Kind::Tcp ? AF_INET : AF_UNIX;
        listener_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        fds_.push_back(listener_);
        if (kind == Kind::Tcp) {
            sockaddr_in where{};
            where.sin_family = AF_INET;
            where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t length = sizeof where;
            if (::bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
                ::getsockname(listener_, reinterpret_cast<sockaddr*>(&where), &length) != 0)
                ADD_FAILURE() << "cannot listen on loopback: " << std::strerror(errno);
            address_ = QStringLiteral("tcp:host=127.0.0.1,port=%1").arg(ntohs(where.sin_port));
        } else {
            static std::atomic<int> made{0};
            const QByteArray name = kind == Kind::Path ? QFile::encodeName(folder_.filePath(QStringLiteral("bus")))
                                                       : "koushin-test-" + QByteArray::number(::getpid()) + '-' +
                                                             QByteArray::number(made++);
            unix_.sun_family = AF_UNIX;
            const bool abstract = kind == Kind::Abstract;
            std::memcpy(unix_.sun_path + (abstract ? 1 : 0), name.constData(), std::size_t(name.size()));
            unixLength_ = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(name.size()) + (abstract ? 1 : 0));
            if (::bind(listener_, reinterpret_cast<sockaddr*>(&unix_), unixLength_) != 0)
                ADD_FAILURE() << "cannot listen on " << name.constData() << ": " << std::strerror(errno);
            address_ = (abstract ? "unix:abstract=" : "unix:path=") + QString::fromLocal8Bit(name);
        }
        // A full queue: one waiting connection at most.
        ::listen(listener_, behaviour_ == Behaviour::FullBacklog ? 0 : SOMAXCONN);
    }

    // A unix listener's queue full: connecting says EAGAIN, or waits, for as long as nobody takes one.
    void fillUnixQueue()
    {
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            fds_.push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&unix_), unixLength_) != 0 && errno == EAGAIN)
                return;
        }
        ADD_FAILURE() << "the queue of " << address_.toStdString() << " does not fill";
    }

    static void signal(int event)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(event, &one, sizeof one);
    }

    struct Client {
        int fd;
        QByteArray heard;
        bool answered = false;
    };

    void serve()
    {
        std::vector<Client> clients;
        bool released = false;
        for (;;) {
            std::vector<pollfd> watched{{stop_, POLLIN, 0}, {release_, POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Client& client : clients)
                watched.push_back({client.fd, POLLIN, 0});
            if (::poll(watched.data(), nfds_t(watched.size()), -1) < 0 && errno != EINTR)
                break;
            if (watched[0].revents)
                break;
            if (watched[1].revents) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(release_, &count, sizeof count);
                released = true;
            }
            if (watched[2].revents) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0 && behaviour_ == Behaviour::ClosesAtOnce)
                    ::close(fd);
                else if (fd >= 0)
                    clients.push_back({fd, {}});
            }
            for (std::size_t i = 0; i < clients.size(); ++i) {
                Client& client = clients[i];
                if (i + 3 < watched.size() && watched[i + 3].revents) {
                    char buffer[512];
                    const ssize_t got = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (got <= 0 && !(got < 0 && (errno == EAGAIN || errno == EINTR))) {
                        ::close(client.fd);
                        client.fd = -1;
                        continue;
                    }
                    if (got > 0) {
                        const bool firstLine = !client.heard.contains('\n');
                        client.heard.append(buffer, got);
                        if (firstLine && client.heard.contains('\n'))
                            ++authentications_;
                    }
                }
                if (!client.answered && client.heard.contains('\n') &&
                    (behaviour_ != Behaviour::AnswersReleased || released))
                    client.answered = answer(client.fd);
            }
            std::erase_if(clients, [](const Client& client) { return client.fd < 0; });
        }
        for (const Client& client : clients)
            ::close(client.fd);
    }

    // Says what the behaviour says to the first line; whether that is done.
    bool answer(int client)
    {
        if (behaviour_ == Behaviour::ClosesOnHello)
            return ::shutdown(client, SHUT_WR) == 0;
        QByteArray words;
        if (behaviour_ == Behaviour::HalfLine)
            words = "OK 1234567890abcdef";
        else if (behaviour_ == Behaviour::Floods)
            return flood(client);
        else if (behaviour_ == Behaviour::AnswersAuthOnly || behaviour_ == Behaviour::AnswersReleased)
            words = "OK 1234567890abcdef1234567890abcdef\r\n";
        return ::send(client, words.constData(), std::size_t(words.size()), MSG_NOSIGNAL) == words.size();
    }

    // As much as the connection takes, then more whenever it takes more.
    bool flood(int client)
    {
        const QByteArray words(64 * 1024, 'x');
        while (::send(client, words.constData(), std::size_t(words.size()), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
        }
        return false;
    }

    Behaviour behaviour_;
    QTemporaryDir folder_;
    QString address_;
    sockaddr_un unix_{};
    socklen_t unixLength_ = 0;
    int listener_ = -1;
    int stop_ = -1;
    int release_ = -1;
    std::vector<int> fds_; // closed at the end
    std::unique_ptr<koushin::test::FullBacklog> tcpBacklog_;
    std::atomic<int> authentications_{0};
    std::thread server_;
};

} // namespace koushin::test
