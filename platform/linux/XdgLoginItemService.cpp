#include "platform/linux/XdgLoginItemService.h"

#include "platform/linux/DesktopEntry.h"

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/AppId.h"
#include "platform/linux/Files.h"

namespace corvella::platform {

namespace {

// Characters that must not appear in an Exec argument unquoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// ENOENT and ENOTDIR both mean there is no entry to start anything.
bool removeEntry(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR; }

// A desktop-entry string value: a backslash is written "\\" (control characters are refused before).
std::string stringValue(std::string_view text) {
    std::string value;
    for (const char c : text) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

}  // namespace

bool foundOnPathAs(std::string_view name, const std::string& executable, std::string_view pathVariable) {
    struct stat self {};
    if (name.empty() || ::stat(executable.c_str(), &self) != 0) return false;
    while (!pathVariable.empty()) {
        const auto colon = pathVariable.find(':');
        const std::string_view folder = pathVariable.substr(0, colon);
        pathVariable = colon == std::string_view::npos ? std::string_view() : pathVariable.substr(colon + 1);
        if (folder.empty() || folder.front() != '/') continue;  // "" and relative folders depend on where one stands
        const std::string candidate = std::string(folder) + "/" + std::string(name);
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(candidate.c_str(), X_OK) != 0) {
            continue;
        }
        // The first executable found is the one a login would start.
        return st.st_dev == self.st_dev && st.st_ino == self.st_ino;
    }
    return false;
}

std::optional<std::string> quoteExecArgument(std::string_view argument) {
    if (argument.empty()) return std::nullopt;
    for (const char c : argument) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
    }
    // First the Exec rules: inside double quotes, `"`, '`', '$' and '\' take a backslash.
    std::string exec;
    const bool quote = argument.find_first_of(kReserved) != std::string_view::npos;
    if (quote) exec += '"';
    for (const char c : argument) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) exec += '\\';
        if (c == '%') exec += '%';  // a literal percent is "%%"; "%f" would be a field code
        exec += c;
    }
    if (quote) exec += '"';
    // Then the key's value is a string, in which a backslash is itself written "\\".
    return stringValue(exec);
}

bool autostartEntryEnabled(std::string_view text) {
    // A file without its [Desktop Entry] group still names a login item; only an explicit switch
    // turns it off.
    const auto entry = parseDesktopEntry(text);
    return !entry || (!entry->hidden && entry->gnomeAutostartEnabled);
}

XdgLoginItemService::XdgLoginItemService(const std::string& configDir, std::string executable, bool onPath)
    : entryPath_(configDir + "/autostart/" + kAppId + ".desktop"),
      legacyEntryPath_(configDir + "/autostart/corvella.desktop"),
      executable_(std::move(executable)),
      onPath_(onPath) {}

std::optional<std::string> XdgLoginItemService::entryText(std::string_view executable, bool onPath) {
    // The path must be one an Exec key can carry, also where TryExec alone names it.
    const auto exec = quoteExecArgument(executable);
    if (!exec || executable.front() != '/') return std::nullopt;
    // TryExec and Exec name the program alike: a relative TryExec is looked up on PATH, as Exec
    // is, so the login skips the entry exactly when Exec would find nothing to start.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvella\n"
           "TryExec=" +
           (onPath ? std::string(kProgramName) : stringValue(executable)) +
           "\n"
           "Exec=" +
           (onPath ? std::string(kProgramName) : *exec) +
           "\n"
           "Icon=" +
           kAppId +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItemStatus XdgLoginItemService::status() {
    auto text = readTextFile(entryPath_, 256 * 1024);
    if (!text) text = readTextFile(legacyEntryPath_, 256 * 1024);
    if (!text) return LoginItemStatus::NotRegistered;
    return autostartEntryEnabled(*text) ? LoginItemStatus::Enabled : LoginItemStatus::NotRegistered;
}

bool XdgLoginItemService::registerItem() {
    const auto text = entryText(executable_, onPath_);
    if (!text) return false;
    if (!makeDirectories(parentDirectory(entryPath_), 0700)) return false;
    if (!writeFileAtomically(entryPath_, *text, 0644)) return false;
    removeEntry(legacyEntryPath_);  // the new entry is in place; a leftover would start a second copy
    return true;
}

bool XdgLoginItemService::unregisterItem() {
    const bool legacyGone = removeEntry(legacyEntryPath_);
    return removeEntry(entryPath_) && legacyGone;
}

}  // namespace corvella::platform
