#pragma once

// Helpers shared by the tests that run the real program or real servers.

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include "core/Error.h"

#include <gtest/gtest.h>

#include <netdb.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace koushin::test {

// The error text of `action`, or nothing when it did not throw.
template <typename Action>
std::optional<std::string> errorOf(Action action)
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

// Whether this machine has a name for itself: "localhost" in /etc/hosts. A root fresh from
// debootstrap has no /etc/hosts, and glibc then finds no such name.
inline bool localhostResolves()
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const bool resolves = getaddrinfo("localhost", nullptr, &hints, &found) == 0;
    if (found)
        freeaddrinfo(found);
    return resolves;
}

// Whether a bus address needs the name "localhost": given, or taken when tcp gives no host.
inline bool needsLocalhost(const QString& address)
{
    return address.contains(QStringLiteral("localhost")) ||
           (address.startsWith(QStringLiteral("tcp:")) && !address.contains(QStringLiteral("host=")));
}

// An X display nobody serves, for a program that must not need one. Its number is one no X server
// takes by itself (-displayfd stops below 59536, TCP ports at 65535), and nothing listens there now,
// neither on the abstract socket nor in /tmp/.X11-unix.
inline QString unreachableDisplay()
{
    for (int number = 99999; number > 99900; --number) {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        if (QFileInfo::exists(QString::fromLatin1(path)))
            continue;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, path.constData(), size_t(path.size())); // sun_path[0] = 0: abstract
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool answered =
            fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address),
                                 socklen_t(offsetof(sockaddr_un, sun_path) + 1 + size_t(path.size()))) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!answered)
            return ":" + QString::number(number);
    }
    ADD_FAILURE() << "every X display from :99901 to :99999 is served here";
    return QStringLiteral(":99999");
}

// This process's environment without the settings named, as posix_spawn() takes it: `data()` lives
// as long as the object.
class SpawnEnvironment {
public:
    explicit SpawnEnvironment(std::initializer_list<const char*> removed)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : removed)
            env.remove(QString::fromLatin1(name));
        const QStringList settings = env.toStringList();
        settings_.reserve(std::size_t(settings.size()));
        for (const QString& setting : settings)
            settings_.push_back(setting.toLocal8Bit());
        pointers_.reserve(settings_.size() + 1);
        for (QByteArray& setting : settings_)
            pointers_.push_back(setting.data());
        pointers_.push_back(nullptr);
    }
    SpawnEnvironment(const SpawnEnvironment&) = delete;
    SpawnEnvironment& operator=(const SpawnEnvironment&) = delete;
    char** data() { return pointers_.data(); }

private:
    std::vector<QByteArray> settings_;
    std::vector<char*> pointers_;
};

// Where a spawned program's standard output or error goes: the file at `path` (made, or emptied), this
// process's descriptor `fd`, or nowhere (the stream closed) when neither is given.
struct SpawnTarget {
    QByteArray path = {};
    int fd = -1;
};

// `binary` started with "/s" as a shell pipeline or cron leaves a program: standard input /dev/null,
// SIGPIPE at its default action whatever this process does with it, no display and no session bus.
// `whileRunning` gets its pid once it has started. Waits up to `timeoutSeconds` for its end, else
// kills it and fails the test. Gives its status as waitpid() does; -1 when it did not start.
inline int SpawnSilentRun(const QString& binary, const SpawnTarget& output, const SpawnTarget& error,
                          int timeoutSeconds, const std::function<void(pid_t)>& whileRunning = {})
{
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    for (const auto& [target, stream] : {std::pair{&output, 1}, std::pair{&error, 2}}) {
        if (!target->path.isEmpty())
            posix_spawn_file_actions_addopen(&files, stream, target->path.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        else if (target->fd >= 0)
            posix_spawn_file_actions_adddup2(&files, target->fd, stream);
        else
            posix_spawn_file_actions_addclose(&files, stream);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    SpawnEnvironment environment({"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"});
    const QByteArray path = QFile::encodeName(binary);
    char slashS[] = "/s";
    char* argv[] = {const_cast<char*>(path.constData()), slashS, nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.constData(), &files, &attributes, argv, environment.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << path.constData() << ": " << std::strerror(spawned);
        return -1;
    }
    if (whileRunning)
        whileRunning(pid);

    int status = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    pid_t ended = 0;
    while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        ::usleep(10000);
    if (ended == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end within " << timeoutSeconds << " s";
    }
    return status;
}

// The real program, copied into a folder of its own with its settings and list files.
class InstalledProgram {
public:
    // `folder`: a subfolder of the temporary one for the program alone (a "bin", say); its files
    // stay in the temporary folder itself.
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

    struct Options {
        int timeoutMs = 60000;
        QString workingDirectory; // the test's own when empty
        // Let this process's event loop run meanwhile (for servers that live on it), and stop the
        // program when it takes more memory than this, in MiB (0: no bound).
        bool serveEvents = false;
        int maxMemoryMiB = 0;
        QStringList extra; // "NAME=value", set on top of `environment`
    };

    // Runs the program as cron would: no display, no terminal, no proxy, no session bus (so that no
    // notification reaches the desktop of whoever runs the tests); `extra` ("NAME=value") is set on
    // top of `environment`.
    Run run(const QStringList& arguments, int timeoutMs = 60000, const QStringList& extra = {}) const
    {
        Options options;
        options.timeoutMs = timeoutMs;
        options.extra = extra;
        return run(arguments, options);
    }

    Run run(const QStringList& arguments, const Options& options) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name :
             {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
              "all_proxy", "ALL_PROXY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        env.insert(environment);
        for (const QString& setting : options.extra)
            env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        QProcess process;
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        if (!options.workingDirectory.isEmpty())
            process.setWorkingDirectory(options.workingDirectory);
        QElapsedTimer clock;
        clock.start();
        process.start(binary(), arguments);
        Run result;
        bool ended = false;
        std::string overrun = "did not end within " + std::to_string(options.timeoutMs) + " ms";
        if (!options.serveEvents && options.maxMemoryMiB == 0) {
            ended = process.waitForFinished(options.timeoutMs);
        } else {
            process.waitForStarted();
            while (!ended && clock.elapsed() < options.timeoutMs) {
                if (options.serveEvents)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                // The events just served may have seen the end already; waitForFinished() then says false.
                ended =
                    process.waitForFinished(options.serveEvents ? 5 : 50) || process.state() == QProcess::NotRunning;
                const qint64 kib = residentKiB(process.processId());
                if (!ended && options.maxMemoryMiB > 0 && kib > qint64(options.maxMemoryMiB) * 1024) {
                    overrun = "took more than " + std::to_string(options.maxMemoryMiB) + " MiB";
                    break;
                }
            }
        }
        if (!ended) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the program " << overrun;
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
    // The process's resident memory, from /proc; 0 when it cannot be read.
    static qint64 residentKiB(qint64 pid)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
        return 0;
    }

    QString folder_;
};

} // namespace koushin::test
