#pragma once

// An HTTP/2 server over TLS on loopback (tests/h2_server.py) that logs connections, requests, answers
// and resets, as it sees them.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

namespace koushin::test {

// How an Http2Server ends its connections: after `after` answers, `how` ("fin", "rst", "goaway",
// "refuse"; empty: never); `misdirected` paths are answered 421 on the first connection.
struct Http2Ending {
    QString how;
    int after = 0;
    QStringList misdirected;
};

class Http2Server {
public:
    using Ending = Http2Ending;

    struct Page {
        double delay = 0; // seconds before the header
        int status = 200;
        std::vector<std::pair<QString, QString>> headers;
        int body = 0; // bytes, sent slowly after the header
    };

    struct Event {
        QString kind; // open, request, answer, end, reset, close
        int connection = 0;
        int stream = 0;
        QString path;
        double time = 0; // seconds
    };

    Http2Server(const std::map<QString, Page>& pages, int maxStreams, const QString& certificate, const QString& key,
                const Ending& ending = Ending())
    {
        QJsonObject served;
        for (const auto& [path, page] : pages) {
            QJsonArray headers;
            for (const auto& [name, value] : page.headers)
                headers.append(QJsonArray{name, value});
            served[path] =
                QJsonObject{{"delay", page.delay}, {"status", page.status}, {"headers", headers}, {"body", page.body}};
        }
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Debian's own python, which python3-h2 serves.
        process_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(KOUSHIN_H2_SERVER), certificate, key});
        if (!process_.waitForStarted())
            throw std::runtime_error("python3 does not start");
        QJsonObject script{{"max_streams", maxStreams}, {"pages", served}};
        if (!ending.how.isEmpty()) {
            script["end_how"] = ending.how;
            script["end_after"] = ending.after;
        }
        if (!ending.misdirected.isEmpty())
            script["misdirected"] = QJsonArray::fromStringList(ending.misdirected);
        process_.write(QJsonDocument(script).toJson(QJsonDocument::Compact));
        process_.closeWriteChannel();
        while (!process_.canReadLine()) {
            if (!process_.waitForReadyRead(10000))
                throw std::runtime_error("the HTTP/2 server does not tell its port");
        }
        port_ = process_.readLine().trimmed().mid(5).toInt(); // "port N"
    }

    ~Http2Server()
    {
        process_.kill();
        process_.waitForFinished();
    }

    QString url(const QString& path) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(port_).arg(path); }

    // What the server has told so far.
    const std::vector<Event>& events()
    {
        buffer_ += process_.readAllStandardOutput();
        for (qsizetype end = buffer_.indexOf('\n'); end >= 0; end = buffer_.indexOf('\n')) {
            const QJsonArray fields = QJsonDocument::fromJson(buffer_.left(end)).array();
            buffer_.remove(0, end + 1);
            Event event;
            event.kind = fields.first().toString();
            event.connection = fields.at(1).toInt();
            event.time = fields.last().toDouble();
            if (event.kind != "open" && event.kind != "close")
                event.stream = fields.at(2).toInt();
            if (event.kind == "request")
                event.path = fields.at(3).toString();
            events_.push_back(event);
        }
        return events_;
    }

    // Runs the event loop until `done` holds for the events, or `milliseconds` have passed.
    bool waitFor(const std::function<bool(const std::vector<Event>&)>& done, int milliseconds = 5000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done(events()) && clock.elapsed() < milliseconds) {
            process_.waitForReadyRead(10);
            QCoreApplication::processEvents();
        }
        return done(events());
    }

    int count(const QString& kind)
    {
        const std::vector<Event>& all = events();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const Event& e) { return e.kind == kind; }));
    }

    // The paths asked for, in the order the requests came.
    std::vector<QString> requestedPaths()
    {
        std::vector<QString> paths;
        for (const Event& e : events())
            if (e.kind == "request")
                paths.push_back(e.path);
        return paths;
    }

    // The most streams under way at one time: from the request until its answer or its reset.
    int mostStreamsAtOnce()
    {
        std::map<std::pair<int, int>, std::pair<double, double>> spans; // (connection, stream) -> from, to
        for (const Event& e : events()) {
            const auto key = std::make_pair(e.connection, e.stream);
            if (e.kind == "request")
                spans[key] = {e.time, 1e300};
            else if ((e.kind == "answer" || e.kind == "reset") && spans.count(key))
                spans[key].second = std::min(spans[key].second, e.time);
        }
        int most = 0;
        for (const auto& [key, a] : spans) {
            int atOnce = 0;
            for (const auto& [other, b] : spans)
                atOnce += b.first <= a.first && a.first < b.second;
            most = std::max(most, atOnce);
        }
        return most;
    }

private:
    QProcess process_;
    QByteArray buffer_;
    std::vector<Event> events_;
    int port_ = 0;
};

} // namespace koushin::test
