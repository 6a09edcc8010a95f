/*
 * Settles the columns before the top, because only top bands over the strip's final columns push
 * it down.
 */
#include "app/shell/StripPlacement.h"

#include <algorithm>

namespace corvella::strip {

namespace {
// Whether the inclusive ranges [a0, a1] and [b0, b1] share a pixel.
bool overlaps(int a0, int a1, int b0, int b1) { return a0 <= b1 && b0 <= a1; }
}  // namespace

QRect stripPlacement(const QRect& screen, const QRect& root, const std::vector<platform::Strut>& others, QSize size) {
    int right = screen.right();
    for (const platform::Strut& s : others) {
        if (s.right > 0 && overlaps(s.rightStartY, s.rightEndY, screen.top(), screen.bottom())) {
            // Edges are inclusive: a root ending at column 1919 with 60 reserved leaves 1859 as
            // the last free one.
            right = std::min(right, root.right() - s.right);
        }
    }
    int left = right - size.width() + 1;
    // Too little room left of the band: back to the screen's right edge, or its left edge if the
    // strip is wider than the screen.
    if (left < screen.left()) left = screen.left() + std::max(0, screen.width() - size.width());
    const int last = left + size.width() - 1;

    int top = screen.top();
    for (const platform::Strut& s : others) {
        if (s.top > 0 && overlaps(s.topStartX, s.topEndX, left, last)) top = std::max(top, root.top() + s.top);
    }
    if (top + size.height() - 1 > screen.bottom()) top = screen.top();
    return QRect(QPoint(left, top), size);
}

}  // namespace corvella::strip
