/*
 * Checks the text, symbols, colours and emphasis of the status title without drawing the strip.
 * Most tests build a title, through an AppDelegate or from plain values with title::build, and let
 * segmentsOf turn its flat list of runs back into segments that can be compared. Tables of cases
 * sit on both sides of the limits, which pins down where a reading turns from calm to warning to
 * critical. Others look at the raw runs, at the delayed update of the status item, and at the
 * formatting of times and rates.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/present/StatusTitle.h"
#include "platform/ui/Colors.h"
#include "settings/LocalizationManager.h"
#include "support/ControllerHarness.h"

using namespace corvella;

namespace {

// One segment of a title, read back from its runs.
struct Segment {
    // Absent when the segment has no dot, which differs from a dot without a useful colour.
    std::optional<ui::Rgba> dot;
    std::string symbol;
    std::string text;
    ui::Rgba color;
    ui::FontWeight weight = ui::FontWeight::Regular;
    // Set for critical values; an absent background is how a calm or warning segment is
    // recognised.
    std::optional<ui::Rgba> background;
};

// Three spaces part two segments. The gap inside a segment, between symbol and value, is a single
// space and so is not mistaken for one.
bool isSeparator(const ui::AttributedRun& r) { return r.text == "   "; }

// Walks the runs once, filling cur until a separator closes it. Runs are told apart by their
// content: the dot by its text, the symbol by its attachment, the value by its monospaced font.
// The single space matches none of these and is passed over.
std::vector<Segment> segmentsOf(const ui::AttributedString& title) {
    std::vector<Segment> out;
    Segment cur;
    // True once a run has been seen since the last separator. It keeps an empty title from
    // yielding one blank segment.
    bool open = false;
    for (const auto& r : title.runs) {
        if (isSeparator(r)) {
            // Pushed without looking at open, so a separator at the front or two in a row yield a
            // blank segment and upset the expected count.
            out.push_back(cur);
            cur = Segment{};
            open = false;
            continue;
        }
        open = true;
        if (r.text == "\u25CF ") {
            cur.dot = r.foreground;
        } else if (r.attachment) {
            cur.symbol = r.attachment->symbolName;
        } else if (r.font && r.font->family == ui::FontFamily::Monospaced) {
            cur.text = r.text;
            // A value without a colour reads as a default Rgba, so the comparison decides and the
            // helper does not fail on an absent optional.
            cur.color = r.foreground.value_or(ui::Rgba{});
            cur.weight = r.font->weight;
            cur.background = r.background;
        }
    }
    // No separator follows the last segment, so it is added here.
    if (open) out.push_back(cur);
    return out;
}

// Gives the tests a delegate on the harness's services with memory and disk marked as read. Tests
// choose the readings with only, set metrics, and take the result apart with single or segmentsOf.
class StatusTitleTest : public ::testing::Test {
protected:
    testkit::ControllerHarness h;
    AppDelegate app{h.services()};
    // The memory and disk values the tests set are taken readings: one not taken shows as 0 %.
    void SetUp() override { app.metrics.memoryRead = app.metrics.diskRead = true; }

    // Replaces the settings as a whole, so choices not named here, such as load, network or
    // degrees, go back to their defaults.
    void only(bool cpu, bool mem, bool disk, bool battery) { app.settings = MonitorSettings(cpu, mem, disk, battery); }
    // For tests that show one reading. It uses EXPECT because ASSERT cannot be used in a function
    // that returns a value; on an empty title it returns a blank segment, so the test fails on its
    // checks instead of reading past the end.
    Segment single() {
        const auto segs = segmentsOf(app.buildStatusTitle());
        EXPECT_EQ(segs.size(), 1u);
        return segs.empty() ? Segment{} : segs.front();
    }
};

// The four ways a segment can look. Charging has the emphasis of Neutral and differs from it in
// colour alone.
enum class Look { Neutral, Warn, Crit, Charging };

struct Expect {
    Look look;
    std::string text;
    std::string symbol;
};

// Compares text and symbol, then everything the look implies, including what must be absent. The
// label names the table row in a failure, since the row's own line number is not reported.
void checkLook(const AppDelegate& app, const Segment& s, const Expect& e, const std::string& label) {
    SCOPED_TRACE(label);
    EXPECT_EQ(s.text, e.text);
    EXPECT_EQ(s.symbol, e.symbol);
    switch (e.look) {
        case Look::Neutral:
        case Look::Charging:
            EXPECT_EQ(s.color, e.look == Look::Neutral ? app.neutralText : app.okGreen);
            EXPECT_FALSE(s.dot.has_value());
            EXPECT_EQ(s.weight, ui::FontWeight::Semibold);
            EXPECT_FALSE(s.background.has_value());
            break;
        case Look::Warn:
            EXPECT_EQ(s.color, app.warnOrange);
            // Comparing the optional with a colour also fails when there is no dot, so presence
            // needs no check of its own.
            EXPECT_EQ(s.dot, app.warnOrange);
            EXPECT_EQ(s.weight, ui::FontWeight::Semibold);
            EXPECT_FALSE(s.background.has_value());
            break;
        case Look::Crit:
            EXPECT_EQ(s.color, app.critRed);
            EXPECT_EQ(s.dot, app.critRed);
            EXPECT_EQ(s.weight, ui::FontWeight::Bold);
            // The background is the segment's own red at 12 % opacity.
            EXPECT_EQ(s.background, app.critRed.withAlpha(0.12));
            break;
    }
}

}  // namespace

// A value exactly on a limit still belongs to the calmer side: memory changes above 85 and 95,
// disk above 80 and 90. The exact value decides, not the rounded text: 85.0 and 85.4 both read
// 85%, yet only the second warns.
TEST_F(StatusTitleTest, MemoryAndDiskThresholdsAreStrict) {
    struct Case {
        bool memory;
        double percent;
        Expect expect;
    };
    const std::vector<Case> cases = {
        {true, 85.0, {Look::Neutral, "85%", "memorychip"}},     {true, 85.4, {Look::Warn, "85%", "memorychip"}},
        {true, 95.0, {Look::Warn, "95%", "memorychip"}},        {true, 95.2, {Look::Crit, "95%", "memorychip"}},
        {false, 80.0, {Look::Neutral, "80%", "internaldrive"}}, {false, 80.3, {Look::Warn, "80%", "internaldrive"}},
        {false, 90.0, {Look::Warn, "90%", "internaldrive"}},    {false, 90.01, {Look::Crit, "90%", "internaldrive"}},
        {false, 99.6, {Look::Crit, "100%", "internaldrive"}},
    };
    for (const auto& c : cases) {
        // Shows exactly one of the two readings, so single finds the segment under test.
        only(false, c.memory, !c.memory, false);
        (c.memory ? app.metrics.memPercent : app.metrics.diskPercent) = c.percent;
        checkLook(app, single(), c.expect, (c.memory ? "memory " : "disk ") + std::to_string(c.percent));
    }
    // False at 95 %, where the title already warns, so a true answer stands for critical and not
    // for a warning.
    EXPECT_FALSE(app.colorForMem(95.0));
    EXPECT_TRUE(app.colorForMem(95.0001));
    EXPECT_FALSE(app.colorForDisk(90.0));
    EXPECT_TRUE(app.colorForDisk(90.0001));
}

// Three rules meet here: the colour, the symbol and the choice between percentage and time. Below
// 15 % the battery is critical unless it is charging, which gives green and the bolt symbol at any
// level listed.
TEST_F(StatusTitleTest, BatteryColourSymbolAndText) {
    struct Case {
        std::int64_t percent;
        bool charging;
        bool full;
        std::int64_t minutes;
        Expect expect;
    };
    // The symbol changes at 12, 37, 62 and 87 %: 36 still gives battery.25 and 37 gives
    // battery.50. A level above 100 is written as 100% but falls outside the bands and gets
    // battery.0. A time replaces the percentage when it is above zero and the battery is neither
    // full nor at 100 %: 125 minutes reads 2h 5m.
    const std::vector<Case> cases = {
        {14, false, false, -1, {Look::Crit, "14%", "battery.25"}},
        {14, true, false, -1, {Look::Charging, "14%", "battery.100.bolt"}},
        {15, false, false, -1, {Look::Neutral, "15%", "battery.25"}},
        {11, false, false, -1, {Look::Crit, "11%", "battery.0"}},
        {12, false, false, -1, {Look::Crit, "12%", "battery.25"}},
        {36, false, false, -1, {Look::Neutral, "36%", "battery.25"}},
        {37, false, false, -1, {Look::Neutral, "37%", "battery.50"}},
        {61, false, false, -1, {Look::Neutral, "61%", "battery.50"}},
        {62, false, false, -1, {Look::Neutral, "62%", "battery.75"}},
        {86, false, false, -1, {Look::Neutral, "86%", "battery.75"}},
        {87, false, false, -1, {Look::Neutral, "87%", "battery.100"}},
        {0, false, false, -1, {Look::Crit, "0%", "battery.0"}},
        {101, false, false, -1, {Look::Neutral, "100%", "battery.0"}},
        // Full, or at 100 %, whatever the estimate says.
        {96, true, true, 40, {Look::Charging, "100%", "battery.100.bolt"}},
        {100, false, false, 300, {Look::Neutral, "100%", "battery.100"}},
        // No estimate: the percentage.
        {42, false, false, -1, {Look::Neutral, "42%", "battery.50"}},
        {42, false, false, 0, {Look::Neutral, "42%", "battery.50"}},
        // An estimate: the time.
        {42, false, false, 125, {Look::Neutral, "2h 5m", "battery.50"}},
        {42, true, false, 45, {Look::Charging, "45m", "battery.100.bolt"}},
        {8, false, false, 60, {Look::Crit, "1h", "battery.0"}},
    };
    only(false, false, false, true);
    // Without this the segment would be left out, however the battery is set in the settings.
    app.metrics.hasBattery = true;
    for (const auto& c : cases) {
        // All four battery values are written for each case, so nothing is inherited from the row
        // before.
        app.metrics.batteryPercent = c.percent;
        app.metrics.batteryCharging = c.charging;
        app.metrics.batteryFullyCharged = c.full;
        app.metrics.batteryTime = c.minutes;
        checkLook(app, single(), c.expect,
                  "battery " + std::to_string(c.percent) + (c.charging ? " charging" : "") + (c.full ? " full" : "") +
                      " time " + std::to_string(c.minutes));
    }
}

// States 2 and 3 are both critical and differ in word and symbol. A number outside 0 to 3, on
// either side, is shown as unknown in the neutral colour and raises no alarm.
TEST_F(StatusTitleTest, ThermalStatesIncludingAnUnknownOne) {
    struct Case {
        int state;
        const char* key;
        Look look;
        const char* symbol;
    };
    const std::vector<Case> cases = {
        {0, "thermal_normal", Look::Neutral, "thermometer.low"},
        {1, "thermal_warm", Look::Warn, "thermometer.medium"},
        {2, "thermal_hot", Look::Crit, "thermometer.high"},
        {3, "thermal_critical", Look::Crit, "thermometer.sun.fill"},
        {7, "thermal_unknown", Look::Neutral, "thermometer.medium"},
        {-1, "thermal_unknown", Look::Neutral, "thermometer.medium"},
    };
    only(true, false, false, false);
    for (const auto& c : cases) {
        app.metrics.thermalState = c.state;
        // The word is looked up as the case runs, so the expectation holds in whichever language
        // is current.
        checkLook(app, single(), {c.look, L(c.key), c.symbol}, "thermal " + std::to_string(c.state));
    }
}

// The values are calm, so no dots mix into the runs. The order is fixed: thermal state, memory,
// disk, battery.
TEST_F(StatusTitleTest, SegmentsJoinInOrderWithSeparatorsOnlyBetween) {
    app.metrics.hasBattery = true;
    app.metrics.batteryPercent = 50;
    app.metrics.memPercent = 40;
    app.metrics.diskPercent = 60;

    only(true, true, true, true);
    ui::AttributedString title = app.buildStatusTitle();
    std::vector<std::string> symbols;
    for (const auto& s : segmentsOf(title)) symbols.push_back(s.symbol);
    EXPECT_EQ(symbols, (std::vector<std::string>{"thermometer.low", "memorychip", "internaldrive", "battery.50"}));
    int separators = 0;
    // Counts on the raw runs, because segmentsOf uses up the separators and cannot show how they
    // look.
    for (const auto& r : title.runs) {
        if (!isSeparator(r)) continue;
        ++separators;
        EXPECT_EQ(r.font, (ui::FontSpec{ui::FontFamily::System, 11, ui::FontWeight::Regular}));
        EXPECT_EQ(r.foreground, ui::namedColor(ui::NamedColor::QuaternaryLabel));
    }
    // Four segments have three gaps; a title that put a separator after each one would have four.
    EXPECT_EQ(separators, 3);
    EXPECT_FALSE(isSeparator(title.runs.front()));
    EXPECT_FALSE(isSeparator(title.runs.back()));

    // One reading only: no separator at all.
    only(false, false, true, false);
    title = app.buildStatusTitle();
    for (const auto& r : title.runs) EXPECT_FALSE(isSeparator(r));
    EXPECT_EQ(title.textOnly(), "60%");

    // Battery wanted but none present.
    app.metrics.hasBattery = false;
    // The battery is chosen but missing, so memory alone makes up the title.
    only(false, true, false, true);
    EXPECT_EQ(segmentsOf(app.buildStatusTitle()).size(), 1u);
}

// Covers both ways to an empty title: nothing chosen, and a battery chosen on a machine that has
// none.
TEST_F(StatusTitleTest, NothingToShowGivesAnEmptyTitle) {
    only(false, false, false, false);
    EXPECT_TRUE(app.buildStatusTitle().empty());
    only(false, false, false, true);
    app.metrics.hasBattery = false;
    EXPECT_TRUE(app.buildStatusTitle().empty());
}

// Looks at the runs one by one, since segmentsOf keeps only part of their attributes. Their order
// is dot, symbol, space, value.
TEST_F(StatusTitleTest, SegmentRunsCarryTheirAttributes) {
    // The first flag asks for the dot, the second for the critical emphasis.
    const ui::AttributedString s = app.makeSegment("memorychip", "97%", app.critRed, true, true);
    ASSERT_EQ(s.runs.size(), 4u);

    const auto& dot = s.runs[0];
    EXPECT_EQ(dot.text, "\u25CF ");
    EXPECT_EQ(dot.font, (ui::FontSpec{ui::FontFamily::System, 7, ui::FontWeight::Bold}));
    // Raises the small dot by one, so it sits nearer the middle of the larger text beside it.
    EXPECT_EQ(dot.baselineOffset, 1);
    EXPECT_EQ(dot.foreground, app.critRed);

    const auto& symbol = s.runs[1];
    ASSERT_TRUE(symbol.attachment.has_value());
    EXPECT_EQ(symbol.attachment->symbolName, "memorychip");
    EXPECT_EQ(symbol.attachment->x, 0);
    // Lowers the 13 by 13 symbol so it lines up with the text, whose baseline lies above the
    // bottom edge of its letters.
    EXPECT_EQ(symbol.attachment->y, -2);
    EXPECT_EQ(symbol.attachment->width, 13);
    EXPECT_EQ(symbol.attachment->height, 13);
    EXPECT_FALSE(symbol.attachment->image.isNull());

    const auto& space = s.runs[2];
    EXPECT_EQ(space.text, " ");
    // The space has no font, colour or background, so the critical background starts at the value
    // and does not reach back to the symbol.
    EXPECT_FALSE(space.font || space.foreground || space.background);
    EXPECT_EQ(space.kern, 0);

    const auto& value = s.runs[3];
    EXPECT_EQ(value.font, (ui::FontSpec{ui::FontFamily::Monospaced, 11, ui::FontWeight::Bold}));
    EXPECT_DOUBLE_EQ(value.kern, 0.15);
    EXPECT_EQ(value.background, app.critRed.withAlpha(0.12));

    // A dot that is not critical is orange, and both flags default to off.
    EXPECT_EQ(app.makeSegment("memorychip", "90%", app.warnOrange, true, false).runs[0].foreground, app.warnOrange);
    // Without a dot the segment starts at the symbol: symbol, space and value.
    EXPECT_EQ(app.makeSegment("memorychip", "10%", app.neutralText).runs.size(), 3u);
}

// The symbol's artwork acts as a mask and the requested colour shows through it.
TEST_F(StatusTitleTest, SymbolImageIsTheColourWhereTheSymbolIsOpaque) {
    const QImage img = app.symbolImage("battery.100", app.okGreen);
    ASSERT_FALSE(img.isNull());
    // Divided by the device pixel ratio because the picture may hold several pixels for each
    // point; the size in points is 13 either way.
    EXPECT_DOUBLE_EQ(img.width() / img.devicePixelRatio(), 13.0);
    EXPECT_DOUBLE_EQ(img.height() / img.devicePixelRatio(), 13.0);
    // The bar's middle is fully covered; the corners are not.
    const QColor inside = img.pixelColor(img.width() * 9 / 24, img.height() / 2);
    // The colour is read back without its opacity multiplied in: 0.2 is expected, not 0.2 * 0.9 =
    // 0.18. The tolerance of 0.01 leaves room for 8-bit channels, whose steps are about 0.004.
    EXPECT_NEAR(inside.redF(), 0.2, 0.01);
    EXPECT_NEAR(inside.greenF(), 0.78, 0.01);
    EXPECT_NEAR(inside.blueF(), 0.35, 0.01);
    EXPECT_NEAR(inside.alphaF(), 0.9, 0.01);
    EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(img.pixelColor(img.width() - 1, img.height() - 1).alpha(), 0);

    // An unknown name gives a null picture and no error, so callers have to allow for one.
    EXPECT_TRUE(app.symbolImage("no.such.symbol", app.okGreen).isNull());
    // A segment keeps its place for a missing symbol.
    const auto seg = app.makeSegment("no.such.symbol", "1%", app.neutralText);
    ASSERT_TRUE(seg.runs[0].attachment.has_value());
    EXPECT_TRUE(seg.runs[0].attachment->image.isNull());
    // The width stays at 13 without a picture, so the value does not shift to the left.
    EXPECT_EQ(seg.runs[0].attachment->width, 13);
}

// updateStatusTitle puts a build on the main queue and returns. Because the build reads the
// metrics when it runs, a change made after the request still gets into the title.
TEST_F(StatusTitleTest, UpdateOnlyQueuesTheBuildWhichReadsTheStateWhenItRuns) {
    app.settings = MonitorSettings(false, true, false, false);
    app.startMonitoring();
    auto item = h.statusBar->items.at(0);
    h.dispatch->runMain();
    // Drops the titles that starting up produced, so the counts below belong to this test's own
    // calls.
    item->titles.clear();

    app.metrics.memoryRead = true;  // the harness's host has no memory figures of its own
    app.metrics.memPercent = 10;
    app.updateStatusTitle();
    app.updateStatusTitle();
    // Changed after both requests. Both titles will therefore be built from 88 and neither from
    // 10.
    app.metrics.memPercent = 88;
    EXPECT_TRUE(item->titles.empty());
    h.dispatch->runMain();
    // Two requests give two titles: they are not merged into one.
    ASSERT_EQ(item->titles.size(), 2u);
    // 88 % is above the memory limit of 85, hence the dot in front of the value.
    EXPECT_EQ(item->titles.back().textOnly(), "\u25CF 88%");

    // Without a button nothing is set.
    item->button = false;
    // The request is still queued and run, but without a button it must leave the item alone.
    app.updateStatusTitle();
    h.dispatch->runMain();
    EXPECT_EQ(item->titles.size(), 2u);
}

// The title from plain values, no controller: which segments each choice gives, and the colours
// come from the palette passed in (one unlike the standard one).
TEST(TitleBuild, OnPlainValuesEachChoiceGivesItsSegmentAndACriticalValueTakesThePalettesRed) {
    const TitlePalette palette{{0.1, 0.1, 0.1, 1}, {0.2, 0.2, 0.2, 1}, {0.3, 0.3, 0.3, 1}, {0.4, 0.4, 0.4, 1}};
    // Values below their warning limits, so a segment has the neutral colour unless a case changes
    // something.
    MetricState calm;
    calm.memPercent = 50;
    calm.diskPercent = 40;
    calm.memoryRead = calm.diskRead = true;
    calm.hasBattery = true;
    calm.batteryPercent = 60;

    struct Choice {
        MonitorSettings settings;
        std::vector<std::string> symbols;
    };
    // The row with everything on comes first, then one reading is taken away at a time, so a
    // missing segment points to the setting that controls it.
    const Choice choices[] = {
        {{true, true, true, true}, {"thermometer.low", "memorychip", "internaldrive", "battery.50"}},
        {{false, true, true, true}, {"memorychip", "internaldrive", "battery.50"}},
        {{true, false, true, true}, {"thermometer.low", "internaldrive", "battery.50"}},
        {{true, true, false, true}, {"thermometer.low", "memorychip", "battery.50"}},
        {{true, true, true, false}, {"thermometer.low", "memorychip", "internaldrive"}},
        {{false, false, false, false}, {}},
    };
    for (const auto& c : choices) {
        SCOPED_TRACE(::testing::PrintToString(c.symbols));
        std::vector<std::string> symbols;
        for (const Segment& s : segmentsOf(title::build(ReadingSnapshot::of(calm), c.settings, palette))) {
            symbols.push_back(s.symbol);
            EXPECT_EQ(s.color, palette.neutralText);
        }
        EXPECT_EQ(symbols, c.symbols);
    }

    struct Critical {
        const char* name;
        MonitorSettings only;
        std::function<void(MetricState&)> make;
    };
    // Each change takes one reading past its critical limit: thermal state 2, memory above 95 %,
    // disk above 90 %, battery below 15 %.
    const Critical criticals[] = {
        {"thermal", {true, false, false, false}, [](MetricState& m) { m.thermalState = 2; }},
        {"memory", {false, true, false, false}, [](MetricState& m) { m.memPercent = 97; }},
        {"disk", {false, false, true, false}, [](MetricState& m) { m.diskPercent = 95; }},
        {"battery", {false, false, false, true}, [](MetricState& m) { m.batteryPercent = 10; }},
    };
    for (const auto& c : criticals) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so one critical value does not stay behind for the next.
        MetricState m = calm;
        c.make(m);
        const auto segments = segmentsOf(title::build(ReadingSnapshot::of(m), c.only, palette));
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].color, palette.critRed);
        EXPECT_EQ(segments[0].dot, palette.critRed);
        EXPECT_EQ(segments[0].background, palette.critRed.withAlpha(0.12));
        EXPECT_EQ(segments[0].weight, ui::FontWeight::Bold);
    }
}

// With showDegrees the decided sensor's degrees follow the state's word in the strip, where a
// sensor gave them; the colour and emphasis stay the state's.
TEST(TitleBuild, DegreesBesideTheStateWhenChosen) {
    const TitlePalette palette = TitlePalette::standard();
    struct Case {
        const char* name;
        bool showDegrees;
        int state;
        std::optional<double> celsius;
        std::string text;
    };
    // Degrees are rounded, not cut off: 47.6 becomes 48 and 92.4 becomes 92. They do not depend on
    // the state being known, and with no sensor value the word stands alone without a placeholder.
    const Case cases[] = {
        {"off by default", false, 2, 92.4, L("thermal_hot")},
        {"on", true, 2, 92.4, L("thermal_hot") + " 92 \u00B0C"},
        {"rounded to a whole degree", true, 0, 47.6, L("thermal_normal") + " 48 \u00B0C"},
        {"unknown state, degrees known", true, platform::kThermalUnknown, 16.8, L("thermal_unknown") + " 17 \u00B0C"},
        {"no sensor gave degrees", true, platform::kThermalUnknown, std::nullopt, L("thermal_unknown")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MetricState m;
        m.thermalState = c.state;
        m.cpuTemperature = c.celsius;
        MonitorSettings s(true, false, false, false);
        s.showDegrees = c.showDegrees;
        // Takes the segments before they are joined into runs, so text and colour can be read
        // directly.
        const std::vector<TitleSegment> segments = title::segments(ReadingSnapshot::of(m), s, palette);
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].text, c.text);
        // Compared with the colour for the state alone, so a high temperature cannot change it.
        EXPECT_EQ(segments[0].color, title::thermalInfo(c.state, palette).color);
    }
}

// Whole hours are the minutes divided by 60 and the rest is the remainder: 125 gives 2h 5m. A
// remainder of zero is left out, so 120 reads 2h, and without a full hour the hours are left out.
TEST(FormatTime, HoursAndMinutes) {
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {1, "1m"},
        {45, "45m"},
        {59, "59m"},
        {60, "1h"},
        {61, "1h 1m"},
        {125, "2h 5m"},
        {120, "2h"},
        {1439, "23h 59m"},
        // Never asked for; no negative text either way.
        {0, "0m"},
        {-1, "0m"},
    };
    for (const auto& [minutes, text] : cases) EXPECT_EQ(formatTime(minutes), text) << minutes;
}

// Processor load and network throughput: off by default, after the four when chosen, the load
// coloured by its row's thresholds, a dash (never 0) before the second reading.
TEST(TitleBuild, LoadAndNetworkSegmentsWhenChosen) {
    const TitlePalette palette{{0.1, 0.1, 0.1, 1}, {0.2, 0.2, 0.2, 1}, {0.3, 0.3, 0.3, 1}, {0.4, 0.4, 0.4, 1}};
    // Memory and disk are not marked as read here, yet their segments still appear; being chosen
    // is enough for those two.
    MetricState m;
    m.gauges.set(ReadingId::Load, std::vector<double>{0.42});
    // Received first, then sent, in bytes per second.
    m.gauges.set(ReadingId::Network, std::vector<double>{1'234'567, 30'400});
    MonitorSettings both;
    EXPECT_EQ(segmentsOf(title::build(ReadingSnapshot::of(m), both, palette)).size(), 3u)
        << "the defaults: no load, no network (no battery here)";
    both.setShows(ReadingId::Load, true);
    both.setShows(ReadingId::Network, true);
    std::vector<std::string> symbols;
    for (const Segment& s : segmentsOf(title::build(ReadingSnapshot::of(m), both, palette)))
        symbols.push_back(s.symbol);
    EXPECT_EQ(symbols, (std::vector<std::string>{"thermometer.low", "memorychip", "internaldrive", "cpu",
                                                 "arrow.up.arrow.down"}));

    MonitorSettings load(false, false, false, false);
    load.setShows(ReadingId::Load, true);
    struct Case {
        std::optional<double> share;
        std::string text;
        // Points into the local palette, which outlives the table, so a case names the expected
        // colour without copying it.
        const ui::Rgba* color;
        bool dot;
    };
    // The share is a fraction of one. 0.80 is still calm, 0.85 warns and 0.951 is critical
    // although it reads 95%. A share above one is held at 100%, and a missing share is a neutral
    // dash without a dot.
    const Case cases[] = {
        {0.42, "42%", &palette.neutralText, false}, {0.80, "80%", &palette.neutralText, false},
        {0.85, "85%", &palette.warnOrange, true},   {0.951, "95%", &palette.critRed, true},
        {1.2, "100%", &palette.critRed, true},      {std::nullopt, "\u2013", &palette.neutralText, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // An absent value is stored as nullopt and not as zero, because zero would read as a real
        // load of 0%.
        m.gauges.set(ReadingId::Load,
                     c.share ? std::optional<std::vector<double>>(std::vector<double>{*c.share}) : std::nullopt);
        const auto segments = segmentsOf(title::build(ReadingSnapshot::of(m), load, palette));
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_EQ(segments[0].text, c.text);
        EXPECT_EQ(segments[0].color, *c.color);
        EXPECT_EQ(segments[0].dot.has_value(), c.dot);
    }

    MonitorSettings network(false, false, false, false);
    network.setShows(ReadingId::Network, true);
    // The two rates choose their units separately: 1'234'567 reads 1.2 MB/s while 30'400 reads 30
    // kB/s in the same segment.
    EXPECT_EQ(segmentsOf(title::build(ReadingSnapshot::of(m), network, palette)).at(0).text,
              "\u21931.2 MB/s \u219130 kB/s");
    m.gauges.set(ReadingId::Network, std::nullopt);
    // One dash stands for both directions when there is no reading.
    EXPECT_EQ(segmentsOf(title::build(ReadingSnapshot::of(m), network, palette)).at(0).text, "\u2013");
}

// A rate has one decimal below ten of its unit and none from ten on, except that plain bytes never
// have one. Rounding comes before the choice of unit, so texts such as 1000 B/s or 10.0 kB/s do
// not occur.
TEST(TitleBuild, RatesInDecimalUnitsChosenAfterRounding) {
    // 999.6 rounds to 1000 bytes and so moves up to 1.0 kB/s. 9'960 is 9.96 kB/s, which rounds to
    // ten and loses its decimal, while 9'949 stays at 9.9. Terabytes are the largest unit, so 5e15
    // reads 5000 TB/s. Negative, infinite and undefined rates read 0 B/s.
    const std::pair<double, std::string> cases[] = {
        {0, "0 B/s"},
        {999.4, "999 B/s"},
        {999.6, "1.0 kB/s"},
        {1500, "1.5 kB/s"},
        {9'949, "9.9 kB/s"},
        {9'960, "10 kB/s"},
        {120'400, "120 kB/s"},
        {999'700, "1.0 MB/s"},
        {2'400'000, "2.4 MB/s"},
        {3e9, "3.0 GB/s"},
        {5e15, "5000 TB/s"},
        {-5, "0 B/s"},
        {std::numeric_limits<double>::quiet_NaN(), "0 B/s"},
        {std::numeric_limits<double>::infinity(), "0 B/s"},
    };
    for (const auto& [rate, text] : cases) EXPECT_EQ(title::rateText(rate), text) << rate;
}
