#pragma once
// What the history window draws, worked out apart from the drawing: which charts there are, their
// value and time axes, where each kept value lands, the severity lines, how a value is written
// and the sentence a screen reader says. Plain functions of a table and a size, so each is
// checked on its own. Coordinates are the widget's: y grows downward. Main thread only (the
// texts come from the interface language).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QSizeF>

#include "history/History.h"
#include "platform/ui/AttributedString.h"
#include "sampling/ReadingModel.h"

namespace corvella::historyview {

// How a chart's values are written.
enum class ValueKind {
    ThermalState,    // 0–3, written as the state's word
    Celsius,         // degrees
    Percent,         // 0–100
    BytesPerSecond,  // decimal units: B/s, kB/s, MB/s, GB/s
};

// One line of a chart: a column of the table, times `scale` (the load is kept as 0–1, shown in %).
struct SeriesSpec {
    history::Column column = history::Column::Memory;
    double scale = 1;
    ValueKind kind = ValueKind::Percent;
    ui::Rgba color;
    // Drawn against the axis on the right (the thermal chart's degrees), else the left one.
    bool rightAxis = false;
    // Names the line where a chart has two of the same kind ("history_receive"); else empty.
    std::string_view wordKey;
};

struct ChartSpec {
    ReadingId reading = ReadingId::Thermal;
    // The chart's part of its widgets' object names ("memory" -> "chart_memory", "show_memory").
    std::string_view name;
    std::string_view titleKey;
    std::array<SeriesSpec, 2> series{};
    std::size_t seriesCount = 1;
    // Shades the stretches where the battery was charging.
    bool shadeCharging = false;
    // What the chart says when the range has rows but none of its lines a value (a machine with
    // no battery, no temperature sensor); empty: it says nothing.
    std::string_view absentKey;
};

// The charts, top to bottom, one per reading in table order: thermal, processor load, memory,
// disk, battery, network.
std::span<const ChartSpec> chartSpecs();

// A value axis: its ends and the values that get a grid line and a label.
struct Axis {
    double min = 0;
    double max = 1;
    std::vector<double> ticks;
    bool operator==(const Axis&) const = default;
};
// Ticks at 1, 2 or 5 times a power of ten covering lo..hi, at most `maxTicks` of them; the axis
// ends on the outer ticks. An empty or unknown span gives 0..1.
Axis niceAxis(double lo, double hi, int maxTicks);
// The axis for a kind: percent 0–100 and the states 0–3 fixed, rates from 0 and degrees around
// the values seen (NaN skipped).
Axis axisFor(ValueKind kind, double lo, double hi);

struct TimeTick {
    std::int64_t time = 0;  // Unix seconds
    std::string label;      // local time: "14:20" within a day, "12-17" (month-day) for 30 days
    bool operator==(const TimeTick&) const = default;
};
// The ticks between `from` and `to` (Unix seconds, inclusive) for `range`: every 10 minutes, 3
// hours or 5 days, at round local times. `utcOffset` is the local zone's offset in seconds.
std::vector<TimeTick> timeTicks(std::int64_t from, std::int64_t to, history::Range range, int utcOffset);
// The time under the crosshair: "14:32" (hour and day ranges) or "12-17 14:00" (30 days).
std::string formatTime(std::int64_t time, history::Range range, int utcOffset);

// A value as the charts write it; numbers are never localized. NaN gives "–".
std::string formatValue(ValueKind kind, double value);

// The last, least, mean and greatest known value of one column (times `scale`); count 0 when the
// column holds no known value.
struct Summary {
    double last = 0, min = 0, average = 0, max = 0;
    std::size_t count = 0;
};
Summary summarize(const history::Table& table, history::Column column, double scale = 1);
// The words a chart shows in place of its lines, in the interface language: that nothing is kept
// for the range, or that the reading is absent from it (absentKey); empty when there are lines.
std::string emptyChartText(const ChartSpec& spec, const history::Table& table);
// What a screen reader says about a chart: per line "Last …, minimum …, average …, maximum …."
// in the interface language, else emptyChartText, else that nothing is kept for the range.
std::string summarySentence(const ChartSpec& spec, const history::Table& table);

// A severity line across the plot.
struct Threshold {
    double value = 0;
    Severity severity = Severity::Warning;
    bool operator==(const Threshold&) const = default;
};
// The reading's thresholds on its left axis: the shares' warning and critical lines, the
// battery's critical charge, the first warm and the first critical thermal state.
std::vector<Threshold> thresholdsFor(const ChartSpec& spec);

// Everything one chart draws, in its widget's coordinates.
struct ChartGeometry {
    QRectF plot;
    Axis left;
    std::optional<Axis> right;                             // where a line on the right has values
    std::int64_t from = 0, to = 0;                         // the time span across the plot
    std::vector<std::pair<double, TimeTick>> timeTicks;    // x and tick
    std::vector<std::pair<double, Threshold>> thresholds;  // y and line
    // Per series, its unbroken stretches: an unknown value ends one, so a gap stays a gap.
    std::vector<std::vector<std::vector<QPointF>>> lines;
    // The x spans where the battery was charging.
    std::vector<std::pair<double, double>> shaded;
    // One key per pixel column of the plot summing up what is drawn in it: where two layouts
    // differ, that column has to be painted again.
    std::vector<std::uint64_t> columnKeys;
};

// The plot's place in a chart of `size`: room for the title above, the time labels below and
// the value labels on either side (the same in every chart, so their times line up).
QRectF plotRect(QSizeF size);
// The layout of `table` in a chart of `size`. The time axis spans the whole range and ends where
// the table ends, rounded up to a sixtieth of the range (a minute of the hour); each row stands
// at the end of its interval. Many rows to one pixel column keep
// their first, least, greatest and last value, so a short peak is still seen.
ChartGeometry layoutChart(const ChartSpec& spec, const history::Table& table, QSizeF size, int utcOffset);

// The x of row `row`, and the row nearest to `x` (absent when the table is empty).
double xOfRow(const ChartGeometry& geometry, const history::Table& table, std::size_t row);
std::optional<std::size_t> rowAt(const ChartGeometry& geometry, const history::Table& table, double x);

// What has to be painted again when `before` becomes `after`, in a widget of `size`: nothing, the
// bands of plot columns whose drawing changed (the newest value on the right, the oldest leaving
// on the left), or all of it when the axes moved.
QRegion changedRegion(const ChartGeometry& before, const ChartGeometry& after, QSize size);

}  // namespace corvella::historyview
