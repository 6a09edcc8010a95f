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

// The history file's columns, in its order. The file is the user's data and keeps its layout, so
// these are the columns it has always had: a sensor's channel is kept when its key (see
// ChannelDescriptor) is one of them, and a sensor added since has no column and is not kept.
inline constexpr std::array<std::string_view, 9> kFileColumnKeys = {
    "thermal_state",   "thermal_celsius",  "cpu_load_ratio",     "memory_percent",     "disk_percent",
    "battery_percent", "battery_charging", "net_rx_bytes_per_s", "net_tx_bytes_per_s",
};
inline constexpr std::size_t kColumnCount = kFileColumnKeys.size();
// The place of the column named `key`, or kColumnCount when the file has none.
constexpr std::size_t columnIndex(std::string_view key) {
    for (std::size_t i = 0; i < kColumnCount; ++i) {
        if (kFileColumnKeys[i] == key) return i;
    }
    return kColumnCount;
}
// The place of a reading's channel's column, or kColumnCount when the file has none.
constexpr std::size_t columnIndex(ReadingId reading, std::size_t channel) {
    const auto& channels = descriptor(reading).channels;
    return channel < channels.size() ? columnIndex(channels[channel].historyKey) : kColumnCount;
}
// Whether the history keeps any of the reading's channels (and its window charts it).
constexpr bool keeps(ReadingId reading) { return columnIndex(reading, 0) < kColumnCount; }

// The names below are those the code picks out; a gauge's columns need none.
enum class Column : std::size_t {
    ThermalState = columnIndex("thermal_state"),          // 0 nominal … 3 critical
    ThermalCelsius = columnIndex("thermal_celsius"),      // the decided sensor's degrees
    Load = columnIndex("cpu_load_ratio"),                 // 0–1
    Memory = columnIndex("memory_percent"),               // percent used
    Disk = columnIndex("disk_percent"),                   // percent used
    BatteryCharge = columnIndex("battery_percent"),       // percent
    BatteryCharging = columnIndex("battery_charging"),    // 1 charging, 0 not
    NetworkReceive = columnIndex("net_rx_bytes_per_s"),   // bytes per second
    NetworkTransmit = columnIndex("net_tx_bytes_per_s"),  // bytes per second
};
// The column of a reading's channel that the file has (see keeps()).
constexpr Column columnOf(ReadingId reading, std::size_t channel = 0) {
    return static_cast<Column>(columnIndex(reading, channel));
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
