#include "platform/linux/QtDispatch.h"

#include <chrono>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace corvella::platform {

namespace {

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

QtDispatch::QtDispatch() : context_(new QObject), pool_(new QThreadPool) {
    pool_->setMaxThreadCount(2);
}

QtDispatch::~QtDispatch() {
    pool_->waitForDone();
    delete pool_;
    delete context_;
}

void QtDispatch::async(std::function<void()> task) {
    QMetaObject::invokeMethod(context_, std::move(task), Qt::QueuedConnection);
}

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
