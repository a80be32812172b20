// A notification server for the tests: takes org.freedesktop.Notifications on the session bus and
// prints each notification it is sent as one line of JSON on standard output, before it answers.
// "--answer-after MS" holds each answer back that long, as a server that hangs would; "--markup" says
// the server reads markup in the body, as most desktops' do.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QVariantMap>

#include <cstdio>

namespace {

class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    NotificationServer(int answerAfter, bool markup) : answerAfter_(answerAfter), markup_(markup) {}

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
        std::puts(QJsonDocument(seen).toJson(QJsonDocument::Compact).constData());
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
    int answerAfter_;
    bool markup_;
    uint last_ = 0;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype after = arguments.indexOf(QStringLiteral("--answer-after"));
    NotificationServer server(after > 0 ? arguments.value(after + 1).toInt() : 0,
                              arguments.contains(QStringLiteral("--markup")));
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
