#pragma once
// Window-manager hints that Qt has no API for.

class QWidget;

namespace corvella::platform {

// Keeps a window out of the taskbar and the pager (EWMH _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER), as an accessory program's windows are. Call before the window is
// shown; Qt merges its own states into the property when it maps the window. Does nothing on
// platforms other than X11.
void keepOutOfTaskbar(QWidget* window);

}  // namespace corvella::platform
