#include <gtest/gtest.h>

#include "doubles/FakeHost.h"
#include "sampling/MemoryDisk.h"

using namespace corvella;

TEST(FetchMemory, UsedIsActiveWiredCompressedTimesPageSize) {
    struct Case {
        const char* name;
        std::optional<std::uint64_t> page;
        std::optional<platform::VMStatistics> vm;
        std::uint64_t total;
        std::uint64_t used;
        double percent;
    };
    platform::VMStatistics typical;
    typical.activeCount = 100'000;
    typical.wireCount = 50'000;
    typical.compressorPageCount = 25'000;
    typical.inactiveCount = 999'999;  // not part of used
    typical.freeCount = 123'456;      // nor this
    platform::VMStatistics huge;
    huge.activeCount = std::uint64_t{1} << 52;  // × 4096 = 2^64: wraps to 0, as a 64-bit product does
    const Case cases[] = {
        {"typical", 4096, typical, 8'589'934'592, 716'800'000, 716'800'000.0 / 8'589'934'592.0 * 100.0},
        {"no page size", std::nullopt, typical, 8'589'934'592, 0, 0},
        {"statistics fail", 4096, std::nullopt, 8'589'934'592, 0, 0},
        {"total unknown", 4096, typical, 0, 716'800'000, 0},
        {"product wraps around", 4096, huge, 8'589'934'592, 0, 0},
        {"used above total", 4096, typical, 358'400'000, 716'800'000, 100},  // never beyond full
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeHost host;
        host.page = c.page;
        host.vm = c.vm;
        host.memory = c.total;
        const MemorySample m = fetchMemory(host);
        EXPECT_EQ(m.total, c.total);
        EXPECT_EQ(m.used, c.used);
        EXPECT_DOUBLE_EQ(m.percent, c.percent);
    }
    fakes::FakeHost host;
    host.vm = typical;
    host.memory = 8'589'934'592;
    EXPECT_NEAR(fetchMemory(host).percent, 8.34, 0.005);
}

TEST(FetchDisk, FiguresFromTheDataVolumeOrElseRoot) {
    using R = platform::StatfsRecord;
    struct Case {
        const char* name;
        std::map<std::string, R> volumes;
        DiskSample expected;
    };
    const R quarterFree{4096, 1'000'000, 250'000};
    const Case cases[] = {
        {"data volume", {{"/System/Volumes/Data", quarterFree}, {"/", R{512, 10, 5}}},
         {75.0, 4'096'000'000, 1'024'000'000, 3'072'000'000}},
        {"no data volume: root", {{"/", quarterFree}}, {75.0, 4'096'000'000, 1'024'000'000, 3'072'000'000}},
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
