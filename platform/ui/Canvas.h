#pragma once
// Pictures drawn off screen at a pixel ratio, and a widget's layer kept between repaints. Main
// thread only.
#include <functional>

#include <QColor>
#include <QImage>
#include <QSize>
#include <QSizeF>

class QPainter;

namespace corvella::ui {

// A picture of `size` points at `devicePixelRatio` (at least one pixel each way), filled with
// `fill`, to draw into.
QImage canvas(QSizeF size, double devicePixelRatio, const QColor& fill = Qt::transparent);

// A layer drawn once per size and pixel ratio and copied by later paints: Qt spreads an
// antialiased fill of a tall region over its thread pool, waking its workers on every repaint.
class CachedLayer {
public:
    // The layer for a widget of `size` at `devicePixelRatio` (1 when not above 0). `draw` paints
    // it, antialiased on a transparent canvas of `size` points, when the size or the ratio changed
    // since the last call, or after clear().
    const QImage& picture(QSize size, double devicePixelRatio, const std::function<void(QPainter&)>& draw);
    // The look changed: the next picture() is drawn afresh.
    void clear() { picture_ = QImage(); }

private:
    QImage picture_;
    QSize size_;  // in points, of picture_
};

}  // namespace corvella::ui
