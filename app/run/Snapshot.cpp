/*
 * Draws parts of the interface into images in memory and saves them as PNG files. Each write
 * function builds or receives its content, has it rendered at the given pixel ratio and hands the
 * image to savePicture, which makes the folder and reports failures. Whole windows go through
 * renderContent, while the dashboard's cards are stacked by renderDashboard. Sizes and positions
 * are in points until an image is created, where the ratio turns them into pixels.
 */
#include "app/run/Snapshot.h"

#include <algorithm>
#include <cmath>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "app/AppDelegate.h"
#include "app/shell/StatusStripLook.h"
#include "onboarding/OnboardingViewController.h"
#include "platform/ui/Colors.h"
#include "platform/ui/Theme.h"

namespace corvella {

namespace {

// Creates missing parent folders too, and an existing folder is no failure. `error` may be null
// and is written only on failure, so a caller's earlier text survives a success.
bool savePicture(const QImage& image, const std::string& dir, const char* name, std::string* error) {
    const QString folder = QString::fromStdString(dir);
    if (!QDir().mkpath(folder)) {
        if (error) *error = "cannot create the folder " + dir;
        return false;
    }
    const QString path = QString::fromStdString(snapshotPath(dir, name));
    if (!image.save(path, "PNG")) {
        if (error) *error = "cannot write " + path.toStdString();
        return false;
    }
    return true;
}

// A ratio of zero, below zero or NaN becomes 1, since an image sized with it would have no pixels
// to draw on.
double validRatio(double devicePixelRatio) { return devicePixelRatio > 0 ? devicePixelRatio : 1; }

// The widget with its window background, as it stands on screen, without showing it.
QImage renderContent(QWidget& widget, double devicePixelRatio) {
    const double dpr = devicePixelRatio > 0 ? devicePixelRatio : 1;
    // A widget that was never shown may not have had its style applied yet; this does it before
    // the palette is read for the background.
    widget.ensurePolished();
    // The image is sized in pixels and then told its ratio, so painting still works in points: 620
    // × 610 points at ratio 2 make 1240 × 1220 pixels.
    QImage image(static_cast<int>(std::lround(widget.width() * dpr)),
                 static_cast<int>(std::lround(widget.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(widget.palette().color(QPalette::Window));
    widget.render(&image);
    return image;
}

}  // namespace

std::string snapshotPath(const std::string& dir, const std::string& name) {
    return QDir(QString::fromStdString(dir)).filePath(QString::fromStdString(name)).toStdString();
}

bool writeStatusBarSnapshot(const ui::AttributedString& title, const std::string& dir, std::string* error,
                            double devicePixelRatio) {
    return savePicture(renderStatusStrip(title, validRatio(devicePixelRatio)), dir, kStatusBarPicture, error);
}

QImage renderDashboard(const std::vector<QWidget*>& cards, double devicePixelRatio) {
    const double dpr = validRatio(devicePixelRatio);
    int width = 0, height = 0;
    for (const QWidget* card : cards) {
        width = std::max(width, card->width());
        height += card->height();
    }
    // With no cards both sums are 0; the minimum of one pixel keeps the image valid, so it can
    // still be painted on and saved.
    QImage image(std::max(1, static_cast<int>(std::lround(width * dpr))),
                 std::max(1, static_cast<int>(std::lround(height * dpr))), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(ui::toQColor(ui::theme::dashboardBackground));
    QPainter p(&image);
    int top = 0;
    for (QWidget* card : cards) {
        // DrawChildren without DrawWindowBackground leaves out the card's own window background,
        // so the fill above shows through. `top` is in points, as the painter applies the image's
        // ratio.
        card->render(&p, QPoint(0, top), QRegion(), QWidget::DrawChildren);
        top += card->height();
    }
    // The painter lets go of the image before it is returned.
    p.end();
    return image;
}

bool writeDashboardSnapshot(const std::vector<QWidget*>& cards, const std::string& dir, std::string* error,
                            double devicePixelRatio) {
    return savePicture(renderDashboard(cards, devicePixelRatio), dir, kDashboardPicture, error);
}

bool writeSettingsSnapshot(AppDelegate& app, const std::string& dir, std::string* error, double devicePixelRatio) {
    // The window is owned here and lives until its picture is saved; it is destroyed on return.
    const std::unique_ptr<SettingsWindow> window = app.makeSettingsWindow();
    return savePicture(renderContent(*window, validRatio(devicePixelRatio)), dir, kSettingsPicture, error);
}

bool writeHistorySnapshot(AppDelegate& app, const std::string& dir, std::string* error, double devicePixelRatio) {
    const std::unique_ptr<HistoryWindow> window = app.makeHistoryWindow();
    return savePicture(renderContent(*window, validRatio(devicePixelRatio)), dir, kHistoryPicture, error);
}

bool writeOnboardingSnapshot(const OnboardingServices& services, const std::string& dir, std::string* error,
                             double devicePixelRatio) {
    // Declared before the controller, so it is destroyed after it: the controller never outlives
    // the widget it was loaded into.
    QWidget content;
    // Nothing lays this widget out on a screen, so its size is set here; renderContent takes the
    // picture's size from it.
    content.setFixedSize(OnboardingViewController::kWidth, OnboardingViewController::kHeight);
    OnboardingViewController controller(services);
    controller.loadView(&content);
    // The readings are filled in before rendering; the picture shows the view as it stands at that
    // moment.
    controller.refreshData();
    return savePicture(renderContent(content, validRatio(devicePixelRatio)), dir, kOnboardingPicture, error);
}

}  // namespace corvella
