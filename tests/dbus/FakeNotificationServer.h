#pragma once
// A stand-in notification server: the org.freedesktop.Notifications interface, recording every
// Notify call and answering with ids of its own; `hangOnNotify` takes Notify and never answers.
// It lists `capabilities`, and sends the signals a user's click or dismissal makes it send.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace corvella::fakes {

struct NotifyCall {
    QString appName;
    uint replacesId = 0;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout = 0;
};

class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr const char* kInterface = "org.freedesktop.Notifications";

    // Listens on its own connection to the session bus, so the client's calls really cross it.
    FakeNotificationServer() : connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-server")) {}
    ~FakeNotificationServer() override {
        stop();
        QDBusConnection::disconnectFromBus("fake-server");
    }

    bool start() {
        return connection_.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots) &&
               connection_.registerService("org.freedesktop.Notifications");
    }
    void stop() {
        connection_.unregisterService("org.freedesktop.Notifications");
        connection_.unregisterObject("/org/freedesktop/Notifications");
    }

    // ActionInvoked and NotificationClosed (reason 1 expired, 2 dismissed, 3 closed by a call).
    void emitActionInvoked(uint id, const QString& actionKey) {
        connection_.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"))
                         << id << actionKey);
    }
    void emitClosed(uint id, uint reason) {
        connection_.send(QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("NotificationClosed"))
                         << id << reason);
    }

    QList<NotifyCall> calls;
    bool hangOnNotify = false;
    QStringList capabilities = {QStringLiteral("body"), QStringLiteral("sound")};

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
        calls.append(NotifyCall{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        if (hangOnNotify) setDelayedReply(true);
        return replacesId != 0 ? replacesId : nextId_++;
    }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("Corvella tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    QStringList GetCapabilities() { return capabilities; }
    void CloseNotification(uint /*id*/) {}

private:
    QDBusConnection connection_;
    uint nextId_ = 41;
};

}  // namespace corvella::fakes
