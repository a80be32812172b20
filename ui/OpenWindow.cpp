#include "ui/OpenWindow.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

#include <unistd.h>

namespace koushin {

namespace {

const QByteArray kRequest = "show\n";
const QByteArray kAnswer = "shown\n";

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
    if (!own.isEmpty() && ownInfo.isDir() && ownInfo.ownerId() == ::getuid())
        return QDir(own).filePath(QStringLiteral("koushin-") + hash);
    return QDir(folder).filePath(QStringLiteral(".koushin-window"));
}

bool ShowOpenWindow(const ProgramFiles& files, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(OpenWindowServerName(files));
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false; // nobody listens (the usual case), or a socket left by a crash
    socket.write(kRequest);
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

OpenWindowServer::OpenWindowServer(QWidget& window, const ProgramFiles& files, QObject* parent)
    : QObject(parent), window_(&window)
{
    // Made only while holding the lock, so a socket already there was left by a window that crashed:
    // with an access option Qt makes the socket aside and renames it over that one.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(OpenWindowServerName(files));
    connect(&server_, &QLocalServer::newConnection, this, &OpenWindowServer::answer);
}

void OpenWindowServer::answer()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine())
                return;
            if (socket->readLine() == kRequest) {
                bringToFront();
                socket->write(kAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

void OpenWindowServer::bringToFront()
{
    if (!window_)
        return;
    window_->setWindowState((window_->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window_->show();
    window_->raise();
    window_->activateWindow();
    // A dialog that is open stays on top of its window, and keeps the keyboard.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window_) {
        modal->raise();
        modal->activateWindow();
    }
    Q_EMIT broughtToFront();
}

} // namespace koushin
