/*
 * Decides, before Qt starts, whether the program gets a window platform or the terminal mode.
 * `chooseDisplay` holds the decision and learns about the machine only through its two predicates,
 * so it can run without a display or plugins. `displayAnswers` probes a display, and
 * `platformPluginFolders` supplies the folders that `platformPluginInstalled` searches.
 * `stripOnScreen` is a separate rule, worked out from its arguments alone.
 */
#include "app/shell/DisplayPlatform.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QLibraryInfo>

#include <sys/stat.h>
#include <xcb/xcb.h>

namespace corvella {

namespace {

// Empty parts are dropped: "xcb;;wayland" gives two parts, and "" or ";" gives none.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto end = text.find(separator, start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!part.empty()) parts.push_back(part);
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Matches at the start only, so "wayland-egl" counts as Wayland too.
bool isWayland(const std::string& name) { return name.rfind("wayland", 0) == 0; }

// A platform entry is "name" or "name:option=value,…".
std::string pluginName(const std::string& entry) { return entry.substr(0, entry.find(':')); }

}  // namespace

const char* const kWaylandStripHint =
    "under Wayland the strip has no fixed place on the screen; for one, start corvella with "
    "QT_QPA_PLATFORM=xcb (XWayland)";

bool isWaylandPlatform(const std::string& name) { return isWayland(name); }

StripOnScreen stripOnScreen(const std::string& platform, std::optional<bool> panelHosted, bool showStrip) {
    StripOnScreen s;
    if (isWayland(platform)) {
        // `showStrip` has no say here. `has_value()` must come first, since reading an empty
        // optional is undefined.
        s.shown = panelHosted.has_value() && !*panelHosted;
        s.hint = s.shown;
    } else {
        // A strip the user turned off still appears once the answer is a definite no; nullopt
        // leaves the user's choice standing.
        s.shown = showStrip || (panelHosted.has_value() && !*panelHosted);
    }
    return s;
}

DisplayChoice chooseDisplay(const DisplayEnvironment& env, const PlatformTest& installed, const PlatformTest& answers) {
    DisplayChoice choice;
    const bool x11 = !env.display.empty();
    const bool wayland = !env.waylandDisplay.empty();
    // Whether the display a platform needs is set and answers; other platforms need none.
    const auto displayThere = [&](const std::string& name) {
        // The variable is tested first, so `answers` is never asked about a display that is not
        // set.
        if (name == "xcb") return x11 && answers(name);
        if (isWayland(name)) return wayland && answers(name);
        return true;
    };

    // A non-empty value settles the matter: when none of its entries works the result is the
    // terminal, not the automatic choice further down.
    if (!env.qpaPlatform.empty()) {
        // The user's choice, entry by entry; the first that can work is the one Qt gets.
        for (const std::string& entry : split(env.qpaPlatform, ';')) {
            const std::string name = pluginName(entry);
            if (!installed(name) || !displayThere(name)) continue;
            // The whole entry is passed on, options included: for "xcb:a=b" the tests see "xcb"
            // and Qt gets "xcb:a=b". Later fallbacks are dropped.
            choice.qpaPlatform = entry;
            return choice;
        }
        choice.terminal = true;
        choice.notice = "QT_QPA_PLATFORM=" + env.qpaPlatform +
                        " names no installed Qt platform whose display answers; showing the readings in the terminal";
        return choice;
    }

    // Kept apart from whether the display answers, so that the notice can tell a missing plugin
    // from a silent display.
    const bool xcbInstalled = x11 && installed("xcb");
    const bool waylandInstalled = wayland && installed("wayland");
    if (xcbInstalled && displayThere("xcb")) {
        choice.qpaPlatform = "xcb";
        return choice;
    }
    if (waylandInstalled && displayThere("wayland")) {
        choice.qpaPlatform = "wayland";
        return choice;
    }
    choice.terminal = true;
    std::vector<std::string> why;
    if (wayland) {
        why.push_back(waylandInstalled ? "no Wayland compositor answers at WAYLAND_DISPLAY=" + env.waylandDisplay
                                       : "WAYLAND_DISPLAY is set but Qt's Wayland platform plugin (qt6-wayland) "
                                         "is not installed");
    }
    if (x11) {
        why.push_back(xcbInstalled ? "no X server answers at DISPLAY=" + env.display
                                   : "DISPLAY is set but Qt's xcb platform plugin is not installed");
    }
    for (std::size_t i = 0; i < why.size(); ++i) choice.notice += (i == 0 ? "" : ", and ") + why[i];
    choice.notice += "; showing the readings in the terminal";
    return choice;
}

bool displayAnswers(const std::string& platform, const DisplayEnvironment& env) {
    if (platform == "xcb") {
        xcb_connection_t* connection = xcb_connect(env.display.c_str(), nullptr);
        // xcb reports a failed connection through an object in an error state, so a non-null
        // pointer proves nothing. That object must be released with `xcb_disconnect` as well.
        const bool answered = connection != nullptr && xcb_connection_has_error(connection) == 0;
        if (connection != nullptr) xcb_disconnect(connection);
        return answered;
    }
    if (isWayland(platform)) {
        std::string socket = env.waylandDisplay;
        // A relative name is joined to the runtime folder: "wayland-1" with
        // XDG_RUNTIME_DIR=/run/user/1000 becomes /run/user/1000/wayland-1. An absolute path is
        // used as it stands.
        if (socket.empty() || socket.front() != '/') {
            const char* runtime = std::getenv("XDG_RUNTIME_DIR");
            if (runtime == nullptr || *runtime == '\0') return true;  // the compositor's own rules: let Qt try
            socket = std::string(runtime) + "/" + (socket.empty() ? std::string("wayland-0") : socket);
        }
        struct stat st {};
        // Looks only at the file's type and opens no connection; a path that exists but is no
        // socket gives false.
        return ::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
    }
    return true;
}

std::vector<std::string> platformPluginFolders() {
    std::vector<std::string> folders;
    if (const char* direct = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"); direct && *direct) folders.push_back(direct);
    if (const char* paths = std::getenv("QT_PLUGIN_PATH"); paths && *paths) {
        for (const std::string& p : split(paths, ':')) folders.push_back(p + "/platforms");
    }
    folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
    std::error_code ec;
    // The link is read directly because Qt's `applicationDirPath` needs the application object,
    // which is not built yet. If it can't be read, this folder is left out.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) folders.push_back((self.parent_path() / "platforms").string());
    return folders;
}

bool platformPluginInstalled(const std::vector<std::string>& folders, const std::string& name) {
    // An empty name would leave the bare prefix "libq", which fits any platform plugin.
    if (name.empty()) return false;
    // "wayland-egl" searches for "libqwayland", which finds libqwayland-generic.so; "xcb" finds
    // libqxcb.so.
    const std::string prefix = "libq" + (isWayland(name) ? std::string("wayland") : name);
    for (const std::string& folder : folders) {
        std::error_code ec;
        // With `ec` a missing or unreadable folder throws nothing: its loop ends and the next
        // folder is tried with a fresh code.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            const bool matches =
                file.rfind(prefix, 0) == 0 && file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0;
            if (matches && it->is_regular_file(ec)) return true;
        }
    }
    return false;
}

}  // namespace corvella
