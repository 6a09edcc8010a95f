/*
 * Picks the Qt platform from the display variables and the installed plugins, or terminal mode
 * when none fits. chooseDisplay reads neither the process environment nor the disk: its result
 * depends only on the DisplayEnvironment and the test it is handed. platformPluginFolders and
 * platformPluginInstalled do the disk work such a test needs, the first gathering folders, the
 * second searching them by file name.
 */
#include "app/DisplayPlatform.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QLibraryInfo>

namespace corvella {

namespace {

// Empty parts are dropped: "xcb;;wayland" gives xcb and wayland, and a text of separators alone
// gives no parts.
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

// A prefix test, so "wayland-egl" counts as well as "wayland".
bool isWayland(const std::string& name) { return name.rfind("wayland", 0) == 0; }

// A platform entry is "name" or "name:option=value,…".
std::string pluginName(const std::string& entry) { return entry.substr(0, entry.find(':')); }

const char* const kWaylandNotice =
    "under Wayland the strip has no fixed place on the screen; for one, start corvella with "
    "QT_QPA_PLATFORM=xcb (XWayland)";

}  // namespace

DisplayChoice chooseDisplay(const DisplayEnvironment& env, const std::function<bool(const std::string&)>& installed) {
    DisplayChoice choice;
    const bool x11 = !env.display.empty();
    const bool wayland = !env.waylandDisplay.empty();

    if (!env.qpaPlatform.empty()) {
        // The user's choice, entry by entry; the first that can work is the one Qt gets.
        for (const std::string& entry : split(env.qpaPlatform, ';')) {
            // The bare name is tested, but the whole entry is handed on below, so options after
            // the colon still reach Qt.
            const std::string name = pluginName(entry);
            if (!installed(name)) continue;
            if (name == "xcb" && !x11) continue;
            if (isWayland(name) && !wayland) continue;
            choice.qpaPlatform = entry;
            if (isWayland(name)) choice.notice = kWaylandNotice;
            return choice;
        }
        // A setting whose entries all fail does not fall through to the automatic choice below:
        // "xcb" with DISPLAY empty ends in terminal mode even where Wayland would work.
        choice.terminal = true;
        choice.notice = "QT_QPA_PLATFORM=" + env.qpaPlatform +
                        " names no installed Qt platform whose display is set; showing the readings in the terminal";
        return choice;
    }

    if (x11 && installed("xcb")) {
        choice.qpaPlatform = "xcb";
        return choice;
    }
    if (wayland && installed("wayland")) {
        choice.qpaPlatform = "wayland";
        choice.notice = kWaylandNotice;
        return choice;
    }
    choice.terminal = true;
    std::string why;
    if (wayland) why = "WAYLAND_DISPLAY is set but Qt's Wayland platform plugin (qt6-wayland) is not installed";
    if (x11) why += std::string(why.empty() ? "" : " and ") + "DISPLAY is set but Qt's xcb platform plugin is not installed";
    choice.notice = why + "; showing the readings in the terminal";
    return choice;
}

std::vector<std::string> platformPluginFolders() {
    std::vector<std::string> folders;
    if (const char* direct = std::getenv("QT_QPA_PLATFORM_PLUGIN_PATH"); direct && *direct) folders.push_back(direct);
    if (const char* paths = std::getenv("QT_PLUGIN_PATH"); paths && *paths) {
        // These are plugin roots, so the subfolder is appended; the variable above names the
        // platforms folder itself.
        for (const std::string& p : split(paths, ':')) folders.push_back(p + "/platforms");
    }
    folders.push_back(QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms");
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) folders.push_back((self.parent_path() / "platforms").string());
    return folders;
}

bool platformPluginInstalled(const std::vector<std::string>& folders, const std::string& name) {
    if (name.empty()) return false;
    const std::string prefix = "libq" + (isWayland(name) ? std::string("wayland") : name);
    for (const std::string& folder : folders) {
        std::error_code ec;
        // The error-code forms keep a missing or unreadable folder from throwing: the loop ends
        // and the next folder is tried. An error from is_regular_file does not stop the scan,
        // because increment sets ec anew before it is tested.
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string file = it->path().filename().string();
            // For "wayland-egl" the prefix is libqwayland, which libqwayland-generic.so matches.
            // The size test comes first so that size() - 3 cannot wrap round.
            const bool matches = file.rfind(prefix, 0) == 0 && file.size() > 3 && file.compare(file.size() - 3, 3, ".so") == 0;
            if (matches && it->is_regular_file(ec)) return true;
        }
    }
    return false;
}

}  // namespace corvella
