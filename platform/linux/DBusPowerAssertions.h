#pragma once
// Display-sleep assertions: org.freedesktop.ScreenSaver, else the desktop portal's Inhibit (both
// over D-Bus), else the display server's own (X11), else a logind idle inhibitor.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QString>
#include <QVariant>

#include "platform/PowerAssertions.h"
#include "platform/linux/X11KeepAwake.h"

namespace corvella::platform {

// The display server's own way comes before logind: a logind idle inhibitor only stops logind's
// own idle action, and on a plain X session nothing consults it; the X server blanks the screen
// and powers the monitor down by its own timers all the same. So on X11 without a screensaver
// service or portal, the X server is asked (X11KeepAwake); logind is the last resort elsewhere.
//
// Each way holds the inhibition for as long as this process holds something that dies with it:
// the screensaver and the portal drop the inhibitions of a client whose bus connection closes,
// logind drops an inhibitor when its file descriptor is closed, which the kernel does at exit, and
// the X server ends a suspension of its screen saver when the client's connection closes. So a
// crash never leaves the screen saver held off; only the X server's DPMS, which a release switches
// on again, stays off after a crash that skipped the release.
//
// Main thread only, after the QCoreApplication exists. Nothing waits: each way is tried in turn
// with asynchronous calls, and `create`'s answer comes on the event loop (a type or level it does
// not support is refused at once). A way that has not answered within `timeoutMs` counts as a
// refusal for the caller, but its call stays open: a grant that comes later, or one for a caller
// that has gone, is given back as soon as it arrives (UnInhibit with its cookie, Close on the
// portal's request, the logind descriptor closed). Each call to the screensaver or the portal has
// a session connection of its own, which lives as long as what the call holds: when no answer can
// come any more (none within `lateAnswerMs`, or this object goes), that connection is closed, and
// with it anything the service may still hold for it.
class DBusPowerAssertions : public PowerAssertions {
public:
    // Opens a new connection to the session bus under the given connection name.
    using BusOpener = std::function<QDBusConnection(const QString& name)>;
    // The session bus of the environment.
    static BusOpener sessionBus();
    // The bus at `address` (tests: a bus that does not exist).
    static BusOpener busAt(const QString& address);

    // `display`: the display server's own way (tests: a stand-in, or none).
    explicit DBusPowerAssertions(BusOpener session = sessionBus(),
                                 QDBusConnection system = QDBusConnection::systemBus(), int timeoutMs = 2000,
                                 int lateAnswerMs = 60000,
                                 std::shared_ptr<DisplayKeeper> display = X11KeepAwake::ofThisProgram());
    ~DBusPowerAssertions() override;
    DBusPowerAssertions(const DBusPowerAssertions&) = delete;
    DBusPowerAssertions& operator=(const DBusPowerAssertions&) = delete;

    // Only the display-sleep type at the "on" level is supported; anything else is refused.
    void create(const std::string& type, int level, const std::string& name, Created done) override;
    void release(std::uint32_t id) override;

    // Which way an assertion was taken, for the record ("screensaver", "portal", "x11", "logind").
    std::string backendOf(std::uint32_t id) const;

private:
    enum class Backend { ScreenSaver, Portal, Display, Logind };
    struct Held {
        Backend backend = Backend::ScreenSaver;
        QString connection;          // screensaver and portal: the call's own connection
        std::uint32_t cookie = 0;    // screensaver
        QString requestPath;         // portal
        QDBusUnixFileDescriptor fd;  // logind
    };

    using Taken = std::function<void(std::optional<Held>)>;

    // Asks `backend` for an inhibition with `call`; `done` gets it, or nullopt when the service is
    // missing, refuses, or has not answered within the time-out.
    void inhibit(Backend backend, const QDBusMessage& call, Taken done);
    void inhibitScreenSaver(const QString& reason, Taken done);
    void inhibitPortal(const QString& reason, Taken done);
    void inhibitLogind(const QString& reason, Taken done);
    // What a reply grants, if anything.
    static std::optional<Held> heldFrom(Backend backend, const QString& connection, const QDBusMessage& reply);
    // Gives an inhibition back, then closes its connection.
    void giveBack(const Held& held);
    void closeConnection(const QString& name);

    BusOpener openSession_;
    QDBusConnection system_;
    int timeoutMs_;
    int lateAnswerMs_;
    std::shared_ptr<DisplayKeeper> display_;
    std::map<std::uint32_t, Held> held_;
    std::set<QString> connections_;  // the session connections still open
    std::uint32_t next_ = 1;
    QObject* context_;  // parent of the pending calls; gone with us, when our connections close
};

}  // namespace corvella::platform
