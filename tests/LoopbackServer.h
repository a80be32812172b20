#pragma once

// An HTTP server inside the test process, on 127.0.0.1, answering each path with exact bytes. It runs
// on the test's own event loop, which keeps running while the client waits for an answer.

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace koushin::test {

class LoopbackServer : public QObject {
public:
    // Every 127.x.y.z is the loopback device, so servers on different ones are different hosts.
    explicit LoopbackServer(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0)
    {
        server_.listen(address, port);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }

    // Answers GET `path` with `bytes`, after `delayMs`, then closes the connection.
    void respond(const QString& path, const QByteArray& bytes, int delayMs = 0) { answers_[path] = {bytes, delayMs}; }

    // Answers GET `path` with what `handler` makes of the request's head (request line and fields),
    // then closes the connection.
    void handle(const QString& path, std::function<QByteArray(const QByteArray& head)> handler)
    {
        handlers_[path] = std::move(handler);
    }

    // A 200 answer whose Last-Modified is `date` (the RFC 1123 text, "GMT" included), its text
    // changed with it, as a page's is.
    void page(const QString& path, const QByteArray& date, int delayMs = 0)
    {
        const QByteArray body = "page of " + date;
        respond(path,
                "HTTP/1.0 200 OK\r\nLast-Modified: " + date + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                    "\r\n\r\n" + body,
                delayMs);
    }

    // Holds the answers to GET `path` until release(): a page under way for exactly as long as a test
    // needs, rather than for a delay long enough on a busy machine.
    void hold(const QString& path) { held_ << path; }
    void release()
    {
        held_.clear();
        for (const auto& [socket, send] : std::exchange(heldAnswers_, {}))
            QTimer::singleShot(0, socket, send);
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://%1:%2%3")
            .arg(server_.serverAddress().toString())
            .arg(server_.serverPort())
            .arg(path);
    }
    quint16 port() const { return server_.serverPort(); }

    QStringList requests; // request lines, in order

    // When each request came in and when its answer went out, in milliseconds on a clock that all
    // servers of the test process share.
    struct Logged {
        QString path;
        qint64 received = 0;
        qint64 answered = -1; // -1: not yet
    };
    std::vector<Logged> log;

    // The most requests this server was answering at one time.
    int mostAtOnce() const { return MostAtOnce(log); }

    // The most requests of `requests` that were under way at one time; one not answered yet is still open.
    static int MostAtOnce(const std::vector<Logged>& requests)
    {
        int most = 0;
        for (const Logged& a : requests) {
            int atOnce = 0;
            for (const Logged& b : requests) {
                const qint64 bEnd = b.answered < 0 ? INT64_MAX : b.answered;
                if (b.received <= a.received && a.received < bEnd)
                    ++atOnce;
            }
            most = std::max(most, atOnce);
        }
        return most;
    }

private:
    struct Answer {
        QByteArray bytes;
        int delayMs = 0;
    };

    void answer(QTcpSocket* socket)
    {
        QByteArray& buffer = pending_[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QByteArray requestLine = buffer.left(buffer.indexOf("\r\n"));
        requests << QString::fromLatin1(requestLine);
        const QString path = QString::fromLatin1(requestLine.split(' ').value(1));
        const auto handler = handlers_.constFind(path);
        const Answer reply = handler != handlers_.cend()
                                 ? Answer{(*handler)(buffer.left(buffer.indexOf("\r\n\r\n"))), 0}
                                 : answers_.value(path, {"HTTP/1.0 404 Not Found\r\n\r\n", 0});
        pending_.remove(socket);
        const std::size_t entry = log.size();
        log.push_back({path, clock().elapsed(), -1});
        auto send = [this, entry, socket, bytes = reply.bytes] {
            log[entry].answered = clock().elapsed();
            socket->write(bytes);
            socket->disconnectFromHost();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        };
        // The socket is the server's child until it is sent on, so a held one outlives the wait.
        if (held_.contains(path))
            heldAnswers_.emplace_back(socket, std::move(send));
        else
            QTimer::singleShot(reply.delayMs, socket, std::move(send));
    }

    static const QElapsedTimer& clock()
    {
        static const QElapsedTimer shared = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        return shared;
    }

    QTcpServer server_;
    QHash<QString, Answer> answers_;
    QHash<QString, std::function<QByteArray(const QByteArray&)>> handlers_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QSet<QString> held_;
    std::vector<std::pair<QTcpSocket*, std::function<void()>>> heldAnswers_;
};

} // namespace koushin::test
