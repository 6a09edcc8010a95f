#include <gtest/gtest.h>

#include "platform/Host.h"
#include "sampling/ReadingModel.h"

using namespace corvella;

// The thresholds as the title draws them: above the warning, above the critical, and the edges.
TEST(ReadingModel, SharesAndChargeTakeTheirSeverityFromTheTable) {
    struct Case {
        ReadingId id;
        double percent;
        Severity severity;
    };
    for (const Case& c : std::vector<Case>{{ReadingId::Memory, 85, Severity::Normal},
                                           {ReadingId::Memory, 85.1, Severity::Warning},
                                           {ReadingId::Memory, 95, Severity::Warning},
                                           {ReadingId::Memory, 95.1, Severity::Critical},
                                           {ReadingId::Disk, 80, Severity::Normal},
                                           {ReadingId::Disk, 80.5, Severity::Warning},
                                           {ReadingId::Disk, 90.5, Severity::Critical},
                                           {ReadingId::Load, 80, Severity::Normal},
                                           {ReadingId::Load, 80.1, Severity::Warning},
                                           {ReadingId::Load, 95.1, Severity::Critical},
                                           {ReadingId::Network, 1e12, Severity::Normal}}) {
        EXPECT_EQ(shareSeverity(c.id, c.percent), c.severity) << descriptor(c.id).key << " " << c.percent;
    }
    EXPECT_TRUE(chargeIsCritical(14, false));
    EXPECT_FALSE(chargeIsCritical(14, true));
    EXPECT_FALSE(chargeIsCritical(15, false));
    EXPECT_EQ(thermalLook(platform::kThermalSerious).severity, Severity::Critical);
    EXPECT_EQ(thermalLook(7).wordKey, "thermal_unknown") << "a state without a row";
    for (const ReadingDescriptor& d : readingDescriptors()) EXPECT_EQ(&descriptor(d.id), &d);
    for (ReadingId id : {ReadingId::Load, ReadingId::Network}) EXPECT_EQ(descriptor(id).id, id) << "every id has a row";
}

// A reading not taken is absent, not a zero, and the drawn form comes back as it went in.
TEST(ReadingModel, SnapshotKeepsNotReadApartFromZeroAndGivesBackTheShownState) {
    MetricState unread;
    unread.thermalState = platform::kThermalUnknown;
    const ReadingSnapshot none = ReadingSnapshot::of(unread, 4);
    EXPECT_EQ(none.cycle, 4u);
    EXPECT_FALSE(none.thermal);
    EXPECT_FALSE(none.memory);
    EXPECT_FALSE(none.disk);
    EXPECT_FALSE(none.battery);
    EXPECT_EQ(none.shown(), unread);

    MetricState zeros;  // read, and zero
    zeros.memoryRead = zeros.diskRead = zeros.hasBattery = true;
    const ReadingSnapshot read = ReadingSnapshot::of(zeros);
    ASSERT_TRUE(read.memory && read.disk && read.battery && read.thermal);
    EXPECT_EQ(read.memory->percent, 0);
    EXPECT_FALSE(read.battery->minutes) << "-1: no estimate";
    EXPECT_EQ(read.shown(), zeros);

    MetricState full;
    full.thermalState = platform::kThermalCritical;
    full.cpuTemperature = 97.5;
    full.thermalSensor = "k10temp Tctl";
    full.memPercent = 88;
    full.memUsed = 7;
    full.memTotal = 8;
    full.memoryRead = true;
    full.diskPercent = 50;
    full.diskUsed = 2;
    full.diskFree = 3;  // the reserve: free is not total − used
    full.diskTotal = 4;
    full.diskRead = true;
    full.hasBattery = true;
    full.batteryPercent = 63;
    full.batteryTime = 65;
    full.batteryCharging = true;
    EXPECT_EQ(ReadingSnapshot::of(full).shown(), full);
    EXPECT_EQ(ReadingSnapshot::of(full).battery->minutes, 65);
}
