/*
 * Queues tasks and timers and runs them on the thread that calls the run methods. Each timer's
 * state is shared between the list here and the handle given to the caller, so invalidate() only
 * clears a flag, which advance() checks before it picks the next timer. The mutex covers the two
 * task queues but not the timers, so timers must be scheduled, cancelled and advanced from one
 * thread.
 */
#include "doubles/ManualDispatch.h"

#include <algorithm>

namespace corvella::fakes {

struct ManualDispatch::TimerState {
    double due = 0;
    double interval = 0;  // 0: one-shot
    // Breaks ties between equal due times: the lower number runs first.
    std::uint64_t seq = 0;
    bool valid = true;
    std::function<void()> task;
};

class ManualDispatch::TimerHandle : public platform::Timer {
public:
    explicit TimerHandle(std::shared_ptr<TimerState> s) : state_(std::move(s)) {}
    void invalidate() override { state_->valid = false; }
    bool isValid() const override { return state_->valid; }

private:
    std::shared_ptr<TimerState> state_;
};

ManualDispatch::ManualDispatch(std::shared_ptr<VirtualClock> clock) : clock_(std::move(clock)) {}

void ManualDispatch::async(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    main_.push_back(std::move(task));
}

std::shared_ptr<platform::Timer> ManualDispatch::after(double seconds, std::function<void()> task) {
    return schedule(seconds, 0, std::move(task));
}

std::shared_ptr<platform::Timer> ManualDispatch::repeating(double seconds, std::function<void()> task) {
    // An interval of 0 would mark the timer as one-shot, so zero or less becomes a millisecond.
    // The first firing still uses the delay as given.
    return schedule(seconds, seconds > 0 ? seconds : 0.001, std::move(task));
}

std::shared_ptr<platform::Timer> ManualDispatch::schedule(double seconds, double interval, std::function<void()> task) {
    auto state = std::make_shared<TimerState>();
    state->due = clock_->now() + std::max(0.0, seconds);
    state->interval = interval;
    state->seq = nextSeq_++;
    state->task = std::move(task);
    timers_.push_back(state);
    return std::make_shared<TimerHandle>(state);
}

void ManualDispatch::background(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    background_.push_back(std::move(task));
}

void ManualDispatch::runMain() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (main_.empty()) return;
            task = std::move(main_.front());
            main_.pop_front();
        }
        // Runs with the mutex released, because a task may call async(), which takes the same
        // lock.
        task();
    }
}

void ManualDispatch::runBackground() {
    std::deque<std::function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        // Takes the whole batch at once; background tasks queued while it runs wait for the next
        // call.
        tasks.swap(background_);
    }
    for (auto& t : tasks) t();
}

void ManualDispatch::advance(double seconds) {
    const double target = clock_->now() + std::max(0.0, seconds);
    runMain();
    for (;;) {
        std::erase_if(timers_, [](const auto& t) { return !t->valid; });
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const auto& a, const auto& b) {
            return a->due != b->due ? a->due < b->due : a->seq < b->seq;
        });
        if (next == timers_.end() || (*next)->due > target) break;
        // Holds its own reference, since the task may schedule a timer and so reallocate the list
        // under the iterator.
        auto timer = *next;
        clock_->set(std::max(clock_->now(), timer->due));
        // Rearmed before the task runs, with a fresh number. With repeating(2) and then after(4),
        // the one-shot goes first at second 4, as the repeat was renumbered at second 2.
        // advance(5) fires the repeat at 2 and 4, and leaves it due at 6.
        if (timer->interval > 0) {
            timer->due += timer->interval;
            timer->seq = nextSeq_++;
        } else {
            timer->valid = false;
        }
        auto task = timer->task;  // the task may invalidate its own timer
        task();
        runMain();
    }
    clock_->set(target);
    runMain();
}

std::size_t ManualDispatch::pendingMain() const {
    std::lock_guard lock(mutex_);
    return main_.size();
}

std::size_t ManualDispatch::pendingBackground() const {
    std::lock_guard lock(mutex_);
    return background_.size();
}

std::size_t ManualDispatch::activeTimers() const {
    return static_cast<std::size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const auto& t) { return t->valid; }));
}

}  // namespace corvella::fakes
