// Where a window's frame goes to be centred on the free area.
#include <gtest/gtest.h>

#include "platform/ui/WindowPlacement.h"

using corvella::ui::centredFramePosition;

TEST(WindowPlacement, CentresTheFrameTitleBarIncluded) {
    const QRect area(0, 56, 1280, 744);  // below a 32-pixel bar and a 24-pixel strip
    struct Row {
        const char* what;
        QSize client;
        QMargins frame;
        QPoint expected;
    } rows[] = {
        {"a 37-pixel title bar", {290, 290}, {0, 37, 0, 0}, {495, 264}},
        {"borders all round", {720, 615}, {3, 30, 3, 3}, {277, 104}},
        {"no frame", {290, 290}, {}, {495, 283}},
        {"taller than the area: its top", {290, 900}, {0, 37, 0, 0}, {495, 56}},
        {"wider than the area: its left", {1400, 290}, {}, {0, 283}},
    };
    for (const Row& row : rows) EXPECT_EQ(centredFramePosition(area, row.client, row.frame), row.expected) << row.what;
}
