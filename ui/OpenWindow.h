#pragma once

#include "app/ProgramFiles.h"

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>

class QWidget;

namespace koushin {

// A second start on the same files brings the window already open on them to the front instead of
// saying that one is open: the open window listens on a local socket named after its files' folder,
// the user's own (in $XDG_RUNTIME_DIR, or in the runtime folder Qt keeps for the user).
QString OpenWindowServerName(const ProgramFiles& files);

// What this start hands the open window so that the desktop lets it come to the front: the activation
// token the launcher gave, which only a window may use (ActivationTokenOf); nothing where none was given.
QByteArray ActivationTokenToHand();
// The launcher's XDG_ACTIVATION_TOKEN, else its DESKTOP_STARTUP_ID, which Wayland desktops make the
// same token; only a plain one (printable ASCII, no blank, at most 512 bytes).
QByteArray ActivationTokenOf(const QByteArray& activationToken, const QByteArray& startupId);
// Whether the desktop may keep a window of `platform` from the front: a Wayland compositor decides by
// the token, and in a Wayland session it decides for an X11 (XWayland) window too.
bool DesktopMayRefuseActivation(const QString& platform, bool waylandSession);
// Whether this session is a Wayland one, whatever the platform Qt runs on.
bool InWaylandSession();

// Asks the window open on these files to come to the front, handing it `activationToken` (if any).
// True once it said it has; false at once when no window listens, and after `timeoutMs` when one
// does not answer.
bool ShowOpenWindow(const ProgramFiles& files, const QByteArray& activationToken = {}, int timeoutMs = 1000);

// As ShowOpenWindow, asking again in short steps for up to `patience`: a window started at the same
// instant holds the files' lock a moment before it listens.
bool ReachOpenWindow(const ProgramFiles& files, const QByteArray& activationToken,
                     std::chrono::milliseconds patience = std::chrono::milliseconds(2000));

// Listens for later starts on these files and brings `window`, and a dialog it has open, to the front
// for each. Made once the window holds its files' lock.
class OpenWindowServer : public QObject {
    Q_OBJECT

public:
    OpenWindowServer(QWidget& window, const ProgramFiles& files, QObject* parent = nullptr);

    bool listening() const { return server_.isListening(); }

    // The desktop's part, which tests replace: whether the front is a matter of a token that the
    // desktop may refuse (Wayland), asking for the keyboard, and asking for the user's eye instead.
    struct Desktop {
        bool mayRefuse = false;
        std::function<void(QWidget&)> activate;
        std::function<void(QWidget&)> askForAttention;
    };
    void setDesktop(Desktop desktop) { desktop_ = std::move(desktop); }
    // How long the window is given to become active before it asks for attention instead.
    static constexpr std::chrono::milliseconds kActivationGrace{1000};

Q_SIGNALS:
    void broughtToFront();

private:
    void answer();
    void bringToFront(const QByteArray& activationToken);

    QPointer<QWidget> window_;
    QLocalServer server_;
    Desktop desktop_;
};

} // namespace koushin
