/*
 * Checks the pure layout side of the history charts without opening a window: axes, labels, time
 * ticks, summaries, thresholds and the geometry that painting uses. Most tests build a small table
 * in memory, with NaN for an unknown value, pass it with a chart's spec to layoutChart or a text
 * function, and compare the result with numbers worked out by hand. Geometry made by layoutChart
 * is then fed to xOfRow, rowAt and changedRegion, so those three must agree with it on where a row
 * lies. Tests that compare words first put a LocalizationScope in place, because the texts depend
 * on the selected language.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "doubles/FakeHistorySource.h"
#include "doubles/MemoryUserDefaults.h"
#include "historywindow/HistoryLayout.h"
#include "support/LocalizationScope.h"

using namespace corvella;
using namespace corvella::historyview;
using history::Column;
using history::Range;

namespace {

constexpr std::int64_t k1403 = 1797516180;  // 2026-12-17 14:03:00 UTC
// Marks an unknown value in a table. NaN compares unequal even to itself, so the expectations look
// at its effects (a gap, a dash, a smaller count) and not at the cell.
const double kNaN = std::nan("");

// The reference points into the table's rows, so it must not be kept across an erase or push_back
// on them.
double& cell(history::Table& t, std::size_t row, Column c) { return t.rows[row][static_cast<std::size_t>(c)]; }

// Finds a spec by its name and returns a reference into the list chartSpecs() gives, without
// copying it.
const ChartSpec& chart(std::string_view name) {
    for (const ChartSpec& c : chartSpecs()) {
        if (c.name == name) return c;
    }
    // There is no spec to return a reference to, so a mistyped name ends the test with an
    // exception, which GoogleTest reports as a failure.
    throw std::logic_error("no such chart");
}

// `values` in one column, the others unknown; the last row ends at `end`.
history::Table tableOf(Column column, const std::vector<double>& values, Range range = Range::Hour,
                       std::int64_t end = k1403, std::int64_t step = 3) {
    // The row count follows from `values`, so with the default step of 3 s eight values make a
    // table covering 24 s. Columns other than `column` keep what blank() put there.
    history::Table t = fakes::FakeHistorySource::blank(range, end, step, values.size());
    for (std::size_t i = 0; i < values.size(); ++i) t.rows[i][static_cast<std::size_t>(column)] = values[i];
    return t;
}

}  // namespace

// Covers the tick search itself and then the rules that each kind of value lays over it.
TEST(HistoryLayout, AxesTickAtRoundValuesAndCoverTheValues) {
    struct Case {
        double lo, hi;
        Axis axis;
    };
    // With room for three ticks, 0 to 7.3 takes steps of 5 and ends at 10, the first tick past the
    // greatest value. Equal bounds have no span to divide, so 5 to 5 is widened by a half on both
    // sides. NaN bounds and bounds in the wrong order fall back to 0 to 1.
    const Case cases[] = {
        {0, 7.3, {0, 10, {0, 5, 10}}},     {0, 1234, {0, 2000, {0, 1000, 2000}}},
        {35, 62, {0, 80, {0, 40, 80}}},  // 20-steps would need four ticks
        {5, 5, {4.5, 5.5, {4.5, 5, 5.5}}}, {kNaN, kNaN, {0, 1, {0, 0.5, 1}}},
        {3, 1, {0, 1, {0, 0.5, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi);
        const Axis a = niceAxis(c.lo, c.hi, 3);
        EXPECT_DOUBLE_EQ(a.min, c.axis.min);
        EXPECT_DOUBLE_EQ(a.max, c.axis.max);
        // Stops here on a wrong count, since the loop below indexes both lists by the length of
        // the first.
        ASSERT_EQ(a.ticks.size(), c.axis.ticks.size());
        for (std::size_t i = 0; i < a.ticks.size(); ++i) EXPECT_NEAR(a.ticks[i], c.axis.ticks[i], 1e-9);
    }
    // Shares and states keep their whole scale; a rate starts at zero; nothing seen is 0..1 kB/s.
    EXPECT_EQ(axisFor(ValueKind::Percent, 40, 41), (Axis{0, 100, {0, 50, 100}}));
    // Four states need four ticks, one on each whole number, so the limit of three used above does
    // not hold for this kind.
    EXPECT_EQ(axisFor(ValueKind::ThermalState, 1, 1), (Axis{0, 3, {0, 1, 2, 3}}));
    EXPECT_EQ(axisFor(ValueKind::BytesPerSecond, 900, 1500).min, 0);
    EXPECT_EQ(axisFor(ValueKind::BytesPerSecond, kNaN, kNaN), (Axis{0, 1000, {0, 500, 1000}}));
}

// The unit is chosen after rounding: 999.6 would round to 1000, so it moves up to kB/s. Below ten
// of a larger unit one decimal is kept (1234 gives 1.2), from ten on none (12345 gives 12). A
// negative rate reads as zero, an unknown value as a dash, and a state outside the known ones as
// "Unknown".
TEST(HistoryLayout, ValuesAreWrittenInTheirUnitWithDecimalRates) {
    // Has to stay alive for the whole test, because state names such as "Warm" are looked up when
    // a value is formatted.
    const testkit::LocalizationScope english(std::make_shared<fakes::MemoryUserDefaults>());
    struct Case {
        ValueKind kind;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {ValueKind::BytesPerSecond, 0, "0 B/s"},
        {ValueKind::BytesPerSecond, 999, "999 B/s"},
        {ValueKind::BytesPerSecond, 999.6, "1.0 kB/s"},  // never "1000 B/s"
        {ValueKind::BytesPerSecond, 1234, "1.2 kB/s"},
        {ValueKind::BytesPerSecond, 12345, "12 kB/s"},
        {ValueKind::BytesPerSecond, 1.5e6, "1.5 MB/s"},
        {ValueKind::BytesPerSecond, 2.5e9, "2.5 GB/s"},
        {ValueKind::BytesPerSecond, -3, "0 B/s"},
        {ValueKind::BytesPerSecond, kNaN, "\u2013"},
        {ValueKind::Percent, 42.4, "42 %"},
        {ValueKind::Percent, kNaN, "\u2013"},
        {ValueKind::Celsius, 61.2, "61 \u00B0C"},
        {ValueKind::ThermalState, 1.4, "Warm"},  // an interval's mean state, rounded
        {ValueKind::ThermalState, 3, "Critical"},
        {ValueKind::ThermalState, 9, "Unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatValue(c.kind, c.value), c.text) << c.value;
}

// Ticks are rounded in local time but returned as instants, so an offset changes the labels and
// may move the ticks.
TEST(HistoryLayout, TimeTicksFallOnRoundLocalTimes) {
    struct Case {
        Range range;
        std::int64_t from, to;
        int offset;
        std::vector<std::string> labels;
        std::int64_t firstTime;
    };
    // The hour starts at 13:03, so its first ten-minute tick is 13:10, 53 minutes (3180 s) before
    // the end. An offset of 1800 s is a whole number of ten-minute steps, hence the same first
    // instant under another label. The day starts at 14:03 and steps by three hours, so its first
    // tick is 15:00, 57 minutes (3420 s) after the start.
    const Case cases[] = {
        {Range::Hour, k1403 - 3600, k1403, 0, {"13:10", "13:20", "13:30", "13:40", "13:50", "14:00"}, k1403 - 3180},
        // An hour east of UTC: the same instants read an hour later.
        {Range::Hour, k1403 - 3600, k1403, 3600, {"14:10", "14:20", "14:30", "14:40", "14:50", "15:00"}, k1403 - 3180},
        // Half an hour east: the ticks move to round local times.
        {Range::Hour, k1403 - 3600, k1403, 1800, {"13:40", "13:50", "14:00", "14:10", "14:20", "14:30"}, k1403 - 3180},
        {Range::Day,
         k1403 - 86400,
         k1403,
         0,
         {"15:00", "18:00", "21:00", "00:00", "03:00", "06:00", "09:00", "12:00"},
         k1403 - 86400 + 3420},
    };
    for (const Case& c : cases) {
        const auto ticks = timeTicks(c.from, c.to, c.range, c.offset);
        std::vector<std::string> labels;
        labels.reserve(ticks.size());
        for (const auto& t : ticks) labels.push_back(t.label);
        EXPECT_EQ(labels, c.labels);
        ASSERT_FALSE(ticks.empty());
        EXPECT_EQ(ticks.front().time, c.firstTime);
    }
    // Over a month the tick labels are dates, month before day. The test fixes their form and not
    // the exact day of the last tick.
    const auto month = timeTicks(k1403 - 30 * 86400, k1403, Range::Month, 0);
    ASSERT_FALSE(month.empty());
    EXPECT_EQ(month.back().label.size(), 5u);  // "12-15"
    EXPECT_EQ(month.back().label.substr(0, 3), "12-");
    EXPECT_EQ(formatTime(k1403, Range::Hour, 0), "14:03");
    // The month's form carries the date as well as the time, and the offset of an hour turns 14:03
    // into 15:03.
    EXPECT_EQ(formatTime(k1403, Range::Month, 3600), "12-17 15:03");
}

TEST(HistoryLayout, TheSummaryLeavesUnknownValuesOutAndSaysSoWhenNothingIsKept) {
    const testkit::LocalizationScope english(std::make_shared<fakes::MemoryUserDefaults>());
    const history::Table memory = tableOf(Column::Memory, {10, kNaN, 30, 20, kNaN});
    const Summary s = summarize(memory, Column::Memory);
    // Three of the five rows are known. The last value is that of the last known row, 20, though
    // an unknown row follows it, and the average divides by three: (10 + 30 + 20) / 3 = 20.
    EXPECT_EQ(s.count, 3u);
    EXPECT_EQ(s.last, 20);
    EXPECT_EQ(s.min, 10);
    EXPECT_EQ(s.average, 20);
    EXPECT_EQ(s.max, 30);
    EXPECT_EQ(summarySentence(chart("memory"), memory), "Last 20 %, minimum 10 %, average 20 %, maximum 30 %.");
    // The load is kept as a share and spoken in percent.
    EXPECT_EQ(summarySentence(chart("load"), tableOf(Column::Load, {0.25, 0.75})),
              "Last 75 %, minimum 25 %, average 50 %, maximum 75 %.");

    // A chart with two lines speaks them one after the other, each with its own count of known
    // rows. Transmit is known in the second row alone, so its four figures are all 500.
    history::Table net = tableOf(Column::NetworkReceive, {1000, 3000});
    net.rows[1][static_cast<std::size_t>(Column::NetworkTransmit)] = 500;
    EXPECT_EQ(summarySentence(chart("network"), net),
              "In: Last 3.0 kB/s, minimum 1.0 kB/s, average 2.0 kB/s, maximum 3.0 kB/s. "
              "Out: Last 500 B/s, minimum 500 B/s, average 500 B/s, maximum 500 B/s.");

    // Three ways to have nothing to say end in the same sentence: no rows at all, rows whose
    // values are unknown, and rows that hold values for a different column.
    const std::string nothing = "Nothing kept for this range yet.";
    EXPECT_EQ(summarySentence(chart("memory"), history::Table{}), nothing);
    EXPECT_EQ(summarySentence(chart("memory"), tableOf(Column::Memory, {kNaN, kNaN})), nothing);
    EXPECT_EQ(summarySentence(chart("disk"), memory), nothing) << "another column's values";

    // The selected code takes effect with reload(), so the order matters. The same table then
    // gives the German sentence, which shows that the text is put together at the call.
    LocalizationManager::shared().setSelectedCode("de");
    LocalizationManager::shared().reload();
    EXPECT_EQ(summarySentence(chart("memory"), memory), "Zuletzt 20 %, Minimum 10 %, Durchschnitt 20 %, Maximum 30 %.");
}

// A range whose rows hold none of a reading's values says why where its lines would be: the
// machine has no battery, or no temperature sensor. The other charts draw their lines, or an
// empty plot for a gap.
TEST(HistoryLayout, AChartWithoutValuesInItsRowsSaysWhy) {
    const testkit::LocalizationScope english(std::make_shared<fakes::MemoryUserDefaults>());
    const history::Table memoryOnly = tableOf(Column::Memory, {40, 41, 42});
    const history::Table degreesOnly = tableOf(Column::ThermalCelsius, {kNaN, 61});
    struct Case {
        const char* chart;
        history::Table table;
        std::string shown;
        std::string spoken;
    };
    const std::string nothing = "Nothing kept for this range yet.";
    // An empty `shown` means the plot carries no words; an empty `spoken` means the summary is not
    // compared. A table without rows says nothing about the machine, so the battery chart then
    // reports an empty range and not a missing battery. Disk has no such reason to give, so its
    // plot stays empty while its summary still says that nothing is kept.
    const Case cases[] = {
        {"battery", memoryOnly, "No battery", "No battery"},
        {"thermal", memoryOnly, "No thermal sensor found.", "No thermal sensor found."},
        {"thermal", degreesOnly, "", ""},  // degrees alone are a line (spoken as their summary)
        {"memory", memoryOnly, "", "Last 42 %, minimum 40 %, average 41 %, maximum 42 %."},
        {"disk", memoryOnly, "", nothing},
        {"battery", history::Table{}, nothing, nothing},
        {"memory", history::Table{}, nothing, nothing},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(emptyChartText(chart(c.chart), c.table), c.shown) << c.chart;
        if (!c.spoken.empty()) {
            EXPECT_EQ(summarySentence(chart(c.chart), c.table), c.spoken) << c.chart;
        }
    }
    LocalizationManager::shared().setSelectedCode("de");
    LocalizationManager::shared().reload();
    EXPECT_EQ(emptyChartText(chart("battery"), memoryOnly), "Kein Akku");
    EXPECT_EQ(emptyChartText(chart("thermal"), memoryOnly), "Kein Temperatursensor gefunden.");
}

// Thresholds belong to the reading, and layoutChart turns their values into heights in the plot.
TEST(HistoryLayout, EachChartDrawsItsReadingsThresholds) {
    struct Case {
        const char* chart;
        std::vector<Threshold> lines;
    };
    const Case cases[] = {
        {"thermal", {{1, Severity::Warning}, {2, Severity::Critical}}},
        {"memory", {{85, Severity::Warning}, {95, Severity::Critical}}},
        {"disk", {{80, Severity::Warning}, {90, Severity::Critical}}},
        {"battery", {{14, Severity::Critical}}},
        {"network", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(thresholdsFor(chart(c.chart)), c.lines) << c.chart;
    // A reading without thresholds of its own never borrows another's.
    for (const Threshold& t : thresholdsFor(chart("load"))) EXPECT_NE(t.value, 1.0);

    // The degrees get an axis of their own only where some were read; every chart's plot has
    // the same place either way, so their times line up.
    history::Table thermal = tableOf(Column::ThermalState, {0, 1});
    EXPECT_FALSE(layoutChart(chart("thermal"), thermal, QSizeF(500, 92), 0).right);
    // One known temperature among the rows is enough to bring the second axis, and its range has
    // to include that value.
    cell(thermal, 1, Column::ThermalCelsius) = 64;
    const ChartGeometry withDegrees = layoutChart(chart("thermal"), thermal, QSizeF(500, 92), 0);
    ASSERT_TRUE(withDegrees.right);
    EXPECT_LE(withDegrees.right->min, 64);
    EXPECT_GE(withDegrees.right->max, 64);
    EXPECT_EQ(withDegrees.plot, layoutChart(chart("network"), thermal, QSizeF(500, 92), 0).plot);

    const ChartGeometry g = layoutChart(chart("memory"), tableOf(Column::Memory, {50}), QSizeF(500, 92), 0);
    ASSERT_EQ(g.thresholds.size(), 2u);
    // On a percent axis of 0 to 100 the value 85 lies 85 % of the way up. Heights grow downwards
    // on the screen, hence the subtraction from the bottom.
    EXPECT_NEAR(g.thresholds[0].first, g.plot.bottom() - 0.85 * g.plot.height(), 1e-9);
    EXPECT_NEAR(g.thresholds[1].first, g.plot.bottom() - 0.95 * g.plot.height(), 1e-9);
}

// Lines are nested: one entry for each line of the chart, in it one for each unbroken stretch, in
// it the points. The eight values here break into stretches of two, two and one.
TEST(HistoryLayout, AnUnknownValueLeavesAGapNeverADropToZero) {
    const history::Table t = tableOf(Column::Memory, {50, 50, kNaN, kNaN, 50, 50, kNaN, 50});
    const ChartGeometry g = layoutChart(chart("memory"), t, QSizeF(500, 92), 0);
    ASSERT_EQ(g.lines.size(), 1u);
    // The checks below index the third stretch, so a wrong count has to stop the test here.
    ASSERT_EQ(g.lines[0].size(), 3u) << "three stretches of known values";
    EXPECT_EQ(g.lines[0][2].size(), 1u) << "a lone value is a point of its own";
    const double y50 = g.plot.bottom() - 0.5 * g.plot.height();
    for (const auto& stretch : g.lines[0]) {
        for (const QPointF& p : stretch) EXPECT_NEAR(p.y(), y50, 1e-9);
    }
    // Every stretch lies at the right end of the hour, where its rows' times are.
    EXPECT_GT(g.lines[0][0].front().x(), g.plot.right() - 5);
    // Eight rows span 21 s from first to last. In a plot about 390 pixels wide for an hour that is
    // little more than two pixels, so the first stretch also starts within five pixels of the
    // right edge.
    EXPECT_LE(g.lines[0][2].back().x(), g.plot.right());
}

TEST(HistoryLayout, ManyRowsToAColumnKeepTheirPeakAndTheRowsMapBackFromX) {
    // A day at one row a minute in 400 pixel columns: one short peak survives.
    std::vector<double> values(1440, 20.0);
    values[700] = 100;
    // 1440 rows in 400 columns are 3.6 rows to a column, so rows must be merged. The check on the
    // line's size allows at most four points for each column.
    const history::Table t = tableOf(Column::Disk, values, Range::Day, k1403 - 3 * 60 + 60 * 60, 60);
    const ChartGeometry g = layoutChart(chart("disk"), t, QSizeF(400 + 64 + 46, 92), 0);
    ASSERT_EQ(g.lines[0].size(), 1u);
    const auto& line = g.lines[0][0];
    EXPECT_LE(line.size(), 4 * g.columnKeys.size());
    // Starts at the lowest place and takes the minimum, because a smaller y is higher up. The
    // value 100 has to reach the very top of the plot.
    double top = g.plot.bottom();
    for (const QPointF& p : line) top = std::min(top, p.y());
    EXPECT_NEAR(top, g.plot.top(), 1e-9) << "the peak";
    // The x of a row maps back to that row.
    for (std::size_t row : {std::size_t{0}, std::size_t{700}, std::size_t{1439}}) {
        // Neighbouring rows lie only about 0.28 pixels apart here, so the way back finds the exact
        // row only while xOfRow keeps fractions of a pixel.
        EXPECT_EQ(rowAt(g, t, xOfRow(g, t, row)), row);
    }
    // An x beside the plot is clamped to the first or last row. Without rows there is none to
    // name, and the result is empty.
    EXPECT_EQ(rowAt(g, t, g.plot.left() - 50), 0u);
    EXPECT_EQ(rowAt(g, t, g.plot.right() + 50), 1439u);
    EXPECT_EQ(rowAt(g, history::Table{}, 100), std::nullopt);
}

TEST(HistoryLayout, ChargingStretchesAreShaded) {
    history::Table t = tableOf(Column::BatteryCharge, {40, 45, 50, 55, 55, 54});
    for (std::size_t r : {1, 2, 3}) t.rows[r][static_cast<std::size_t>(Column::BatteryCharging)] = 1;
    t.rows[4][static_cast<std::size_t>(Column::BatteryCharging)] = 0;
    const ChartGeometry g = layoutChart(chart("battery"), t, QSizeF(500, 92), 0);
    // Rows 1 to 3 form one stretch. A row stands for the interval that ends at its time, so the
    // shading begins at row 0's x, where row 1's interval starts, and ends at row 3's.
    ASSERT_EQ(g.shaded.size(), 1u);
    EXPECT_NEAR(g.shaded[0].first, xOfRow(g, t, 0), 1e-9);
    EXPECT_NEAR(g.shaded[0].second, xOfRow(g, t, 3), 1e-9);
    EXPECT_TRUE(layoutChart(chart("memory"), t, QSizeF(500, 92), 0).shaded.empty());
}

// Compares two layouts of the same size and expects a region covering only the difference. Three
// seconds are about a third of a pixel here, so the narrow bands hold only while a new row leaves
// the older columns in their places.
TEST(HistoryLayout, ANewCycleRepaintsOnlyTheColumnsItChanged) {
    const QSize size(500, 92);
    const std::int64_t end = k1403 - 180 + 3;  // a cycle past a round minute
    std::vector<double> values(600, 40.0);
    // The oldest row differs from its neighbours so that its leaving, further down, changes
    // something that can be seen at the left.
    values[0] = 10;
    const history::Table before = tableOf(Column::Memory, values, Range::Hour, end);
    values.push_back(60);
    history::Table after = tableOf(Column::Memory, values, Range::Hour, end + 3);
    const ChartGeometry g0 = layoutChart(chart("memory"), before, QSizeF(size), 0);
    const ChartGeometry g1 = layoutChart(chart("memory"), after, QSizeF(size), 0);

    EXPECT_TRUE(changedRegion(g0, g0, size).isEmpty());
    const QRect band = changedRegion(g0, g1, size).boundingRect();
    EXPECT_FALSE(band.isEmpty());
    EXPECT_LT(band.width(), 12);
    EXPECT_GE(band.right(), static_cast<int>(xOfRow(g1, after, 600)));

    // The oldest row leaving on the left is a second band, the middle stays.
    after.rows.erase(after.rows.begin());
    // Row times count from `start`, so it has to move with the erased row; otherwise the remaining
    // rows would shift three seconds back and the middle would change as well.
    after.start += 3;
    const QRegion both = changedRegion(g0, layoutChart(chart("memory"), after, QSizeF(size), 0), size);
    ASSERT_EQ(both.rectCount(), 2);
    int widths = 0;
    for (const QRect& r : both) widths += r.width();
    EXPECT_LT(widths, 30);

    // A rate that outgrows its axis redraws the whole chart.
    const ChartGeometry n0 =
        layoutChart(chart("network"), tableOf(Column::NetworkReceive, {100, 200}), QSizeF(size), 0);
    // The new value of 50000 raises the top of the axis, so the old points at 100 and 200 get new
    // heights though their values are the same.
    const ChartGeometry n1 = layoutChart(
        chart("network"), tableOf(Column::NetworkReceive, {100, 200, 50000}, Range::Hour, k1403 + 3), QSizeF(size), 0);
    EXPECT_EQ(changedRegion(n0, n1, size), QRegion(QRect(QPoint(0, 0), size)));
}
