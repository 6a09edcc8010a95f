/*
 * Compares the host's record for "/" with a direct statfs call, then checks that the disk sample
 * built on the same host reports matching totals.
 */
#include <gtest/gtest.h>

#include <sys/statfs.h>

#include "platform/linux/LinuxHost.h"
#include "sampling/MemoryDisk.h"

using namespace corvella;

TEST(LinuxHostStatfs, RootVolumeAgreesWithStatfsAndMissingPathsFail) {
    platform::LinuxHost host(platform::Roots{});
    const auto record = host.statfs("/");
    struct statfs st {};
    ASSERT_EQ(::statfs("/", &st), 0);
    ASSERT_TRUE(record.has_value());
    // Only block size and total count are compared; free space can change between the two calls.
    EXPECT_EQ(record->blockSize, static_cast<std::uint32_t>(st.f_bsize));
    EXPECT_EQ(record->blocks, static_cast<std::uint64_t>(st.f_blocks));
    EXPECT_GT(record->blocks, 0u);
    EXPECT_FALSE(host.statfs("/System/Volumes/Data").has_value());

    // The data volume does not exist here, so the disk figures are those of "/".
    const DiskSample disk = fetchDisk(host);
    EXPECT_EQ(disk.total, std::uint64_t{record->blockSize} * record->blocks);
    EXPECT_GT(disk.percent, 0.0);
}
