/*
 * Feeds fetchMemory and fetchDisk figures held by a FakeHost and compares the samples they return.
 * The tables concentrate on missing, contradictory and overflowing figures, which must end in
 * zeros or capped values. Each row gets its own host, so no figure carries over to the next.
 */
#include <gtest/gtest.h>

#include "doubles/FakeHost.h"
#include "sampling/MemoryDisk.h"

using namespace corvella;

TEST(FetchMemory, UsedIsActiveWiredAndCompressed) {
    struct Case {
        const char* name;
        std::optional<platform::MemoryInfo> meminfo;
        std::uint64_t total;
        std::uint64_t used;
        double percent;
    };
    // 716 800 000 bytes in use: 204 800 000 wired, 102 400 000 compressed, the rest active.
    platform::MemoryInfo typical;
    typical.memTotal = 8'589'934'592;
    // Use is measured as total less available, so this difference is exactly what the samples must
    // report.
    typical.memAvailable = 8'589'934'592 - 716'800'000;
    // These four parts add up to the wired amount: 4.8 + 100 + 60 + 40 = 204.8 million bytes.
    typical.unevictable = 4'800'000;
    typical.sUnreclaim = 100'000'000;
    typical.kernelStack = 60'000'000;
    typical.pageTables = 40'000'000;
    typical.zswap = 102'400'000;
    platform::MemoryInfo huge = typical;  // parts whose sum passes 2^64 are capped, never wrapped
    // Four times 2^62 is exactly 2^64, which would wrap to 0. The used figure stays the same, as
    // it does not come from these parts.
    huge.unevictable = huge.sUnreclaim = huge.kernelStack = huge.pageTables = std::uint64_t{1} << 62;
    platform::MemoryInfo overAvailable = typical;
    // One byte too many is enough to make an unsigned subtraction wrap; the expected use is 0.
    overAvailable.memAvailable = typical.memTotal + 1;
    // Two totals are at work: the one inside the figures yields the bytes used, while the host's
    // own yields the reported total and the percentage. With the host's total at 0, use is still
    // known but the percentage is 0; with 358.4 million it would be 200 and is held at 100.
    const Case cases[] = {
        {"typical", typical, 8'589'934'592, 716'800'000, 716'800'000.0 / 8'589'934'592.0 * 100.0},
        {"figures fail", std::nullopt, 8'589'934'592, 0, 0},
        {"total unknown", typical, 0, 716'800'000, 0},
        {"parts too large to add", huge, 8'589'934'592, 716'800'000, 716'800'000.0 / 8'589'934'592.0 * 100.0},
        {"available above total", overAvailable, 8'589'934'592, 0, 0},
        {"used above total", typical, 358'400'000, 716'800'000, 100},  // never beyond full
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeHost host;
        host.meminfo = c.meminfo;
        host.memory = c.total;
        const MemorySample m = fetchMemory(host);
        EXPECT_EQ(m.total, c.total);
        EXPECT_EQ(m.used, c.used);
        EXPECT_DOUBLE_EQ(m.percent, c.percent);
    }
    fakes::FakeHost host;
    host.meminfo = typical;
    host.memory = 8'589'934'592;
    const MemorySample m = fetchMemory(host);
    // 716.8 million of 8,589.9 million bytes is about 8.345 %, just inside the tolerance.
    EXPECT_NEAR(m.percent, 8.34, 0.005);
    EXPECT_EQ(m.wired, 204'800'000u);
    EXPECT_EQ(m.compressed, 102'400'000u);
    EXPECT_TRUE(m.read);
}

TEST(FetchDisk, FiguresFromTheRootFileSystem) {
    using R = platform::StatfsRecord;
    struct Case {
        const char* name;
        std::map<std::string, R> volumes;
        DiskSample expected;
    };
    // Block size, blocks and free blocks: 4096 × 1,000,000 bytes in total and 4096 × 250,000 free,
    // which leaves 75 % used.
    const R quarterFree{4096, 1'000'000, 250'000};
    // The expected values stand in the order percent, total, free, used.
    const Case cases[] = {
        {"root", {{"/", quarterFree}}, {75.0, 4'096'000'000, 1'024'000'000, 3'072'000'000}},
        // Only the root file system counts: a volume mounted at another path is not the disk.
        {"root beside another volume",
         {{"/System/Volumes/Data", R{512, 10, 5}}, {"/", quarterFree}},
         {75.0, 4'096'000'000, 1'024'000'000, 3'072'000'000}},
        {"neither: zeros", {}, {0, 0, 0, 0}},
        {"all-zero record", {{"/", R{}}}, {0, 0, 0, 0}},
        {"free above total", {{"/", R{4096, 100, 200}}}, {0, 409'600, 819'200, 0}},
        // 2^31 × 2^33 blocks is 2^64 bytes: the unsigned 64-bit product wraps to 0, and the free
        // amount above that total gives used 0 and percent 0, never a huge value.
        {"total wraps around", {{"/", R{0x80000000u, std::uint64_t{1} << 33, 1}}}, {0, 0, 0x80000000u, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeHost host;
        host.volumes = c.volumes;
        const DiskSample d = fetchDisk(host);
        EXPECT_EQ(d.total, c.expected.total);
        EXPECT_EQ(d.free, c.expected.free);
        EXPECT_EQ(d.used, c.expected.used);
        EXPECT_DOUBLE_EQ(d.percent, c.expected.percent);
    }
}
