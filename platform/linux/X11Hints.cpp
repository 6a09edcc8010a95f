#include "platform/linux/X11Hints.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <QObject>
#include <QRect>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <xcb/xcb.h>

namespace corvella::platform {

namespace {
xcb_intern_atom_cookie_t askAtom(xcb_connection_t* c, const char* name) {
    return xcb_intern_atom(c, 0, static_cast<uint16_t>(std::char_traits<char>::length(name)), name);
}

xcb_atom_t atomReply(xcb_connection_t* c, xcb_intern_atom_cookie_t cookie) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) { return atomReply(c, askAtom(c, name)); }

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

// A property's 32-bit values of one type; empty when it is absent or of another type or format.
template <typename T>
std::vector<T> values32(xcb_connection_t* c, xcb_get_property_cookie_t cookie, xcb_atom_t type) {
    std::vector<T> values;
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr)) {
        if (reply->type == type && reply->format == 32) {
            const auto* data = static_cast<const T*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
    }
    return values;
}

// The windows whose properties count: the window manager's clients, else every top-level window
// and its children (a reparenting window manager's frames hold the clients).
// `clients` asked for the root's _NET_CLIENT_LIST, when that name exists.
std::vector<xcb_window_t> listedWindows(xcb_connection_t* c, xcb_window_t root,
                                        std::optional<xcb_get_property_cookie_t> clients) {
    if (clients) {
        auto listed = values32<xcb_window_t>(c, *clients, XCB_ATOM_WINDOW);
        if (!listed.empty()) return listed;
    }
    auto children = [c](xcb_window_t parent) {
        std::vector<xcb_window_t> found;
        if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr)) {
            const xcb_window_t* list = xcb_query_tree_children(tree);
            found.assign(list, list + xcb_query_tree_children_length(tree));
            std::free(tree);
        }
        return found;
    };
    std::vector<xcb_window_t> windows = children(root);
    const std::size_t topLevel = windows.size();
    for (std::size_t i = 0; i < topLevel; ++i) {
        const auto inner = children(windows[i]);
        windows.insert(windows.end(), inner.begin(), inner.end());
    }
    return windows;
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

void showOnEveryDesktop(QWidget* window) {
    xcb_window_t id = 0;
    xcb_connection_t* c = x11(window, &id);
    if (!c) return;
    const xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    if (desktop == XCB_ATOM_NONE) return;
    // EWMH: 0xFFFFFFFF is every desktop.
    constexpr uint32_t kEveryDesktop = 0xFFFFFFFFu;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &kEveryDesktop);
    // EWMH: a mapped window asks the window manager by a client message to each root window,
    // the source indication 1 being an application's.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, id), nullptr);
    if (tree) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = desktop;
        message.data.data32[0] = kEveryDesktop;
        message.data.data32[1] = 1;
        xcb_send_event(c, 0, tree->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        std::free(tree);
    }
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

std::optional<Strut> strutFromCardinals(const std::vector<uint32_t>& partial, const std::vector<uint32_t>& full,
                                        const QRect& root) {
    const std::vector<uint32_t>& v = partial.size() == 12 ? partial : full;
    if (v.size() != 12 && v.size() != 4) return std::nullopt;
    if (std::any_of(v.begin(), v.end(), [](uint32_t x) { return x > static_cast<uint32_t>(INT_MAX); })) {
        return std::nullopt;
    }
    auto at = [&v](std::size_t i) { return static_cast<int>(v[i]); };
    Strut s;
    s.left = at(0);
    s.right = at(1);
    s.top = at(2);
    s.bottom = at(3);
    if (v.size() == 12) {
        s.leftStartY = at(4);
        s.leftEndY = at(5);
        s.rightStartY = at(6);
        s.rightEndY = at(7);
        s.topStartX = at(8);
        s.topEndX = at(9);
        s.bottomStartX = at(10);
        s.bottomEndX = at(11);
    } else {
        // EWMH: _NET_WM_STRUT is _NET_WM_STRUT_PARTIAL with every range the whole edge.
        s.leftStartY = s.rightStartY = root.top();
        s.leftEndY = s.rightEndY = root.bottom();
        s.topStartX = s.bottomStartX = root.left();
        s.topEndX = s.bottomEndX = root.right();
    }
    return s;
}

QRect workAreaFromCardinals(const std::vector<uint32_t>& areas, std::optional<uint32_t> current) {
    std::size_t at = 0;
    if (current && (static_cast<std::size_t>(*current) + 1) * 4 <= areas.size())
        at = static_cast<std::size_t>(*current) * 4;
    if (areas.size() < at + 4) return {};
    const auto fits = [](uint32_t v) { return v <= static_cast<uint32_t>(INT_MAX); };
    const uint32_t x = areas[at], y = areas[at + 1], w = areas[at + 2], h = areas[at + 3];
    if (!fits(x) || !fits(y) || !fits(w) || !fits(h) || w == 0 || h == 0) return {};
    // The far corner, worked out in 64 bits, must fit as well.
    if (uint64_t{x} + w - 1 > INT_MAX || uint64_t{y} + h - 1 > INT_MAX) return {};
    return QRect(QPoint(static_cast<int>(x), static_cast<int>(y)),
                 QPoint(static_cast<int>(x + w - 1), static_cast<int>(y + h - 1)));
}

std::optional<OtherStruts> otherStruts(QWidget* self) {
    xcb_window_t id = 0;
    xcb_connection_t* c = x11(self, &id);
    if (!c) return std::nullopt;
    // Requests that need the same answers go out together: one round trip for the window's root
    // and the three names, one for the root's size and client list, one for every window's
    // reservation. Every reply is read before anything is given up, so none is left queued.
    const auto treeCookie = xcb_query_tree(c, id);
    const auto partialCookie = askAtom(c, "_NET_WM_STRUT_PARTIAL");
    const auto fullCookie = askAtom(c, "_NET_WM_STRUT");
    const auto listCookie = askAtom(c, "_NET_CLIENT_LIST");
    const auto workAreaCookie = askAtom(c, "_NET_WORKAREA");
    const auto desktopCookie = askAtom(c, "_NET_CURRENT_DESKTOP");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, treeCookie, nullptr);
    const xcb_atom_t partialAtom = atomReply(c, partialCookie);
    const xcb_atom_t fullAtom = atomReply(c, fullCookie);
    const xcb_atom_t clientList = atomReply(c, listCookie);
    const xcb_atom_t workAreaAtom = atomReply(c, workAreaCookie);
    const xcb_atom_t desktopAtom = atomReply(c, desktopCookie);
    if (!tree) return std::nullopt;
    const xcb_window_t root = tree->root;
    std::free(tree);
    OtherStruts result;
    const auto geometryCookie = xcb_get_geometry(c, root);
    std::optional<xcb_get_property_cookie_t> clientsCookie;
    if (clientList != XCB_ATOM_NONE) {
        clientsCookie = xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 16384);
    }
    std::optional<xcb_get_property_cookie_t> areasCookie, currentCookie;
    if (workAreaAtom != XCB_ATOM_NONE) {
        // Four cardinals a desktop; a few hundred desktops at most.
        areasCookie = xcb_get_property(c, 0, root, workAreaAtom, XCB_ATOM_CARDINAL, 0, 4096);
    }
    if (desktopAtom != XCB_ATOM_NONE)
        currentCookie = xcb_get_property(c, 0, root, desktopAtom, XCB_ATOM_CARDINAL, 0, 1);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, geometryCookie, nullptr);
    const std::vector<xcb_window_t> listed = listedWindows(c, root, clientsCookie);
    const auto areas = areasCookie ? values32<uint32_t>(c, *areasCookie, XCB_ATOM_CARDINAL) : std::vector<uint32_t>();
    const auto current =
        currentCookie ? values32<uint32_t>(c, *currentCookie, XCB_ATOM_CARDINAL) : std::vector<uint32_t>();
    result.workArea =
        workAreaFromCardinals(areas, current.empty() ? std::nullopt : std::optional<uint32_t>(current.front()));
    if (!geometry) return std::nullopt;
    result.root = QRect(0, 0, geometry->width, geometry->height);
    std::free(geometry);

    if (partialAtom == XCB_ATOM_NONE || fullAtom == XCB_ATOM_NONE) return result;
    // Every request first, then the replies: one round trip for all windows, not three each.
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_property_cookie_t partial;
        xcb_get_property_cookie_t full;
    };
    std::vector<Asked> asked;
    for (xcb_window_t w : listed) {
        if (w == id) continue;
        asked.push_back({xcb_get_window_attributes(c, w),
                         xcb_get_property(c, 0, w, partialAtom, XCB_ATOM_CARDINAL, 0, 12),
                         xcb_get_property(c, 0, w, fullAtom, XCB_ATOM_CARDINAL, 0, 4)});
    }
    for (const Asked& a : asked) {
        bool mapped = false;
        if (xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, a.attributes, nullptr)) {
            mapped = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            std::free(attributes);
        }
        const auto partial = values32<uint32_t>(c, a.partial, XCB_ATOM_CARDINAL);
        const auto full = values32<uint32_t>(c, a.full, XCB_ATOM_CARDINAL);
        // EWMH: only a mapped window's reservation counts (a withdrawn or hidden one reserves nothing).
        if (!mapped) continue;
        if (const auto strut = strutFromCardinals(partial, full, result.root)) result.struts.push_back(*strut);
    }
    return result;
}

namespace {

class XcbRootAreaWatch : public RootAreaWatch, public QAbstractNativeEventFilter {
public:
    XcbRootAreaWatch(std::vector<xcb_window_t> roots, std::vector<xcb_atom_t> atoms, std::function<void()> changed)
        : roots_(std::move(roots)), atoms_(std::move(atoms)), changed_(std::move(changed)) {
        qGuiApp->installNativeEventFilter(this);
    }
    ~XcbRootAreaWatch() override {
        if (qGuiApp) qGuiApp->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != QByteArrayLiteral("xcb_generic_event_t") || !message) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (std::find(roots_.begin(), roots_.end(), notify->window) == roots_.end()) return false;
        if (std::find(atoms_.begin(), atoms_.end(), notify->atom) == atoms_.end()) return false;
        // A window manager changes several properties at once: one call after them, from the
        // event loop, where the caller may talk to the server again.
        if (!pending_) {
            pending_ = true;
            QTimer::singleShot(0, &context_, [this] {
                pending_ = false;
                if (changed_) changed_();
            });
        }
        return false;
    }

private:
    std::vector<xcb_window_t> roots_;
    std::vector<xcb_atom_t> atoms_;
    std::function<void()> changed_;
    bool pending_ = false;
    QObject context_;  // the queued call goes with the watch
};

}  // namespace

std::unique_ptr<RootAreaWatch> watchRootArea(std::function<void()> changed) {
    if (!qGuiApp || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* app = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!app || !app->connection()) return nullptr;
    xcb_connection_t* c = app->connection();
    std::vector<xcb_atom_t> atoms;
    for (const char* name : {"_NET_WORKAREA", "_NET_CLIENT_LIST", "_NET_CURRENT_DESKTOP"}) {
        const xcb_atom_t a = atom(c, name);
        if (a != XCB_ATOM_NONE) atoms.push_back(a);
    }
    std::vector<xcb_window_t> roots;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it)) {
        const xcb_window_t root = it.data->root;
        roots.push_back(root);
        // Property changes of the root reach this client only when it asked for them; keep what
        // Qt asked for already.
        uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        if (xcb_get_window_attributes_reply_t* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr)) {
            mask |= attributes->your_event_mask;
            std::free(attributes);
        }
        xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(c);
    return std::make_unique<XcbRootAreaWatch>(std::move(roots), std::move(atoms), std::move(changed));
}

void setStartupId(QWidget* window, const QByteArray& id) {
    xcb_window_t window_id = 0;
    xcb_connection_t* c = x11(window, &window_id);
    if (!c || id.isEmpty()) return;
    const xcb_atom_t property = atom(c, "_NET_STARTUP_ID");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window_id, property, utf8, 8, static_cast<uint32_t>(id.size()),
                        id.constData());
    xcb_flush(c);
}

void endStartup(const QByteArray& id) {
    if (id.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* app = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = app ? app->connection() : nullptr;
    if (!c) return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return;
    const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
    if (begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) return;
    // The message with its terminating NUL, 20 bytes per client message, from a window of our own
    // (the document asks for the sender's window so receivers can tell senders apart).
    QByteArray message = "remove: ID=" + id;
    message.append('\0');
    const xcb_window_t sender = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, sender, screen->root, -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    for (qsizetype at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = sender;
        event.type = at == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + at,
                    static_cast<size_t>(std::min<qsizetype>(20, message.size() - at)));
        xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
    }
    xcb_destroy_window(c, sender);
    xcb_flush(c);
}

}  // namespace corvella::platform
