#include "history/History.h"

#include <cmath>
#include <limits>

namespace corvella::history {

namespace {

constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// Each of the file's columns with the reading channel it keeps.
constexpr std::array<ColumnInfo, kColumnCount> kColumns = [] {
    std::array<ColumnInfo, kColumnCount> out{};
    std::size_t found = 0;
    for (const ReadingDescriptor& d : kReadingDescriptors) {
        for (std::size_t c = 0; c < d.channels.size(); ++c) {
            const std::size_t at = columnIndex(d.channels[c].historyKey);
            if (at == kColumnCount) continue;
            out[at] = {static_cast<Column>(at), kFileColumnKeys[at], d.id, c};
            ++found;
        }
    }
    // Every column is some reading's channel: a column kept of nothing would be unknown forever.
    if (found != kColumnCount) throw "a history column that no reading fills";
    return out;
}();

constexpr std::size_t at(Column c) { return static_cast<std::size_t>(c); }

// A value that is not a finite number (a sensor's garbage) is kept as unknown, never as itself.
double known(double v) { return std::isfinite(v) ? v : kUnknown; }

}  // namespace

std::optional<Range> parseRange(std::string_view text) {
    // Comparing with rangeName() keeps both directions on one spelling. The match is exact: "24H"
    // is absent.
    for (Range r : {Range::Hour, Range::Day, Range::Month}) {
        if (text == rangeName(r)) return r;
    }
    return std::nullopt;
}

std::string_view rangeName(Range range) {
    switch (range) {
        case Range::Hour: return "1h";
        case Range::Day: return "24h";
        case Range::Month: return "30d";
    }
    return "1h";
}

const std::array<ColumnInfo, kColumnCount>& columns() { return kColumns; }

Row unknownRow() {
    Row row;
    row.fill(kUnknown);
    return row;
}

Row rowOf(const ReadingSnapshot& s) {
    Row row = unknownRow();
    if (s.thermal) {
        // Only the four states have a place on the scale; −1 (no sensor decided) is unknown.
        if (s.thermal->state >= 0 && s.thermal->state <= 3) row[at(Column::ThermalState)] = s.thermal->state;
        if (s.thermal->celsius) row[at(Column::ThermalCelsius)] = known(*s.thermal->celsius);
    }
    if (s.memory) row[at(Column::Memory)] = known(s.memory->percent);
    if (s.disk) row[at(Column::Disk)] = known(s.disk->percent);
    if (s.battery) {
        row[at(Column::BatteryCharge)] = static_cast<double>(s.battery->percent);
        row[at(Column::BatteryCharging)] = s.battery->charging ? 1.0 : 0.0;
    }
    for (const ReadingDescriptor& d : kReadingDescriptors) {
        const std::vector<double>* values = isGauge(d) ? s.gauges.find(d.id) : nullptr;
        if (!values) continue;
        for (std::size_t c = 0; c < d.channels.size() && c < values->size(); ++c) {
            // A channel the file has no column for is not kept.
            const std::size_t column = columnIndex(d.id, c);
            if (column < kColumnCount) row[column] = known((*values)[c]);
        }
    }
    return row;
}

std::int64_t rangeStep(Range range, bool fromMemory) {
    switch (range) {
        case Range::Hour: return fromMemory ? kCycleSeconds : 60;
        case Range::Day: return 60;
        case Range::Month: return 3600;
    }
    return 60;
}

std::int64_t rangeSeconds(Range range) {
    switch (range) {
        case Range::Hour: return 3600;
        case Range::Day: return 24 * 3600;
        case Range::Month: return 30 * 24 * 3600;
    }
    return 3600;
}

}  // namespace corvella::history
