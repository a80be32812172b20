// The end of a session by signal, told through the event loop; and a second start on the same files
// bringing the open window to the front.

#include "QtPrinters.h"

#include "app/ProgramFiles.h"
#include "app/SessionEndSignals.h"
#include "ui/OpenWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <future>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace koushin::test {
namespace {

int otherHandlerCalls = 0;
void otherHandler(int)
{
    ++otherHandlerCalls;
}

TEST(SessionEndSignals, EachSignalIsToldOnceTheEventLoopRuns)
{
    for (const int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(number);
        SessionEndSignals signals;
        QSignalSpy received(&signals, &SessionEndSignals::received);
        ASSERT_EQ(std::raise(number), 0); // would end the test program, if it were not caught
        QTest::qWait(50);
        EXPECT_EQ(received.count(), 0); // not before start(): the window may not be there yet
        signals.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() > 0; }, 5000));
        EXPECT_EQ(received.at(0).at(0).toInt(), number);
        // Several at once ask for one end.
        std::raise(number);
        std::raise(number);
        ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() > 1; }, 5000));
        QTest::qWait(50);
        EXPECT_EQ(received.count(), 2);
    }
}

TEST(SessionEndSignals, TheHandlersBeforeComeBack)
{
    struct sigaction before {};
    before.sa_handler = otherHandler;
    sigemptyset(&before.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGHUP, &before, &saved), 0);
    {
        SessionEndSignals signals;
    }
    otherHandlerCalls = 0;
    std::raise(SIGHUP);
    EXPECT_EQ(otherHandlerCalls, 1);
    ::sigaction(SIGHUP, &saved, nullptr);
}

ProgramFiles filesIn(const QString& dir)
{
    ProgramFiles files;
    files.filesDir = dir;
    return files;
}

TEST(OpenWindowServerName, OneFolderOneName)
{
    QTemporaryDir a;
    QTemporaryDir b;
    ASSERT_TRUE(QFile::link(a.path(), b.filePath("link")));
    const QString name = OpenWindowServerName(filesIn(a.path() + "/"));
    EXPECT_EQ(OpenWindowServerName(filesIn(a.path())), name);
    EXPECT_EQ(OpenWindowServerName(filesIn(b.filePath("link") + "/")), name);
    EXPECT_EQ(OpenWindowServerName(filesIn(a.path() + "/sub/..")), name);
    EXPECT_NE(OpenWindowServerName(filesIn(b.path() + "/")), name);
}

// Without XDG_RUNTIME_DIR the socket lies in a folder of the user's own, never under a name in /tmp
// that another local user could take first.
TEST(OpenWindowServerName, WithoutARuntimeFolderStaysInAFolderOfTheUsersOwn)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const std::optional<QByteArray> savedTemp =
        qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    qunsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir a;
    // A temporary folder of the test's own, so that the runtime folder Qt makes in it goes with it.
    QTemporaryDir temp;
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    const QString name = OpenWindowServerName(filesIn(a.path() + "/"));
    qputenv("XDG_RUNTIME_DIR", saved);
    if (savedTemp)
        qputenv("TMPDIR", *savedTemp);
    else
        qunsetenv("TMPDIR");
    ASSERT_TRUE(QDir::isAbsolutePath(name)) << name.toStdString();
    const QFileInfo folder(QFileInfo(name).absolutePath());
    EXPECT_NE(folder.absoluteFilePath(), temp.path());
    EXPECT_EQ(folder.ownerId(), ::getuid());
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
}

// ShowOpenWindow waits without an event loop, as a second start does: here on a thread of its own,
// while this one answers for the open window.
bool askFromAnotherStart(const ProgramFiles& files, qint64* milliseconds)
{
    auto asked = std::async(std::launch::async, [&] {
        QElapsedTimer clock;
        clock.start();
        const bool shown = ShowOpenWindow(files);
        *milliseconds = clock.elapsed();
        return shown;
    });
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    return asked.get();
}

TEST(OpenWindow, ASecondStartBringsTheWindowToTheFront)
{
    QTemporaryDir dir;
    const ProgramFiles files = filesIn(dir.path() + "/");
    QWidget window;
    window.showMinimized();
    OpenWindowServer server(window, files);
    ASSERT_TRUE(server.listening());
    QSignalSpy brought(&server, &OpenWindowServer::broughtToFront);

    qint64 ms = 0;
    EXPECT_TRUE(askFromAnotherStart(files, &ms));
    EXPECT_EQ(brought.count(), 1);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    // Another folder has no window open.
    QTemporaryDir other;
    EXPECT_FALSE(askFromAnotherStart(filesIn(other.path() + "/"), &ms));
    EXPECT_LT(ms, 900); // not the second's wait: nobody listens
    EXPECT_EQ(brought.count(), 1);
}

// What a window that crashed leaves: a socket file that nobody listens on.
void leaveSocketFile(const QString& name)
{
    const QString path = name.startsWith(u'/') ? name : QDir::tempPath() + u'/' + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    ASSERT_LT(bytes.size(), qsizetype(sizeof address.sun_path));
    std::memcpy(address.sun_path, bytes.constData(), bytes.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path.toStdString();
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(path));
}

TEST(OpenWindow, ASocketLeftByACrashIsTakenOver)
{
    QTemporaryDir dir;
    const ProgramFiles files = filesIn(dir.path() + "/");
    leaveSocketFile(OpenWindowServerName(files));
    qint64 ms = 0;
    EXPECT_FALSE(askFromAnotherStart(files, &ms)); // refused at once
    EXPECT_LT(ms, 900);

    QWidget window;
    OpenWindowServer server(window, files);
    EXPECT_TRUE(server.listening());
    EXPECT_TRUE(askFromAnotherStart(files, &ms));
}

TEST(OpenWindow, AWindowThatDoesNotAnswerIsGivenUpAfterASecond)
{
    QTemporaryDir dir;
    const ProgramFiles files = filesIn(dir.path() + "/");
    QLocalServer hung; // accepts, and never says anything
    hung.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(hung.listen(OpenWindowServerName(files)));
    qint64 ms = 0;
    EXPECT_FALSE(askFromAnotherStart(files, &ms));
    EXPECT_GE(ms, 900);
    EXPECT_LT(ms, 3000);
}

} // namespace
} // namespace koushin::test
