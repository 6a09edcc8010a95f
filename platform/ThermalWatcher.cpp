/*
 * Polls the host's thermal state on a background worker and posts kThermalStateDidChange when a
 * reading differs from the one before. Each reading returns to the main thread through async, and
 * the worker itself never touches the fields of Shared. Stopping swaps in a new Shared, so a late
 * reading finds its weak pointer expired.
 */
#include "platform/ThermalWatcher.h"

#include "platform/Dispatch.h"
#include "platform/Host.h"
#include "platform/NotificationCenter.h"

namespace corvella::platform {

// What the main-thread half of a reading needs; readings hold it weakly so that a watcher
// destroyed while one is out is simply not told.
struct ThermalWatcher::Shared {
    std::shared_ptr<NotificationCenter> notifications;
    int state = 0;
    bool haveBaseline = false;
    bool readingOut = false;
    bool running = false;
};

ThermalWatcher::ThermalWatcher(std::shared_ptr<Host> host, std::shared_ptr<Dispatch> dispatch,
                               std::shared_ptr<NotificationCenter> notifications, double pollSeconds)
    : host_(std::move(host)),
      dispatch_(std::move(dispatch)),
      pollSeconds_(pollSeconds),
      shared_(std::make_shared<Shared>()) {
    shared_->notifications = std::move(notifications);
}

ThermalWatcher::~ThermalWatcher() { stop(); }

void ThermalWatcher::start() {
    if (shared_->running) return;
    shared_->running = true;
    shared_->haveBaseline = false;
    poll();
    // With an interval of zero or less there is no timer, just the single reading above.
    if (pollSeconds_ > 0) timer_ = dispatch_->repeating(pollSeconds_, [this] { poll(); });
}

void ThermalWatcher::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    shared_->running = false;
    // A reading still out must not post: hand the next one a fresh state record.
    const auto notifications = shared_->notifications;
    const int last = shared_->state;
    shared_ = std::make_shared<Shared>();
    shared_->notifications = notifications;
    // Carried over so that state() still answers the last reading after a stop.
    shared_->state = last;
}

int ThermalWatcher::state() const { return shared_->state; }

void ThermalWatcher::poll() {
    // One reading at a time: ticks that come while slow sensors are still being read are skipped,
    // not queued.
    if (!shared_->running || shared_->readingOut) return;
    shared_->readingOut = true;
    std::weak_ptr<Shared> weak = shared_;
    std::weak_ptr<Dispatch> weakDispatch = dispatch_;
    dispatch_->background([host = host_, weakDispatch, weak] {
        const int reading = host->readThermalState();
        const auto dispatch = weakDispatch.lock();
        if (!dispatch) return;
        dispatch->async([weak, reading] {
            const auto shared = weak.lock();
            if (!shared) return;
            shared->readingOut = false;
            // The first reading after a start only sets the baseline: readings 2, 2, 3 post once,
            // at the 3.
            const bool changed = shared->haveBaseline && reading != shared->state;
            shared->state = reading;
            shared->haveBaseline = true;
            if (changed) shared->notifications->post(kThermalStateDidChange);
        });
    });
}

}  // namespace corvella::platform
