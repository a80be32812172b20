#pragma once

#include "app/ProgramFiles.h"

#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

namespace koushin {

// A second start on the same files brings the window already open on them to the front instead of
// saying that one is open: the open window listens on a local socket named after its files' folder,
// the user's own (in $XDG_RUNTIME_DIR, or in the temporary folder under the user's id).
QString OpenWindowServerName(const ProgramFiles& files);

// Asks the window open on these files to come to the front. True once it said it has; false at once
// when no window listens, and after `timeoutMs` when one does not answer.
bool ShowOpenWindow(const ProgramFiles& files, int timeoutMs = 1000);

// Listens for later starts on these files and brings `window`, and a dialog it has open, to the front
// for each. Made once the window holds its files' lock.
class OpenWindowServer : public QObject {
    Q_OBJECT

public:
    OpenWindowServer(QWidget& window, const ProgramFiles& files, QObject* parent = nullptr);

    bool listening() const { return server_.isListening(); }

Q_SIGNALS:
    void broughtToFront();

private:
    void answer();
    void bringToFront();

    QPointer<QWidget> window_;
    QLocalServer server_;
};

} // namespace koushin
