/*
 * Renders the status title off screen and saves it as a PNG in the given folder, stopping at the
 * first step that fails.
 */
#include "app/Snapshot.h"

#include <QDir>
#include <QImage>

#include "app/StatusStripLook.h"

namespace corvella {

bool writeStatusBarSnapshot(const ui::AttributedString& title, const std::string& dir, std::string* error,
                            double devicePixelRatio) {
    const QString folder = QString::fromStdString(dir);
    // Also succeeds when the folder already exists, so repeated snapshots overwrite the same
    // picture.
    if (!QDir().mkpath(folder)) {
        if (error) *error = "cannot create the folder " + dir;
        return false;
    }
    const QString path = QDir(folder).filePath("statusbar.png");
    const QImage image = renderStatusStrip(title, devicePixelRatio);
    if (!image.save(path, "PNG")) {
        if (error) *error = "cannot write " + path.toStdString();
        return false;
    }
    return true;
}

}  // namespace corvella
