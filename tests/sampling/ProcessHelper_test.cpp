#include <gtest/gtest.h>

#include "doubles/FakeHost.h"
#include "doubles/FakeWorkspace.h"
#include "doubles/ManualDispatch.h"
#include "platform/Services.h"
#include "sampling/ProcessHelper.h"

using namespace corvella;
using platform::ActivationPolicy;

namespace {

constexpr std::uint64_t kSecond = 1'000'000'000;

std::vector<std::pair<std::string, double>> listed(const std::vector<TopAppInfo>& apps) {
    std::vector<std::pair<std::string, double>> out;
    out.reserve(apps.size());
    for (const auto& a : apps) out.emplace_back(a.name, a.cpuPercent);
    return out;
}

class ProcessHelperTest : public ::testing::Test {
protected:
    ProcessHelperTest() {
        services.clock = clock;
        services.host = host;
        services.workspace = workspace;
    }
    // Moves the clock and adds processor time to the given pids.
    void run(double seconds, const std::map<int, std::uint64_t>& used = {}) {
        clock->set(clock->now() + seconds);
        for (auto [pid, ns] : used) host->tasks[pid] += ns;
    }

    std::shared_ptr<fakes::VirtualClock> clock = std::make_shared<fakes::VirtualClock>(5000);
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<fakes::FakeWorkspace> workspace = std::make_shared<fakes::FakeWorkspace>();
    platform::Services services;
};

TEST_F(ProcessHelperTest, FirstSampleListsEveryCandidateAtZeroAndTheNextOneRealShares) {
    workspace->add(300, "Mail");
    workspace->add(100, "Dock helper", ActivationPolicy::Accessory);
    workspace->add(200, std::nullopt);      // no name
    workspace->add(host->pid, "Corvella");  // the program itself
    workspace->add(400, "Editor");
    workspace->add(500, "Daemon", ActivationPolicy::Prohibited);
    for (int pid : {100, 200, 300, 400, 500, host->pid}) host->tasks[pid] = 7 * kSecond;

    ProcessHelper helper(services);
    helper.sample();
    EXPECT_EQ(listed(helper.getTopApps(10)),
              (std::vector<std::pair<std::string, double>>{{"Mail", 0}, {"App", 0}, {"Editor", 0}}));

    // 1.5 s of processor time in 3 s is half a core; the program itself and accessories stay out
    // however busy they are.
    run(3, {{300, kSecond * 3 / 2}, {200, kSecond * 3 / 10}, {100, 9 * kSecond}, {host->pid, 9 * kSecond}});
    helper.sample();
    const auto top = helper.getTopApps(10);
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(top[0].name, "Mail");
    EXPECT_DOUBLE_EQ(top[0].cpuPercent, 50.0);
    EXPECT_EQ(top[0].pid, 300);
    EXPECT_EQ(top[0].runningApp, workspace->apps[0]);
    EXPECT_EQ(top[1].name, "App");
    EXPECT_DOUBLE_EQ(top[1].cpuPercent, 10.0);
    EXPECT_EQ(top[2].name, "Editor");
    EXPECT_DOUBLE_EQ(top[2].cpuPercent, 0.0);
}

// The system time is set while the program runs: back an hour, forward a day, or a few
// milliseconds back (NTP stepping). The share is measured over the time that really passed.
TEST_F(ProcessHelperTest, AJumpOfTheWallClockLeavesTheShareRight) {
    const double jumps[] = {-3600, 86'400, -0.002};
    for (const double jump : jumps) {
        SCOPED_TRACE(jump);
        workspace->apps.clear();
        workspace->add(300, "Mail");
        host->tasks[300] = 7 * kSecond;
        ProcessHelper helper(services);
        helper.sample();
        // 1.5 s of processor time in 3 s, with the date set by `jump` in between.
        run(3, {{300, kSecond * 3 / 2}});
        clock->jumpWallClock(jump);
        helper.sample();
        const auto top = helper.getTopApps(1);
        ASSERT_EQ(top.size(), 1u);
        EXPECT_DOUBLE_EQ(top[0].cpuPercent, 50.0);
    }
}

TEST_F(ProcessHelperTest, SamplesUnderHalfASecondApartKeepTheListAndTheBaselines) {
    workspace->add(10, "Known");
    host->tasks[10] = 0;
    ProcessHelper helper(services);
    helper.sample();
    run(3, {{10, kSecond * 3 / 2}});
    helper.sample();

    // A second sample right after the cycle's own: the list a query gets is the one just
    // measured, not an empty one, and no new listing is taken for it.
    workspace->add(20, "Newcomer");
    host->tasks[20] = 0;
    run(0.25, {{10, kSecond / 10}});
    helper.sample();
    const int listings = workspace->listings;
    EXPECT_EQ(listed(helper.getTopApps(2)),
              (std::vector<std::pair<std::string, double>>{{"Known", 50.0}, {"Newcomer", 0}}));
    EXPECT_EQ(workspace->listings, listings);

    // Samples every 0.25 s do not keep pushing the baselines away: each application is measured
    // by the first sample more than 0.5 s after its last measurement. Exactly 0.5 s is still
    // too soon.
    const std::vector<std::vector<std::pair<std::string, double>>> expected = {
        {{"Known", 50.0}, {"Newcomer", 0}},   // Known 0.5 s after its measurement
        {{"Known", 40.0}, {"Newcomer", 0}},   // Known: 0.3 s used in 0.75 s
        {{"Known", 40.0}, {"Newcomer", 20}},  // Newcomer: 0.15 s used in the 0.75 s since it came
    };
    for (const auto& want : expected) {
        run(0.25, {{10, kSecond / 10}, {20, kSecond / 20}});
        helper.sample();
        EXPECT_EQ(listed(helper.getTopApps(2)), want);
    }

    // An application that quit is gone at once, even from a sample that measures nothing.
    workspace->apps.erase(workspace->apps.begin());
    run(0.25);
    helper.sample();
    EXPECT_EQ(listed(helper.getTopApps(2)), (std::vector<std::pair<std::string, double>>{{"Newcomer", 20}}));
}

TEST_F(ProcessHelperTest, SharesAreCappedAtTheActiveCoresAndAReusedPidShowsZero) {
    struct Case {
        const char* what;
        int processors;
        std::uint64_t before;
        std::uint64_t after;  // after 2 s
        double percent;
    };
    const Case cases[] = {
        {"multi-threaded, under the cap", 4, 0, 3 * kSecond, 150.0},
        {"more than the cores can give", 2, 0, 9 * kSecond, 200.0},
        {"exactly at the cap", 2, 0, 4 * kSecond, 200.0},
        {"counter went backwards: a reused pid", 4, 50 * kSecond, 2 * kSecond, 0.0},
        {"no processor count: one core", 0, 0, 4 * kSecond, 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        workspace->apps.clear();
        workspace->add(77, "Busy");
        host->processors = c.processors;
        host->tasks[77] = c.before;
        ProcessHelper helper(services);
        helper.sample();
        run(2);
        host->tasks[77] = c.after;
        helper.sample();
        const auto top = helper.getTopApps(2);
        ASSERT_EQ(top.size(), 1u);
        EXPECT_DOUBLE_EQ(top[0].cpuPercent, c.percent);
    }
}

// A terminal whose shell runs two busy children: the row is the sum of what its processes grew by
// between the two samples. Every way a process can come, go or be replaced in between leaves that
// process out of the sum instead of making a spike (its whole time counted) or a negative share.
TEST_F(ProcessHelperTest, AnApplicationsShareIsTheGrowthOfTheProcessesItHadAtBothSamples) {
    using platform::ProcessRef;
    struct Case {
        const char* what;
        // After the first sample: members listed at the second one, and what each pid reads then.
        std::vector<ProcessRef> members;
        std::map<int, std::pair<std::uint64_t, std::uint64_t>> after;  // pid → (start, cpu)
        double percent;                                                // over 2 s
    };
    // First sample: the terminal 40 (start 10, 1 s used), its shell 41 (start 11, 1 s) and the
    // children 42 and 43 (start 12 and 13, 5 s each).
    const std::vector<ProcessRef> family = {{40, 10}, {41, 11}, {42, 12}, {43, 13}};
    const std::map<int, std::pair<std::uint64_t, std::uint64_t>> before = {
        {40, {10, 1 * kSecond}}, {41, {11, 1 * kSecond}}, {42, {12, 5 * kSecond}}, {43, {13, 5 * kSecond}}};
    const Case cases[] = {
        {"both children busy, the terminal and shell idle",
         family,
         {{40, {10, 1 * kSecond}}, {41, {11, 1 * kSecond}}, {42, {12, 7 * kSecond}}, {43, {13, 7 * kSecond}}},
         200.0},
        {"every process a little",
         family,
         {{40, {10, kSecond * 12 / 10}},
          {41, {11, kSecond * 11 / 10}},
          {42, {12, 6 * kSecond}},
          {43, {13, 5 * kSecond}}},
         65.0},
        {"a child started in between, with 90 s already used: counted from the next sample",
         {{40, 10}, {41, 11}, {42, 12}, {43, 13}, {44, 20}},
         {{40, {10, 1 * kSecond}},
          {41, {11, 1 * kSecond}},
          {42, {12, 7 * kSecond}},
          {43, {13, 5 * kSecond}},
          {44, {20, 90 * kSecond}}},
         100.0},
        {"a child ended in between (gone from the listing)",
         {{40, 10}, {41, 11}, {42, 12}},
         {{40, {10, 1 * kSecond}}, {41, {11, 1 * kSecond}}, {42, {12, 7 * kSecond}}},
         100.0},
        {"a child vanished after the listing (cannot be read)",
         family,
         {{40, {10, 1 * kSecond}}, {41, {11, 1 * kSecond}}, {42, {12, 7 * kSecond}}},
         100.0},
        {"a child's pid reused since the listing: another process, with less time",
         family,
         {{40, {10, 1 * kSecond}}, {41, {11, 1 * kSecond}}, {42, {12, 7 * kSecond}}, {43, {30, 1 * kSecond}}},
         100.0},
        {"a child's pid reused before the listing: listed as the new process",
         {{40, 10}, {41, 11}, {42, 12}, {43, 30}},
         {{40, {10, 1 * kSecond}}, {41, {11, 1 * kSecond}}, {42, {12, 7 * kSecond}}, {43, {30, 60 * kSecond}}},
         100.0},
        {"the terminal's own pid reused: a newcomer at 0",
         {{40, 31}, {41, 11}, {42, 12}, {43, 13}},
         {{40, {31, 50 * kSecond}}, {41, {11, 1 * kSecond}}, {42, {12, 7 * kSecond}}, {43, {13, 7 * kSecond}}},
         0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        workspace->apps.clear();
        workspace->add(40, "XTerm")->members = family;
        host->tasks.clear();
        host->starts.clear();
        for (const auto& [pid, v] : before) {
            host->starts[pid] = v.first;
            host->tasks[pid] = v.second;
        }
        ProcessHelper helper(services);
        helper.sample();
        workspace->apps[0]->members = c.members;
        host->tasks.clear();
        host->starts.clear();
        for (const auto& [pid, v] : c.after) {
            host->starts[pid] = v.first;
            host->tasks[pid] = v.second;
        }
        run(2);
        helper.sample();
        const auto top = helper.getTopApps(2);
        ASSERT_EQ(top.size(), 1u);
        EXPECT_DOUBLE_EQ(top[0].cpuPercent, c.percent);
    }
}

// The application is listed only while its own process can be read; its memory is that of all
// its processes, each counted once.
TEST_F(ProcessHelperTest, AnApplicationsMemoryIsItsProcessesAndItGoesWithItsOwnProcess) {
    auto app = workspace->add(60, "Browser");
    app->members = {{60, 0}, {61, 0}, {62, 0}, {61, 0}};
    host->tasks = {{60, 0}, {61, 0}, {62, 0}};
    host->resident = {{60, 300'000'000}, {61, 200'000'000}, {62, 50'000'000}};
    ProcessHelper helper(services);
    helper.sample();
    ASSERT_EQ(helper.getTopApps(2).size(), 1u);
    EXPECT_EQ(helper.getTopApps(2)[0].residentBytes, 550'000'000u);

    host->tasks.erase(60);  // the browser itself has quit; its content processes linger
    run(3, {{61, 3 * kSecond}});
    helper.sample();
    EXPECT_TRUE(helper.lastTopApps().empty());
}

TEST_F(ProcessHelperTest, AProcessThatCannotBeExaminedIsSkippedAndForgotten) {
    workspace->add(10, "Flaky");
    workspace->add(11, "Steady");
    host->tasks = {{10, 0}, {11, 0}};
    ProcessHelper helper(services);
    helper.sample();

    host->tasks.erase(10);  // gone for one cycle
    run(3, {{11, kSecond * 3 / 2}});
    helper.sample();
    EXPECT_EQ(listed(helper.getTopApps(5)), (std::vector<std::pair<std::string, double>>{{"Steady", 50.0}}));

    // Back with a large counter: it has no baseline any more, so it starts again at 0.
    host->tasks[10] = 90 * kSecond;
    run(3);
    helper.sample();
    EXPECT_EQ(listed(helper.getTopApps(5)), (std::vector<std::pair<std::string, double>>{{"Flaky", 0}, {"Steady", 0}}));
}

TEST_F(ProcessHelperTest, EqualSharesKeepTheWorkspaceOrder) {
    const std::vector<std::string> names = {"e", "a", "d", "b", "c", "f"};
    int pid = 50;
    for (const auto& n : names) {
        workspace->add(pid, n);
        host->tasks[pid++] = 0;
    }
    ProcessHelper helper(services);
    helper.sample();
    run(3, {{51, kSecond}, {53, kSecond}, {55, 2 * kSecond}});  // a, b: 33 %; f: 67 %
    helper.sample();
    std::vector<std::string> order;
    for (const auto& a : helper.getTopApps(6)) order.push_back(a.name);
    EXPECT_EQ(order, (std::vector<std::string>{"f", "a", "b", "e", "d", "c"}));
}

TEST_F(ProcessHelperTest, GetTopAppsOnShortEmptyAndUnsampledLists) {
    ProcessHelper helper(services);
    // Nothing to list: every call samples again and hands back nothing.
    EXPECT_TRUE(helper.getTopApps(2).empty());
    EXPECT_TRUE(helper.getTopApps(2).empty());
    EXPECT_EQ(workspace->listings, 2);

    workspace->add(9, "Only");
    host->tasks[9] = 0;
    const auto one = helper.getTopApps(2);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "Only");
    EXPECT_EQ(workspace->listings, 3);
    EXPECT_EQ(helper.getTopApps(2).size(), 1u);  // cached now: no new listing
    EXPECT_EQ(workspace->listings, 3);
    EXPECT_TRUE(helper.getTopApps(0).empty());
    EXPECT_TRUE(helper.getTopApps(-1).empty());
}

TEST(ProcessHelperWithoutServices, SamplesNothingAndDoesNotCrash) {
    ProcessHelper helper{platform::Services{}};
    helper.sample();
    EXPECT_TRUE(helper.getTopApps(2).empty());
}

}  // namespace
