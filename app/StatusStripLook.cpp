/*
 * Measures, paints and rasterises the status strip. One size calculation feeds the picture, and
 * the same painting routine fills it, working in points while the image carries the pixel ratio.
 */
#include "app/StatusStripLook.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/AttributedLine.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Theme.h"

namespace corvella {

namespace {

constexpr double kCornerRadius = 6;
}  // namespace

QSize statusStripSize(const ui::AttributedString& title) {
    // Rounded up so the text is never clipped: a title 100.3 wide needs 116.3 with both margins
    // and gets 117.
    const double width = title.empty() ? 0 : ui::measureLine(title).width;
    return QSize(static_cast<int>(std::ceil(width + 2 * kStatusStripMargin)), kStatusStripHeight);
}

void paintStatusStrip(QPainter& p, const ui::AttributedString& title, QSize size) {
    if (title.empty()) return;
    const ui::LineMetrics m = ui::measureLine(title);
    // The saved state keeps the antialiasing hint from reaching the text drawn after the bar.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
    p.fillPath(bar, ui::toQColor(ui::theme::stripBackground));
    p.restore();
    // Whole-pixel baseline keeps the text crisp.
    const double baseline = std::round((size.height() - m.height()) / 2 + m.ascent);
    ui::drawLine(p, title, QPointF(kStatusStripMargin, baseline), m);
}

QImage renderStatusStrip(const ui::AttributedString& title, double devicePixelRatio) {
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const QSize size = statusStripSize(title);
    QImage image(static_cast<int>(std::lround(size.width() * dpr)), static_cast<int>(std::lround(size.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    // Must precede the painter, which then maps points to pixels.
    image.setDevicePixelRatio(dpr);
    // A new QImage is uninitialised; the corners, and the whole picture for an empty title, are
    // never painted over.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintStatusStrip(p, title, size);
    p.end();
    return image;
}

}  // namespace corvella
