#pragma once
// The focus a panel hands over with a click. A panel that starts an action of ours (a click on
// the item, an entry of its menu) first gives an activation token; the window that action opens
// takes it, so the compositor or window manager lets that window have the focus instead of
// refusing it as a window that came by itself.
#include <functional>
#include <string>

#include <QString>

namespace corvella {

// Runs `action` with `token` offered to the windows it opens, on Qt's platform `platform`:
//  - Wayland: as XDG_ACTIVATION_TOKEN, which Qt's xdg-shell hands to the compositor
//    (xdg-activation-v1) when a window of ours next asks to be activated;
//  - X11: as the startup id (_NET_STARTUP_ID) of each ordinary window shown during the action;
//    a popup (the dashboard) needs none. The startup sequence the token names ends then.
// A token the action did not use is withdrawn when the action returns: no later window takes a
// token that was given for another. Main thread only.
void runWithActivationToken(const std::string& platform, const QString& token, const std::function<void()>& action);

}  // namespace corvella
