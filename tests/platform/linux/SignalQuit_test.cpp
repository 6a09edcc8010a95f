#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/linux/SignalQuit.h"

using namespace corvella;

TEST(QuitOnSignals, ASignalQuitsOnceFromTheEventLoopThenTheOldHandlerIsBack) {
    static volatile sig_atomic_t oldHandlerCalls = 0;
    struct sigaction mine {};
    mine.sa_handler = [](int) { oldHandlerCalls = oldHandlerCalls + 1; };
    sigemptyset(&mine.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGTERM, &mine, &before), 0);
    {
        int quits = 0;
        platform::QuitOnSignals guard([&] { ++quits; });
        ASSERT_TRUE(guard.active());
        ::raise(SIGTERM);
        EXPECT_EQ(quits, 0);  // never from inside the handler
        QElapsedTimer t;
        t.start();
        while (quits == 0 && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(oldHandlerCalls, 0);
        ::raise(SIGTERM);  // a second one goes to the handler that was there before
        QCoreApplication::processEvents();
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(oldHandlerCalls, 1);
    }
    // A second guard can be made once the first is gone, and ends cleanly without a signal.
    {
        platform::QuitOnSignals again([] {});
        EXPECT_TRUE(again.active());
    }
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, mine.sa_handler);
    ::sigaction(SIGTERM, &before, nullptr);
}

// A signal given a task of its own runs it each time it comes, from the event loop, and does not
// quit; with the task taken away it quits again.
TEST(QuitOnSignals, ASignalGivenATaskRunsItInsteadOfQuitting) {
    struct sigaction ignoreHup {};
    ignoreHup.sa_handler = SIG_IGN;
    sigemptyset(&ignoreHup.sa_mask);
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGHUP, &ignoreHup, &before), 0);  // the handler put back after the quit
    int quits = 0, reloads = 0;
    platform::QuitOnSignals guard([&] { ++quits; }, {SIGHUP});
    ASSERT_TRUE(guard.active());
    guard.instead(SIGHUP, [&] { ++reloads; });
    auto settle = [](const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (!done() && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    ::raise(SIGHUP);
    EXPECT_EQ(reloads, 0);  // never from inside the handler
    settle([&] { return reloads == 1; });
    ::raise(SIGHUP);
    settle([&] { return reloads == 2; });
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(quits, 0);

    guard.instead(SIGHUP, nullptr);
    ::raise(SIGHUP);
    settle([&] { return quits == 1; });
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(reloads, 2);
    ::sigaction(SIGHUP, &before, nullptr);
}
