#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainter>

#include "platform/ui/FlippedPainter.h"
#include "platform/ui/Fonts.h"
#include "support/ScreenKit.h"

using namespace corvella;
using ui::PaintOp;

namespace {

constexpr ui::Rgba kRed{1, 0, 0, 1};
constexpr ui::Rgba kWhite{1, 1, 1, 1};

QImage canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

bool opaque(const QColor& c) { return c.alpha() > 200; }

}  // namespace

// y grows upward from the lower-left corner: a rectangle given by its lower-left corner lands at
// the bottom of the picture, and a line along y = 0 shows only its upper half.
TEST(FlippedPainter, ShapesAreDrawnFromTheLowerLeftCorner) {
    QImage image = canvas(QSize(100, 40));
    {
        QPainter p(&image);
        ui::QtFlippedPainter fp(p, QSizeF(100, 40));
        fp.fillRect(QRectF(10, 5, 20, 10), kRed);
        fp.strokeLine(QPointF(40, 0), QPointF(90, 0), kWhite, 2);
    }
    EXPECT_TRUE(testkit::colorNear(testkit::pixelAtFlipped(image, QPointF(15, 7)), kRed));
    EXPECT_TRUE(testkit::colorNear(testkit::pixelAtFlipped(image, QPointF(29.5, 14.5)), kRed));
    EXPECT_EQ(testkit::pixelAtFlipped(image, QPointF(15, 16)).alpha(), 0);
    EXPECT_EQ(testkit::pixelAtFlipped(image, QPointF(15, 4)).alpha(), 0);
    EXPECT_TRUE(opaque(image.pixelColor(60, 39)));  // the line's upper half: the picture's last row
    EXPECT_EQ(image.pixelColor(60, 37).alpha(), 0);
}

// Text sits on the lower-left corner of its line box: nothing of it is drawn below the point,
// and its ink reaches up to the font's ascent; both backends measure the same box.
TEST(FlippedPainter, TextStandsOnTheLowerLeftCornerOfItsLineBox) {
    const ui::FontSpec font{ui::FontFamily::System, 20, ui::FontWeight::Bold};
    const std::string text = "Hg";
    QImage image = canvas(QSize(120, 60));
    {
        QPainter p(&image);
        ui::QtFlippedPainter fp(p, QSizeF(120, 60));
        fp.drawText(text, QPointF(10, 12), font, kWhite);
    }
    const QFontMetricsF m(ui::qfont(font));
    int lowest = image.height(), highest = -1;  // inked rows, in y-up points
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0) {
                const int up = image.height() - 1 - y;
                lowest = std::min(lowest, up);
                highest = std::max(highest, up);
            }
    ASSERT_NE(highest, -1);
    EXPECT_GE(lowest, 12 - 1) << "nothing below the point";
    EXPECT_LE(lowest, 12 + m.descent()) << "the descender of g reaches down towards the point";
    EXPECT_LE(highest, 12 + m.ascent() + m.descent() + 1);
    EXPECT_GE(highest, 12 + m.descent() + m.capHeight() - 2) << "H stands on the baseline";

    ui::RecordingPainter rec(QSizeF(120, 60));
    rec.drawText(text, QPointF(10, 12), font, kWhite);
    const PaintOp* op = rec.findText(text);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->rect.topLeft(), QPointF(10, 12));
    EXPECT_DOUBLE_EQ(op->rect.width(), m.horizontalAdvance("Hg"));
    EXPECT_DOUBLE_EQ(op->rect.height(), m.ascent() + m.descent());
    EXPECT_EQ(op->font, font);
    EXPECT_EQ(op->color, kWhite);
}

TEST(FlippedPainter, TheRecordingKeepsEveryOperationInOrder) {
    ui::RecordingPainter rec(QSizeF(330, 76));
    rec.fillOval(QRectF(14, 50, 6, 6), kRed);
    rec.fillRoundedRect(QRectF(14, 10, 100, 6), 3, 3, kWhite);
    rec.strokeRoundedRect(QRectF(0, 0, 50, 20), 6, 6, kRed, 0.5);
    rec.drawImage(QImage(), QRectF(1, 2, 3, 4), "bolt.fill");
    ui::FlippedPainter& painter = rec;
    painter.strokeLine(QPointF(14, 0), QPointF(316, 0), kWhite);  // the default width of 1
    ASSERT_EQ(rec.ops().size(), 5u);
    EXPECT_EQ(rec.ops()[0].kind, PaintOp::Kind::FillOval);
    EXPECT_EQ(rec.ops()[1].radius, 3);
    EXPECT_EQ(rec.ops()[2].lineWidth, 0.5);
    EXPECT_EQ(rec.ops()[3].text, "bolt.fill");
    EXPECT_EQ(rec.ofKind(PaintOp::Kind::Line).at(0).to, QPointF(316, 0));
    EXPECT_EQ(rec.ofKind(PaintOp::Kind::Line).at(0).lineWidth, 1);
    EXPECT_EQ(rec.bounds(), QRectF(0, 0, 330, 76));
}
