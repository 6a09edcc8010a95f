#pragma once
// Window-manager hints that Qt has no API for.

class QRect;
class QWidget;

namespace corvella::platform {

// Keeps a window out of the taskbar and the pager (EWMH _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER), as an accessory program's windows are. Call before the window is
// shown; Qt merges its own states into the property when it maps the window. Does nothing on
// platforms other than X11.
void keepOutOfTaskbar(QWidget* window);

// Makes a window a dock (EWMH _NET_WM_WINDOW_TYPE_DOCK): undecorated, kept above ordinary
// windows, never focused, placed where it asks to be. Call before the window is shown. Does
// nothing on platforms other than X11.
void makeDock(QWidget* window);

// Reserves the band from the top of the screen down to the bottom of `rect` (the window's own
// geometry, in Qt's coordinates), over the x range of `rect` only (EWMH _NET_WM_STRUT_PARTIAL,
// and the older _NET_WM_STRUT), so that window managers keep maximised windows below it. An
// empty `rect` withdraws the reservation. Does nothing on platforms other than X11.
void reserveTopEdge(QWidget* window, const QRect& rect);

// Asks the window manager for a window that can be moved and closed, and nothing else: no
// resizing, minimising or maximising (_MOTIF_WM_HINTS functions; the decorations are left to the
// window manager). Call after the window's native handle exists and before it is shown: Qt
// writes its own hints when it creates the handle. Does nothing on platforms other than X11.
void allowMoveAndCloseOnly(QWidget* window);

}  // namespace corvella::platform
