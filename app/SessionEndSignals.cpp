#include "app/SessionEndSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace koushin {

namespace {

constexpr std::array kSignals = {SIGTERM, SIGHUP, SIGINT};

int pipeEnds[2] = {-1, -1}; // [0] read by the event loop, [1] written by the handler
struct sigaction previous[kSignals.size()];

void onSignal(int signalNumber)
{
    // Only what is safe in a handler: one byte down the pipe, errno left as it was.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

SessionEndSignals::SessionEndSignals(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipeEnds) != 0)
        return; // the signals keep their usual effect
    notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
    notifier_->setEnabled(false);
    connect(notifier_, &QSocketNotifier::activated, this, &SessionEndSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &action, &previous[i]);
}

SessionEndSignals::~SessionEndSignals()
{
    if (notifier_ == nullptr)
        return;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        ::sigaction(kSignals[i], &previous[i], nullptr);
    delete notifier_;
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void SessionEndSignals::start()
{
    if (notifier_ != nullptr)
        notifier_->setEnabled(true);
}

void SessionEndSignals::readPipe()
{
    // Everything that came is read first, and told once: a handler of `received` may run a nested
    // event loop, and signals sent together ask for the same end.
    unsigned char bytes[16];
    int first = 0;
    for (ssize_t n = 0; (n = ::read(pipeEnds[0], bytes, sizeof bytes)) > 0;) {
        if (first == 0)
            first = bytes[0];
    }
    if (first != 0)
        Q_EMIT received(first);
}

} // namespace koushin
