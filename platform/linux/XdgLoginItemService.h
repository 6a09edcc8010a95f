#pragma once
// Starting the program at login through an XDG autostart entry,
// <config dir>/autostart/org.corvella.Corvella.desktop (Desktop Application Autostart
// Specification). Earlier versions wrote autostart/corvella.desktop; that entry still counts, and
// registering or unregistering removes it, so a user never has two.
#include <optional>
#include <string>
#include <string_view>

#include "platform/LoginItemService.h"

namespace corvella::platform {

// One argument of an Exec key, written so that desktops hand back exactly `argument`: quoted
// with backslash escapes when it holds a reserved character, '%' doubled (field codes), then
// escaped once more as a desktop-entry string value (Desktop Entry Specification, "The Exec key"
// and "Possible value types"). Nullopt for text the key cannot carry: control characters
// (newline, tab …) or an empty argument.
std::optional<std::string> quoteExecArgument(std::string_view argument);

// The program's name on PATH, as a login entry names it where PATH finds it.
inline constexpr const char* kProgramName = "corvella";

// Whether `name` looked up in `pathVariable` (a PATH: folders joined by ':', relative ones
// skipped) finds the file `executable` itself (the same inode, through any symbolic links).
bool foundOnPathAs(std::string_view name, const std::string& executable, std::string_view pathVariable);

// Whether an autostart entry's text asks to be started: its [Desktop Entry] group sets neither
// Hidden=true nor X-GNOME-Autostart-enabled=false (the switch GNOME's own settings write).
bool autostartEntryEnabled(std::string_view text);

// Main thread only; each call acts on the file at once and reads nothing else.
class XdgLoginItemService : public LoginItemService {
public:
    // `configDir` is $XDG_CONFIG_HOME (or ~/.config); `executable` the absolute path to start;
    // `onPath` true when the program's name on PATH finds that same file (an installed program).
    XdgLoginItemService(const std::string& configDir, std::string executable, bool onPath = false);

    // Enabled when the entry (else the earlier one) exists and is not switched off; NotRegistered
    // otherwise.
    LoginItemStatus status() override;
    // Writes the entry atomically (folder created 0700 if missing), then removes the earlier one.
    // False when the path cannot be written into an Exec key or the file cannot be written.
    bool registerItem() override;
    // Removes the entry and the earlier one; true when both are gone afterwards (also when there
    // were none).
    bool unregisterItem() override;

    const std::string& entryPath() const { return entryPath_; }
    // Where earlier versions wrote their entry.
    const std::string& legacyEntryPath() const { return legacyEntryPath_; }
    // The entry written for `executable`, or nullopt when it cannot be expressed. Exec and TryExec
    // name the program by its name when it is on PATH (the entry then survives a reinstall in
    // another folder of PATH), else by its absolute path; either way a login skips the entry of a
    // program it cannot find rather than failing.
    static std::optional<std::string> entryText(std::string_view executable, bool onPath = false);

private:
    std::string entryPath_;
    std::string legacyEntryPath_;
    std::string executable_;
    bool onPath_ = false;
};

}  // namespace corvella::platform
