#include <gtest/gtest.h>

#include <string>

#include "app/AppDelegate.h"
#include "app/export/MetricsExport.h"
#include "support/DashboardHarness.h"

using namespace corvella;

namespace {

// The line of one gauge in the text format, "name value".
std::string gaugeLine(const std::string& text, const std::string& name) {
    const auto at = text.find("\n" + name + " ");
    if (at == std::string::npos) return {};
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

}  // namespace

// Every subscriber gets every cycle's snapshot, one added after the export included; the export
// swaps in a whole new exposition per cycle and leaves the one a scrape already holds as it was.
TEST(CyclePublish, EverySubscriberGetsEachCycleOnceAndTheExportSwapsWholeExpositions) {
    testkit::DashboardHarness d;
    testkit::ControllerHarness& h = d.h;
    AppDelegate& app = *d.app;
    auto exposition = std::make_shared<metrics::PublishedExposition>();
    exportEveryCycle(app, exposition);
    std::vector<ReadingSnapshot> history;
    app.subscribeToCycle([&](const ReadingSnapshot& s) { history.push_back(s); });

    h.host->thermal = 1;
    app.applicationDidFinishLaunching();
    h.dispatch->runMain();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].cycle, 1u);
    ASSERT_TRUE(history[0].memory);
    const std::shared_ptr<const metrics::Exposition> first = exposition->current();
    EXPECT_EQ(gaugeLine(first->text, "corvella_memory_used_bytes"),
              "corvella_memory_used_bytes " + std::to_string(history[0].memory->usedBytes));
    EXPECT_EQ(gaugeLine(first->text, "corvella_thermal_state"), "corvella_thermal_state 1");

    h.host->thermal = 2;
    h.dispatch->advance(3);
    ASSERT_EQ(history.size(), 2u) << "one publish per cycle";
    EXPECT_EQ(history[1].cycle, 2u);
    EXPECT_EQ(history[1].thermal->state, 2);
    EXPECT_EQ(gaugeLine(exposition->current()->text, "corvella_thermal_state"), "corvella_thermal_state 2");
    EXPECT_EQ(gaugeLine(first->text, "corvella_thermal_state"), "corvella_thermal_state 1")
        << "what a scrape holds is never changed under it";
    EXPECT_EQ(app.lastSnapshot(), history[1]);
}

// The cycle reads processor load and network throughput: absent from the first snapshot (a rate
// needs two readings), then the busy share and bytes per second over the cycle's 3 s.
TEST(CyclePublish, TheCycleReadsLoadAndNetworkFromTheSecondCycleOn) {
    testkit::DashboardHarness d;
    testkit::ControllerHarness& h = d.h;
    AppDelegate& app = *d.app;
    std::vector<ReadingSnapshot> history;
    app.subscribeToCycle([&](const ReadingSnapshot& s) { history.push_back(s); });
    app.wantSensors([](const ReadingDescriptor& d) { return d.id == ReadingId::Load || d.id == ReadingId::Network; });

    h.host->gauges[platform::CounterSource::Processors] = {{"", {1000, 1000}}};
    h.host->gauges[platform::CounterSource::Network] = {{"eth0", {10'000, 20'000}}};
    app.applicationDidFinishLaunching();
    h.dispatch->runMain();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_FALSE(history[0].gauges.find(ReadingId::Load));
    EXPECT_FALSE(history[0].gauges.find(ReadingId::Network));

    h.host->gauges[platform::CounterSource::Processors] = {{"", {1150, 1450}}};
    h.host->gauges[platform::CounterSource::Network] = {{"eth0", {40'000, 23'000}}};
    h.dispatch->advance(3);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(*history[1].gauges.find(ReadingId::Load), std::vector<double>{0.25});
    EXPECT_EQ(*history[1].gauges.find(ReadingId::Network), (std::vector<double>{10'000, 1'000}));
}
