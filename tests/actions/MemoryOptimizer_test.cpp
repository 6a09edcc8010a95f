#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <set>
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

class MemoryOptimizerTest : public ::testing::Test {
protected:
    MemoryOptimizerTest() {
        host->meminfo = usedBytes(400 * 1024 * 1024);
        services.host = host;
        services.clock = clock;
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

constexpr std::uint64_t MiB = 1024 * 1024;

platform::MemoryGroup group(const std::string& name, std::uint64_t id, std::uint64_t current,
                            std::uint64_t reclaimable) {
    return {"/app.slice/" + name, id, current, reclaimable};
}

// The kernel as the fake host plays it: a reclaim request takes what it asks from the group's
// memory.current, as far as the group has reclaimable pages left.
bool reclaimFrom(fakes::FakeHost& host, const platform::MemoryGroup& asked, std::uint64_t bytes) {
    for (auto& g : host.groups) {
        if (g.id != asked.id) continue;
        const std::uint64_t taken = std::min(bytes, g.reclaimable);
        g.current -= taken;
        g.reclaimable -= taken;
        return taken == bytes;
    }
    return false;
}

TEST_F(MemoryOptimizerTest, MeasuresFirstFlushesOnAWorkerThenReportsOnTheMainQueue) {
    host->groups = {group("app-editor.scope", 11, 400 * MiB, 50 * MiB)};
    host->onReclaim = [this](const platform::MemoryGroup& g, std::uint64_t bytes) {
        return reclaimFrom(*host, g, bytes);
    };
    MemoryOptimizer optimizer(services);
    std::vector<std::uint64_t> results;
    std::size_t requestsSeenByCompletion = 99;
    optimizer.optimize([&](std::uint64_t freed) {
        results.push_back(freed);
        requestsSeenByCompletion = center->authorizationOptions.size();
    });
    // The call itself only measured: the flushing, reclaiming and waiting are queued for a worker.
    EXPECT_EQ(host->syncCalls, 0);
    EXPECT_TRUE(host->reclaims.empty());
    EXPECT_EQ(dispatch->pendingBackground(), 1u);

    dispatch->runBackground();
    EXPECT_EQ(host->syncCalls, 2);
    // The group's inactive page cache, asked for in steps of 32 MiB; the pause is kept whole.
    EXPECT_EQ(host->reclaims,
              (std::vector<std::pair<std::string, std::uint64_t>>{{"/app.slice/app-editor.scope", 32 * MiB},
                                                                  {"/app.slice/app-editor.scope", 18 * MiB}}));
    EXPECT_DOUBLE_EQ(host->sleptSeconds, 0.3);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(dispatch->pendingMain(), 1u);

    dispatch->runMain();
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

// A 3 GiB process that ends elsewhere while the clean-up runs, and groups that grow, vanish, are
// made anew under the same name, or lose more than was asked of them: only what the reclaim took
// from the groups it asked counts.
TEST_F(MemoryOptimizerTest, TheFigureIsWhatTheAskedGroupsGaveBackNotWhatOthersFreed) {
    host->meminfo = usedBytes(6144 * MiB);
    host->groups = {
        group("app-browser.scope", 1, 900 * MiB, 120 * MiB),  // gives 120 MiB
        group("app-editor.scope", 2, 300 * MiB, 10 * MiB),    // gives 10, then grows by 40
        group("app-player.scope", 3, 200 * MiB, 20 * MiB),    // ends during the clean-up
        group("app-mail.scope", 4, 250 * MiB, 30 * MiB),      // ends, and a new one of that name starts
        group("app-shell.scope", 5, 700 * MiB, 8 * MiB),      // gives 8, and one of its processes ends (−500)
        group("app-idle.scope", 6, 100 * MiB, 0),             // nothing reclaimable: never asked
    };
    MemoryOptimizer optimizer(services);
    std::optional<std::uint64_t> freed;
    optimizer.optimize([&](std::uint64_t f) { freed = f; });
    host->onReclaim = [this, asked = 0](const platform::MemoryGroup& g, std::uint64_t bytes) mutable {
        const bool whole = reclaimFrom(*host, g, bytes);
        if (++asked == 1) {
            host->meminfo = usedBytes(3072 * MiB);  // the process elsewhere ends
            auto& groups = host->groups;
            groups[1].current += 40 * MiB;
            groups[4].current -= 500 * MiB;
            std::erase_if(groups, [](const auto& x) { return x.id == 3 || x.id == 4; });
            groups.push_back(group("app-mail.scope", 44, 10 * MiB, 0));
            groups.push_back(group("app-new.scope", 7, 10 * MiB, 0));
        }
        return whole;
    };
    dispatch->runBackground();
    dispatch->runMain();
    ASSERT_TRUE(freed);
    EXPECT_EQ(*freed, (120 + 8) * MiB);
    ASSERT_EQ(center->added.size(), 1u);
    EXPECT_EQ(center->added[0].body, "Limpeza concluída com sucesso! 128 MB de memória liberados.");
    // Asked of the groups that had page cache to give, and of none other.
    std::set<std::string> asked;
    for (const auto& [path, bytes] : host->reclaims) asked.insert(path);
    EXPECT_EQ(asked, (std::set<std::string>{"/app.slice/app-browser.scope", "/app.slice/app-editor.scope",
                                            "/app.slice/app-player.scope", "/app.slice/app-mail.scope",
                                            "/app.slice/app-shell.scope"}));
}

// Where no group can be asked, only the flush happens: it frees nothing applications hold, so the
// figure is 0 whatever the machine's used memory did meanwhile.
TEST_F(MemoryOptimizerTest, WithoutGroupsToAskTheFigureIsZero) {
    host->meminfo = usedBytes(4096 * MiB);
    MemoryOptimizer optimizer(services);
    std::optional<std::uint64_t> freed;
    optimizer.optimize([&](std::uint64_t f) { freed = f; });
    host->meminfo = usedBytes(1024 * MiB);  // a 3 GiB process ends elsewhere
    dispatch->runBackground();
    dispatch->runMain();
    EXPECT_EQ(freed, std::optional<std::uint64_t>(0));
    EXPECT_EQ(host->syncCalls, 2);
    EXPECT_DOUBLE_EQ(host->sleptSeconds, 0.3);
    ASSERT_EQ(center->added.size(), 1u);
    EXPECT_EQ(center->added[0].body, kFixedBody);
}

TEST_F(MemoryOptimizerTest, GrownMemoryAndRefusedNotificationsStillComplete) {
    center->grant = false;
    host->groups = {group("app-editor.scope", 11, 400 * MiB, 50 * MiB)};
    host->onReclaim = [this](const platform::MemoryGroup&, std::uint64_t) {
        host->groups[0].current += 100 * MiB;  // it grew more than the reclaim took
        return true;
    };
    MemoryOptimizer optimizer(services);
    std::vector<std::uint64_t> results;
    optimizer.optimize([&](std::uint64_t freed) { results.push_back(freed); });
    dispatch->runBackground();
    dispatch->runMain();
    EXPECT_EQ(results, (std::vector<std::uint64_t>{0}));
    EXPECT_EQ(center->authorizationOptions.size(), 1u);
    EXPECT_TRUE(center->added.empty());

    // Groups that cannot be read afterwards gave nothing that can be told.
    center->grant = true;
    host->groups = {group("app-editor.scope", 11, 400 * MiB, 50 * MiB)};
    host->onReclaim = [this](const platform::MemoryGroup&, std::uint64_t) {
        host->groups.clear();
        return false;
    };
    optimizer.optimize([&](std::uint64_t freed) { results.push_back(freed); });
    host->meminfo = std::nullopt;
    dispatch->runBackground();
    dispatch->runMain();
    EXPECT_EQ(results.back(), 0u);
}

// The requests share the pause: small steps taken in turn, a group that gave less than asked is
// asked no more, and nothing is asked once the time is up.
TEST(MemoryOptimizerReclaim, StepsInTurnWithinTheBudget) {
    struct Case {
        const char* name;
        double secondsPerRequest;
        std::set<std::string> refusing;
        std::vector<std::pair<std::string, std::uint64_t>> requests;
        std::vector<std::uint64_t> asked;
    };
    const std::vector<platform::MemoryGroup> groups = {group("a", 1, 900 * MiB, 80 * MiB),
                                                       group("b", 2, 100 * MiB, 10 * MiB), group("c", 3, 100 * MiB, 0)};
    const std::string a = "/app.slice/a", b = "/app.slice/b";
    const Case cases[] = {
        {"all in time",
         0.01,
         {},
         {{a, 32 * MiB}, {b, 10 * MiB}, {a, 32 * MiB}, {a, 16 * MiB}},
         {80 * MiB, 10 * MiB, 0}},
        {"time runs out", 0.1, {}, {{a, 32 * MiB}, {b, 10 * MiB}, {a, 32 * MiB}}, {64 * MiB, 10 * MiB, 0}},
        {"a gives less", 0.01, {a}, {{a, 32 * MiB}, {b, 10 * MiB}}, {32 * MiB, 10 * MiB, 0}},
        {"no time at all", 0.5, {}, {{a, 32 * MiB}}, {32 * MiB, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeHost host;
        double elapsed = 0;
        host.onReclaim = [&](const platform::MemoryGroup& g, std::uint64_t) {
            elapsed += c.secondsPerRequest;
            return c.refusing.count(g.path) == 0;
        };
        const auto asked = MemoryOptimizer::reclaimFromGroups(
            host, groups, [&] { return elapsed; }, 0.3);
        EXPECT_EQ(host.reclaims, c.requests);
        EXPECT_EQ(asked, c.asked);
    }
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
