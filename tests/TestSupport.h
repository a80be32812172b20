#pragma once

// Helpers shared by the tests that run the real program or real servers.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include "pages/Error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

namespace koushin::test {

// The error text of `action`, or nothing when it did not throw.
template <typename Action> std::optional<std::string> errorOf(Action action)
{
    try {
        action();
    } catch (const Error& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

inline bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Seconds since it was made, for bounds on how long a hostile case may take.
class Stopwatch {
public:
    double seconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

inline QString fixturePath(const QString& name)
{
    return QString::fromLocal8Bit(qgetenv("KOUSHIN_FIXTURES")) + u'/' + name;
}

// A loopback port nobody listens on right now.
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The real program, copied into a folder of its own with its settings and list files (or into
// `folder` inside it, such as "bin").
class InstalledProgram {
public:
    explicit InstalledProgram(const QString& folder = QString())
        : folder_(folder.isEmpty() ? dir.path() : dir.filePath(folder))
    {
        QDir().mkpath(folder_);
        const QString built = QString::fromLocal8Bit(qgetenv("KOUSHIN_BINARY"));
        EXPECT_TRUE(QFile::copy(built, binary())) << built.toStdString();
    }
    QString binary() const { return folder_ + "/koushin"; }
    QString iniPath() const { return dir.filePath("koushin.ini"); }
    QString listPath() const { return dir.filePath("url.dat"); }
    QString reportPath() const { return dir.filePath("report.txt"); }
    QString path(const QString& name) const { return dir.filePath(name); }

    struct Run {
        int exitCode = -1;
        QByteArray standardError;
        QByteArray standardOutput;
        qint64 milliseconds = 0;
    };

    // Runs the program as cron would: no display, no terminal, no proxy, no session bus (so that no
    // notification reaches the desktop of whoever runs the tests); `extra` ("NAME=value") is set on
    // top of `environment`.
    Run run(const QStringList& arguments, int timeoutMs = 60000, const QStringList& extra = {}) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "https_proxy",
                                 "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "DBUS_SESSION_BUS_ADDRESS",
                                 "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(environment);
        for (const QString& setting : extra)
            env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        QElapsedTimer clock;
        clock.start();
        process.start(binary(), arguments);
        Run result;
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the program did not end within " << timeoutMs << " ms";
        }
        result.milliseconds = clock.elapsed();
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.standardError = process.readAllStandardError();
        result.standardOutput = process.readAllStandardOutput();
        return result;
    }

    QTemporaryDir dir;
    QProcessEnvironment environment; // set for every run, over the removals above

private:
    QString folder_;
};

} // namespace koushin::test
