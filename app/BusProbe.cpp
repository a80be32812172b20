#include "app/BusProbe.h"

#include "app/BusAddress.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace koushin {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&&) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

int millisecondsLeft(const QDeadlineTimer& deadline)
{
    return static_cast<int>(deadline.remainingTime());
}

// Whether `events` (or an error or the end) came on `fd` before the deadline; a signal does not end the wait.
bool waitFor(int fd, short events, const QDeadlineTimer& deadline)
{
    for (;;) {
        pollfd p{fd, events, 0};
        const int result = ::poll(&p, 1, millisecondsLeft(deadline));
        if (result > 0)
            return true;
        if (result == 0 || errno != EINTR)
            return false;
    }
}

// A socket address to try, and the address Qt is given for it.
struct Endpoint {
    sockaddr_storage where{};
    socklen_t length = 0;
    QString address;
};

// `written` with the guid= of `address`, which libdbus checks against the server's own.
BusAddress withGuidOf(const BusAddress& address, BusAddress written)
{
    if (const std::optional<QByteArray> guid = address.value(QStringLiteral("guid")))
        written.values.append({QStringLiteral("guid"), *guid});
    return written;
}

std::vector<Endpoint> unixEndpoints(const BusAddress& address)
{
    const std::optional<QByteArray> path = address.value(QStringLiteral("path"));
    const std::optional<QByteArray> abstract = address.value(QStringLiteral("abstract"));
    // Neither (dir=, tmpdir= and runtime= name where a server makes its socket, not one to connect
    // to), or both: nothing to connect to.
    if (path.has_value() == abstract.has_value())
        return {};
    const QByteArray name = path ? *path : *abstract;
    // An abstract name takes the place of the path's final NUL, after a NUL of its own.
    if (name.isEmpty() || name.size() + 1 > qsizetype(sizeof sockaddr_un::sun_path))
        return {};
    Endpoint endpoint;
    auto* where = reinterpret_cast<sockaddr_un*>(&endpoint.where);
    where->sun_family = AF_UNIX;
    std::memcpy(where->sun_path + (abstract ? 1 : 0), name.constData(), std::size_t(name.size()));
    endpoint.length = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(name.size()) + (abstract ? 1 : 0));
    endpoint.address = withGuidOf(address, {QStringLiteral("unix"),
                                            {{path ? QStringLiteral("path") : QStringLiteral("abstract"), name}}})
                           .text();
    return {endpoint};
}

// The socket addresses of `host`, looked up within the deadline. A lookup still under way then is left
// to finish by itself: its request is never freed, as the resolver may still write into it.
std::vector<sockaddr_storage> lookedUp(const QByteArray& host, const QByteArray& port, int family,
                                       const QDeadlineTimer& deadline)
{
    struct Lookup {
        QByteArray host, port;
        addrinfo hints{};
        gaicb request{};
    };
    auto* lookup = new Lookup{host, port};
    lookup->hints.ai_family = family;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->hints.ai_protocol = IPPROTO_TCP;
    lookup->request.ar_name = lookup->host.constData();
    lookup->request.ar_service = lookup->port.constData();
    lookup->request.ar_request = &lookup->hints;
    gaicb* requests[] = {&lookup->request};
    if (::getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr) != 0) {
        delete lookup;
        return {};
    }
    while (::gai_error(&lookup->request) == EAI_INPROGRESS && !deadline.hasExpired()) {
        const qint64 left = deadline.remainingTimeNSecs();
        const timespec wait{time_t(left / 1000000000), long(left % 1000000000)};
        ::gai_suspend(requests, 1, &wait); // a signal only wakes it
    }
    if (::gai_error(&lookup->request) == EAI_INPROGRESS) {
        const int cancelled = ::gai_cancel(&lookup->request);
        if (cancelled == EAI_CANCELED)
            delete lookup;
        if (cancelled != EAI_ALLDONE)
            return {};
    }
    std::vector<sockaddr_storage> found;
    if (::gai_error(&lookup->request) == 0) {
        for (const addrinfo* one = lookup->request.ar_result; one; one = one->ai_next) {
            if (one->ai_addrlen > sizeof(sockaddr_storage))
                continue;
            sockaddr_storage where{};
            std::memcpy(&where, one->ai_addr, one->ai_addrlen);
            found.push_back(where);
        }
        ::freeaddrinfo(lookup->request.ar_result);
    }
    delete lookup;
    return found;
}

std::vector<Endpoint> tcpEndpoints(const BusAddress& address, const QDeadlineTimer& deadline)
{
    const QByteArray host = address.value(QStringLiteral("host")).value_or("localhost");
    const QByteArray port = address.value(QStringLiteral("port")).value_or(QByteArray());
    const QByteArray family = address.value(QStringLiteral("family")).value_or(QByteArray());
    bool isNumber = false;
    const uint portNumber = port.toUInt(&isNumber);
    if (!isNumber || portNumber == 0 || portNumber > 65535 || host.isEmpty())
        return {};
    int wanted = AF_UNSPEC;
    if (family == "ipv4")
        wanted = AF_INET;
    else if (family == "ipv6")
        wanted = AF_INET6;
    else if (!family.isEmpty())
        return {};
    std::vector<Endpoint> endpoints;
    for (const sockaddr_storage& where : lookedUp(host, QByteArray::number(portNumber), wanted, deadline)) {
        Endpoint endpoint;
        endpoint.where = where;
        endpoint.length = where.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        char number[NI_MAXHOST] = {};
        if (::getnameinfo(reinterpret_cast<const sockaddr*>(&where), endpoint.length, number, sizeof number, nullptr, 0,
                          NI_NUMERICHOST) != 0)
            continue;
        endpoint.address = withGuidOf(address, {QStringLiteral("tcp"),
                                                {{QStringLiteral("host"), QByteArray(number)},
                                                 {QStringLiteral("port"), QByteArray::number(portNumber)}}})
                               .text();
        endpoints.push_back(endpoint);
    }
    return endpoints;
}

std::vector<Endpoint> endpointsOf(const BusAddress& address, const QDeadlineTimer& deadline)
{
    if (address.transport == QStringLiteral("unix"))
        return unixEndpoints(address);
    if (address.transport == QStringLiteral("tcp"))
        return tcpEndpoints(address, deadline);
    return {};
}

// A socket connected to `endpoint` before the deadline; none when it refused or took too long.
Fd connected(const Endpoint& endpoint, const QDeadlineTimer& deadline)
{
    Fd socket(::socket(endpoint.where.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return Fd();
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&endpoint.where), endpoint.length) == 0)
        return socket;
    // A unix socket whose queue is full says EAGAIN: nobody takes connections there now.
    if (errno != EINPROGRESS)
        return Fd();
    int error = 0;
    socklen_t size = sizeof error;
    if (!waitFor(socket.get(), POLLOUT, deadline) ||
        ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0)
        return Fd();
    return socket;
}

// A NUL byte, then the first line of the authentication; a whole line back before the deadline shows a
// server that speaks.
bool answersAuthentication(int socket, const QDeadlineTimer& deadline)
{
    const QByteArray hello = QByteArray(1, '\0') + "AUTH EXTERNAL " + QByteArray::number(::getuid()).toHex() + "\r\n";
    if (::send(socket, hello.constData(), std::size_t(hello.size()), MSG_NOSIGNAL) != hello.size())
        return false;
    // Any answer of the protocol is a short line: a server that sends more without one is not a bus.
    constexpr qsizetype kLongestLine = 1024;
    QByteArray answer;
    while (!answer.contains('\n')) {
        if (answer.size() > kLongestLine || deadline.hasExpired() || !waitFor(socket, POLLIN, deadline))
            return false;
        char buffer[256];
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got == 0)
            return false; // closed
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        answer.append(buffer, got);
    }
    return true;
}

} // namespace

std::optional<QString> AnsweringBusAddress(const QString& addresses, int milliseconds)
{
    const QDeadlineTimer deadline(milliseconds);
    for (const BusAddress& address : BusAddressesOf(addresses)) {
        for (const Endpoint& endpoint : endpointsOf(address, deadline)) {
            if (deadline.hasExpired())
                return std::nullopt;
            const Fd socket = connected(endpoint, deadline);
            if (socket.get() >= 0 && answersAuthentication(socket.get(), deadline))
                return endpoint.address;
        }
    }
    return std::nullopt;
}

} // namespace koushin
