/*
 * Turns a table of kept readings and a widget size into what one chart draws, without painting
 * anything. chartSpecs gives the fixed list of charts; layoutChart takes one of them with a table,
 * sets the time span and the axes first, then places ticks, severity lines, value lines and
 * shading against them. While placing lines and shading it builds a key per pixel column, and
 * changedRegion compares those keys between two layouts to find what to repaint. xOfRow and rowAt
 * use the same time mapping, so a crosshair meets the drawn points. The only state kept between
 * calls is the list of charts.
 */
#include "historywindow/HistoryLayout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <limits>

#include "cards/CorvTheme.h"
#include "settings/LocalizationManager.h"

namespace corvella::historyview {

namespace {

using history::Column;
using history::Range;

// The span's end moves in steps of a sixtieth of the range, so a range of 3600 s moves on by 60 s
// at a time.
constexpr std::int64_t kFrameSteps = 60;

// The enumerator's number is the subscript into a row, so the order of Column has to match the
// order of the values in a row.
constexpr std::size_t index(Column c) { return static_cast<std::size_t>(c); }

// A chart per reading, in table order, its lines from the reading's channels: the thermal state
// with the decided sensor's degrees on the right, the battery's charge with its charging as
// shading, and a gauge's every channel (one line in the common colour, more in colours of their
// own, named by their chart keys).
std::vector<ChartSpec> makeCharts() {
    // One colour per line when a chart has more than one. The list is as long as
    // ChartSpec::series; a longer array there needs more colours here, as the count below is
    // bounded by the array only.
    static constexpr ui::Rgba kChannelColors[] = {CorvTheme::macBlue, CorvTheme::amber};
    std::vector<ChartSpec> charts;
    for (const ReadingDescriptor& d : readingDescriptors()) {
        if (!history::keeps(d.id)) continue;  // nothing kept, nothing to chart
        ChartSpec c;
        c.reading = d.id;
        c.name = d.key;
        c.titleKey = d.chartTitleKey;
        c.seriesCount = 1;
        switch (d.unit) {
            case ReadingUnit::ThermalState:
                c.series[0] = {Column::ThermalState, 1, ValueKind::ThermalState, CorvTheme::emerald, false, ""};
                c.series[1] = {Column::ThermalCelsius, 1, ValueKind::Celsius, CorvTheme::textSecondary, true, ""};
                c.seriesCount = 2;
                // Shown only when neither line has a value in the range, since emptyChartText
                // looks at both series.
                c.absentKey = "a11y_advice_no_sensor";
                break;
            case ReadingUnit::ChargePercent:
                c.series[0] = {history::columnOf(d.id), 1, ValueKind::Percent, CorvTheme::emerald, false, ""};
                c.shadeCharging = true;
                c.absentKey = "history_no_battery";
                break;
            case ReadingUnit::Percent:
            case ReadingUnit::Share:
            case ReadingUnit::Bytes:  // not kept by the file yet (keeps() above)
            case ReadingUnit::BytesPerSecond: {
                const ValueKind kind =
                    d.unit == ReadingUnit::BytesPerSecond ? ValueKind::BytesPerSecond : ValueKind::Percent;
                // A share is kept as 0–1 and written in percent, so 0.42 becomes 42; the other
                // units here are taken as they are.
                const double scale = d.unit == ReadingUnit::Share ? 100 : 1;
                // A reading that lists no channels still gets one line, and one with more than two
                // keeps its first two, the room there is in series. The channel's name below is
                // read only for two lines, so an empty list is not indexed.
                c.seriesCount = std::clamp<std::size_t>(d.channels.size(), 1, c.series.size());
                for (std::size_t i = 0; i < c.seriesCount; ++i) {
                    const ui::Rgba color = c.seriesCount == 1 ? CorvTheme::emerald : kChannelColors[i];
                    c.series[i] = {history::columnOf(d.id, i),
                                   scale,
                                   kind,
                                   color,
                                   false,
                                   c.seriesCount == 1 ? std::string_view() : d.channels[i].chartKey};
                }
                break;
            }
        }
        charts.push_back(c);
    }
    return charts;
}

// The format has to take exactly one double. Text longer than the buffer is cut to 63 characters,
// still terminated.
std::string printf1(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

// "%1" … "%4" in `text` replaced by the pieces, in whatever order a language puts them.
std::string fillIn(std::string text, const std::vector<std::string>& pieces) {
    // The highest number goes first, so that "%1" cannot match the start of a "%10" that is still
    // to be filled.
    for (std::size_t i = pieces.size(); i-- > 0;) {
        char markText[24];
        std::snprintf(markText, sizeof markText, "%%%zu", i + 1);
        const std::string mark = markText;
        // The search goes on behind the inserted piece, so a piece that holds its own mark cannot
        // keep the loop running, and a mark used twice is filled twice.
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + pieces[i].size())) {
            text.replace(at, mark.size(), pieces[i]);
        }
    }
    return text;
}

// Shifts the time by the offset and splits it as if it were UTC, which gives the local clock
// without asking the process's own time zone.
std::tm localParts(std::int64_t time, int utcOffset) {
    const std::time_t shifted = static_cast<std::time_t>(time + utcOffset);
    std::tm parts{};
    gmtime_r(&shifted, &parts);
    return parts;
}

// NaN times the scale is still NaN, so an unknown value stays recognisable to the callers'
// isfinite tests.
double valueAt(const history::Row& row, const SeriesSpec& s) { return row[index(s.column)] * s.scale; }

// The result depends on the order of the values mixed in, so two layouts compare equal only if
// they mix in the same order.
std::uint64_t mix(std::uint64_t key, std::uint64_t value) {
    // FNV-1a over the value's bytes: enough to tell two drawings of a column apart.
    for (int i = 0; i < 8; ++i) {
        key ^= (value >> (8 * i)) & 0xff;
        key *= 1099511628211ull;
    }
    return key;
}

}  // namespace

// Built at the first call and kept until the program ends, so the span and references into it stay
// valid.
std::span<const ChartSpec> chartSpecs() {
    static const std::vector<ChartSpec> charts = makeCharts();
    return charts;
}

// Picks a step near the wanted spacing and rounds both ends outward to it. For 37..62 and 3 ticks
// the spacing is 12.5, so the step is 20; that gives 20..80 with 4 ticks, one too many, so the
// step doubles to 40 and the axis becomes 0, 40, 80.
Axis niceAxis(double lo, double hi, int maxTicks) {
    // Also the way out for NaN ends, which layoutChart passes when no value was seen.
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return Axis{0, 1, {0, 0.5, 1}};
    // A flat line gets room on both sides, 50 becoming 45..55. Without it the spacing would be
    // zero and its logarithm minus infinity.
    if (hi == lo) {
        const double pad = lo == 0 ? 1 : std::abs(lo) * 0.1;
        lo -= pad;
        hi += pad;
    }
    // At least two ticks, or the division below would be by zero.
    maxTicks = std::max(maxTicks, 2);
    const double rough = (hi - lo) / (maxTicks - 1);
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power * 10;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        if (power * m >= rough) {
            step = power * m;
            break;
        }
    }
    // With the ends rounded outward a span can need one tick more than asked: widen the step.
    for (;;) {
        const double first = std::floor(lo / step) * step;
        const double last = std::ceil(hi / step) * step;
        // The quotient is a whole number apart from floating-point error; cutting it off instead
        // of rounding could lose the last tick.
        const int count = static_cast<int>(std::llround((last - first) / step)) + 1;
        if (count <= maxTicks) {
            Axis axis{first, last, {}};
            for (int i = 0; i < count; ++i) axis.ticks.push_back(first + i * step);
            return axis;
        }
        step *= 2;
    }
}

Axis axisFor(ValueKind kind, double lo, double hi) {
    switch (kind) {
        // Fixed ends do not move with the values, so a new value alone does not make changedRegion
        // repaint the whole chart.
        case ValueKind::Percent: return Axis{0, 100, {0, 50, 100}};
        case ValueKind::ThermalState: return Axis{0, 3, {0, 1, 2, 3}};
        case ValueKind::BytesPerSecond:
            // A range of zeros only gets a plain 0..1000 scale; niceAxis would widen 0..0 to -1..1
            // and show negative rates.
            if (!std::isfinite(hi) || hi <= 0) return Axis{0, 1000, {0, 500, 1000}};
            return niceAxis(0, hi, 3);
        case ValueKind::Celsius: return niceAxis(lo, hi, 3);
    }
    return niceAxis(lo, hi, 3);
}

std::vector<TimeTick> timeTicks(std::int64_t from, std::int64_t to, Range range, int utcOffset) {
    // Days are counted from the epoch in local time, so the 30-day ticks fall on local midnight
    // every fifth day and do not start anew with each month.
    const std::int64_t every = range == Range::Hour ? 600 : range == Range::Day ? 3 * 3600 : 5 * 86400;
    std::vector<TimeTick> ticks;
    if (to < from) return ticks;
    // Round in local time: a tick at 15:00 local, not at 15:00 UTC.
    const std::int64_t localFrom = from + utcOffset;
    // Rounds down to a multiple of the spacing, with the remainder made positive for times before
    // the epoch; the next line moves up if that lies before the span. With from 1000, an offset of
    // 3600 and ticks every 600 s, local 4600 goes down to 4200, then up to 4800, which is time
    // 1200, labelled 01:20.
    std::int64_t local = localFrom - (((localFrom % every) + every) % every);
    if (local < localFrom) local += every;
    for (; local - utcOffset <= to; local += every) {
        const std::int64_t t = local - utcOffset;
        const std::tm parts = localParts(t, utcOffset);
        char text[16];
        if (range == Range::Month) {
            std::snprintf(text, sizeof text, "%02d-%02d", parts.tm_mon + 1, parts.tm_mday);
        } else {
            std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour, parts.tm_min);
        }
        ticks.push_back(TimeTick{t, text});
    }
    return ticks;
}

std::string formatTime(std::int64_t time, Range range, int utcOffset) {
    const std::tm parts = localParts(time, utcOffset);
    char text[32];
    if (range == Range::Month) {
        std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d", parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                      parts.tm_min);
    } else {
        std::snprintf(text, sizeof text, "%02d:%02d", parts.tm_hour, parts.tm_min);
    }
    return text;
}

std::string formatValue(ValueKind kind, double value) {
    if (!std::isfinite(value)) return "\u2013";
    switch (kind) {
        // The state is rounded to the nearest whole one before its word is looked up.
        case ValueKind::ThermalState: return L(thermalLook(static_cast<int>(std::lround(value))).wordKey);
        case ValueKind::Celsius: return printf1("%.0f \u00B0C", value);
        case ValueKind::Percent: return printf1("%.0f %%", value);
        case ValueKind::BytesPerSecond: {
            static constexpr const char* kUnits[] = {"B/s", "kB/s", "MB/s", "GB/s", "TB/s"};
            double v = std::max(value, 0.0);
            std::size_t unit = 0;
            // The limit is 999.5 and not 1000 because "%.0f" would round 999.6 up to "1000"; it
            // becomes "1.0 kB/s" instead. The 9.95 below does the same for "%.1f", which would
            // write "10.0". The largest unit takes whatever is left.
            while (v >= 999.5 && unit + 1 < std::size(kUnits)) {
                v /= 1000;
                ++unit;
            }
            // One decimal while the number is short, so 1.2 MB/s and 12 MB/s read alike.
            const std::string number = unit > 0 && v < 9.95 ? printf1("%.1f", v) : printf1("%.0f", v);
            return number + " " + kUnits[unit];
        }
    }
    return {};
}

// Rows run from oldest to newest, so `last` is the newest known value, which may be older than the
// table's end. Unknown rows are left out of the mean as well and do not pull it towards zero.
Summary summarize(const history::Table& table, Column column, double scale) {
    Summary s;
    double sum = 0;
    for (const history::Row& row : table.rows) {
        const double v = row[index(column)] * scale;
        if (!std::isfinite(v)) continue;
        if (s.count == 0) {
            s.min = s.max = v;
        } else {
            s.min = std::min(s.min, v);
            s.max = std::max(s.max, v);
        }
        s.last = v;
        sum += v;
        ++s.count;
    }
    if (s.count > 0) s.average = sum / static_cast<double>(s.count);
    return s;
}

std::string summarySentence(const ChartSpec& spec, const history::Table& table) {
    std::string sentence;
    for (std::size_t i = 0; i < spec.seriesCount; ++i) {
        const SeriesSpec& s = spec.series[i];
        const Summary sum = summarize(table, s.column, s.scale);
        if (sum.count == 0) continue;
        // The pieces stand for %1 to %4 in the text: last, minimum, average, maximum. A changed
        // order here needs every language's text changed too.
        std::string part =
            fillIn(L("history_summary"), {formatValue(s.kind, sum.last), formatValue(s.kind, sum.min),
                                          formatValue(s.kind, sum.average), formatValue(s.kind, sum.max)});
        if (!s.wordKey.empty()) part = L(s.wordKey) + ": " + part;
        if (!sentence.empty()) sentence += " ";
        sentence += part;
    }
    if (!sentence.empty()) return sentence;
    // emptyChartText may be empty, when there are rows but the chart has no absentKey; the general
    // words then stand in, so the description is not left blank.
    const std::string empty = emptyChartText(spec, table);
    return empty.empty() ? L("history_no_data") : empty;
}

// A table without rows is tested first, so the words about an absent reading appear only when
// other readings were kept in the range. One known value in either series is enough for no text at
// all.
std::string emptyChartText(const ChartSpec& spec, const history::Table& table) {
    if (table.rows.empty()) return L("history_no_data");
    for (std::size_t i = 0; i < spec.seriesCount; ++i) {
        if (summarize(table, spec.series[i].column, spec.series[i].scale).count > 0) return {};
    }
    return spec.absentKey.empty() ? std::string() : L(spec.absentKey);
}

std::vector<Threshold> thresholdsFor(const ChartSpec& spec) {
    std::vector<Threshold> lines;
    if (spec.reading == ReadingId::Thermal) {
        bool warm = false, critical = false;
        // The first look of each severity in list order gives the line, and later ones of the same
        // severity add none. Negative states are passed over, as they have no place on the 0–3
        // axis.
        for (const ThermalStateLook& look : thermalLooks()) {
            if (look.state < 0) continue;
            if (!warm && look.severity == Severity::Warning) {
                lines.push_back({static_cast<double>(look.state), Severity::Warning});
                warm = true;
            }
            if (!critical && look.severity == Severity::Critical) {
                lines.push_back({static_cast<double>(look.state), Severity::Critical});
                critical = true;
            }
        }
        return lines;
    }
    // A reading without a descriptor row of its own has no thresholds yet.
    const auto& rows = readingDescriptors();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const ReadingDescriptor& d) { return d.id == spec.reading; });
    if (row == rows.end()) return lines;
    // The limits are used as they stand, without the series' scale, so they have to be in the left
    // axis's unit: percent for a share, not 0–1.
    if (row->warnAbove) lines.push_back({*row->warnAbove, Severity::Warning});
    if (row->criticalAbove) lines.push_back({*row->criticalAbove, Severity::Critical});
    if (row->criticalAtOrBelow) lines.push_back({*row->criticalAtOrBelow, Severity::Critical});
    return lines;
}

QRectF plotRect(QSizeF size) {
    // Every chart keeps room for a right axis, so that one time stands at one x in all of them.
    constexpr double kLeft = 64, kRight = 46, kTop = 22, kBottom = 16;
    // A widget of 500 by 92 gives a plot of 390 by 54. The least size of 1 keeps the width usable
    // as a divisor and leaves at least one pixel column in a tiny widget.
    return QRectF(kLeft, kTop, std::max(1.0, size.width() - kLeft - kRight),
                  std::max(1.0, size.height() - kTop - kBottom));
}

ChartGeometry layoutChart(const ChartSpec& spec, const history::Table& table, QSizeF size, int utcOffset) {
    ChartGeometry g;
    bool hasRight = false;
    for (std::size_t i = 0; i < spec.seriesCount; ++i) hasRight = hasRight || spec.series[i].rightAxis;
    g.plot = plotRect(size);
    const QRectF& plot = g.plot;

    // A table without a step, such as an empty one, counts as one second, so that times still
    // advance from row to row.
    const std::int64_t step = std::max<std::int64_t>(table.step, 1);
    // The span ends at the table's end rounded up to a sixtieth of the range, so that from one
    // cycle to the next the frame mostly stands still and only the newest column is drawn again.
    const std::int64_t end = table.start + static_cast<std::int64_t>(table.rows.size()) * step;
    const std::int64_t frame = history::rangeSeconds(table.range) / kFrameSteps;
    // Division rounded up: with a frame of 60 s an end of 7230 becomes 7260, while 7200 stays. The
    // newest row can therefore stand a little left of the plot's edge.
    g.to = (end / frame + (end % frame > 0 ? 1 : 0)) * frame;
    g.from = g.to - history::rangeSeconds(table.range);

    // The axes from the values seen.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double lo[2] = {nan, nan}, hi[2] = {nan, nan};
    ValueKind kinds[2] = {spec.series[0].kind, spec.series[0].kind};
    for (std::size_t i = 0; i < spec.seriesCount; ++i) {
        const SeriesSpec& s = spec.series[i];
        const int side = s.rightAxis ? 1 : 0;
        // The last series on a side decides how that side is scaled, so series that share an axis
        // have to be of one kind.
        kinds[side] = s.kind;
        const Summary sum = summarize(table, s.column, s.scale);
        if (sum.count == 0) continue;
        // NaN means that nothing was seen on this side yet, so the first series with values sets
        // the ends and a later one only widens them.
        lo[side] = std::isnan(lo[side]) ? sum.min : std::min(lo[side], sum.min);
        hi[side] = std::isnan(hi[side]) ? sum.max : std::max(hi[side], sum.max);
    }
    g.left = axisFor(kinds[0], lo[0], hi[0]);
    // The right axis only for values seen: no degrees, no scale of degrees.
    if (hasRight && !std::isnan(lo[1])) g.right = axisFor(kinds[1], lo[1], hi[1]);

    const auto xOf = [&](std::int64_t t) {
        return plot.left() + plot.width() * static_cast<double>(t - g.from) / static_cast<double>(g.to - g.from);
    };
    const auto yOf = [&](const Axis& axis, double v) {
        const double span = axis.max - axis.min;
        const double share = span > 0 ? (v - axis.min) / span : 0;
        // A value beyond the axis is drawn on its edge, not outside the plot: 104 % lies on the
        // top line.
        return plot.bottom() - plot.height() * std::clamp(share, 0.0, 1.0);
    };

    for (TimeTick& tick : timeTicks(g.from, g.to, table.range, utcOffset)) {
        const double x = xOf(tick.time);
        g.timeTicks.emplace_back(x, std::move(tick));
    }
    for (const Threshold& t : thresholdsFor(spec)) g.thresholds.emplace_back(yOf(g.left, t.value), t);

    const int columns = std::max(1, static_cast<int>(std::ceil(plot.width())));
    // All columns start from the same number, so a column with nothing in it has equal keys in any
    // two layouts.
    g.columnKeys.assign(static_cast<std::size_t>(columns), 1469598103934665603ull);
    const auto columnOf = [&](double x) {
        // A row at the very end of the span has its x on the right edge, one past the last column;
        // the clamp puts it into that column and keeps the index within columnKeys.
        return std::clamp(static_cast<int>(std::floor(x - plot.left())), 0, columns - 1);
    };

    // The lines: one bucket per pixel column keeps its first, least, greatest and last point.
    g.lines.resize(spec.seriesCount);
    for (std::size_t si = 0; si < spec.seriesCount; ++si) {
        const SeriesSpec& s = spec.series[si];
        // The right axis is missing only when its series has no known value, and then no point is
        // placed against the left one.
        const Axis& axis = s.rightAxis && g.right ? *g.right : g.left;
        auto& stretches = g.lines[si];
        std::vector<QPointF> current;
        int bucket = -1;
        double first = 0, least = 0, greatest = 0, last = 0;
        const auto flush = [&] {
            // Nothing is pending, so endStretch may call this at each of several unknown rows in a
            // row.
            if (bucket < 0) return;
            const double x = plot.left() + bucket + 0.5;
            // The points share one x and so form an upright stroke: values 5, 9, 2, 6 in one
            // column give 5, 2, 9, 6. First and last join the stroke to its neighbours, and equal
            // points in succession are left out.
            for (double v : {first, least, greatest, last}) {
                const QPointF p(x, yOf(axis, v));
                if (current.empty() || current.back() != p) current.push_back(p);
            }
            auto& key = g.columnKeys[static_cast<std::size_t>(bucket)];
            // The series' index is part of the key, so that the same values on the other line
            // count as a change.
            key = mix(mix(mix(key, si), std::bit_cast<std::uint64_t>(least)), std::bit_cast<std::uint64_t>(greatest));
            bucket = -1;
        };
        const auto endStretch = [&] {
            flush();
            if (!current.empty()) stretches.push_back(std::move(current));
            // A moved-from vector has no promised content; clearing it makes sure that the next
            // stretch starts empty.
            current.clear();
        };
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const double v = valueAt(table.rows[r], s);
            const std::int64_t t = table.start + static_cast<std::int64_t>(r + 1) * step;
            // Rounding the end up moves the start forward as well, so the oldest rows can lie
            // before the span; they are treated like unknown ones.
            if (!std::isfinite(v) || t < g.from) {
                endStretch();
                continue;
            }
            const int c = columnOf(xOf(t));
            // After a gap the bucket is -1, so a known value opens a new one even in the same
            // pixel column and the two stretches are not joined.
            if (c != bucket) {
                flush();
                bucket = c;
                first = least = greatest = last = v;
            } else {
                least = std::min(least, v);
                greatest = std::max(greatest, v);
                last = v;
            }
        }
        // The newest values usually have no gap behind them; without this call the last stretch
        // would be lost.
        endStretch();
    }

    if (spec.shadeCharging) {
        for (std::size_t r = 0; r < table.rows.size(); ++r) {
            const double charging = table.rows[r][index(Column::BatteryCharging)];
            // Written as a negation so that NaN, an unknown charging state, is left unshaded too.
            if (!(charging >= 0.5)) continue;
            const std::int64_t end = table.start + static_cast<std::int64_t>(r + 1) * step;
            const double x0 = std::max(plot.left(), xOf(end - step)), x1 = xOf(end);
            if (x1 <= plot.left()) continue;
            // Neighbouring rows meet at the same x apart from rounding, so they grow one span
            // instead of making one each.
            if (!g.shaded.empty() && g.shaded.back().second >= x0 - 0.01) {
                g.shaded.back().second = x1;
            } else {
                g.shaded.emplace_back(x0, x1);
            }
            // An interval that ends exactly on a column's edge does not reach into the next
            // column; the small step back keeps that one's key unchanged.
            for (int c = columnOf(x0); c <= columnOf(x1 - 0.01); ++c) {
                g.columnKeys[static_cast<std::size_t>(c)] = mix(g.columnKeys[static_cast<std::size_t>(c)], 0xC4A26E);
            }
        }
    }
    return g;
}

double xOfRow(const ChartGeometry& g, const history::Table& table, std::size_t row) {
    const std::int64_t t = table.start + static_cast<std::int64_t>(row + 1) * std::max<std::int64_t>(table.step, 1);
    // A geometry that was never laid out has both ends at 0, and the division below would be by
    // zero.
    if (g.to == g.from) return g.plot.left();
    return g.plot.left() + g.plot.width() * static_cast<double>(t - g.from) / static_cast<double>(g.to - g.from);
}

std::optional<std::size_t> rowAt(const ChartGeometry& g, const history::Table& table, double x) {
    if (table.rows.empty() || g.to == g.from || g.plot.width() <= 0) return std::nullopt;
    const double share = (x - g.plot.left()) / g.plot.width();
    const double t = static_cast<double>(g.from) + share * static_cast<double>(g.to - g.from);
    const double step = static_cast<double>(std::max<std::int64_t>(table.step, 1));
    // The inverse of xOfRow, where row r stands at start + (r + 1) * step. With start 1000 and
    // step 60, time 1130 gives 2.17, rounded 2, so row 1, which stands at 1120. The clamp below
    // comes before the cast, as a negative double has no valid unsigned value.
    const double row = std::round((t - static_cast<double>(table.start)) / step) - 1;
    const double lastRow = static_cast<double>(table.rows.size() - 1);
    // Left of the first kept row (the range reaches further back than the table) is its first row.
    return static_cast<std::size_t>(std::clamp(row, 0.0, lastRow));
}

QRegion changedRegion(const ChartGeometry& before, const ChartGeometry& after, QSize size) {
    const QRect whole(QPoint(0, 0), size);
    // Columns can be compared one by one only within the same frame: if an axis, a tick or the
    // plot moved, equal keys would no longer mean equal pixels.
    const bool sameFrame = before.plot == after.plot && before.left == after.left && before.right == after.right &&
                           before.timeTicks == after.timeTicks && before.columnKeys.size() == after.columnKeys.size();
    if (!sameFrame) return QRegion(whole);
    QRegion region;
    const int top = static_cast<int>(std::floor(after.plot.top())) - 2;
    const int height = static_cast<int>(std::ceil(after.plot.height())) + 4;
    const int origin = static_cast<int>(std::floor(after.plot.left()));
    const std::size_t n = after.columnKeys.size();
    // Joins neighbouring changed columns into one band; each branch moves `c` on itself.
    for (std::size_t c = 0; c < n;) {
        if (before.columnKeys[c] == after.columnKeys[c]) {
            ++c;
            continue;
        }
        std::size_t end = c;
        while (end + 1 < n && before.columnKeys[end + 1] != after.columnKeys[end + 1]) ++end;
        // A line into a changed column starts in the column before it and leaves into the next
        // one; its width spills a pixel further.
        const int left = origin + static_cast<int>(c) - 3;
        const int right = origin + static_cast<int>(end) + 4;
        // With the plot at 64, changed columns 10 to 12 give x 71 to 80, ten pixels wide. The cut
        // keeps bands at the plot's ends inside the widget.
        region += QRect(left, top, right - left + 1, height).intersected(whole);
        c = end + 1;
    }
    return region;
}

}  // namespace corvella::historyview
