#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "doubles/ManualDispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/linux/QtDispatch.h"

using namespace corvella;

TEST(ManualDispatch, TimersFireInDueOrderAndDrainTheMainQueue) {
    auto clock = std::make_shared<fakes::VirtualClock>(0);
    fakes::ManualDispatch d(clock);
    std::vector<std::string> log;
    d.repeating(3, [&] {
        log.push_back("tick@" + std::to_string(static_cast<int>(clock->now())));
        d.async([&] { log.push_back("queued"); });
    });
    auto once = d.after(4, [&] { log.push_back("once"); });
    auto cancelled = d.after(5, [&] { log.push_back("never"); });
    cancelled->invalidate();
    d.advance(6.5);
    EXPECT_EQ(log, (std::vector<std::string>{"tick@3", "queued", "once", "tick@6", "queued"}));
    EXPECT_FALSE(once->isValid());
    EXPECT_DOUBLE_EQ(clock->now(), 6.5);
}

TEST(QtDispatch, AsyncAndOneShotRunOnTheEventLoopInOrder) {
    platform::QtDispatch d;
    std::vector<int> order;
    d.after(0.01, [&] { order.push_back(3); });
    d.async([&] { order.push_back(1); });
    d.async([&] { order.push_back(2); });
    QElapsedTimer t;
    t.start();
    while (order.size() < 3 && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(NotificationCenter, PostsByNameInOrderAndForgetsRemovedObservers) {
    platform::NotificationCenter nc;
    std::vector<int> calls;
    nc.addObserver("a", [&] { calls.push_back(1); });
    auto t = nc.addObserver("a", [&] { calls.push_back(2); });
    nc.addObserver("b", [&] { calls.push_back(9); });
    nc.post("a");
    nc.removeObserver(t);
    nc.post("a");
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}
