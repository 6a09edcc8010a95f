#include "platform/ui/WindowPlacement.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace corvella::ui {

QPoint centredFramePosition(const QRect& available, QSize client, const QMargins& frame) {
    const QSize whole = client.grownBy(frame);
    const int x = available.left() + std::max(0, (available.width() - whole.width()) / 2);
    const int y = available.top() + std::max(0, (available.height() - whole.height()) / 2);
    return {x, y};
}

namespace {

QMargins knownFrame(const QWidget& window) {
    const QWindow* handle = window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

QRect freeArea(const QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Centres the window again when the window manager's frame becomes known, while the frame still
// stands where it was put; gone after that, or after a while without a frame (an undecorated
// window, or one that was never shown).
class CentreWhenFramed : public QObject {
public:
    // Not a child of the window, whose children are its controls; it goes with the window.
    CentreWhenFramed(QWidget& window, QPoint placed) : window_(&window), placed_(placed) {
        window.installEventFilter(this);
        connect(&window, &QObject::destroyed, this, &QObject::deleteLater);
        QTimer::singleShot(kGiveUpMs, this, [this] {
            if (window_) window_->removeEventFilter(this);
            deleteLater();
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_ || (event->type() != QEvent::Move && event->type() != QEvent::Resize)) return false;
        const QMargins frame = knownFrame(*window_);
        if (frame.isNull()) return false;
        if (window_->frameGeometry().topLeft() == placed_) {
            window_->move(centredFramePosition(freeArea(*window_), window_->size(), frame));
        }
        window_->removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    static constexpr int kGiveUpMs = 3000;
    QPointer<QWidget> window_;
    QPoint placed_;
};

}  // namespace

void centreOnScreen(QWidget& window) {
    const QRect area = freeArea(window);
    if (area.isEmpty()) return;
    const QMargins frame = knownFrame(window);
    const QPoint at = centredFramePosition(area, window.size(), frame);
    window.move(at);
    if (frame.isNull()) new CentreWhenFramed(window, at);
}

}  // namespace corvella::ui
