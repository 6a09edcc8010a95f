#include "app/shell/StripPlacement.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace corvella::strip {

namespace {
// Whether the inclusive ranges [a0, a1] and [b0, b1] share a pixel.
bool overlaps(int a0, int a1, int b0, int b1) { return a0 <= b1 && b0 <= a1; }

// Bands are at most INT_MAX deep; counted from the root's edges in 64 bits, then kept in range.
int edge(std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

UnlistedEdges unlistedEdges(const QRect& screen, const QRect& root, const std::vector<platform::Strut>& others,
                            const QRect& workArea, const QRect& own, const UnlistedEdges& before) {
    constexpr std::size_t kBandsKept = 8;
    UnlistedEdges found;
    found.seenBands = before.seenBands;
    // The lowest edge the listed bands over this screen's columns reserve at the top, and the
    // strip's own band's.
    int listed = screen.top();
    for (const platform::Strut& s : others) {
        if (s.top > 0 && overlaps(s.topStartX, s.topEndX, screen.left(), screen.right())) {
            listed = std::max(listed, edge(std::int64_t{root.top()} + s.top));
        }
    }
    const std::optional<int> ownEdge =
        own.isEmpty() ? std::nullopt : std::optional<int>(edge(std::int64_t{own.bottom()} + 1));
    const auto remember = [&found](int band) {
        auto& kept = found.seenBands;
        kept.erase(std::remove(kept.begin(), kept.end(), band), kept.end());
        kept.push_back(band);
        if (kept.size() > kBandsKept) kept.erase(kept.begin());
    };
    const auto rememberBands = [&] {
        if (listed > screen.top()) remember(listed);
        if (ownEdge) remember(*ownEdge);
    };
    if (workArea.isEmpty() || !workArea.intersects(screen)) {
        rememberBands();
        return found;
    }

    const int top = workArea.top();
    found.workTop = top;
    if (top > screen.top() && top <= screen.bottom()) {
        const bool seen = std::find(before.seenBands.begin(), before.seenBands.end(), top) != before.seenBands.end();
        if (top <= listed || top == ownEdge.value_or(std::numeric_limits<int>::min()) || seen ||
            before.workTop == top) {
            // Nothing new; an edge found before stays while the work area reaches down to it.
            if (before.top && *before.top <= top) found.top = before.top;
        } else {
            found.top = top;
        }
    }
    rememberBands();

    // The right: the leftmost column the listed bands over this screen's rows leave free. The
    // strip reserves nothing at the right edge, so nothing there is its own.
    const int right = workArea.right();
    if (right < screen.right() && right >= screen.left()) {
        int listedRight = screen.right();
        for (const platform::Strut& s : others) {
            if (s.right > 0 && overlaps(s.rightStartY, s.rightEndY, screen.top(), screen.bottom())) {
                listedRight = std::min(listedRight, edge(std::int64_t{root.right()} - s.right));
            }
        }
        if (right < listedRight) found.right = right;
    }
    return found;
}

QRect stripPlacement(const QRect& screen, const QRect& root, const std::vector<platform::Strut>& others, QSize size,
                     const UnlistedEdges& unlisted) {
    int right = screen.right();
    for (const platform::Strut& s : others) {
        if (s.right > 0 && overlaps(s.rightStartY, s.rightEndY, screen.top(), screen.bottom())) {
            right = std::min(right, root.right() - s.right);
        }
    }
    if (unlisted.right) right = std::min(right, *unlisted.right);
    int left = right - size.width() + 1;
    if (left < screen.left()) left = screen.left() + std::max(0, screen.width() - size.width());
    const int last = left + size.width() - 1;

    int top = screen.top();
    for (const platform::Strut& s : others) {
        if (s.top > 0 && overlaps(s.topStartX, s.topEndX, left, last)) top = std::max(top, root.top() + s.top);
    }
    if (unlisted.top) top = std::max(top, *unlisted.top);
    if (top + size.height() - 1 > screen.bottom()) top = screen.top();
    return QRect(QPoint(left, top), size);
}

}  // namespace corvella::strip
