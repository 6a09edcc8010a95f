#pragma once
// The kept history of every reading: what the store writes each cycle and what the history
// window, `corvella --history` and the snapshot read back. Plain C++.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "sampling/ReadingModel.h"

namespace corvella::history {

// The ranges shown: the last hour at the cycle's 3 seconds, 24 hours at 1 minute and 30 days at
// 1 hour, each read from the database's tier of that step (history/Database.h).
enum class Range { Hour, Day, Month };
// "1h", "24h", "30d"; anything else is absent.
std::optional<Range> parseRange(std::string_view text);
std::string_view rangeName(Range range);
// The cycle's period: the in-memory hour's step.
inline constexpr std::int64_t kCycleSeconds = 3;
// A range's length, and its step: the hour at the cycle's 3 s (`fromMemory`), at 1 minute as the
// earlier round-robin file kept it; the day at 1 minute, the month at 1 hour.
std::int64_t rangeSeconds(Range range);
std::int64_t rangeStep(Range range, bool fromMemory);

// One column per channel of every reading, in the reading table's order everywhere (files, CSV,
// JSON, charts). The names below are those the code picks out; a gauge's columns need none.
enum class Column : std::size_t {
    ThermalState = channelIndex(ReadingId::Thermal, 0),     // 0 nominal … 3 critical
    ThermalCelsius = channelIndex(ReadingId::Thermal, 1),   // the decided sensor's degrees
    Load = channelIndex(ReadingId::Load, 0),                // 0–1
    Memory = channelIndex(ReadingId::Memory, 0),            // percent used
    Disk = channelIndex(ReadingId::Disk, 0),                // percent used
    BatteryCharge = channelIndex(ReadingId::Battery, 0),    // percent
    BatteryCharging = channelIndex(ReadingId::Battery, 1),  // 1 charging, 0 not
    NetworkReceive = channelIndex(ReadingId::Network, 0),   // bytes per second
    NetworkTransmit = channelIndex(ReadingId::Network, 1),  // bytes per second
};
inline constexpr std::size_t kColumnCount = kChannelCount;
// The column of a reading's channel.
constexpr Column columnOf(ReadingId reading, std::size_t channel = 0) {
    return static_cast<Column>(channelIndex(reading, channel));
}

struct ColumnInfo {
    Column column = Column::ThermalState;
    // The column's name, with its unit, in CSV, JSON and text output and in the store, where it is
    // the data source's name ("cpu_load_ratio").
    std::string_view key;
    // The reading it belongs to: its thresholds, label and "show in the status bar" setting.
    ReadingId reading = ReadingId::Thermal;
    // Which of the reading's channels it is.
    std::size_t channel = 0;
};
const std::array<ColumnInfo, kColumnCount>& columns();

// One cycle's values in column order; NaN where the reading was not taken (never zero).
using Row = std::array<double, kColumnCount>;
Row rowOf(const ReadingSnapshot& snapshot);
// A row of nothing but unknowns.
Row unknownRow();

// A stretch of history at one resolution: row i holds the values of the interval that ends at
// start + (i + 1) * step, in Unix seconds. Each value is the interval's average (NaN unknown);
// `maxima` the interval's maximum where the store keeps one (else empty).
struct Table {
    Range range = Range::Hour;
    std::int64_t start = 0;
    std::int64_t step = 0;
    std::vector<Row> rows;
    std::vector<Row> maxima;
};

// What the window and the terminal read from. Main thread unless an implementation says more.
class Source {
public:
    virtual ~Source() = default;
    // The history of `range` ending now; an empty table when nothing is kept.
    virtual Table table(Range range) const = 0;
};

}  // namespace corvella::history
