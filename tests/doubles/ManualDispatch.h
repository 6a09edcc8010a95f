#pragma once
// A dispatcher on a virtual clock: nothing runs until the test says so. `advance(s)` moves the
// clock and runs what falls due, in order, draining the main queue after each task.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Clock.h"
#include "platform/Dispatch.h"

namespace corvella::fakes {

// Both clocks in one: set() moves the date and the steady clock together, as time passing does;
// jumpWallClock() moves the date alone, as setting the system time does.
class VirtualClock : public platform::Clock {
public:
    explicit VirtualClock(double start = 1'000'000.0) : now_(start), steady_(start) {}
    double now() const override { return now_; }
    double steady() const override { return steady_; }
    void set(double t) {
        steady_ += t - now_;
        now_ = t;
    }
    void jumpWallClock(double seconds) { now_ += seconds; }

private:
    double now_;
    double steady_;
};

class ManualDispatch : public platform::Dispatch {
public:
    explicit ManualDispatch(std::shared_ptr<VirtualClock> clock);

    void async(std::function<void()> task) override;
    std::shared_ptr<platform::Timer> after(double seconds, std::function<void()> task) override;
    std::shared_ptr<platform::Timer> repeating(double seconds, std::function<void()> task) override;
    void background(std::function<void()> task) override;

    // Runs queued main-thread tasks, including those they queue, until none is left.
    void runMain();
    // Runs queued background tasks on the calling thread, then nothing else.
    void runBackground();
    // Moves the clock forward, firing timers as they fall due, and drains the main queue.
    void advance(double seconds);

    std::size_t pendingMain() const;
    std::size_t pendingBackground() const;
    std::size_t activeTimers() const;

private:
    struct TimerState;
    class TimerHandle;
    std::shared_ptr<platform::Timer> schedule(double seconds, double interval, std::function<void()> task);

    std::shared_ptr<VirtualClock> clock_;
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> main_;
    std::deque<std::function<void()>> background_;
    std::vector<std::shared_ptr<TimerState>> timers_;
    std::uint64_t nextSeq_ = 0;
};

}  // namespace corvella::fakes
