/*
 * Turns a symbol name into an image drawn from vector artwork, and recolours such images. symbol()
 * looks the name up in a fixed table, and render() runs the drawing function found there on a
 * square transparent canvas. The artwork is painted in black, and tintedSymbol() uses only its
 * coverage, as a mask over a flat colour. Both functions keep their results in static maps without
 * a lock, so they must be called from one thread, and `renders` counts the images that had to be
 * made.
 */
#include "platform/ui/Symbols.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <tuple>

#include <QPainter>
#include <QPainterPath>

#include "platform/ui/Colors.h"

namespace corvella::ui {

namespace {

// Every symbol is drawn on a 24 × 24 design grid, y growing downward, and scaled to its canvas.
constexpr double kGrid = 24.0;

// Widths are in grid units: 2.0 is a twelfth of the symbol's side, whatever its size in pixels.
// The last return covers a value outside the enum.
double strokeFor(FontWeight w) {
    switch (w) {
        case FontWeight::Regular: return 1.7;
        case FontWeight::Medium: return 2.0;
        case FontWeight::Semibold: return 2.3;
        case FontWeight::Bold: return 2.6;
    }
    return 2.0;
}

// Round caps reach half the width beyond each end point, which the artwork's coordinates have to
// leave room for.
QPen pen(double width) { return QPen(QBrush(Qt::black), width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Later drawing removes what is under it, by its own coverage.
void cutting(QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_DestinationOut); }
// Must follow cutting() once the cut-out is done; otherwise whatever is drawn next would erase
// instead of paint.
void painting(QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_SourceOver); }

void fillPath(QPainter& p, const QPainterPath& path) { p.fillPath(path, Qt::black); }

void fillCircle(QPainter& p, QPointF c, double r) {
    QPainterPath path;
    path.addEllipse(c, r, r);
    fillPath(p, path);
}

// A rounded tube standing on a round bulb, as one smooth outline.
QPainterPath thermometerOutline(double cx) {
    constexpr double w = 3.4;  // half the tube's width
    constexpr double top = 1.6;
    constexpr double bulbY = 17.7;
    constexpr double r = 5.0;
    // By Pythagoras, with radius 5.0 and half width 3.4: the square root of 25 - 11.56 is about
    // 3.67, so the tube's sides end at y 17.7 - 3.67 = 14.03, on the bulb's circle.
    const double dy = std::sqrt(r * r - w * w);  // where the tube's sides meet the bulb
    const double meet = std::atan2(dy, w) * 180 / std::numbers::pi;
    QPainterPath path;
    path.moveTo(cx - w, bulbY - dy);
    path.lineTo(cx - w, top + w);
    // Qt measures arc angles from three o'clock, counter-clockwise when positive. Starting at 180
    // and sweeping -180 goes from the left side over the top to the right side, where the next
    // line starts.
    path.arcTo(QRectF(cx - w, top, 2 * w, 2 * w), 180, -180);
    path.lineTo(cx + w, bulbY - dy);
    path.arcTo(QRectF(cx - r, bulbY - r, 2 * r, 2 * r), meet, -(360 - 2 * meet));
    path.closeSubpath();
    return path;
}

// An outlined thermometer whose mercury rises to `top` (a y of the grid).
void thermometer(QPainter& p, double s, double top) {
    constexpr double cx = 12.0;
    p.strokePath(thermometerOutline(cx), pen(s));
    // The radius leaves a gap of 1.1 between the bulb's mercury and the inner edge of the outline:
    // with a stroke of 2.0 it is 5.0 - 1.0 - 1.1 = 2.9, and it shrinks as the stroke grows.
    fillCircle(p, QPointF(cx, 17.7), 5.0 - s / 2 - 1.1);
    p.setPen(pen(2.4));
    // The round cap lifts the visible column by half the pen, 1.2, above `top`: 13.0 shows as
    // 11.8. A smaller `top` means a higher reading.
    p.drawLine(QPointF(cx, 17.7), QPointF(cx, top));
}

void thermometerLow(QPainter& p, double s) { thermometer(p, s, 13.0); }
void thermometerMedium(QPainter& p, double s) { thermometer(p, s, 9.4); }
void thermometerHigh(QPainter& p, double s) { thermometer(p, s, 5.6); }

void thermometerSunFill(QPainter& p, double s) {
    // A solid thermometer to the right, a sun with eight rays above-left of it.
    fillPath(p, thermometerOutline(17.2));
    const QPointF sun(6.0, 6.7);
    fillCircle(p, sun, 2.5);
    p.setPen(pen(s * 0.85));
    // One ray every 45 degrees, from 4.0 to 5.2 units off the sun's centre. The first runs right,
    // from (10.0, 6.7) to (11.2, 6.7).
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4;
        p.drawLine(QPointF(sun.x() + 4.0 * std::cos(a), sun.y() + 4.0 * std::sin(a)),
                   QPointF(sun.x() + 5.2 * std::cos(a), sun.y() + 5.2 * std::sin(a)));
    }
}

void memoryChip(QPainter& p, double s) {
    // A memory module: the board, three chips on it, contacts along its lower edge.
    QPainterPath board;
    board.addRoundedRect(QRectF(2.0, 4.5, 20.0, 12.0), 1.8, 1.8);
    p.strokePath(board, pen(s));
    for (double x : {5.0, 10.3, 15.6}) {
        QPainterPath chip;
        chip.addRoundedRect(QRectF(x, 7.8, 3.4, 5.4), 0.6, 0.6);
        fillPath(p, chip);
    }
    p.setPen(pen(s * 0.8));
    // The board's lower edge is at 4.5 + 12.0 = 16.5. Adding half the stroke starts the contacts
    // at the outside of its outline, at 17.5 for a stroke of 2.0.
    for (double x : {5.2, 8.6, 12.0, 15.4, 18.8}) p.drawLine(QPointF(x, 16.5 + s / 2), QPointF(x, 20.5));
}

QPainterPath driveBody() {
    QPainterPath body;
    body.addRoundedRect(QRectF(1.6, 6.0, 20.8, 12.0), 2.8, 2.8);
    return body;
}

// Draws in the painter's current composition mode: internalDrive() adds these marks,
// internalDriveFill() cuts them out of the solid body.
void driveMarks(QPainter& p, double s) {
    // The activity light and the label slot on the drive's face.
    fillCircle(p, QPointF(17.8, 12.0), 1.5);
    p.setPen(pen(s * 0.9));
    p.drawLine(QPointF(5.6, 12.0), QPointF(11.6, 12.0));
}

void internalDrive(QPainter& p, double s) {
    p.strokePath(driveBody(), pen(s));
    driveMarks(p, s);
}

void internalDriveFill(QPainter& p, double s) {
    // The body has to be there before the marks are cut, since cutting removes only what is
    // already drawn.
    fillPath(p, driveBody());
    cutting(p);
    driveMarks(p, s);
    painting(p);
}

// The battery's body `b`, its terminal and a charge bar filling `fraction` of the inside.
void batteryShell(QPainter& p, double s, const QRectF& b, double fraction) {
    QPainterPath body;
    body.addRoundedRect(b, b.height() * 0.27, b.height() * 0.27);
    p.strokePath(body, pen(s));
    QPainterPath terminal;
    const double th = b.height() * 0.38;
    // Leaves a gap of 0.6 beyond the outline. For `kBatteryBody`, whose right edge is 20.5, a
    // stroke of 2.0 puts the terminal from 22.1 to 23.9, almost at the grid's edge of 24.
    terminal.addRoundedRect(QRectF(b.right() + s / 2 + 0.6, b.center().y() - th / 2, 1.8, th), 0.9, 0.9);
    fillPath(p, terminal);
    if (fraction <= 0) return;
    // Keeps the bar 1.15 clear of the outline's inner edge. With a stroke of 2.0 the inset is
    // 2.15, so the standard body leaves 19.2 - 4.3 = 14.9 units, and a fraction of 0.25 fills
    // 3.725 of them from the left.
    const double inset = s / 2 + 1.15;
    const QRectF inside = b.adjusted(inset, inset, -inset, -inset);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(inside.left(), inside.top(), inside.width() * std::min(1.0, fraction), inside.height()),
                       1.6, 1.6);
    fillPath(p, bar);
}

constexpr QRectF kBatteryBody(1.3, 6.0, 19.2, 12.0);

void battery0(QPainter& p, double s) { batteryShell(p, s, kBatteryBody, 0); }
void battery25(QPainter& p, double s) { batteryShell(p, s, kBatteryBody, 0.25); }
void battery50(QPainter& p, double s) { batteryShell(p, s, kBatteryBody, 0.5); }
void battery75(QPainter& p, double s) { batteryShell(p, s, kBatteryBody, 0.75); }
void battery100(QPainter& p, double s) { batteryShell(p, s, kBatteryBody, 1.0); }

void battery100Bolt(QPainter& p, double s) {
    // A full, shorter battery with a bolt beside it: at menu-bar sizes a bolt drawn on the bar
    // would melt into it.
    batteryShell(p, s, QRectF(1.0, 7.0, 11.8, 10.0), 1.0);
    QPainterPath bolt;
    bolt.moveTo(22.0, 2.4);
    bolt.lineTo(16.4, 13.3);
    bolt.lineTo(19.8, 13.3);
    bolt.lineTo(18.4, 21.6);
    bolt.lineTo(23.6, 10.6);
    bolt.lineTo(20.4, 10.6);
    bolt.closeSubpath();
    // The thin outline in the fill's colour rounds the bolt's corners and makes it a little
    // heavier with the weight.
    p.setPen(pen(s * 0.5));
    p.setBrush(Qt::black);
    p.drawPath(bolt);
}

void waveformPathEcg(QPainter& p, double s) {
    const std::array<QPointF, 8> trace{
        {{1.2, 12.6}, {6.2, 12.6}, {8.2, 8.6}, {10.6, 19.2}, {13.6, 4.4}, {16.0, 15.4}, {17.6, 12.6}, {22.8, 12.6}}};
    p.setPen(pen(s));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(trace.data(), static_cast<int>(trace.size()));
}

void cpu(QPainter& p, double s) {
    // A processor seen from above: the package, its die, three pins on every side.
    QPainterPath package;
    package.addRoundedRect(QRectF(5.0, 5.0, 14.0, 14.0), 2.2, 2.2);
    p.strokePath(package, pen(s));
    QPainterPath die;
    die.addRoundedRect(QRectF(9.0, 9.0, 6.0, 6.0), 0.8, 0.8);
    fillPath(p, die);
    p.setPen(pen(s * 0.8));
    // Pins start at the outside of the package's outline, which spans 5.0 to 19.0. `outer` serves
    // the top and left sides and `inner` the bottom and right: 4.0 and 20.0 for a stroke of 2.0.
    const double outer = 5.0 - s / 2;
    const double inner = 19.0 + s / 2;
    for (double at : {8.6, 12.0, 15.4}) {
        p.drawLine(QPointF(at, outer), QPointF(at, 1.6));
        p.drawLine(QPointF(at, inner), QPointF(at, 22.4));
        p.drawLine(QPointF(outer, at), QPointF(1.6, at));
        p.drawLine(QPointF(inner, at), QPointF(22.4, at));
    }
}

void arrowUpArrowDown(QPainter& p, double s) {
    // Sent and received: an arrow up on the left, an arrow down on the right.
    p.setPen(pen(s));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(7.6, 20.6), QPointF(7.6, 3.6));
    const std::array<QPointF, 3> up{{{2.8, 8.4}, {7.6, 3.4}, {12.4, 8.4}}};
    p.drawPolyline(up.data(), static_cast<int>(up.size()));
    p.drawLine(QPointF(16.4, 3.4), QPointF(16.4, 20.4));
    const std::array<QPointF, 3> down{{{11.6, 15.6}, {16.4, 20.6}, {21.2, 15.6}}};
    p.drawPolyline(down.data(), static_cast<int>(down.size()));
}

void checkmarkCircleFill(QPainter& p, double s) {
    fillCircle(p, QPointF(12.0, 12.0), 10.6);
    // The tick becomes a hole in the disc, so the background shows through it, also after tinting.
    cutting(p);
    const std::array<QPointF, 3> tick{{{7.3, 12.3}, {10.6, 15.7}, {16.8, 8.4}}};
    p.setPen(pen(s * 1.05));
    p.drawPolyline(tick.data(), static_cast<int>(tick.size()));
    painting(p);
}

void chartXyaxisLine(QPainter& p, double s) {
    // Two axes meeting at the lower left and a rising, wavering line between them.
    const std::array<QPointF, 3> axes{{{3.0, 3.0}, {3.0, 21.0}, {21.5, 21.0}}};
    p.setPen(pen(s * 0.85));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(axes.data(), static_cast<int>(axes.size()));
    const std::array<QPointF, 5> line{{{6.2, 16.6}, {10.2, 11.2}, {13.6, 14.2}, {17.0, 7.4}, {21.0, 5.0}}};
    p.setPen(pen(s));
    p.drawPolyline(line.data(), static_cast<int>(line.size()));
}

using Artwork = void (*)(QPainter&, double stroke);

struct Entry {
    std::string_view name;
    Artwork draw;
};

// Names match exactly, case included. The size goes with the list: too many entries do not
// compile, and too few leave ones with a null `draw`.
constexpr std::array<Entry, 18> kSymbols{{
    {"thermometer.low", thermometerLow},
    {"thermometer.medium", thermometerMedium},
    {"thermometer.high", thermometerHigh},
    {"thermometer.sun.fill", thermometerSunFill},
    {"memorychip", memoryChip},
    {"internaldrive", internalDrive},
    {"internaldrive.fill", internalDriveFill},
    {"battery.0", battery0},
    {"battery.25", battery25},
    {"battery.50", battery50},
    {"battery.75", battery75},
    {"battery.100", battery100},
    {"battery.100.bolt", battery100Bolt},
    {"waveform.path.ecg", waveformPathEcg},
    {"checkmark.circle.fill", checkmarkCircleFill},
    {"cpu", cpu},
    {"arrow.up.arrow.down", arrowUpArrowDown},
    {"chart.xyaxis.line", chartXyaxisLine},
}};

Artwork artworkFor(std::string_view name) {
    for (const auto& e : kSymbols) {
        if (e.name == name) return e.draw;
    }
    return nullptr;
}

double scaleFactor(SymbolScale scale) {
    switch (scale) {
        case SymbolScale::Small: return 0.8;
        case SymbolScale::Medium: return 1.0;
        case SymbolScale::Large: return 1.3;
    }
    return 1.0;
}

QImage render(Artwork draw, double pointSize, FontWeight weight, SymbolScale scale, double dpr) {
    const double side = pointSize * 13.0 / 11.0 * scaleFactor(scale);
    // Whole pixels, at least one. A point size of 13 at medium scale gives a side of 15.36, which
    // is 15 pixels at ratio 1.
    const int pixels = std::max(1, static_cast<int>(std::lround(side * dpr)));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(pixels / kGrid, pixels / kGrid);
    draw(p, strokeFor(weight));
    p.end();
    // Uses the ratio after rounding, 15 / 15.36 in that example, so the image's size in points is
    // still exactly `side`. It is set after drawing because a painter opened on an image with a
    // ratio applies it on top of the grid scale.
    image.setDevicePixelRatio(pixels / side);
    return image;
}

SymbolRenders renders;

// Tinted images of symbols no longer asked for are let go once there are this many.
constexpr std::size_t kMostTinted = 256;

QImage renderTinted(const QImage& symbol, const Rgba& color, QSizeF size, double devicePixelRatio) {
    QImage canvas(std::max(1, static_cast<int>(std::lround(size.width() * devicePixelRatio))),
                  std::max(1, static_cast<int>(std::lround(size.height() * devicePixelRatio))),
                  QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(devicePixelRatio);
    // The whole canvas takes the colour first; DestinationIn then keeps it in proportion to the
    // symbol's alpha. The two alphas multiply: a colour at 0.5 under coverage of 0.5 ends at 0.25.
    // The ratio is already set here, so the symbol is placed in points.
    canvas.fill(toQColor(color));
    QPainter p(&canvas);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(QRectF(QPointF(0, 0), size), symbol);
    p.end();
    return canvas;
}

}  // namespace

SymbolRenders symbolRenders() { return renders; }

bool hasSymbol(std::string_view name) { return artworkFor(name) != nullptr; }

QImage symbol(std::string_view name, double pointSize, FontWeight weight, SymbolScale scale, double devicePixelRatio) {
    const Artwork draw = artworkFor(name);
    // Written as negated comparisons so that NaN is refused too; as part of a key it would break
    // the map's ordering.
    if (!draw || !(pointSize > 0) || !(devicePixelRatio > 0)) return {};
    using Key = std::tuple<std::string, double, FontWeight, SymbolScale, double>;
    // Nothing is removed from this map. tintedSymbol() depends on that: a symbol drawn again would
    // have a new cache key and miss its tinted copies.
    static std::map<Key, QImage> cache;
    Key key{std::string(name), pointSize, weight, scale, devicePixelRatio};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    QImage image = render(draw, pointSize, weight, scale, devicePixelRatio);
    ++renders.symbols;
    cache.emplace(std::move(key), image);
    return image;
}

QImage tintedSymbol(const QImage& symbol, const Rgba& color, QSizeF size, double devicePixelRatio) {
    if (symbol.isNull() || size.isEmpty() || !(devicePixelRatio > 0)) return {};
    // The symbol's cache key names its pixels: images from symbol() keep theirs for the
    // program's life, and a changed image gets a new one.
    using Key = std::tuple<qint64, double, double, double, double, double, double, double>;
    static std::map<Key, QImage> cache;
    Key key{symbol.cacheKey(), color.r, color.g, color.b, color.a, size.width(), size.height(), devicePixelRatio};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // Emptying the map before adding keeps it at 256 entries at most. Images already handed out
    // stay valid, because a QImage shares ownership of its pixels; those still in use are simply
    // tinted again on the next request.
    if (cache.size() >= kMostTinted) cache.clear();
    QImage canvas = renderTinted(symbol, color, size, devicePixelRatio);
    ++renders.tinted;
    cache.emplace(std::move(key), canvas);
    return canvas;
}

}  // namespace corvella::ui
