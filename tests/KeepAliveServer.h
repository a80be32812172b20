#pragma once

// An HTTP/1.1 server inside the test process, on a loopback address, that keeps each connection for
// the next request unless told otherwise, and logs its connections and requests. It runs on the
// test's own event loop, which keeps running while a check waits for its answers.

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <vector>

namespace koushin::test {

class KeepAliveServer : public QObject {
public:
    // What the server does on its connection once an answer is out.
    enum class Then {
        Keep,  // waits for the next request
        Close, // closes it
    };

    struct Reply {
        QByteArray bytes; // the header, and whatever body is sent with it
        int delayMs = 0;  // silence before the bytes
        Then then = Then::Keep;
        qint64 moreBody = 0;   // bytes of body streamed after `bytes`, as fast as the client takes them
        bool stall = false;    // sends `bytes` and then nothing more, whatever it announced
        QByteArray later = {}; // the rest of the answer, sent `laterMs` after `bytes`
        int laterMs = 0;
    };
    // The reply to a path's `load`th request (from 0), for pages that change from one load to the next.
    using Replies = std::function<Reply(int load)>;

    explicit KeepAliveServer(const QHostAddress& address = QHostAddress::LocalHost)
    {
        server_.listen(address, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                accept(socket);
        });
    }

    // The sockets, children of the listener, go after the tables they report to.
    ~KeepAliveServer() override
    {
        for (auto it = links_.begin(); it != links_.end(); ++it)
            QObject::disconnect(it.key(), nullptr, this, nullptr);
    }

    void respond(const QString& path, const Reply& reply) { replies_[path] = reply; }
    void respond(const QString& path, Replies replies) { changing_[path] = std::move(replies); }

    // A 200 answer whose Last-Modified is `date`, its text changed with it, as a page's is.
    void page(const QString& path, const QByteArray& date, int delayMs = 0)
    {
        const QByteArray body = "page of " + date;
        respond(path, {"HTTP/1.1 200 OK\r\nLast-Modified: " + date +
                           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body,
                       delayMs});
    }

    // Closes a connection that has waited this long for its next request.
    void dropIdleAfter(int milliseconds) { idleMs_ = milliseconds; }
    // Closes a connection, without a word, when a request comes after its first `count` answers.
    void answerPerConnection(int count) { perConnection_ = count; }

    quint16 port() const { return server_.serverPort(); }
    QString url(const QString& path) const
    {
        return QStringLiteral("http://%1:%2%3")
            .arg(server_.serverAddress().toString())
            .arg(server_.serverPort())
            .arg(path);
    }

    struct Request {
        QString path;
        int connection = 0; // index into `connections`
        qint64 received = 0;
        qint64 answered = -1; // its first byte out; -1: not yet (or never)
        qint64 finished = -1; // its last byte out
    };
    struct Connection {
        qint64 opened = 0;
        qint64 closed = -1;  // -1: still open
        qint64 streamed = 0; // bytes that went to the kernel while a `moreBody` was streamed
    };
    std::vector<Request> requests;
    std::vector<Connection> connections;

    // The most connections open at one time.
    int mostConnectionsAtOnce() const
    {
        int most = 0;
        for (std::size_t a = 0; a < connections.size(); ++a) {
            int atOnce = 1;
            for (std::size_t b = 0; b < a; ++b)
                atOnce += connections[b].closed < 0 || connections[a].opened < connections[b].closed;
            most = std::max(most, atOnce);
        }
        return most;
    }

    std::vector<QString> paths() const
    {
        std::vector<QString> list;
        for (const Request& r : requests)
            list.push_back(r.path);
        return list;
    }

    // Milliseconds on a clock that all servers of the test process share.
    static qint64 now()
    {
        static const QElapsedTimer shared = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return shared.elapsed();
    }

private:
    struct Link {
        int index = 0;
        QByteArray pending; // request bytes not yet taken
        bool answering = false;
        int answered = 0;
        qint64 bodyLeft = 0;     // of the body being streamed
        std::size_t request = 0; // the request whose body it is
        QTimer* idle = nullptr;
    };

    void accept(QTcpSocket* socket)
    {
        // A client that closed a connection before opening this one did so before this one counts,
        // whichever of the two the event loop happens to report first.
        for (auto it = links_.begin(); it != links_.end(); ++it) {
            if (peerGone(it.key()) && connections[it->index].closed < 0)
                connections[it->index].closed = now();
        }
        Link& link = links_[socket];
        link.index = static_cast<int>(connections.size());
        connections.push_back({now()});
        link.idle = new QTimer(socket);
        link.idle->setSingleShot(true);
        QObject::connect(link.idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { take(socket); });
        QObject::connect(socket, &QTcpSocket::bytesWritten, this,
                         [this, socket](qint64 bytes) { wrote(socket, bytes); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] { ended(socket); });
        QObject::connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] { ended(socket); });
        armIdle(link);
    }

    void armIdle(Link& link)
    {
        if (idleMs_ > 0)
            link.idle->start(idleMs_);
    }

    void take(QTcpSocket* socket)
    {
        Link& link = links_[socket];
        link.pending += socket->readAll();
        if (link.answering)
            return; // the next request waits for this answer's end
        const qsizetype end = link.pending.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QByteArray head = link.pending.left(end);
        link.pending.remove(0, end + 4);
        link.idle->stop();
        if (perConnection_ > 0 && link.answered >= perConnection_) {
            socket->abort();
            return;
        }
        const QString path = QString::fromLatin1(head.left(head.indexOf("\r\n")).split(' ').value(1));
        const Reply reply = changing_.contains(path)
                                ? changing_[path](loads_[path]++)
                                : replies_.value(path, {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"});
        const std::size_t entry = requests.size();
        requests.push_back({path, link.index, now()});
        link.answering = true;
        QTimer::singleShot(reply.delayMs, socket, [this, socket, entry, reply] {
            const auto found = links_.find(socket);
            if (found == links_.end())
                return; // the client went first
            Link& l = *found;
            requests[entry].answered = now();
            socket->write(reply.bytes);
            if (reply.stall)
                return;
            if (!reply.later.isEmpty()) {
                QTimer::singleShot(reply.laterMs, socket, [this, socket, entry, reply] {
                    if (!links_.contains(socket))
                        return;
                    socket->write(reply.later);
                    requests[entry].finished = now();
                    answerEnded(socket, reply.then);
                });
                return;
            }
            l.bodyLeft = reply.moreBody;
            l.request = entry;
            topUp(socket);
            if (l.bodyLeft == 0) {
                requests[entry].finished = now();
                answerEnded(socket, reply.then);
            } else {
                then_[socket] = reply.then;
            }
        });
    }

    // Keeps a little of the body queued, so a client that stops reading stops the server too.
    void topUp(QTcpSocket* socket)
    {
        Link& link = links_[socket];
        constexpr qint64 kChunk = 64 * 1024;
        while (link.bodyLeft > 0 && socket->bytesToWrite() < 4 * kChunk) {
            const qint64 n = std::min(kChunk, link.bodyLeft);
            socket->write(QByteArray(n, 'x'));
            link.bodyLeft -= n;
        }
    }

    void wrote(QTcpSocket* socket, qint64 bytes)
    {
        const auto found = links_.find(socket);
        if (found == links_.end())
            return;
        Link& link = *found;
        if (then_.contains(socket)) {
            connections[link.index].streamed += bytes;
            topUp(socket);
            if (link.bodyLeft == 0 && socket->bytesToWrite() == 0) {
                requests[link.request].finished = now();
                answerEnded(socket, then_.take(socket));
            }
        }
    }

    void answerEnded(QTcpSocket* socket, Then then)
    {
        Link& link = links_[socket];
        link.answering = false;
        ++link.answered;
        if (then == Then::Close) {
            socket->disconnectFromHost();
            return;
        }
        armIdle(link);
        if (!link.pending.isEmpty())
            take(socket);
    }

    // Whether the kernel already holds the client's end of the connection (a close or a reset).
    static bool peerGone(QTcpSocket* socket)
    {
        char byte = 0;
        const ssize_t n = ::recv(static_cast<int>(socket->socketDescriptor()), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

    void ended(QTcpSocket* socket)
    {
        const auto found = links_.find(socket);
        if (found == links_.end())
            return;
        if (connections[found->index].closed < 0)
            connections[found->index].closed = now();
        links_.erase(found);
        then_.remove(socket);
        socket->deleteLater();
    }

    QTcpServer server_;
    QHash<QString, Reply> replies_;
    QHash<QString, Replies> changing_;
    QHash<QString, int> loads_;
    QHash<QTcpSocket*, Link> links_;
    QHash<QTcpSocket*, Then> then_; // answers whose body is still being streamed
    int idleMs_ = 0;
    int perConnection_ = 0;
};

} // namespace koushin::test
