#pragma once

// An HTTP server inside the test process, on 127.0.0.1, answering each path with exact bytes. It runs
// on the test's own event loop, which keeps running while the client waits for an answer.

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace koushin::test {

class LoopbackServer : public QObject {
public:
    LoopbackServer()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }

    // Answers GET `path` with `bytes`, after `delayMs`, then closes the connection.
    void respond(const QString& path, const QByteArray& bytes, int delayMs = 0)
    {
        answers_[path] = {bytes, delayMs};
    }

    // A 200 answer whose Last-Modified is `date` (the RFC 1123 text, "GMT" included).
    void page(const QString& path, const QByteArray& date, int delayMs = 0)
    {
        respond(path, "HTTP/1.0 200 OK\r\nLast-Modified: " + date + "\r\nContent-Length: 2\r\n\r\nok", delayMs);
    }

    QString url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
    }

    QStringList requests; // request lines, in order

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
        pending_.remove(socket);
        const QString path = QString::fromLatin1(requestLine.split(' ').value(1));
        const Answer reply = answers_.value(path, {"HTTP/1.0 404 Not Found\r\n\r\n", 0});
        QTimer::singleShot(reply.delayMs, socket, [socket, bytes = reply.bytes] {
            socket->write(bytes);
            socket->disconnectFromHost();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        });
    }

    QTcpServer server_;
    QHash<QString, Answer> answers_;
    QHash<QTcpSocket*, QByteArray> pending_;
};

} // namespace koushin::test
