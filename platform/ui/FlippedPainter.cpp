/*
 * Draws y-up shapes, text and images through a QPainter, or records the same calls as a list of
 * operations. On the QPainter side, toDevice() converts coordinates just before they reach Qt, so
 * the code above that step stays in y-up points. An operation that draws saves the painter, sets
 * what it needs and restores it; level and upright lines leave that to fillRect(). Both painters
 * measure text with measureTextLine(), so a recorded text box has the size of the drawn one.
 */
#include "platform/ui/FlippedPainter.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "platform/ui/Colors.h"
#include "platform/ui/Fonts.h"

namespace corvella::ui {

namespace {

// Flat caps end a stroke exactly at its end points, and mitred joins keep rectangle corners
// square. strokeLine() relies on the flat caps: with others, its filled band would not match the
// stroked line.
QPen penFor(const Rgba& color, double lineWidth) {
    QPen pen(toQColor(color));
    pen.setWidthF(lineWidth);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

}  // namespace

// The width is the advance, not the extent of the ink. An empty text has width 0 but still the
// font's full height.
QSizeF measureTextLine(const std::string& text, const FontSpec& font) {
    const QFontMetricsF m(qfont(font));
    return QSizeF(m.horizontalAdvance(QString::fromStdString(text)), m.ascent() + m.descent());
}

// --- QPainter backend ------------------------------------------------------------------------

QtFlippedPainter::QtFlippedPainter(QPainter& painter, QSizeF size) : p_(painter), size_(size) {}

// The y-up lower-left corner becomes Qt's top-left one, so the height is subtracted too: in a view
// 100 tall, a rectangle at y 10 with height 20 starts at 100 - 10 - 20 = 70.
QRectF QtFlippedPainter::toDevice(const QRectF& r) const {
    return QRectF(r.x(), size_.height() - r.y() - r.height(), r.width(), r.height());
}

QPointF QtFlippedPainter::toDevice(QPointF pt) const { return QPointF(pt.x(), size_.height() - pt.y()); }

void QtFlippedPainter::fillRect(const QRectF& rect, const Rgba& color) {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    p_.fillRect(toDevice(rect), toQColor(color));
    p_.restore();
}

void QtFlippedPainter::strokeRect(const QRectF& rect, const Rgba& color, double lineWidth) {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    p_.setPen(penFor(color, lineWidth));
    p_.setBrush(Qt::NoBrush);
    p_.drawRect(toDevice(rect));
    p_.restore();
}

void QtFlippedPainter::fillOval(const QRectF& rect, const Rgba& color) {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    p_.setPen(Qt::NoPen);
    p_.setBrush(toQColor(color));
    p_.drawEllipse(toDevice(rect));
    p_.restore();
}

void QtFlippedPainter::strokeOval(const QRectF& rect, const Rgba& color, double lineWidth) {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    p_.setPen(penFor(color, lineWidth));
    p_.setBrush(Qt::NoBrush);
    p_.drawEllipse(toDevice(rect));
    p_.restore();
}

void QtFlippedPainter::fillRoundedRect(const QRectF& rect, double xRadius, double yRadius, const Rgba& color) {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(toDevice(rect), xRadius, yRadius);
    p_.fillPath(path, toQColor(color));
    p_.restore();
}

void QtFlippedPainter::strokeRoundedRect(const QRectF& rect, double xRadius, double yRadius, const Rgba& color,
                                         double lineWidth) {
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(toDevice(rect), xRadius, yRadius);
    p_.strokePath(path, penFor(color, lineWidth));
    p_.restore();
}

void QtFlippedPainter::strokeLine(QPointF from, QPointF to, const Rgba& color, double lineWidth) {
    // A level or upright line with flat caps covers exactly a rectangle; filling it is the same
    // picture and much cheaper than stroking.
    if (from.y() == to.y() || from.x() == to.x()) {
        // The band stays in y-up points because fillRect() converts it. From (8, 10) to (2, 10)
        // with width 2 it is x 2, y 9, 6 wide and 2 high, the same as in the other direction. Two
        // equal points give a band of zero width.
        const double half = lineWidth / 2;
        const QRectF band =
            from.y() == to.y()
                ? QRectF(std::min(from.x(), to.x()), from.y() - half, std::abs(to.x() - from.x()), lineWidth)
                : QRectF(from.x() - half, std::min(from.y(), to.y()), lineWidth, std::abs(to.y() - from.y()));
        fillRect(band, color);
        return;
    }
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    p_.setPen(penFor(color, lineWidth));
    p_.drawLine(toDevice(from), toDevice(to));
    p_.restore();
}

// QPainter places text by its baseline, while `at` is the bottom of the line box. In a view 100
// tall, with `at.y()` 10 and a descent of 3, the baseline is 13 y up, which is 87 for Qt.
void QtFlippedPainter::drawText(const std::string& text, QPointF at, const FontSpec& font, const Rgba& color) {
    const QFont f = qfont(font);
    const QFontMetricsF m(f);
    p_.save();
    p_.setRenderHint(QPainter::Antialiasing);
    p_.setRenderHint(QPainter::TextAntialiasing);
    p_.setFont(f);
    p_.setPen(toQColor(color));
    // The line box's bottom is at `at`; the baseline sits the descent above it.
    const QPointF baseline = toDevice(QPointF(at.x(), at.y() + m.descent()));
    p_.drawText(baseline, QString::fromStdString(text));
    p_.restore();
}

QSizeF QtFlippedPainter::measureText(const std::string& text, const FontSpec& font) const {
    return measureTextLine(text, font);
}

namespace {
std::uint64_t scalings = 0;
}  // namespace

std::uint64_t imageScalings() { return scalings; }

void QtFlippedPainter::drawImage(const QImage& image, const QRectF& rect, const std::string&) {
    if (image.isNull()) return;
    const double dpr = devicePixelRatio();
    // Compares the target in device pixels with the image's own pixels: a rectangle 16 points wide
    // at ratio 2 matches an image 32 pixels wide. A scale set on the QPainter itself is not taken
    // into account.
    if (std::lround(rect.width() * dpr) != image.width() || std::lround(rect.height() * dpr) != image.height())
        ++scalings;
    p_.save();
    p_.setRenderHint(QPainter::SmoothPixmapTransform);
    p_.drawImage(toDevice(rect), image);
    p_.restore();
}

// A painter that is not active has no device and gives 1. The last test also turns a zero,
// negative or NaN ratio into 1.
double QtFlippedPainter::devicePixelRatio() const {
    const QPaintDevice* device = p_.device();
    const double dpr = device ? device->devicePixelRatioF() : 1;
    return dpr > 0 ? dpr : 1;
}

// --- Recording backend -----------------------------------------------------------------------

namespace {
PaintOp shape(PaintOp::Kind kind, const QRectF& rect, const Rgba& color, double lineWidth = 0, double radius = 0) {
    PaintOp op;
    op.kind = kind;
    op.rect = rect;
    op.color = color;
    op.lineWidth = lineWidth;
    op.radius = radius;
    return op;
}
}  // namespace

void RecordingPainter::fillRect(const QRectF& rect, const Rgba& color) {
    ops_.push_back(shape(PaintOp::Kind::FillRect, rect, color));
}
void RecordingPainter::strokeRect(const QRectF& rect, const Rgba& color, double lineWidth) {
    ops_.push_back(shape(PaintOp::Kind::StrokeRect, rect, color, lineWidth));
}
void RecordingPainter::fillOval(const QRectF& rect, const Rgba& color) {
    ops_.push_back(shape(PaintOp::Kind::FillOval, rect, color));
}
void RecordingPainter::strokeOval(const QRectF& rect, const Rgba& color, double lineWidth) {
    ops_.push_back(shape(PaintOp::Kind::StrokeOval, rect, color, lineWidth));
}
// The y radius is not recorded, so shapes differing only in it compare equal.
void RecordingPainter::fillRoundedRect(const QRectF& rect, double xRadius, double, const Rgba& color) {
    ops_.push_back(shape(PaintOp::Kind::FillRoundedRect, rect, color, 0, xRadius));
}
void RecordingPainter::strokeRoundedRect(const QRectF& rect, double xRadius, double, const Rgba& color,
                                         double lineWidth) {
    ops_.push_back(shape(PaintOp::Kind::StrokeRoundedRect, rect, color, lineWidth, xRadius));
}
// Level and upright lines are recorded as Line too, though QtFlippedPainter fills a rectangle for
// them. `rect` stays empty.
void RecordingPainter::strokeLine(QPointF from, QPointF to, const Rgba& color, double lineWidth) {
    PaintOp op;
    op.kind = PaintOp::Kind::Line;
    op.from = from;
    op.to = to;
    op.color = color;
    op.lineWidth = lineWidth;
    ops_.push_back(op);
}
// The box is measured while recording, with real font metrics, so this needs the application
// object as well.
void RecordingPainter::drawText(const std::string& text, QPointF at, const FontSpec& font, const Rgba& color) {
    PaintOp op;
    op.kind = PaintOp::Kind::Text;
    op.rect = QRectF(at, measureText(text, font));
    op.text = text;
    op.font = font;
    op.color = color;
    ops_.push_back(op);
}
QSizeF RecordingPainter::measureText(const std::string& text, const FontSpec& font) const {
    return measureTextLine(text, font);
}
// Keeps the cache key, not the pixels. A null image is recorded too, while QtFlippedPainter skips
// it.
void RecordingPainter::drawImage(const QImage& image, const QRectF& rect, const std::string& name) {
    PaintOp op;
    op.kind = PaintOp::Kind::Image;
    op.rect = rect;
    op.text = name;
    op.image = image.cacheKey();
    ops_.push_back(op);
}

// The pointer refers into `ops_`, so a later drawing call can reallocate the vector and leave it
// dangling.
const PaintOp* RecordingPainter::findText(const std::string& text) const {
    for (const auto& op : ops_) {
        if (op.kind == PaintOp::Kind::Text && op.text == text) return &op;
    }
    return nullptr;
}

std::vector<PaintOp> RecordingPainter::ofKind(PaintOp::Kind kind) const {
    std::vector<PaintOp> out;
    for (const auto& op : ops_) {
        if (op.kind == kind) out.push_back(op);
    }
    return out;
}

}  // namespace corvella::ui
