// A notification server for the tests: takes org.freedesktop.Notifications on the session bus and
// prints each notification it is sent as one line of JSON on standard output, before it answers.
// "--answer-after MS" holds each answer back that long, as a server that hangs would; "--markup" says
// the server reads markup in the body, as most desktops' do; "--lock PATH" tries to take the lock of
// that file while a notification comes, and says in the notification's line whether it was free.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QVariantMap>

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    NotificationServer(int answerAfter, bool markup, QByteArray lock)
        : answerAfter_(answerAfter), markup_(markup), lock_(std::move(lock))
    {
    }

public Q_SLOTS:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        QJsonObject hintsSeen;
        for (auto hint = hints.begin(); hint != hints.end(); ++hint)
            hintsSeen.insert(hint.key(), hint.value().toString());
        const QJsonObject seen{
            {"app", appName}, {"replaces", int(replacesId)},    {"icon", appIcon},    {"summary", summary},
            {"body", body},   {"actions", int(actions.size())}, {"hints", hintsSeen}, {"timeout", expireTimeout}};
        QJsonObject line = seen;
        if (!lock_.isEmpty())
            line.insert(QStringLiteral("lock"), lockFree() ? QStringLiteral("free") : QStringLiteral("held"));
        std::puts(QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
        std::fflush(stdout);
        QThread::msleep(static_cast<unsigned long>(answerAfter_));
        return ++last_;
    }
    QStringList GetCapabilities()
    {
        return markup_ ? QStringList{QStringLiteral("body"), QStringLiteral("body-markup")}
                       : QStringList{QStringLiteral("body")};
    }

private:
    bool lockFree() const
    {
        const int fd = ::open(lock_.constData(), O_RDONLY | O_CLOEXEC);
        const bool free = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0)
            ::close(fd);
        return free;
    }

    int answerAfter_;
    bool markup_;
    QByteArray lock_;
    uint last_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype after = arguments.indexOf(QStringLiteral("--answer-after"));
    const qsizetype lock = arguments.indexOf(QStringLiteral("--lock"));
    NotificationServer server(after > 0 ? arguments.value(after + 1).toInt() : 0,
                              arguments.contains(QStringLiteral("--markup")),
                              lock > 0 ? QFile::encodeName(arguments.value(lock + 1)) : QByteArray());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.Notifications"))) {
        std::fputs("cannot take org.freedesktop.Notifications\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

#include "notification_server.moc"
