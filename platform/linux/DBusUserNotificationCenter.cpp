#include "platform/linux/DBusUserNotificationCenter.h"

#include <QDBusMessage>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include "platform/AppId.h"
#include "platform/Log.h"
#include "platform/linux/DBusCalls.h"

namespace corvella::platform {

DBusUserNotificationCenter::DBusUserNotificationCenter(QDBusConnection connection)
    : connection_(std::move(connection)), context_(new QObject) {}

DBusUserNotificationCenter::~DBusUserNotificationCenter() { delete context_; }

void DBusUserNotificationCenter::requestAuthorization(unsigned /*options*/,
                                                      std::function<void(bool granted)> completion) {
    // The options (alert, sound, badge) have no counterpart: a notification server shows what
    // it can, and a sound is a hint it may ignore.
    ++onTheirWay_;
    auto answer = [this, completion = std::move(completion)](bool granted) {
        completion(granted);  // may add the notification, which then is on its way itself
        settled();
    };
    whenServiceKnown(connection_, context_, QString::fromLatin1(kService), kCallTimeoutMs,
                     [this, answer](bool known) {
                         if (known) {
                             askServer(answer);
                         } else {
                             CORV_LOG(dbus) << "no notification service on the session bus: nothing is shown";
                             answer(false);
                         }
                     });
}

void DBusUserNotificationCenter::askServer(std::function<void(bool)> completion) {
    const QDBusMessage info = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetServerInformation");
    callAsync(connection_, context_, info, kCallTimeoutMs, [completion = std::move(completion)](const QDBusMessage& reply) {
        // name, vendor, version, spec_version
        const bool answered = reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 4;
        if (!answered) CORV_LOG(dbus) << "the notification service did not answer:" << reply.errorMessage();
        completion(answered);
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
    ++onTheirWay_;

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
    callAsync(connection_, context_, notify, kCallTimeoutMs, [this, identifier](const QDBusMessage& reply) {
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
        settled();
    });
}

void DBusUserNotificationCenter::settled() {
    if (--onTheirWay_ == 0 && allSettled_) allSettled_();
}

void DBusUserNotificationCenter::sendPending(int maxMs) {
    if (onTheirWay_ == 0) return;
    QEventLoop loop;
    QTimer::singleShot(maxMs, &loop, &QEventLoop::quit);
    allSettled_ = [&loop] { loop.quit(); };
    loop.exec();
    allSettled_ = nullptr;
}

}  // namespace corvella::platform
