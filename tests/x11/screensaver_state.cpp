// What the X server's screen saver is doing, as any client of the display can ask it
// (MIT-SCREEN-SAVER QueryInfo): prints "on", "off" or "disabled" and the milliseconds since the
// last input, and exits 0; exits 2 when the display or the extension cannot be reached.
//
// Usage: corvella_screensaver_state   (DISPLAY set)
#include <cstdio>
#include <cstdlib>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

int main() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_screensaver_query_info_reply_t* info =
        xcb_screensaver_query_info_reply(c, xcb_screensaver_query_info(c, root), nullptr);
    if (!info) {
        xcb_disconnect(c);
        return 2;
    }
    const char* state = info->state == XCB_SCREENSAVER_STATE_ON    ? "on"
                        : info->state == XCB_SCREENSAVER_STATE_OFF ? "off"
                                                                   : "disabled";
    std::printf("%s %u\n", state, info->ms_since_user_input);
    std::free(info);
    xcb_disconnect(c);
    return 0;
}
