/*
 * Runs notificationIcon against an imaginary file system: each row lists the files that exist, and
 * the lookup passed in answers from that set. The folders to search come from iconThemeBases and
 * the program's own candidates from ownIconPictures, so a row checks all three functions together.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/linux/DBusUserNotificationCenter.h"

using namespace corvella;

// Where a notification server finds the themed icon the program names it; where it cannot (the
// build folder, an install under a prefix outside XDG_DATA_DIRS) the program's own picture goes by
// its file:// URI; with no picture at all, the name all the same.
TEST(NotificationIcon, TheThemedNameWhereAThemeHasItElseTheProgramsOwnPicture) {
    // None of these lies under /opt/corvella, which is what makes the prefix row fall back to a
    // URI.
    const std::vector<std::string> dataDirs = {"/home/u/.local/share", "/usr/local/share", "/usr/share"};
    const std::string name = "org.corvella.Corvella";
    struct Case {
        const char* what;
        // The folder the program runs from, from which its own pictures are located:
        // /opt/corvella/bin leads to /opt/corvella/share/icons, a build folder to the icons and
        // resources folders inside it.
        std::string programDir;
        std::set<std::string> files;
        std::string expected;
    };
    const std::string build = "/work/corvella/build";
    const std::string buildPng = build + "/icons/hicolor/128x128/apps/" + name + ".png";
    const std::string prefixPng = "/opt/corvella/share/icons/hicolor/128x128/apps/" + name + ".png";
    // Rows that hold both a themed file and buildPng prove the precedence: the bare name wins
    // whenever a theme or pixmaps folder has the icon, whatever its size or format. The space must
    // come out as %20, since a URI cannot hold a raw one.
    const Case cases[] = {
        {"installed system-wide", "/usr/bin", {"/usr/share/icons/hicolor/48x48/apps/" + name + ".png"}, name},
        {"installed for the user",
         build,
         {"/home/u/.local/share/icons/hicolor/scalable/apps/" + name + ".svg", buildPng},
         name},
        {"in the user's old icon folder",
         build,
         {"/home/u/.icons/hicolor/256x256/apps/" + name + ".png", buildPng},
         name},
        {"a bare picture in pixmaps", build, {"/usr/share/pixmaps/" + name + ".xpm", buildPng}, name},
        {"the build folder", build, {buildPng}, "file://" + buildPng},
        {"only the build's SVG",
         build,
         {build + "/resources/" + name + ".svg"},
         "file://" + build + "/resources/" + name + ".svg"},
        {"a prefix nobody searches", "/opt/corvella/bin", {prefixPng}, "file://" + prefixPng},
        {"another program's icon does not count",
         build,
         {"/usr/share/icons/hicolor/48x48/apps/org.other.App.png", buildPng},
         "file://" + buildPng},
        {"a folder with a space",
         "/home/u/my builds",
         {"/home/u/my builds/icons/hicolor/64x64/apps/" + name + ".png"},
         "file:///home/u/my%20builds/icons/hicolor/64x64/apps/" + name + ".png"},
        {"nothing anywhere", build, {}, name},
    };
    for (const Case& c : cases) {
        const std::string chosen = platform::notificationIcon(
            platform::iconThemeBases("/home/u", dataDirs), platform::ownIconPictures(c.programDir),
            [&c](const std::string& path) { return c.files.count(path) != 0; });
        EXPECT_EQ(chosen, c.expected) << c.what;
    }
}
