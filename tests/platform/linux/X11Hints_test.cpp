// What a dock's properties reserve: _NET_WM_STRUT_PARTIAL, else the older _NET_WM_STRUT.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/linux/X11Hints.h"

using corvella::platform::Strut;
using corvella::platform::strutFromCardinals;

TEST(StrutFromCardinals, ReadsThePartialFormElseTheWholeEdgeForm) {
    // The old form carries no ranges, so the expected whole-edge ends come from this size; ends
    // are inclusive, giving 1280 - 1 = 1279 across and 800 - 1 = 799 down.
    const QRect root(0, 0, 1280, 800);
    Strut panel;
    panel.top = 32;
    panel.topStartX = 0;
    panel.topEndX = 639;
    Strut wholeTop;  // _NET_WM_STRUT: every range the whole edge
    wholeTop.top = 29;
    wholeTop.leftStartY = wholeTop.rightStartY = 0;
    wholeTop.leftEndY = wholeTop.rightEndY = 799;
    wholeTop.topStartX = wholeTop.bottomStartX = 0;
    wholeTop.topEndX = wholeTop.bottomEndX = 1279;
    // Order is left, right, top, bottom, then a start and end pair for each edge in that order:
    // index 2 is the 32 pixel top band, indexes 8 and 9 its span 0 to 639.
    const std::vector<uint32_t> partial{0, 0, 32, 0, 0, 0, 0, 0, 0, 639, 0, 0};
    const std::vector<uint32_t> full{0, 0, 29, 0};
    // One past INT_MAX still fits the unsigned cardinal but not a signed 32-bit int, so the row
    // using it expects no strut rather than a wrapped negative band.
    const uint32_t huge = static_cast<uint32_t>(INT_MAX) + 1u;
    struct Row {
        const char* what;
        std::vector<uint32_t> partial;
        std::vector<uint32_t> full;
        // Empty when neither list yields a usable strut, which differs from a Strut of zeros.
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
