#pragma once

// A loopback listener that lets no connection complete, for connect time-outs without leaving loopback.

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace koushin::test {

// A listener whose backlog is full: the kernel drops further connection attempts, so they hang.
class FullBacklog {
public:
    FullBacklog()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Fill the queue until a connection no longer completes.
        for (int i = 0; i < 16; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers_.push_back(fd);
            pollfd wait{fd, POLLOUT, 0};
            if (::poll(&wait, 1, 200) == 0) {
                full_ = true;
                break;
            }
        }
    }
    ~FullBacklog()
    {
        for (const int fd : fillers_)
            ::close(fd);
        ::close(listener_);
    }
    bool full() const { return full_; }
    quint16 port() const { return port_; }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    bool full_ = false;
    std::vector<int> fillers_;
};

} // namespace koushin::test
