#include "platform/linux/XdgLoginItemService.h"

#include <cerrno>

#include <unistd.h>

#include "platform/linux/Files.h"

namespace corvella::platform {

namespace {

// Characters that must not appear in an Exec argument unquoted.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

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
    bool inMainGroup = false;
    bool enabled = true;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        const std::string_view line = trim(text.substr(0, newline));
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, equals));
        const std::string_view value = trim(line.substr(equals + 1));
        if (key == "Hidden" && value == "true") enabled = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") enabled = false;
    }
    return enabled;
}

XdgLoginItemService::XdgLoginItemService(std::string configDir, std::string executable)
    : entryPath_(std::move(configDir) + "/autostart/corvella.desktop"), executable_(std::move(executable)) {}

std::optional<std::string> XdgLoginItemService::entryText(std::string_view executable) {
    const auto exec = quoteExecArgument(executable);
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvella\n"
           "Exec=" + *exec + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

LoginItemStatus XdgLoginItemService::status() {
    const auto text = readTextFile(entryPath_, 256 * 1024);
    if (!text) return LoginItemStatus::NotRegistered;
    return autostartEntryEnabled(*text) ? LoginItemStatus::Enabled : LoginItemStatus::NotRegistered;
}

bool XdgLoginItemService::registerItem() {
    const auto text = entryText(executable_);
    if (!text) return false;
    if (!makeDirectories(parentDirectory(entryPath_), 0700)) return false;
    return writeFileAtomically(entryPath_, *text, 0644);
}

bool XdgLoginItemService::unregisterItem() {
    // ENOENT and ENOTDIR both mean there is no entry to start anything.
    return ::unlink(entryPath_.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

}  // namespace corvella::platform
