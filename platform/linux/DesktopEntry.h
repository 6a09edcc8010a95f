#pragma once
// Desktop entry files (.desktop), as the freedesktop Desktop Entry Specification 1.5 lays them out:
// only what the workspace needs to name a running application and to find its program.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::platform {

struct DesktopEntry {
    std::string type;
    std::string name;                                   // Name, unlocalized
    std::map<std::string, std::string> localizedNames;  // Name[locale], by locale
    std::string icon;
    std::string exec;  // still quoted; see splitExec
    bool noDisplay = false;
    bool hidden = false;
    bool gnomeAutostartEnabled = true;  // X-GNOME-Autostart-enabled, GNOME's switch for autostart
};

// The [Desktop Entry] group of a file; nullopt when it has none. Other groups, comments and
// malformed lines are skipped; string escapes (\s \n \t \r \\) are undone; names are made valid
// UTF-8 (bad bytes become U+FFFD).
std::optional<DesktopEntry> parseDesktopEntry(std::string_view text);

// An application the user is meant to see in menus: Type=Application with an Exec, neither
// NoDisplay nor Hidden.
bool isVisibleApplication(const DesktopEntry& entry);

// Name in `locale` (POSIX form lang_COUNTRY.ENCODING@MODIFIER), by the specification's matching
// order: lang_COUNTRY@MODIFIER, lang_COUNTRY, lang@MODIFIER, lang, then the plain Name.
std::string localizedName(const DesktopEntry& entry, std::string_view locale);

// The desktop-entry locale of an interface language code ("pt", "zh-Hans", "zh-Hant" …); POSIX
// locale names pass through.
std::string desktopLocaleFor(std::string_view languageCode);

// The Exec value as an argument vector, by the specification's quoting rules (double quotes,
// backslash before " ` $ \ inside them). Nullopt when a quote is left open.
std::optional<std::vector<std::string>> splitExec(std::string_view exec);

// The program an entry starts: the first argument of Exec, past an `env VAR=value …` prefix.
// Nullopt when there is none.
std::optional<std::string> execProgram(const DesktopEntry& entry);

}  // namespace corvella::platform
