#pragma once
// Asynchronous D-Bus calls whose answers come back on the event loop of a context object's thread.
#include <functional>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>

class QObject;

namespace corvella::platform {

// Sends `message` and calls `done` with the reply, or with the error message (a timeout after
// `timeoutMs`, no bus), on the event loop of `context`'s thread, never before this returns.
// Nothing is called once `context` is gone.
void callAsync(const QDBusConnection& connection, QObject* context, const QDBusMessage& message, int timeoutMs,
               std::function<void(const QDBusMessage& reply)> done);

// Calls `done(true)` when `service` has an owner on the bus or can be activated, `done(false)`
// otherwise (also without a bus); asks the bus itself, so it never waits for the service.
void whenServiceKnown(const QDBusConnection& connection, QObject* context, const QString& service, int timeoutMs,
                      std::function<void(bool known)> done);

}  // namespace corvella::platform
