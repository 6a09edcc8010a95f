#pragma once
// Main queue, delayed work, timers and the background pool: the program's only way to schedule.
#include <functional>
#include <memory>

namespace corvella::platform {

// A scheduled one-shot or repeating task. Main thread only.
class Timer {
public:
    virtual ~Timer() = default;
    // Stops the timer; its task never runs again. Safe to call more than once.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;
};

class Dispatch {
public:
    virtual ~Dispatch() = default;
    // Queues a task on the main thread, after every task queued before it. Callable from any thread.
    virtual void async(std::function<void()> task) = 0;
    // Runs the task once on the main thread after `seconds`. Main thread only.
    virtual std::shared_ptr<Timer> after(double seconds, std::function<void()> task) = 0;
    // Runs the task on the main thread every `seconds` until invalidated. Main thread only.
    virtual std::shared_ptr<Timer> repeating(double seconds, std::function<void()> task) = 0;
    // Runs the task on a worker thread; it hands results back with `async`. Callable from any thread.
    virtual void background(std::function<void()> task) = 0;
};

}  // namespace corvella::platform
