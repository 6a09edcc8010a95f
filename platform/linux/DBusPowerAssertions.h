#pragma once
// Display-sleep assertions over D-Bus: org.freedesktop.ScreenSaver, else the desktop portal's
// Inhibit, else a logind idle inhibitor.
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
// Main thread only. `create` waits for each answer (at most `timeoutMs` per call): the caller must
// know at once whether the display is kept awake. `release` does not wait.
class DBusPowerAssertions : public PowerAssertions {
public:
    DBusPowerAssertions(QDBusConnection session = QDBusConnection::sessionBus(),
                        QDBusConnection system = QDBusConnection::systemBus(), int timeoutMs = 2000);
    ~DBusPowerAssertions() override;
    DBusPowerAssertions(const DBusPowerAssertions&) = delete;
    DBusPowerAssertions& operator=(const DBusPowerAssertions&) = delete;

    // Only the display-sleep type at the "on" level is supported; anything else is refused.
    std::optional<std::uint32_t> create(const std::string& type, int level, const std::string& name) override;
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

    bool serviceExists(QDBusConnection& bus, const QString& name) const;
    // Calls a method of a service that exists and waits for its one return value.
    std::optional<QVariant> callForOneValue(QDBusConnection& bus, const QDBusMessage& call) const;
    std::optional<Held> inhibitScreenSaver(const QString& reason);
    std::optional<Held> inhibitPortal(const QString& reason);
    std::optional<Held> inhibitLogind(const QString& reason);

    QDBusConnection session_;
    QDBusConnection system_;
    int timeoutMs_;
    std::map<std::uint32_t, Held> held_;
    std::uint32_t next_ = 1;
};

}  // namespace corvella::platform
