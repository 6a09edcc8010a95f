/*
 * Checks how the program picks a display: first the decision itself, then the probes that feed it,
 * then the built program as a whole. The table tests hand made-up environments and answers to
 * chooseDisplay and stripOnScreen, so they need no display. The plugin and socket tests run the
 * real probes against files in temporary folders. The last two tests start the real binary with a
 * doctored environment and expect the terminal mode with one line on stderr. In each
 * DisplayEnvironment the fields stand in the order DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <QLibraryInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "app/shell/DisplayPlatform.h"
#include "support/EventLoopWait.h"

using namespace corvella;

namespace {

// An X display number with no server socket on this machine.
std::string unservedXDisplay() {
    // Counts up with no upper limit until a socket file is missing: if X97 exists and X98 does
    // not, the result is ":98". The answer holds only for the moment of the look, since a server
    // may start later.
    for (int n = 97;; ++n) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n))) return ":" + std::to_string(n);
    }
}

}  // namespace

// Without a user's choice xcb is tried before wayland, and each must be both installed and
// answering. With ":5" and "wayland-0" set and xcb silent, the choice moves on to wayland without
// a notice; with both silent it is the terminal, and the notice names both variables. A list such
// as "wayland;xcb" is narrowed to the entry that works, here "xcb", while a single choice that
// cannot work is not replaced by another platform.
TEST(ChooseDisplay, UsesAPlatformThatExistsAndSaysWhyWhenThereIsNone) {
    struct Case {
        const char* name;
        DisplayEnvironment env;
        std::set<std::string> installed;
        bool terminal;
        std::string platform;
        std::vector<std::string> noticeSays;  // empty: no notice
        // The default lets a row leave this out, which means that every display answers.
        std::set<std::string> silent = {};    // platforms whose display does not answer
    };
    const std::set<std::string> both = {"xcb", "wayland", "offscreen"};
    // Wayland is chosen quietly: the hint about XWayland waits for a strip actually shown.
    const Case cases[] = {
        {"X11", {":0", "", ""}, both, false, "xcb", {}},
        {"XWayland preferred", {":0", "wayland-0", ""}, both, false, "xcb", {}},
        {"Wayland alone", {"", "wayland-0", ""}, both, false, "wayland", {}},
        {"Wayland without its plugin",
         {"", "wayland-0", ""},
         {"xcb"},
         true,
         "",
         {"WAYLAND_DISPLAY", "Wayland platform plugin"}},
        {"X11 without its plugin", {":0", "", ""}, {"wayland"}, true, "", {"DISPLAY", "xcb"}},
        {"no xcb, Wayland there", {":0", "wayland-0", ""}, {"wayland"}, false, "wayland", {}},
        {"neither plugin", {":0", "wayland-0", ""}, {}, true, "", {"Wayland platform plugin", "xcb platform plugin"}},
        {"the user's choice", {":0", "", "offscreen"}, both, false, "offscreen", {}},
        {"the user's options kept", {":0", "", "xcb:nograb"}, both, false, "xcb:nograb", {}},
        {"the user's fallback list", {":0", "wayland-0", "wayland;xcb"}, {"xcb"}, false, "xcb", {}},
        {"the user's Wayland", {"", "wayland-0", "wayland"}, both, false, "wayland", {}},
        {"the user's choice missing", {"", "wayland-0", "wayland"}, {"xcb"}, true, "", {"QT_QPA_PLATFORM=wayland"}},
        {"the user's xcb without X", {"", "wayland-0", "xcb"}, both, true, "", {"QT_QPA_PLATFORM=xcb"}},
        {"X server gone", {":5", "", ""}, both, true, "", {"no X server answers at DISPLAY=:5"}, {"xcb"}},
        {"X gone, Wayland there", {":5", "wayland-0", ""}, both, false, "wayland", {}, {"xcb"}},
        {"both gone",
         {":5", "wayland-0", ""},
         both,
         true,
         "",
         {"DISPLAY=:5", "WAYLAND_DISPLAY=wayland-0"},
         {"xcb", "wayland"}},
        {"the user's xcb, X gone", {":5", "", "xcb"}, both, true, "", {"QT_QPA_PLATFORM=xcb"}, {"xcb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The two callbacks stand in for the plugin search and the display probe, so a row alone
        // decides what is installed and what answers.
        const DisplayChoice choice = chooseDisplay(
            c.env, [&c](const std::string& name) { return c.installed.count(name) != 0; },
            [&c](const std::string& name) { return c.silent.count(name) == 0; });
        EXPECT_EQ(choice.terminal, c.terminal);
        EXPECT_EQ(choice.qpaPlatform, c.platform);
        // Compared both ways: a missing notice fails, and so does one where the row expects
        // silence.
        EXPECT_EQ(choice.notice.empty(), c.noticeSays.empty()) << choice.notice;
        EXPECT_EQ(choice.notice.find('\n'), std::string::npos);
        // Only fragments are looked for, so the wording around them may change.
        for (const std::string& words : c.noticeSays) {
            EXPECT_NE(choice.notice.find(words), std::string::npos) << choice.notice;
        }
    }
}

// Where the strip shows and when the one line about XWayland is said: on Wayland alone a panel
// hosting the item takes the strip's place whatever showStrip says; elsewhere the user's choice
// stands, and no panel brings the strip back. Nothing shows on Wayland before the bus answers.
TEST(StripOnScreen, FollowsThePlatformThePanelAndTheSetting) {
    struct Case {
        const char* platform;
        // Three states: a panel hosts the item, none does, or the bus has not answered yet
        // (nullopt).
        std::optional<bool> hosted;
        bool showStrip;
        bool shown;
        bool hint;
    };
    const auto none = std::nullopt;
    const Case cases[] = {
        {"xcb", true, true, true, false},          {"xcb", true, false, false, false},
        {"xcb", false, true, true, false},         {"xcb", false, false, true, false},
        {"xcb", none, true, true, false},          {"xcb", none, false, false, false},
        {"offscreen", true, false, false, false},  {"offscreen", false, false, true, false},
        {"wayland", true, true, false, false},     {"wayland", true, false, false, false},
        {"wayland", false, true, true, true},      {"wayland", false, false, true, true},
        {"wayland", none, true, false, false},     {"wayland", none, false, false, false},
        {"wayland-egl", true, true, false, false}, {"wayland-egl", false, true, true, true},
    };
    for (const Case& c : cases) {
        const StripOnScreen s = stripOnScreen(c.platform, c.hosted, c.showStrip);
        const std::string hosted = c.hosted ? (*c.hosted ? "hosted" : "no host") : "not known";
        EXPECT_EQ(s.shown, c.shown) << c.platform << ", " << hosted << ", showStrip " << c.showStrip;
        EXPECT_EQ(s.hint, c.hint) << c.platform << ", " << hosted << ", showStrip " << c.showStrip;
    }
    EXPECT_EQ(std::string(kWaylandStripHint).find('\n'), std::string::npos);
    EXPECT_NE(std::string(kWaylandStripHint).find("QT_QPA_PLATFORM=xcb"), std::string::npos);
}

TEST(ChooseDisplay, FindsPluginsByTheirFileNames) {
    QTemporaryDir dir;
    const std::string a = dir.path().toStdString() + "/a";
    const std::string b = dir.path().toStdString() + "/b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b + "/libqxcb.so");  // a folder is no plugin
    std::ofstream(a + "/libqwayland-egl.so") << "";
    std::ofstream(a + "/libqoffscreen.so.debug") << "";
    // The missing folder comes first to show that the search passes over it and goes on to the
    // next.
    const std::vector<std::string> folders = {dir.path().toStdString() + "/missing", a, b};
    EXPECT_TRUE(platformPluginInstalled(folders, "wayland"));
    EXPECT_TRUE(platformPluginInstalled(folders, "wayland-egl"));
    EXPECT_FALSE(platformPluginInstalled(folders, "xcb"));
    EXPECT_FALSE(platformPluginInstalled(folders, "offscreen"));
    // An empty name must not match, even though a plugin file is present.
    EXPECT_FALSE(platformPluginInstalled(folders, ""));
}

// An X display nobody serves, a Wayland socket that is no socket: neither answers.
TEST(ChooseDisplay, TellsWhetherADisplayAnswers) {
    QTemporaryDir dir;
    const std::string socketPath = dir.path().toStdString() + "/wayland-test";
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, so that a zero from the cleared struct still ends the copied path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding creates the socket file. Nothing listens on it, so a probe that insisted on a
    // successful connect would fail the first expectation below.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    std::ofstream(dir.path().toStdString() + "/wayland-file") << "";

    EXPECT_TRUE(displayAnswers("wayland", {"", socketPath, ""}));
    EXPECT_FALSE(displayAnswers("wayland", {"", dir.path().toStdString() + "/wayland-file", ""}));
    EXPECT_FALSE(displayAnswers("wayland", {"", dir.path().toStdString() + "/wayland-missing", ""}));
    EXPECT_FALSE(displayAnswers("xcb", {unservedXDisplay(), "", ""}));
    // Offscreen needs no display, so it answers even with an empty environment.
    EXPECT_TRUE(displayAnswers("offscreen", {}));
    ::close(fd);
}

namespace {

// The built program started with only the given display variables (a null one unset) and no Qt
// platform plugins: it shows the title in the terminal, once, after one line that `says` why.
void runsInTheTerminal(const QString& display, const QString& wayland, const char* says) {
    // Both folders are declared before the process and so outlive it. The fresh configuration
    // folder keeps the user's own settings out of the run.
    QTemporaryDir config;
    QTemporaryDir plugins;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config.path());
    // Qt searches this folder in addition to its own plugin folder, so plugins installed there can
    // still be found; the Wayland test below skips for that reason.
    env.insert("QT_PLUGIN_PATH", plugins.path());
    env.insert("NO_COLOR", "1");
    // The variables inherited from the session running the tests go first, or a desktop's real
    // display would be used.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    // Null and empty differ: an empty string would be set as an empty variable.
    if (!display.isNull()) env.insert("DISPLAY", display);
    if (!wayland.isNull()) env.insert("WAYLAND_DISPLAY", wayland);
    p.setProcessEnvironment(env);
    p.start(CORVELLA_BINARY, {"--procfs", QString(CORVELLA_FIXTURES) + "/proc-captured", "--sysfs",
                              QString(CORVELLA_FIXTURES) + "/sys-none"});
    // Output means the title has been drawn and the program may be stopped. False comes after 15
    // s, or sooner if the program ends without output; it is checked later, when stderr can be
    // shown with it.
    const bool titled = p.waitForReadyRead(15000);
    // An ended process has id 0, and kill with 0 would signal the test's own process group.
    if (p.state() == QProcess::Running) ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(testkit::hasEnded(p, 15000)) << p.readAllStandardError().toStdString();
    // Reading drains the buffer, so the text is kept for all the checks below.
    const std::string err = p.readAllStandardError().toStdString();
    EXPECT_TRUE(titled) << err;
    // An unhandled SIGTERM would count as a crash exit, so this and the zero code show that the
    // program catches it and ends by itself.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err;
    EXPECT_EQ(p.exitCode(), 0) << err;
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("cpu ")) << "the terminal title";
    EXPECT_NE(err.find(says), std::string::npos) << err;
    // Exactly one newline: the reason is given once, with nothing from Qt beside it.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace

// A display the program cannot use (Wayland without Qt's plugin where Qt looks; an X display
// nobody serves any more): the program runs the terminal mode and says why in one line, instead
// of Qt aborting it.
TEST(ChooseDisplay, TheProgramWithoutAUsableDisplayRunsInTheTerminal) {
    // The null second argument leaves WAYLAND_DISPLAY unset, so there is no Wayland to fall back
    // on.
    runsInTheTerminal(QString::fromStdString(unservedXDisplay()), QString(), "no X server answers");
}

// The reason expected is the missing plugin, not the made-up socket name, so the test means
// something only where Qt has no Wayland plugin.
TEST(ChooseDisplay, AWaylandSessionWithoutTheWaylandPluginRunsInTheTerminal) {
    const std::string qtPlugins = QLibraryInfo::path(QLibraryInfo::PluginsPath).toStdString() + "/platforms";
    if (platformPluginInstalled({qtPlugins}, "wayland")) {
        GTEST_SKIP() << "Qt's Wayland platform plugin is installed (qt6-wayland) in " << qtPlugins
                     << "; this case needs it absent from where Qt looks";
    }
    runsInTheTerminal(QString(), "wayland-corvella-test", "Wayland platform plugin");
}
