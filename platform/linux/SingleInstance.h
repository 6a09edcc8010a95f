#pragma once
// One copy of the program per session with a display: the first to take the application's name on
// the session bus runs; a later one asks it to open its dashboard (or its history window) and ends.
#include <functional>
#include <memory>

#include <QDBusConnection>

#include "platform/AppId.h"

class QObject;

namespace corvella::platform {

// The application's id: its well-known name on the session bus. (The exported interface's name,
// the same text, is spelt out in SingleInstance.cpp, where Qt's class info wants a literal.)
inline constexpr const char* kApplicationId = kAppId;
// Where the running copy answers: org.corvella.Corvella.ShowDashboard() and ShowHistory() on this
// object.
inline constexpr const char* kApplicationPath = "/org/corvella/Corvella";

// Main thread only, after the QCoreApplication exists.
class SingleInstance {
public:
    enum class Claim {
        First,    // the name is ours: this copy runs and answers the others
        Running,  // another copy holds the name
        NoBus,    // no session bus: nothing to coordinate with, so this copy just runs
    };

    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus());
    // Gives the name back (it also goes with the bus connection when the process ends).
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Takes the name, exporting `showDashboard` and `showHistory` for the copies that come later;
    // they run on the main thread's event loop. Asks only the bus itself, which answers at once.
    Claim claim(std::function<void()> showDashboard, std::function<void()> showHistory = {});
    // Takes the name again on `bus`, with the same answer for later copies, after the bus closed
    // the connection that held it (the name went with it). Running when another copy took it in
    // between; NoBus when this copy never held it.
    Claim reclaim(QDBusConnection bus);
    // Asks the copy holding the name to open its dashboard, running the event loop until it
    // answers or `timeoutMs` has passed. False when it did not answer.
    bool askRunningToShowDashboard(int timeoutMs = 2000);
    // The same for the history window.
    bool askRunningToShowHistory(int timeoutMs = 2000);

private:
    Claim take();
    bool askRunning(const char* method, int timeoutMs);

    QDBusConnection bus_;
    std::unique_ptr<QObject> exported_;
    bool owned_ = false;
};

}  // namespace corvella::platform
