#include "platform/linux/DBusPowerAssertions.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QVariantMap>

#include "platform/Log.h"
#include "platform/linux/DBusCalls.h"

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
    : session_(std::move(session)), system_(std::move(system)), timeoutMs_(timeoutMs), context_(new QObject) {}

DBusPowerAssertions::~DBusPowerAssertions() {
    // Past the event loop's end the bus goes with the process, and every inhibition with it.
    if (QCoreApplication::instance() != nullptr) {
        while (!held_.empty()) release(held_.begin()->first);
    }
    delete context_;
}

void DBusPowerAssertions::callForOneValue(const QDBusConnection& bus, const QDBusMessage& call,
                                          std::function<void(std::optional<QVariant>)> done) {
    whenServiceKnown(bus, context_, call.service(), timeoutMs_,
                     [this, bus, call, done = std::move(done)](bool known) {
                         if (!known) {
                             done(std::nullopt);
                             return;
                         }
                         callAsync(bus, context_, call, timeoutMs_, [done](const QDBusMessage& reply) {
                             if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
                                 done(std::nullopt);
                             } else {
                                 done(reply.arguments().front());
                             }
                         });
                     });
}

void DBusPowerAssertions::inhibitScreenSaver(const QString& reason, Taken done) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "Inhibit");
    call << kApplication << reason;
    callForOneValue(session_, call, [done = std::move(done)](std::optional<QVariant> value) {
        bool ok = false;
        const uint cookie = value ? value->toUInt(&ok) : 0;
        if (!ok) return done(std::nullopt);
        done(Held{Backend::ScreenSaver, cookie, {}, {}});
    });
}

void DBusPowerAssertions::inhibitPortal(const QString& reason, Taken done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       QStringLiteral("org.freedesktop.portal.Inhibit"), "Inhibit");
    QVariantMap options;
    options.insert(QStringLiteral("reason"), reason);
    call << QString() << kPortalIdle << options;
    callForOneValue(session_, call, [done = std::move(done)](std::optional<QVariant> value) {
        const QString path = value ? qvariant_cast<QDBusObjectPath>(*value).path() : QString();
        if (path.isEmpty()) return done(std::nullopt);
        done(Held{Backend::Portal, 0, path, {}});
    });
}

void DBusPowerAssertions::inhibitLogind(const QString& reason, Taken done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath,
                                                       QStringLiteral("org.freedesktop.login1.Manager"), "Inhibit");
    call << QStringLiteral("idle") << kApplication << reason << QStringLiteral("block");
    callForOneValue(system_, call, [done = std::move(done)](std::optional<QVariant> value) {
        const auto fd = value ? qvariant_cast<QDBusUnixFileDescriptor>(*value) : QDBusUnixFileDescriptor();
        if (!fd.isValid()) return done(std::nullopt);
        done(Held{Backend::Logind, 0, {}, fd});
    });
}

void DBusPowerAssertions::create(const std::string& type, int level, const std::string& name, Created done) {
    if (type != kAssertionNoDisplaySleep || level != kAssertionLevelOn) {
        done(std::nullopt);
        return;
    }
    const QString reason = QString::fromStdString(name);
    Taken taken = [this, done = std::move(done)](std::optional<Held> held) {
        if (!held) {
            CORV_LOG(dbus) << "no screensaver, portal or logind inhibitor answered: the display is not kept awake";
            done(std::nullopt);
            return;
        }
        // Our own identifiers: a screensaver cookie may be 0, which callers read as "none".
        const std::uint32_t id = next_++;
        if (next_ == 0) next_ = 1;
        held_.emplace(id, std::move(*held));
        done(id);
    };
    // The screensaver first, then the portal, then logind: the first that grants holds it.
    inhibitScreenSaver(reason, [this, reason, taken](std::optional<Held> held) {
        if (held) return taken(std::move(held));
        inhibitPortal(reason, [this, reason, taken](std::optional<Held> held) {
            if (held) return taken(std::move(held));
            inhibitLogind(reason, taken);
        });
    });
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
