#include <gtest/gtest.h>

#include <limits>

#include "doubles/FakeHost.h"
#include "doubles/ManualDispatch.h"
#include "sampling/Rates.h"

using namespace corvella;
using platform::InterfaceCounters;
using platform::ProcessorTimes;

// Each step is one cycle's reading; the expected share is absent where no honest rate exists.
TEST(Rates, ProcessorLoadIsTheBusyShareOfTheTicksBetweenTwoReadings) {
    struct Step {
        const char* name;
        std::optional<ProcessorTimes> times;
        std::optional<double> share;
    };
    const Step steps[] = {
        {"first reading: nothing to compare with", ProcessorTimes{1000, 3000}, std::nullopt},
        {"a quarter busy", ProcessorTimes{1100, 3300}, 0.25},
        {"all busy", ProcessorTimes{1200, 3300}, 1.0},
        {"all idle", ProcessorTimes{1200, 3400}, 0.0},
        {"no tick passed", ProcessorTimes{1200, 3400}, std::nullopt},
        {"idle went back a little (iowait): taken as none", ProcessorTimes{1250, 3390}, 1.0},
        {"unreadable", std::nullopt, std::nullopt},
        {"after a failure: a fresh start", ProcessorTimes{1300, 3500}, std::nullopt},
        {"busy went backwards: a fresh start", ProcessorTimes{10, 20}, std::nullopt},
        {"and on from there", ProcessorTimes{20, 50}, 0.25},
        {"differences near the top of 64 bits do not wrap", ProcessorTimes{UINT64_MAX, UINT64_MAX}, 0.5},
    };
    ProcessorLoadMeter meter;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(meter.next(s.times), s.share);
    }
}

TEST(Rates, NetworkThroughputSumsInterfacesAndRestartsOnABackwardsCounter) {
    struct Step {
        const char* name;
        double steady;
        std::optional<std::vector<InterfaceCounters>> interfaces;
        std::optional<NetworkValue> rate;
    };
    using List = std::vector<InterfaceCounters>;
    const Step steps[] = {
        {"first reading", 100, List{{"eth0", 1000, 500}}, std::nullopt},
        {"2 s later", 102, List{{"eth0", 3000, 700}}, NetworkValue{1000, 100}},
        {"a second interface appears: left out once", 104, List{{"eth0", 5000, 900}, {"wlan0", 9'000'000, 1}},
         NetworkValue{1000, 100}},
        {"both counted", 105, List{{"eth0", 6000, 1000}, {"wlan0", 9'000'500, 51}}, NetworkValue{1500, 150}},
        {"wlan0 reset: fresh start, not a spike", 106, List{{"eth0", 7000, 1100}, {"wlan0", 10, 10}},
         NetworkValue{1000, 100}},
        {"only eth0, and it wrapped: nothing to say", 107, List{{"eth0", 5, 5}}, std::nullopt},
        {"the clock did not advance", 107, List{{"eth0", 10, 10}}, std::nullopt},
        {"listing failed", 110, std::nullopt, std::nullopt},
        {"after a failure: a fresh start", 113, List{{"eth0", 100, 100}}, std::nullopt},
        {"nothing up: a true zero", 116, List{}, NetworkValue{0, 0}},
        {"an interface comes up at the top of 64 bits: nothing to compare yet", 119,
         List{{"eth0", UINT64_MAX, UINT64_MAX}}, std::nullopt},
        {"the interface back from the top", 120, List{{"eth0", 0, 0}}, std::nullopt},
        {"a steady time that is no number", std::numeric_limits<double>::quiet_NaN(), List{{"eth0", 1, 1}}, std::nullopt},
    };
    NetworkMeter meter;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(meter.next(s.interfaces, s.steady), s.rate);
    }
}

// The cycle's use: the host's counters and the steady clock into the metric state, absent on the
// first cycle rather than a made-up 0.
TEST(Rates, ReadingRatesFillTheMetricStateFromTheHost) {
    // A wall clock set back meanwhile does not touch the rate: it is timed on the steady clock.
    fakes::VirtualClock clock(50);
    fakes::FakeHost host;
    host.processor = ProcessorTimes{100, 100};
    host.interfaces = std::vector<InterfaceCounters>{{"eth0", 0, 0}};
    ReadingRates rates;
    MetricState m;
    rates.sample(host, clock, m);
    EXPECT_FALSE(m.cpuLoad);
    EXPECT_FALSE(m.networkReceiveBytesPerSecond);
    EXPECT_FALSE(m.networkTransmitBytesPerSecond);
    EXPECT_FALSE(ReadingSnapshot::of(m).load);
    EXPECT_FALSE(ReadingSnapshot::of(m).network);

    host.processor = ProcessorTimes{130, 170};
    host.interfaces = std::vector<InterfaceCounters>{{"eth0", 3'000'000, 30'000}};
    clock.set(53);
    clock.jumpWallClock(-3600);
    rates.sample(host, clock, m);
    EXPECT_EQ(m.cpuLoad, 0.3);
    EXPECT_EQ(m.networkReceiveBytesPerSecond, 1'000'000.0);
    EXPECT_EQ(m.networkTransmitBytesPerSecond, 10'000.0);
    EXPECT_EQ(ReadingSnapshot::of(m).network, (NetworkValue{1'000'000, 10'000}));
    EXPECT_EQ(ReadingSnapshot::of(m).shown(), m);

    host.processor.reset();
    rates.sample(host, clock, m);
    EXPECT_FALSE(m.cpuLoad) << "an unreadable /proc/stat leaves no stale value";
}
