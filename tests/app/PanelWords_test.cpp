// The readings as the desktop panel gets them: the title in words, the label, its guide, when the
// item asks for attention, where the dashboard opens, and the setting that hides the strip.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/present/PanelWords.h"
#include "app/present/StatusTitle.h"
#include "app/shell/PanelPlacement.h"
#include "app/shell/PanelStatusItem.h"
#include "support/ControllerHarness.h"
#include "support/LocalizationScope.h"

using namespace corvella;

namespace {

// Asks L on each call and keeps no text, so the same function yields German or Japanese words
// while a test holds a LocalizationScope for that language.
std::string lookup(std::string_view key) { return L(key); }

// Builds a state from plain numbers. A thermal value of -1 stands for no sensor and -1 minutes for
// no estimate. Temperature and the load and network gauges are left unset; withTemperature and
// withRates add them. The battery counts as present unless the last argument is false, even at 0
// %.
MetricState readings(int thermal, double mem, double disk, std::int64_t battery, std::int64_t minutes,
                     bool charging = false, bool full = false, bool hasBattery = true) {
    MetricState m;
    m.thermalState = thermal;
    m.memPercent = mem;
    m.diskPercent = disk;
    m.batteryPercent = battery;
    m.batteryTime = minutes;
    m.batteryCharging = charging;
    m.batteryFullyCharged = full;
    m.hasBattery = hasBattery;
    // Marks both percentages as really read, so a 0 passed in is a reading of zero and not a
    // failed one.
    m.memoryRead = m.diskRead = true;
    return m;
}

// Takes the state by value and returns the changed copy, so calls can be nested and a state shared
// between checks stays as it was.
MetricState withTemperature(MetricState m, double celsius) {
    m.cpuTemperature = celsius;
    return m;
}

MetricState withRates(MetricState m, std::optional<double> load, std::optional<double> received,
                      std::optional<double> sent) {
    m.gauges.set(ReadingId::Load, load ? std::optional<std::vector<double>>(std::vector<double>{*load}) : std::nullopt);
    // Network is a single reading of two numbers, received first and sent second. If either is
    // missing the whole reading is unset: nullopt received with 5 sent gives no network value at
    // all.
    m.gauges.set(ReadingId::Network, received && sent
                                         ? std::optional<std::vector<double>>(std::vector<double>{*received, *sent})
                                         : std::nullopt);
    return m;
}

MonitorSettings withDegrees(MonitorSettings s) {
    s.showDegrees = true;
    return s;
}

// Sets both choices outright, so passing false also turns off one that was already on.
MonitorSettings withOptional(MonitorSettings s, bool load, bool network) {
    s.setShows(ReadingId::Load, load);
    s.setShows(ReadingId::Network, network);
    return s;
}

// Counts UTF-8 code points by skipping continuation bytes, those whose top two bits are 10. The
// separator's dot is the bytes C2 B7: C2 is counted, B7 is not, so it adds 1 where size() would
// add 2.
std::size_t characters(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// The title's text with its dots left out and its separators written the label's way.
std::string titleTextAsLabel(const ui::AttributedString& title) {
    std::string text = title.textOnly();
    // The dot takes three bytes in UTF-8 and the space after it one, hence the erase of 4 bytes.
    for (auto at = text.find("\u25CF "); at != std::string::npos; at = text.find("\u25CF ")) text.erase(at, 4);
    // The title separates values with three spaces, the label with a dot between two: "Normal
    // 75%" becomes "Normal · 75%". The replacement holds no run of three spaces itself, so the
    // loop comes to an end.
    for (auto at = text.find("   "); at != std::string::npos; at = text.find("   ")) text.replace(at, 3, " \u00B7 ");
    return text;
}

class PanelWordsTest : public ::testing::Test {
protected:
    testkit::ControllerHarness h;
    // Must be declared after the harness, because it is built from h.defaults and members are
    // constructed in declaration order. It fixes English for every test of this fixture, so the
    // expected words do not depend on the machine's language.
    testkit::LocalizationScope english{h.defaults, "en"};
};

}  // namespace

TEST_F(PanelWordsTest, TheTitleInWordsLabelsEachValue) {
    // The four flags are processor, memory, disk and battery, in that order. Load, network and
    // degrees are separate choices and stay off here, which is why a row that has read load and
    // network still does not name them.
    const MonitorSettings all(true, true, true, true);
    struct Case {
        const char* name;
        MetricState state;
        MonitorSettings settings;
        std::string words;
    };
    // Values are rounded to whole numbers: 85.5 gives 86 %, 71.6 gives 72 °C and a load of 0.416
    // gives 42 %. 100 minutes become 1h 40m, and -1 leaves the time out. A fully charged battery
    // reads 100 % even when 98 was measured, and its 30 minutes are ignored. Rates use decimal
    // units, so 1,234,567 bytes a second are 1.2 MB/s.
    const Case cases[] = {
        {"everything shown", readings(0, 75.4, 7, 14, 100), all,
         "Processor Normal, Memory 75 % used, Disk 7 %, Battery 14 %, 1h 40m remaining"},
        {"rounded as the title rounds", readings(1, 85.5, 99.6, 42, -1), all,
         "Processor Warm, Memory 86 % used, Disk 100 %, Battery 42 %"},
        {"charging with an estimate", readings(2, 0, 0, 60, 45, true), MonitorSettings(true, false, false, true),
         "Processor Hot, Battery 60 %, 45m until full"},
        {"charging without one", readings(3, 0, 0, 60, -1, true), MonitorSettings(true, false, false, true),
         "Processor Critical, Battery 60 %, charging"},
        {"fully charged", readings(0, 0, 0, 98, 30, false, true), MonitorSettings(false, false, false, true),
         "Battery 100 %, fully charged"},
        {"no sensor", readings(-1, 0, 0, 0, -1), MonitorSettings(true, false, false, false), "Processor Unknown"},
        {"a state beyond critical", readings(7, 0, 0, 0, -1), MonitorSettings(true, false, false, false),
         "Processor Unknown"},
        {"the battery chosen on a desktop", readings(0, 50, 50, 0, -1, false, false, false),
         MonitorSettings(false, false, false, true), ""},
        {"nothing chosen", readings(0, 50, 50, 50, -1), MonitorSettings(false, false, false, false), ""},
        {"the deciding temperature beside the word",
         withTemperature(readings(1, 75, 7, 0, -1, false, false, false), 71.6), all,
         "Processor Warm (72 \u00B0C), Memory 75 % used, Disk 7 %"},
        {"no temperature where the processor is hidden", withTemperature(readings(0, 75, 7, 0, -1), 40),
         MonitorSettings(false, true, false, false), "Memory 75 % used"},
        {"load and network read, not chosen", withRates(readings(0, 75, 7, 0, -1, false, false, false), 0.5, 1, 2), all,
         "Processor Normal, Memory 75 % used, Disk 7 %"},
        {"load and network chosen", withRates(readings(0, 75, 7, 0, -1), 0.416, 1'234'567, 30'400),
         withOptional(MonitorSettings(false, true, false, false), true, true),
         "Memory 75 % used, Processor load 42 %, Network 1.2 MB/s received, 30 kB/s sent"},
        {"chosen, before their second reading",
         withRates(readings(0, 75, 7, 0, -1), std::nullopt, std::nullopt, std::nullopt),
         withOptional(MonitorSettings(false, false, false, false), true, true),
         "Processor load not read yet, Network not read yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panel::titleInWords(ReadingSnapshot::of(c.state), c.settings, lookup), c.words);
    }
}

TEST_F(PanelWordsTest, WordsFollowTheInterfaceLanguage) {
    const MetricState m = readings(0, 75, 7, 14, 100);
    const MonitorSettings all(true, true, true, true);
    {
        // The braces end this scope's life before the Japanese one is made, so the two never
        // overlap.
        testkit::LocalizationScope german{h.defaults, "de"};
        EXPECT_EQ(panel::titleInWords(ReadingSnapshot::of(m), all, lookup),
                  "Prozessor Normal, Arbeitsspeicher zu 75 % belegt, Laufwerk 7 %, Akku 14 %, noch 1h 40m");
        EXPECT_EQ(panel::panelReadings(ReadingSnapshot::of(m), all, lookup).quitText, "Corvella beenden");
    }
    testkit::LocalizationScope japanese{h.defaults, "ja"};
    EXPECT_EQ(panel::titleInWords(ReadingSnapshot::of(m), all, lookup),
              "プロセッサ 正常、メモリ 75% 使用中、ディスク 7%、バッテリー 14%、残り 1h 40m");
    // A sent rate of 0 is a real reading and is written as 0 B/s; only an unset gauge counts as
    // not read yet.
    EXPECT_EQ(panel::titleInWords(ReadingSnapshot::of(withRates(m, 0.3, 2000, 0)),
                                  withOptional(MonitorSettings(false, false, false, false), true, true), lookup),
              "プロセッサ負荷 30%、ネットワーク 受信 2.0 kB/s、送信 0 B/s");
}

// The label is the title's own text, whatever the readings: it must never drift from what the
// strip shows. Its guide stays put while the readings move, and no label is wider than it.
TEST_F(PanelWordsTest, TheLabelIsTheTitlesTextAndTheGuideHoldsEveryLabel) {
    EXPECT_EQ(panel::titleLabel(ReadingSnapshot::of(readings(0, 75, 7, 14, -1)), MonitorSettings(), lookup),
              "Normal · 75% · 7% · 14%");
    // The guide holds the widest text each place can take, not the current one. In the battery's
    // place that is a time, since "99h 59m" has seven characters and "100%" only four.
    EXPECT_EQ(panel::titleLabelGuide(ReadingSnapshot::of(readings(0, 75, 7, 14, -1)), MonitorSettings(), lookup),
              "Critical · 100% · 100% · 99h 59m");

    const TitlePalette palette = TitlePalette::standard();
    for (const MonitorSettings& s :
         {MonitorSettings(), MonitorSettings(true, false, true, false), MonitorSettings(false, false, false, true),
          MonitorSettings(false, false, false, false), withOptional(MonitorSettings(), true, true),
          withDegrees(MonitorSettings())}) {
        // The guide may depend on the settings but not on the values, so one computed from
        // arbitrary readings must match the guide of every state tried below. All of those states
        // have a battery, as this one does.
        const std::string guide = panel::titleLabelGuide(ReadingSnapshot::of(readings(0, 1, 1, 1, -1)), s, lookup);
        for (int thermal : {-1, 0, 1, 2, 3}) {
            // The states push each place towards its widest: 5999 minutes are 99 * 60 + 59,
            // exactly the guide's 99h 59m, and 104.6 degrees round to three digits. The row with
            // only a sent rate leaves network unread, so the text for a missing reading has to fit
            // the guide too.
            for (const MetricState& m :
                 {readings(thermal, 0, 0, 5, -1), readings(thermal, 95.2, 90.5, 14, 0),
                  readings(thermal, 100, 100, 100, 599, true), readings(thermal, 33, 81, 60, 5999, false, true),
                  withRates(readings(thermal, 1, 1, 1, -1), 1.0, 999'400, 9'940'000),
                  withRates(readings(thermal, 1, 1, 1, -1), std::nullopt, std::nullopt, 5),
                  withTemperature(readings(thermal, 1, 1, 1, -1), 104.6)}) {
                SCOPED_TRACE(::testing::Message() << "thermal " << thermal << " mem " << m.memPercent);
                const ReadingSnapshot snapshot = ReadingSnapshot::of(m);
                const std::string label = panel::titleLabel(snapshot, s, lookup);
                EXPECT_EQ(label, titleTextAsLabel(title::build(snapshot, s, palette)));
                EXPECT_EQ(panel::titleLabelGuide(snapshot, s, lookup), guide);
                EXPECT_LE(characters(label), characters(guide));
            }
        }
    }
}

TEST_F(PanelWordsTest, AttentionForAHotProcessorOrALowBatteryNotCharging) {
    struct Case {
        MetricState state;
        bool attention;
    };
    // The limits lie between 1 and 2 for the thermal state and between 15 % and 14 % for the
    // battery. Values outside the known thermal range, -1 and 4, ask for nothing. Charging
    // silences a low battery, and without a battery its 0 % must not be taken for an empty one.
    const Case cases[] = {
        {readings(0, 99, 99, 50, -1), false},  // full memory and disk are the title's business only
        {readings(1, 0, 0, 50, -1), false},
        {readings(2, 0, 0, 50, -1), true},
        {readings(3, 0, 0, 50, -1), true},
        {readings(-1, 0, 0, 50, -1), false},
        {readings(4, 0, 0, 50, -1), false},
        {readings(0, 0, 0, 14, -1), true},
        {readings(0, 0, 0, 14, -1, true), false},
        {readings(0, 0, 0, 15, -1), false},
        {readings(0, 0, 0, 0, -1, false, false, false), false},  // no battery at all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "thermal " << c.state.thermalState << " battery " << c.state.batteryPercent);
        EXPECT_EQ(panel::needsAttention(ReadingSnapshot::of(c.state)), c.attention);
    }
}

// A cycle that read nothing (no sensor, /proc/meminfo and statfs failing, no battery) shows as a
// failed reading always has: the processor unknown, memory and disk at 0 %, the battery left out.
TEST_F(PanelWordsTest, ASnapshotWithNothingReadShowsUnknownAndZeros) {
    // Default-constructed, so nothing in it is marked as read. This differs from readings(), which
    // always sets the memory and disk flags.
    const ReadingSnapshot none;
    const MonitorSettings all(true, true, true, true);
    EXPECT_EQ(title::build(none, all, TitlePalette::standard()).textOnly(), "Unknown   0%   0%");
    EXPECT_EQ(panel::titleInWords(none, all, lookup), "Processor Unknown, Memory 0 % used, Disk 0 %");
    EXPECT_EQ(panel::titleLabel(none, all, lookup), "Unknown \u00B7 0% \u00B7 0%");
    EXPECT_FALSE(panel::needsAttention(none));
}

TEST(PanelPlacement, BelowATopPanelAboveABottomOneInsideTheScreenThatHoldsThePoint) {
    // A 1920 × 1080 screen with a 32-pixel panel on top, and right of it a 1280 × 1024 one with a
    // 40-pixel panel at the bottom.
    const std::vector<panel::ScreenArea> screens = {
        {QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)},
        {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984)},
    };
    const QSize menu(340, 500);
    struct Case {
        const char* name;
        QPoint anchor;
        QSize menu;
        QPoint corner;
    };
    // The corner follows the point until the menu would leave the free area. At x 1900 a width of
    // 340 would reach 2240, so it moves back to 1920 - 340 = 1580. The bottom panel leaves rows up
    // to 984 free, which gives 984 - 500 = 484, and the second screen ends at 3200, which gives
    // 3200 - 340 = 2860. With a menu too tall to fit, the top edge wins.
    const Case cases[] = {
        {"top panel, left", {100, 16}, menu, {100, 32}},
        {"top panel, right edge: kept on the screen", {1900, 16}, menu, {1580, 32}},
        {"bottom panel of the second screen", {2000, 1004}, menu, {2000, 484}},
        {"right edge of the second screen", {3190, 1004}, menu, {2860, 484}},
        {"a point on no screen counts for the nearest", {-50, 100}, menu, {0, 100}},
        {"a menu taller than the free area starts at its top", {100, 16}, QSize(340, 2000), {100, 32}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panel::dashboardPlacement(c.anchor, c.menu, screens), c.corner);
    }
    // With no screens known there is nothing to fit the menu into, so the point comes back
    // unchanged.
    EXPECT_EQ(panel::dashboardPlacement({5, 6}, menu, {}), QPoint(5, 6));
}

TEST(PanelPlacement, ExtremePointsFromTheBusLandInsideTheNearestScreen) {
    // Any pair of 32-bit integers can arrive in Activate(x, y); each must give a corner on the
    // screen nearest to it, worked out without overflowing (the sanitizer build aborts otherwise).
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    const std::vector<panel::ScreenArea> screens = {
        {QRect(0, 0, 1920, 1080), QRect(0, 32, 1920, 1048)},
        {QRect(1920, 0, 1280, 1024), QRect(1920, 0, 1280, 984)},
    };
    // A screen at the far corners of the coordinate space.
    const std::vector<panel::ScreenArea> edges = {
        {QRect(QPoint(lo, lo), QPoint(lo + 999, lo + 999)), QRect()},
        {QRect(QPoint(hi - 999, hi - 999), QPoint(hi, hi)), QRect()},
    };
    const QSize menu(340, 500);
    struct Case {
        const char* name;
        QPoint anchor;
        QSize menu;
        // Points at one of the two lists above, which outlive the rows, so each row can pick its
        // own layout.
        const std::vector<panel::ScreenArea>* screens;
        QPoint corner;
    };
    // The difference between the lowest and the highest int does not fit in an int, so these rows
    // catch distances worked out in 32 bits. The far-corner screens have an empty free area, and
    // the whole screen serves in its place. QRect's right edge is its last pixel, so 340 columns
    // ending at hi begin at hi - 339. A negative menu size must not shift the corner: the result
    // is the same 100, 32 as for an ordinary menu.
    const Case cases[] = {
        {"far left, far below", {lo, hi}, menu, &screens, {0, 580}},
        {"far right, far above", {hi, lo}, menu, &screens, {2860, 0}},
        {"both lowest", {lo, lo}, menu, &screens, {0, 32}},
        {"both highest", {hi, hi}, menu, &screens, {2860, 484}},
        {"a menu of no size below zero", {100, 16}, QSize(-5, -5), &screens, {100, 32}},
        {"the lowest corner of the space", {lo, lo}, menu, &edges, {lo, lo}},
        {"the highest corner of the space", {hi, hi}, menu, &edges, {hi - 339, hi - 500}},
        {"a top panel on the highest screen", {hi - 10, hi - 999}, menu, &edges, {hi - 339, hi - 999}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panel::dashboardPlacement(c.anchor, c.menu, *c.screens), c.corner);
    }
}

TEST(PanelPlacement, APointFarFromThePointerGivesWayToThePointer) {
    constexpr int lo = std::numeric_limits<int>::min();
    constexpr int hi = std::numeric_limits<int>::max();
    // The boundary rows are written in terms of this constant and move with it. The rows with
    // fixed numbers need it to stay between the few pixels from the pointer to the item's own
    // corner and the 1262 or so to the screen's left edge.
    const int far = panel::kFarFromPointer;
    struct Case {
        const char* name;
        QPoint given;
        std::optional<QPoint> pointer;
        QPoint used;
    };
    // Exactly the limit along one axis still keeps the given point, and one pixel more hands over
    // to the pointer. The limit on both axes at once is too far as well, so the axes are not
    // judged separately. Without a pointer there is nothing to compare with and the given point
    // stands.
    const Case cases[] = {
        // MATE's panel, for an item at the right of a 1280-pixel screen.
        {"the screen's left edge below the panel", {0, 36}, QPoint(1262, 12), {1262, 12}},
        {"the item's own corner", {1250, 0}, QPoint(1262, 12), {1250, 0}},
        {"as far as may be, along one axis", {1262 - far, 12}, QPoint(1262, 12), {1262 - far, 12}},
        {"one pixel farther", {1262 - far - 1, 12}, QPoint(1262, 12), {1262, 12}},
        {"as far along both axes", {1262 - far, 12 + far}, QPoint(1262, 12), {1262, 12}},
        {"no pointer known (Wayland)", {0, 36}, std::nullopt, {0, 36}},
        {"extremes apart", {lo, lo}, QPoint(hi, hi), {hi, hi}},
        {"extremes together", {hi, lo}, QPoint(hi, lo), {hi, lo}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(panel::activationPoint(c.given, c.pointer), c.used);
    }
}

TEST(PanelSettings, TheStripShowsUnlessFalseIsStored) {
    using platform::DefaultsValue;
    struct Case {
        std::optional<DefaultsValue> stored;
        bool shown;
    };
    // Only a stored boolean false hides the strip. The text "false" and the integer 0 are values
    // of another type and count as if nothing were stored.
    const Case cases[] = {
        {std::nullopt, true},
        {DefaultsValue{false}, false},
        {DefaultsValue{true}, true},
        {DefaultsValue{std::string("false")}, true},
        {DefaultsValue{std::int64_t{0}}, true},
    };
    for (const auto& c : cases) {
        // A new store for each row keeps one row's value from reaching the next; the first row
        // writes nothing and so tests the missing key.
        fakes::MemoryUserDefaults defaults;
        if (c.stored) defaults.set("showStrip", *c.stored);
        EXPECT_EQ(showStripSetting(defaults), c.shown);
    }
}

// The controller hands the panel its readings with every title, and the menu's entries their work.
TEST_F(PanelWordsTest, TheControllerGivesThePanelEveryTitleAndTheMenusActions) {
    AppDelegate app{h.services()};
    // The replaced terminate only sets this flag, so choosing Quit can be checked without ending
    // the test program.
    bool terminated = false;
    app.terminate = [&] { terminated = true; };
    h.defaults->setBool("hasLaunchedBefore", true);
    // Set before launching, so that the first readings already see it; a thermal state of 2 is
    // what makes needsAttention true below.
    h.host->thermal = 2;
    app.applicationDidFinishLaunching();
    h.dispatch->runMain();
    ASSERT_EQ(h.statusBar->items.size(), 1u);
    auto& item = *h.statusBar->items.front();
    ASSERT_FALSE(item.panelReadings.empty());
    // A reference into the item's list, so it is read before the menu's actions run: another entry
    // added to the list could leave it dangling.
    const platform::PanelReadings& last = item.panelReadings.back();
    // The expected words are worked out from the controller's own metrics and settings, so the
    // check holds whatever memory and disk values the harness supplies.
    EXPECT_EQ(last.words, panel::titleInWords(ReadingSnapshot::of(app.metrics), app.settings, lookup));
    EXPECT_EQ(last.label, titleTextAsLabel(app.buildStatusTitle()));
    EXPECT_TRUE(last.needsAttention);
    EXPECT_EQ(last.openDashboardText, "Open Dashboard");
    EXPECT_EQ(last.settingsText, "Settings\u2026");
    EXPECT_EQ(last.historyText, "History\u2026");

    // Stops the test here if either action was not set, rather than calling an empty one.
    ASSERT_TRUE(item.panelOpenSettings && item.panelQuit);
    item.panelOpenSettings();
    EXPECT_TRUE(app.settingsWindow);
    item.panelQuit();
    EXPECT_TRUE(terminated);
}

// A string table with an overlong word (or a long sensor's words) must not hand the panel an
// unbounded label or tooltip: each stops at 128 characters, the last an ellipsis.
TEST_F(PanelWordsTest, WhatThePanelShowsIsCapped) {
    const std::string longWord(300, 'w');
    const auto longTable = [&](std::string_view key) {
        // Keys beginning with "words_" keep their real text, so the sentences are still put
        // together normally. Every other key yields 300 letters, which alone is past the limit for
        // the words, the label and the guide.
        return key.substr(0, 6) == "words_" ? L(key) : longWord;  // every thermal word overlong
    };
    const platform::PanelReadings r = panel::panelReadings(ReadingSnapshot::of(readings(2, 75, 7, 14, 100)),
                                                           MonitorSettings(true, true, true, true), longTable);
    for (const std::string* text : {&r.words, &r.label, &r.labelGuide}) {
        // The ellipsis is part of the 128, leaving 127 characters of the text. It takes three
        // bytes in UTF-8, which is why the next check compares the last three bytes.
        EXPECT_EQ(characters(*text), 128u) << *text;
        EXPECT_EQ(text->substr(text->size() - 3), "\u2026");
    }
    // Ordinary readings are left whole.
    const platform::PanelReadings plain =
        panel::panelReadings(ReadingSnapshot::of(readings(0, 75, 7, 14, -1)), MonitorSettings(), lookup);
    EXPECT_EQ(plain.label, "Normal · 75% · 7% · 14%");
}
