#pragma once
// Opening an ordinary window centred on the screen's free area, its frame included.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace corvella::ui {

// The top-left corner of the frame that centres a window of `client` size, framed by `frame`, in
// `available`; a window bigger than the area keeps to its top-left. Pure.
QPoint centredFramePosition(const QRect& available, QSize client, const QMargins& frame);

// Moves `window` so that its frame is centred on its screen's free area (the primary screen's
// before it has one). The window manager's frame is known only once it has framed the window:
// before the window was first shown, it is centred again, once, as soon as the frame is known,
// unless it has been moved meanwhile. Where the compositor places windows itself (Wayland) the
// move changes nothing. Main thread.
void centreOnScreen(QWidget& window);

}  // namespace corvella::ui
