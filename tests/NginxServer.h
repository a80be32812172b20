#pragma once

// Debian's nginx on a loopback port, serving a folder of the test's own.

#include "TestSupport.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpSocket>
#include <QTimeZone>
#include <QThread>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace koushin::test {

class NginxServer {
public:
    NginxServer()
    {
        QDir(dir.path()).mkpath("www");
        QDir(dir.path()).mkpath("logs");
        port_ = freePort();
        const QByteArray user = geteuid() == 0 ? "user root root;\n" : "";
        writeBytes(dir.filePath("nginx.conf"),
                   user + "worker_processes 1;\n"
                          "daemon off;\n"
                          "pid " + dir.filePath("nginx.pid").toUtf8() + ";\n"
                          "error_log " + dir.filePath("logs/error.log").toUtf8() + ";\n"
                          "events { worker_connections 64; }\n"
                          "http {\n"
                          "  access_log off;\n"
                          "  client_body_temp_path " + dir.filePath("logs").toUtf8() + ";\n"
                          "  proxy_temp_path " + dir.filePath("logs").toUtf8() + ";\n"
                          "  fastcgi_temp_path " + dir.filePath("logs").toUtf8() + ";\n"
                          "  uwsgi_temp_path " + dir.filePath("logs").toUtf8() + ";\n"
                          "  scgi_temp_path " + dir.filePath("logs").toUtf8() + ";\n"
                          "  server {\n"
                          "    listen 127.0.0.1:" + QByteArray::number(port_) + ";\n"
                          "    root " + dir.filePath("www").toUtf8() + ";\n"
                          "  }\n"
                          "}\n");
        process.start("/usr/sbin/nginx", {"-p", dir.path(), "-c", dir.filePath("nginx.conf")});
        if (!process.waitForStarted(5000)) {
            ADD_FAILURE() << "nginx did not start";
            return;
        }
        for (int i = 0; i < 100 && !accepting(); ++i)
            QThread::msleep(50);
        EXPECT_TRUE(accepting()) << readBytes(dir.filePath("logs/error.log")).toStdString();
    }

    ~NginxServer()
    {
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }

    // Serves `name` with the given modification time (seconds since 1970, UTC).
    void serve(const QString& name, const QByteArray& body, qint64 mtime)
    {
        const QString file = dir.filePath("www/" + name);
        writeBytes(file, body);
        const struct timeval times[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
        ASSERT_EQ(utimes(QFile::encodeName(file).constData(), times), 0);
    }

    // Stops serving `name`: it answers 404 from now on.
    void remove(const QString& name) { ASSERT_TRUE(QFile::remove(dir.filePath("www/" + name))); }

    QString url(const QString& name) const
    {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(port_).arg(name);
    }

    // The time as the program must show it, worked out without the program's own code.
    static QString japanTime(qint64 mtime)
    {
        const QDateTime jst = QDateTime::fromSecsSinceEpoch(mtime, QTimeZone(9 * 3600));
        return QLocale::c().toString(jst, QStringLiteral("dd-MMM-yyyy hh:mm:ss"));
    }

private:
    bool accepting()
    {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port_);
        return socket.waitForConnected(200);
    }

    QTemporaryDir dir;
    QProcess process;
    quint16 port_ = 0;
};

} // namespace koushin::test
