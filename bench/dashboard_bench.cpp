// The dashboard's rebuild while it is closed (after every sample), and painting its cards.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "actions/CaffeineManager.h"
#include "actions/MemoryOptimizer.h"
#include "app/QtStatusBar.h"
#include "app/Snapshot.h"
#include "cards/CorvCards.h"
#include "doubles/FakeWorkspace.h"
#include "doubles/RecordingPowerAssertions.h"
#include "sampling/ProcessHelper.h"
#include "support/ControllerHarness.h"

using namespace corvella;

namespace {

// A monitoring controller on doubles with the real Qt menu, every card shown, two applications.
struct Dashboard {
    testkit::ControllerHarness h;
    std::shared_ptr<fakes::FakeWorkspace> workspace = std::make_shared<fakes::FakeWorkspace>();
    platform::Services services;
    std::unique_ptr<ProcessHelper> processes;
    std::unique_ptr<CaffeineManager> caffeine;
    std::unique_ptr<MemoryOptimizer> optimizer;
    std::unique_ptr<AppDelegate> app;

    Dashboard() {
        h.host->memory = 16ULL << 30;
        h.host->vm = platform::VMStatistics{1'000'000, 200'000, 0, 0, 0};
        h.host->volumes["/"] = platform::StatfsRecord{4096, 1'000'000, 250'000};
        h.defaults->setBool("hasLaunchedBefore", true);
        services = h.services(std::make_shared<QtStatusBar>());
        services.workspace = workspace;
        services.powerAssertions = std::make_shared<fakes::RecordingPowerAssertions>();
        workspace->add(300, "Editor");
        workspace->add(301, "Browser");
        processes = std::make_unique<ProcessHelper>(services);
        caffeine = std::make_unique<CaffeineManager>(services);
        optimizer = std::make_unique<MemoryOptimizer>(services);
        app = std::make_unique<AppDelegate>(services);
        app->instances = {processes.get(), caffeine.get(), optimizer.get()};
        h.host->tasks[300] = h.host->tasks[301] = 1'000'000;
        app->applicationDidFinishLaunching();
        // A second later a sample lists both applications, as the running program's list does.
        h.clock->set(h.clock->now() + 1);
        processes->sample();
        app->metrics.hasBattery = true;
        app->metrics.batteryPercent = 76;
        app->metrics.batteryTime = 185;
        app->updateMenuDetails();
    }
    ~Dashboard() {
        app.reset();
        caffeine.reset();
    }
};

void BM_UpdateMenuDetailsClosed(benchmark::State& state) {
    Dashboard d;
    if (d.app->topAppsCard->height() != 90) state.SkipWithError("two applications are not listed");
    for (auto _ : state) {
        d.app->metrics.memPercent += 0.001;
        d.app->updateMenuDetails();
        // What the rebuild posted (replaced buttons to delete, layout and polish requests) is
        // handled as the event loop would handle it before the next sample.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_UpdateMenuDetailsClosed)->Unit(benchmark::kMicrosecond);

void BM_PaintAllSevenCards(benchmark::State& state) {
    Dashboard d;
    const std::vector<QWidget*> cards = d.app->prepareDashboardCards();
    if (cards.size() != 7 || d.app->topAppsCard->height() != 90) state.SkipWithError("not every card is shown");
    for (auto _ : state) benchmark::DoNotOptimize(renderDashboard(cards, 1));
}
BENCHMARK(BM_PaintAllSevenCards)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
