#pragma once
// The program's application id (reverse DNS, Desktop Entry Specification "Desktop File ID"). One
// name for everything that ties the running program to its installed files: the desktop entry and
// metainfo file names, the icon name, the autostart entry, the notification server's
// "desktop-entry" hint and the single-instance bus name. The build reads it from this line too.
namespace corvella::platform {

inline constexpr char kAppId[] = "org.corvella.Corvella";

}  // namespace corvella::platform
