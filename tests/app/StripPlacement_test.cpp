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
        {"a right dock and a top panel over the moved columns",
         one,
         one,
         {rightBand(40, 0, 799), topBand(30, 1000, 1100)},
         {1040, 30}},
        {"a right dock beside other rows only", one, one, {rightBand(40, 900, 1000)}, {1080, 0}},
        {"bands that leave no room", one, one, {topBand(790, 0, 1279)}, {1080, 0}},
        {"a right dock wider than the screen", one, one, {rightBand(1200, 0, 799)}, {1080, 0}},
    };
    for (const Row& row : rows) {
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

TEST(StripPlacement, TheWorkAreaCountsWhereNoBandExplainsIt) {
    using corvella::strip::UnlistedEdges;
    using corvella::strip::unlistedEdges;
    const QRect one(0, 0, 1280, 800);
    const QRect none;
    const QRect ownAtTop(1080, 0, 200, 24);   // the strip's band from the top edge
    const QRect ownBelow(1080, 32, 200, 24);  // below a 32-pixel bar
    const UnlistedEdges nothing;
    const UnlistedEdges bar{32, std::nullopt, {}, {}};
    struct Row {
        const char* what;
        std::vector<Strut> others;
        QRect workArea;
        QRect own;
        UnlistedEdges before;
        UnlistedEdges expected;
    };
    const Row rows[] = {
        {"no work area published", {}, none, none, bar, nothing},
        {"a work area of the whole screen", {}, one, none, bar, nothing},
        {"a bar only the work area shows", {}, QRect(0, 32, 1280, 768), none, nothing, bar},
        {"the same while the strip's band at the top is not yet counted",
         {},
         QRect(0, 32, 1280, 768),
         ownAtTop,
         nothing,
         bar},
        {"the work area ending at the strip's band below the bar keeps the bar",
         {},
         QRect(0, 56, 1280, 744),
         ownBelow,
         bar,
         bar},
        {"the work area ending at the strip's own band says nothing new",
         {},
         QRect(0, 24, 1280, 776),
         ownAtTop,
         nothing,
         nothing},
        {"a panel's band explains it", {topBand(27, 0, 1279)}, QRect(0, 27, 1280, 773), none, bar, nothing},
        {"a panel's band on another screen explains nothing here",
         {topBand(27, 1280, 2559)},
         QRect(0, 27, 1280, 773),
         none,
         nothing,
         {27, std::nullopt, {}, {}}},
        {"a bar deeper than the strip's band",
         {},
         QRect(0, 40, 1280, 760),
         ownAtTop,
         nothing,
         {40, std::nullopt, {}, {}}},
        {"a work area below the screen says nothing", {}, QRect(0, 900, 1280, 100), none, nothing, nothing},
        {"a reservation at the right no band explains",
         {},
         QRect(0, 0, 1240, 800),
         none,
         nothing,
         {std::nullopt, 1239, {}, {}}},
        {"a right dock's band explains it", {rightBand(40, 0, 799)}, QRect(0, 0, 1240, 800), none, nothing, nothing},
    };
    for (const Row& row : rows) {
        const UnlistedEdges found = unlistedEdges(one, one, row.others, row.workArea, row.own, row.before);
        EXPECT_EQ(found.top, row.expected.top) << row.what;
        EXPECT_EQ(found.right, row.expected.right) << row.what;
    }
}

TEST(StripPlacement, FollowsABarOnlyTheWorkAreaShowsWithoutFollowingItsOwnBand) {
    // A desktop look by look: GNOME Shell's 32-pixel bar in the work area when `bar`, a panel's
    // band when `panel`, the strip shown or hidden. The window list is always current, while the
    // window manager's work area lags behind it, counting the panel's band of `panelLag` looks ago
    // and the strip's own of `ownLag` looks ago, as a real one does on a loaded machine for a
    // moment after a window goes or a band moves (each lag in turn, the two out of order too).
    using corvella::strip::UnlistedEdges;
    const QRect one(0, 0, 1280, 800);
    const QSize size(200, 24);
    struct Desk {
        bool bar = false;
        int panel = 0;
        bool shown = true;
    };
    const std::pair<int, int> lags[] = {{1, 1}, {2, 1}, {1, 2}, {3, 1}, {1, 3}, {3, 3}};
    // Named copies, not a structured binding: the lambdas below capture them, which clang before
    // 16 refuses.
    for (const auto& lag : lags) {
        const int panelLag = lag.first;
        const int ownLag = lag.second;
        SCOPED_TRACE(testing::Message() << "panel lag " << panelLag << ", own lag " << ownLag);
        UnlistedEdges unlisted;
        QRect own;                         // the strip's band as reserved
        std::vector<int> panels{0, 0, 0};  // the panel's band at the last looks, the latest last
        std::vector<int> owns{0, 0, 0};    // the strip's band's lower edge at the last looks
        auto lagged = [](const std::vector<int>& v, int lag) { return v[v.size() - static_cast<std::size_t>(lag)]; };
        bool bar = false;
        auto settle = [&](Desk desk) {
            for (int look = 0; look < 8; ++look) {
                std::vector<Strut> others;
                if (desk.panel) others.push_back(topBand(desk.panel, 0, 1279));
                const int counted = std::max({bar ? 32 : 0, lagged(panels, panelLag), lagged(owns, ownLag)});
                const QRect workArea(0, counted, 1280, 800 - counted);
                unlisted = corvella::strip::unlistedEdges(one, one, others, workArea, own, unlisted);
                own = desk.shown ? stripPlacement(one, one, others, size, unlisted) : QRect();
                bar = desk.bar;
                panels.erase(panels.begin());
                panels.push_back(desk.panel);
                owns.erase(owns.begin());
                owns.push_back(own.isEmpty() ? 0 : own.bottom() + 1);
            }
            return own.isEmpty() ? QPoint(-1, -1) : own.topLeft();
        };
        EXPECT_EQ(settle({}), QPoint(1080, 0)) << "nothing at the top";
        EXPECT_EQ(settle({true, 0}), QPoint(1080, 32)) << "the shell's bar comes";
        EXPECT_EQ(settle({true, 0}), QPoint(1080, 32)) << "and stays";
        EXPECT_EQ(settle({true, 0, false}), QPoint(-1, -1)) << "the strip hidden below the bar";
        EXPECT_EQ(settle({true, 0}), QPoint(1080, 32)) << "and shown again";
        EXPECT_EQ(settle({true, 40}), QPoint(1080, 40)) << "a panel deeper than the bar";
        EXPECT_EQ(settle({true, 0}), QPoint(1080, 32)) << "the panel gone, the bar stays";

        // Another desktop, from the start. (A bar that no window publishes and that goes while the
        // strip's own band reaches below it leaves the work area as it was: nothing tells.)
        unlisted = {};
        own = QRect();
        bar = false;
        panels = owns = {0, 0, 0};
        EXPECT_EQ(settle({false, 27}), QPoint(1080, 27)) << "a panel with its band";
        EXPECT_EQ(settle({false, 0}), QPoint(1080, 0)) << "the panel gone";
        EXPECT_EQ(settle({false, 27}), QPoint(1080, 27)) << "the panel back";
        EXPECT_EQ(settle({false, 27, false}), QPoint(-1, -1)) << "the strip hidden beside the panel";
        EXPECT_EQ(settle({false, 0}), QPoint(1080, 0)) << "the panel gone as the strip shows";
        EXPECT_EQ(settle({false, 27, false}), QPoint(-1, -1)) << "hidden beside a panel come back";
        EXPECT_EQ(settle({false, 0, false}), QPoint(-1, -1)) << "still hidden, the panel gone";
        EXPECT_EQ(settle({false, 0}), QPoint(1080, 0)) << "shown later";
    }
}
