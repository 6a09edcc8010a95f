#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/linux/LinuxHost.h"
#include "platform/linux/ProcStat.h"

using namespace corvella;
using platform::parseTaskTicks;

TEST(ProcStat, FieldsAreCountedFromTheLastParenthesis) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> ticks;
    };
    const Case cases[] = {
        {"plain", "7 (bash) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 5 1 1\n", {{11, 22}}},
        {"spaces and parentheses in the name", "7 (a) (b c) 9) R 1 7 7 0 -1 0 0 0 0 0 11 22 0 0\n", {{11, 22}}},
        {"a name that looks like fields", "7 (x) S 1 2 3 4 5 6 7 8 9 10 11 12) S 1 7 7 0 -1 0 0 0 0 0 11 22", {{11, 22}}},
        {"newline in the name", "7 (two\nlines) S 1 7 7 0 -1 0 0 0 0 0 11 22", {{11, 22}}},
        {"no trailing newline after stime", "7 (x) S 1 7 7 0 -1 0 0 0 0 0 11 22", {{11, 22}}},
        {"cut before stime", "7 (x) S 1 7 7 0 -1 0 0 0 0 0 11", std::nullopt},
        {"no parenthesis", "7 x S 1 7 7 0 -1 0 0 0 0 0 11 22", std::nullopt},
        {"utime not a number", "7 (x) S 1 7 7 0 -1 0 0 0 0 0 1x 22", std::nullopt},
        {"negative stime", "7 (x) S 1 7 7 0 -1 0 0 0 0 0 11 -2", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ticks = parseTaskTicks(c.line);
        ASSERT_EQ(ticks.has_value(), c.ticks.has_value());
        if (ticks) {
            EXPECT_EQ(ticks->user, c.ticks->first);
            EXPECT_EQ(ticks->system, c.ticks->second);
        }
    }
}

TEST(ProcStat, TicksToNanosecondsIsExactAndRefusesOverflow) {
    EXPECT_EQ(platform::ticksToNanoseconds(375, 100), 3'750'000'000u);
    EXPECT_EQ(platform::ticksToNanoseconds(1, 300), 3'333'333u);  // rounds down, never up
    EXPECT_EQ(platform::ticksToNanoseconds(0, 100), 0u);
    EXPECT_FALSE(platform::ticksToNanoseconds(UINT64_MAX, 100).has_value());
    EXPECT_FALSE(platform::ticksToNanoseconds(5, 0).has_value());
}

TEST(LinuxHostTasks, TaskTimesFromAFakeProcTree) {
    platform::LinuxHost host(platform::Roots{std::string(CORVELLA_FIXTURES) + "/proc-tasks", "/nonexistent"});
    const std::uint64_t tick = 1'000'000'000u / static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK));
    EXPECT_EQ(host.taskTimes(100), (250u + 125u) * tick);
    EXPECT_EQ(host.taskTimes(101), (300u + 100u) * tick);  // "(my app) (x) 2)"
    EXPECT_EQ(host.taskTimes(102), (7u + 3u) * tick);      // a newline in the name, no final newline
    EXPECT_FALSE(host.taskTimes(103).has_value());         // cut short
    EXPECT_FALSE(host.taskTimes(999).has_value());         // gone
    EXPECT_FALSE(host.taskTimes(0).has_value());
    EXPECT_FALSE(host.taskTimes(-1).has_value());
}

TEST(LinuxHostTasks, OwnProcessOnTheRealProc) {
    platform::LinuxHost host(platform::Roots{});
    EXPECT_EQ(host.processIdentifier(), static_cast<int>(::getpid()));
    EXPECT_TRUE(host.taskTimes(host.processIdentifier()).has_value());
    EXPECT_GE(host.activeProcessorCount(), 1);
}
