#include <gtest/gtest.h>

#include <fstream>

#include <QTemporaryDir>

#include "doubles/FakeHost.h"
#include "platform/linux/Files.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/Meminfo.h"
#include "sampling/MemoryDisk.h"
#include "sampling/Rates.h"

using namespace corvella;
using platform::parseMeminfo;

namespace {

std::string fixtureRoot(const std::string& name) { return std::string(CORVELLA_FIXTURES) + "/" + name; }

platform::Meminfo parsedFixture(const std::string& name) {
    const auto text = platform::readTextFile(fixtureRoot(name) + "/meminfo");
    EXPECT_TRUE(text.has_value()) << name;
    const auto info = parseMeminfo(text.value_or(""));
    EXPECT_TRUE(info.has_value()) << name;
    return info.value_or(platform::Meminfo{});
}

}  // namespace

// Each fixture tree through the real host and fetchMemory: the used figure is MemTotal minus the
// available memory, to the byte.
TEST(LinuxHostMemory, UsedIsTotalMinusAvailableOnEachFixture) {
    struct Case {
        const char* tree;
        std::uint64_t totalKb;
        std::uint64_t availableKb;
    };
    const Case cases[] = {
        // A capture of a real machine's /proc/meminfo.
        {"proc-captured", 24683536, 24342456},
        // An old kernel without MemAvailable: MemFree + Buffers + Cached + SReclaimable.
        {"proc-no-memavailable", 8052684, 512340 + 204800 + 2097152 + 204800},
        // Cut mid-line with no final newline, a line without colon and "MemAvailable: lots kB":
        // the bad MemAvailable counts as absent, so the estimate is used.
        {"proc-truncated", 4096000, 1024000 + 10240 + 512000 + 20480},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        platform::LinuxHost host(platform::Roots{fixtureRoot(c.tree), "/nonexistent"});
        const MemorySample m = fetchMemory(host);
        EXPECT_EQ(m.total, c.totalKb * 1024);
        EXPECT_EQ(m.used, (c.totalKb - c.availableKb) * 1024);
        EXPECT_DOUBLE_EQ(m.percent, static_cast<double>(m.used) / static_cast<double>(m.total) * 100.0);
    }
}

// The figures each fixture tree shows, pinned in bytes: whatever path memory takes from
// /proc/meminfo to the sample, the title and the dashboard see exactly these.
TEST(LinuxHostMemory, PinnedUsedAndTotalBytesOfEachFixture) {
    struct Case {
        const char* tree;
        std::uint64_t total;
        std::uint64_t used;
    };
    const Case cases[] = {
        {"proc-captured", 25'275'940'864, 349'265'920},          // (24683536 − 24342456) kB
        {"proc-no-memavailable", 8'245'948'416, 5'154'398'208},  // (8052684 − 3019092) kB
        {"proc-truncated", 4'194'304'000, 2'589'982'720},        // (4096000 − 1566720) kB
        {"proc-tasks", 0, 0},                                    // no meminfo at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tree);
        platform::LinuxHost host(platform::Roots{fixtureRoot(c.tree), "/nonexistent"});
        const MemorySample m = fetchMemory(host);
        EXPECT_EQ(m.total, c.total);
        EXPECT_EQ(m.used, c.used);
        EXPECT_EQ(m.read, c.total != 0);
    }
}

TEST(LinuxHostMemory, CapturedFileSplitsUsedIntoWiredCompressedAndActive) {
    const platform::MemoryInfo memory = platform::memoryInfoFromMeminfo(parsedFixture("proc-captured"));
    EXPECT_EQ(memory.memTotal, 24683536ull * 1024);
    EXPECT_EQ(memory.memAvailable, 24342456ull * 1024);
    platform::LinuxHost host(platform::Roots{fixtureRoot("proc-captured"), "/nonexistent"});
    const MemorySample m = fetchMemory(host);
    // Unevictable + SUnreclaim + KernelStack + PageTables.
    EXPECT_EQ(m.wired, (15780u + 21612u + 1880u + 1276u) * 1024);
    EXPECT_EQ(m.compressed, 0u);  // Zswap: 0 kB
    EXPECT_EQ(m.used, (24683536u - 24342456u) * 1024);
}

TEST(Meminfo, AwkwardTexts) {
    struct Case {
        const char* name;
        std::string text;
        bool parses;
        std::uint64_t usedKb;
    };
    const Case cases[] = {
        {"no MemTotal", "MemFree: 10 kB\nMemAvailable: 5 kB\n", false, 0},
        {"empty", "", false, 0},
        {"binary garbage", std::string("\0\xff:\n:::\n", 8), false, 0},
        // Nothing says what is available: a failed reading, not all memory in use.
        {"only MemTotal", "MemTotal: 1000 kB", false, 0},
        {"no MemAvailable and part of its stand-in", "MemTotal: 1000 kB\nMemFree: 100 kB\nCached: 200 kB\n", false, 0},
        {"no MemAvailable, whole stand-in",
         "MemTotal: 1000 kB\nMemFree: 100 kB\nBuffers: 50 kB\nCached: 200 kB\nSReclaimable: 50 kB\n", true, 600},
        {"zero MemTotal", "MemTotal: 0 kB\nMemAvailable: 0 kB\n", false, 0},
        {"available above total", "MemTotal: 1000 kB\nMemAvailable: 5000 kB\n", true, 0},
        {"CRLF and tabs", "MemTotal:\t2000 kB\r\nMemAvailable:\t500 kB\r\n", true, 1500},
        {"number too large for bytes", "MemTotal: 99999999999999999999 kB\n", false, 0},
        {"first occurrence wins", "MemTotal: 100 kB\nMemTotal: 900 kB\nMemAvailable: 40 kB\n", true, 60},
        {"unit other than kB", "MemTotal: 100 MB\n", false, 0},
        {"negative", "MemTotal: -100 kB\n", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto info = parseMeminfo(c.text);
        ASSERT_EQ(info.has_value(), c.parses);
        if (info) {
            EXPECT_EQ(platform::usedKilobytes(*info), c.usedKb);
        }
    }
}

// Wired and compressed come first; when they claim more than is used (an odd kernel accounting)
// they are cut down to it, so the parts never add up to more than the whole.
TEST(Meminfo, PartsNeverExceedTheUsedAmount) {
    const auto sample = [](const char* text) {
        const auto info = parseMeminfo(text);
        EXPECT_TRUE(info);
        fakes::FakeHost host;
        host.memory = 1000 * 1024;
        host.meminfo = platform::memoryInfoFromMeminfo(info.value_or(platform::Meminfo{}));
        return fetchMemory(host);
    };
    const MemorySample all = sample("MemTotal: 1000 kB\nMemAvailable: 900 kB\nUnevictable: 80 kB\n"
                                    "SUnreclaim: 40 kB\nZswap: 20 kB\n");
    EXPECT_EQ(all.used, 100u * 1024);
    EXPECT_EQ(all.wired, 100u * 1024);  // 120 kB claimed, 100 kB used
    EXPECT_EQ(all.compressed, 0u);
    const MemorySample split = sample("MemTotal: 1000 kB\nMemAvailable: 800 kB\nUnevictable: 120 kB\nZswap: 160 kB\n");
    EXPECT_EQ(split.used, 200u * 1024);
    EXPECT_EQ(split.wired, 120u * 1024);
    EXPECT_EQ(split.compressed, 80u * 1024);
}

// Through the host and the sampler, as the title sees it: a file whose parts claim eight times the
// machine stays at most 100 %, and one with MemTotal alone is a failed reading, all zeros.
TEST(LinuxHostMemory, ImpossibleFilesNeverShowAboveFullOrAFullMachine) {
    QTemporaryDir dir;
    const std::string procfs = dir.path().toStdString();
    const auto sample = [&](const std::string& text) {
        std::ofstream(procfs + "/meminfo", std::ios::trunc) << text;
        platform::LinuxHost host(platform::Roots{procfs, "/nonexistent"});
        return fetchMemory(host);
    };
    const MemorySample over = sample("MemTotal: 1048576 kB\nMemFree: 0 kB\nMemAvailable: 0 kB\n"
                                     "Unevictable: 4194304 kB\nSUnreclaim: 2097152 kB\nKernelStack: 1048576 kB\n"
                                     "PageTables: 1048576 kB\nZswap: 1048576 kB\n");
    EXPECT_EQ(over.total, 1073741824u);
    EXPECT_EQ(over.used, 1073741824u);
    EXPECT_DOUBLE_EQ(over.percent, 100.0);

    const MemorySample alone = sample("MemTotal: 1048576 kB\n");
    EXPECT_EQ(alone.total, 0u);
    EXPECT_EQ(alone.used, 0u);
    EXPECT_EQ(alone.percent, 0.0);
}

TEST(LinuxHostMemory, MissingOrBrokenMeminfoReadsAsFailure) {
    platform::LinuxHost host(platform::Roots{"/nonexistent", "/nonexistent"});
    EXPECT_EQ(host.physicalMemory(), 0u);
    EXPECT_FALSE(host.memoryInfo().has_value());
    const MemorySample m = fetchMemory(host);
    EXPECT_EQ(m.used, 0u);
    EXPECT_EQ(m.percent, 0.0);
}

// On this machine's own /proc: what the program calls used is what `free` calls used. Memory
// moves between the two reads, so allow a little.
TEST(LinuxHostMemory, LiveUsedMatchesMemTotalMinusMemAvailable) {
    platform::LinuxHost host(platform::Roots{});
    const MemorySample sample = fetchMemory(host);
    const auto info = parseMeminfo(platform::readTextFile("/proc/meminfo").value_or(""));
    ASSERT_TRUE(sample.read && info && info->memAvailable);
    const std::uint64_t programUsed = sample.used;
    const std::uint64_t freeUsed = (*info->memTotal - *info->memAvailable) * 1024;
    const std::uint64_t difference = programUsed > freeUsed ? programUsed - freeUsed : freeUsed - programUsed;
    EXPECT_LT(difference, std::uint64_t{8} << 20);
    EXPECT_EQ(host.physicalMemory(), *info->memTotal * 1024);
}

// The memory figures as counters rows, for the gauges read from them: every kB line in bytes, by
// its key; counts and lines that are not figures are left out.
TEST(MeminfoCounters, AwkwardTexts) {
    using platform::Counters;
    const struct {
        const char* name;
        const char* text;
        std::optional<Counters> rows;
    } cases[] = {
        {"figures in bytes, in order", "SwapTotal: 2 kB\nSwapFree:  1 kB\n",
         Counters{{"SwapTotal", {2048}}, {"SwapFree", {1024}}}},
        {"a count without a unit is no figure", "HugePages_Total:  3\nHugepagesize: 2048 kB",
         Counters{{"Hugepagesize", {2048 * 1024}}}},
        {"the first of two lines wins", "SwapFree: 1 kB\nSwapFree: 9 kB\n", Counters{{"SwapFree", {1024}}}},
        {"malformed and too large lines are left out",
         "SwapTotal 5 kB\n: 4 kB\nSwapFree: x kB\nZswap: 99999999999999999999 kB\nCached: 1 MB\nDirty: 7 kB\r\n",
         Counters{{"Dirty", {7 * 1024}}}},
        {"nothing usable", "garbage\n\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::parseMeminfoCounters(c.text), c.rows) << c.name;
}

// The swap sensor through the real host on each tree: SwapTotal less SwapFree, in bytes; a machine
// without swap uses none of it, and a missing file is no reading at all.
TEST(LinuxHostMemory, SwapInUseOnEachFixture) {
    const struct {
        const char* tree;
        std::optional<std::vector<double>> used;
    } cases[] = {
        {"proc-captured", std::vector<double>{0}},
        {"proc-no-memavailable", std::vector<double>{0}},
        {"proc-swap-in-use", std::vector<double>{(8388604.0 - 6917372.0) * 1024}},
        {"sys-none", std::nullopt},
    };
    for (const auto& c : cases) {
        platform::LinuxHost host(platform::Roots{fixtureRoot(c.tree), "/nonexistent"});
        GaugeMeter meter(descriptor(ReadingId::Swap));
        EXPECT_EQ(meter.next(host.counters(platform::CounterSource::Memory), 1), c.used) << c.tree;
    }
}
