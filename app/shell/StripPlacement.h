#pragma once
// Where the status strip sits on X11: at the top-right of the screen, below whatever the other
// docks and panels reserve there (EWMH _NET_WM_STRUT_PARTIAL), never placed from _NET_WORKAREA,
// which counts the strip's own band too: a strip placed from it would stay below a panel that has
// gone, or come back below the band it reserved itself. Pure.
#include <vector>

#include <QRect>
#include <QSize>

#include "platform/linux/X11Hints.h"

namespace corvella::strip {

// The strip of `size` on `screen`: its right edge at the screen's right edge or at the left of a
// band reserved at the right; its top at the screen's top or below the lowest band reserved at the
// top over the strip's own columns. Every band counts from the edge of `root` (the root window,
// all screens) over its own range, as EWMH says, so a panel on another screen, or over other
// columns, moves nothing. Where the bands leave no room the strip keeps to the screen's corner.
QRect stripPlacement(const QRect& screen, const QRect& root, const std::vector<platform::Strut>& others, QSize size);

}  // namespace corvella::strip
