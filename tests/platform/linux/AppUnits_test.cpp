/*
 * Follows the way from the text of a cgroup file to the desktop ids an application may have.
 * cgroupPath picks the path out of the text, cgroupUnit takes its last component, and
 * desktopIdsOfUnit turns that unit name into candidate ids. unescapeUnitName undoes the backslash
 * escapes that unit names carry. Every input is a literal string, and an input with nothing to
 * find must give an empty result, not a guess.
 */
#include <gtest/gtest.h>

#include "platform/linux/AppUnits.h"

using namespace corvella::platform;
using Ids = std::vector<std::string>;

// Unit names as desktops, Flatpak and Snap make them, taken from running systems.
TEST(AppUnits, DesktopIdsOfRealUnitNames) {
    struct Case {
        const char* unit;
        // Compared as a vector, so the order counts: the id without the launcher's prefix comes
        // first, the one that keeps it second. Empty means the unit is no application.
        Ids ids;
    };
    // In the firefox-esr row, "app-" and the closing "-21476" fall away. The plain dash after
    // "gnome" may end a launcher's name, while the escaped one belongs to the id, which gives
    // firefox-esr and gnome-firefox-esr. Snap units join package and application with an
    // underscore instead: snap.code.code-… becomes code_code.
    const Case cases[] = {
        {"app-gnome-org.gnome.Nautilus-1234.scope", {"org.gnome.Nautilus.desktop", "gnome-org.gnome.Nautilus.desktop"}},
        {"app-gnome-firefox\\x2desr-21476.scope", {"firefox-esr.desktop", "gnome-firefox-esr.desktop"}},
        {"app-gnome-org.gnome.Evolution\\x2dalarm\\x2dnotify-2187.scope",
         {"org.gnome.Evolution-alarm-notify.desktop", "gnome-org.gnome.Evolution-alarm-notify.desktop"}},
        {"app-org.kde.konsole-6b4d0a7c8d2e4b1f9a3c5e7d9f1b3a5c.scope", {"org.kde.konsole.desktop"}},
        {"app-org.kde.dolphin@a4b7c2d9e8f1.service", {"org.kde.dolphin.desktop"}},
        {"app-gnome-org.gnome.Terminal@0d1f.service",
         {"org.gnome.Terminal.desktop", "gnome-org.gnome.Terminal.desktop"}},
        {"app-flatpak-org.mozilla.firefox-91234.scope",
         {"org.mozilla.firefox.desktop", "flatpak-org.mozilla.firefox.desktop"}},
        // A launcher that did not escape the id: the dashes inside are kept.
        {"app-flatpak-com.example.my-app-1234.scope",
         {"com.example.my-app.desktop", "flatpak-com.example.my-app.desktop"}},
        {"snap.firefox.firefox-2f1b8c64-0b8a-4c1e-9d0f-3a6b7c8d9e0f.scope", {"firefox_firefox.desktop"}},
        {"snap.code.code-54ec3f1d.scope", {"code_code.desktop"}},
        {"snap.gnome-calculator.gnome-calculator-2f1b8c64-0b8a-4c1e-9d0f-3a6b7c8d9e0f.scope",
         {"gnome-calculator_gnome-calculator.desktop"}},
        // Not applications: services, slices, terminals' shells, snap hooks, the session itself.
        {"snap.lxd.daemon.service", {}},
        {"snap.foo.hook.configure-2f1b8c64-0b8a-4c1e-9d0f-3a6b7c8d9e0f.scope", {}},
        {"app.slice", {}},
        {"app-gnome\\x2dsession\\x2dmanager.slice", {}},
        {"vte-spawn-1b2c3d4e-5f60-7182-93a4-b5c6d7e8f901.scope", {}},
        {"session-2.scope", {}},
        {"org.gnome.Shell@wayland.service", {}},
        {"init.scope", {}},
        {"app-.scope", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(desktopIdsOfUnit(c.unit), c.ids) << c.unit;
}

TEST(AppUnits, CgroupFilesAndEscapes) {
    EXPECT_EQ(cgroupPath("0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                         "app-gnome-org.gnome.Nautilus-1234.scope\n"),
              "/user.slice/user-1000.slice/user@1000.service/app.slice/app-gnome-org.gnome.Nautilus-1234.scope");
    // A hybrid v1 system: the named systemd hierarchy, whatever its number.
    EXPECT_EQ(cgroupPath("12:cpuset:/\n1:name=systemd:/user.slice/app-x-1.scope\n0::/\n"), "/");
    // Only without a "0::" line does the systemd hierarchy count; above, the "0::" line won
    // although its path was a bare "/".
    EXPECT_EQ(cgroupPath("12:cpuset:/\n1:name=systemd:/user.slice/app-x-1.scope\n"), "/user.slice/app-x-1.scope");
    // Only the first two colons separate fields; a later one is part of the path.
    EXPECT_EQ(cgroupPath("0::/odd:path\n"), "/odd:path");
    EXPECT_EQ(cgroupPath(""), std::nullopt);
    EXPECT_EQ(cgroupPath("garbage\n"), std::nullopt);

    EXPECT_EQ(cgroupUnit("/user.slice/app.slice/app-gnome-x-1.scope"), "app-gnome-x-1.scope");
    // The root has no unit. The empty name it gives is also a row of the table above, where it
    // yields no ids.
    EXPECT_EQ(cgroupUnit("/"), "");
    EXPECT_EQ(cgroupUnit("app-x-1.scope"), "app-x-1.scope");

    EXPECT_EQ(unescapeUnitName("my\\x2dtool\\x20x"), "my-tool x");
    // An escape needs two hex digits: one digit, two letters that are not hex, and a lone
    // backslash at the end are all copied as they stand.
    EXPECT_EQ(unescapeUnitName("keep\\x2 \\xzz \\"), "keep\\x2 \\xzz \\");
}
