/*
 * Drives the real history window with a fake source and looks at what a user or a screen reader
 * would get: check boxes, painted pixels, the crosshair and accessible texts. The fixture puts an
 * hour of made-up rows into the source, builds and shows the window, and records check box clicks
 * in a list. New data takes two steps throughout: a test replaces a table in the source and then
 * makes the window read it through refresh() or a change of range. Pixel checks render a chart to
 * an image and take their coordinates from that chart's own layout, so they do not depend on fixed
 * positions.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>

#include "cards/CorvTheme.h"
#include "doubles/FakeHistorySource.h"
#include "doubles/MemoryUserDefaults.h"
#include "historywindow/HistoryChart.h"
#include "historywindow/HistoryWindow.h"
#include "platform/ui/Theme.h"
#include "settingswindow/SettingsWindow.h"
#include "support/LocalizationScope.h"
#include "support/ScreenKit.h"

using namespace corvella;
using history::Column;
using history::Range;

namespace {

constexpr std::int64_t kEnd = 1797516180;  // a round minute
// Stands for an unknown value in a cell, which a chart must leave out of its line.
const double kNaN = std::nan("");

// Gives write access to one cell; the reference ends with the row it points into.
double& cell(history::Table& t, std::size_t row, Column c) { return t.rows[row][static_cast<std::size_t>(c)]; }

// An hour at 3 s: memory at 50 % with ten minutes unknown in the middle, the battery charging in
// the second half, the thermal state warm throughout.
history::Table hour() {
    // 1200 rows of 3 s are 3600 s, which fills the range from edge to edge. Columns not set below,
    // such as the degrees, keep what blank() gave them.
    history::Table t = fakes::FakeHistorySource::blank(Range::Hour, kEnd + 3, 3, 1200);  // mid-minute
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        // 200 rows of 3 s are the ten unknown minutes. The tests below rely on these row numbers
        // when they look inside and outside the gap.
        const bool gap = r >= 400 && r < 600;
        cell(t, r, Column::Memory) = gap ? kNaN : 50;
        cell(t, r, Column::Disk) = 70;
        cell(t, r, Column::ThermalState) = 1;
        // Rises slowly from 30 in the first row to just under 60 in the last, one point every 40
        // rows (two minutes).
        cell(t, r, Column::BatteryCharge) = 30 + static_cast<double>(r) / 40.0;
        cell(t, r, Column::BatteryCharging) = r >= 600 ? 1 : 0;
        cell(t, r, Column::NetworkReceive) = 1000.0 * static_cast<double>(r % 7);
        cell(t, r, Column::NetworkTransmit) = 200;
        cell(t, r, Column::Load) = 0.2;
    }
    return t;
}

// Each test gets its own window, source and list of clicks, so tables and settings changed in one
// test do not reach the next.
class HistoryWindowTest : public ::testing::Test {
protected:
    HistoryWindowTest() {
        // Filled before the window exists, so that its first reading of the hour already finds
        // rows.
        source.tables[Range::Hour] = hour();
        HistoryWindowActions actions;
        // Records the tag and the state at the moment of the click, so a test can tell which box
        // was clicked and what it changed to. The lambda holds `this`, and the fixture outlives
        // the window it owns.
        actions.toggleSetting = [this](TaggedCheckBox& box) { clicks.emplace_back(box.tag(), box.isChecked()); };
        // The second flag is off, so the memory box starts unchecked and a click on it later
        // reports true.
        window = std::make_unique<HistoryWindow>(&source, MonitorSettings(true, false, true, true), actions);
        window->setRange(Range::Hour);
        window->show();
        // Fixes the offset so that time labels do not depend on the time zone of the machine
        // running the tests.
        for (HistoryChart* c : window->charts()) c->setUtcOffset(0);
        // Lets the events queued by showing the window run, so that the charts have their sizes
        // before a test reads a layout.
        QCoreApplication::processEvents();
    }
    // Looks a chart up by its object name. A name that does not exist gives a null pointer, which
    // most callers use without a check.
    HistoryChart* chart(const char* name) { return window->findChild<HistoryChart*>(QString("chart_") + name); }
    TaggedCheckBox* box(const char* name) { return window->findChild<TaggedCheckBox*>(QString("show_") + name); }
    // sendEvent delivers the event to the widget before it returns, so the result can be checked
    // on the next line, and the real mouse is not involved.
    void moveMouse(QWidget* w, QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
    }
    void key(QWidget* w, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    // Members are destroyed in reverse order, so the window goes first, while the language, the
    // source it holds a pointer to and the list its action writes to are still there. A new member
    // the window uses belongs above it.
    testkit::LocalizationScope language{std::make_shared<fakes::MemoryUserDefaults>()};
    fakes::FakeHistorySource source;
    std::vector<std::pair<int, bool>> clicks;
    std::unique_ptr<HistoryWindow> window;
};

// Whether the row of pixels at `y` inside the plot holds `color` (translucent over the chart's
// dark background) somewhere between x0 and x1.
bool lineAt(const QImage& img, int y, int x0, int x1, const ui::Rgba& color, double alpha, int tolerance = 14) {
    const QColor bg = QColor::fromRgbF(static_cast<float>(ui::theme::dashboardBackground.r),
                                       static_cast<float>(ui::theme::dashboardBackground.g),
                                       static_cast<float>(ui::theme::dashboardBackground.b));
    ui::Rgba faint = color;
    // The caller's alpha replaces the colour's own, so one theme colour can be looked for at the
    // faintness a line is drawn with.
    faint.a = alpha;
    int hits = 0;
    for (int x = x0; x < x1; ++x) {
        if (testkit::colorNear(img.pixelColor(x, y), faint, tolerance, bg)) ++hits;
    }
    // More than half of the pixels have to match: 151 of 300, for example. That leaves room for
    // things crossing the line and still rejects a few stray pixels of a similar colour.
    return hits > (x1 - x0) / 2;
}

}  // namespace

TEST_F(HistoryWindowTest, OneChartPerReadingWithItsCheckBoxAndTheRangeButtons) {
    EXPECT_EQ(window->windowTitle(), "Corvella \u2014 History");
    // A chart for every reading the history keeps, in table order.
    std::vector<std::string> names, expected;
    // The expected names come from the reading descriptors, so a reading added to the history
    // without a chart, or a chart in another order, fails here.
    for (HistoryChart* c : window->charts()) names.push_back(c->objectName().toStdString());
    for (const ReadingDescriptor& d : readingDescriptors()) {
        if (history::keeps(d.id)) expected.push_back("chart_" + std::string(d.key));
    }
    EXPECT_EQ(names, expected);
    EXPECT_GE(names.size(), 6u);
    // A check box wherever the settings have the reading's choice, standing for the same row.
    for (std::size_t i = 0; i < window->charts().size(); ++i) {
        const auto& spec = window->charts()[i]->spec();
        // Stays at -1 for a reading the settings do not offer; such a chart must have no box.
        int row = -1;
        const auto choices = readingChoices();
        for (int r = 0; r < static_cast<int>(choices.size()); ++r) {
            if (spec.reading == choices[static_cast<std::size_t>(r)].reading) row = r;
        }
        // showBoxes() runs parallel to charts() and holds null where there is no box, so the index
        // must be the same for both.
        TaggedCheckBox* b = window->showBoxes()[i];
        ASSERT_EQ(b != nullptr, row >= 0) << spec.name;
        if (!b) continue;
        // The tag is the row in readingChoices(). It is what a click reports, so a wrong tag would
        // switch a different reading.
        EXPECT_EQ(b->tag(), row);
        // The very key the settings window and the settings file use for the chart's reading.
        EXPECT_EQ(choices[static_cast<std::size_t>(b->tag())].key, descriptor(spec.reading).settingsKey) << spec.name;
        EXPECT_EQ(b->text(), "Show in the status bar");
    }
    // Makes sure the four boxes exist before later lines use them without a check.
    ASSERT_TRUE(box("thermal") && box("memory") && box("disk") && box("battery"));
    EXPECT_EQ(window->findChild<QPushButton*>("range1h")->text(), "1 h");
    EXPECT_EQ(window->findChild<QPushButton*>("range24h")->text(), "24 h");
    EXPECT_EQ(window->findChild<QPushButton*>("range30d")->text(), "30 d");

    LocalizationManager::shared().setSelectedCode("de");
    LocalizationManager::shared().reload();
    // Comes after the reload, because the window has to fetch its texts again from the new
    // language.
    window->retranslate();
    EXPECT_EQ(window->windowTitle(), "Corvella \u2014 Verlauf");
    EXPECT_EQ(box("memory")->text(), "In der Statusleiste zeigen");
    EXPECT_EQ(chart("memory")->accessibleName(), "Arbeitsspeicher");
}

TEST_F(HistoryWindowTest, CheckBoxesReportClicksAndFollowTheSettingsShown) {
    EXPECT_TRUE(box("thermal")->isChecked());
    EXPECT_FALSE(box("memory")->isChecked());
    testkit::click(box("memory"));
    ASSERT_EQ(clicks.size(), 1u);
    // Row 1 is memory, and true is the state after the click, not before it.
    EXPECT_EQ(clicks[0], std::make_pair(1, true));
    // A change made elsewhere is shown, and is not a click.
    window->showSettings(MonitorSettings(false, true, true, false));
    EXPECT_FALSE(box("thermal")->isChecked());
    EXPECT_FALSE(box("battery")->isChecked());
    EXPECT_EQ(clicks.size(), 1u);
}

TEST_F(HistoryWindowTest, ChartsDrawThresholdsFaintlyAndLeaveUnknownValuesOut) {
    HistoryChart* memory = chart("memory");
    // One image serves all the checks on this chart. They read pixels at places computed from the
    // layout, so both must belong to the same size of the widget.
    const QImage img = testkit::renderWidget(*memory);
    const auto& g = memory->layout();
    // Two pixels are left out at both ends to keep the edges of the plot out of the count.
    const int x0 = static_cast<int>(g.plot.left()) + 2, x1 = static_cast<int>(g.plot.right()) - 2;
    ASSERT_EQ(g.thresholds.size(), 2u);
    EXPECT_TRUE(lineAt(img, static_cast<int>(std::round(g.thresholds[0].first)), x0, x1, CorvTheme::amber, 0.4));
    EXPECT_TRUE(lineAt(img, static_cast<int>(std::round(g.thresholds[1].first)), x0, x1, CorvTheme::critRed, 0.4));

    // The value line at 50 %, except over the gap; nothing of it along the bottom.
    const auto emeraldIn = [&](double xFrom, double xTo, double yFrom, double yTo) {
        int n = 0;
        for (int x = static_cast<int>(xFrom); x <= static_cast<int>(xTo); ++x) {
            for (int y = static_cast<int>(yFrom); y <= static_cast<int>(yTo); ++y) {
                if (testkit::colorNear(img.pixelColor(x, y), CorvTheme::emerald, 40)) ++n;
            }
        }
        return n;
    };
    const history::Table& t = memory->table();
    const double mid = g.plot.bottom() - 0.5 * g.plot.height();
    // Rows 100 to 300 cover ten known minutes before the gap, and the band of one pixel above and
    // below the middle allows for rounding.
    EXPECT_GT(emeraldIn(xOfRow(g, t, 100), xOfRow(g, t, 300), mid - 1, mid + 1), 20);
    // Starts ten rows inside the gap and stops ten before its end, so the ends of the known
    // stretches do not count. The whole height is searched, because a line bridging the gap could
    // run at another height.
    EXPECT_EQ(emeraldIn(xOfRow(g, t, 410), xOfRow(g, t, 590), g.plot.top(), g.plot.bottom()), 0) << "the gap";
    EXPECT_EQ(emeraldIn(g.plot.left(), g.plot.right(), g.plot.bottom() - 2, g.plot.bottom()), 0) << "no drop to zero";

    // The battery's charging half is shaded.
    HistoryChart* battery = chart("battery");
    const QImage b = testkit::renderWidget(*battery);
    const auto& bg = battery->layout();
    ASSERT_EQ(bg.shaded.size(), 1u);
    const QColor dark = QColor::fromRgbF(static_cast<float>(ui::theme::dashboardBackground.r),
                                         static_cast<float>(ui::theme::dashboardBackground.g),
                                         static_cast<float>(ui::theme::dashboardBackground.b));
    // Both samples lie in the same row of pixels, 20 pixels to either side of where charging
    // starts. Only the shading should differ between them, and the distance keeps them clear of
    // its edge.
    const int y = static_cast<int>(bg.plot.top()) + 3;
    EXPECT_TRUE(
        testkit::colorNear(b.pixelColor(static_cast<int>(bg.shaded[0].first) + 20, y), CorvTheme::emeraldBg, 6, dark));
    EXPECT_FALSE(
        testkit::colorNear(b.pixelColor(static_cast<int>(bg.shaded[0].first) - 20, y), CorvTheme::emeraldBg, 6, dark));
}

// On a machine without a battery or a temperature sensor those charts say so in their plots,
// in the muted colour of the axis labels, and take the words away once values come.
TEST_F(HistoryWindowTest, AChartOfAnAbsentReadingSaysSoInItsPlot) {
    history::Table t = hour();
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        // The charging column goes too: the fixture's ones and zeros there would otherwise still
        // be battery data.
        for (Column c :
             {Column::ThermalState, Column::ThermalCelsius, Column::BatteryCharge, Column::BatteryCharging}) {
            cell(t, r, c) = kNaN;
        }
    }
    source.tables[Range::Hour] = t;
    // The source is read on refresh, so changing its table alone leaves the charts as they were.
    window->refresh();
    QCoreApplication::processEvents();
    const QColor dark = QColor::fromRgbF(static_cast<float>(ui::theme::dashboardBackground.r),
                                         static_cast<float>(ui::theme::dashboardBackground.g),
                                         static_cast<float>(ui::theme::dashboardBackground.b));
    // Muted pixels around the middle of the plot, where the words stand (the labels are outside).
    const auto wordsIn = [&](HistoryChart* c) {
        const QImage img = testkit::renderWidget(*c);
        const QRectF plot = c->layout().plot;
        int n = 0;
        for (int y = static_cast<int>(plot.center().y()) - 7; y <= static_cast<int>(plot.center().y()) + 7; ++y) {
            for (int x = static_cast<int>(plot.center().x()) - 90; x <= static_cast<int>(plot.center().x()) + 90; ++x) {
                if (testkit::colorNear(img.pixelColor(x, y), CorvTheme::textMuted, 24, dark)) ++n;
            }
        }
        return n;
    };
    struct Case {
        const char* chart;
        const char* description;
        bool words;
    };
    // The memory and disk charts are the counter-check: they have values, so no muted pixel may
    // turn up in the strip. A null description is not compared.
    const Case cases[] = {
        {"battery", "No battery", true},
        {"thermal", "No thermal sensor found.", true},
        {"memory", nullptr, false},
        {"disk", nullptr, false},
    };
    for (const Case& c : cases) {
        if (c.description) {
            EXPECT_EQ(chart(c.chart)->accessibleDescription(), c.description) << c.chart;
        }
        if (c.words) {
            EXPECT_GT(wordsIn(chart(c.chart)), 20) << c.chart;
        } else {
            EXPECT_EQ(wordsIn(chart(c.chart)), 0) << c.chart;
        }
    }

    // The battery comes back: its line replaces the words, and the plot is painted again.
    source.tables[Range::Hour] = hour();
    window->refresh();
    // The words stood at the centre, so it has to be part of the repainted region; otherwise they
    // would remain on the screen behind the new line.
    EXPECT_TRUE(chart("battery")->lastInvalidated().contains(chart("battery")->layout().plot.center().toPoint()));
    EXPECT_EQ(wordsIn(chart("battery")), 0);
}

TEST_F(HistoryWindowTest, HoverAndArrowKeysMoveOneCrosshairOverEveryChart) {
    HistoryChart* memory = chart("memory");
    const auto& g = memory->layout();
    const history::Table& t = memory->table();
    // The x comes from the memory chart's layout, and the expected row number is the one it was
    // computed from. The window passes that row on to the other charts.
    moveMouse(memory, QPointF(xOfRow(g, t, 200), g.plot.center().y()));
    for (HistoryChart* c : window->charts()) EXPECT_EQ(c->cursorRow(), 200u) << c->objectName().toStdString();

    // The crosshair: a light vertical line where there was none.
    const QImage img = testkit::renderWidget(*chart("disk"));
    // Uses the disk chart's own layout for the column, with the memory chart's table, which has
    // the same row times.
    const int x = static_cast<int>(std::round(xOfRow(chart("disk")->layout(), t, 200)));
    int light = 0;
    // The memory chart's top and bottom serve for the disk image as well, because the plots of all
    // charts have the same place.
    for (int y = static_cast<int>(g.plot.top()); y < static_cast<int>(g.plot.bottom()); ++y) {
        if (img.pixelColor(x, y).lightness() > 110) ++light;
    }
    // Asking for 60 % of the height rules out a few light pixels from lines that merely cross the
    // column.
    EXPECT_GT(light, static_cast<int>(g.plot.height() * 0.6));

    // Keys sent to one chart move the shared crosshair, so each step is read from a different
    // chart. Left goes from 200 to 199, and End goes to 1199, the last of the 1200 rows.
    key(memory, Qt::Key_Left);
    EXPECT_EQ(chart("network")->cursorRow(), 199u);
    key(memory, Qt::Key_End);
    EXPECT_EQ(chart("thermal")->cursorRow(), 1199u);
    key(memory, Qt::Key_Escape);
    // The first Escape clears the row and must be used up by the chart; passed on, it could close
    // the window.
    EXPECT_EQ(chart("thermal")->cursorRow(), std::nullopt);
    EXPECT_TRUE(window->isVisible()) << "the first Escape only hides the crosshair";
    key(memory, Qt::Key_Right);  // from nothing: the newest row
    EXPECT_EQ(memory->cursorRow(), 1199u);

    // Leaving a chart with the mouse clears the crosshair on the others too, as the load chart
    // shows.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(memory, &leave);
    EXPECT_EQ(chart("load")->cursorRow(), std::nullopt);
}

TEST_F(HistoryWindowTest, EachChartIsANamedGroupDescribingItsRangeInWords) {
    // The interface is kept over the change of range below, so its description has to be read from
    // the chart at each call.
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(chart("disk"));
    ASSERT_TRUE(i);
    EXPECT_EQ(i->role(), QAccessible::Grouping);
    EXPECT_EQ(i->text(QAccessible::Name), "Disk");
    EXPECT_EQ(i->text(QAccessible::Description), "Last 70 %, minimum 70 %, average 70 %, maximum 70 %.");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(chart("thermal"))->text(QAccessible::Description),
              "Last Warm, minimum Warm, average Warm, maximum Warm.");
    // A range with nothing kept says so.
    window->setRange(Range::Month);
    EXPECT_EQ(i->text(QAccessible::Description), "Nothing kept for this range yet.");
    // The check box says which chart it belongs to.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box("disk"))->text(QAccessible::Description), "Disk");
}

TEST_F(HistoryWindowTest, ACycleRepaintsOnlyWhatChangedAndTheButtonsSwitchTheRange) {
    // The count is taken after the fixture's own readings. One refresh may add a single reading,
    // shared by all charts, and not one for each chart.
    const int reads = source.reads;
    window->refresh();
    EXPECT_EQ(source.reads, reads + 1);
    for (HistoryChart* c : window->charts()) EXPECT_TRUE(c->lastInvalidated().isEmpty()) << "nothing new";

    // One cycle later: a row more at the end, the oldest gone.
    history::Table next = source.tables[Range::Hour];
    next.rows.erase(next.rows.begin());
    // The new row copies the newest one, so apart from the disk value set on the next line nothing
    // at the right end differs from before.
    next.rows.push_back(next.rows.back());
    cell(next, next.rows.size() - 1, Column::Disk) = 90;
    // Keeps the remaining rows at their old times after the first was removed. Without it each row
    // would count as three seconds older.
    next.start += 3;
    source.tables[Range::Hour] = next;
    window->refresh();
    // The disk's newest column and its readout; the oldest row left nothing to redraw.
    const QRegion disk = chart("disk")->lastInvalidated();
    EXPECT_FALSE(disk.isEmpty());
    int area = 0;
    // The rectangles of a QRegion do not overlap, so their areas add up to the area repainted; the
    // check below allows less than a quarter of the chart.
    for (const QRect& r : disk) area += r.width() * r.height();
    EXPECT_LT(area * 4, chart("disk")->width() * chart("disk")->height()) << "not the whole chart";
    // A small region alone could be the wrong one, so the new row's own column, index 1199, must
    // be inside it.
    EXPECT_TRUE(disk.contains(QPoint(static_cast<int>(xOfRow(chart("disk")->layout(), next, 1199)),
                                     static_cast<int>(chart("disk")->layout().plot.center().y()))));

    // The buttons: the keyboard reaches them, a click reads the other range.
    source.tables[Range::Day] = fakes::FakeHistorySource::blank(Range::Day, kEnd, 60, 10);
    testkit::click(window->findChild<QPushButton*>("range24h"));
    EXPECT_EQ(window->range(), Range::Day);
    EXPECT_EQ(chart("disk")->table().step, 60);
    EXPECT_TRUE(window->findChild<QPushButton*>("range24h")->isChecked());
    EXPECT_FALSE(window->findChild<QPushButton*>("range1h")->isChecked());
    for (const char* name : {"range1h", "range24h", "range30d"}) {
        EXPECT_EQ(window->findChild<QPushButton*>(name)->focusPolicy() & Qt::TabFocus, Qt::TabFocus) << name;
    }
    EXPECT_EQ(box("disk")->focusPolicy() & Qt::TabFocus, Qt::TabFocus);
}

// Without a source the window still builds a chart for each spec, with an empty table, and
// refresh() has to cope with the null pointer.
TEST(HistoryWindowWithoutStore, SaysNothingIsKeptAndStillTakesTheSettings) {
    const testkit::LocalizationScope english(std::make_shared<fakes::MemoryUserDefaults>());
    HistoryWindow window(nullptr, MonitorSettings(), {});
    window.refresh();
    ASSERT_EQ(window.charts().size(), historyview::chartSpecs().size());
    for (HistoryChart* c : window.charts()) {
        EXPECT_TRUE(c->table().rows.empty());
        EXPECT_EQ(c->accessibleDescription(), "Nothing kept for this range yet.");
    }
    testkit::click(window.findChild<TaggedCheckBox*>("show_memory"));  // no action set: nothing
}
