/*
 * Checks the order in which queued work, timers and notifications run, for the hand-driven test
 * dispatcher and for the one on Qt's event loop. The manual one moves only when its virtual clock
 * is advanced, so its whole log can be predicted. The Qt tests must pump processEvents themselves,
 * since queued callbacks wait for the loop, and they give up at a deadline so a lost callback
 * fails the test instead of hanging it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>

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
    // Passes 3, 4, 5 and 6 in one call. Work queued by the tick at 3 runs before the timer due at
    // 4, so the queue is drained between timers and not just at the end.
    d.advance(6.5);
    EXPECT_EQ(log, (std::vector<std::string>{"tick@3", "queued", "once", "tick@6", "queued"}));
    EXPECT_FALSE(once->isValid());
    EXPECT_DOUBLE_EQ(clock->now(), 6.5);
}

TEST(QtDispatch, AsyncAndOneShotRunOnTheEventLoopInOrder) {
    platform::QtDispatch d;
    std::vector<int> order;
    // Asked for first but due 10 ms later, so it should land behind both queued callbacks.
    d.after(0.01, [&] { order.push_back(3); });
    d.async([&] { order.push_back(1); });
    d.async([&] { order.push_back(2); });
    QElapsedTimer t;
    t.start();
    while (order.size() < 3 && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// What a worker wrote before handing back is what the main thread reads: the handoff is a real
// synchronisation (run under ThreadSanitizer by `make test-tsan`), in order, and on the main thread.
TEST(QtDispatch, BackgroundWorkHandsItsResultsBackInOrder) {
    platform::QtDispatch d;
    std::vector<std::string> results;
    std::vector<std::thread::id> ranOn;
    for (int i = 0; i < 3; ++i) {
        // The worker never touches results or ranOn; it only queues callbacks that do, so the
        // vectors need no lock. The index is copied because the loop moves on before the worker
        // may run.
        d.background([&d, &results, &ranOn, i] {
            auto text = std::make_shared<std::string>("result " + std::to_string(i));
            // A second hand-back after the first, from the same worker: the order holds.
            d.async([&results, &ranOn, text] {
                results.push_back(*text);
                ranOn.push_back(std::this_thread::get_id());
            });
            d.async([&results, i] { results.push_back("after " + std::to_string(i)); });
        });
    }
    QElapsedTimer t;
    t.start();
    while (results.size() < 6 && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(results.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        const auto result = std::find(results.begin(), results.end(), "result " + std::to_string(i));
        const auto after = std::find(results.begin(), results.end(), "after " + std::to_string(i));
        // Order is promised within one worker only; callbacks from different workers may
        // interleave.
        EXPECT_LT(result, after) << i;
    }
    for (const auto& id : ranOn) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(NotificationCenter, PostsByNameInOrderAndForgetsRemovedObservers) {
    platform::NotificationCenter nc;
    std::vector<int> calls;
    nc.addObserver("a", [&] { calls.push_back(1); });
    auto t = nc.addObserver("a", [&] { calls.push_back(2); });
    nc.addObserver("b", [&] { calls.push_back(9); });
    // The first post logs 1 and 2, the second only 1 because the other observer has been removed.
    // The observer of "b" would log 9 and must stay silent.
    nc.post("a");
    nc.removeObserver(t);
    nc.post("a");
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 1}));
}
