#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "history/History.h"
#include "platform/Host.h"
#include "sampling/MetricState.h"
#include "sampling/ReadingModel.h"

using namespace corvella;

// The thresholds as the title draws them: above the warning, above the critical, and the edges.
TEST(ReadingModel, SharesAndChargeTakeTheirSeverityFromTheTable) {
    struct Case {
        ReadingId id;
        double percent;
        Severity severity;
    };
    // The limits are exclusive: memory at exactly 85 is still Normal and 85.1 is a Warning, and
    // the same holds at 95. The Network row shows a reading whose value never earns a severity
    // through this lookup, not even at 1e12.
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
    // Here the limit works downwards: 14 is critical and 15 is not. A true second argument lifts
    // the alarm even at 14.
    EXPECT_TRUE(chargeIsCritical(14, false));
    EXPECT_FALSE(chargeIsCritical(14, true));
    EXPECT_FALSE(chargeIsCritical(15, false));
    EXPECT_EQ(thermalLook(platform::kThermalSerious).severity, Severity::Critical);
    EXPECT_EQ(thermalLook(7).wordKey, "thermal_unknown") << "a state without a row";
    // Compares addresses, not contents: descriptor() has to hand out the very row that
    // readingDescriptors() walks, so a copy or a row found under the wrong id fails.
    for (const ReadingDescriptor& d : readingDescriptors()) EXPECT_EQ(&descriptor(d.id), &d);
    // The loop above can only meet ids that have a row. These two are asked for by name, so a row
    // left out of the table shows here.
    for (ReadingId id : {ReadingId::Load, ReadingId::Network}) EXPECT_EQ(descriptor(id).id, id) << "every id has a row";
}

// A reading not taken is absent, not a zero, and a taken one keeps every figure in its place.
TEST(ReadingModel, SnapshotKeepsNotReadApartFromZero) {
    MetricState unread;
    unread.thermalState = platform::kThermalUnknown;
    const ReadingSnapshot none = ReadingSnapshot::of(unread, 4);
    EXPECT_EQ(none.cycle, 4u);
    EXPECT_FALSE(none.thermal);
    EXPECT_FALSE(none.memory);
    EXPECT_FALSE(none.disk);
    EXPECT_FALSE(none.battery);

    MetricState zeros;  // read, and zero
    zeros.memoryRead = zeros.diskRead = zeros.hasBattery = true;
    const ReadingSnapshot read = ReadingSnapshot::of(zeros);
    ASSERT_TRUE(read.memory && read.disk && read.battery && read.thermal);
    EXPECT_EQ(read.memory->percent, 0);
    EXPECT_FALSE(read.battery->minutes) << "-1: no estimate";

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
    const ReadingSnapshot taken = ReadingSnapshot::of(full);
    EXPECT_EQ(taken.thermal, (ThermalValue{platform::kThermalCritical, 97.5, "k10temp Tctl"}));
    EXPECT_EQ(taken.memory, (ShareValue{88, 7, 8}));
    EXPECT_EQ(taken.disk, (DiskValue{50, 2, 3, 4}));
    EXPECT_EQ(taken.battery, (BatteryValue{63, 65, true, false}));
}

// The title's symbols come from the table: the battery's by its charge steps at every edge, the
// charging one whatever the charge; the steps run down from 100 without a gap or an overlap.
TEST(ReadingModel, SymbolsFollowTheTablesStepsAndEveryRowSaysHowItIsRead) {
    struct Case {
        ReadingId id;
        double value;
        bool charging;
        std::string_view symbol;
    };
    // The battery rows sit in pairs on both sides of each edge, such as 11 and 12 or 86 and 87. A
    // charge of 101 lies in no step and gets the symbol battery.0. The charging flag overrides the
    // steps for the battery, but the Memory row shows that it leaves other readings alone.
    for (const Case& c : std::vector<Case>{{ReadingId::Battery, 0, false, "battery.0"},
                                           {ReadingId::Battery, 11, false, "battery.0"},
                                           {ReadingId::Battery, 12, false, "battery.25"},
                                           {ReadingId::Battery, 36, false, "battery.25"},
                                           {ReadingId::Battery, 37, false, "battery.50"},
                                           {ReadingId::Battery, 61, false, "battery.50"},
                                           {ReadingId::Battery, 62, false, "battery.75"},
                                           {ReadingId::Battery, 86, false, "battery.75"},
                                           {ReadingId::Battery, 87, false, "battery.100"},
                                           {ReadingId::Battery, 100, false, "battery.100"},
                                           {ReadingId::Battery, 101, false, "battery.0"},
                                           {ReadingId::Battery, 5, true, "battery.100.bolt"},
                                           {ReadingId::Memory, 99, true, "memorychip"},
                                           {ReadingId::Disk, 50, false, "internaldrive"}}) {
        EXPECT_EQ(readingSymbol(c.id, c.value, c.charging), c.symbol) << descriptor(c.id).key << " " << c.value;
    }
    const auto steps = descriptor(ReadingId::Battery).symbolSteps;
    // front() on an empty list is undefined, so the test stops here if the battery has no steps.
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.front().to, 100);
    // The steps are stored from the highest down. Each one must end one below the start of the
    // step before it: the top step starts at 87, so the next must end at 86, and 86 + 1 = 87.
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i].to + 1, steps[i - 1].from) << i;

    // A look that lit more segments than the gauge has could not be drawn.
    for (const ThermalStateLook& look : thermalLooks()) EXPECT_LE(look.litSegments, thermalGauge().segments);
    for (const ReadingId id : {ReadingId::Thermal, ReadingId::Memory, ReadingId::Disk, ReadingId::Battery}) {
        EXPECT_FALSE(descriptor(id).source.empty()) << descriptor(id).key;
    }
}

// What every subscriber takes from a row without asking: a gauge is read from a counters key and
// has, per channel, a JSON key, words and a history column; every reading has a settings choice
// and a chart heading; the history's names are unique and fit the store's data-source names.
TEST(ReadingModel, EveryRowCarriesWhatItsSubscribersNeed) {
    std::set<std::string_view> historyKeys, jsonKeys, settingsKeys, sensorIds;
    for (const ReadingDescriptor& d : readingDescriptors()) {
        SCOPED_TRACE(d.key);
        // A stable id is a path of lower-case words: "cpu/all/load".
        EXPECT_TRUE(sensorIds.insert(d.sensorId).second) << d.sensorId;
        EXPECT_NE(d.sensorId.find('/'), std::string_view::npos) << d.sensorId;
        for (char ch : d.sensorId) EXPECT_TRUE(std::islower(static_cast<unsigned char>(ch)) || ch == '/' || ch == '_');
        EXPECT_FALSE(d.channels.empty());
        EXPECT_FALSE(d.settingsKey.empty());
        // A reading the history keeps has a chart, and its chart a heading.
        EXPECT_EQ(d.chartTitleKey.empty(), !history::keeps(d.id));
        EXPECT_TRUE(settingsKeys.insert(d.settingsKey).second);
        EXPECT_FALSE(d.source.empty());
        EXPECT_EQ(isGauge(d), d.counters != platform::CounterSource::None);
        for (const ChannelDescriptor& c : d.channels) {
            EXPECT_TRUE(historyKeys.insert(c.historyKey).second) << c.historyKey;
            EXPECT_LE(c.historyKey.size(), 19u) << c.historyKey;
            for (char ch : c.historyKey) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '_');
            if (!isGauge(d)) continue;
            EXPECT_TRUE(jsonKeys.insert(c.jsonKey).second) << c.jsonKey;
            EXPECT_FALSE(c.wordsKey.empty());
            if (d.channels.size() > 1) {
                EXPECT_FALSE(c.chartKey.empty() || c.mark.empty());
            }
        }
        if (isGauge(d)) {
            EXPECT_FALSE(d.labelKey.empty() || d.symbol.empty());
        }
    }
    EXPECT_EQ(historyKeys.size(), kChannelCount);
    EXPECT_EQ(channelIndex(ReadingId::Thermal, 1), 1u);
}
