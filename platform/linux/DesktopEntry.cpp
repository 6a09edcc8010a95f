/*
 * Reads desktop entry text into a DesktopEntry and answers questions about the result, without
 * touching the file system or keeping state. parseDesktopEntry undoes the string escapes but
 * leaves Exec quoted; execProgram later has splitExec undo the quoting, and the two steps must
 * stay in that order. localizedName expects a POSIX locale, which desktopLocaleFor makes from an
 * interface language code.
 */
#include "platform/linux/DesktopEntry.h"

#include "platform/Utf8.h"

namespace corvella::platform {

namespace {

// A carriage return is stripped only at the end, which lets files with CRLF line ends parse. The
// result is a view into the caller's text.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// "Possible value types", string escapes.
std::string unescape(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        // A backslash that ends the value has nothing to escape and is kept.
        if (c != '\\' || i + 1 == value.size()) {
            out.push_back(c);
            continue;
        }
        // Consumes the escaped character as well, so an escaped backslash followed by n yields a
        // backslash and an n, not a newline.
        switch (value[++i]) {
            case 's': out.push_back(' '); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            default:  // unknown escapes are kept as written
                out.push_back('\\');
                out.push_back(value[i]);
        }
    }
    return out;
}

// Exact match: "True" or "1" counts as false.
bool isTrue(std::string_view v) { return v == "true"; }

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text) {
    DesktopEntry entry;
    bool inGroup = false;
    bool seenGroup = false;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto nl = text.find('\n', pos);
        const auto end = nl == std::string_view::npos ? text.size() : nl;
        const std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other header, such as an action's group, switches reading off again, so its own
            // Name and Exec cannot overwrite the entry's.
            inGroup = line == "[Desktop Entry]";
            seenGroup = seenGroup || inGroup;
            continue;
        }
        if (!inGroup) continue;
        // Splits at the first equals sign only, so an Exec value may contain more of them.
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        // Trimmed before unescaping, so a leading space written as \s survives.
        const std::string_view raw = trim(line.substr(eq + 1));
        if (key == "Type") {
            entry.type = unescape(raw);
        } else if (key == "Name") {
            // Names are shown and printed: a file that breaks the rule that they are UTF-8 gets
            // U+FFFD where its bad bytes were, never the bytes themselves.
            entry.name = validUtf8(unescape(raw));
        } else if (key.starts_with("Name[") && key.ends_with("]") && key.size() > 6) {
            // "Name[" and "]" take six characters: "Name[pt_BR]" has 11, so five are taken from
            // position 5, giving "pt_BR". The size check above rules out an empty locale.
            entry.localizedNames[std::string(key.substr(5, key.size() - 6))] = validUtf8(unescape(raw));
        } else if (key == "Icon") {
            entry.icon = unescape(raw);
        } else if (key == "Exec") {
            // Only the first of two escape levels: four backslashes inside quotes become two here
            // and one in splitExec.
            entry.exec = unescape(raw);
        } else if (key == "NoDisplay") {
            entry.noDisplay = isTrue(raw);
        } else if (key == "Hidden") {
            entry.hidden = isTrue(raw);
        } else if (key == "X-GNOME-Autostart-enabled") {
            // The opposite default to isTrue: anything except "false" leaves autostart on.
            entry.gnomeAutostartEnabled = raw != "false";
        }
    }
    // A group that is present but empty still gives an entry, with every field at its default.
    if (!seenGroup) return std::nullopt;
    return entry;
}

bool isVisibleApplication(const DesktopEntry& entry) {
    return entry.type == "Application" && !entry.exec.empty() && !entry.noDisplay && !entry.hidden;
}

std::string localizedName(const DesktopEntry& entry, std::string_view locale) {
    // lang_COUNTRY.ENCODING@MODIFIER: the encoding never takes part in matching.
    std::string_view modifier;
    // The modifier is cut off before the encoding, because the cut at the dot drops everything
    // after it. "sr_RS.UTF-8@latin" gives the modifier "latin", then "sr_RS", and the keys
    // sr_RS@latin, sr_RS, sr@latin and sr.
    if (const auto at = locale.find('@'); at != std::string_view::npos) {
        modifier = locale.substr(at + 1);
        locale = locale.substr(0, at);
    }
    if (const auto dot = locale.find('.'); dot != std::string_view::npos) locale = locale.substr(0, dot);
    std::string_view lang = locale;
    std::string_view country;
    if (const auto us = locale.find('_'); us != std::string_view::npos) {
        lang = locale.substr(0, us);
        country = locale.substr(us + 1);
    }

    std::vector<std::string> keys;
    const std::string l(lang), c(country), m(modifier);
    if (!c.empty() && !m.empty()) keys.push_back(l + "_" + c + "@" + m);
    if (!c.empty()) keys.push_back(l + "_" + c);
    if (!m.empty()) keys.push_back(l + "@" + m);
    if (!l.empty()) keys.push_back(l);
    for (const auto& k : keys) {
        // An empty translation is passed over in favour of a less specific one.
        if (auto it = entry.localizedNames.find(k); it != entry.localizedNames.end() && !it->second.empty()) {
            return it->second;
        }
    }
    return entry.name;
}

// Chinese scripts are mapped to countries because a plain replacement would give "zh_Hans", whose
// last part localizedName would take for a country. Other codes only change their hyphens: "pt-BR"
// becomes "pt_BR".
std::string desktopLocaleFor(std::string_view languageCode) {
    if (languageCode == "zh-Hans") return "zh_CN";
    if (languageCode == "zh-Hant") return "zh_TW";
    std::string out(languageCode);
    for (char& ch : out) {
        if (ch == '-') ch = '_';
    }
    return out;
}

// Quotes may open in the middle of an argument: a"b c"d becomes the single argument ab cd. Field
// codes such as %U are left in as ordinary text.
std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
    std::vector<std::string> args;
    std::string current;
    // Tracks that an argument has begun even while it has no characters, so "" yields an empty
    // argument instead of vanishing.
    bool inArg = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
                current.push_back(exec[++i]);
            } else {
                current.push_back(c);
            }
        } else if (c == ' ' || c == '\t') {
            if (inArg) args.push_back(std::move(current));
            // Puts the moved-from string back into a known empty state for the next argument.
            current.clear();
            inArg = false;
        } else if (c == '"') {
            quoted = true;
            inArg = true;
        } else {
            current.push_back(c);
            inArg = true;
        }
    }
    if (quoted) return std::nullopt;
    if (inArg) args.push_back(std::move(current));
    return args;
}

// For "env A=1 /usr/bin/app %U" the index passes env and A=1 and the result is /usr/bin/app. An
// empty Exec gives no arguments and so nullopt.
std::optional<std::string> execProgram(const DesktopEntry& entry) {
    const auto args = splitExec(entry.exec);
    if (!args) return std::nullopt;
    std::size_t i = 0;
    if (i < args->size() && ((*args)[i] == "env" || (*args)[i] == "/usr/bin/env")) {
        ++i;
        while (i < args->size() && (*args)[i].find('=') != std::string::npos) ++i;
    }
    // A leading percent sign marks a field code, which is not a program.
    if (i >= args->size() || (*args)[i].empty() || (*args)[i].front() == '%') return std::nullopt;
    return (*args)[i];
}

}  // namespace corvella::platform
