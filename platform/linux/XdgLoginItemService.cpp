#include "platform/linux/XdgLoginItemService.h"

#include "platform/linux/DesktopEntry.h"

#include <cerrno>

#include <unistd.h>

#include "platform/AppId.h"
#include "platform/linux/Files.h"

namespace corvella::platform {

namespace {

// Characters that must not appear in an Exec argument unquoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// ENOENT and ENOTDIR both mean there is no entry to start anything.
bool removeEntry(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR; }

}  // namespace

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
    std::string value;
    for (const char c : exec) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

bool autostartEntryEnabled(std::string_view text) {
    // A file without its [Desktop Entry] group still names a login item; only an explicit switch
    // turns it off.
    const auto entry = parseDesktopEntry(text);
    return !entry || (!entry->hidden && entry->gnomeAutostartEnabled);
}

XdgLoginItemService::XdgLoginItemService(std::string configDir, std::string executable)
    : entryPath_(configDir + "/autostart/" + kAppId + ".desktop"),
      legacyEntryPath_(configDir + "/autostart/corvella.desktop"),
      executable_(std::move(executable)) {}

std::optional<std::string> XdgLoginItemService::entryText(std::string_view executable) {
    const auto exec = quoteExecArgument(executable);
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvella\n"
           "Exec=" + *exec + "\n"
           "Icon=" + kAppId + "\n"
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
    const auto text = entryText(executable_);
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
