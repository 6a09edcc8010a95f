#include "platform/linux/SingleInstance.h"

#include <cstdio>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>

#include "platform/Log.h"

namespace corvella::platform {

namespace {

// Serves as both the bus name and the interface name in calls, so it must match the class info
// below.
const QString kInterface = QString::fromLatin1(kApplicationId);

// What a later copy calls. Only the two windows: a caller gets no other way into this process,
// and neither call takes an argument.
class ApplicationObject : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvella.Corvella")
public:
    // The slot names are the D-Bus method names that askRunning sends, so renaming one means
    // changing both. An empty callback makes its call do nothing but still be answered.
    ApplicationObject(std::function<void()> showDashboard, std::function<void()> showHistory)
        : showDashboard_(std::move(showDashboard)), showHistory_(std::move(showHistory)) {}

public slots:
    void ShowDashboard() {
        if (showDashboard_) showDashboard_();
    }
    void ShowHistory() {
        if (showHistory_) showHistory_();
    }

private:
    std::function<void()> showDashboard_;
    std::function<void()> showHistory_;
};

}  // namespace

SingleInstance::SingleInstance(QDBusConnection bus) : bus_(std::move(bus)) {}

SingleInstance::~SingleInstance() {
    // Without this check, a copy that lost the claim would ask to release a name it does not hold.
    // The name goes before the object, so no caller finds the name with nothing behind it.
    if (!owned_) return;
    bus_.unregisterService(kInterface);
    bus_.unregisterObject(QString::fromLatin1(kApplicationPath));
}

SingleInstance::Claim SingleInstance::claim(std::function<void()> showDashboard, std::function<void()> showHistory) {
    if (!bus_.isConnected() || bus_.interface() == nullptr) {
        CORV_LOG(dbus) << "no session bus: another copy of the program cannot be found or told";
        return Claim::NoBus;
    }
    exported_ = std::make_unique<ApplicationObject>(std::move(showDashboard), std::move(showHistory));
    return take();
}

SingleInstance::Claim SingleInstance::reclaim(QDBusConnection bus) {
    if (!owned_ || !exported_) return Claim::NoBus;
    // Must come before bus_ is replaced, as the object is still registered on the old connection.
    bus_.unregisterObject(QString::fromLatin1(kApplicationPath));
    bus_ = std::move(bus);
    // The name went with the old connection; only take() sets this again, so a failed reclaim
    // leaves the destructor nothing to release.
    owned_ = false;
    if (!bus_.isConnected() || bus_.interface() == nullptr) return Claim::NoBus;
    const Claim claimed = take();
    if (claimed == Claim::Running) {
        std::fprintf(stderr, "corvella: another copy took the application name while the session bus was away\n");
    }
    return claimed;
}

SingleInstance::Claim SingleInstance::take() {
    if (!bus_.registerObject(QString::fromLatin1(kApplicationPath), exported_.get(), QDBusConnection::ExportAllSlots)) {
        CORV_LOG(dbus) << "cannot export" << kApplicationPath << ":" << bus_.lastError().message();
    }
    // Never queued and never replaced: whoever holds the name is the copy that runs.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = bus_.interface()->registerService(
        kInterface, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        owned_ = true;
        return Claim::First;
    }
    bus_.unregisterObject(QString::fromLatin1(kApplicationPath));
    exported_.reset();
    if (!reply.isValid()) {
        CORV_LOG(dbus) << "the session bus did not give the application name:" << reply.error().message();
        return Claim::NoBus;
    }
    return Claim::Running;
}

bool SingleInstance::askRunningToShowDashboard(int timeoutMs) { return askRunning("ShowDashboard", timeoutMs); }

bool SingleInstance::askRunningToShowHistory(int timeoutMs) { return askRunning("ShowHistory", timeoutMs); }

bool SingleInstance::askRunning(const char* method, int timeoutMs) {
    const QDBusMessage call = QDBusMessage::createMethodCall(kInterface, QString::fromLatin1(kApplicationPath),
                                                             kInterface, QString::fromLatin1(method));
    // Runs the event loop while waiting: the answer is not worth blocking the thread for.
    const QDBusMessage reply = bus_.call(call, QDBus::BlockWithGui, timeoutMs);
    // The methods return nothing, so an empty reply already counts as success; an error or a
    // timeout arrives as another message type.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        CORV_LOG(dbus) << "the running copy did not answer:" << reply.errorMessage();
        return false;
    }
    return true;
}

}  // namespace corvella::platform

#include "SingleInstance.moc"
