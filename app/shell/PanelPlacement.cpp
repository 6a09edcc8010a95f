#include "app/shell/PanelPlacement.h"

#include <algorithm>
#include <limits>

namespace corvella::panel {

namespace {

// How far a point lies outside a rectangle, in pixels along both axes.
long long distanceSquared(QPoint p, const QRect& r) {
    const long long dx = p.x() < r.left() ? r.left() - p.x() : p.x() > r.right() ? p.x() - r.right() : 0;
    const long long dy = p.y() < r.top() ? r.top() - p.y() : p.y() > r.bottom() ? p.y() - r.bottom() : 0;
    return dx * dx + dy * dy;
}

// `value` moved into [low, high]; a range too small for the menu keeps its start.
int keepWithin(int value, int low, int high) { return high < low ? low : std::clamp(value, low, high); }

}  // namespace

QPoint dashboardPlacement(QPoint anchor, QSize menu, const std::vector<ScreenArea>& screens) {
    if (screens.empty()) return anchor;
    const ScreenArea* screen = &screens.front();
    long long best = std::numeric_limits<long long>::max();
    for (const ScreenArea& s : screens) {
        const long long d = distanceSquared(anchor, s.geometry);
        if (d < best) {
            best = d;
            screen = &s;
        }
    }
    const QRect area = screen->available.isValid() ? screen->available : screen->geometry;
    const bool topPanel = anchor.y() < screen->geometry.center().y();
    const int x = keepWithin(anchor.x(), area.left(), area.right() + 1 - menu.width());
    const int wanted = topPanel ? anchor.y() : anchor.y() - menu.height();
    const int y = keepWithin(wanted, area.top(), area.bottom() + 1 - menu.height());
    return {x, y};
}

}  // namespace corvella::panel
