/*
 * Sizes and paints the strip as a rounded bar with one line of text on it, on a given painter or
 * into a new image. statusStripSize() and paintStatusStrip() share the same margin and
 * measurement, so the size from the first fits what the second draws.
 */
#include "platform/ui/StatusStripLook.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/AttributedLine.h"

namespace corvella::ui {

namespace {
const QColor kBackground(22, 22, 24, 224);
constexpr double kCornerRadius = 6;
}  // namespace

QSize statusStripSize(const AttributedString& title) {
    // An empty title still gets a strip two margins wide, which paintStatusStrip() leaves
    // untouched.
    const double width = title.empty() ? 0 : measureLine(title).width;
    return QSize(static_cast<int>(std::ceil(width + 2 * kStatusStripMargin)), kStatusStripHeight);
}

void paintStatusStrip(QPainter& p, const AttributedString& title, QSize size) {
    if (title.empty()) return;
    const LineMetrics m = measureLine(title);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
    p.fillPath(bar, kBackground);
    p.restore();
    // Whole-pixel baseline keeps the text crisp.
    const double baseline = std::round((size.height() - m.height()) / 2 + m.ascent);
    // In a strip 24 high, a line of height 17 and ascent 13 gives 3.5 + 13 = 16.5, rounded to 17.
    drawLine(p, title, QPointF(kStatusStripMargin, baseline), m);
}

QImage renderStatusStrip(const AttributedString& title, double devicePixelRatio) {
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const QSize size = statusStripSize(title);
    QImage image(static_cast<int>(std::lround(size.width() * dpr)), static_cast<int>(std::lround(size.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that it draws in points.
    image.setDevicePixelRatio(dpr);
    // A new QImage's pixels are uninitialised.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintStatusStrip(p, title, size);
    p.end();
    return image;
}

}  // namespace corvella::ui
