/*
 * Creates images for painting in logical units, and keeps a painted one for reuse until its
 * logical size or pixel ratio changes.
 */
#include "platform/ui/Canvas.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace corvella::ui {

QImage canvas(QSizeF size, double devicePixelRatio, const QColor& fill) {
    // 15 units at ratio 1.5 round to 23 pixels; at least 1, since a QImage without pixels is null
    // and cannot be painted on.
    QImage image(std::max(1, static_cast<int>(std::lround(size.width() * devicePixelRatio))),
                 std::max(1, static_cast<int>(std::lround(size.height() * devicePixelRatio))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(fill);
    return image;
}

const QImage& CachedLayer::picture(QSize size, double devicePixelRatio, const std::function<void(QPainter&)>& draw) {
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // A different `draw` alone does not cause a repaint.
    if (picture_.isNull() || size_ != size || picture_.devicePixelRatio() != dpr) {
        picture_ = canvas(QSizeF(size), dpr);
        size_ = size;
        QPainter p(&picture_);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    return picture_;
}

}  // namespace corvella::ui
