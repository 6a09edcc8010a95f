// The history window: drawing every chart of the 24 hours range (1440 rows a chart) from scratch,
// and one cycle's refresh of the open hour range (a row more, the oldest gone), layout included.
#include <benchmark/benchmark.h>

#include <cmath>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include "doubles/FakeHistorySource.h"
#include "historywindow/HistoryChart.h"
#include "historywindow/HistoryWindow.h"

using namespace corvella;
using history::Column;
using history::Range;

namespace {

constexpr std::int64_t kEnd = 1797516183;

history::Table busy(Range range, std::int64_t step, std::size_t count) {
    history::Table t = fakes::FakeHistorySource::blank(range, kEnd, step, count);
    for (std::size_t r = 0; r < count; ++r) {
        auto& row = t.rows[r];
        const double wave = std::sin(static_cast<double>(r) / 17.0);
        row[static_cast<std::size_t>(Column::ThermalState)] = r % 97 < 10 ? 1 : 0;
        row[static_cast<std::size_t>(Column::ThermalCelsius)] = 55 + 10 * wave;
        row[static_cast<std::size_t>(Column::Load)] = 0.4 + 0.3 * wave;
        row[static_cast<std::size_t>(Column::Memory)] = 60 + 20 * wave;
        row[static_cast<std::size_t>(Column::Disk)] = 71;
        row[static_cast<std::size_t>(Column::BatteryCharge)] = 50 + 40 * wave;
        row[static_cast<std::size_t>(Column::BatteryCharging)] = wave > 0 ? 1 : 0;
        row[static_cast<std::size_t>(Column::NetworkReceive)] = 1e5 * (1.5 + wave);
        row[static_cast<std::size_t>(Column::NetworkTransmit)] = 2e4 * (1.5 - wave);
    }
    return t;
}

struct Window {
    fakes::FakeHistorySource source;
    std::unique_ptr<HistoryWindow> window;
    Window() {
        source.tables[Range::Hour] = busy(Range::Hour, 3, 1200);
        source.tables[Range::Day] = busy(Range::Day, 60, 1440);
        window = std::make_unique<HistoryWindow>(&source, MonitorSettings(), HistoryWindowActions{});
        window->show();
        QCoreApplication::processEvents();
    }
};

// Every chart painted whole into one picture, as a first showing or a range switch draws them.
void BM_DrawDayRangeAllCharts(benchmark::State& state) {
    Window w;
    w.window->setRange(Range::Day);
    QImage picture(w.window->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&picture);
        for (HistoryChart* chart : w.window->charts()) {
            chart->render(&p, chart->pos(), QRegion(), QWidget::DrawChildren);
        }
    }
}
BENCHMARK(BM_DrawDayRangeAllCharts)->Unit(benchmark::kMillisecond);

// Reading and laying out the day range for every chart (what a range switch costs before painting).
void BM_LayoutDayRangeAllCharts(benchmark::State& state) {
    Window w;
    const history::Table day = w.source.tables[Range::Day];
    for (auto _ : state) {
        for (HistoryChart* chart : w.window->charts()) {
            benchmark::DoNotOptimize(historyview::layoutChart(chart->spec(), day, QSizeF(chart->size()), 0));
        }
    }
}
BENCHMARK(BM_LayoutDayRangeAllCharts)->Unit(benchmark::kMillisecond);

// One cycle with the hour shown: a row more, the oldest gone; the area each chart asks to repaint
// is counted in pixels (against the whole charts' area).
void BM_CycleRefreshHour(benchmark::State& state) {
    Window w;
    history::Table t = w.source.tables[Range::Hour];
    double repainted = 0, whole = 0;
    for (auto _ : state) {
        t.rows.erase(t.rows.begin());
        t.rows.push_back(t.rows.front());
        t.start += 3;
        w.source.tables[Range::Hour] = t;
        w.window->refresh();
        for (HistoryChart* chart : w.window->charts()) {
            for (const QRect& r : chart->lastInvalidated()) repainted += r.width() * r.height();
            whole += chart->width() * chart->height();
        }
        QCoreApplication::processEvents();
    }
    state.counters["repaintedShare"] = whole > 0 ? repainted / whole : 0;
}
BENCHMARK(BM_CycleRefreshHour)->Unit(benchmark::kMillisecond);

}  // namespace
