/*
 * Checks how Linux processor accounting text becomes figures, from single strings up to whole proc
 * trees. The first three tests feed literal text and numbers to the parsers and the tick
 * conversion, where an empty optional means the input was refused. The later ones go through
 * LinuxHost, whose Roots decide whether it reads a fixture folder or the running system. Fixture
 * results are compared exactly, while live results are checked mainly for presence and plausible
 * bounds, since their values change from run to run.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/linux/LinuxHost.h"
#include "platform/linux/ProcStat.h"

using namespace corvella;
using platform::parseTaskTicks;

// A task name may itself hold spaces, parentheses and newlines, so only the last ")" marks where
// the fixed fields begin. After it the state is field 1, user ticks are field 12 and system ticks
// field 13. In the row whose name looks like fields, counting from the first ")" would pick 11 and
// "12)" instead of 11 and 22.
TEST(ProcStat, FieldsAreCountedFromTheLastParenthesis) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> ticks;
    };
    const Case cases[] = {
        {"plain", "7 (bash) S 1 7 7 0 -1 0 0 0 0 0 11 22 0 0 20 0 1 0 5 1 1\n", {{11, 22}}},
        {"spaces and parentheses in the name", "7 (a) (b c) 9) R 1 7 7 0 -1 0 0 0 0 0 11 22 0 0\n", {{11, 22}}},
        {"a name that looks like fields",
         "7 (x) S 1 2 3 4 5 6 7 8 9 10 11 12) S 1 7 7 0 -1 0 0 0 0 0 11 22",
         {{11, 22}}},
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
        // A mismatch here ends the whole test, which also makes the dereference of c.ticks below
        // valid: past this point both optionals are filled or both are empty.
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
    // At 100 ticks a second each tick is 10,000,000 ns, so this product cannot fit in 64 bits; the
    // result must be empty, not wrapped.
    EXPECT_FALSE(platform::ticksToNanoseconds(UINT64_MAX, 100).has_value());
    EXPECT_FALSE(platform::ticksToNanoseconds(5, 0).has_value());
}

// Busy is user, nice, system, irq, softirq and steal; idle is idle plus iowait. Guest time is left
// out because the kernel already counts it within user, so adding it would count it twice. The
// first row gives 171 busy and 450 idle. Four fields are the minimum, and later ones that are
// absent count as zero.
TEST(ProcStat, ProcessorTimesFromTheAggregateLine) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<platform::ProcessorTimes> times;  // busy, idle
    };
    // The largest counter that still parses. Busy and idle must also fit in 64 bits when added
    // together, so this value with an idle of 1 is refused although each half fits alone.
    const std::string max = std::to_string(UINT64_MAX);
    const Case cases[] = {
        // user nice system idle iowait irq softirq steal guest guest_nice
        {"all ten fields, guest left out", "cpu  100 20 30 400 50 6 7 8 900 90\ncpu0 1 2 3 4 5 6 7 8 9 10\n",
         platform::ProcessorTimes{100 + 20 + 30 + 6 + 7 + 8, 400 + 50}},
        {"no trailing newline", "cpu 1 2 3 4 5 6 7 8", platform::ProcessorTimes{1 + 2 + 3 + 6 + 7 + 8, 4 + 5}},
        {"an old kernel's four fields", "cpu 10 0 5 100\n", platform::ProcessorTimes{15, 100}},
        {"not the first line", "intr 1 2\ncpu 1 1 1 1 1 1 1 1\n", platform::ProcessorTimes{6, 2}},
        {"per-processor lines only", "cpu0 1 2 3 4\ncpu1 1 2 3 4\n", std::nullopt},
        {"three fields", "cpu 1 2 3\n", std::nullopt},
        {"the fields on the next line", "cpu\n1 2 3 4 5\n", std::nullopt},
        {"a field not a number", "cpu 1 2 x 4 5 6 7 8\n", std::nullopt},
        {"a negative field", "cpu 1 2 3 -4\n", std::nullopt},
        {"a counter beyond 64 bits", "cpu 1 2 3 18446744073709551616\n", std::nullopt},
        {"huge counters that fit", "cpu " + max + " 0 0 0 0 0 0 0\n", platform::ProcessorTimes{UINT64_MAX, 0}},
        {"sums that overflow", "cpu " + max + " 1 0 0\n", std::nullopt},
        {"busy and idle together overflow", "cpu " + max + " 0 0 1\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::parseProcessorTimes(c.text), c.times);
    }
}

TEST(LinuxHostTasks, ProcessorTimesFromACapturedAndTheRealProcStat) {
    // Captured from a two-processor virtual machine: cpu  1412398 158399 275818 216258 2857 0 1768 11646 0 0
    platform::LinuxHost captured(platform::Roots{std::string(CORVELLA_FIXTURES) + "/proc-captured", "/nonexistent"});
    // Comes to 1860029 busy and 219115 idle, with iowait on the idle side.
    const std::uint64_t busy = 1412398u + 158399u + 275818u + 0u + 1768u + 11646u, idle = 216258u + 2857u;
    EXPECT_EQ(captured.counters(platform::CounterSource::Processors), (platform::Counters{{"", {busy, idle}}}));
    EXPECT_FALSE(platform::LinuxHost(platform::Roots{"/nonexistent", "/nonexistent"})
                     .counters(platform::CounterSource::Processors)
                     .has_value());
    EXPECT_FALSE(captured.counters(platform::CounterSource::None).has_value());

    platform::LinuxHost real(platform::Roots{});
    const auto times = real.counters(platform::CounterSource::Processors);
    // These assertions stop the test before front() or an index could reach into an empty result.
    ASSERT_TRUE(times.has_value());
    ASSERT_EQ(times->size(), 1u);
    ASSERT_EQ(times->front().values.size(), 2u);
    EXPECT_GT(times->front().values[0] + times->front().values[1], 0u);
}

TEST(LinuxHostTasks, TaskTimesFromAFakeProcTree) {
    platform::LinuxHost host(platform::Roots{std::string(CORVELLA_FIXTURES) + "/proc-tasks", "/nonexistent"});
    // The tick length comes from the running system, so the expected times follow its clock rate:
    // at 100 ticks a second it is 10,000,000 ns, and task 100's 375 ticks make 3.75 seconds.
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
    // Only presence is checked, because a process that has just started may not have used a full
    // tick yet.
    EXPECT_TRUE(host.taskTimes(host.processIdentifier()).has_value());
    EXPECT_GE(host.activeProcessorCount(), 1);
}
