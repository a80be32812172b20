#include "app/DesktopNotification.h"

#include "app/BusAddress.h"
#include "app/BusProbe.h"
#include "app/StderrMessages.h"

#include "check/UpdateCheck.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <optional>

namespace koushin {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kConnectionName = QStringLiteral("koushin-notice");

// The session bus the environment names, or the user's bus socket that systemd keeps; nothing
// otherwise. Never libdbus's own default, which may start a bus of its own (autolaunch).
std::optional<QString> sessionBusAddress()
{
    const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!named.isEmpty())
        return named;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return std::nullopt;
    const QString socket = QDir(runtime).filePath(QStringLiteral("bus"));
    if (!QFileInfo::exists(socket))
        return std::nullopt;
    return BusAddress{QStringLiteral("unix"), {{QStringLiteral("path"), QFile::encodeName(socket)}}}.text();
}

class Budget {
public:
    explicit Budget(std::chrono::milliseconds total) : total_(total) { clock_.start(); }
    // Milliseconds left; 0 when spent.
    int left() const
    {
        const qint64 rest = total_.count() - clock_.elapsed();
        return rest > 0 ? static_cast<int>(rest) : 0;
    }

private:
    std::chrono::milliseconds total_;
    QElapsedTimer clock_;
};

// The reply to `call`, within what is left of the budget; nothing when the call failed or the budget
// is spent.
std::optional<QDBusMessage> reply(QDBusConnection& bus, const QDBusMessage& call, const Budget& budget)
{
    // Qt's timers may fire up to 5 % late: the wait ends within the budget all the same.
    const int left = budget.left();
    const int wait = left - left / 20;
    if (wait == 0)
        return std::nullopt;
    QDBusMessage answer = bus.call(call, QDBus::Block, wait);
    if (answer.type() != QDBusMessage::ReplyMessage)
        return std::nullopt;
    return answer;
}

QDBusMessage serverCall(const QString& method)
{
    return QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"), kService, method);
}

// Joins the bus, asks the server what it shows, then shows the notice. Without a server the bus answers
// at once that there is none, and a server that is only installed is started by the bus for the call.
bool notify(QDBusConnection& bus, const Notice& notice, const Budget& budget)
{
    const QDBusMessage hello = QDBusMessage::createMethodCall(kBusService, QStringLiteral("/org/freedesktop/DBus"),
                                                              kBusService, QStringLiteral("Hello"));
    if (!reply(bus, hello, budget))
        return false;
    const std::optional<QDBusMessage> capabilities = reply(bus, serverCall(QStringLiteral("GetCapabilities")), budget);
    if (!capabilities)
        return false;
    // A server that reads markup in the body would take a title's "<" or "&" for some.
    const bool markup = capabilities->arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
    QDBusMessage call = serverCall(QStringLiteral("Notify"));
    const QString name = QStringLiteral("koushin");
    call << name << 0u << name << notice.summary << (markup ? notice.body.toHtmlEscaped() : notice.body)
         << QStringList() << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral(KOUSHIN_DESKTOP_ID)}} << -1;
    return reply(bus, call, budget).has_value();
}

} // namespace

Notice NoticeOf(const QStringList& changedTitles, const QStringList& problems)
{
    // Each line as standard output and standard error show it: no control character of a title reaches
    // the desktop.
    QStringList titles;
    for (const QString& title : ListedAtMost(changedTitles))
        titles << OneLine(title);
    QStringList errors;
    for (const QString& problem : ListedAtMost(problems))
        errors << OneLine(problem);
    // A failure is always in the summary: a body may be cut short or folded away by the desktop.
    if (!problems.isEmpty() && !changedTitles.isEmpty()) {
        return {QStringLiteral("更新ﾁｪｯｸでｴﾗｰがありました (更新されたﾍﾟｰｼﾞ %1 件)").arg(changedTitles.size()),
                (titles << QString() << errors).join(u'\n')};
    }
    if (!problems.isEmpty())
        return {QStringLiteral("更新ﾁｪｯｸでｴﾗｰがありました"), errors.join(u'\n')};
    if (!changedTitles.isEmpty())
        return {QStringLiteral("更新されたﾍﾟｰｼﾞがあります (%1 件)").arg(changedTitles.size()), titles.join(u'\n')};
    return {};
}

bool ShowDesktopNotice(const Notice& notice, std::chrono::milliseconds budget)
{
    if (notice.summary.isEmpty())
        return false;
    const std::optional<QString> addresses = sessionBusAddress();
    if (!addresses)
        return false;
    const Budget left(budget);
    // Within the budget, connecting included.
    const std::optional<QString> address = AnsweringBusAddress(*addresses, left.left());
    if (!address)
        return false;
    bool shown = false;
    {
        // Joined as a peer, with a Hello of our own: Qt's connectToBus() says Hello without a limit,
        // and a bus that never finishes the authentication would hold it for ever.
        QDBusConnection bus = QDBusConnection::connectToPeer(*address, kConnectionName);
        shown = bus.isConnected() && notify(bus, notice, left);
    }
    QDBusConnection::disconnectFromPeer(kConnectionName);
    return shown;
}

} // namespace koushin
