#pragma once
// Where the dashboard opens when a desktop panel asks for it at a point (the StatusNotifierItem's
// Activate(x, y)): on the screen that holds the point, below it for a panel in the upper half of
// that screen and above it for one in the lower half, kept inside the screen's free area so it
// never covers the panel. Pure.
#include <optional>
#include <vector>

#include <QPoint>
#include <QRect>
#include <QSize>

namespace corvella::panel {

struct ScreenArea {
    QRect geometry;   // the whole screen, panels included
    QRect available;  // what panels leave free
};

// The dashboard's top-left corner for a menu of `menu` size asked for at `anchor`. A point on no
// screen counts for the nearest one; without screens the corner is the point itself.
QPoint dashboardPlacement(QPoint anchor, QSize menu, const std::vector<ScreenArea>& screens);

// How far, in pixels, the point a panel gives may lie from the pointer and still be the item's:
// more than any panel's icon and its padding.
inline constexpr int kFarFromPointer = 96;

// The point to open the dashboard at when a panel activates the item at `given` while the
// pointer is at `pointer` (known on X11 only). Some panels give a point that is not the item's
// (MATE's gives the left edge of the screen below the panel for an item at the right): a point
// farther than kFarFromPointer from the pointer is not where the user clicked, and the pointer is.
QPoint activationPoint(QPoint given, std::optional<QPoint> pointer);

}  // namespace corvella::panel
