#include "platform/linux/DBusUserNotificationCenter.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include "platform/AppId.h"

namespace corvella::platform {

namespace {

constexpr const char* kBusService = "org.freedesktop.DBus";
constexpr const char* kBusPath = "/org/freedesktop/DBus";
constexpr const char* kBusInterface = "org.freedesktop.DBus";

// Sends `message` and calls `done` with the reply (or error) on the event loop of `context`'s
// thread; nothing is called once `context` is gone.
void callAsync(const QDBusConnection& connection, QObject* context, const QDBusMessage& message,
               std::function<void(const QDBusMessage&)> done) {
    auto* watcher = new QDBusPendingCallWatcher(
        connection.asyncCall(message, DBusUserNotificationCenter::kCallTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         done(w->reply());
                     });
}

}  // namespace

DBusUserNotificationCenter::DBusUserNotificationCenter(QDBusConnection connection)
    : connection_(std::move(connection)), context_(new QObject) {}

DBusUserNotificationCenter::~DBusUserNotificationCenter() { delete context_; }

void DBusUserNotificationCenter::requestAuthorization(unsigned /*options*/,
                                                      std::function<void(bool granted)> completion) {
    // The options (alert, sound, badge) have no counterpart: a notification server shows what
    // it can, and a sound is a hint it may ignore.
    if (!connection_.isConnected()) {
        // Answer on the event loop all the same, so callers see one behaviour.
        QMetaObject::invokeMethod(context_, [completion = std::move(completion)] { completion(false); },
                                  Qt::QueuedConnection);
        return;
    }
    QDBusMessage hasOwner =
        QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, "NameHasOwner");
    hasOwner << QString::fromLatin1(kService);
    callAsync(connection_, context_, hasOwner, [this, completion = std::move(completion)](const QDBusMessage& reply) {
        const bool owned = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                           reply.arguments().first().toBool();
        if (owned) {
            askServer(completion);
            return;
        }
        const QDBusMessage list =
            QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, "ListActivatableNames");
        callAsync(connection_, context_, list, [this, completion](const QDBusMessage& names) {
            const bool activatable = names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
                                     names.arguments().first().toStringList().contains(QString::fromLatin1(kService));
            if (activatable) {
                askServer(completion);
            } else {
                completion(false);
            }
        });
    });
}

void DBusUserNotificationCenter::askServer(std::function<void(bool)> completion) {
    const QDBusMessage info = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetServerInformation");
    callAsync(connection_, context_, info, [completion = std::move(completion)](const QDBusMessage& reply) {
        // name, vendor, version, spec_version
        completion(reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 4);
    });
}

void DBusUserNotificationCenter::add(const NotificationRequest& request) {
    Slot& slot = slots_[request.identifier];
    if (slot.inFlight) {
        slot.waiting = request;  // only the latest matters: it replaces whatever came before
        return;
    }
    sendNotify(request);
}

void DBusUserNotificationCenter::sendNotify(const NotificationRequest& request) {
    if (!connection_.isConnected()) return;
    Slot& slot = slots_[request.identifier];
    slot.inFlight = true;

    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QString::fromLatin1(kAppId));  // ties it to the installed entry
    if (request.defaultSound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    notify << QStringLiteral("Corvella")                       // app_name
           << static_cast<uint>(slot.serverId.value_or(0))     // replaces_id
           << QString()                                        // app_icon
           << QString::fromStdString(request.title)            // summary
           << QString::fromStdString(request.body)             // body
           << QStringList()                                    // actions
           << hints                                            // hints
           << static_cast<int>(-1);                            // expire_timeout: the server's default

    const std::string identifier = request.identifier;
    callAsync(connection_, context_, notify, [this, identifier](const QDBusMessage& reply) {
        Slot& s = slots_[identifier];
        s.inFlight = false;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            bool ok = false;
            const uint id = reply.arguments().first().toUInt(&ok);
            if (ok && id != 0) s.serverId = id;
        }
        if (s.waiting) {
            const NotificationRequest next = std::move(*s.waiting);
            s.waiting.reset();
            sendNotify(next);
        }
    });
}

}  // namespace corvella::platform
