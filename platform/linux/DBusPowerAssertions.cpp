#include "platform/linux/DBusPowerAssertions.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>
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

DBusPowerAssertions::BusOpener DBusPowerAssertions::sessionBus() {
    return [](const QString& name) { return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name); };
}

DBusPowerAssertions::BusOpener DBusPowerAssertions::busAt(const QString& address) {
    return [address](const QString& name) { return QDBusConnection::connectToBus(address, name); };
}

DBusPowerAssertions::DBusPowerAssertions(BusOpener session, QDBusConnection system, int timeoutMs, int lateAnswerMs,
                                         std::shared_ptr<DisplayKeeper> display)
    : openSession_(std::move(session)),
      system_(std::move(system)),
      timeoutMs_(timeoutMs),
      lateAnswerMs_(lateAnswerMs),
      display_(std::move(display)),
      context_(new QObject) {}

DBusPowerAssertions::~DBusPowerAssertions() {
    // Past the event loop's end the buses go with the process, and every inhibition with them.
    // The display server's holds are given back in any case: its DPMS outlives our connection.
    for (const auto& [id, held] : held_) {
        if (held.backend == Backend::Display && display_) display_->release();
    }
    std::erase_if(held_, [](const auto& entry) { return entry.second.backend == Backend::Display; });
    if (QCoreApplication::instance() != nullptr) {
        while (!held_.empty()) release(held_.begin()->first);
        // No answer reaches us after this: calls still open, and the give-backs just sent, end with
        // their connections, which the services watch.
        while (!connections_.empty()) closeConnection(*connections_.begin());
    }
    delete context_;
}

void DBusPowerAssertions::closeConnection(const QString& name) {
    if (connections_.erase(name) != 0) QDBusConnection::disconnectFromBus(name);
}

std::optional<DBusPowerAssertions::Held> DBusPowerAssertions::heldFrom(Backend backend, const QString& connection,
                                                                       const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    const QVariant value = reply.arguments().front();
    Held held;
    held.backend = backend;
    held.connection = connection;
    switch (backend) {
        case Backend::ScreenSaver: {
            bool ok = false;
            held.cookie = value.toUInt(&ok);
            if (!ok) return std::nullopt;
            return held;
        }
        case Backend::Portal:
            held.requestPath = qvariant_cast<QDBusObjectPath>(value).path();
            if (held.requestPath.isEmpty()) return std::nullopt;
            return held;
        case Backend::Logind:
            held.fd = qvariant_cast<QDBusUnixFileDescriptor>(value);
            if (!held.fd.isValid()) return std::nullopt;
            return held;
        case Backend::Display: break;  // no reply: held on the spot
    }
    return std::nullopt;
}

void DBusPowerAssertions::inhibit(Backend backend, const QDBusMessage& call, Taken done) {
    // The screensaver and the portal tie an inhibition to the caller's connection: each call gets
    // its own, so that one whose answer never comes can be closed without touching the others.
    QString name;
    QDBusConnection bus = system_;
    if (backend != Backend::Logind) {
        static std::uint64_t serial = 0;
        name = QStringLiteral("corvella-inhibit-%1").arg(++serial);
        bus = openSession_(name);
        connections_.insert(name);
    }

    // The caller hears once: the answer if it comes in time, else a refusal at the time-out.
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, done = std::move(done)](std::optional<Held> held) {
        if (*answered) return false;
        *answered = true;
        done(std::move(held));
        return true;
    };
    QTimer::singleShot(timeoutMs_, context_, [answer] {
        if (answer(std::nullopt)) CORV_LOG(dbus) << "no answer in time; a later grant will be given back";
    });

    const auto replied = [this, backend, name, answer](const QDBusMessage& reply) {
        auto held = heldFrom(backend, name, reply);
        if (!held) {
            // Refused, or no answer can come any more: whatever the service may still grant for
            // this call ends with its connection.
            closeConnection(name);
            answer(std::nullopt);
            return;
        }
        if (answer(*held)) return;
        CORV_LOG(dbus) << "an inhibition granted after its time-out is given back";
        giveBack(*held);
    };
    const QString service = call.service();
    const auto known = [this, bus, name, call, answered, answer, replied](bool there) {
        if (!there || *answered) {
            closeConnection(name);
            answer(std::nullopt);
            return;
        }
        callAsync(bus, context_, call, lateAnswerMs_, replied);
    };
    whenServiceKnown(bus, context_, service, timeoutMs_, known);
}

void DBusPowerAssertions::inhibitScreenSaver(const QString& reason, Taken done) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "Inhibit");
    call << kApplication << reason;
    inhibit(Backend::ScreenSaver, call, std::move(done));
}

void DBusPowerAssertions::inhibitPortal(const QString& reason, Taken done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       QStringLiteral("org.freedesktop.portal.Inhibit"), "Inhibit");
    QVariantMap options;
    options.insert(QStringLiteral("reason"), reason);
    call << QString() << kPortalIdle << options;
    inhibit(Backend::Portal, call, std::move(done));
}

void DBusPowerAssertions::inhibitLogind(const QString& reason, Taken done) {
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, kLogindPath,
                                                       QStringLiteral("org.freedesktop.login1.Manager"), "Inhibit");
    call << QStringLiteral("idle") << kApplication << reason << QStringLiteral("block");
    inhibit(Backend::Logind, call, std::move(done));
}

void DBusPowerAssertions::create(const std::string& type, int level, const std::string& name, Created done) {
    if (type != kAssertionNoDisplaySleep || level != kAssertionLevelOn) {
        done(std::nullopt);
        return;
    }
    const QString reason = QString::fromStdString(name);
    Taken taken = [this, done = std::move(done)](std::optional<Held> held) {
        if (!held) {
            CORV_LOG(dbus) << "no screensaver, portal, X server or logind inhibitor: the display is not kept awake";
            done(std::nullopt);
            return;
        }
        // Our own identifiers: a screensaver cookie may be 0, which callers read as "none".
        const std::uint32_t id = next_++;
        if (next_ == 0) next_ = 1;
        held_.emplace(id, std::move(*held));
        done(id);
    };
    // The screensaver first, then the portal, then the display server, then logind: the first
    // that grants holds it.
    inhibitScreenSaver(reason, [this, reason, taken](std::optional<Held> held) {
        if (held) return taken(std::move(held));
        inhibitPortal(reason, [this, reason, taken](std::optional<Held> held) {
            if (held) return taken(std::move(held));
            if (display_ && display_->hold()) {
                Held display;
                display.backend = Backend::Display;
                return taken(std::move(display));
            }
            inhibitLogind(reason, taken);
        });
    });
}

void DBusPowerAssertions::giveBack(const Held& held) {
    const QString name = held.connection;
    const auto thenClose = [this, name](const QDBusMessage&) { closeConnection(name); };
    switch (held.backend) {
        case Backend::ScreenSaver: {
            // Sent on the connection that took it: the screensaver only takes cookies back from there.
            QDBusMessage call =
                QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService, "UnInhibit");
            call << held.cookie;
            callAsync(QDBusConnection(name), context_, call, timeoutMs_, thenClose);
            break;
        }
        case Backend::Portal: {
            const QDBusMessage call = QDBusMessage::createMethodCall(
                kPortalService, held.requestPath, QStringLiteral("org.freedesktop.portal.Request"), "Close");
            callAsync(QDBusConnection(name), context_, call, timeoutMs_, thenClose);
            break;
        }
        case Backend::Logind: break;  // closing our copy of the descriptor (when `held` goes) ends the inhibitor
        case Backend::Display:
            if (display_) display_->release();
            break;
    }
}

void DBusPowerAssertions::release(std::uint32_t id) {
    const auto it = held_.find(id);
    if (it == held_.end()) return;
    giveBack(it->second);
    held_.erase(it);
}

std::string DBusPowerAssertions::backendOf(std::uint32_t id) const {
    const auto it = held_.find(id);
    if (it == held_.end()) return {};
    switch (it->second.backend) {
        case Backend::ScreenSaver: return "screensaver";
        case Backend::Portal: return "portal";
        case Backend::Logind: return "logind";
        case Backend::Display: return "x11";
    }
    return {};
}

}  // namespace corvella::platform
