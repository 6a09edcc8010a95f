// The history: what one cycle costs the main thread (the store's subscriber call, a minute handed
// to the writer every 20th), what the writer's minute write costs, and `corvella --history 30d
// --json`'s parts: reading a whole month from the file and printing it as JSON.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

#include <QTemporaryDir>

#include "doubles/ManualDispatch.h"
#include "history/FileSource.h"
#include "history/HistoryFormat.h"
#include "history/HistoryStore.h"
#include "history/RrdFile.h"

using namespace corvella;
using namespace corvella::history;

namespace {

constexpr std::int64_t kStart = 1797518700;

ReadingSnapshot everyReading(std::int64_t i) {
    ReadingSnapshot s;
    s.thermal = ThermalValue{1, 60.0 + static_cast<double>(i % 20), "Package id 0"};
    s.memory = ShareValue{40.0 + static_cast<double>(i % 30), 1, 2};
    s.disk = DiskValue{73.5, 1, 2, 3};
    s.battery = BatteryValue{80, 120, false, false};
    s.gauges.set(ReadingId::Load, std::vector<double>{0.01 * static_cast<double>(i % 100)});
    s.gauges.set(ReadingId::Network, std::vector<double>{12345.5 + static_cast<double>(i), 678.25});
    return s;
}

// One cycle's update on the main thread. The writer writes meanwhile on its own thread.
void BM_HistoryCycleUpdate(benchmark::State& state) {
    QTemporaryDir dir;
    auto clock = std::make_shared<fakes::VirtualClock>(static_cast<double>(kStart));
    HistoryStore store({dir.path().toStdString() + "/history.rrd", clock, nullptr});
    store.settle();
    const ReadingSnapshot snapshot = everyReading(7);
    for (auto _ : state) {
        clock->set(clock->now() + 3);
        store.record(snapshot);
    }
    store.flush();  // after the timed loop
}
// A bounded run: each simulated minute is a real write on the writer thread.
BENCHMARK(BM_HistoryCycleUpdate)->Iterations(20000)->Unit(benchmark::kMicrosecond);

// The writer's minute: twenty 3-second rows in one update of the file.
void BM_HistoryMinuteWrite(benchmark::State& state) {
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/history.rrd";
    if (rrd::create(path, kStart)) {
        state.SkipWithError("cannot create the file");
        return;
    }
    std::int64_t t = kStart;
    std::vector<rrd::Sample> minute(20);
    for (auto _ : state) {
        for (auto& s : minute) s = rrd::Sample{t += 3, rowOf(everyReading(t))};
        if (rrd::update(path, minute)) state.SkipWithError("write failed");
    }
}
BENCHMARK(BM_HistoryMinuteWrite)->Unit(benchmark::kMicrosecond);

// A file whose 30 days are full: every hour of it written.
std::string fullMonthFile(const QTemporaryDir& dir, std::int64_t* end) {
    const std::string path = dir.path().toStdString() + "/history.rrd";
    const std::int64_t from = kStart - 31 * 24 * 3600;
    if (rrd::create(path, from)) return "";
    std::int64_t t = from;
    std::vector<rrd::Sample> minute(20);
    while (t < kStart) {
        for (auto& s : minute) s = rrd::Sample{t += 3, rowOf(everyReading(t))};
        if (rrd::update(path, minute)) return "";
    }
    *end = t;
    return path;
}

void BM_HistoryReadMonth(benchmark::State& state) {
    QTemporaryDir dir;
    std::int64_t end = 0;
    const std::string path = fullMonthFile(dir, &end);
    if (path.empty()) {
        state.SkipWithError("cannot fill the file");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(readHistoryFile(path, Range::Month, end));
}
BENCHMARK(BM_HistoryReadMonth)->Unit(benchmark::kMicrosecond);

void BM_HistoryJsonMonth(benchmark::State& state) {
    Table table;
    table.range = Range::Month;
    table.step = 3600;
    table.start = kStart - 720 * 3600;
    for (std::int64_t i = 0; i < 720; ++i) {
        table.rows.push_back(rowOf(everyReading(i)));
        table.maxima.push_back(rowOf(everyReading(i + 3)));
    }
    for (auto _ : state) benchmark::DoNotOptimize(historyJson(table, "file"));
}
BENCHMARK(BM_HistoryJsonMonth)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
