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
        const QByteArray logs = dir.filePath("logs").toUtf8();
        QByteArray conf;
        if (geteuid() == 0)
            conf += "user root root;\n";
        conf += "worker_processes 1;\ndaemon off;\n";
        conf += "pid " + dir.filePath("nginx.pid").toUtf8() + ";\n";
        conf += "error_log " + logs + "/error.log;\n";
        conf += "events { worker_connections 64; }\n";
        conf += "http {\n";
        // Each request's line, and whether its TLS session was resumed ("r") or new (".").
        conf += "  log_format requests '$request $ssl_session_reused';\n";
        conf += "  log_format connections '$connection $server_protocol $request_uri';\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf += QByteArray("  ") + temp + "_temp_path " + logs + ";\n";
        conf += "  server {\n";
        conf += "    listen 127.0.0.1:" + QByteArray::number(port_) + (https_ ? " ssl" : "") + ";\n";
        if (const TestCertificate* tls = options.http2) {
            tlsPort_ = freePort();
            conf += "    listen 127.0.0.1:" + QByteArray::number(tlsPort_) + " ssl http2;\n";
            conf += "    ssl_certificate " + tls->certificate.toUtf8() + ";\n";
            conf += "    ssl_certificate_key " + tls->key.toUtf8() + ";\n";
        }
        conf += "    root " + dir.filePath("www").toUtf8() + ";\n";
        conf += "    access_log " + logs + "/requests.log requests;\n";
        conf += "    access_log " + logs + "/access.log connections;\n";
        if (https_) {
            conf += "    ssl_certificate " + options.certificate.toUtf8() + ";\n";
            conf += "    ssl_certificate_key " + options.key.toUtf8() + ";\n";
            conf += "    ssl_protocols TLSv1.2 TLSv1.3;\n";
            // A session cache as servers usually have one: libcurl offers no TLS 1.2 tickets.
            conf += "    ssl_session_cache shared:tls:1m;\n";
        }
        if (options.closeEachConnection)
            conf += "    keepalive_timeout 0;\n";
        conf += "  }\n}\n";
        writeBytes(dir.filePath("nginx.conf"), conf);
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
