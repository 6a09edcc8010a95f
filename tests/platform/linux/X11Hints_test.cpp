// What a dock's properties reserve: _NET_WM_STRUT_PARTIAL, else the older _NET_WM_STRUT.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/X11Hints.h"

using corvella::platform::Strut;
using corvella::platform::strutFromCardinals;

// Both property forms go in as raw lists, and which one is used turns on their length: twelve
// values for the partial form, four for the old one. A list of another length counts as absent, so
// it falls through to the next form or to nothing.
TEST(StrutFromCardinals, ReadsThePartialFormElseTheWholeEdgeForm) {
    const QRect root(0, 0, 1280, 800);
    Strut panel;
    panel.top = 32;
    panel.topStartX = 0;
    panel.topEndX = 639;
    Strut wholeTop;  // _NET_WM_STRUT: every range the whole edge
    wholeTop.top = 29;
    wholeTop.leftStartY = wholeTop.rightStartY = 0;
    // Range ends are inclusive, so an 800-pixel height ends at 799 and a 1280-pixel width at 1279.
    wholeTop.leftEndY = wholeTop.rightEndY = 799;
    wholeTop.topStartX = wholeTop.bottomStartX = 0;
    wholeTop.topEndX = wholeTop.bottomEndX = 1279;
    // The order is left, right, top, bottom, then a start and end for each edge: index 2 is the
    // top band, 8 and 9 its x range.
    const std::vector<uint32_t> partial{0, 0, 32, 0, 0, 0, 0, 0, 0, 639, 0, 0};
    const std::vector<uint32_t> full{0, 0, 29, 0};
    // The cast comes before the addition because INT_MAX + 1 would overflow as a signed int.
    const uint32_t huge = static_cast<uint32_t>(INT_MAX) + 1u;
    struct Row {
        const char* what;
        std::vector<uint32_t> partial;
        std::vector<uint32_t> full;
        std::optional<Strut> expected;
    } rows[] = {
        {"the partial form", partial, {}, panel},
        {"the partial form wins over the old one", partial, full, panel},
        {"the old form alone", {}, full, wholeTop},
        {"a partial form of the wrong length, the old one", {0, 0, 32}, full, wholeTop},
        {"neither", {}, {}, std::nullopt},
        {"a wrong length alone", {0, 0, 32, 0, 0}, {0, 0}, std::nullopt},
        {"a band beyond any screen", {0, 0, huge, 0, 0, 0, 0, 0, 0, 639, 0, 0}, {}, std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(strutFromCardinals(row.partial, row.full, root), row.expected) << row.what;
}

TEST(WorkAreaFromCardinals, TakesTheCurrentDesktopsRectangle) {
    using corvella::platform::workAreaFromCardinals;
    // Four values per desktop, x, y, width, height, so desktop 1 starts at index 4.
    const std::vector<uint32_t> two{0, 32, 1280, 768, 0, 0, 1280, 800};
    const uint32_t huge = static_cast<uint32_t>(INT_MAX) + 1u;
    struct Row {
        const char* what;
        std::vector<uint32_t> areas;
        // An index needs a bounds check that cannot wrap: in 32 bits, 0xFFFFFFFF * 4 + 4 is 0,
        // which would pass as within the list.
        std::optional<uint32_t> current;
        // A null QRect stands for no usable area. QRect keeps its right edge as x + width - 1, so
        // INT_MAX with width 2 overflows though each value fits.
        QRect expected;
    } rows[] = {
        {"the first desktop", two, 0u, QRect(0, 32, 1280, 768)},
        {"the second desktop", two, 1u, QRect(0, 0, 1280, 800)},
        {"no current desktop: the first", two, std::nullopt, QRect(0, 32, 1280, 768)},
        {"a desktop beyond the list: the first", two, 7u, QRect(0, 32, 1280, 768)},
        {"the last desktop index there is", two, 0xFFFFFFFFu, QRect(0, 32, 1280, 768)},
        {"too short", {0, 32, 1280}, 0u, QRect()},
        {"empty", {}, 0u, QRect()},
        {"no width", {0, 32, 0, 768}, 0u, QRect()},
        {"beyond a signed int", {huge, 0, 10, 10}, 0u, QRect()},
        {"a far corner beyond a signed int", {INT_MAX, 0, 2, 10}, 0u, QRect()},
    };
    for (const Row& row : rows) EXPECT_EQ(workAreaFromCardinals(row.areas, row.current), row.expected) << row.what;
}
