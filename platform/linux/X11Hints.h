#pragma once
// Window-manager hints that Qt has no API for, and what other windows ask of the window manager.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QRect>

class QWidget;

namespace corvella::platform {

// A window's reservation at the screen's edges (EWMH _NET_WM_STRUT_PARTIAL): each band counts
// from the edge of the root window, in device pixels, over the inclusive range given with it.
struct Strut {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
    int leftStartY = 0;
    int leftEndY = 0;
    int rightStartY = 0;
    int rightEndY = 0;
    int topStartX = 0;
    int topEndX = 0;
    int bottomStartX = 0;
    int bottomEndX = 0;
    bool operator==(const Strut&) const = default;
};

// The reservation a window's properties give: _NET_WM_STRUT_PARTIAL's twelve cardinals, else the
// older _NET_WM_STRUT's four, which cover the whole edge of a root window of `root`'s size.
// Nothing for any other length or a band that does not fit in a signed int. Pure.
std::optional<Strut> strutFromCardinals(const std::vector<uint32_t>& partial, const std::vector<uint32_t>& full,
                                        const QRect& root);

// What the docks and panels other than `self` reserve, with the root window's geometry and the
// window manager's work area for the current desktop (_NET_WORKAREA; an empty rectangle where it
// publishes none). The work area counts `self`'s band too, and reservations no window publishes
// (GNOME Shell's bar).
struct OtherStruts {
    QRect root;
    std::vector<Strut> struts;
    QRect workArea;
};

// The work area of desktop `current` out of _NET_WORKAREA's cardinals (x, y, width, height for
// each desktop), the first desktop's where `current` has none. Empty for a list too short, or a
// rectangle that does not fit in a signed int. Pure.
QRect workAreaFromCardinals(const std::vector<uint32_t>& areas, std::optional<uint32_t> current);

// The reservations of every mapped window the window manager lists (_NET_CLIENT_LIST; where it
// keeps no list, the root's children and their children, so reparented clients count) except
// `self`: the work area as it would be without our own band, which _NET_WORKAREA includes. Nothing
// off X11. Main thread; a few round trips to the server.
std::optional<OtherStruts> otherStruts(QWidget* self);

// Calls `changed` on the main thread whenever the root window's _NET_WORKAREA, the current
// desktop or the window manager's list of clients changes (PropertyNotify), so reservations can be
// followed at once.
// Does nothing off X11. The watch ends when the returned object goes. Main thread only.
class RootAreaWatch {
public:
    virtual ~RootAreaWatch() = default;
};
std::unique_ptr<RootAreaWatch> watchRootArea(std::function<void()> changed);

// Keeps a window out of the taskbar and the pager (EWMH _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER), as an accessory program's windows are. Call before the window is
// shown; Qt merges its own states into the property when it maps the window. Does nothing on
// platforms other than X11.
void keepOutOfTaskbar(QWidget* window);

// Makes a window a dock (EWMH _NET_WM_WINDOW_TYPE_DOCK): undecorated, kept above ordinary
// windows, never focused, placed where it asks to be. Call before the window is shown. Does
// nothing on platforms other than X11.
void makeDock(QWidget* window);

// Puts a window on every virtual desktop (EWMH _NET_WM_DESKTOP 0xFFFFFFFF), as a dock that
// belongs to the whole screen is. Call right after the window is shown: Qt writes the current
// desktop into the property as it maps the window, and a window manager that manages it already
// takes the change by the root's client message, which is sent too. Does nothing on platforms
// other than X11.
void showOnEveryDesktop(QWidget* window);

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

// Gives a window the startup id a launcher (here: the panel that was clicked) handed over
// (_NET_STARTUP_ID, UTF8_STRING), which the window manager reads when it maps the window to let it
// take the focus. Call before the window is mapped. Does nothing on platforms other than X11.
void setStartupId(QWidget* window, const QByteArray& id);

// Ends the startup sequence `id` names ("remove: ID=…" in _NET_STARTUP_INFO_BEGIN/_NET_STARTUP_INFO
// messages to the root window, as the freedesktop startup-notification document describes), so a
// launcher's busy feedback stops. `id` must hold neither quotes, backslashes nor spaces (they would
// need escaping in the message). Does nothing on platforms other than X11.
void endStartup(const QByteArray& id);

}  // namespace corvella::platform
