#include "platform/linux/QtDispatch.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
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
        QEvent* wake = nullptr;
        {
            // The event too is made under the lock, which the main thread takes before it looks
            // at the event: what the worker wrote into it is ordered by a lock the sanitizer sees.
            const std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
            wake = new QEvent(runNext());
        }
        QCoreApplication::postEvent(this, wake);
    }

protected:
    bool event(QEvent* e) override {
        bool ours = false;
        std::function<void()> task;
        {
            const std::lock_guard lock(mutex_);
            ours = e->type() == runNext();
            if (ours && !tasks_.empty()) {
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
        }
        if (!ours) return QObject::event(e);
        if (task) task();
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
    QtTimer(QObject* parent, double seconds, bool repeats, std::function<void()> task) : timer_(new QTimer(parent)) {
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

// The background workers: at most two threads, each started when work finds no idle one, then
// kept. A task is queued under the lock and the lock released before a worker is woken, so the
// worker takes it without waiting for its waker: one wake-up per task (Qt's thread pool, which
// wakes its thread still holding its lock, cost three for each of the cycle's sensor readings).
class QtDispatch::Workers {
public:
    ~Workers() {
        {
            const std::lock_guard lock(state_->mutex);
            state_->stopping = true;
        }
        state_->ready.notify_all();
        // What is queued still runs. A task that drops the last reference to the dispatch ends it
        // on a worker, which cannot wait for itself: that one finishes on its own, holding the
        // state it shares.
        for (std::thread& t : threads_) {
            if (t.get_id() == std::this_thread::get_id()) {
                t.detach();
            } else {
                t.join();
            }
        }
    }

    void start(std::function<void()> task) {
        bool wake = false;
        {
            const std::lock_guard lock(state_->mutex);
            state_->tasks.push_back(std::move(task));
            if (state_->idle >= state_->tasks.size()) {
                wake = true;
            } else if (threads_.size() < kMaxThreads && !state_->stopping) {
                threads_.emplace_back([state = state_] { run(*state); });
            }
        }
        if (wake) state_->ready.notify_one();
    }

private:
    static constexpr std::size_t kMaxThreads = 2;

    struct State {
        std::mutex mutex;
        std::condition_variable ready;
        std::deque<std::function<void()>> tasks;
        std::size_t idle = 0;  // workers waiting for a task (a woken one counts until it takes it)
        bool stopping = false;
    };

    static void run(State& state) {
        ::pthread_setname_np(::pthread_self(), "Worker");
        std::unique_lock lock(state.mutex);
        for (;;) {
            ++state.idle;
            state.ready.wait(lock, [&state] { return state.stopping || !state.tasks.empty(); });
            --state.idle;
            if (state.tasks.empty()) return;  // stopping, and nothing left to do
            std::function<void()> task = std::move(state.tasks.front());
            state.tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;  // what it holds goes before the next wait
            lock.lock();
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::thread> threads_;  // under the state's lock; no more are added once stopping
};

QtDispatch::QtDispatch() : context_(new MainQueue), workers_(std::make_unique<Workers>()) {}

QtDispatch::~QtDispatch() {
    workers_.reset();
    delete context_;
}

void QtDispatch::async(std::function<void()> task) { static_cast<MainQueue*>(context_)->push(std::move(task)); }

std::shared_ptr<Timer> QtDispatch::after(double seconds, std::function<void()> task) {
    return std::make_shared<QtTimer>(context_, seconds, false, std::move(task));
}

std::shared_ptr<Timer> QtDispatch::repeating(double seconds, std::function<void()> task) {
    return std::make_shared<QtTimer>(context_, seconds, true, std::move(task));
}

void QtDispatch::background(std::function<void()> task) { workers_->start(std::move(task)); }

double SystemClock::now() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::steady() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace corvella::platform
