// Measures how long the window's event loop stalls during a check of 299 pages whose server answers
// each request after 200 ms. Prints the longest stall and a few percentiles; the target is 50 ms.

#include "core/Messages.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kPages = 299;
constexpr int kAnswerDelayMs = 200;
constexpr int kTickMs = 2;

// Answers every request after a delay, on a thread of its own so that it adds nothing to the
// window's event loop.
class SlowServer : public QObject {
public:
    void start()
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    QTimer::singleShot(kAnswerDelayMs, socket, [socket] {
                        socket->write("HTTP/1.0 200 OK\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
                        socket->disconnectFromHost();
                    });
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_{this}; // a child, so it moves to the server's thread too
};

class SilentMessages : public koushin::Messages {
public:
    void information(const QString&) override {}
    void error(const QString& text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    bool question(const QString&, const QString&, bool) override { return false; }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);

    QThread serverThread;
    SlowServer server;
    server.moveToThread(&serverThread);
    serverThread.start();
    QMetaObject::invokeMethod(&server, &SlowServer::start, Qt::BlockingQueuedConnection);

    QTemporaryDir dir;
    QFile ini(dir.filePath("koushin.ini"));
    ini.open(QIODevice::WriteOnly);
    ini.write("[Main]\r\nPATH=\r\nCHECKED=0\r\n");
    ini.close();
    QFile list(dir.filePath("url.dat"));
    list.open(QIODevice::WriteOnly);
    for (int i = 1; i <= kPages; ++i) {
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(server.port()) + "/p" + QByteArray::number(i);
        list.write("Page " + QByteArray::number(i) + ",," + url + "," + url + "\r\n");
    }
    list.close();

    SilentMessages messages;
    koushin::MainWindow form(messages, dir.filePath("koushin"));
    form.show();

    // A tick every few milliseconds; the gaps between ticks, less the interval, are the stalls.
    std::vector<qint64> stalls;
    QElapsedTimer clock;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { stalls.push_back(std::max<qint64>(0, clock.restart() - kTickMs)); });

    QElapsedTimer total;
    QTimer::singleShot(0, &form, [&] {
        clock.start();
        ticker.start(kTickMs);
        total.start();
        form.checkUpdates();
    });
    QObject::connect(&form, &koushin::MainWindow::checkFinished, &form, [&](const koushin::UpdateCheckResult& result) {
        const bool completed = result.kind == koushin::UpdateCheckResult::Kind::Completed;
        ticker.stop();
        const qint64 ms = total.elapsed();
        std::sort(stalls.begin(), stalls.end());
        auto percentile = [&](double p) { return stalls.empty() ? 0 : stalls[std::size_t(p * (stalls.size() - 1))]; };
        std::printf("pages checked          %d (%s)\n", kPages, completed ? "completed" : "FAILED");
        std::printf("check time             %.1f s (server waits %d ms per page)\n", ms / 1000.0, kAnswerDelayMs);
        std::printf("event-loop ticks       %zu\n", stalls.size());
        std::printf("stall p50 / p99        %lld / %lld ms\n", (long long)percentile(0.5), (long long)percentile(0.99));
        std::printf("longest stall          %lld ms (target: at most 50 ms)\n", (long long)percentile(1.0));
        app.exit(completed ? 0 : 1);
    });
    const int rc = app.exec();
    serverThread.quit();
    serverThread.wait();
    return rc;
}
