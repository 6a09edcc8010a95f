#include <gtest/gtest.h>

#include "doubles/FakeHost.h"
#include "doubles/ManualDispatch.h"
#include "platform/NotificationCenter.h"
#include "platform/ThermalWatcher.h"

using namespace corvella;

class ThermalWatcherTest : public ::testing::Test {
protected:
    ThermalWatcherTest() {
        notifications->addObserver(platform::kThermalStateDidChange, [this] { posts.push_back(watcher->state()); });
    }
    // One poll period: the timer fires, the reading runs on the pool and comes back.
    void tick(double seconds = platform::ThermalWatcher::kPollSeconds) {
        dispatch->advance(seconds);
        dispatch->runBackground();
        dispatch->runMain();
    }

    std::shared_ptr<fakes::VirtualClock> clock = std::make_shared<fakes::VirtualClock>(0);
    std::shared_ptr<fakes::ManualDispatch> dispatch = std::make_shared<fakes::ManualDispatch>(clock);
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<platform::NotificationCenter> notifications = std::make_shared<platform::NotificationCenter>();
    std::unique_ptr<platform::ThermalWatcher> watcher =
        std::make_unique<platform::ThermalWatcher>(host, dispatch, notifications);
    std::vector<int> posts;
};

TEST_F(ThermalWatcherTest, PostsOnlyWhenTheStateChanges) {
    host->thermal = 1;
    watcher->start();
    tick(0);
    EXPECT_EQ(watcher->state(), 1);
    EXPECT_TRUE(posts.empty()) << "the first reading is the baseline";

    // State per 2-second period, and the posts it should cause (the new state each time).
    const std::vector<int> states = {1, 2, 2, 3, 2, 0, 0, 1};
    for (int s : states) {
        host->thermal = s;
        tick();
    }
    EXPECT_EQ(posts, (std::vector<int>{2, 3, 2, 0, 1}));
}

TEST_F(ThermalWatcherTest, PollsEveryTwoSeconds) {
    watcher->start();
    tick(0);
    host->thermal = 2;
    tick(1.9);
    EXPECT_TRUE(posts.empty());
    tick(0.1);
    EXPECT_EQ(posts, std::vector<int>{2});
}

// A reading still on the pool when the next tick comes is not doubled, and a watcher stopped or
// destroyed meanwhile never posts its late answer.
TEST_F(ThermalWatcherTest, LateReadingsAreNeitherDoubledNorPostedAfterStop) {
    watcher->start();
    tick(0);
    host->thermal = 3;
    dispatch->advance(2);
    dispatch->advance(2);
    EXPECT_EQ(dispatch->pendingBackground(), 1u);
    watcher->stop();
    dispatch->runBackground();
    dispatch->runMain();
    EXPECT_TRUE(posts.empty());
    EXPECT_EQ(dispatch->activeTimers(), 0u);

    watcher->start();
    tick(0);
    host->thermal = 0;
    dispatch->advance(2);
    watcher.reset();
    dispatch->runBackground();
    dispatch->runMain();
    EXPECT_TRUE(posts.empty());
}

// Polled by its owner (the program's cycle): no timer of its own, a reading each time it is asked
// while running, and none once stopped.
TEST_F(ThermalWatcherTest, PolledByItsOwnerItReadsOnlyWhenAsked) {
    watcher = std::make_unique<platform::ThermalWatcher>(host, dispatch, notifications,
                                                         platform::ThermalWatcher::kPolledByOwner);
    watcher->poll();
    EXPECT_EQ(dispatch->pendingBackground(), 0u) << "not started: nothing to read";
    watcher->start();
    tick(0);
    EXPECT_EQ(dispatch->activeTimers(), 0u);
    host->thermal = 2;
    tick(30);
    EXPECT_TRUE(posts.empty()) << "nothing read without being asked";
    watcher->poll();
    watcher->poll();
    EXPECT_EQ(dispatch->pendingBackground(), 1u) << "one reading out at a time";
    tick(0);
    EXPECT_EQ(posts, std::vector<int>{2});
    watcher->stop();
    watcher->poll();
    EXPECT_EQ(dispatch->pendingBackground(), 0u);
}
