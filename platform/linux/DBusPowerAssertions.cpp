#include "platform/linux/DBusPowerAssertions.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QVariantMap>

namespace corvella::platform {

namespace {

const QString kApplication = QStringLiteral("Corvella");

// org.freedesktop.ScreenSaver, as the freedesktop idle-inhibition specification describes it.
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");

// xdg-desktop-portal, org.freedesktop.portal.Inhibit: flag 8 inhibits the session going idle.
const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
constexpr uint kPortalIdle = 8;

// systemd-logind, org.freedesktop.login1.Manager.Inhibit: held while the returned fd is open.
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");

}  // namespace

DBusPowerAssertions::DBusPowerAssertions(QDBusConnection session, QDBusConnection system, int timeoutMs)
    : session_(std::move(session)), system_(std::move(system)), timeoutMs_(timeoutMs) {}

DBusPowerAssertions::~DBusPowerAssertions() {
    // Past the event loop's end the bus goes with the process, and every inhibition with it.
    if (QCoreApplication::instance() == nullptr) return;
    while (!held_.empty()) release(held_.begin()->first);
}

bool DBusPowerAssertions::serviceExists(QDBusConnection& bus, const QString& name) const {
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    QDBusConnectionInterface* iface = bus.interface();
    const QDBusReply<bool> registered = iface->isServiceRegistered(name);
    if (registered.isValid() && registered.value()) return true;
    const QDBusReply<QStringList> activatable = iface->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(name);
}

std::optional<QVariant> DBusPowerAssertions::callForOneValue(QDBusConnection& bus, const QDBusMessage& call) const {
    if (!serviceExists(bus, call.service())) return std::nullopt;
    const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs_);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    return reply.arguments().front();
}

std::optional<DBusPowerAssertions::Held> DBusPowerAssertions::inhibitScreenSaver(const QString& reason) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "Inhibit");
    call << kApplication << reason;
    const auto value = callForOneValue(session_, call);
    bool ok = false;
    const uint cookie = value ? value->toUInt(&ok) : 0;
    if (!ok) return std::nullopt;
    return Held{Backend::ScreenSaver, cookie, {}, {}};
}

std::optional<DBusPowerAssertions::Held> DBusPowerAssertions::inhibitPortal(const QString& reason) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       QStringLiteral("org.freedesktop.portal.Inhibit"), "Inhibit");
    QVariantMap options;
    options.insert(QStringLiteral("reason"), reason);
    call << QString() << kPortalIdle << options;
    const auto value = callForOneValue(session_, call);
    const QString path = value ? qvariant_cast<QDBusObjectPath>(*value).path() : QString();
    if (path.isEmpty()) return std::nullopt;
    return Held{Backend::Portal, 0, path, {}};
}

std::optional<DBusPowerAssertions::Held> DBusPowerAssertions::inhibitLogind(const QString& reason) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath,
                                                       QStringLiteral("org.freedesktop.login1.Manager"), "Inhibit");
    call << QStringLiteral("idle") << kApplication << reason << QStringLiteral("block");
    const auto value = callForOneValue(system_, call);
    const auto fd = value ? qvariant_cast<QDBusUnixFileDescriptor>(*value) : QDBusUnixFileDescriptor();
    if (!fd.isValid()) return std::nullopt;
    return Held{Backend::Logind, 0, {}, fd};
}

std::optional<std::uint32_t> DBusPowerAssertions::create(const std::string& type, int level, const std::string& name) {
    if (type != kAssertionNoDisplaySleep || level != kAssertionLevelOn) return std::nullopt;
    const QString reason = QString::fromStdString(name);
    auto held = inhibitScreenSaver(reason);
    if (!held) held = inhibitPortal(reason);
    if (!held) held = inhibitLogind(reason);
    if (!held) return std::nullopt;
    // Our own identifiers: a screensaver cookie may be 0, which callers read as "none".
    const std::uint32_t id = next_++;
    if (next_ == 0) next_ = 1;
    held_.emplace(id, std::move(*held));
    return id;
}

void DBusPowerAssertions::release(std::uint32_t id) {
    const auto it = held_.find(id);
    if (it == held_.end()) return;
    const Held& h = it->second;
    switch (h.backend) {
        case Backend::ScreenSaver: {
            QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath,
                                                               kScreenSaverService, "UnInhibit");
            call << h.cookie;
            session_.asyncCall(call, timeoutMs_);
            break;
        }
        case Backend::Portal: {
            const QDBusMessage call = QDBusMessage::createMethodCall(
                kPortalService, h.requestPath, QStringLiteral("org.freedesktop.portal.Request"), "Close");
            session_.asyncCall(call, timeoutMs_);
            break;
        }
        case Backend::Logind:
            break;  // closing our copy of the descriptor (erase below) ends the inhibitor
    }
    held_.erase(it);
}

std::string DBusPowerAssertions::backendOf(std::uint32_t id) const {
    const auto it = held_.find(id);
    if (it == held_.end()) return {};
    switch (it->second.backend) {
        case Backend::ScreenSaver: return "screensaver";
        case Backend::Portal: return "portal";
        case Backend::Logind: return "logind";
    }
    return {};
}

}  // namespace corvella::platform
