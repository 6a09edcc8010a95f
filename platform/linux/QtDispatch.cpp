#include "platform/linux/QtDispatch.h"

#include <chrono>
#include <deque>
#include <mutex>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace corvella::platform {

namespace {

// The main queue. A task crosses from its thread to the main thread under this queue's own lock;
// Qt's event only wakes the main thread to run the next one. Qt's event queue alone would order
// them just as well, but its lock lives inside libQt6Core, where ThreadSanitizer cannot see it:
// what a worker wrote before queuing a task would look unsynchronised to the task.
class MainQueue : public QObject {
public:
    void push(std::function<void()> task) {
        {
            const std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        QCoreApplication::postEvent(this, new QEvent(runNext()));
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() != runNext()) return QObject::event(e);
        std::function<void()> task;
        {
            const std::lock_guard lock(mutex_);
            if (tasks_.empty()) return true;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        return true;
    }

private:
    static QEvent::Type runNext() {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;  // one posted event for each
};

// Like a run-loop timer, a scheduled timer lives until it fires (one-shot) or is invalidated;
// the handle only observes it, so fire-and-forget callers need not keep it.
class QtTimer : public Timer {
public:
    QtTimer(QObject* parent, double seconds, bool repeats, std::function<void()> task)
        : timer_(new QTimer(parent)) {
        timer_->setTimerType(Qt::PreciseTimer);
        timer_->setSingleShot(!repeats);
        timer_->setInterval(std::chrono::milliseconds(static_cast<long long>(seconds * 1000.0)));
        QTimer* t = timer_.data();
        QObject::connect(t, &QTimer::timeout, t, [t, task = std::move(task)] {
            if (t->isSingleShot()) t->deleteLater();
            task();
        });
        t->start();
    }
    void invalidate() override {
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
            timer_.clear();
        }
    }
    bool isValid() const override { return timer_ && timer_->isActive(); }

private:
    QPointer<QTimer> timer_;
};

}  // namespace

QtDispatch::QtDispatch() : context_(new MainQueue), pool_(new QThreadPool) {
    pool_->setMaxThreadCount(2);
}

QtDispatch::~QtDispatch() {
    pool_->waitForDone();
    delete pool_;
    delete context_;
}

void QtDispatch::async(std::function<void()> task) { static_cast<MainQueue*>(context_)->push(std::move(task)); }

std::shared_ptr<Timer> QtDispatch::after(double seconds, std::function<void()> task) {
    return std::make_shared<QtTimer>(context_, seconds, false, std::move(task));
}

std::shared_ptr<Timer> QtDispatch::repeating(double seconds, std::function<void()> task) {
    return std::make_shared<QtTimer>(context_, seconds, true, std::move(task));
}

void QtDispatch::background(std::function<void()> task) {
    pool_->start(std::move(task));
}

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::steady() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace corvella::platform
