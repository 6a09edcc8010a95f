#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "doubles/FakeHost.h"
#include "doubles/ManualDispatch.h"
#include "sampling/Rates.h"

using namespace corvella;
using platform::CounterRow;
using platform::Counters;

namespace {
using Values = std::vector<double>;
// The processors' counters as the host gives them: one row, busy then idle ticks.
Counters ticks(std::uint64_t busy, std::uint64_t idle) { return {CounterRow{"", {busy, idle}}}; }
}  // namespace

// Each step is one cycle's reading; the expected share is absent where no honest rate exists.
TEST(Rates, ProcessorLoadIsTheBusyShareOfTheTicksBetweenTwoReadings) {
    // An absent times value stands for a failed read, an absent share for no answer; both differ
    // from zero.
    struct Step {
        const char* name;
        std::optional<Counters> times;
        std::optional<Values> share;
    };
    // Second row: busy grows by 100 and idle by 300, so 100 / 400 = 0.25. A failed read drops the
    // stored one, so the row after it has nothing to compare with. After the backwards step the
    // low reading itself becomes the new base, which gives 10 / 40 = 0.25 next.
    const Step steps[] = {
        {"first reading: nothing to compare with", ticks(1000, 3000), std::nullopt},
        {"a quarter busy", ticks(1100, 3300), Values{0.25}},
        {"all busy", ticks(1200, 3300), Values{1.0}},
        {"all idle", ticks(1200, 3400), Values{0.0}},
        {"no tick passed", ticks(1200, 3400), std::nullopt},
        {"idle went back a little (iowait): taken as none", ticks(1250, 3390), Values{1.0}},
        {"unreadable", std::nullopt, std::nullopt},
        {"after a failure: a fresh start", ticks(1300, 3500), std::nullopt},
        {"busy went backwards: a fresh start", ticks(10, 20), std::nullopt},
        {"and on from there", ticks(20, 50), Values{0.25}},
        {"differences near the top of 64 bits do not wrap", ticks(UINT64_MAX, UINT64_MAX), Values{0.5}},
        {"a row short of counters is left out", Counters{CounterRow{"", {}}}, std::nullopt},
    };
    GaugeMeter meter(descriptor(ReadingId::Load));
    double steady = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // The time moves on by 3 s a step, so a missing share comes from the ticks and not from a
        // standing clock.
        EXPECT_EQ(meter.next(s.times, steady += 3), s.share);
    }
}

TEST(Rates, NetworkThroughputSumsInterfacesAndRestartsOnABackwardsCounter) {
    struct Step {
        const char* name;
        double steady;
        std::optional<Counters> interfaces;
        std::optional<Values> rate;
    };
    using List = Counters;
    // At 105 one second has passed: eth0 adds 1000 and wlan0 500, hence 1500, and 100 + 50 give
    // 150. An empty list is a successful reading of zero traffic, unlike an absent one.
    const Step steps[] = {
        {"first reading", 100, List{{"eth0", {1000, 500}}}, std::nullopt},
        {"2 s later", 102, List{{"eth0", {3000, 700}}}, Values{1000, 100}},
        {"a second interface appears: left out once", 104, List{{"eth0", {5000, 900}}, {"wlan0", {9'000'000, 1}}},
         Values{1000, 100}},
        {"both counted", 105, List{{"eth0", {6000, 1000}}, {"wlan0", {9'000'500, 51}}}, Values{1500, 150}},
        {"wlan0 reset: fresh start, not a spike", 106, List{{"eth0", {7000, 1100}}, {"wlan0", {10, 10}}},
         Values{1000, 100}},
        {"only eth0, and it wrapped: nothing to say", 107, List{{"eth0", {5, 5}}}, std::nullopt},
        {"the clock did not advance", 107, List{{"eth0", {10, 10}}}, std::nullopt},
        {"listing failed", 110, std::nullopt, std::nullopt},
        {"after a failure: a fresh start", 113, List{{"eth0", {100, 100}}}, std::nullopt},
        {"nothing up: a true zero", 116, List{}, Values{0, 0}},
        {"an interface comes up at the top of 64 bits: nothing to compare yet", 119,
         List{{"eth0", {UINT64_MAX, UINT64_MAX}}}, std::nullopt},
        {"the interface back from the top", 120, List{{"eth0", {0, 0}}}, std::nullopt},
        {"a steady time that is no number", std::numeric_limits<double>::quiet_NaN(), List{{"eth0", {1, 1}}},
         std::nullopt},
    };
    GaugeMeter meter(descriptor(ReadingId::Network));
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(meter.next(s.interfaces, s.steady), s.rate);
    }
}

// The cycle's use: every gauge of the table read from the host's counters on the steady clock into
// the metric state, absent on the first cycle rather than a made-up 0.
TEST(Rates, ReadingRatesFillTheMetricStateFromTheHost) {
    // A wall clock set back meanwhile does not touch the rate: it is timed on the steady clock.
    fakes::VirtualClock clock(50);
    fakes::FakeHost host;
    host.gauges[platform::CounterSource::Processors] = ticks(100, 100);
    host.gauges[platform::CounterSource::Network] = {{"eth0", {0, 0}}};
    ReadingRates rates;
    MetricState m;
    const auto all = [](const ReadingDescriptor&) { return true; };
    rates.sample(host, clock, m, all);
    EXPECT_EQ(m.gauges, GaugeValues{});
    EXPECT_EQ(ReadingSnapshot::of(m).gauges, GaugeValues{});

    host.gauges[platform::CounterSource::Processors] = ticks(130, 170);
    host.gauges[platform::CounterSource::Network] = {{"eth0", {3'000'000, 30'000}}};
    clock.set(53);
    clock.jumpWallClock(-3600);
    rates.sample(host, clock, m, all);
    ASSERT_TRUE(m.gauges.find(ReadingId::Load));
    EXPECT_EQ(*m.gauges.find(ReadingId::Load), Values{0.3});
    ASSERT_TRUE(m.gauges.find(ReadingId::Network));
    EXPECT_EQ(*m.gauges.find(ReadingId::Network), (Values{1'000'000, 10'000}));
    EXPECT_EQ(ReadingSnapshot::of(m).gauges, m.gauges);

    host.gauges.erase(platform::CounterSource::Processors);
    clock.set(56);
    rates.sample(host, clock, m, all);
    EXPECT_FALSE(m.gauges.find(ReadingId::Load)) << "an unreadable /proc/stat leaves no stale value";
    EXPECT_TRUE(m.gauges.find(ReadingId::Network));
}

// A gauge nothing shows or keeps is not read: absent, and a fresh start once it is wanted again,
// never a rate over the cycles it was not looked at.
TEST(Rates, AGaugeNobodyWantsIsNotRead) {
    fakes::VirtualClock clock(50);
    fakes::FakeHost host;
    ReadingRates rates;
    MetricState m;
    const auto onlyNetwork = [](const ReadingDescriptor& d) { return d.id == ReadingId::Network; };
    const auto all = [](const ReadingDescriptor&) { return true; };
    const std::pair<std::uint64_t, std::function<bool(const ReadingDescriptor&)>> steps[] = {
        {100, all}, {130, onlyNetwork}, {160, all}, {190, all}};
    double now = 50;
    for (const auto& [busy, wanted] : steps) {
        host.gauges[platform::CounterSource::Processors] = ticks(busy, 100);
        host.gauges[platform::CounterSource::Network] = {{"eth0", {busy, busy}}};
        clock.set(now += 3);
        rates.sample(host, clock, m, wanted);
    }
    // Load was left out at 130, so 160 had no baseline; 190 is the first rate again.
    ASSERT_TRUE(m.gauges.find(ReadingId::Load));
    EXPECT_EQ(*m.gauges.find(ReadingId::Load), Values{1.0});
    rates.sample(host, clock, m, onlyNetwork);
    EXPECT_FALSE(m.gauges.find(ReadingId::Load));
    rates.sample(host, clock, m, {});
    EXPECT_EQ(m.gauges, GaugeValues{});
}

// A level is read from one reading: swap in use from the first cycle on, and absent, not 0,
// without either figure.
TEST(Rates, SwapInUseIsTotalLessFreeFromTheFirstReading) {
    const struct {
        const char* name;
        std::optional<Counters> figures;
        std::optional<Values> used;
    } cases[] = {
        {"in use", Counters{{"MemTotal", {100}}, {"SwapTotal", {8000}}, {"SwapFree", {6000}}}, Values{2000}},
        {"no swap at all: a true 0", Counters{{"SwapTotal", {0}}, {"SwapFree", {0}}}, Values{0}},
        {"more free than there is: none in use", Counters{{"SwapTotal", {10}}, {"SwapFree", {20}}}, Values{0}},
        {"no SwapFree line", Counters{{"SwapTotal", {8000}}}, std::nullopt},
        {"no SwapTotal line", Counters{{"SwapFree", {8000}}}, std::nullopt},
        {"unreadable", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        GaugeMeter meter(descriptor(ReadingId::Swap));
        EXPECT_EQ(meter.next(c.figures, 3), c.used) << c.name;
    }
}
