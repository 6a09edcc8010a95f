#pragma once
// A stand-in panel: the org.kde.StatusNotifierWatcher service (what a desktop's panel runs to
// collect the items) recording every registration, with a switch for whether a host shows them;
// and a recorder of the signals an item sends, seen from another connection as a panel sees them.
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

namespace corvella::fakes {

class FakeStatusNotifierWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    // Its own connection, so the item's calls really cross the bus.
    FakeStatusNotifierWatcher()
        : name_(QStringLiteral("fake-watcher")),
          connection_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)) {}
    // On another bus than the session's.
    explicit FakeStatusNotifierWatcher(const QString& address)
        : name_(QStringLiteral("fake-watcher-") + address),
          connection_(QDBusConnection::connectToBus(address, name_)) {}
    ~FakeStatusNotifierWatcher() override {
        stop();
        QDBusConnection::disconnectFromBus(name_);
    }

    bool start() {
        return connection_.registerObject("/StatusNotifierWatcher", this,
                                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                              QDBusConnection::ExportAllProperties) &&
               connection_.registerService("org.kde.StatusNotifierWatcher");
    }
    void stop() {
        connection_.unregisterService("org.kde.StatusNotifierWatcher");
        connection_.unregisterObject("/StatusNotifierWatcher");
        items.clear();
    }
    // A panel host starting or ending while the watcher runs.
    void setHost(bool registered) {
        host = registered;
        if (registered) emit StatusNotifierHostRegistered();
        else emit StatusNotifierHostUnregistered();
    }

    QStringList registeredItems() const { return items; }
    bool hostRegistered() const { return host; }
    int protocolVersion() const { return 0; }

    bool host = true;
    // Refuses registrations with an error, as a watcher that cannot take an item does.
    bool refuse = false;
    QStringList items;
    // Who called, for each registration.
    QStringList senders;

public slots:
    void RegisterStatusNotifierItem(const QString& service) {
        if (refuse) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not taking items"));
            return;
        }
        items.append(service);
        senders.append(message().service());
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString& /*service*/) {}

signals:
    void StatusNotifierItemRegistered(const QString& service);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    QString name_;
    QDBusConnection connection_;
};

// One event of dbusmenu's EventGroup, (isvu), as a host sends it.
struct MenuEvent {
    int id = 0;
    QString eventId;
    int data = 0;  // sent as a variant
    uint timestamp = 0;
};

inline QDBusArgument& operator<<(QDBusArgument& a, const MenuEvent& e) {
    a.beginStructure();
    a << e.id << e.eventId << QDBusVariant(e.data) << e.timestamp;
    a.endStructure();
    return a;
}
inline const QDBusArgument& operator>>(const QDBusArgument& a, MenuEvent& e) {
    QDBusVariant data;
    a.beginStructure();
    a >> e.id >> e.eventId >> data >> e.timestamp;
    a.endStructure();
    e.data = data.variant().toInt();
    return a;
}

// Records every signal it is connected to, whole.
class SignalRecorder : public QObject {
    Q_OBJECT
public:
    QList<QDBusMessage> received;
    int count(const QString& member) const {
        int n = 0;
        for (const auto& m : received) n += m.member() == member ? 1 : 0;
        return n;
    }

public slots:
    void record(const QDBusMessage& message) { received.append(message); }
};

}  // namespace corvella::fakes

Q_DECLARE_METATYPE(corvella::fakes::MenuEvent)
