/*
 * Turns the text of /proc/PID/cgroup into candidate desktop file ids by string work alone.
 * cgroupPath picks the path, cgroupUnit cuts it down to the unit name, and desktopIdsOfUnit takes
 * that name apart. Names are split at their dashes first and unescaped last, so a "\x2d" inside an
 * id is never taken for a field separator. The views passed between these steps point into the
 * caller's text, which must outlive them.
 */
#include "platform/linux/AppUnits.h"

#include <algorithm>

namespace corvella::platform {

namespace {

// Empty parts are kept and n separators give n + 1 parts: "a--b" gives "a", "" and "b". Even an
// empty text gives one empty part, so the result is never empty.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = s.find(separator);
        parts.push_back(s.substr(0, at));
        if (at == std::string_view::npos) return parts;
        s.remove_prefix(at + 1);
    }
}

// Joins the half-open range [first, last); an empty range gives "", which addId drops.
std::string joined(const std::vector<std::string_view>& parts, std::size_t first, std::size_t last) {
    std::string out;
    for (std::size_t i = first; i < last; ++i) {
        if (i > first) out += '-';
        out += parts[i];
    }
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 8-4-4-4-12 layout, with hex digits of either case.
bool isUuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != '-' : hexValue(s[i]) < 0) return false;
    }
    return true;
}

// The part of `s` after `prefix` and before `suffix`, or nullopt when it has neither or nothing
// is left between them.
std::optional<std::string_view> between(std::string_view s, std::string_view prefix, std::string_view suffix) {
    // The size test also guards the subtraction below: "snap.scope" starts with "snap." and ends
    // with ".scope" by sharing one dot, and 10 - 5 - 6 would wrap around.
    if (!s.starts_with(prefix) || !s.ends_with(suffix) || s.size() <= prefix.size() + suffix.size())
        return std::nullopt;
    return s.substr(prefix.size(), s.size() - prefix.size() - suffix.size());
}

// Keeps the order of insertion, in which the likelier id comes first, and skips duplicates.
void addId(std::vector<std::string>& ids, std::string_view escaped) {
    if (escaped.empty()) return;
    std::string id = unescapeUnitName(escaped) + ".desktop";
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(std::move(id));
}

}  // namespace

std::optional<std::string> cgroupPath(std::string_view text) {
    std::optional<std::string> v1;
    for (const auto line : split(text, '\n')) {
        // hierarchy-ID:controller-list:cgroup-path; the path itself may hold ':'.
        const auto first = line.find(':');
        if (first == std::string_view::npos) continue;
        const auto second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        // Returns at once, so the unified line wins even when a "name=systemd" line came before
        // it.
        if (id == "0" && controllers.empty()) return std::string(path);
        if (controllers == "name=systemd" && !v1) v1 = std::string(path);
    }
    return v1;
}

std::string_view cgroupUnit(std::string_view path) {
    while (path.ends_with('/')) path.remove_suffix(1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string unescapeUnitName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // An escape needs all four characters: "\x2d" gives 2 * 16 + 13 = 45, which is '-'. One
        // cut short or with a bad digit is copied as it stands.
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hexValue(name[i + 2]) >= 0 &&
            hexValue(name[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hexValue(name[i + 2]) * 16 + hexValue(name[i + 3])));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

std::vector<std::string> desktopIdsOfUnit(std::string_view unit) {
    std::vector<std::string> ids;
    if (const auto snap = between(unit, "snap.", ".scope")) {
        // <name>.<app>-<uuid>; snap and app names may hold dashes, the uuid is the tail.
        const auto dot = snap->find('.');
        if (dot == std::string_view::npos) return ids;
        std::string_view app = snap->substr(dot + 1);
        // 37 is the uuid and the dash before it; the strict comparison leaves at least one
        // character for the app name.
        if (app.size() > 37 && isUuid(app.substr(app.size() - 36)) && app[app.size() - 37] == '-') {
            app.remove_suffix(37);
        } else if (const auto dash = app.rfind('-'); dash != std::string_view::npos) {
            // Without a uuid the last dash ends the app name: "snap.foo.bar-12.scope" gives
            // "foo_bar.desktop".
            app = app.substr(0, dash);
        } else {
            return ids;
        }
        if (app.empty() || app.find('.') != std::string_view::npos) return ids;  // hooks: snap.<name>.hook.<x>
        addId(ids, std::string(snap->substr(0, dot)) + "_" + std::string(app));
        return ids;
    }

    std::vector<std::string_view> parts;
    if (const auto scope = between(unit, "app-", ".scope")) {
        parts = split(*scope, '-');
        // A scope needs an id and a tail, so "app-foo.scope" names no application.
        if (parts.size() < 2) return ids;
        parts.pop_back();  // the random tail that makes the name unique
    } else if (const auto service = between(unit, "app-", ".service")) {
        // Without an '@', find gives npos and substr keeps the whole name. The random part of a
        // service follows the '@', so no field is popped here.
        parts = split(service->substr(0, service->find('@')), '-');
    } else {
        return ids;
    }
    // A launcher field first, or none; an id that a launcher left unescaped keeps its dashes.
    if (parts.size() >= 2) addId(ids, joined(parts, 1, parts.size()));
    // For "app-gnome-org.foo.Bar-12.scope" the ids are "org.foo.Bar.desktop", then
    // "gnome-org.foo.Bar.desktop".
    addId(ids, joined(parts, 0, parts.size()));
    return ids;
}

}  // namespace corvella::platform
