#pragma once
// Turns the host's thermal state into a change notification: polls it and posts
// kThermalStateDidChange on the notification centre when, and only when, it changes.
#include <memory>

namespace corvella::platform {

class Dispatch;
class Host;
class NotificationCenter;
class Timer;

// Main thread only: start, stop, poll and destruction; the notification is posted on the main
// thread. Each reading runs on the background pool (sensor files can be slow to answer) and comes
// back through Dispatch::async; a reading still out when the next tick comes skips that tick.
class ThermalWatcher {
public:
    static constexpr double kPollSeconds = 2.0;
    // No timer of its own: the owner calls poll() on a timer it has anyway (the program's cycle),
    // so that one wake-up does both.
    static constexpr double kPolledByOwner = 0.0;

    ThermalWatcher(std::shared_ptr<Host> host, std::shared_ptr<Dispatch> dispatch,
                   std::shared_ptr<NotificationCenter> notifications, double pollSeconds = kPollSeconds);
    ~ThermalWatcher();
    ThermalWatcher(const ThermalWatcher&) = delete;
    ThermalWatcher& operator=(const ThermalWatcher&) = delete;

    // Takes a first reading as the baseline (it posts nothing) and starts polling every
    // `pollSeconds` (none with kPolledByOwner). Calling it again while running does nothing.
    void start();
    // Stops polling; a reading still out is dropped. Safe to call more than once.
    void stop();
    // The last state read (0 until the first reading is back).
    int state() const;
    // Takes a reading now, unless one is still out; nothing while stopped.
    void poll();

private:
    struct Shared;

    std::shared_ptr<Host> host_;
    std::shared_ptr<Dispatch> dispatch_;
    double pollSeconds_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Timer> timer_;
};

}  // namespace corvella::platform
