#include "app/DesktopNotification.h"

#include "app/BusProbe.h"

#include "check/UpdateCheck.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QVariantMap>

#include <optional>

namespace koushin {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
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
    return QStringLiteral("unix:path=") + socket;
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

// One call: without a server the bus answers at once that there is none, and a server that is only
// installed is started by the bus for the call.
bool notify(QDBusConnection& bus, const Notice& notice, const Budget& budget)
{
    if (budget.left() == 0)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                                       kService, QStringLiteral("Notify"));
    const QString name = QStringLiteral("koushin");
    call << name << 0u << name << notice.summary << notice.body << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral(KOUSHIN_DESKTOP_ID)}} << -1;
    return bus.call(call, QDBus::Block, budget.left()).type() == QDBusMessage::ReplyMessage;
}

} // namespace

Notice NoticeOf(const QStringList& changedTitles, const QStringList& problems)
{
    // A failure is always in the summary: a body may be cut short or folded away by the desktop.
    if (!problems.isEmpty() && !changedTitles.isEmpty()) {
        const QStringList body = ListedAtMost(changedTitles) << QString() << ListedAtMost(problems);
        return {QStringLiteral("更新ﾁｪｯｸでｴﾗｰがありました (更新されたﾍﾟｰｼﾞ %1 件)").arg(changedTitles.size()),
                body.join(u'\n')};
    }
    if (!problems.isEmpty())
        return {QStringLiteral("更新ﾁｪｯｸでｴﾗｰがありました"), ListedAtMost(problems).join(u'\n')};
    if (!changedTitles.isEmpty()) {
        return {QStringLiteral("更新されたﾍﾟｰｼﾞがあります (%1 件)").arg(changedTitles.size()),
                ListedAtMost(changedTitles).join(u'\n')};
    }
    return {};
}

bool ShowDesktopNotice(const Notice& notice, std::chrono::milliseconds budget)
{
    if (notice.summary.isEmpty())
        return false;
    const std::optional<QString> address = sessionBusAddress();
    if (!address)
        return false;
    const Budget left(budget);
    // Within the budget, connecting included.
    if (!BusAnswers(*address, left.left()))
        return false;
    bool shown = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(*address, kConnectionName);
        shown = bus.isConnected() && notify(bus, notice, left);
    }
    QDBusConnection::disconnectFromBus(kConnectionName);
    return shown;
}

} // namespace koushin
