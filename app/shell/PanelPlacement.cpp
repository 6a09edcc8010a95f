#include "app/shell/PanelPlacement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace corvella::panel {

namespace {

// Every sum and difference here is taken in 64 bits: the point comes from another process over
// the bus and may be any pair of 32-bit integers, and so may a screen's corners.
using Wide = std::int64_t;

// How far a point lies outside a rectangle, squared. Each axis is less than 2^32 apart, so each
// square fits in an unsigned 64-bit integer; their sum is held at the largest one.
std::uint64_t distanceSquared(QPoint p, const QRect& r) {
    const Wide x = p.x(), y = p.y();
    const auto dx = static_cast<std::uint64_t>(x < r.left() ? r.left() - x : x > r.right() ? x - r.right() : 0);
    const auto dy = static_cast<std::uint64_t>(y < r.top() ? r.top() - y : y > r.bottom() ? y - r.bottom() : 0);
    const std::uint64_t sx = dx * dx, sy = dy * dy;
    return sx > std::numeric_limits<std::uint64_t>::max() - sy ? std::numeric_limits<std::uint64_t>::max() : sx + sy;
}

// `value` moved into [low, high]; a range too small for the menu keeps its start.
Wide keepWithin(Wide value, Wide low, Wide high) { return high < low ? low : std::clamp(value, low, high); }

int toInt(Wide v) {
    return static_cast<int>(std::clamp<Wide>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

QPoint dashboardPlacement(QPoint anchor, QSize menu, const std::vector<ScreenArea>& screens) {
    if (screens.empty()) return anchor;
    const ScreenArea* screen = &screens.front();
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    for (const ScreenArea& s : screens) {
        const std::uint64_t d = distanceSquared(anchor, s.geometry);
        if (d < best) {
            best = d;
            screen = &s;
        }
    }
    const QRect area = screen->available.isValid() ? screen->available : screen->geometry;
    const bool topPanel = anchor.y() < screen->geometry.center().y();
    // A size below zero is no size.
    const Wide width = std::max(0, menu.width());
    const Wide height = std::max(0, menu.height());
    const Wide x = keepWithin(anchor.x(), area.left(), Wide{area.right()} + 1 - width);
    const Wide wanted = topPanel ? Wide{anchor.y()} : Wide{anchor.y()} - height;
    const Wide y = keepWithin(wanted, area.top(), Wide{area.bottom()} + 1 - height);
    return {toInt(x), toInt(y)};
}

QPoint activationPoint(QPoint given, std::optional<QPoint> pointer) {
    if (!pointer) return given;
    const Wide dx = Wide{given.x()} - pointer->x();
    const Wide dy = Wide{given.y()} - pointer->y();
    const Wide limit = kFarFromPointer;
    // Either axis alone decides first, so the squares below stay small.
    const bool far = dx > limit || dx < -limit || dy > limit || dy < -limit || dx * dx + dy * dy > limit * limit;
    return far ? *pointer : given;
}

}  // namespace corvella::panel
