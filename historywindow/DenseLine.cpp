#include "historywindow/DenseLine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <QImage>
#include <QPainter>
#include <QPen>
#include <QTransform>

namespace corvella::historyview {

namespace {

// Vertical cuts per pixel column, at the middles of its eighths: a pixel's coverage is right to an
// eighth where a side stands steeply in it, and exact in rows (a line of 1.5 pixels through pixel
// centres has its upright sides on quarters, between the cuts).
constexpr int kCuts = 8;

// A convex piece of the stroke in device pixels (a segment's rectangle or a join's triangle), as
// the half-planes of its sides: from `left` to `right`, between the greatest of its lines below
// which nothing of it lies and the least of those above which nothing does (y grows downward).
struct Piece {
    struct Line {
        double slope = 0, offset = 0;
        double at(double x) const { return slope * x + offset; }
    };
    static constexpr double kFar = 1e30;
    std::array<Line, 2> above{{{0, -kFar}, {0, -kFar}}};  // the piece's top edges
    std::array<Line, 2> below{{{0, kFar}, {0, kFar}}};    // its bottom edges
    double left = 0, right = 0, top = 0, bottom = 0;
    bool upright = false;  // a rectangle standing upright: the same from top to bottom everywhere
};

Piece piece(std::initializer_list<QPointF> corners) {
    Piece p;
    const QPointF* c = corners.begin();
    const std::size_t n = corners.size();
    QPointF centre;
    p.left = p.right = c[0].x();
    p.top = p.bottom = c[0].y();
    for (std::size_t i = 0; i < n; ++i) {
        centre += c[i] / static_cast<double>(n);
        p.left = std::min(p.left, c[i].x());
        p.right = std::max(p.right, c[i].x());
        p.top = std::min(p.top, c[i].y());
        p.bottom = std::max(p.bottom, c[i].y());
    }
    std::size_t tops = 0, bottoms = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const QPointF& a = c[i];
        const QPointF& b = c[(i + 1) % n];
        if (a.x() == b.x()) continue;  // an upright side: left or right
        const double slope = (b.y() - a.y()) / (b.x() - a.x());
        const Piece::Line line{slope, a.y() - slope * a.x()};
        // A convex piece has at most two sides on top and two below.
        if (line.at(centre.x()) <= centre.y()) {
            if (tops < 2) p.above[tops++] = line;
        } else if (bottoms < 2) {
            p.below[bottoms++] = line;
        }
    }
    return p;
}

bool drawable(const QPainter& painter, std::span<const QPointF> points) {
    const QPen& pen = painter.pen();
    if (pen.style() != Qt::SolidLine || pen.capStyle() != Qt::FlatCap || pen.joinStyle() != Qt::BevelJoin ||
        pen.isCosmetic() || pen.brush().style() != Qt::SolidPattern || !(pen.widthF() > 0) ||
        !painter.testRenderHint(QPainter::Antialiasing)) {
        return false;
    }
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxScale || t.m11() <= 0 || t.m11() != t.m22()) return false;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!std::isfinite(points[i].x()) || !std::isfinite(points[i].y())) return false;
        if (i > 0 && points[i].x() < points[i - 1].x()) return false;
    }
    return points.size() >= 2;
}

}  // namespace

void drawDenseLine(QPainter& painter, std::span<const QPointF> points, const QRectF& exposed) {
    if (points.empty()) return;
    if (!drawable(painter, points)) {
        painter.drawPolyline(points.data(), static_cast<int>(points.size()));
        return;
    }
    const QTransform toDevice = painter.deviceTransform();
    const double half = painter.pen().widthF() * toDevice.m11() / 2;

    // The line in device pixels, and the pixels it may touch within what is exposed.
    std::vector<QPointF> line;
    line.reserve(points.size());
    double top = 0, bottom = 0;
    for (const QPointF& p : points) {
        line.push_back(toDevice.map(p));
        top = line.size() == 1 ? line.back().y() : std::min(top, line.back().y());
        bottom = line.size() == 1 ? line.back().y() : std::max(bottom, line.back().y());
    }
    const QRectF shown = toDevice.mapRect(exposed);
    const int x0 = static_cast<int>(std::max(std::floor(line.front().x() - half) - 1, std::floor(shown.left())));
    const int x1 = static_cast<int>(std::min(std::ceil(line.back().x() + half) + 1, std::ceil(shown.right())));
    const int y0 = static_cast<int>(std::max(std::floor(top - half) - 1, std::floor(shown.top())));
    const int y1 = static_cast<int>(std::min(std::ceil(bottom + half) + 1, std::ceil(shown.bottom())));
    if (x1 <= x0 || y1 <= y0) return;
    const int columns = x1 - x0, rows = y1 - y0;

    // The stroke's pieces: each segment's rectangle, and at each join the bevel's triangle on the
    // side where the two rectangles part.
    std::vector<Piece> pieces;
    pieces.reserve(line.size() * 2);
    QPointF previousNormal;
    QPointF previousDirection;
    bool hasPrevious = false;
    // Only the segments within reach of the exposed columns, and the one before them for the join.
    const auto byX = [](const QPointF& p, double x) { return p.x() < x; };
    const auto reachFrom = std::lower_bound(line.begin(), line.end(), x0 - half - 1, byX);
    const auto reachTo = std::lower_bound(reachFrom, line.end(), x1 + half + 1, byX);
    const std::size_t from = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, reachFrom - line.begin() - 2));
    const std::size_t to = std::min(line.size(), static_cast<std::size_t>(reachTo - line.begin()) + 1);
    for (std::size_t i = from; i + 1 < to; ++i) {
        const QPointF a = line[i], b = line[i + 1];
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (!(length > 0)) continue;
        const QPointF direction = (b - a) / length;
        const QPointF normal(-direction.y() * half, direction.x() * half);
        pieces.push_back(piece({a + normal, b + normal, b - normal, a - normal}));
        pieces.back().upright = a.x() == b.x();
        if (hasPrevious) {
            const double side = normal.x() * previousDirection.x() + normal.y() * previousDirection.y();
            if (side > 0) pieces.push_back(piece({a, a + previousNormal, a + normal}));
            if (side < 0) pieces.push_back(piece({a, a - previousNormal, a - normal}));
        }
        previousNormal = normal;
        previousDirection = direction;
        hasPrevious = true;
    }

    // Each piece's cuts add what of every pixel row they cross. Where pieces overlap the parts add
    // up, to full coverage at most: that is how Qt's scan converter fills a stroke's outline with
    // the nonzero rule (a pixel a join's two rectangles each half cover is full). Kept column by
    // column, as the cuts run, in rows crossed (a pixel's coverage times kCuts).
    std::vector<float> coverage(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0.0f);
    // The rows each column touches, so that only those are turned into colour.
    std::vector<std::pair<int, int>> touched(static_cast<std::size_t>(columns), {rows, 0});
    const int cuts = columns * kCuts;
    // Adds `weight` times what of each row one cut from `from` to `to` crosses in `column`.
    const auto add = [&](int column, double from, double to, float weight) {
        if (!(to > from)) return;
        const double top = std::floor(from);
        float* cell = coverage.data() + static_cast<std::size_t>(column) * static_cast<std::size_t>(rows) +
                      static_cast<std::size_t>(static_cast<int>(top) - y0);
        if (to <= top + 1) {
            *cell += weight * static_cast<float>(to - from);
            return;
        }
        *cell++ += weight * static_cast<float>(top + 1 - from);
        double row = top + 1;
        for (; row + 1 <= to; row += 1) *cell++ += weight;
        if (to > row) *cell += weight * static_cast<float>(to - row);
    };
    for (const Piece& p : pieces) {
        const int first = std::max(0, static_cast<int>(std::ceil((p.left - x0) * kCuts - 0.5)));
        const int last = std::min(cuts - 1, static_cast<int>(std::floor((p.right - x0) * kCuts - 0.5)));
        if (first > last) continue;
        const int pieceTop = std::max(0, static_cast<int>(std::floor(p.top)) - y0);
        const int pieceEnd = std::min(rows, static_cast<int>(std::ceil(p.bottom)) - y0);
        for (int column = first / kCuts; column <= last / kCuts; ++column) {
            auto& [firstRow, endRow] = touched[static_cast<std::size_t>(column)];
            firstRow = std::min(firstRow, pieceTop);
            endRow = std::max(endRow, pieceEnd);
        }
        // An upright segment's rectangle is cut alike everywhere: once per column, times its cuts there.
        if (p.upright) {
            const double from = std::max(p.top, static_cast<double>(y0)),
                         to = std::min(p.bottom, static_cast<double>(y1));
            for (int column = first / kCuts; column <= last / kCuts; ++column) {
                const int inColumn = std::min(last, column * kCuts + kCuts - 1) - std::max(first, column * kCuts) + 1;
                add(column, from, to, static_cast<float>(inColumn));
            }
            continue;
        }
        for (int k = first; k <= last; ++k) {
            const double x = x0 + (k + 0.5) / kCuts;
            add(k / kCuts, std::max({p.above[0].at(x), p.above[1].at(x), static_cast<double>(y0)}),
                std::min({p.below[0].at(x), p.below[1].at(x), static_cast<double>(y1)}), 1.0f);
        }
    }

    // The pen's colour at each coverage, premultiplied, and the picture at the device's pixels.
    const QColor color = painter.pen().color();
    std::array<QRgb, 256> shade{};
    for (int a = 0; a < 256; ++a) {
        shade[static_cast<std::size_t>(a)] =
            qPremultiply(qRgba(color.red(), color.green(), color.blue(), (color.alpha() * a + 127) / 255));
    }
    QImage picture(columns, rows, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    const auto stride = static_cast<std::size_t>(picture.bytesPerLine()) / sizeof(QRgb);
    auto* out = reinterpret_cast<QRgb*>(picture.bits());
    constexpr float kToShade = 255.0f / kCuts;
    for (int c = 0; c < columns; ++c) {
        const auto [first, end] = touched[static_cast<std::size_t>(c)];
        const float* in = coverage.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(rows);
        for (int r = first; r < end; ++r) {
            out[static_cast<std::size_t>(r) * stride + static_cast<std::size_t>(c)] =
                shade[static_cast<std::size_t>(std::clamp(in[r] * kToShade + 0.5f, 0.0f, 255.0f))];
        }
    }
    painter.save();
    // World coordinates that are the device's pixels: the picture lands on them one to one.
    painter.setWorldTransform(toDevice.inverted() * painter.worldTransform());
    painter.drawImage(QPoint(x0, y0), picture);
    painter.restore();
}

}  // namespace corvella::historyview
