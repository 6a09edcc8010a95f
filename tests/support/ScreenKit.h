#pragma once
// What every off-screen screen test shares: one pinned set of fonts and one pixel ratio (set up
// by test_main before any test runs), pixel and colour helpers, rendering a widget to a picture,
// and golden pictures compared with a tolerance.
//
// Goldens live in tests/goldens/<name>.png. A mismatch writes <name>.actual.png and <name>.diff.png
// into the build folder's golden-diff/ and fails; CORVELLA_UPDATE_GOLDENS=1 writes the goldens
// afresh instead. Use them sparingly: exact facts go through ui::RecordingPainter.
#include <functional>
#include <string>

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QObject>
#include <QPointF>

#include "platform/ui/AttributedString.h"

class QWidget;

namespace corvella::testkit {

// The families every test draws with; installed once per process by pinScreenEnvironment().
inline constexpr const char* kPinnedSansFamily = "DejaVu Sans";
inline constexpr const char* kPinnedMonoFamily = "DejaVu Sans Mono";

// Pins fonts and the pixel ratio. Call before the QApplication exists (environment) and again
// after (fonts): test_main does both.
void pinScreenEnvironmentBeforeApp();
void pinScreenEnvironment();

// The widget as a picture at `devicePixelRatio`, painted off-screen with a transparent background.
QImage renderWidget(QWidget& widget, double devicePixelRatio = 1);

// The pixel under a y-up point of a picture whose logical height is `height` points (cards and
// other views drawn with ui::FlippedPainter), at the picture's own pixel ratio.
QColor pixelAtFlipped(const QImage& image, QPointF point);

// True when `actual` is within `tolerance` (0–255 per channel) of `expected` composited over
// `background` (opaque), as a translucent colour drawn on that background shows.
bool colorNear(const QColor& actual, const ui::Rgba& expected, int tolerance = 3,
               const QColor& background = QColor(0, 0, 0, 0));

// A left click in the middle of the widget, as the window system delivers it: press, release.
void click(QWidget* widget);

// Counts the paint events of the widgets it is installed on as an event filter.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// How many pixels match; whether any does; the columns that hold anything not transparent.
int countPixels(const QImage& image, const std::function<bool(const QColor&)>& match);
bool anyPixel(const QImage& image, const std::function<bool(const QColor&)>& match);
int paintedWidth(const QImage& image);

// Compares against tests/goldens/<name>.png, each channel within `tolerance`, allowing up to
// `maxDifferentPixels` beyond it (font rasterising differs slightly between library versions).
// Returns an empty string on a match, else what differs (and writes the diff pictures).
std::string compareGolden(const QImage& actual, const std::string& name, int tolerance = 8, int maxDifferentPixels = 0);

}  // namespace corvella::testkit
