/*
 * Listens for the local signal that ends a bus connection and replaces the connection when it
 * comes. A loss starts a round of attempts, driven by a single-shot timer until one succeeds; the
 * new connection is then watched in turn and announced to listeners.
 */
#include "platform/linux/SessionBusKeeper.h"

#include <algorithm>
#include <cstdio>

#include <QDBusError>
#include <QTimer>

#include "platform/Log.h"

namespace corvella::platform {

namespace {
// libdbus tells a client that its connection ended with this local signal (the D-Bus
// specification, "org.freedesktop.DBus.Local"); it never crosses the bus.
const QString kLocalPath = QStringLiteral("/org/freedesktop/DBus/Local");
const QString kLocalInterface = QStringLiteral("org.freedesktop.DBus.Local");
// While the bus is away: a first try at once, then later each time, up to this.
constexpr int kMaxRetryMs = 30000;
constexpr int kFirstRetryMs = 250;
}  // namespace

SessionBusKeeper::SessionBusKeeper(QDBusConnection bus, Connector connect)
    : bus_(std::move(bus)), connect_(std::move(connect)), retry_(new QTimer(this)) {
    if (!connect_) {
        connect_ = [](const QString& name) { return QDBusConnection::connectToBus(QDBusConnection::SessionBus, name); };
    }
    retry_->setSingleShot(true);
    QObject::connect(retry_, &QTimer::timeout, this, [this] { tryConnect(); });
    if (bus_.isConnected()) watch();
}

SessionBusKeeper::~SessionBusKeeper() {
    // The connection may live on after the keeper, so the slot is detached. Only a connection
    // opened here is closed; the one passed in is not.
    bus_.disconnect(QString(), kLocalPath, kLocalInterface, QStringLiteral("Disconnected"), this, SLOT(lost()));
    if (!ownName_.isEmpty()) QDBusConnection::disconnectFromBus(ownName_);
}

void SessionBusKeeper::watch() {
    if (!bus_.connect(QString(), kLocalPath, kLocalInterface, QStringLiteral("Disconnected"), this, SLOT(lost()))) {
        CORV_LOG(dbus) << "cannot watch the session bus connection:" << bus_.lastError().message();
    }
}

void SessionBusKeeper::lost() {
    // A pending retry means this loss is already counted, and starting over would reset the delay.
    if (retry_->isActive()) return;  // already on it
    ++losses_;
    std::fprintf(stderr, "corvella: lost the session bus connection; putting the panel item and the application "
                         "name back on a new one\n");
    attempt_ = 0;
    tryConnect();
}

void SessionBusKeeper::tryConnect() {
    // Qt returns the existing connection for a name already in use, so each try needs a new one:
    // the second loss starts with corvella-session-2-1.
    const QString name = QStringLiteral("corvella-session-%1-%2").arg(losses_).arg(++attempt_);
    QDBusConnection fresh = connect_(name);
    if (!fresh.isConnected()) {
        QDBusConnection::disconnectFromBus(name);
        // attempt_ is already 1 here, so the delays run 500, 1000, 2000 ms and so on to 16000,
        // then stay at 30000. Limiting the shift to 7 keeps it from overflowing however long the
        // bus is away.
        const int delay = std::min(kMaxRetryMs, kFirstRetryMs << std::min(attempt_, 7));
        CORV_LOG(dbus) << "no session bus yet; trying again in" << delay << "ms";
        retry_->start(delay);
        return;
    }
    const QString previous = ownName_;
    bus_ = fresh;
    ownName_ = name;
    watch();
    emit reconnected(bus_);
    // Closed only after the signal, so directly connected listeners can still detach from the old
    // connection.
    if (!previous.isEmpty()) QDBusConnection::disconnectFromBus(previous);
}

}  // namespace corvella::platform
