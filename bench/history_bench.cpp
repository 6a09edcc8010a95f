// The history: what one cycle costs the main thread (the store's subscriber call, a minute handed
// to the writer every 20th); and in a database holding a year of 60 sensors, its size, what the
// writer's minute costs, `corvella --history 30d --json`, and the history window's day read;
// printing a month as JSON on its own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include <QTemporaryDir>

#include "doubles/ManualDispatch.h"
#include "history/Database.h"
#include "history/FileSource.h"
#include "history/HistoryFormat.h"
#include "history/HistoryStore.h"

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
    HistoryStore store({dir.path().toStdString() + "/history.db", clock, nullptr, ""});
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

// A year of 60 sensors, as the database keeps it: each hour of the year, each minute of the last
// 7 days, each 3-second sample of the last 6 hours. The first sensors are today's columns (so that
// the tables read them), the rest stand for the sensors still to come. Made once, kept for every
// benchmark below.
struct YearFile {
    QTemporaryDir dir;
    std::string path;
    std::vector<db::Sensor> sensors;
    std::int64_t end = kStart;
    bool ok = false;

    YearFile() {
        path = dir.path().toStdString() + "/history.db";
        for (const ColumnInfo& c : columns()) sensors.push_back({std::string(c.key), db::unitOfKey(c.key)});
        for (int k = static_cast<int>(sensors.size()); k < 60; ++k)
            sensors.push_back({"extra/" + std::to_string(k) + "/value", "percent"});
        auto d = db::Database::openForWriting(path, nullptr);
        if (!d) return;
        const auto values = [this](std::int64_t t) {
            std::vector<double> v(sensors.size());
            for (std::size_t k = 0; k < v.size(); ++k)
                v[k] = static_cast<double>((t / 3 + static_cast<std::int64_t>(k) * 7) % 1000) / 10.0;
            return v;
        };
        const auto aggregates = [&](db::Tier tier, std::int64_t from, std::int64_t to) {
            const std::int64_t step = db::tierStep(tier);
            std::vector<db::CycleSample> rows;
            for (std::int64_t t = from + step; t <= to; t += step) {
                rows.push_back({t, values(t)});
                if (rows.size() == 2000 || t + step > to) {
                    if (d->writeAggregates(tier, sensors, rows, rows, step / 3)) return false;
                    rows.clear();
                }
            }
            return true;
        };
        // The hours of the whole year (the program makes them from its minutes as it goes), the
        // minutes of the last week, then six hours of cycles written as the program writes them.
        if (!aggregates(db::Tier::Hour, kStart - 365 * 86400, kStart - 6 * 3600)) return;
        if (!aggregates(db::Tier::Minute, kStart - 7 * 86400, kStart - 6 * 3600)) return;
        for (std::int64_t m = kStart - 6 * 3600; m < kStart; m += 60) {
            std::vector<db::CycleSample> minute;
            for (std::int64_t t = m + 3; t <= m + 60; t += 3) minute.push_back({t, values(t)});
            if (d->writeCycles(sensors, minute)) return;
        }
        d.reset();
        ok = true;
    }
};
YearFile& yearFile() {
    static YearFile file;
    return file;
}

// The file's size once a year is in it (the log checkpointed into it at the close).
void BM_HistoryYearFileSize(benchmark::State& state) {
    YearFile& y = yearFile();
    if (!y.ok) {
        state.SkipWithError("cannot fill the file");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(std::filesystem::file_size(y.path));
    state.counters["MB"] = static_cast<double>(std::filesystem::file_size(y.path)) / 1e6;
}
BENCHMARK(BM_HistoryYearFileSize)->Iterations(1);

// The writer's minute in that file: twenty 3-second samples of 60 sensors, the minute and the hour
// made from them, what grew too old removed, in one transaction.
void BM_HistoryMinuteWrite(benchmark::State& state) {
    YearFile& y = yearFile();
    auto d = y.ok ? db::Database::openForWriting(y.path, nullptr) : nullptr;
    if (!d) {
        state.SkipWithError("cannot open the file");
        return;
    }
    std::int64_t t = y.end;
    std::vector<db::CycleSample> minute(20);
    for (auto _ : state) {
        for (auto& s : minute) {
            t += 3;
            s = {t, std::vector<double>(y.sensors.size(), static_cast<double>(t % 100))};
        }
        if (d->writeCycles(y.sensors, minute)) state.SkipWithError("write failed");
    }
    y.end = t;
}
BENCHMARK(BM_HistoryMinuteWrite)->Unit(benchmark::kMillisecond);

// `corvella --history 30d --json` from that file, less the process's start: the month's rows of
// every sensor read, today's columns printed.
void BM_HistoryCommandMonthJson(benchmark::State& state) {
    YearFile& y = yearFile();
    if (!y.ok) {
        state.SkipWithError("cannot fill the file");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(historyCommand(y.path, Range::Month, OutputFormat::Json, y.end));
}
BENCHMARK(BM_HistoryCommandMonthJson)->Unit(benchmark::kMillisecond);

// What the history window reads for its 24 hours range before it draws (the drawing itself is
// historywindow_bench's BM_DrawDayRangeAllCharts).
void BM_HistoryReadDay(benchmark::State& state) {
    YearFile& y = yearFile();
    auto d = y.ok ? db::Database::openForReading(y.path, nullptr) : nullptr;
    if (!d) {
        state.SkipWithError("cannot open the file");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(readTable(*d, Range::Day, y.end, nullptr));
}
BENCHMARK(BM_HistoryReadDay)->Unit(benchmark::kMillisecond);

// Opening that file for writing at the start, SQLite's quick check of it included (on the
// writer's thread, before the hour before the start is read).
void BM_HistoryOpenYearFile(benchmark::State& state) {
    YearFile& y = yearFile();
    if (!y.ok) {
        state.SkipWithError("cannot fill the file");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(db::Database::openForWriting(y.path, nullptr));
}
BENCHMARK(BM_HistoryOpenYearFile)->Unit(benchmark::kMillisecond);

// The open window's day on each cycle, from the running program's store: read from the file when
// a write changed it, copied from the last read otherwise.
void BM_HistoryStoreDayEachCycle(benchmark::State& state) {
    YearFile& y = yearFile();
    if (!y.ok) {
        state.SkipWithError("cannot fill the file");
        return;
    }
    auto clock = std::make_shared<fakes::VirtualClock>(static_cast<double>(y.end) - 0.5);
    HistoryStore store({y.path, clock, nullptr, ""});
    store.settle();
    const ReadingSnapshot snapshot = everyReading(7);
    for (auto _ : state) {
        clock->set(clock->now() + 3);
        store.record(snapshot);
        benchmark::DoNotOptimize(store.table(Range::Day));
    }
    store.flush();
}
BENCHMARK(BM_HistoryStoreDayEachCycle)->Iterations(400)->Unit(benchmark::kMillisecond);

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
