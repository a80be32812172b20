#pragma once

// Debian's nginx on a loopback port, serving a folder of the test's own.

#include "TestCertificate.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QLocale>
#include <QTcpSocket>
#include <QThread>
#include <QTimeZone>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace koushin::test {

struct NginxOptions {
    QString certificate, key;               // given: https with this certificate and key (PEM files)
    bool closeEachConnection = false;       // no keep-alive: each request comes on a connection of its own
    const TestCertificate* http2 = nullptr; // given: also https with HTTP/2 on a port of its own
};

class NginxServer {
public:
    // With a certificate for HTTP/2, https and HTTP/2 on a port of its own too.
    explicit NginxServer(const TestCertificate* http2) : NginxServer(NginxOptions{{}, {}, false, http2}) {}
    explicit NginxServer(const NginxOptions& options = {}) : https_(!options.certificate.isEmpty())
    {
        QDir(dir.path()).mkpath("www");
        QDir(dir.path()).mkpath("logs");
        port_ = freePort();
        QByteArray secure;
        if (const TestCertificate* tls = options.http2) {
            tlsPort_ = freePort();
            secure = "    listen 127.0.0.1:" + QByteArray::number(tlsPort_) +
                     " ssl http2;\n"
                     "    ssl_certificate " +
                     tls->certificate.toUtf8() +
                     ";\n"
                     "    ssl_certificate_key " +
                     tls->key.toUtf8() + ";\n";
        }
        const QByteArray user = geteuid() == 0 ? "user root root;\n" : "";
        writeBytes(dir.filePath("nginx.conf"),
                   user +
                       "worker_processes 1;\n"
                       "daemon off;\n"
                       "pid " +
                       dir.filePath("nginx.pid").toUtf8() +
                       ";\n"
                       "error_log " +
                       dir.filePath("logs/error.log").toUtf8() +
                       ";\n"
                       "events { worker_connections 64; }\n"
                       "http {\n"
                       // Each request's line, and whether its TLS session was resumed ("r") or new (".").
                       "  log_format requests '$request $ssl_session_reused';\n"
                       "  log_format connections '$connection $server_protocol $request_uri';\n"
                       "  client_body_temp_path " +
                       dir.filePath("logs").toUtf8() +
                       ";\n"
                       "  proxy_temp_path " +
                       dir.filePath("logs").toUtf8() +
                       ";\n"
                       "  fastcgi_temp_path " +
                       dir.filePath("logs").toUtf8() +
                       ";\n"
                       "  uwsgi_temp_path " +
                       dir.filePath("logs").toUtf8() +
                       ";\n"
                       "  scgi_temp_path " +
                       dir.filePath("logs").toUtf8() +
                       ";\n"
                       "  server {\n"
                       "    listen 127.0.0.1:" +
                       QByteArray::number(port_) + (https_ ? " ssl" : "") + ";\n" + secure + "    root " +
                       dir.filePath("www").toUtf8() +
                       ";\n"
                       "    access_log " +
                       dir.filePath("logs/requests.log").toUtf8() +
                       " requests;\n"
                       "    access_log " +
                       dir.filePath("logs/access.log").toUtf8() + " connections;\n" +
                       // A session cache as servers usually have one: libcurl offers no TLS 1.2 tickets.
                       (https_ ? "    ssl_certificate " + options.certificate.toUtf8() +
                                     ";\n"
                                     "    ssl_certificate_key " +
                                     options.key.toUtf8() +
                                     ";\n"
                                     "    ssl_protocols TLSv1.2 TLSv1.3;\n"
                                     "    ssl_session_cache shared:tls:1m;\n"
                               : QByteArray()) +
                       (options.closeEachConnection ? "    keepalive_timeout 0;\n" : "") +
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
        return QStringLiteral("%1://127.0.0.1:%2/%3").arg(https_ ? "https" : "http").arg(port_).arg(name);
    }

    // One line per request answered, in order: "<request line> <r or .>", the TLS session resumed or new
    // ("-" over plain http).
    QStringList requests() const
    {
        QStringList lines = QString::fromUtf8(readBytes(dir.filePath("logs/requests.log"))).split(u'\n');
        lines.removeAll(QString());
        return lines;
    }

    // nginx logs a request once it has answered it, which may be after the client has read the answer.
    bool waitForRequests(qsizetype count, int milliseconds = 5000) const
    {
        for (int waited = 0; requests().size() < count; waited += 20) {
            if (waited >= milliseconds)
                return false;
            QThread::msleep(20);
        }
        return true;
    }
    QString httpsUrl(const QString& name) const
    {
        return QStringLiteral("https://127.0.0.1:%1/%2").arg(tlsPort_).arg(name);
    }

    // One line per request answered: nginx's number of its connection, the protocol, the path.
    QStringList accessLog() const
    {
        return QString::fromUtf8(readBytes(dir.filePath("logs/access.log"))).split(u'\n', Qt::SkipEmptyParts);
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
    bool https_ = false;
    quint16 port_ = 0;
    quint16 tlsPort_ = 0;
};

} // namespace koushin::test
