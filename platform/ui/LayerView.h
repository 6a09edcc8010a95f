#pragma once
// Placing widgets by y-up frames, and a plain view that draws a background layer.
//
// Window contents are laid out like the cards: every frame is (x, y, width, height) with the
// origin at the parent's lower-left corner and y growing upward. setFrame() is the one place
// where such a frame becomes a Qt geometry. Main thread only.
#include <QImage>
#include <QLabel>
#include <QRectF>
#include <QWidget>

#include "platform/ui/AttributedString.h"

namespace corvella::ui {

// The y-up frame `frame` in a parent `parentHeight` points tall, as a y-down Qt rectangle.
QRectF flippedFrame(const QRectF& frame, double parentHeight);

// Places `widget` at the y-up `frame` inside its parent, which must already have its size. The
// frame is kept exactly (as the "yUpFrame" property); the geometry is its rounding to whole
// points.
void setFrame(QWidget& widget, const QRectF& frame);
// The frame last given to setFrame(), or the geometry read back in y-up terms.
QRectF frameOf(const QWidget& widget);

// The look of a background layer: fill, corner radius and border.
struct LayerStyle {
    Rgba background{0, 0, 0, 0};
    double cornerRadius = 0;
    double borderWidth = 0;
    Rgba borderColor{0, 0, 0, 0};
};

// A plain view that draws its layer and nothing else; children draw over it.
class LayerView : public QWidget {
public:
    explicit LayerView(QWidget* parent = nullptr, LayerStyle style = {});
    void setLayerStyle(const LayerStyle& style);
    const LayerStyle& layerStyle() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LayerStyle style_;
};

// A one-line label over a layer (a pill, a badge's text).
class LayerLabel : public QLabel {
public:
    explicit LayerLabel(const QString& text, QWidget* parent = nullptr, LayerStyle style = {});
    const LayerStyle& layerStyle() const { return style_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    LayerStyle style_;
};

// Shows an image centred in its bounds, scaled down proportionally when it is larger (never up).
class ImageView : public QWidget {
public:
    explicit ImageView(QWidget* parent = nullptr) : QWidget(parent) {}
    // A null image shows nothing.
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

// Paints `style` over the whole of `widget`, the border inside its edge. From a paint event.
void paintLayer(QWidget& widget, const LayerStyle& style);

}  // namespace corvella::ui
