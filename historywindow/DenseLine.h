#pragma once
// Draws a long polyline of a time series (x never decreasing) as one drawPolyline with a solid pen,
// flat ends and bevelled joins draws it, at a fraction of the cost. Qt's raster engine turns such a
// stroke into an outline (angles worked out at every join) and fills that with a scan converter whose work
// grows much faster than the line's length: the history window's day of six charts took most of
// 18 ms that way. Here the stroke's pieces (a rectangle per segment, a triangle per bevel) are cut
// by vertical lines, eight per pixel column; what of each pixel row a cut crosses is exact, and the
// pieces' parts add up where they overlap, as Qt's nonzero fill adds up the outline's turns. The
// coverage reaches the device as one picture. Any thread, with a painter of its own.
#include <span>

#include <QPointF>
#include <QRectF>

class QPainter;

namespace corvella::historyview {

// Draws `points` with `painter`'s pen where they lie within `exposed` (the painter's coordinates;
// outside it the line may be left out). One drawPolyline draws what this does not reproduce: a pen
// with another cap, join or dash or a cosmetic width, no antialiasing, a painter that turns or
// stretches unevenly, points out of order or not finite.
void drawDenseLine(QPainter& painter, std::span<const QPointF> points, const QRectF& exposed);

}  // namespace corvella::historyview
