#include "platform/linux/X11Hints.h"

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <xcb/xcb.h>

namespace corvella::platform {

namespace {
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

// The X connection and the window's id, or a null connection off X11.
xcb_connection_t* x11(QWidget* window, xcb_window_t* id) {
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* app = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!app || !app->connection()) return nullptr;
    *id = static_cast<xcb_window_t>(window->winId());
    return app->connection();
}

void setCardinals(xcb_connection_t* c, xcb_window_t id, const char* name, const std::vector<uint32_t>& values) {
    const xcb_atom_t property = atom(c, name);
    if (property == XCB_ATOM_NONE) return;
    if (values.empty()) {
        xcb_delete_property(c, id, property);
    } else {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_CARDINAL, 32,
                            static_cast<uint32_t>(values.size()), values.data());
    }
}

// Qt's rectangle in X's pixels. Qt keeps each screen's origin in device pixels and scales what
// lies inside the screen by the device-pixel ratio.
QRect toDevicePixels(const QWidget& window, const QRect& rect) {
    const double ratio = window.devicePixelRatioF() > 0 ? window.devicePixelRatioF() : 1;
    const QScreen* screen = window.screen();
    const QPoint origin = screen ? screen->geometry().topLeft() : QPoint();
    const QPointF topLeft = QPointF(rect.topLeft() - origin) * ratio + QPointF(origin);
    return QRect(topLeft.toPoint(), (QSizeF(rect.size()) * ratio).toSize());
}

// _MOTIF_WM_HINTS, as Motif's window managers read it (the layout every X11 window manager
// accepts): flags, functions, decorations, input mode, status.
constexpr uint32_t kMwmHintsFunctions = 1u << 0;
constexpr uint32_t kMwmFunctionMove = 1u << 2;
constexpr uint32_t kMwmFunctionClose = 1u << 5;

}  // namespace

void keepOutOfTaskbar(QWidget* window) {
    xcb_window_t id = 0;
    xcb_connection_t* c = x11(window, &id);
    if (!c) return;

    // EWMH: before mapping, the client sets _NET_WM_STATE itself; keep what is already there.
    const xcb_atom_t netWmState = atom(c, "_NET_WM_STATE");
    if (netWmState == XCB_ATOM_NONE) return;
    std::vector<xcb_atom_t> states;
    const auto cookie = xcb_get_property(c, 0, id, netWmState, XCB_ATOM_ATOM, 0, 64);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
            states.assign(values, values + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    for (const char* name : {"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        const xcb_atom_t a = atom(c, name);
        if (a != XCB_ATOM_NONE && std::find(states.begin(), states.end(), a) == states.end()) states.push_back(a);
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, netWmState, XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(states.size()), states.data());
    xcb_flush(c);
}


void makeDock(QWidget* window) {
    xcb_window_t id = 0;
    xcb_connection_t* c = x11(window, &id);
    if (!c) return;
    const xcb_atom_t type = atom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t dock = atom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    if (type == XCB_ATOM_NONE || dock == XCB_ATOM_NONE) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, type, XCB_ATOM_ATOM, 32, 1, &dock);
    xcb_flush(c);
}

void reserveTopEdge(QWidget* window, const QRect& rect) {
    xcb_window_t id = 0;
    xcb_connection_t* c = x11(window, &id);
    if (!c) return;
    if (rect.isEmpty()) {
        setCardinals(c, id, "_NET_WM_STRUT_PARTIAL", {});
        setCardinals(c, id, "_NET_WM_STRUT", {});
        xcb_flush(c);
        return;
    }
    // EWMH: struts count from the edges of the root window, the x range in root coordinates,
    // the end inclusive.
    const QRect device = toDevicePixels(*window, rect);
    const auto top = static_cast<uint32_t>(std::max(0, device.y() + device.height()));
    const auto startX = static_cast<uint32_t>(std::max(0, device.x()));
    const auto endX = static_cast<uint32_t>(std::max(0, device.x() + device.width() - 1));
    setCardinals(c, id, "_NET_WM_STRUT_PARTIAL", {0, 0, top, 0, 0, 0, 0, 0, startX, endX, 0, 0});
    setCardinals(c, id, "_NET_WM_STRUT", {0, 0, top, 0});
    xcb_flush(c);
}

void allowMoveAndCloseOnly(QWidget* window) {
    xcb_window_t id = 0;
    xcb_connection_t* c = x11(window, &id);
    if (!c) return;
    const xcb_atom_t hints = atom(c, "_MOTIF_WM_HINTS");
    if (hints == XCB_ATOM_NONE) return;
    // Qt has written its decorations already; keep them and set the functions.
    uint32_t values[5] = {0, 0, 0, 0, 0};
    const auto cookie = xcb_get_property(c, 0, id, hints, hints, 0, 5);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= static_cast<int>(sizeof values)) {
            std::memcpy(values, xcb_get_property_value(reply), sizeof values);
        }
        std::free(reply);
    }
    values[0] |= kMwmHintsFunctions;
    values[1] = kMwmFunctionMove | kMwmFunctionClose;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, hints, hints, 32, 5, values);
    xcb_flush(c);
}

}  // namespace corvella::platform
