#include "platform/linux/X11KeepAwake.h"

#include <cstdlib>

#include <QGuiApplication>
#include <xcb/dpms.h>
#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include "platform/Log.h"

namespace corvella::platform {

namespace {

// A request whose error, if any, is waited for: a hold counts only once the server took it, and
// a give-back reaches the server before the connection closes.
bool done(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    if (!error) return true;
    std::free(error);
    return false;
}

bool hasExtension(xcb_connection_t* c, xcb_extension_t* extension) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, extension);
    return ext != nullptr && ext->present;
}

class XcbSession : public XServerSession {
public:
    explicit XcbSession(xcb_connection_t* c) : c_(c) {}
    ~XcbSession() override { xcb_disconnect(c_); }
    XcbSession(const XcbSession&) = delete;
    XcbSession& operator=(const XcbSession&) = delete;

    bool suspendScreenSaver(bool suspend) override {
        if (!canSuspend()) return false;
        return done(c_, xcb_screensaver_suspend_checked(c_, suspend ? 1 : 0));
    }
    std::optional<bool> dpmsEnabled() override {
        if (!hasExtension(c_, &xcb_dpms_id)) return std::nullopt;
        xcb_dpms_info_reply_t* info = xcb_dpms_info_reply(c_, xcb_dpms_info(c_), nullptr);
        if (!info) return std::nullopt;
        const bool on = info->state != 0;
        std::free(info);
        return on;
    }
    bool setDpmsEnabled(bool enabled) override {
        return done(c_, enabled ? xcb_dpms_enable_checked(c_) : xcb_dpms_disable_checked(c_));
    }

private:
    // Suspend came with version 1.1 of the extension.
    bool canSuspend() {
        if (!hasExtension(c_, &xcb_screensaver_id)) return false;
        xcb_screensaver_query_version_reply_t* version =
            xcb_screensaver_query_version_reply(c_, xcb_screensaver_query_version(c_, 1, 1), nullptr);
        if (!version) return false;
        const bool ok = version->server_major_version > 1 ||
                        (version->server_major_version == 1 && version->server_minor_version >= 1);
        std::free(version);
        return ok;
    }

    xcb_connection_t* c_;
};

}  // namespace

XServerOpener xcbServer(const std::string& display) {
    return [display]() -> std::unique_ptr<XServerSession> {
        xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return nullptr;
        }
        return std::make_unique<XcbSession>(c);
    };
}

X11KeepAwake::X11KeepAwake(XServerOpener open) : open_(std::move(open)) {}

X11KeepAwake::~X11KeepAwake() {
    if (holds_ > 0) giveBack();
}

std::shared_ptr<DisplayKeeper> X11KeepAwake::ofThisProgram() {
    XServerOpener xcb = xcbServer();
    return std::make_shared<X11KeepAwake>([xcb]() -> std::unique_ptr<XServerSession> {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
        return xcb();
    });
}

bool X11KeepAwake::hold() {
    if (holds_ > 0) {
        ++holds_;
        return true;
    }
    std::unique_ptr<XServerSession> session = open_ ? open_() : nullptr;
    if (!session) return false;
    if (!session->suspendScreenSaver(true)) {
        CORV_LOG(dbus) << "the X server cannot suspend its screen saver";
        return false;
    }
    // The screen saver's suspension may not hold off the monitor's power saving on every server:
    // DPMS goes off too, and is switched on again at the end only if it was on.
    dpmsSwitchedOff_ = session->dpmsEnabled() == std::optional<bool>(true) && session->setDpmsEnabled(false);
    session_ = std::move(session);
    holds_ = 1;
    return true;
}

void X11KeepAwake::release() {
    if (holds_ == 0) return;
    if (--holds_ > 0) return;
    giveBack();
}

void X11KeepAwake::giveBack() {
    holds_ = 0;
    if (!session_) return;
    if (dpmsSwitchedOff_) session_->setDpmsEnabled(true);
    dpmsSwitchedOff_ = false;
    session_->suspendScreenSaver(false);  // closing the connection would end it too
    session_.reset();
}

}  // namespace corvella::platform
