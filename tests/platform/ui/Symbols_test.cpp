/*
 * Checks symbol images by their size, alpha, colour and cache key, without stored reference
 * pictures. A shape comes from ui::symbol, and its alpha channel is the artwork; ui::tintedSymbol
 * then lays a colour over it at a given logical size and pixel ratio. ui::symbolRenders counts
 * drawings, which tells a cached answer from a new one. Those counts are compared only with
 * earlier readings, so images drawn by other tests do not matter.
 */
#include <gtest/gtest.h>

#include "platform/ui/Symbols.h"

using namespace corvella;

namespace {

const char* const kNames[] = {"thermometer.low",
                              "thermometer.medium",
                              "thermometer.high",
                              "thermometer.sun.fill",
                              "memorychip",
                              "internaldrive",
                              "internaldrive.fill",
                              "battery.0",
                              "battery.25",
                              "battery.50",
                              "battery.75",
                              "battery.100",
                              "battery.100.bolt",
                              "waveform.path.ecg",
                              "checkmark.circle.fill",
                              "cpu",
                              "arrow.up.arrow.down",
                              "chart.xyaxis.line"};

// Sums the alpha of every pixel, so a fully opaque one adds 255 and a soft edge adds less. A null
// image gives 0.
int coverage(const QImage& img) {
    int sum = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) sum += img.pixelColor(x, y).alpha();
    return sum;
}

}  // namespace

TEST(Symbols, EveryNameTheProgramUsesHasArtwork) {
    for (const char* name : kNames) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(ui::hasSymbol(name));
        const QImage img = ui::symbol(name, 11, ui::FontWeight::Medium);
        // Stops the whole test at the first null image, because the pixel reads below need a real
        // one.
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.width(), 13);
        EXPECT_EQ(img.height(), 13);
        // The bound equals eight fully opaque pixels out of 13 × 13 = 169, so a blank or nearly
        // blank canvas fails.
        EXPECT_GT(coverage(img), 255 * 8);  // something to see
        // The artwork sits inside its canvas: no corner is fully covered.
        EXPECT_LT(img.pixelColor(0, 0).alpha(), 255);
        EXPECT_LT(img.pixelColor(12, 12).alpha(), 255);
    }
}

TEST(Symbols, UnknownNamesAndBadSizesGiveNoImage) {
    EXPECT_FALSE(ui::hasSymbol("thermometer"));
    EXPECT_TRUE(ui::symbol("", 11, ui::FontWeight::Medium).isNull());
    EXPECT_TRUE(ui::symbol("Battery.100", 11, ui::FontWeight::Medium).isNull());
    EXPECT_TRUE(ui::symbol("battery.100", 0, ui::FontWeight::Medium).isNull());
    EXPECT_TRUE(ui::tintedSymbol(QImage(), ui::Rgba{1, 0, 0, 1}, QSizeF(13, 13)).isNull());
}

TEST(Symbols, SizeScaleWeightAndPixelRatio) {
    EXPECT_EQ(ui::symbol("memorychip", 22, ui::FontWeight::Medium).width(), 26);
    EXPECT_GT(ui::symbol("memorychip", 56, ui::FontWeight::Regular, ui::SymbolScale::Large).width(),
              ui::symbol("memorychip", 56, ui::FontWeight::Regular, ui::SymbolScale::Medium).width());
    // Ratio 2 doubles the real pixels, 13 to 26, while the logical size stays that of an 11-point
    // symbol.
    const QImage sharp = ui::symbol("memorychip", 11, ui::FontWeight::Medium, ui::SymbolScale::Medium, 2);
    EXPECT_EQ(sharp.width(), 26);
    EXPECT_DOUBLE_EQ(sharp.devicePixelRatio(), 2.0);
    // Stroke width cannot be read from an image, so the weights are compared by how much they
    // cover at the same size.
    EXPECT_GT(coverage(ui::symbol("waveform.path.ecg", 30, ui::FontWeight::Bold)),
              coverage(ui::symbol("waveform.path.ecg", 30, ui::FontWeight::Regular)));
}

TEST(Symbols, TintingKeepsTheColourOnlyWhereTheSymbolIsOpaque) {
    const QImage shape = ui::symbol("checkmark.circle.fill", 40, ui::FontWeight::Regular);
    const ui::Rgba red{1.0, 0.25, 0.25, 0.95};
    const QImage tinted = ui::tintedSymbol(shape, red, QSizeF(shape.width(), shape.height()));
    ASSERT_EQ(tinted.size(), shape.size());
    int opaque = 0;
    for (int y = 0; y < shape.height(); ++y) {
        for (int x = 0; x < shape.width(); ++x) {
            const int a = shape.pixelColor(x, y).alpha();
            const QColor c = tinted.pixelColor(x, y);
            // The two alphas multiply: 255 in the shape gives 0.95, 128 gives about 0.48. The
            // tolerance leaves room for 8-bit rounding, where one step is about 0.004.
            EXPECT_NEAR(c.alphaF(), 0.95 * a / 255.0, 0.01);
            // Colour is compared at full opacity only, since faint edge pixels may hold it too
            // coarsely in 8 bits.
            if (a == 255) {
                ++opaque;
                EXPECT_NEAR(c.redF(), 1.0, 0.01);
                EXPECT_NEAR(c.greenF(), 0.25, 0.01);
            }
        }
    }
    // Without this, a shape with no opaque pixel would pass because the colour checks never ran.
    EXPECT_GT(opaque, 100);
    // The tick is cut out of the disc: its middle is clear.
    EXPECT_EQ(tinted.pixelColor(shape.width() * 106 / 240, shape.height() * 157 / 240).alpha(), 0);
}

TEST(Symbols, ALookAskedForAgainComesFromTheCacheAndANewOneIsDrawn) {
    const ui::Rgba green{0.2, 0.8, 0.4, 1};
    const QImage battery = ui::symbol("battery.50", 15, ui::FontWeight::Medium, ui::SymbolScale::Medium, 2);
    const QImage first = ui::tintedSymbol(battery, green, QSizeF(18, 16), 2);
    // Read after both images exist, so the two repeated requests below must leave the counts as
    // they are.
    const ui::SymbolRenders before = ui::symbolRenders();
    // Copies of a QImage that share their data have the same cacheKey, so equality shows the
    // stored image came back, not a new one with equal pixels.
    EXPECT_EQ(ui::symbol("battery.50", 15, ui::FontWeight::Medium, ui::SymbolScale::Medium, 2).cacheKey(),
              battery.cacheKey());
    EXPECT_EQ(ui::tintedSymbol(battery, green, QSizeF(18, 16), 2).cacheKey(), first.cacheKey());
    EXPECT_EQ(ui::symbolRenders().symbols, before.symbols);
    EXPECT_EQ(ui::symbolRenders().tinted, before.tinted);

    struct Change {
        const char* what;
        ui::Rgba color;
        QSizeF size;
        double ratio;
    };
    // Each row differs from the first look in one property only, so a cache that ignored that
    // property would return the first image and fail.
    const Change changes[] = {
        {"colour", {0.9, 0.1, 0.1, 1}, {18, 16}, 2},
        {"alpha", {0.2, 0.8, 0.4, 0.5}, {18, 16}, 2},
        {"size", {0.2, 0.8, 0.4, 1}, {16, 16}, 2},
        {"pixel ratio", {0.2, 0.8, 0.4, 1}, {18, 16}, 1},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Read again for each row, because every earlier row has already added one drawing.
        const std::uint64_t tinted = ui::symbolRenders().tinted;
        const QImage other = ui::tintedSymbol(battery, c.color, c.size, c.ratio);
        EXPECT_NE(other.cacheKey(), first.cacheKey());
        EXPECT_EQ(ui::symbolRenders().tinted, tinted + 1);
        // Logical size times ratio gives the pixels: 18 × 16 at ratio 2 is 36 × 32, at ratio 1 it
        // is 18 × 16.
        EXPECT_EQ(other.size(), QSize(qRound(c.size.width() * c.ratio), qRound(c.size.height() * c.ratio)));
    }
}
