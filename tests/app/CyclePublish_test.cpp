#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/AppDelegate.h"
#include "app/export/MetricsExport.h"
#include "app/present/MetricsJson.h"
#include "app/present/StatusTitle.h"
#include "history/History.h"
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

// A sensor added by its row alone (swap in use) reaches the subscribers that have a place for it:
// the export's series and the JSON key, read only once one of them wants it; the strip shows it
// only when chosen, and the history, which has no column for it, keeps nothing of it.
TEST(CyclePublish, ARowAloneReachesTheSubscribersThatWantIt) {
    testkit::DashboardHarness d;
    testkit::ControllerHarness& h = d.h;
    AppDelegate& app = *d.app;
    h.host->gauges[platform::CounterSource::Memory] = {{"SwapTotal", {8'000'000}}, {"SwapFree", {6'500'000}}};
    app.applicationDidFinishLaunching();
    h.dispatch->runMain();
    EXPECT_FALSE(app.lastSnapshot().gauges.find(ReadingId::Swap)) << "read with nobody to show it";

    auto exposition = std::make_shared<metrics::PublishedExposition>();
    exportEveryCycle(app, exposition);
    h.dispatch->advance(3);
    const ReadingSnapshot& s = app.lastSnapshot();
    ASSERT_TRUE(s.gauges.find(ReadingId::Swap));
    EXPECT_EQ(gaugeLine(exposition->current()->text, "corvella_swap_used_bytes"), "corvella_swap_used_bytes 1500000");
    EXPECT_NE(metricsJson(s, {}).find(",\"swapUsed\":1500000,"), std::string::npos) << metricsJson(s, {});
    const auto shown = [&](const MonitorSettings& settings) {
        return std::ranges::any_of(title::segments(s, settings, app.palette()),
                                   [](const TitleSegment& t) { return t.reading == ReadingId::Swap; });
    };
    EXPECT_FALSE(shown(app.settings));
    MonitorSettings chosen = app.settings;
    chosen.setShows(ReadingId::Swap, true);
    EXPECT_TRUE(shown(chosen));
    EXPECT_EQ(title::gaugeText(descriptor(ReadingId::Swap), s.gauges.find(ReadingId::Swap)), "1.5 MB");
    EXPECT_FALSE(history::keeps(ReadingId::Swap));
    ReadingSnapshot withoutSwap = s;
    withoutSwap.gauges.set(ReadingId::Swap, std::nullopt);
    const history::Row kept = history::rowOf(s), keptWithout = history::rowOf(withoutSwap);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_TRUE(kept[i] == keptWithout[i] || (std::isnan(kept[i]) && std::isnan(keptWithout[i])))
            << history::columns()[i].key;
    }

    // Unreadable: the series and the key say nothing rather than 0.
    h.host->gauges.erase(platform::CounterSource::Memory);
    h.dispatch->advance(3);
    EXPECT_EQ(gaugeLine(exposition->current()->text, "corvella_swap_used_bytes"), "");
    EXPECT_NE(metricsJson(app.lastSnapshot(), {}).find(",\"swapUsed\":null,"), std::string::npos);
}
