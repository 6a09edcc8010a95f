#pragma once
// Where the dashboard opens when a desktop panel asks for it at a point (the StatusNotifierItem's
// Activate(x, y)): on the screen that holds the point, below it for a panel in the upper half of
// that screen and above it for one in the lower half, kept inside the screen's free area so it
// never covers the panel. Pure.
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

}  // namespace corvella::panel
