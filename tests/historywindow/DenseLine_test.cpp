#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <QImage>
#include <QPainter>

#include "historywindow/DenseLine.h"

using namespace corvella;

namespace {

// The chart's pen: 1.5 pixels, flat ends, bevelled joins, an opaque colour.
const QPen kPen(QColor(15, 186, 130), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::BevelJoin);

// `points` drawn on a transparent picture of `size` at `ratio`, by drawDenseLine or by Qt's own
// stroke of the same polyline.
QImage drawn(const std::vector<QPointF>& points, bool dense, double ratio = 1, QSize size = QSize(80, 60),
             QRectF exposed = QRectF(0, 0, 80, 60), const QPen& pen = kPen) {
    QImage image(static_cast<int>(size.width() * ratio), static_cast<int>(size.height() * ratio),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(pen);
    if (dense) {
        historyview::drawDenseLine(p, points, exposed);
    } else {
        p.drawPolyline(points.data(), static_cast<int>(points.size()));
    }
    return image;
}

struct Difference {
    int most = 0;         // the largest difference of one pixel's alpha (0–255)
    double inkRatio = 1;  // the summed alpha of `a` over that of `b`
};

Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    double inkA = 0, inkB = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const int alphaA = qAlpha(a.pixel(x, y)), alphaB = qAlpha(b.pixel(x, y));
            d.most = std::max(d.most, std::abs(alphaA - alphaB));
            inkA += alphaA;
            inkB += alphaB;
        }
    }
    d.inkRatio = inkB > 0 ? inkA / inkB : (inkA > 0 ? 2 : 1);
    return d;
}

// Points at pixel-column centres, as the chart's layout places them: each column's values in order.
std::vector<QPointF> columns(double left, const std::vector<std::vector<double>>& values) {
    std::vector<QPointF> points;
    for (std::size_t c = 0; c < values.size(); ++c) {
        for (double y : values[c]) points.emplace_back(left + static_cast<double>(c) + 0.5, y);
    }
    return points;
}

}  // namespace

// The line looks as Qt's stroke of it does, on screens of one, one and a half and two device pixels
// to a point: every pixel's coverage within an eighth, the ink in all within one percent, a covered
// pixel the pen's colour.
TEST(DenseLine, PaintsWhatOneStrokeOfTheLinePaints) {
    std::vector<std::vector<double>> wave, noise, spikes, reversals;
    for (int c = 0; c < 70; ++c) {
        const double v = 30 + 20 * std::sin(c / 6.0);
        wave.push_back({v, v + 0.7});
        noise.push_back({30 + 17 * std::sin(c * 2.1), 30 + 9 * std::cos(c * 1.3), 30 + 20 * std::sin(c * 0.7)});
        spikes.push_back({c % 9 == 4 ? 6.0 : 50.0});
        reversals.push_back({30, 22, 41, 33});
    }
    const struct Case {
        const char* name;
        std::vector<QPointF> points;
    } cases[] = {
        {"flat through pixel centres", {{5.5, 30.5}, {70.5, 30.5}}},
        {"flat on a pixel edge", {{5.5, 30}, {70.5, 30}}},
        {"a day's wave, two values a column", columns(5, wave)},
        {"noisy values, three a column", columns(5, noise)},
        {"lone spikes", columns(5, spikes)},
        {"least and greatest in every column", columns(5, reversals)},
        {"a cliff", {{5.5, 50}, {30.5, 50}, {30.5, 8}, {31.5, 8}, {70.5, 9}}},
        {"sparse points", {{5.5, 40}, {9.2, 12}, {17.9, 44.6}, {31.3, 20.1}, {52.7, 33.3}, {74.1, 10}}},
        {"steep and shallow slopes", {{5.5, 55}, {12.5, 5}, {60.5, 20}, {62, 58}}},
    };
    for (const Case& c : cases) {
        for (double ratio : {1.0, 1.5, 2.0}) {
            const QImage ours = drawn(c.points, true, ratio), qt = drawn(c.points, false, ratio);
            const Difference d = compare(ours, qt);
            EXPECT_LE(d.most, 32) << c.name << " at " << ratio;
            EXPECT_NEAR(d.inkRatio, 1, 0.01) << c.name << " at " << ratio;
        }
    }
    const QImage flat = drawn(cases[0].points, true);
    EXPECT_EQ(flat.pixel(40, 30), kPen.color().rgba()) << "a covered pixel is the pen's colour";
}

// Only what is exposed is painted, and a pen it does not reproduce is left to Qt: its stroke's stroke exactly.
TEST(DenseLine, PaintsOnlyTheExposedPartAndLeavesOtherPensToQt) {
    std::vector<std::vector<double>> noise;
    noise.reserve(70);
    for (int c = 0; c < 70; ++c) noise.push_back({30 + 17 * std::sin(c * 2.1), 30 + 20 * std::sin(c * 0.7)});
    const std::vector<QPointF> points = columns(5, noise);
    const QImage part = drawn(points, true, 1, QSize(80, 60), QRectF(20, 0, 10, 60));
    const QImage whole = drawn(points, true);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            const bool inside = x >= 20 && x < 30;
            EXPECT_EQ(part.pixel(x, y), inside ? whole.pixel(x, y) : 0u) << x << "," << y;
        }
    }
    for (Qt::PenJoinStyle join : {Qt::RoundJoin, Qt::MiterJoin}) {
        QPen pen = kPen;
        pen.setJoinStyle(join);
        EXPECT_EQ(drawn(points, true, 1, QSize(80, 60), QRectF(0, 0, 80, 60), pen),
                  drawn(points, false, 1, QSize(80, 60), QRectF(0, 0, 80, 60), pen));
    }
}
