// Looks at a region of the X screen as a user would: which pixels differ from the region's most
// common colour (its background), rows that are mostly not the background (borders) aside. Prints "x y width height
// count" of their bounding box in screen coordinates and exits 0, or prints "blank" and exits 1 when every pixel is the
// background. With a fifth argument, writes the region there as a PNG.
//
// Usage: corvella_screen_probe X Y WIDTH HEIGHT [PICTURE.png]   (QT_QPA_PLATFORM=xcb, DISPLAY set)
#include <cstdio>
#include <cstdlib>
#include <map>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT [PICTURE.png]\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || w <= 0 || h <= 0) return 2;
    const QImage image = screen->grabWindow(0, x, y, w, h).toImage().convertToFormat(QImage::Format_RGB32);
    if (image.isNull()) return 2;
    if (argc > 5) image.save(QString::fromLocal8Bit(argv[5]));

    std::map<QRgb, int> counts;
    for (int row = 0; row < image.height(); ++row) {
        for (int col = 0; col < image.width(); ++col) ++counts[image.pixel(col, row)];
    }
    QRgb background = 0;
    int most = -1;
    for (const auto& [colour, n] : counts) {
        if (n > most) background = colour, most = n;
    }
    // A pixel counts when it is plainly not the background (anti-aliasing and gradients aside).
    const auto differs = [&](QRgb c) {
        return std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background)) +
                   std::abs(qBlue(c) - qBlue(background)) >
               48;
    };
    int left = image.width(), top = image.height(), right = -1, bottom = -1, count = 0;
    for (int row = 0; row < image.height(); ++row) {
        // A row that is mostly not the background is a border or a separator, not a drawing.
        int differing = 0;
        for (int col = 0; col < image.width(); ++col) differing += differs(image.pixel(col, row)) ? 1 : 0;
        if (differing * 2 > image.width()) continue;
        for (int col = 0; col < image.width(); ++col) {
            if (!differs(image.pixel(col, row))) continue;
            ++count;
            left = std::min(left, col), right = std::max(right, col);
            top = std::min(top, row), bottom = std::max(bottom, row);
        }
    }
    if (count == 0) {
        std::puts("blank");
        return 1;
    }
    std::printf("%d %d %d %d %d\n", x + left, y + top, right - left + 1, bottom - top + 1, count);
    return 0;
}
