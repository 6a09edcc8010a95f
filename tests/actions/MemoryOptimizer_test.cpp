/*
 * Checks that MemoryOptimizer measures used memory, flushes file systems on a worker, measures
 * again, and reports the difference on the main queue. The fixture cases step the background and
 * main queues by hand, so they can look at the state between stages and change the fake host's
 * memory in between. The body cases test the message text alone. The last case swaps in the real
 * Qt queues to prove which thread each stage runs on.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <thread>

#include "actions/MemoryOptimizer.h"
#include "doubles/FakeHost.h"
#include "doubles/ManualDispatch.h"
#include "doubles/RecordingServices.h"
#include "platform/Services.h"
#include "platform/linux/QtDispatch.h"

using namespace corvella;

namespace {

const std::string kFixedBody = "Limpeza concluída! Caches inativos e buffers foram sincronizados com sucesso.";

// Half of it wired, as the kernel's own allocations would be.
platform::MemoryInfo usedBytes(std::uint64_t bytes) {
    platform::MemoryInfo m = fakes::memoryInUse(bytes);
    m.sUnreclaim = bytes / 2;
    return m;
}

// Starts at 400 MiB in use, the "before" figure; tests set host->meminfo again after optimize() to
// supply the "after" figure.
class MemoryOptimizerTest : public ::testing::Test {
protected:
    MemoryOptimizerTest() {
        host->meminfo = usedBytes(400 * 1024 * 1024);
        services.host = host;
        services.dispatch = dispatch;
        services.userNotifications = center;
    }
    std::shared_ptr<fakes::VirtualClock> clock = std::make_shared<fakes::VirtualClock>();
    std::shared_ptr<fakes::ManualDispatch> dispatch = std::make_shared<fakes::ManualDispatch>(clock);
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<fakes::RecordingUserNotificationCenter> center =
        std::make_shared<fakes::RecordingUserNotificationCenter>();
    platform::Services services;
};

TEST_F(MemoryOptimizerTest, MeasuresFirstFlushesOnAWorkerThenReportsOnTheMainQueue) {
    MemoryOptimizer optimizer(services);
    std::vector<std::uint64_t> results;
    // Starts at a count the run cannot produce, so a completion that never ran, or ran before the
    // request, cannot pass for the expected 1.
    std::size_t requestsSeenByCompletion = 99;
    optimizer.optimize([&](std::uint64_t freed) {
        results.push_back(freed);
        requestsSeenByCompletion = center->authorizationOptions.size();
    });
    // The call itself only measured: the flushing and waiting are queued for a worker.
    host->meminfo = usedBytes(350 * 1024 * 1024);
    EXPECT_EQ(host->syncCalls, 0);
    EXPECT_EQ(dispatch->pendingBackground(), 1u);

    dispatch->runBackground();
    // The worker flushes twice and sleeps 0.3 seconds in all; the fake host only adds the sleep
    // up, so nothing really waits.
    EXPECT_EQ(host->syncCalls, 2);
    EXPECT_DOUBLE_EQ(host->sleptSeconds, 0.3);
    // Finishing the worker's part must not call the completion directly; it is left as one job on
    // the main queue.
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(dispatch->pendingMain(), 1u);

    dispatch->runMain();
    // 400 MiB before less 350 MiB after is 50 MiB, or 52,428,800 bytes.
    EXPECT_EQ(results, (std::vector<std::uint64_t>{52'428'800}));
    EXPECT_EQ(requestsSeenByCompletion, 1u);  // the notification was asked for first
    ASSERT_EQ(center->added.size(), 1u);
    const auto& n = center->added[0];
    EXPECT_EQ(n.title, "✨ Corvella: Memória Otimizada");
    EXPECT_EQ(n.body, "Limpeza concluída com sucesso! 50 MB de memória liberados.");
    EXPECT_TRUE(n.defaultSound);
    EXPECT_EQ(n.identifier.size(), 36u);
    EXPECT_EQ(center->authorizationOptions, (std::vector<unsigned>{platform::kAuthAlert | platform::kAuthSound}));
}

TEST_F(MemoryOptimizerTest, GrownMemoryAndRefusedNotificationsStillComplete) {
    center->grant = false;
    MemoryOptimizer optimizer(services);
    std::vector<std::uint64_t> results;
    optimizer.optimize([&](std::uint64_t freed) { results.push_back(freed); });
    host->meminfo = usedBytes(500 * 1024 * 1024);
    dispatch->runBackground();
    dispatch->runMain();
    // Use grew from 400 to 500 MiB. The result is held at 0, since an unsigned subtraction would
    // wrap to a huge number of freed bytes.
    EXPECT_EQ(results, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(center->authorizationOptions.size(), 1u);
    EXPECT_TRUE(center->added.empty());

    // A failed memory query counts as nothing used: from 400 MB "to 0" is 400 MB freed.
    center->grant = true;
    // Back to 400 MiB before the second run, because the first measurement is taken inside
    // optimize() itself.
    host->meminfo = usedBytes(400 * 1024 * 1024);
    optimizer.optimize([&](std::uint64_t freed) { results.push_back(freed); });
    host->meminfo = std::nullopt;
    dispatch->runBackground();
    dispatch->runMain();
    EXPECT_EQ(results.back(), 400u * 1024 * 1024);
}

TEST(MemoryOptimizerBody, FigureOnlyAboveTenMebibytes) {
    // The limit is strict: exactly 10 MiB (10,485,760 bytes) keeps the fixed text and one byte
    // more shows a figure. Figures are whole mebibytes, and even 5 GiB is written in MB, as 5120.
    const std::pair<std::uint64_t, std::string> cases[] = {
        {0, kFixedBody},
        {10'485'760, kFixedBody},
        {10'485'761, "Limpeza concluída com sucesso! 10 MB de memória liberados."},
        {52'428'800, "Limpeza concluída com sucesso! 50 MB de memória liberados."},
        {15'204'352, "Limpeza concluída com sucesso! 14 MB de memória liberados."},  // 14.5 MiB: ties go to even
        {16'252'928, "Limpeza concluída com sucesso! 16 MB de memória liberados."},  // 15.5 MiB
        {5'368'709'120, "Limpeza concluída com sucesso! 5120 MB de memória liberados."},
    };
    for (const auto& [freed, body] : cases) EXPECT_EQ(MemoryOptimizer::successBody(freed), body) << freed;
}

// With the real queues: the flush runs off the main thread, the completion on it, and optimize()
// returns before the flush is done.
class ThreadRecordingHost : public fakes::FakeHost {
public:
    // Notes the calling thread and then lets the fake do its counting, so one host serves both
    // checks.
    void syncFileSystems() override {
        syncThread = std::this_thread::get_id();
        fakes::FakeHost::syncFileSystems();
    }
    // Really sleeps, unlike the base fake, so that the worker is still busy when optimize()
    // returns. The total is added only after the sleep, which is what lets the test see an
    // unfinished wait.
    void sleepFor(double seconds) override {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        fakes::FakeHost::sleepFor(seconds);
    }
    std::thread::id syncThread;
};

TEST(MemoryOptimizerThreads, TheMainThreadNeverWaits) {
    auto host = std::make_shared<ThreadRecordingHost>();
    auto center = std::make_shared<fakes::RecordingUserNotificationCenter>();
    platform::Services services;
    services.host = host;
    services.dispatch = std::make_shared<platform::QtDispatch>();
    services.userNotifications = center;
    MemoryOptimizer optimizer(services);

    std::optional<std::thread::id> completionThread;
    // The completion is delivered by this thread's event loop, so the loop below must keep
    // processing events; blocking here instead would keep it from ever arriving.
    optimizer.optimize([&](std::uint64_t) { completionThread = std::this_thread::get_id(); });
    EXPECT_LT(host->sleptSeconds, 0.3);  // still sleeping, or not yet started
    QElapsedTimer t;
    // Caps the wait at 5 seconds, so a lost completion ends in a failed assertion and not a hung
    // test.
    t.start();
    while (!completionThread && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(completionThread);
    EXPECT_EQ(*completionThread, std::this_thread::get_id());
    EXPECT_NE(host->syncThread, std::this_thread::get_id());
    EXPECT_EQ(host->syncCalls, 2);
    EXPECT_EQ(center->added.size(), 1u);
}

}  // namespace
