// A line's runs measured and drawn: tabular digits, and a run kept as wide as another text.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include "platform/ui/AttributedLine.h"
#include "platform/ui/Fonts.h"
#include "support/ScreenKit.h"

using namespace corvella;

namespace {

ui::AttributedString line(const std::string& text, bool tabular, const std::string& widthOf = {}) {
    ui::AttributedRun run;
    run.text = text;
    run.font = ui::FontSpec{ui::FontFamily::Monospaced, 11, ui::FontWeight::Semibold};
    run.foreground = ui::Rgba{1, 1, 1, 1};
    run.kern = 0.15;
    run.tabularDigits = tabular;
    run.widthOf = widthOf;
    ui::AttributedString s;
    s.append(run);
    return s;
}

// The rightmost column with ink.
int inkRight(const ui::AttributedString& s) {
    const ui::LineMetrics m = ui::measureLine(s);
    QImage img(200, 30, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    ui::drawLine(p, s, QPointF(0, 20), m);
    p.end();
    for (int x = img.width() - 1; x >= 0; --x) {
        for (int y = 0; y < img.height(); ++y) {
            if (qAlpha(img.pixel(x, y)) > 60) return x;
        }
    }
    return -1;
}

// The value font pinned to a family whose digits differ in width, as some desktops' fonts do.
class ProportionalDigits : public ::testing::Test {
protected:
    void SetUp() override {
        ui::pinFontFamilies(testkit::kPinnedSansFamily, "Noto Serif CJK JP");
        const QFontMetricsF fm(ui::qfont({ui::FontFamily::Monospaced, 11, ui::FontWeight::Semibold}));
        if (fm.horizontalAdvance(QLatin1Char('1')) == fm.horizontalAdvance(QLatin1Char('0'))) {
            GTEST_SKIP() << "needs a font whose digits differ in width (fonts-noto-cjk)";
        }
    }
    void TearDown() override { testkit::pinScreenEnvironment(); }
};

}  // namespace

TEST_F(ProportionalDigits, TabularDigitsGiveEveryNumberOfOneLengthOneWidth) {
    const auto width = [](const std::string& text, bool tabular) { return ui::measureLine(line(text, tabular)).width; };
    EXPECT_NE(width("11%", false), width("88%", false)) << "the font's own digits";
    for (const char* text : {"11%", "47%", "88%", "00%"})
        EXPECT_DOUBLE_EQ(width(text, true), width("10%", true)) << text;
    // Drawn where measured: the last digit stands in the same cell whatever comes before it.
    EXPECT_EQ(inkRight(line("111", true)), inkRight(line("001", true)));
    EXPECT_NE(inkRight(line("111", false)), inkRight(line("001", false)));
}

TEST(AttributedLine, ARunIsAsWideAsItsWidthTextAndItsBackgroundAsItsOwn) {
    testkit::pinScreenEnvironment();
    const double own = ui::measureLine(line("3h", true)).width;
    const double reserved = ui::measureLine(line("3h", true, "3h 00m")).width;
    EXPECT_DOUBLE_EQ(reserved, ui::measureLine(line("3h 00m", true)).width);
    EXPECT_DOUBLE_EQ(ui::measureLine(line("3h 00m", true, "3h")).width, reserved) << "never narrower than its text";
    EXPECT_LT(own, reserved);

    // The text starts where the width does; a critical background covers the text, not the room.
    ui::AttributedString critical = line("3h", true, "3h 00m");
    critical.runs[0].background = ui::Rgba{1, 0, 0, 1};
    const ui::LineMetrics m = ui::measureLine(critical);
    QImage img(200, 30, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    ui::drawLine(p, critical, QPointF(10, 20), m);
    p.end();
    EXPECT_EQ(QColor(img.pixel(12, 20 - static_cast<int>(m.ascent) + 1)).red(), 255);
    EXPECT_EQ(qAlpha(img.pixel(static_cast<int>(10 + reserved) - 2, 20 - static_cast<int>(m.ascent) + 1)), 0);
    EXPECT_EQ(inkRight(line("3h", true, "3h 00m")), inkRight(line("3h", true)));
}
