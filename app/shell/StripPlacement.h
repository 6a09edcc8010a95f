#pragma once
// Where the status strip sits on X11: at the top-right of the screen, below whatever the other
// docks and panels reserve there (EWMH _NET_WM_STRUT_PARTIAL) and whatever else the window
// manager's work area (_NET_WORKAREA) keeps free of, such as GNOME Shell's bar, which no window
// publishes. The work area counts the strip's own band too, so it is read only for what the bands
// do not explain: a strip placed from it alone would stay below a panel that has gone, or come
// back below the band it reserved itself. Pure.
#include <optional>
#include <vector>

#include <QRect>
#include <QSize>

#include "platform/linux/X11Hints.h"

namespace corvella::strip {

// What the work area reserves at the screen's top and right edges beyond every band a window
// publishes, in the server's pixels: the first row below such a reservation at the top, the last
// column left of one at the right; none where the work area says nothing more. With what the
// next look needs to tell a new reservation from a window manager that has not yet caught up.
struct UnlistedEdges {
    std::optional<int> top;
    std::optional<int> right;
    // What the next look needs, for a window manager takes a moment to withdraw a band from its
    // work area after the window has gone or the strip has moved: the work area's top edge at
    // this look, and the lower edges of the bands seen at the top lately (the other docks' and
    // the strip's own, the latest last, a few at most). A work area that still ends at one of
    // those tells nothing new.
    std::optional<int> workTop;
    std::vector<int> seenBands;
    bool operator==(const UnlistedEdges&) const = default;
};

// The unlisted edges as the work area `workArea` (empty where the window manager publishes none)
// shows them now, beside the other docks' bands and the strip's own band `own` (the strip's
// rectangle when it reserved it; empty while it reserves nothing), given what the look `before`
// found. The top edge tells of something unlisted only when no band explains it: not the listed
// bands now, not the strip's own band (which cannot tell whether something unlisted lies above
// it), not a band seen lately and not yet withdrawn, and not an edge unchanged since the look
// before; then what was found before stays, as long as the work area reaches down to it.
UnlistedEdges unlistedEdges(const QRect& screen, const QRect& root, const std::vector<platform::Strut>& others,
                            const QRect& workArea, const QRect& own, const UnlistedEdges& before);

// The strip of `size` on `screen`: its right edge at the screen's right edge or at the left of a
// band reserved at the right; its top at the screen's top or below the lowest band reserved at the
// top over the strip's own columns. Every band counts from the edge of `root` (the root window,
// all screens) over its own range, as EWMH says, so a panel on another screen, or over other
// columns, moves nothing. The `unlisted` edges hold it further in. Where the bands leave no room
// the strip keeps to the screen's corner.
QRect stripPlacement(const QRect& screen, const QRect& root, const std::vector<platform::Strut>& others, QSize size,
                     const UnlistedEdges& unlisted = {});

}  // namespace corvella::strip
