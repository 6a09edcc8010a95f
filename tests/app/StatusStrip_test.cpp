/*
 * Exercises the status strip from drawn picture to live widget: its size and colours, the snapshot
 * written to disk, the dashboard menu behind it, and when it repaints or moves. The tests change
 * an AppDelegate's settings and metrics, build a title from them, then either render it directly
 * with renderStatusStrip or hand it to a QtStatusItem and watch its widget. Nothing runs the event
 * loop by itself, so work that Qt or the harness puts off happens where a test calls
 * processEvents, sendPostedEvents or the harness's dispatch. Pictures are checked by probing
 * pixels for loose colour ranges, by painted width, or against a stored golden.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include "app/present/StatusTitle.h"
#include "app/run/Snapshot.h"
#include "app/shell/QtStatusBar.h"
#include "app/shell/StatusStripLook.h"
#include "cards/CorvCards.h"
#include "support/ControllerHarness.h"
#include "support/LocalizationScope.h"
#include "support/ScreenKit.h"
#include <QPushButton>

using namespace corvella;

namespace {

using testkit::anyPixel;
using testkit::paintedWidth;

// Starts each test from the same readings: memory calm at 42 %, disk critical at 97 %, and a
// battery at 76 % with 185 minutes left, which the title shows as 3h 5m (185 = 3 * 60 + 5). Tests
// overwrite single values before they build a title.
class StatusStripTest : public ::testing::Test {
protected:
    // Declared before app because app is constructed from its services; members are destroyed in
    // reverse order, so the harness also outlives the delegate.
    testkit::ControllerHarness h;
    AppDelegate app{h.services()};
    void SetUp() override {
        // A share that has not been read shows as 0 %, so these flags must be set for the
        // percentages below to count.
        app.metrics.memoryRead = app.metrics.diskRead = true;
        app.metrics.memPercent = 42;
        app.metrics.diskPercent = 97;
        app.metrics.hasBattery = true;
        app.metrics.batteryPercent = 76;
        app.metrics.batteryTime = 185;
    }
};

}  // namespace

// The same strip widget is fed one reading, then four, then none, so it has to resize in both
// directions without being created again.
TEST_F(StatusStripTest, StripGrowsWithTheTitleAndShowsTheMarkWhenEmpty) {
    QtStatusItem item;
    QWidget* strip = item.strip();
    ASSERT_EQ(strip->objectName(), "statusStrip");

    app.settings = MonitorSettings(false, true, false, false);
    item.setAttributedTitle(app.buildStatusTitle());
    EXPECT_TRUE(strip->isVisible());
    const QImage one = strip->grab().toImage();
    app.settings = MonitorSettings(true, true, true, true);
    item.setAttributedTitle(app.buildStatusTitle());
    const QImage four = strip->grab().toImage();
    // A margin of 100 pixels cannot come from rounding or smoothed edges: three more segments were
    // really painted.
    EXPECT_GT(paintedWidth(four), paintedWidth(one) + 100);
    EXPECT_EQ(strip->height(), kStatusStripHeight);

    // Every reading off: the strip keeps the program's green mark, so the dashboard stays reachable.
    app.settings = MonitorSettings(false, false, false, false);
    item.setAttributedTitle(app.buildStatusTitle());
    EXPECT_TRUE(strip->isVisible());
    // With no segments the width is exactly the mark and a margin on each side, so nothing is left
    // over from the wide title before.
    EXPECT_EQ(strip->width(), static_cast<int>(2 * kStatusStripMargin + kStatusStripMarkSize));
    // An empty title passed straight to the renderer draws the mark as well, so the fallback does
    // not depend on the widget. The colour limits are loose to allow for smoothed edges.
    const QImage mark = renderStatusStrip(ui::AttributedString{});
    EXPECT_TRUE(anyPixel(mark, [](QColor c) { return c.green() > 150 && c.red() < 110 && c.blue() < 130; }));
}

TEST_F(StatusStripTest, PaintsTheSegmentColoursAndTheCriticalBackground) {
    app.settings = MonitorSettings(false, false, true, false);  // disk at 97 %: critical
    const QImage img = renderStatusStrip(app.buildStatusTitle());
    // Red text and symbol.
    EXPECT_TRUE(anyPixel(img, [](QColor c) { return c.red() > 200 && c.green() < 110 && c.blue() < 110; }));
    // The faint red background behind the value lifts the dark bar towards red.
    const QImage calm = [&] {
        // This changes the fixture's disk value for the rest of the test, so img has to be
        // rendered before it. At 50 % the disk is below its 80 % limit and gets neither colour nor
        // background.
        app.metrics.diskPercent = 50;
        return renderStatusStrip(app.buildStatusTitle());
    }();
    // Counts nearly opaque, dark pixels that lean towards red. A pixel of red 45 and green 25
    // counts; bright red text at 220 does not, because red must stay below 80. The top and bottom
    // rows are left out of the count.
    auto redTint = [](const QImage& i) {
        int n = 0;
        for (int y = 1; y < i.height() - 1; ++y)
            for (int x = 0; x < i.width(); ++x) {
                const QColor c = i.pixelColor(x, y);
                if (c.alpha() > 200 && c.red() > c.green() + 12 && c.red() < 80) ++n;
            }
        return n;
    };
    EXPECT_GT(redTint(img), 100);
    EXPECT_EQ(redTint(calm), 0);
    // A charging battery shows green.
    app.settings = MonitorSettings(false, false, false, true);
    // Charging turns the battery segment green at 76 % too, a level that is neutral on battery
    // power.
    app.metrics.batteryCharging = true;
    EXPECT_TRUE(anyPixel(renderStatusStrip(app.buildStatusTitle()),
                         [](QColor c) { return c.green() > 150 && c.red() < 90 && c.blue() < 120; }));
}

// The output folder does not exist yet, so the writer has to create it before it can save the
// picture.
TEST_F(StatusStripTest, SnapshotWritesTheStripAsAPicture) {
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString() + "/pictures";
    const ui::AttributedString title = app.buildStatusTitle();
    std::string error;
    ASSERT_TRUE(writeStatusBarSnapshot(title, out, &error, 2)) << error;
    QImage png(QString::fromStdString(out + "/statusbar.png"));
    ASSERT_FALSE(png.isNull());
    const QSize points = statusStripSize(title);
    // The last argument of the write is the scale: two pixels for each point, in both directions.
    EXPECT_EQ(png.size(), points * 2);
    // More painted pixels than the strip has points means the content was drawn at double scale,
    // not at single scale in a corner of a larger picture.
    EXPECT_GT(paintedWidth(png), points.width());

    // A path through a file cannot become a folder.
    EXPECT_FALSE(writeStatusBarSnapshot(title, out + "/statusbar.png/below", &error));
    // The message has to name the path that failed, so a user can tell which folder was refused.
    EXPECT_NE(error.find("statusbar.png/below"), std::string::npos);
}

TEST_F(StatusStripTest, ClickingTheStripOpensTheDashboard) {
    QtStatusItem item;
    int opened = 0;
    // The hook is counted as well as the menu's visibility, since a press must run it once and not
    // twice.
    item.menu().setWillOpen([&] { ++opened; });
    item.menu().addActionItem("Quit Corvella", [] {});
    item.setAttributedTitle(app.buildStatusTitle());
    // The event carries both the local and the global position, as a real press would. sendEvent
    // delivers it before returning, so the menu can be checked on the next line.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), item.strip()->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(item.strip(), &press);
    EXPECT_TRUE(item.qmenu()->isVisible());
    EXPECT_EQ(opened, 1);
    item.qmenu()->hide();
}

// Three rounds of rebuilding follow the order the menu expects: removeAllItems, the new items,
// then endRebuild. The view belongs to the caller throughout; the menu borrows it and gives it
// back.
TEST(QtStatusMenu, RebuildingKeepsOnlyTheNewItemsAndHandsViewsBack) {
    QtStatusItem item;
    QWidget card;
    card.setObjectName("card");
    int quits = 0;
    // The pointers are kept to compare identity and are not followed, because an entry from an
    // earlier round might be gone.
    std::vector<QAction*> cardEntries;
    for (int round = 0; round < 3; ++round) {
        item.menu().removeAllItems();
        item.menu().addViewItem(&card);
        item.menu().addSeparator();
        item.menu().addActionItem("Quit Corvella", [&] { ++quits; });
        item.menu().endRebuild();
        // Objects given to deleteLater are destroyed when an event loop handles the request. No
        // loop runs here, so the pending deletions are delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        cardEntries.push_back(item.qmenu()->actions().front());
    }
    // The card, the separator and the quit entry of the last round: three entries, not nine after
    // three rounds.
    ASSERT_EQ(item.qmenu()->actions().size(), 3);
    EXPECT_EQ(cardEntries.front(), cardEntries.back()) << "the same view in the same place keeps its entry";
    EXPECT_EQ(card.parentWidget(), item.qmenu());
    item.qmenu()->actions().back()->trigger();
    // One trigger gives one call, so the handlers of the earlier rounds are no longer connected.
    EXPECT_EQ(quits, 1);
    // A rebuild without any items empties the menu and is what releases the card.
    item.menu().removeAllItems();
    item.menu().endRebuild();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(item.qmenu()->actions().isEmpty());
    // The card lives on the stack. A menu that still owned it as a child would try to delete it,
    // so it must come back without a parent.
    EXPECT_EQ(card.objectName(), "card");  // still alive, owned by the test
    EXPECT_EQ(card.parentWidget(), nullptr) << "handed back";
}

// Uses the real Qt status bar with the harness's other services, opens the dashboard, and lets
// cycles pass while it is on screen. An open menu must not close, jump or swap its entries under
// the user's pointer.
TEST(QtStatusMenu, AnOpenDashboardIsUpdatedInPlace) {
    testkit::ControllerHarness h;
    auto bar = std::make_shared<QtStatusBar>();
    h.defaults->setBool("hasLaunchedBefore", true);
    AppDelegate app(h.services(bar));
    app.applicationDidFinishLaunching();
    // The delegate holds its item through the general interface; the cast reaches the QMenu behind
    // it.
    auto* item = dynamic_cast<QtStatusItem*>(app.statusItem.get());
    ASSERT_TRUE(item);
    QMenu* menu = item->qmenu();
    // popup returns at once, unlike exec, so the test can go on while the menu is open.
    menu->popup(QPoint(40, 30));
    ASSERT_TRUE(menu->isVisible());
    const QRect placed = menu->geometry();
    const QList<QAction*> entries = menu->actions();
    EXPECT_EQ(entries.size(), 6);
    // 330 wide; the cards' heights plus the panel's padding.
    EXPECT_EQ(placed.width(), 330);

    h.dispatch->advance(9);  // three cycles, each rebuilding the menu
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->geometry(), placed);
    // The lists hold pointers, so equality means the very same entries in the same order, not
    // merely entries that look alike.
    EXPECT_EQ(menu->actions(), entries) << "nothing swapped when nothing changed";

    // A card appears while it is open: it stays open where it was and grows by the card.
    app.metrics.hasBattery = true;
    // Called directly, so the new card appears without waiting for a cycle that could read the
    // battery again.
    app.updateMenuDetails();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->actions().size(), 7);
    EXPECT_EQ(menu->geometry().topLeft(), placed.topLeft());
    // The battery card is 60 high, and the whole growth goes downwards because the top left corner
    // stays put.
    EXPECT_EQ(menu->geometry().height(), placed.height() + 60);
    EXPECT_EQ(app.batteryCard->parentWidget(), menu);
    // QRect's bottom is top + height - 1, so the row after it is where the next card starts: no
    // gap and no overlap.
    EXPECT_EQ(app.topAppsCard->geometry().top(), app.batteryCard->geometry().bottom() + 1);

    // The footer's glyphs leave the dashboard first.
    auto* settings = app.footerCard->findChild<QPushButton*>("settingsButton");
    ASSERT_TRUE(settings);
    settings->click();
    EXPECT_FALSE(menu->isVisible());
}

// The whole strip against a reviewed picture: catches what pixel probes miss (spacing, the dot's
// lift, the symbols' artwork). A changed picture writes golden-diff/ beside the test run; after a
// deliberate change, CORVELLA_UPDATE_GOLDENS=1 writes the golden afresh.
TEST_F(StatusStripTest, TheMixedTitleMatchesItsGolden) {
    // The title contains the thermal state's word, so the language has to be fixed or the picture
    // would change with it.
    const testkit::LocalizationScope english(h.defaults);
    // State 1 adds a warning, so one picture covers a warning, a calm memory, a critical disk and
    // a battery time.
    app.metrics.thermalState = 1;
    const QImage strip = renderStatusStrip(app.buildStatusTitle(), 2);
    // An empty string means the pictures match; otherwise the text describes the difference.
    const std::string mismatch = testkit::compareGolden(strip, "statusbar-mixed", 12, 40);
    EXPECT_EQ(mismatch, "");

    // A separate copy, so painting the magenta band leaves strip untouched.
    QImage changed = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < changed.height(); ++y)
        for (int x = 0; x < 40; ++x) changed.setPixelColor(x, y, QColor(255, 0, 255));
    // In update mode compareGolden writes the picture it is given, so this call would replace the
    // fresh golden with the magenta one.
    if (std::getenv("CORVELLA_UPDATE_GOLDENS") == nullptr) {
        EXPECT_NE(testkit::compareGolden(changed, "statusbar-mixed", 12, 40), "") << "a changed strip must not pass";
    }
}

// The strip stands still while its values move within their ranges: a share within its count of
// digits and its severity, a battery time within its hours or its minutes, a rate within its
// unit. Measured on the drawn picture, at the pixel.
TEST(StripWidth, StaysTheSameWhileEachValueStaysInItsRange) {
    const TitlePalette palette = TitlePalette::standard();
    // Renders one reading alone and returns the picture's width with its text, the text being
    // there for the failure message. State and settings are built afresh on every call, so no
    // value carries over to the next.
    const auto strip = [&](ReadingId reading, const std::function<void(MetricState&)>& set) {
        MonitorSettings only(false, false, false, false);
        only.setShows(reading, true);
        MetricState m;
        m.memoryRead = m.diskRead = true;
        set(m);
        const ui::AttributedString title = title::build(ReadingSnapshot::of(m), only, palette);
        return std::pair(renderStatusStrip(title, 2).width(), title.textOnly());
    };
    // These factories capture by value, because the function they return is called after their own
    // arguments are gone.
    const auto memory = [](double p) { return [p](MetricState& m) { m.memPercent = p; }; };
    const auto disk = [](double p) { return [p](MetricState& m) { m.diskPercent = p; }; };
    // The charge stays at 60 % so the battery symbol does not change; with an estimate above zero,
    // the time is shown in place of the percentage.
    const auto battery = [](std::int64_t minutes) {
        return [minutes](MetricState& m) {
            m.hasBattery = true;
            m.batteryPercent = 60;
            m.batteryTime = minutes;
        };
    };
    // Bytes per second, received first and sent second.
    const auto network = [](double in, double out) {
        return [in, out](MetricState& m) { m.gauges.set(ReadingId::Network, std::vector<double>{in, out}); };
    };
    const auto load = [](double share) {
        return [share](MetricState& m) { m.gauges.set(ReadingId::Load, std::vector<double>{share}); };
    };
    struct Case {
        const char* range;
        ReadingId reading;
        std::vector<std::function<void(MetricState&)>> values;
    };
    // The ranges end where the look changes. Memory at 85 % is still neutral, while anything above
    // it gains a dot and widens the segment. Texts of different length share a width too: 60
    // minutes is 1h and 599 is 9h 59m, and 1'500 B/s is 1.5 kB/s where 999'000 is 999 kB/s.
    const Case cases[] = {
        {"memory 0-9 %", ReadingId::Memory, {memory(1), memory(4), memory(7), memory(9)}},
        {"memory 10-85 %", ReadingId::Memory, {memory(10), memory(11), memory(47), memory(80), memory(85)}},
        {"disk 91-99 %, critical", ReadingId::Disk, {disk(91), disk(94), disk(99)}},
        {"battery 10-59 minutes", ReadingId::Battery, {battery(10), battery(11), battery(38), battery(59)}},
        {"battery 1-9 hours", ReadingId::Battery, {battery(60), battery(65), battery(83), battery(120), battery(599)}},
        {"network in kB/s",
         ReadingId::Network,
         {network(1'500, 1'000), network(15'000, 2'200), network(150'000, 30'000), network(999'000, 999'000)}},
        {"network in B/s", ReadingId::Network, {network(5, 0), network(40, 7), network(850, 999)}},
        {"load 10-80 %", ReadingId::Load, {load(0.10), load(0.33), load(0.71), load(0.80)}},
    };
    for (const Case& c : cases) {
        // The first value of the range sets the width that the others must match.
        const auto [first, firstText] = strip(c.reading, c.values.front());
        for (const auto& value : c.values) {
            const auto [width, text] = strip(c.reading, value);
            EXPECT_EQ(width, first) << c.range << ": \"" << text << "\" against \"" << firstText << "\"";
        }
    }
}

TEST_F(StatusStripTest, ATitleThatLooksTheSameRepaintsNothingAndAChangedOneRepaints) {
    QtStatusItem item;
    QWidget* strip = item.strip();
    item.setAttributedTitle(app.buildStatusTitle());
    // Lets the first paint happen before counting starts, so it is not taken for a repaint.
    QCoreApplication::processEvents();
    testkit::PaintCounter counter;
    strip->installEventFilter(&counter);
    // Every reading of a cycle sets the title again, each one built afresh.
    item.setAttributedTitle(app.buildStatusTitle());
    item.setAttributedTitle(app.buildStatusTitle());
    // Qt delivers repaint requests through the event loop; without this the count would be zero
    // whatever the titles did.
    QCoreApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    // Still neutral and still two digits: the text alone differs, and that must be enough to
    // repaint.
    app.metrics.memPercent = 43;
    item.setAttributedTitle(app.buildStatusTitle());
    QCoreApplication::processEvents();
    // At least one, since the window system may ask for further paints of its own.
    EXPECT_GE(counter.paints, 1);
    strip->removeEventFilter(&counter);
}

// Placing the strip asks the display server where the other docks are: it happens when the strip
// shows and when its size changes, never merely because a cycle set a title again.
TEST_F(StatusStripTest, TheStripIsPlacedWhenShownOrResizedNotForEveryTitle) {
    QtStatusItem item(false);
    QWidget* strip = item.strip();
    app.settings = MonitorSettings(false, true, false, false);
    item.setAttributedTitle(app.buildStatusTitle());
    ASSERT_TRUE(strip->isVisible());
    EXPECT_EQ(item.stripPlacements(), 1u) << "placed as it first shows";
    const QPoint at = strip->pos();
    // The right edge is kept apart from the position because the strip grows to the left: x falls
    // while right stays the same.
    const int right = strip->geometry().right();

    for (int cycle = 0; cycle < 5; ++cycle) item.setAttributedTitle(app.buildStatusTitle());
    EXPECT_EQ(item.stripPlacements(), 1u) << "the same title again";

    app.settings = MonitorSettings(true, true, true, true);
    item.setAttributedTitle(app.buildStatusTitle());
    EXPECT_EQ(item.stripPlacements(), 2u) << "a wider title moves the strip's left edge";
    EXPECT_LT(strip->pos().x(), at.x());
    EXPECT_EQ(strip->geometry().right(), right) << "still against the right edge";

    item.setStripShown(false);
    item.setAttributedTitle(app.buildStatusTitle());
    EXPECT_EQ(item.stripPlacements(), 2u) << "a hidden strip has no place";
    // Showing the strip again places it even though its size has not changed, since the screen may
    // have changed while it was hidden.
    item.setStripShown(true);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_EQ(item.stripPlacements(), 3u) << "placed afresh as it shows again";
}

// The screen's size and its free area change together (and the strip's own band changes the free
// area): the strip is placed once after them, where the screen now says.
TEST_F(StatusStripTest, ChangesThatComeTogetherPlaceTheStripOnce) {
    QtStatusItem item(false);
    item.setAttributedTitle(app.buildStatusTitle());
    ASSERT_EQ(item.stripPlacements(), 1u);
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // The signals are raised by hand with the screen's present values, so the strip must react to
    // the signal itself and not to a difference in size.
    emit screen->geometryChanged(screen->geometry());
    emit screen->availableGeometryChanged(screen->availableGeometry());
    emit screen->availableGeometryChanged(screen->availableGeometry());
    EXPECT_EQ(item.stripPlacements(), 1u) << "placed from the event loop, not inside the signal";
    QCoreApplication::processEvents();
    EXPECT_EQ(item.stripPlacements(), 2u);
    EXPECT_EQ(item.strip()->geometry().right(), screen->availableGeometry().right());
    // A second pass shows that nothing was still queued: three signals led to one placement.
    QCoreApplication::processEvents();
    EXPECT_EQ(item.stripPlacements(), 2u);

    item.setStripShown(false);
    emit screen->availableGeometryChanged(screen->availableGeometry());
    QCoreApplication::processEvents();
    EXPECT_EQ(item.stripPlacements(), 2u) << "a hidden strip is placed when it shows again";
}
