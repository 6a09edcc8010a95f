#include "support/ScreenKit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "platform/ui/Fonts.h"

namespace corvella::testkit {

// Qt reads these variables while the application object is being set up, so setting them later
// would have no effect.
void pinScreenEnvironmentBeforeApp() {
    // One logical pixel is one device pixel unless a test asks for another ratio itself.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("QT_SCALE_FACTOR", "1");
    qunsetenv("QT_SCREEN_SCALE_FACTORS");
    qunsetenv("QT_FONT_DPI");
}

void pinScreenEnvironment() { ui::pinFontFamilies(kPinnedSansFamily, kPinnedMonoFamily); }

// A ratio of zero or less is treated as 1. The picture's size is rounded to whole device pixels:
// 101 points at 1.5 make 151.5, hence 152.
QImage renderWidget(QWidget& widget, double devicePixelRatio) {
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    const QSize size = widget.size();
    QImage image(static_cast<int>(std::lround(size.width() * dpr)), static_cast<int>(std::lround(size.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
    // Has to be set before rendering, so that the painter scales the widget's logical coordinates
    // up to the larger picture.
    image.setDevicePixelRatio(dpr);
    // A new QImage has undefined contents, so it is cleared before anything is painted over it.
    image.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out the window background, so areas that nothing paints
    // stay transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor pixelAtFlipped(const QImage& image, QPointF point) {
    const double dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1;
    const int x = static_cast<int>(std::floor(point.x() * dpr));
    // Row 0 is the top of the image while y counts from the bottom. With 80 rows at ratio 2, y =
    // 10 gives 80 - 1 - 20 = row 59.
    const int y = image.height() - 1 - static_cast<int>(std::floor(point.y() * dpr));
    // A point outside the picture reads as transparent; that includes y equal to the full height,
    // which lands on row -1.
    if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return QColor(0, 0, 0, 0);
    return image.pixelColor(x, y);
}

// Half-transparent black over opaque white gives outA = 1 and channels of 0.5, so 128, 128, 128 at
// alpha 255 is expected. Over the default transparent background the expected colour keeps its own
// channels and alpha.
bool colorNear(const QColor& actual, const ui::Rgba& expected, int tolerance, const QColor& background) {
    // Source-over of the expected colour on the background, in straight (not premultiplied) terms.
    const double a = expected.a;
    const double ba = background.alphaF();
    const double outA = a + ba * (1 - a);
    auto channel = [&](double src, double dst) {
        // With both colours fully transparent there is no colour to recover, and the division
        // below would be by zero.
        if (outA <= 0) return 0.0;
        return (src * a + dst * ba * (1 - a)) / outA;
    };
    const int r = static_cast<int>(std::lround(255 * channel(expected.r, background.redF())));
    const int g = static_cast<int>(std::lround(255 * channel(expected.g, background.greenF())));
    const int b = static_cast<int>(std::lround(255 * channel(expected.b, background.blueF())));
    const int al = static_cast<int>(std::lround(255 * outA));
    return std::abs(actual.red() - r) <= tolerance && std::abs(actual.green() - g) <= tolerance &&
           std::abs(actual.blue() - b) <= tolerance && std::abs(actual.alpha() - al) <= tolerance;
}

// sendEvent delivers directly instead of queueing, so the widget's handlers have run by the time
// this returns. A null widget is ignored.
void click(QWidget* widget) {
    if (!widget) return;
    const QPointF at = QRectF(widget->rect()).center();
    const QPointF global = widget->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    // The buttons argument is the state after the event, hence none held, while the button that
    // caused it is still the left one.
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// Counts device pixels, so the same drawing at ratio 2 gives about four times as many. The colours
// passed to match are not premultiplied.
int countPixels(const QImage& image, const std::function<bool(const QColor&)>& match) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (match(image.pixelColor(x, y))) ++n;
    return n;
}

bool anyPixel(const QImage& image, const std::function<bool(const QColor&)>& match) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (match(image.pixelColor(x, y))) return true;
    return false;
}

// Measures from the leftmost to the rightmost painted column, gaps included: paint in columns 3
// and 7 alone gives 5. The starting values leave last below first when nothing is painted, which
// yields 0.
int paintedWidth(const QImage& image) {
    int first = image.width(), last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > 0) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return last < first ? 0 : last - first + 1;
}

std::string compareGolden(const QImage& actualIn, const std::string& name, int tolerance, int maxDifferentPixels) {
    namespace fs = std::filesystem;
    const fs::path golden = fs::path(CORVELLA_SOURCE_DIR) / "tests" / "goldens" / (name + ".png");
    // Both pictures are brought to straight ARGB32, so that channels are compared in the same form
    // whatever format the caller rendered in.
    const QImage actual = actualIn.convertToFormat(QImage::Format_ARGB32);
    // Only the exact value 1 switches to writing; nothing is compared in that run, and the old
    // golden is replaced.
    if (const char* update = std::getenv("CORVELLA_UPDATE_GOLDENS"); update && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        if (!actual.save(QString::fromStdString(golden.string()))) return "cannot write " + golden.string();
        return {};
    }
    const fs::path outDir = fs::current_path() / "golden-diff";
    // A null expected picture means there is nothing to compare pixel by pixel, so only the actual
    // one is saved.
    auto writeDiff = [&](const QImage& expected) {
        fs::create_directories(outDir);
        actual.save(QString::fromStdString((outDir / (name + ".actual.png")).string()));
        if (expected.isNull()) return;
        QImage diff(actual.size(), QImage::Format_ARGB32);
        diff.fill(Qt::black);
        for (int y = 0; y < std::min(actual.height(), expected.height()); ++y)
            for (int x = 0; x < std::min(actual.width(), expected.width()); ++x) {
                const QColor a = actual.pixelColor(x, y), e = expected.pixelColor(x, y);
                const int d = std::max({std::abs(a.red() - e.red()), std::abs(a.green() - e.green()),
                                        std::abs(a.blue() - e.blue()), std::abs(a.alpha() - e.alpha())});
                // Red marks pixels beyond the tolerance. Smaller differences appear as grey,
                // brightened four times to be visible: a difference of 5 becomes 20.
                diff.setPixelColor(x, y, d > tolerance ? QColor(255, 0, 0) : QColor(d * 4, d * 4, d * 4));
            }
        diff.save(QString::fromStdString((outDir / (name + ".diff.png")).string()));
    };
    QImage expected(QString::fromStdString(golden.string()));
    if (expected.isNull()) {
        writeDiff({});
        return "no golden " + golden.string() + " (run with CORVELLA_UPDATE_GOLDENS=1 to make it)";
    }
    expected = expected.convertToFormat(QImage::Format_ARGB32);
    // The sizes must agree before the loop below, which takes its bounds from the actual picture
    // and reads the golden at the same positions.
    if (expected.size() != actual.size()) {
        writeDiff({});
        return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) + ", golden " +
               std::to_string(expected.width()) + "x" + std::to_string(expected.height());
    }
    int different = 0;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QColor a = actual.pixelColor(x, y), e = expected.pixelColor(x, y);
            // One channel out of tolerance is enough, and a pixel counts once however many
            // channels are off.
            if (std::abs(a.red() - e.red()) > tolerance || std::abs(a.green() - e.green()) > tolerance ||
                std::abs(a.blue() - e.blue()) > tolerance || std::abs(a.alpha() - e.alpha()) > tolerance)
                ++different;
        }
    if (different <= maxDifferentPixels) return {};
    writeDiff(expected);
    return std::to_string(different) + " pixels differ from " + golden.string() + "; see " + outDir.string();
}

}  // namespace corvella::testkit
