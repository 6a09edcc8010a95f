#pragma once
// Which Qt platform the program can show itself on, decided before the application object is
// built: Qt aborts the whole program when the platform it is asked for cannot be loaded.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvella {

// The environment the decision reads.
struct DisplayEnvironment {
    std::string display;         // DISPLAY
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string qpaPlatform;     // QT_QPA_PLATFORM as the user set it ("" when unset)
};

struct DisplayChoice {
    // No platform the program can use: it runs the terminal mode instead.
    bool terminal = false;
    // What QT_QPA_PLATFORM becomes ("" leaves it as it is).
    std::string qpaPlatform;
    // One line for stderr, "" when there is nothing to say.
    std::string notice;
};

using PlatformTest = std::function<bool(const std::string& platform)>;

// `installed(name)` tells whether Qt's platform plugin `name` ("xcb", "wayland" …) is installed;
// `answers("xcb")` whether an X server answers at DISPLAY, `answers("wayland")` whether a
// compositor's socket is at WAYLAND_DISPLAY (asked only when the variable is set).
// The user's QT_QPA_PLATFORM is followed when it names a platform that is installed and, for xcb
// and Wayland, has its display; entries after a ';' are fallbacks, tried in order. Otherwise X11
// (also XWayland, where both displays are set) comes first, because the strip keeps its place only
// there. Wayland alone runs without a notice: that hint waits until a strip is shown (stripOnScreen).
DisplayChoice chooseDisplay(const DisplayEnvironment& env, const PlatformTest& installed, const PlatformTest& answers);

// Whether the display of `platform` answers: an X server at DISPLAY for "xcb" (one connection,
// closed at once), a socket at WAYLAND_DISPLAY (under XDG_RUNTIME_DIR unless absolute) for
// "wayland…"; true for every other platform, and where it cannot be told.
bool displayAnswers(const std::string& platform, const DisplayEnvironment& env);

// The folders Qt looks in for platform plugins: QT_QPA_PLATFORM_PLUGIN_PATH, platforms/ in each
// QT_PLUGIN_PATH folder, in Qt's own plugin folder and beside the executable.
std::vector<std::string> platformPluginFolders();
// Whether one of `folders` holds the plugin of platform `name` (libq<name>*.so; every
// "wayland-…" variant counts as the Wayland plugin's).
bool platformPluginInstalled(const std::vector<std::string>& folders, const std::string& name);

// Whether Qt's platform `name` ("wayland", "wayland-egl" …) is Wayland without XWayland: there
// toplevel windows have no place of their own, so the strip floats wherever the compositor puts it.
bool isWaylandPlatform(const std::string& name);

// What the program shows of the strip, on Qt's platform `platform`, with the settings' showStrip.
// `panelHosted` is whether a panel shows the item, nullopt until the bus has said.
//  - X11 and the rest: the strip shows as the user chose, and also whenever no panel hosts the
//    item (the dashboard must stay reachable); before the answer, as the user chose.
//  - Wayland alone: the item is the program's face while a panel hosts it, so no strip; without a
//    panel the strip shows; before the answer nothing shows, rather than a window that flashes up.
// `hint`: the one line about QT_QPA_PLATFORM=xcb belongs with a strip actually shown on Wayland.
struct StripOnScreen {
    bool shown = false;
    bool hint = false;
};
StripOnScreen stripOnScreen(const std::string& platform, std::optional<bool> panelHosted, bool showStrip);

// The one line (without the program's name) said the first time a strip is shown on Wayland alone.
extern const char* const kWaylandStripHint;

}  // namespace corvella
