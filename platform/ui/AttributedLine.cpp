/*
 * Lays out styled runs from left to right on a shared baseline, in two passes over the same runs.
 * The first adds up widths and finds the line's greatest ascent and descent; the second paints,
 * and needs those metrics for its backgrounds. Both advance by the same amounts, so the painted
 * line is as wide as the measured one.
 */
#include "platform/ui/AttributedLine.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>

#include "platform/ui/Colors.h"
#include "platform/ui/Fonts.h"

namespace corvella::ui {

namespace {

constexpr FontSpec kDefaultFont{FontFamily::System, 13, FontWeight::Regular};

QFont runFont(const AttributedRun& run) {
    QFont f = qfont(run.font.value_or(kDefaultFont));
    // Set on the font itself, so the advances measured with it include the kern.
    if (run.kern != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, run.kern);
    return f;
}

}  // namespace

LineMetrics measureLine(const AttributedString& line) {
    LineMetrics m;
    for (const auto& run : line.runs) {
        if (run.attachment) {
            const Attachment& a = *run.attachment;
            m.width += a.width;
            // With y = -3 and height 16 the image reaches 13 above the baseline and 3 below. One
            // wholly above it gives a negative descent, which the max drops.
            m.ascent = std::max(m.ascent, a.y + a.height);
            m.descent = std::max(m.descent, -a.y);
            continue;
        }
        const QFontMetricsF fm(runFont(run));
        m.width += fm.horizontalAdvance(QString::fromStdString(run.text));
        m.ascent = std::max(m.ascent, fm.ascent() + run.baselineOffset);
        m.descent = std::max(m.descent, fm.descent() - run.baselineOffset);
    }
    return m;
}

void drawLine(QPainter& p, const AttributedString& line, QPointF origin, const LineMetrics& metrics) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    double x = origin.x();
    const double baseline = origin.y();
    for (const auto& run : line.runs) {
        if (run.attachment) {
            const Attachment& a = *run.attachment;
            // y is flipped here: with the baseline at 20, y = -3 and height 16, the box runs from
            // 7 to 23. `a.x` shifts the image only, not the background or the advance.
            const QRectF box(x + a.x, baseline - (a.y + a.height), a.width, a.height);
            if (run.background) p.fillRect(QRectF(x, baseline - metrics.ascent, a.width, metrics.height()),
                                           toQColor(*run.background));
            if (!a.image.isNull()) p.drawImage(box, a.image);
            x += a.width;
            continue;
        }
        const QFont font = runFont(run);
        const QString text = QString::fromStdString(run.text);
        const double advance = QFontMetricsF(font).horizontalAdvance(text);
        if (run.background) {
            p.fillRect(QRectF(x, baseline - metrics.ascent, advance, metrics.height()), toQColor(*run.background));
        }
        p.setFont(font);
        p.setPen(toQColor(run.foreground.value_or(namedColor(NamedColor::Label))));
        p.drawText(QPointF(x, baseline - run.baselineOffset), text);
        x += advance;
    }
    p.restore();
}

}  // namespace corvella::ui
