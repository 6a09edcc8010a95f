#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QWidget>

#include "support/ControllerHarness.h"
#include "support/ScreenKit.h"
#include "app/Snapshot.h"
#include "app/QtStatusBar.h"
#include "app/StatusStripLook.h"

using namespace corvella;

namespace {

using testkit::anyPixel;
using testkit::paintedWidth;

class StatusStripTest : public ::testing::Test {
protected:
    testkit::ControllerHarness h;
    AppDelegate app{h.services()};
    void SetUp() override {
        app.metrics.memPercent = 42;
        app.metrics.diskPercent = 97;
        app.metrics.hasBattery = true;
        app.metrics.batteryPercent = 76;
        app.metrics.batteryTime = 185;
    }
};

}  // namespace

TEST_F(StatusStripTest, StripGrowsWithTheTitleAndHidesWhenEmpty) {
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
    EXPECT_GT(paintedWidth(four), paintedWidth(one) + 100);
    EXPECT_EQ(strip->height(), kStatusStripHeight);

    app.settings = MonitorSettings(false, false, false, false);
    item.setAttributedTitle(app.buildStatusTitle());
    EXPECT_FALSE(strip->isVisible());
    EXPECT_EQ(paintedWidth(renderStatusStrip(ui::AttributedString{})), 0);
}

TEST_F(StatusStripTest, PaintsTheSegmentColoursAndTheCriticalBackground) {
    app.settings = MonitorSettings(false, false, true, false);  // disk at 97 %: critical
    const QImage img = renderStatusStrip(app.buildStatusTitle());
    // Red text and symbol.
    EXPECT_TRUE(anyPixel(img, [](QColor c) { return c.red() > 200 && c.green() < 110 && c.blue() < 110; }));
    // The faint red background behind the value lifts the dark bar towards red.
    const QImage calm = [&] {
        app.metrics.diskPercent = 50;
        return renderStatusStrip(app.buildStatusTitle());
    }();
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
    app.metrics.batteryCharging = true;
    EXPECT_TRUE(anyPixel(renderStatusStrip(app.buildStatusTitle()),
                         [](QColor c) { return c.green() > 150 && c.red() < 90 && c.blue() < 120; }));
}

TEST_F(StatusStripTest, SnapshotWritesTheStripAsAPicture) {
    QTemporaryDir dir;
    const std::string out = dir.path().toStdString() + "/pictures";
    const ui::AttributedString title = app.buildStatusTitle();
    std::string error;
    ASSERT_TRUE(writeStatusBarSnapshot(title, out, &error)) << error;
    QImage png(QString::fromStdString(out + "/statusbar.png"));
    ASSERT_FALSE(png.isNull());
    const QSize points = statusStripSize(title);
    EXPECT_EQ(png.size(), points * 2);
    EXPECT_GT(paintedWidth(png), points.width());

    // A path through a file cannot become a folder.
    EXPECT_FALSE(writeStatusBarSnapshot(title, out + "/statusbar.png/below", &error));
    EXPECT_NE(error.find("statusbar.png/below"), std::string::npos);
}

TEST_F(StatusStripTest, ClickingTheStripOpensTheDashboard) {
    QtStatusItem item;
    int opened = 0;
    item.menu().setWillOpen([&] { ++opened; });
    item.menu().addActionItem("Quit Corvella", [] {});
    item.setAttributedTitle(app.buildStatusTitle());
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), item.strip()->mapToGlobal(QPointF(5, 5)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(item.strip(), &press);
    EXPECT_TRUE(item.qmenu()->isVisible());
    EXPECT_EQ(opened, 1);
    item.qmenu()->hide();
}

TEST(QtStatusMenu, RebuildingKeepsOnlyTheNewItemsAndHandsViewsBack) {
    QtStatusItem item;
    QWidget card;
    card.setObjectName("card");
    int quits = 0;
    for (int round = 0; round < 3; ++round) {
        item.menu().removeAllItems();
        item.menu().addViewItem(&card);
        item.menu().addSeparator();
        item.menu().addActionItem("Quit Corvella", [&] { ++quits; });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_EQ(item.qmenu()->actions().size(), 3);
    item.qmenu()->actions().back()->trigger();
    EXPECT_EQ(quits, 1);
    item.menu().removeAllItems();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(item.qmenu()->actions().isEmpty());
    EXPECT_EQ(card.objectName(), "card");  // still alive, owned by the test
}
