#pragma once
// Which application a process was started as, from the systemd unit it runs in. Desktops that
// follow systemd's "Desktop Environments" integration document start every application in a unit
// named after its desktop file id:
//   app-<launcher>-<id>-<random>.scope   app-<launcher>-<id>@<random>.service
//   app-<id>-<random>.scope              app-<id>@<random>.service
//   app-flatpak-<id>-<n>.scope           (Flatpak)
//   snap.<name>.<app>-<uuid>.scope       (Snap; its desktop id is <name>_<app>.desktop)
// where <id> is the desktop file id without ".desktop", escaped by the unit-name rules of
// systemd.unit(5) ("\x2d" for '-'), so the dashes left in a name separate its fields. Pure
// functions, safe from any thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::platform {

// The cgroup a process runs in, from /proc/PID/cgroup (proc(5)): the path of the unified
// hierarchy's "0::" line, else of the "name=systemd" line of a v1 system. Nullopt when neither
// is there.
std::optional<std::string> cgroupPath(std::string_view procPidCgroup);

// The last component of a cgroup path: the unit a process runs in ("/" gives "").
std::string_view cgroupUnit(std::string_view path);

// A unit name with systemd's "\xNN" escapes undone; other text is kept as it stands.
std::string unescapeUnitName(std::string_view name);

// The desktop file ids ("org.gnome.Nautilus.desktop") an application unit may stand for, the
// likelier first: a name with a launcher field reads both with and without it. Empty for units
// that are not an application's.
std::vector<std::string> desktopIdsOfUnit(std::string_view unit);

}  // namespace corvella::platform
