#pragma once
// Which Qt platform the program can show itself on, decided before the application object is
// built: Qt aborts the whole program when the platform it is asked for cannot be loaded.
#include <functional>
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
// there; Wayland alone runs with a notice saying how to get that place.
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

}  // namespace corvella
