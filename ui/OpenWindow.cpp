#include "ui/OpenWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <thread>
#include <unistd.h>

namespace koushin {

namespace {

// "show", or "show <token>" with the activation token of the start that asks.
const QByteArray kRequest = "show";
const QByteArray kAnswer = "shown\n";
// Tokens are short words of printable ASCII; anything else is not handed on, nor taken.
constexpr qsizetype kMaxToken = 512;

bool plainToken(const QByteArray& token)
{
    return !token.isEmpty() && token.size() <= kMaxToken &&
           std::all_of(token.cbegin(), token.cend(), [](char c) { return c > ' ' && c < 0x7F; });
}

} // namespace

QString OpenWindowServerName(const ProgramFiles& files)
{
    // The same folder however it was reached (a link, a trailing separator) gives the same name.
    const QString canonical = QFileInfo(files.filesDir).canonicalFilePath();
    const QString folder =
        canonical.isEmpty() ? QDir::cleanPath(QFileInfo(files.filesDir).absoluteFilePath()) : canonical;
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(QFile::encodeName(folder), QCryptographicHash::Sha256).toHex().left(24));
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("koushin-") + hash);
    // Never a name in /tmp that another user could take first: Qt's runtime folder of this user
    // (made 0700, its owner checked), else the files' own folder.
    const QString own = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    const QFileInfo ownInfo(own);
    // Qt hands back a relative XDG_RUNTIME_DIR as it is, which would name a folder of the working one.
    if (!own.isEmpty() && QDir::isAbsolutePath(own) && ownInfo.isDir() && ownInfo.ownerId() == ::getuid())
        return QDir(own).filePath(QStringLiteral("koushin-") + hash);
    return QDir(folder).filePath(QStringLiteral(".koushin-window"));
}

QByteArray ActivationTokenOf(const QByteArray& activationToken, const QByteArray& startupId)
{
    if (plainToken(activationToken))
        return activationToken;
    return plainToken(startupId) ? startupId : QByteArray();
}

QByteArray ActivationTokenToHand()
{
    // Only a window on Wayland can use one, but this start may run on X11 (XWayland) while the open
    // window does not: the token goes whenever the session is a Wayland one.
    if (!InWaylandSession() && !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return {};
    return ActivationTokenOf(qgetenv("XDG_ACTIVATION_TOKEN"), qgetenv("DESKTOP_STARTUP_ID"));
}

bool DesktopMayRefuseActivation(const QString& platform, bool waylandSession)
{
    return platform.startsWith(QLatin1String("wayland")) || waylandSession;
}

bool InWaylandSession()
{
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

bool ShowOpenWindow(const ProgramFiles& files, const QByteArray& activationToken, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(OpenWindowServerName(files));
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false; // nobody listens (the usual case), or a socket left by a crash
    socket.write(kRequest + (plainToken(activationToken) ? ' ' + activationToken : QByteArray()) + '\n');
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    QByteArray answer;
    while (!answer.endsWith('\n') && answer.size() <= kAnswer.size()) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || !socket.waitForReadyRead(static_cast<int>(left)))
            break;
        answer += socket.readAll();
    }
    return answer == kAnswer;
}

bool ReachOpenWindow(const ProgramFiles& files, const QByteArray& activationToken, std::chrono::milliseconds patience)
{
    const QDeadlineTimer deadline(patience);
    for (;;) {
        // Each try within what is left, so that a window that never answers is given up in time.
        const qint64 left = deadline.remainingTime();
        if (ShowOpenWindow(files, activationToken, static_cast<int>(std::clamp<qint64>(left, 1, 1000))))
            return true;
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(
            std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(50), deadline.remainingTimeAsDuration()));
    }
}

OpenWindowServer::OpenWindowServer(QWidget& window, const ProgramFiles& files, QObject* parent)
    : QObject(parent), window_(&window)
{
    // Made only while holding the lock, so a socket already there was left by a window that crashed:
    // with an access option Qt makes the socket aside and renames it over that one.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(OpenWindowServerName(files));
    desktop_.mayRefuse = DesktopMayRefuseActivation(QGuiApplication::platformName(), InWaylandSession());
    desktop_.activate = [](QWidget& w) { w.activateWindow(); };
    desktop_.askForAttention = [](QWidget& w) { QApplication::alert(&w); };
    connect(&server_, &QLocalServer::newConnection, this, &OpenWindowServer::answer);
}

void OpenWindowServer::answer()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kRequest.size() + 1 + kMaxToken + 1)
                    socket->disconnectFromServer(); // no request of ours is that long
                return;
            }
            const QByteArray line = socket->readLine(kRequest.size() + 1 + kMaxToken + 2).chopped(1);
            const QByteArray token = line.mid(kRequest.size() + 1);
            if (line == kRequest || (line.startsWith(kRequest + ' ') && plainToken(token))) {
                bringToFront(token);
                socket->write(kAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

void OpenWindowServer::bringToFront(const QByteArray& activationToken)
{
    if (!window_)
        return;
    // Made active below, and only there: on Wayland the token must be at hand when it is asked.
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    window_->raise();
    // A dialog that is open stays on top of its window, and keeps the keyboard.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == window_.data())
        modal = nullptr;
    if (modal) {
        desktop_.activate(*window_);
        modal->raise();
    }
    // Qt's Wayland plugin hands the compositor the token it finds here when a window asks for the
    // keyboard, and then forgets it; one it could not use must not reach the programs started later.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken);
    desktop_.activate(modal ? *modal : *window_);
    if (!activationToken.isEmpty())
        qunsetenv("XDG_ACTIVATION_TOKEN");
    // Where the desktop may refuse, the window asks for the user's eye when it did not come up.
    if (desktop_.mayRefuse) {
        QTimer::singleShot(kActivationGrace, this, [this] {
            if (!window_ || window_->isActiveWindow())
                return;
            if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isActiveWindow())
                return;
            desktop_.askForAttention(*window_);
        });
    }
    Q_EMIT broughtToFront();
}

} // namespace koushin
