// The dashboard's rebuild while it is closed (after every sample), painting its cards, and one
// monitoring cycle while it is open, with what the cycle costs counted: repaints, image scalings
// and process listings (each one a scan of /proc in the program).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMenu>

#include "actions/CaffeineManager.h"
#include "actions/MemoryOptimizer.h"
#include "app/run/Snapshot.h"
#include "app/shell/QtStatusBar.h"
#include "cards/CorvCards.h"
#include "doubles/FakeWorkspace.h"
#include "doubles/RecordingPowerAssertions.h"
#include "platform/ui/FlippedPainter.h"
#include "platform/ui/Symbols.h"
#include "sampling/ProcessHelper.h"
#include "support/DashboardHarness.h"

using namespace corvella;

namespace {

// The dashboard's controller on doubles with the real Qt menu, launched, every card shown, both
// applications listed.
struct Dashboard : testkit::DashboardHarness {
    Dashboard() : DashboardHarness(std::make_shared<QtStatusBar>()) {
        app->applicationDidFinishLaunching();
        // A second later a sample lists both applications, as the running program's list does.
        h.clock->set(h.clock->now() + 1);
        processes->sample();
        app->metrics.hasBattery = true;
        app->metrics.batteryPercent = 76;
        app->metrics.batteryTime = 185;
        app->updateMenuDetails();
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

// Counts the paint events of the dashboard's window and everything in it.
class RepaintCounter : public QObject {
public:
    explicit RepaintCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    ~RepaintCounter() override { qApp->removeEventFilter(this); }
    std::uint64_t repaints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && (widget == window_ || window_->isAncestorOf(widget))) ++repaints;
        return false;
    }

private:
    QWidget* window_;
};

// One 3-second cycle with the dashboard open: the sample, the readings, the rebuilds, the queued
// title and every repaint they cause. Argument 0: the readings stay as they were (an idle
// machine); 1: memory use moves with every cycle.
void BM_CycleWithDashboardOpen(benchmark::State& state) {
    Dashboard d;
    auto* item = dynamic_cast<QtStatusItem*>(d.app->statusItem.get());
    if (!item) {
        state.SkipWithError("no Qt status item");
        return;
    }
    QMenu* menu = item->qmenu();
    d.app->showDashboard();
    for (int i = 0; i < 5; ++i) {  // the opening's layout and first paints
        QCoreApplication::processEvents();
        d.h.dispatch->runMain();
    }
    if (!menu->isVisible()) state.SkipWithError("the dashboard did not open");
    const bool memoryMoves = state.range(0) != 0;
    RepaintCounter counter(menu);
    const int listingsBefore = d.workspace->listings;
    const std::uint64_t scalingsBefore = ui::imageScalings();
    const ui::SymbolRenders rendersBefore = ui::symbolRenders();
    for (auto _ : state) {
        d.h.clock->set(d.h.clock->now() + 3);
        if (memoryMoves) d.h.host->meminfo->memAvailable = d.h.host->meminfo->memAvailable == 0 ? 10'000 * 4096ULL : 0;
        d.app->updateAll();
        d.h.dispatch->runMain();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    const ui::SymbolRenders renders = ui::symbolRenders();
    const auto perCycle = [](double n) { return benchmark::Counter(n, benchmark::Counter::kAvgIterations); };
    state.counters["repaints"] = perCycle(static_cast<double>(counter.repaints));
    state.counters["imageScalings"] =
        perCycle(static_cast<double>(ui::imageScalings() - scalingsBefore + renders.symbols - rendersBefore.symbols +
                                     renders.tinted - rendersBefore.tinted));
    state.counters["procScans"] = perCycle(d.workspace->listings - listingsBefore);
    menu->close();
}
BENCHMARK(BM_CycleWithDashboardOpen)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
