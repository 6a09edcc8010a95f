/*
 * Sends D-Bus calls without blocking and hands each outcome, errors included, to a callback
 * through the event loop. whenServiceKnown is built on callAsync and chains two questions to the
 * bus daemon. Both are tied to the context object, so deleting it ends the chain without a
 * callback.
 */
#include "platform/linux/DBusCalls.h"

#include <QDBusPendingCallWatcher>
#include <QObject>
#include <QStringList>

namespace corvella::platform {

namespace {
const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");
}  // namespace

void callAsync(const QDBusConnection& connection, QObject* context, const QDBusMessage& message, int timeoutMs,
               std::function<void(const QDBusMessage& reply)> done) {
    if (!connection.isConnected()) {
        // No bus gives no pending call to watch; the error comes through the event loop all the same.
        const QDBusMessage error = message.createErrorReply(QDBusError::Disconnected, QStringLiteral("no bus"));
        // Queued on the context, so the event is dropped if the context is deleted first.
        QMetaObject::invokeMethod(
            context, [error, done = std::move(done)] { done(error); }, Qt::QueuedConnection);
        return;
    }
    // As a child of the context the watcher is deleted with it, and the callback is then never
    // run.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(message, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [done = std::move(done)](QDBusPendingCallWatcher* w) {
                         // Deferred, because this runs inside the watcher's own signal and its
                         // reply is still read below.
                         w->deleteLater();
                         done(w->reply());
                     });
}

// Each question has its own time-out, so the answer may take up to twice timeoutMs.
void whenServiceKnown(const QDBusConnection& connection, QObject* context, const QString& service, int timeoutMs,
                      std::function<void(bool known)> done) {
    QDBusMessage hasOwner = QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, "NameHasOwner");
    hasOwner << service;
    callAsync(connection, context, hasOwner, timeoutMs,
              [connection, context, service, timeoutMs, done = std::move(done)](const QDBusMessage& reply) {
                  // An error or a time-out here counts as "no owner" and leads on to the second
                  // question.
                  if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                      reply.arguments().first().toBool()) {
                      done(true);
                      return;
                  }
                  const QDBusMessage list =
                      QDBusMessage::createMethodCall(kBusService, kBusPath, kBusInterface, "ListActivatableNames");
                  callAsync(connection, context, list, timeoutMs, [service, done](const QDBusMessage& names) {
                      done(names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
                           names.arguments().first().toStringList().contains(service));
                  });
              });
}

}  // namespace corvella::platform
