/*
 * Measures a title, paints the strip for it and renders the same strip into an image, with the
 * layout in points throughout. Painting takes the size as given, so a caller gets it from the
 * measuring function first, as the rendering does. Nothing is kept between calls.
 */
#include "app/shell/StatusStripLook.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/AttributedLine.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Symbols.h"
#include "platform/ui/Theme.h"

namespace corvella {

namespace {

constexpr double kCornerRadius = 6;
}  // namespace

QSize statusStripSize(const ui::AttributedString& title) {
    const double width = title.empty() ? kStatusStripMarkSize : ui::measureLine(title).width;
    // Rounded up so the right margin never shrinks: a title 40.3 wide gives 56.3, so 57.
    return QSize(static_cast<int>(std::ceil(width + 2 * kStatusStripMargin)), kStatusStripHeight);
}

void paintStatusStrip(QPainter& p, const ui::AttributedString& title, QSize size) {
    // The restore below ends antialiasing before the mark or title is drawn.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), kCornerRadius, kCornerRadius);
    p.fillPath(bar, ui::toQColor(ui::theme::stripBackground));
    p.restore();
    if (title.empty()) {
        // The tray's mark: the pulse symbol, at the size it has beside 13-point text.
        const double dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
        const QSizeF box(kStatusStripMarkSize, kStatusStripMarkSize);
        const QImage mark =
            ui::tintedSymbol(ui::symbol("waveform.path.ecg", 13, ui::FontWeight::Bold, ui::SymbolScale::Medium, dpr),
                             ui::theme::markGreen, box, dpr);
        p.drawImage(QRectF(QPointF(kStatusStripMargin, (size.height() - box.height()) / 2), box), mark);
        return;
    }
    const ui::LineMetrics m = ui::measureLine(title);
    // Whole-pixel baseline keeps the text crisp.
    const double baseline = std::round((size.height() - m.height()) / 2 + m.ascent);
    ui::drawLine(p, title, QPointF(kStatusStripMargin, baseline), m);
}

QImage renderStatusStrip(const ui::AttributedString& title, double devicePixelRatio) {
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const QSize size = statusStripSize(title);
    // Pixels here: 57 by 24 points at ratio 1.5 become 86 by 36.
    QImage image(static_cast<int>(std::lround(size.width() * dpr)), static_cast<int>(std::lround(size.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    // A new QImage holds uninitialised pixels, which would show outside the rounded corners.
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintStatusStrip(p, title, size);
    p.end();
    return image;
}

}  // namespace corvella
