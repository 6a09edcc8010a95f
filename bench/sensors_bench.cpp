// The cycle with many sensors: 100 of them (a large machine's cores, disks, temperatures and
// fans) read from one source, built into the cycle's snapshot and handed to every subscriber the
// program has (the title and the panel's readings, the dashboard, the metrics export, the
// terminal line, the history's row). The figures grow with the sensors, not with the screens.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>

#include "app/export/MetricsExport.h"
#include "app/present/MetricsJson.h"
#include "app/present/TerminalTitle.h"
#include "app/shell/QtStatusBar.h"
#include "history/History.h"
#include "sampling/Rates.h"
#include "sampling/ReadingModel.h"
#include "support/DashboardHarness.h"

using namespace corvella;

namespace {

constexpr int kSensors = 100;

// The sensors past the table's own: ids after the last row's, one value each.
ReadingId sensor(int i) { return static_cast<ReadingId>(static_cast<int>(ReadingId::Swap) + 1 + i); }

// One source's rows for 100 instances, as one /proc/stat read gives every core.
platform::Counters rows(std::uint64_t tick) {
    platform::Counters out;
    for (int i = 0; i < kSensors; ++i) {
        out.push_back({"cpu" + std::to_string(i), {tick * 3 + static_cast<std::uint64_t>(i), tick * 7}});
    }
    return out;
}

// A provider's pass over 100 instances: their rates from one read of the source.
void BM_ProviderPass100(benchmark::State& state) {
    GaugeMeter meter(descriptor(ReadingId::Network));
    std::uint64_t tick = 1;
    double now = 0;
    for (auto _ : state) benchmark::DoNotOptimize(meter.next(rows(++tick), now += 3));
}
BENCHMARK(BM_ProviderPass100)->Unit(benchmark::kMicrosecond);

// The cycle's values of 100 sensors set one by one, then its snapshot.
void BM_SnapshotBuild100(benchmark::State& state) {
    MetricState m;
    std::uint64_t cycle = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSensors; ++i) m.gauges.set(sensor(i), std::vector<double>{static_cast<double>(cycle + i)});
        benchmark::DoNotOptimize(ReadingSnapshot::of(m, ++cycle));
    }
}
BENCHMARK(BM_SnapshotBuild100)->Unit(benchmark::kMicrosecond);

// Every subscriber on one cycle of 100 sensors and the table's readings: the controller on
// doubles with the real Qt status item, the export, the terminal line, the JSON document and the
// history's row. Each iteration sets the values, publishes and runs what the cycle queued.
void BM_PublishToAllSubscribers100(benchmark::State& state) {
    testkit::DashboardHarness d(std::make_shared<QtStatusBar>());
    d.app->applicationDidFinishLaunching();
    auto exposition = std::make_shared<metrics::PublishedExposition>();
    exportEveryCycle(*d.app, exposition);
    std::size_t bytes = 0;
    d.app->subscribeToCycle([&](const ReadingSnapshot& s) {
        bytes += terminalLine(s, d.app->settings, true).size() + metricsJson(s, {}).size();
        benchmark::DoNotOptimize(history::rowOf(s));
    });
    d.app->metrics.memoryRead = true;
    d.app->metrics.memPercent = 42;
    double v = 0;
    for (auto _ : state) {
        v += 1;
        for (int i = 0; i < kSensors; ++i) d.app->metrics.gauges.set(sensor(i), std::vector<double>{v + i});
        d.app->metrics.gauges.set(ReadingId::Swap, std::vector<double>{v * 4096});
        d.app->publishCycle();
        d.h.dispatch->runMain();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (!exposition->current() || exposition->current()->text.empty()) state.SkipWithError("nothing exported");
    benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_PublishToAllSubscribers100)->Unit(benchmark::kMicrosecond);

}  // namespace
