#pragma once

// A loopback server that answers each connection with exactly the bytes it is told (tests/http_server.py).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <stdexcept>
#include <string>
#include <vector>

namespace koushin::test {

// What the scripted server (tests/http_server.py) does on one connection.
struct Answer {
    std::string send;           // the bytes; "{port}" stands for the server's port
    const char* then = "close"; // "close", "hold" (silent until the client goes) or "flood" (body forever)
    bool drip = false;          // one byte a second
    double delay = 0;           // seconds of silence before the bytes
};

class ScriptedServer {
public:
    // The n-th connection gets the n-th answer, and any further one the last.
    // `options` go to the server script, e.g. {"--tls", certificate, key} for https.
    explicit ScriptedServer(const std::vector<Answer>& answers, const QStringList& options = {})
    {
        QJsonArray script;
        for (const Answer& a : answers) {
            script.append(QJsonObject{{"send", QString::fromLatin1(a.send.data(), qsizetype(a.send.size()))},
                                      {"then", a.then},
                                      {"drip", a.drip},
                                      {"delay", a.delay}});
        }
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("python3"), QStringList{QStringLiteral(KOUSHIN_HTTP_SERVER)} + options);
        if (!process_.waitForStarted())
            throw std::runtime_error("python3 does not start");
        process_.write(QJsonDocument(script).toJson(QJsonDocument::Compact));
        process_.closeWriteChannel();
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(10000))
                throw std::runtime_error("the scripted server does not tell its port");
        }
        port_ = process_.readLine().trimmed().mid(5).toInt(); // "port N"
    }

    ~ScriptedServer() { stop(); }

    int port() const { return port_; }

    // `pattern` with "{port}" filled in.
    QString at(const QString& pattern) const
    {
        return QString(pattern).replace(QStringLiteral("{port}"), QString::number(port_));
    }

    QString address(const char* path) const { return at(QStringLiteral("http://127.0.0.1:{port}") + path); }

    // The head lines of each request received, in order. Stops the server.
    std::vector<QStringList> requests()
    {
        stop();
        std::vector<QStringList> heads;
        for (const QByteArray& line : process_.readAllStandardOutput().split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList head;
            for (const QJsonValue& field : QJsonDocument::fromJson(line).array())
                head << field.toString();
            heads.push_back(head);
        }
        return heads;
    }

private:
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished();
    }

    QProcess process_;
    int port_ = 0;
};

} // namespace koushin::test
