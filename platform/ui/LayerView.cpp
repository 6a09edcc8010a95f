/*
 * Turns y-up frames into widget geometry and paints rounded layers behind widget contents.
 * setFrame() flips a frame against the parent's current height and stores the exact original on
 * the widget, where frameOf() looks first. Nothing here follows a later resize of the parent: the
 * frame must then be set again. LayerView and LayerLabel both draw through paintLayer().
 */
#include "platform/ui/LayerView.h"

#include <cmath>

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/Colors.h"

namespace corvella::ui {

namespace {
constexpr const char* kFrameProperty = "yUpFrame";
}  // namespace

QRectF flippedFrame(const QRectF& frame, double parentHeight) {
    return QRectF(frame.x(), parentHeight - frame.y() - frame.height(), frame.width(), frame.height());
}

void setFrame(QWidget& widget, const QRectF& frame) {
    const QWidget* parent = widget.parentWidget();
    // Without a parent the frame's own height stands in, which makes the Qt y simply -frame.y().
    const double parentHeight = parent ? parent->height() : frame.height();
    const QRectF r = flippedFrame(frame, parentHeight);
    widget.setGeometry(static_cast<int>(std::lround(r.x())), static_cast<int>(std::lround(r.y())),
                       static_cast<int>(std::lround(r.width())), static_cast<int>(std::lround(r.height())));
    // Geometry holds whole points only: a width of 10.4 becomes 10 there, while frameOf() still
    // returns 10.4. A later setGeometry() or move() doesn't update this property.
    widget.setProperty(kFrameProperty, frame);
}

QRectF frameOf(const QWidget& widget) {
    const QVariant stored = widget.property(kFrameProperty);
    if (stored.canConvert<QRectF>() && stored.isValid()) return stored.toRectF();
    const QWidget* parent = widget.parentWidget();
    const QRect g = widget.geometry();
    const double parentHeight = parent ? parent->height() : g.height();
    return QRectF(g.x(), parentHeight - g.y() - g.height(), g.width(), g.height());
}

void paintLayer(QWidget& widget, const LayerStyle& style) {
    // Nothing visible to draw, so no painter is opened.
    if (style.background.a <= 0 && (style.borderWidth <= 0 || style.borderColor.a <= 0)) return;
    QPainter p(&widget);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(widget.rect());
    QPainterPath shape;
    shape.addRoundedRect(bounds, style.cornerRadius, style.cornerRadius);
    if (style.background.a > 0) p.fillPath(shape, toQColor(style.background));
    if (style.borderWidth > 0 && style.borderColor.a > 0) {
        // The border lies inside the bounds, as a layer's does.
        const double inset = style.borderWidth / 2;
        QPainterPath edge;
        // The pen is centred on this path, hence the inset by half its width. With radius 6 and
        // width 2 the path has radius 5, and the stroke's outer edge gets 6 again. max() keeps the
        // radius from going negative when the border is wider than twice the corner radius.
        edge.addRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), std::max(0.0, style.cornerRadius - inset),
                            std::max(0.0, style.cornerRadius - inset));
        p.setPen(QPen(toQColor(style.borderColor), style.borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(edge);
    }
}

LayerView::LayerView(QWidget* parent, LayerStyle style) : QWidget(parent), style_(style) {}

void LayerView::setLayerStyle(const LayerStyle& style) {
    style_ = style;
    update();
}

void LayerView::paintEvent(QPaintEvent*) { paintLayer(*this, style_); }

LayerLabel::LayerLabel(const QString& text, QWidget* parent, LayerStyle style) : QLabel(text, parent), style_(style) {}

void LayerLabel::paintEvent(QPaintEvent* event) {
    // The layer goes first so that the text lands on top. paintLayer() has closed its painter by
    // the time QLabel opens its own; a widget takes only one at a time.
    paintLayer(*this, style_);
    QLabel::paintEvent(event);
}

void ImageView::setImage(const QImage& image) {
    image_ = image;
    update();
}

void ImageView::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    const double dpr = image_.devicePixelRatio() > 0 ? image_.devicePixelRatio() : 1;
    QSizeF size(image_.width() / dpr, image_.height() / dpr);
    // An image of 200 by 100 points in a view of 100 by 100 shrinks to 100 by 50 and is drawn at y
    // 25.
    if (size.width() > width() || size.height() > height()) size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QRectF target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
}

}  // namespace corvella::ui
