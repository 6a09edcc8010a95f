// The end of one monitoring cycle: building the snapshot of its readings, and handing it to every
// subscriber the program has (the title and the panel's readings, the dashboard, the metrics
// export, the terminal line), with the dashboard closed and open.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>

#include "app/export/MetricsExport.h"
#include "app/present/StatusTitle.h"
#include "app/present/TerminalTitle.h"
#include "app/shell/QtStatusBar.h"
#include "platform/Host.h"
#include "sampling/ReadingModel.h"
#include "settings/MonitorSettings.h"
#include "support/DashboardHarness.h"

using namespace corvella;

namespace {

MetricState everyReading() {
    MetricState m;
    m.thermalState = platform::kThermalFair;
    m.cpuTemperature = 71.5;
    m.thermalSensor = "k10temp Tctl";
    m.memPercent = 88.2;
    m.memUsed = 14ULL << 30;
    m.memTotal = 16ULL << 30;
    m.memoryRead = true;
    m.diskPercent = 75;
    m.diskUsed = 3ULL << 40;
    m.diskFree = 1ULL << 40;
    m.diskTotal = 4ULL << 40;
    m.diskRead = true;
    m.hasBattery = true;
    m.batteryPercent = 76;
    m.batteryTime = 185;
    return m;
}

void BM_SnapshotBuild(benchmark::State& state) {
    const MetricState m = everyReading();
    std::uint64_t cycle = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ReadingSnapshot::of(m, ++cycle));
}
BENCHMARK(BM_SnapshotBuild);

// The dashboard's controller on doubles with the real Qt menu, launched, with the program's other
// subscribers: the metrics export and a terminal line.
struct Subscribed : testkit::DashboardHarness {
    std::shared_ptr<metrics::PublishedExposition> exposition = std::make_shared<metrics::PublishedExposition>();
    std::size_t lineBytes = 0;
    Subscribed() : DashboardHarness(std::make_shared<QtStatusBar>()) {
        app->applicationDidFinishLaunching();
        h.clock->set(h.clock->now() + 1);
        processes->sample();
        exportEveryCycle(*app, exposition);
        app->subscribeToCycle(
            [this](const ReadingSnapshot& s) { lineBytes += terminalLine(s, app->settings, true).size(); });
        app->metrics = everyReading();
    }
};

// Argument 0: the dashboard closed; 1: open. Each iteration publishes one cycle (the readings
// moving a little) and runs what it queued, as the event loop would before the next cycle.
void BM_PublishToAllSubscribers(benchmark::State& state) {
    Subscribed d;
    QMenu* menu = nullptr;
    if (state.range(0) != 0) {
        auto* item = dynamic_cast<QtStatusItem*>(d.app->statusItem.get());
        if (!item) {
            state.SkipWithError("no Qt status item");
            return;
        }
        menu = item->qmenu();
        d.app->showDashboard();
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        if (!menu->isVisible()) state.SkipWithError("the dashboard did not open");
    }
    for (auto _ : state) {
        d.app->metrics.memPercent = d.app->metrics.memPercent > 88.5 ? 88.2 : d.app->metrics.memPercent + 0.1;
        d.app->publishCycle();
        d.h.dispatch->runMain();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    if (!d.exposition->current() || d.exposition->current()->text.empty()) state.SkipWithError("nothing exported");
    benchmark::DoNotOptimize(d.lineBytes);
    if (menu) menu->close();
}
BENCHMARK(BM_PublishToAllSubscribers)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The strip's share of a cycle: the shown strip handed a title that looks the same as the last
// (most cycles) or one that differs (argument 1: a reading moved each time).
void BM_StripTitle(benchmark::State& state) {
    QtStatusItem item(false);
    const MonitorSettings settings(true, true, true, true);
    const TitlePalette palette = TitlePalette::standard();
    ReadingSnapshot r = ReadingSnapshot::of(everyReading());
    item.setAttributedTitle(title::build(r, settings, palette));
    QCoreApplication::processEvents();
    if (!item.strip()->isVisible()) state.SkipWithError("the strip is not shown");
    const bool moving = state.range(0) != 0;
    for (auto _ : state) {
        if (moving) r.memory->percent = r.memory->percent > 88.5 ? 80.2 : r.memory->percent + 0.1;
        item.setAttributedTitle(title::build(r, settings, palette));
        QCoreApplication::processEvents();
    }
    state.counters["placements"] = static_cast<double>(item.stripPlacements());
}
BENCHMARK(BM_StripTitle)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
