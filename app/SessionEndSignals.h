#pragma once

#include <QObject>

class QSocketNotifier;

namespace koushin {

// SIGTERM, SIGHUP and SIGINT (the session ending, the terminal going away, Ctrl+C) delivered to the
// event loop instead of killing the program, so that the window can end as a close does. The
// handlers only write to a pipe; `received` comes from the event loop, once for the signals that
// came together. One at a time per process; the previous handlers come back when it goes.
class SessionEndSignals : public QObject {
    Q_OBJECT

public:
    // Catches the signals from now on; they are told from start() on, so that one that comes while
    // the window is still being made is not lost.
    explicit SessionEndSignals(QObject* parent = nullptr);
    ~SessionEndSignals() override;

    void start();

Q_SIGNALS:
    void received(int signalNumber);

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};

} // namespace koushin
