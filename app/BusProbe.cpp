#include "app/BusProbe.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace koushin {

namespace {

// A bus address escapes the bytes of its values as %XX.
QByteArray unescaped(const QString& value)
{
    return QByteArray::fromPercentEncoding(value.toUtf8());
}

bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int result = ::poll(&p, 1, static_cast<int>(deadline.remainingTime()));
        if (result > 0)
            return (p.revents & events) != 0;
        if (result == 0 || errno != EINTR)
            return false;
    }
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool BusAnswers(const QString& address, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    // The first unix address of the list is the one a client tries first.
    for (const QString& one : address.split(u';', Qt::SkipEmptyParts)) {
        if (!one.startsWith(QStringLiteral("unix:")))
            continue;
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        socklen_t length = 0;
        for (const QString& pair : one.mid(5).split(u',')) {
            const QString key = pair.section(u'=', 0, 0);
            const QByteArray value = unescaped(pair.section(u'=', 1));
            if ((key != QStringLiteral("path") && key != QStringLiteral("abstract")) ||
                value.size() + 1 > qsizetype(sizeof where.sun_path))
                continue;
            const bool abstract = key == QStringLiteral("abstract");
            std::memcpy(where.sun_path + (abstract ? 1 : 0), value.constData(), std::size_t(value.size()));
            length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(value.size()) + (abstract ? 1 : 0));
        }
        if (length == 0)
            return true; // a kind of unix address not probed here: Qt's own try decides
        const Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (socket.get() < 0)
            return false;
        if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&where), length) != 0 &&
            (errno != EINPROGRESS && errno != EAGAIN))
            return false;
        if (!waitFor(socket.get(), POLLOUT, deadline))
            return false;
        // A NUL byte, then the first line of the authentication; any line back shows a server that speaks.
        const QByteArray hello =
            QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
        if (::send(socket.get(), hello.constData(), std::size_t(hello.size()), MSG_NOSIGNAL) != hello.size())
            return false;
        QByteArray answer;
        while (!answer.contains('\n')) {
            if (!waitFor(socket.get(), POLLIN, deadline))
                return false;
            char buffer[256];
            const ssize_t got = ::recv(socket.get(), buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            answer.append(buffer, got);
        }
        return true;
    }
    return true;
}

} // namespace koushin
