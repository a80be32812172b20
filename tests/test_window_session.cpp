// The end of a session by signal, told through the event loop; and a second start on the same files
// bringing the open window to the front.

#include "QtPrinters.h"

#include "app/ProgramFiles.h"
#include "app/SessionEndSignals.h"
#include "ui/OpenWindow.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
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

// Without a usable XDG_RUNTIME_DIR (none, a relative one, one that is not there) the socket lies in a
// folder of the user's own, never under a name in /tmp that another local user could take first, nor
// one that depends on the working folder.
TEST(OpenWindowServerName, WithoutARuntimeFolderStaysInAFolderOfTheUsersOwn)
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const std::optional<QByteArray> savedTemp =
        qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    // A temporary folder of the test's own, so that the runtime folder Qt makes in it goes with it.
    QTemporaryDir temp;
    struct Case {
        const char* name;
        std::optional<QByteArray> runtime;
    } const cases[] = {
        {"unset", std::nullopt},
        {"relative", QByteArray("run")},
        {"not there", QFile::encodeName(temp.filePath("gone"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtime)
            qputenv("XDG_RUNTIME_DIR", *c.runtime);
        else
            qunsetenv("XDG_RUNTIME_DIR");
        QTemporaryDir a;
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        const QString name = OpenWindowServerName(filesIn(a.path() + "/"));
        qputenv("XDG_RUNTIME_DIR", saved);
        if (savedTemp)
            qputenv("TMPDIR", *savedTemp);
        else
            qunsetenv("TMPDIR");
        ASSERT_TRUE(QDir::isAbsolutePath(name)) << name.toStdString();
        const QFileInfo folder(QFileInfo(name).absolutePath());
        EXPECT_TRUE(folder.isDir()) << name.toStdString();
        EXPECT_NE(folder.absoluteFilePath(), temp.path());
        EXPECT_EQ(folder.ownerId(), ::getuid());
        EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions());
    }
}

// A second start waits without an event loop: here on a thread of its own, while this one answers
// for the open window.
bool fromAnotherStart(const std::function<bool()>& ask, qint64* milliseconds)
{
    auto asked = std::async(std::launch::async, [&] {
        QElapsedTimer clock;
        clock.start();
        const bool shown = ask();
        *milliseconds = clock.elapsed();
        return shown;
    });
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10000));
    return asked.get();
}

bool askFromAnotherStart(const ProgramFiles& files, qint64* milliseconds)
{
    return fromAnotherStart([&] { return ShowOpenWindow(files); }, milliseconds);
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

// A dialog open over the window (an entry being typed, a question) comes to the front with it and
// keeps the keyboard: it is the one made active, not the window under it.
TEST(OpenWindow, ASecondStartBringsAnOpenDialogToTheFrontToo)
{
    QTemporaryDir dir;
    const ProgramFiles files = filesIn(dir.path() + "/");
    QWidget window;
    window.show();
    QDialog dialog(&window);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &dialog);
    OpenWindowServer server(window, files);
    std::vector<QWidget*> activated;
    server.setDesktop({false, [&](QWidget& w) { activated.push_back(&w); }, [](QWidget&) {}});

    qint64 ms = 0;
    EXPECT_TRUE(askFromAnotherStart(files, &ms));
    ASSERT_FALSE(activated.empty());
    EXPECT_EQ(activated.back(), &dialog);
    EXPECT_TRUE(dialog.isVisible());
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

// A start at the same instant as the window's finds its lock held before it listens: it asks again in
// short steps for two seconds, and not a moment longer, whatever stands at the socket.
TEST(OpenWindow, ASecondStartAsksAgainForTwoSeconds)
{
    struct Case {
        const char* name;
        int listensAfterMs; // -1: never
        bool answers;
        bool reached;
        qint64 atLeastMs;
        qint64 atMostMs;
    } const cases[] = {
        {"a window listening", 0, true, true, 0, 900},
        {"a window that listens after half a second", 500, true, true, 400, 1900},
        {"no window at all", -1, false, false, 1900, 2700},
        {"a window that never answers", 0, false, false, 1900, 2700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const ProgramFiles files = filesIn(dir.path() + "/");
        QWidget window;
        std::unique_ptr<OpenWindowServer> server;
        QLocalServer hung; // accepts, and never says anything
        auto listen = [&] {
            if (c.answers) {
                server = std::make_unique<OpenWindowServer>(window, files);
            } else {
                hung.setSocketOptions(QLocalServer::UserAccessOption);
                hung.listen(OpenWindowServerName(files));
            }
        };
        if (c.listensAfterMs == 0)
            listen();
        else if (c.listensAfterMs > 0)
            QTimer::singleShot(c.listensAfterMs, listen);
        qint64 ms = 0;
        EXPECT_EQ(fromAnotherStart([&] { return ReachOpenWindow(files, {}); }, &ms), c.reached);
        EXPECT_GE(ms, c.atLeastMs);
        EXPECT_LE(ms, c.atMostMs);
    }
}

// On Wayland the start hands the launcher's activation token to the window it asks; only a plain
// token travels, so that no line break can make a second request of it.
TEST(OpenWindow, TheActivationTokenGoesWithTheRequest)
{
    struct Case {
        const char* name;
        QByteArray token;
        QByteArray request;
    } const cases[] = {
        {"none", "", "show\n"},
        {"a token", "kwin-17_3fa9.b2:c", "show kwin-17_3fa9.b2:c\n"},
        {"with a blank", "a b", "show\n"},
        {"with a line break", "a\nshow", "show\n"},
        {"not ASCII", "\xE3\x81\x82", "show\n"},
        {"too long", QByteArray(513, 'x'), "show\n"},
        {"just short enough", QByteArray(512, 'x'), "show " + QByteArray(512, 'x') + "\n"},
    };
    QTemporaryDir dir;
    const ProgramFiles files = filesIn(dir.path() + "/");
    QLocalServer window; // takes the request and says it was shown
    window.setSocketOptions(QLocalServer::UserAccessOption);
    ASSERT_TRUE(window.listen(OpenWindowServerName(files)));
    QByteArray request;
    QObject::connect(&window, &QLocalServer::newConnection, [&] {
        QLocalSocket* socket = window.nextPendingConnection();
        QObject::connect(socket, &QLocalSocket::readyRead, socket, [&request, socket] {
            request += socket->readAll();
            if (request.endsWith('\n')) {
                socket->write("shown\n");
                socket->disconnectFromServer();
            }
        });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        request.clear();
        qint64 ms = 0;
        EXPECT_TRUE(fromAnotherStart([&] { return ShowOpenWindow(files, c.token); }, &ms));
        EXPECT_EQ(request, c.request);
    }
}

// The window hands the token to Qt's Wayland plugin (which reads it when the window asks for the
// keyboard) and takes it back after. Where the desktop may refuse, a window that did not come up
// asks for the user's attention; where it does what it is asked (X11), nothing more happens.
TEST(OpenWindow, AWindowThatIsNotLetUpAsksForAttention)
{
    struct Case {
        const char* name;
        bool mayRefuse;
        bool letUp;
        QByteArray token;
        int attentionRequests;
    } const cases[] = {
        {"Wayland, refused, with a token", true, false, "t-1", 1},
        {"Wayland, refused, without a token", true, false, "", 1},
        {"Wayland, let up", true, true, "t-2", 0},
        {"X11, as ever", false, false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const ProgramFiles files = filesIn(dir.path() + "/");
        QWidget window;
        window.show();
        QWidget elsewhere; // the window the user is in
        elsewhere.show();
        elsewhere.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
        ASSERT_FALSE(window.isActiveWindow());

        OpenWindowServer server(window, files);
        QByteArray tokenAtActivation = "<never asked>";
        int attention = 0;
        server.setDesktop({c.mayRefuse,
                           [&](QWidget& w) {
                               tokenAtActivation = qgetenv("XDG_ACTIVATION_TOKEN");
                               if (c.letUp)
                                   w.activateWindow();
                           },
                           [&](QWidget& w) {
                               EXPECT_EQ(&w, &window);
                               ++attention;
                           }});
        qint64 ms = 0;
        EXPECT_TRUE(fromAnotherStart([&] { return ShowOpenWindow(files, c.token); }, &ms));
        EXPECT_EQ(tokenAtActivation, c.token);
        EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN")); // never passed on
        if (c.attentionRequests > 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return attention > 0; }, 3000));
        }
        QTest::qWait(int(OpenWindowServer::kActivationGrace.count()) + 300);
        EXPECT_EQ(attention, c.attentionRequests);
        EXPECT_EQ(window.isActiveWindow(), c.letUp);
    }
}

} // namespace
} // namespace koushin::test

namespace koushin::test {
namespace {

// The token a second start hands on: the launcher's activation token, else its startup id, which
// Wayland desktops make the same token; never one that is not plain.
TEST(OpenWindow, TheTokenIsTheActivationTokenElseTheStartupId)
{
    struct Case {
        const char* name;
        QByteArray activation;
        QByteArray startupId;
        QByteArray handed;
    } const cases[] = {
        {"neither", "", "", ""},
        {"an activation token", "gnome-shell/Files/2-0-0", "", "gnome-shell/Files/2-0-0"},
        {"a startup id only", "", "koushin-1234_TIME5678", "koushin-1234_TIME5678"},
        {"both: the activation token", "t-1", "s-1", "t-1"},
        {"a token not plain: the startup id", "a b", "s-2", "s-2"},
        {"neither plain", "a\nb", "\x01", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ActivationTokenOf(c.activation, c.startupId), c.handed) << c.name;
}

// Where the desktop may keep the window back, it asks for attention when it was not let up: on
// Wayland, and for an X11 window in a Wayland session (XWayland), whose compositor decides the same.
TEST(OpenWindow, TheDesktopMayRefuseOnWaylandAndUnderXWayland)
{
    EXPECT_TRUE(DesktopMayRefuseActivation("wayland", true));
    EXPECT_TRUE(DesktopMayRefuseActivation("wayland-egl", true));
    EXPECT_TRUE(DesktopMayRefuseActivation("xcb", true));
    EXPECT_FALSE(DesktopMayRefuseActivation("xcb", false));
    EXPECT_FALSE(DesktopMayRefuseActivation("offscreen", false));
}

} // namespace
} // namespace koushin::test
