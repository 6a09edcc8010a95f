// Where the strip goes among other docks' reservations: one table, screens and bands in the
// server's pixels as EWMH gives them.
#include <gtest/gtest.h>

#include <vector>

#include "app/shell/StripPlacement.h"

using corvella::platform::Strut;
using corvella::strip::stripPlacement;

namespace {

// Bands as docks set them: a top panel of `height` over columns [x0, x1], a right one of `width`
// over rows [y0, y1], a bottom one over [x0, x1].
Strut topBand(int height, int x0, int x1) {
    // The columns are inclusive, so 0 to 1279 spans a screen 1280 pixels wide; the fields of the
    // other sides are left as a new Strut has them.
    Strut s;
    s.top = height;
    s.topStartX = x0;
    s.topEndX = x1;
    return s;
}
Strut rightBand(int width, int y0, int y1) {
    Strut s;
    s.right = width;
    s.rightStartY = y0;
    s.rightEndY = y1;
    return s;
}
Strut bottomBand(int height, int x0, int x1) {
    Strut s;
    s.bottom = height;
    s.bottomStartX = x0;
    s.bottomEndX = x1;
    return s;
}

// One case: the strip's screen, the root window the bands are measured from, the other docks'
// bands and the top-left corner wanted. The size is not part of a row, since both tests join the
// corner with the strip's own.
struct Row {
    const char* what;
    QRect screen;
    QRect root;
    std::vector<Strut> others;
    QPoint expected;
};

}  // namespace

// The x comes from the right edge: 1280 - 200 = 1080, or 1280 - 40 - 200 = 1040 beside a right
// dock of 40. Where the bands leave too little, the plain corner is wanted: 790 + 24 passes the
// height of 800, and 1280 - 1200 - 200 is below zero.
TEST(StripPlacement, SitsAtTheTopRightBelowOnlyTheBandsOverItsColumns) {
    const QRect one(0, 0, 1280, 800);
    const QSize strip(200, 24);  // columns 1080..1279
    const Row rows[] = {
        {"no other dock", one, one, {}, {1080, 0}},
        {"a panel across the top", one, one, {topBand(32, 0, 1279)}, {1080, 32}},
        {"the lowest of two top panels", one, one, {topBand(20, 0, 1279), topBand(32, 900, 1279)}, {1080, 32}},
        {"a top panel over the left half only", one, one, {topBand(32, 0, 639)}, {1080, 0}},
        {"a top panel ending just left of the strip", one, one, {topBand(32, 0, 1079)}, {1080, 0}},
        {"a top panel reaching the strip's first column", one, one, {topBand(32, 0, 1080)}, {1080, 32}},
        {"a bottom panel", one, one, {bottomBand(40, 0, 1279)}, {1080, 0}},
        {"a dock at the right edge", one, one, {rightBand(40, 0, 799)}, {1040, 0}},
        {"a right dock and a top panel over the moved columns", one, one,
         {rightBand(40, 0, 799), topBand(30, 1000, 1100)}, {1040, 30}},
        {"a right dock beside other rows only", one, one, {rightBand(40, 900, 1000)}, {1080, 0}},
        {"bands that leave no room", one, one, {topBand(790, 0, 1279)}, {1080, 0}},
        {"a right dock wider than the screen", one, one, {rightBand(1200, 0, 799)}, {1080, 0}},
    };
    for (const Row& row : rows) {
        // The whole rectangle is compared, so a changed size fails as well as a wrong corner.
        EXPECT_EQ(stripPlacement(row.screen, row.root, row.others, strip), QRect(row.expected, strip)) << row.what;
    }
}

// A band's thickness is counted from the root's edge, not the screen's. A right band of 1320 on a
// root 2560 wide starts at 1240, so the strip goes to 1240 - 200 = 1040. A top band of 1110 ends
// 30 pixels into the lower screen, whose top is 1080, while one of 32 ends far above it.
TEST(StripPlacement, CountsBandsFromTheRootWindowsEdgesOnEveryScreen) {
    const QSize strip(200, 24);
    const QRect left(0, 0, 1280, 800);
    const QRect right(1280, 0, 1280, 1024);
    const QRect sideBySide(0, 0, 2560, 1024);
    const QRect upper(0, 0, 1920, 1080);
    const QRect lower(0, 1080, 1920, 1080);
    const QRect stacked(0, 0, 1920, 2160);
    const Row rows[] = {
        {"a panel on the other screen", right, sideBySide, {topBand(32, 0, 1279)}, {2360, 0}},
        {"a panel on this screen", right, sideBySide, {topBand(32, 1280, 2559)}, {2360, 32}},
        {"the left screen, a panel on the right one", left, sideBySide, {topBand(32, 1280, 2559)}, {1080, 0}},
        // The left screen's right edge lies 1280 pixels from the root's right edge.
        {"a dock at the left screen's right edge", left, sideBySide, {rightBand(1320, 0, 799)}, {1040, 0}},
        {"the lower screen, a panel atop the upper one", lower, stacked, {topBand(32, 0, 1919)}, {1720, 1080}},
        {"the lower screen, a band reaching into it", lower, stacked, {topBand(1110, 0, 1919)}, {1720, 1110}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(stripPlacement(row.screen, row.root, row.others, strip), QRect(row.expected, strip)) << row.what;
    }
}
