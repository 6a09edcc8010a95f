#pragma once
// Display-sleep assertions over D-Bus: org.freedesktop.ScreenSaver, else the desktop portal's
// Inhibit, else a logind idle inhibitor.
#include <functional>
#include <map>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QVariant>

#include "platform/PowerAssertions.h"

namespace corvella::platform {

// Each way holds the inhibition for as long as this process holds something that dies with it:
// the screensaver and the portal drop the inhibitions of a client whose bus connection closes, and
// logind drops an inhibitor when its file descriptor is closed, which the kernel does at exit. So
// a crash never leaves the display kept awake.
//
// Main thread only, after the QCoreApplication exists. Nothing waits: each way is tried in turn
// with asynchronous calls (each answered within `timeoutMs` or taken as a refusal), and `create`'s
// answer comes on the event loop (a type or level it does not support is refused at once). An
// inhibition granted after this object has gone is held until the process ends.
class DBusPowerAssertions : public PowerAssertions {
public:
    DBusPowerAssertions(QDBusConnection session = QDBusConnection::sessionBus(),
                        QDBusConnection system = QDBusConnection::systemBus(), int timeoutMs = 2000);
    ~DBusPowerAssertions() override;
    DBusPowerAssertions(const DBusPowerAssertions&) = delete;
    DBusPowerAssertions& operator=(const DBusPowerAssertions&) = delete;

    // Only the display-sleep type at the "on" level is supported; anything else is refused.
    void create(const std::string& type, int level, const std::string& name, Created done) override;
    void release(std::uint32_t id) override;

    // Which way an assertion was taken, for the record ("screensaver", "portal", "logind").
    std::string backendOf(std::uint32_t id) const;

private:
    enum class Backend { ScreenSaver, Portal, Logind };
    struct Held {
        Backend backend = Backend::ScreenSaver;
        std::uint32_t cookie = 0;        // screensaver
        QString requestPath;             // portal
        QDBusUnixFileDescriptor fd;      // logind
    };

    using Taken = std::function<void(std::optional<Held>)>;

    // Calls a method of a service that exists; `done` gets its one return value, or nullopt.
    void callForOneValue(const QDBusConnection& bus, const QDBusMessage& call,
                         std::function<void(std::optional<QVariant>)> done);
    void inhibitScreenSaver(const QString& reason, Taken done);
    void inhibitPortal(const QString& reason, Taken done);
    void inhibitLogind(const QString& reason, Taken done);

    QDBusConnection session_;
    QDBusConnection system_;
    int timeoutMs_;
    std::map<std::uint32_t, Held> held_;
    std::uint32_t next_ = 1;
    QObject* context_;  // parent of the pending calls; gone with us, so late answers are dropped
};

}  // namespace corvella::platform
