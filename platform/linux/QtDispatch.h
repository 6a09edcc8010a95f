#pragma once
// The main queue is the Qt event loop of the main thread; background work goes to two workers.
#include <memory>

#include "platform/Clock.h"
#include "platform/Dispatch.h"

class QObject;

namespace corvella::platform {

class QtDispatch : public Dispatch {
public:
    // Must be made on the main thread after the QCoreApplication exists.
    QtDispatch();
    ~QtDispatch() override;

    void async(std::function<void()> task) override;
    std::shared_ptr<Timer> after(double seconds, std::function<void()> task) override;
    std::shared_ptr<Timer> repeating(double seconds, std::function<void()> task) override;
    void background(std::function<void()> task) override;

private:
    class Workers;
    QObject* context_;
    std::unique_ptr<Workers> workers_;
};

// now(): std::chrono::system_clock; steady(): std::chrono::steady_clock (CLOCK_MONOTONIC).
class SystemClock : public Clock {
public:
    double now() const override;
    double steady() const override;
};

}  // namespace corvella::platform
