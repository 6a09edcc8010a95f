#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QUrl>

#include "doubles/FakeProcTree.h"
#include "doubles/ManualDispatch.h"
#include "platform/Services.h"
#include "platform/linux/Files.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/ProcPidStat.h"
#include "platform/linux/ProcStat.h"
#include "platform/linux/QtDispatch.h"
#include "sampling/ProcessHelper.h"

using namespace corvella;
using platform::ActivationPolicy;
using Process = fakes::FakeProcTree::Process;

namespace {

struct Listed {
    int pid;
    std::string name;
    ActivationPolicy policy;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> list(platform::Workspace& ws) {
    std::vector<Listed> out;
    for (const auto& app : ws.runningApplications()) {
        out.push_back({app->processIdentifier(), app->localizedName().value_or("<none>"), app->activationPolicy()});
    }
    return out;
}

std::ostream& operator<<(std::ostream& os, const Listed& l) {
    return os << l.pid << " " << l.name << " " << static_cast<int>(l.policy);
}

Process proc(int pid, std::string comm, std::string exe, std::vector<std::string> argv, int ppid = 1) {
    Process p;
    p.pid = pid;
    p.comm = std::move(comm);
    p.exe = std::move(exe);
    p.argv = std::move(argv);
    p.ppid = ppid;
    return p;
}

constexpr auto Regular = ActivationPolicy::Regular;
constexpr auto Accessory = ActivationPolicy::Accessory;

// A desktop session in miniature: an editor and its helper child, a browser started through env,
// a player in a sub-folder with a quoted path, a hidden tool, another user's editor, a kernel
// thread and a process with an awkward name.
class LinuxWorkspaceTest : public ::testing::Test {
protected:
    LinuxWorkspaceTest() {
        tree.addDesktopEntry("editor.desktop",
                             "[Desktop Entry]\nType=Application\nName=Text Editor\nName[pt]=Editor de Texto\n"
                             "Name[zh_TW]=文字編輯器\nIcon=accessories-text-editor\nExec=/usr/bin/fake-editor %F\n");
        tree.addDesktopEntry("editor.desktop", "[Desktop Entry]\nType=Application\nName=Shadowed\nExec=fake-editor\n",
                             1);
        tree.addDesktopEntry(
            "browser.desktop",
            "[Desktop Entry]\nType=Application\nName=Web Browser\nExec=env GDK_BACKEND=x11 webbrowse %u\n");
        tree.addDesktopEntry("media/player.desktop",
                             "[Desktop Entry]\nType=Application\nName=Player\nExec=\"/opt/My Player/player\" %U\n");
        tree.addDesktopEntry("tool.desktop",
                             "[Desktop Entry]\nType=Application\nName=Tool\nNoDisplay=true\nExec=hiddentool\n");
        tree.addDesktopEntry("broken.desktop", "[Desktop Entry]\nType=Application\nName=Broken\nExec=\"open\n");

        tree.addProcess(proc(2, "kthreadd", "", {}, 0));
        tree.addProcess(proc(100, "fake-editor", "/usr/bin/fake-editor", {"/usr/bin/fake-editor", "notes.txt"}));
        tree.addProcess(
            proc(101, "fake-editor", "/usr/bin/fake-editor", {"/usr/bin/fake-editor", "--type=renderer"}, 100));
        tree.addProcess(proc(120, "webbrowse-bin", "/usr/lib/webbrowse/webbrowse-bin", {"webbrowse"}));
        tree.addProcess(proc(130, "player", "/opt/My Player/player", {"/opt/My Player/player"}));
        tree.addProcess(proc(140, "hiddentool", "/usr/bin/hiddentool", {"hiddentool"}));
        Process stranger = proc(150, "fake-editor", "/usr/bin/fake-editor", {"fake-editor"});
        stranger.uid = static_cast<std::uint32_t>(::getuid()) + 1;
        tree.addProcess(stranger);
        tree.addProcess(proc(160, ") x (Web (1)", "/usr/bin/x", {"x"}));
        tree.writeFile("proc/170/stat", "170 (cut short) S 1");
        tree.writeFile("proc/sys/kernel/ostype", "Linux\n");
    }
    std::unique_ptr<platform::LinuxWorkspace> make(const std::string& language = "pt") {
        return std::make_unique<platform::LinuxWorkspace>(platform::Roots{tree.procfs(), "/sys"},
                                                          std::vector{tree.dataDir(0), tree.dataDir(1)}, language);
    }

    fakes::FakeProcTree tree;
};

TEST_F(LinuxWorkspaceTest, OwnProcessesOfVisibleEntriesAreRegularAndEverythingElseAccessory) {
    auto ws = make("pt");
    const std::vector<Listed> want = {
        {2, "kthreadd", Accessory},       {100, "Editor de Texto", Regular},
        {101, "fake-editor", Accessory},  // a child of the same application is its helper
        {120, "Web Browser", Regular},    {130, "Player", Regular},
        {140, "hiddentool", Accessory},   {150, "fake-editor", Accessory},  // someone else's
        {160, ") x (Web (1)", Accessory},
    };
    EXPECT_EQ(list(*ws), want);

    ws->setLanguage("zh-Hant");
    EXPECT_EQ(list(*ws)[1].name, "文字編輯器");
    EXPECT_EQ(list(*make("fr"))[1].name, "Text Editor");
}

// A kernel thread (PF_KTHREAD in stat) is never an application, whatever its other files say:
// they are not read.
TEST_F(LinuxWorkspaceTest, AKernelThreadIsAccessoryWithoutReadingItsOtherFiles) {
    Process worker = proc(180, "kworker/0:1", "/usr/bin/fake-editor", {"/usr/bin/fake-editor"}, 2);
    worker.flags = 0x00208040;
    tree.addProcess(worker);
    Process same = worker;  // the same files without the flag: the editor
    same.pid = 181;
    same.ppid = 1;
    same.flags = 0x00400040;
    tree.addProcess(same);
    auto ws = make("en");
    const auto listed = list(*ws);
    ASSERT_EQ(listed.size(), 10u);
    EXPECT_EQ(listed[8], (Listed{180, "kworker/0:1", Accessory}));
    EXPECT_EQ(listed[9], (Listed{181, "Text Editor", Regular}));
}

TEST_F(LinuxWorkspaceTest, KnownProcessesAreNotReadAgainButAReusedPidIsClassifiedAfresh) {
    auto ws = make();
    const auto first = ws->runningApplications();
    ASSERT_EQ(first[1]->processIdentifier(), 100);

    // The editor's files become unreadable: a known process is not looked at again.
    tree.writeFile("proc/100/status", "");
    tree.writeFile("proc/100/cmdline", "");
    const auto second = ws->runningApplications();
    EXPECT_EQ(second[1], first[1]);
    EXPECT_EQ(second[1]->activationPolicy(), Regular);

    // Pid 100 now belongs to a different program started later; pid 130 has quit.
    Process other = proc(100, "hiddentool", "/usr/bin/hiddentool", {"hiddentool"});
    other.startTime = 900;
    tree.replaceProcess(other);
    tree.removeProcess(130);
    const auto third = list(*ws);
    EXPECT_EQ(third[1], (Listed{100, "hiddentool", Accessory}));
    EXPECT_EQ(std::count_if(third.begin(), third.end(), [](const Listed& l) { return l.pid == 130; }), 0);
    // The old handle still names the old process: on this fake tree it is never signalled.
    EXPECT_FALSE(first[1]->terminate());
}

TEST_F(LinuxWorkspaceTest, EntriesInstalledLaterAreFound) {
    auto ws = make();
    EXPECT_EQ(list(*ws)[5].policy, Accessory);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a visibly newer folder time
    tree.addDesktopEntry("hidden-now-shown.desktop",
                         "[Desktop Entry]\nType=Application\nName=Shown\nExec=hiddentool\n");
    EXPECT_EQ(list(*ws)[5], (Listed{140, "Shown", Regular}));
}

// Desktops start each application in a systemd unit named after its desktop id; the unit finds
// applications whose running program no entry names (a wrapper's real binary, Flatpak's bwrap, a
// Snap's versioned path). The unit's first process is the application, the rest its helpers;
// another application started from inside keeps its own name.
TEST_F(LinuxWorkspaceTest, ApplicationsAreFoundByTheUnitTheDesktopStartedThemIn) {
    tree.addDesktopEntry("org.example.Wrapped.desktop",
                         "[Desktop Entry]\nType=Application\nName=Wrapped\nExec=/usr/bin/wrapped-launcher %U\n");
    tree.addDesktopEntry("my-tool.desktop", "[Desktop Entry]\nType=Application\nName=My Tool\nExec=my-tool\n");
    tree.addDesktopEntry(
        "org.mozilla.firefox.desktop",
        "[Desktop Entry]\nType=Application\nName=Firefox (Flatpak)\nExec=/usr/bin/flatpak run "
        "--branch=stable --arch=x86_64 --command=firefox --file-forwarding org.mozilla.firefox @@u %u @@\n");
    tree.addDesktopEntry("firefox_firefox.desktop",
                         "[Desktop Entry]\nType=Application\nName=Firefox (Snap)\nExec=env "
                         "BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop "
                         "/snap/bin/firefox %u\n",
                         1);
    const std::string apps = "/user.slice/user-1000.slice/user@1000.service/app.slice/";
    const auto in = [&](Process p, const std::string& unit) {
        p.cgroup = apps + unit;
        tree.addProcess(p);
    };
    const std::string wrapped = "app-gnome-org.example.Wrapped-4242.scope";
    in(proc(300, "wrapped-real", "/opt/wrapped/bin/wrapped-real", {"/opt/wrapped/bin/wrapped-real"}), wrapped);
    in(proc(301, "wrapped-real", "/opt/wrapped/bin/wrapped-real", {"/opt/wrapped/bin/wrapped-real", "--gpu"}, 300),
       wrapped);
    in(proc(302, "fake-editor", "/usr/bin/fake-editor", {"/usr/bin/fake-editor"}, 300), wrapped);
    const std::string flatpak = "app-flatpak-org.mozilla.firefox-91234.scope";
    in(proc(310, "bwrap", "/usr/bin/bwrap", {"bwrap", "--args", "40", "firefox"}), flatpak);
    in(proc(311, "firefox-bin", "/app/lib/firefox/firefox-bin", {"/app/lib/firefox/firefox-bin"}, 310), flatpak);
    in(proc(320, "firefox", "/snap/firefox/4136/usr/lib/firefox/firefox",
            {"/snap/firefox/current/usr/lib/firefox/firefox"}),
       "snap.firefox.firefox-2f1b8c64-0b8a-4c1e-9d0f-3a6b7c8d9e0f.scope");
    in(proc(330, "real-tool", "/usr/lib/my-tool/real-tool", {"real-tool"}), "app-gnome-my\\x2dtool@7f3a.service");
    // An unknown unit changes nothing: the editor is still found by its program.
    in(proc(340, "fake-editor", "/usr/bin/fake-editor", {"fake-editor"}), "app-gnome-nothing.known-55.scope");

    std::vector<Listed> units;
    for (const auto& l : list(*make("en"))) {
        if (l.pid >= 300) units.push_back(l);
    }
    const std::vector<Listed> want = {
        {300, "Wrapped", Regular},           {301, "wrapped-real", Accessory}, {302, "Text Editor", Regular},
        {310, "Firefox (Flatpak)", Regular}, {311, "firefox-bin", Accessory},  {320, "Firefox (Snap)", Regular},
        {330, "My Tool", Regular},           {340, "Text Editor", Regular},
    };
    EXPECT_EQ(units, want);
}

// What each regular application of a listing is made of, by its pid: its processes' pids, its own
// first.
std::map<int, std::vector<int>> families(platform::Workspace& ws) {
    std::map<int, std::vector<int>> out;
    for (const auto& app : ws.runningApplications()) {
        if (app->activationPolicy() != Regular) continue;
        for (const auto& ref : app->processes()) out[app->processIdentifier()].push_back(ref.pid);
    }
    return out;
}

const std::string kSession = "/user.slice/user-1000.slice/session-2.scope";
const std::string kAppSlice = "/user.slice/user-1000.slice/user@1000.service/app.slice/";

// An application started in a unit of its own is that unit's processes: one its tree left behind
// (re-parented to the user's service manager) is still its own, a child in another unit (a
// terminal's tab) is not. One started without a unit (from a shell, or on a desktop without
// systemd) is the tree under its process, whichever cgroups the tree runs in. Another
// application started from inside either one is its own, with its own tree.
TEST_F(LinuxWorkspaceTest, AnApplicationIsItsUnitElseTheTreeUnderItsProcess) {
    tree.addDesktopEntry("xterm.desktop", "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\n");
    tree.addDesktopEntry("org.example.Terminal.desktop",
                         "[Desktop Entry]\nType=Application\nName=Terminal\nExec=/usr/libexec/terminal-server\n");
    tree.addDesktopEntry(
        "org.gimp.GIMP.desktop",
        "[Desktop Entry]\nType=Application\nName=GIMP\nExec=/usr/bin/flatpak run org.gimp.GIMP @@ %F\n");
    tree.addDesktopEntry("spotify_spotify.desktop",
                         "[Desktop Entry]\nType=Application\nName=Spotify\nExec=spotify %U\n");
    const auto at = [&](Process p, const std::string& cgroup) {
        p.cgroup = cgroup;
        tree.addProcess(p);
    };
    at(proc(50, "systemd", "/usr/lib/systemd/systemd", {"/lib/systemd/systemd", "--user"}),
       "/user.slice/user-1000.slice/user@1000.service/init.scope");
    // Two terminals started from a shell in the login session.
    at(proc(200, "xterm", "/usr/bin/xterm", {"xterm"}), kSession);
    at(proc(201, "bash", "/usr/bin/bash", {"bash"}, 200), kSession);
    at(proc(202, "sh", "/usr/bin/dash", {"sh", "busy"}, 201), kSession);
    at(proc(203, "sh", "/usr/bin/dash", {"sh", "busy"}, 201), kSession);
    at(proc(204, "sleep", "/usr/bin/sleep", {"sleep", "60"}, 201), kAppSlice + "run-r5f0c.scope");
    at(proc(210, "xterm", "/usr/bin/xterm", {"xterm"}), kSession);
    at(proc(211, "bash", "/usr/bin/bash", {"bash"}, 210), kSession);
    at(proc(212, "fake-editor", "/usr/bin/fake-editor", {"/usr/bin/fake-editor"}, 211), kSession);
    at(proc(213, "fake-editor", "/usr/bin/fake-editor", {"/usr/bin/fake-editor", "--type=renderer"}, 212), kSession);
    // A terminal server in its unit; each tab's shell in a unit of its own.
    const std::string terminal = kAppSlice + "app-gnome-org.example.Terminal-3001.scope";
    at(proc(300, "terminal-server", "/usr/libexec/terminal-server", {"/usr/libexec/terminal-server"}, 50), terminal);
    at(proc(301, "terminal-server", "/usr/libexec/terminal-server", {"/usr/libexec/terminal-server", "--gpu"}, 300),
       terminal);
    at(proc(302, "indexer", "/usr/libexec/indexer", {"indexer"}, 50), terminal);  // left behind by 301
    at(proc(303, "bash", "/usr/bin/bash", {"bash"}, 300), kAppSlice + "vte-spawn-0c1d.scope");
    at(proc(304, "sh", "/usr/bin/dash", {"sh", "busy"}, 303), kAppSlice + "vte-spawn-0c1d.scope");
    // A Flatpak and a Snap.
    const std::string gimp = kAppSlice + "app-flatpak-org.gimp.GIMP-81733.scope";
    at(proc(310, "bwrap", "/usr/bin/bwrap", {"bwrap", "--args", "38", "gimp"}, 50), gimp);
    at(proc(311, "gimp-2.10", "/app/bin/gimp-2.10", {"gimp-2.10"}, 310), gimp);
    at(proc(312, "script-fu", "/app/lib/gimp/2.0/plug-ins/script-fu", {"script-fu"}, 311), gimp);
    const std::string spotify = kAppSlice + "snap.spotify.spotify-6a1bc2d3-4e5f-4a6b-8c7d-9e0f1a2b3c4d.scope";
    at(proc(320, "spotify", "/snap/spotify/80/usr/share/spotify/spotify", {"spotify"}, 50), spotify);
    at(proc(321, "spotify", "/snap/spotify/80/usr/share/spotify/spotify", {"spotify", "--type=zygote"}, 320), spotify);

    auto ws = make("en");
    const std::map<int, std::vector<int>> want = {
        {100, {100, 101}},  // the fixture's editor and its helper (no cgroup files)
        {120, {120}},      {130, {130}},           {200, {200, 201, 202, 203, 204}}, {210, {210, 211}},
        {212, {212, 213}}, {300, {300, 301, 302}}, {310, {310, 311, 312}},           {320, {320, 321}},
    };
    EXPECT_EQ(families(*ws), want);
}

// The shell of a terminal ends: its busy children are re-parented to the user's service manager
// and init, and leave the terminal's tree. Its pid is then reused by a shell of another terminal,
// which must not adopt them: they are read again (only they), and the new shell is the other
// terminal's.
TEST_F(LinuxWorkspaceTest, ChildrenReParentedAwayLeaveTheTreeAndAReusedParentPidAdoptsNone) {
    tree.addDesktopEntry("xterm.desktop", "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\n");
    tree.addProcess(proc(50, "systemd", "/usr/lib/systemd/systemd", {"/lib/systemd/systemd", "--user"}));
    tree.addProcess(proc(200, "xterm", "/usr/bin/xterm", {"xterm"}));
    tree.addProcess(proc(201, "bash", "/usr/bin/bash", {"bash"}, 200));
    tree.addProcess(proc(202, "sh", "/usr/bin/dash", {"sh", "busy"}, 201));
    tree.addProcess(proc(203, "sh", "/usr/bin/dash", {"sh", "busy"}, 201));
    tree.addProcess(proc(210, "xterm", "/usr/bin/xterm", {"xterm"}));
    auto ws = make("en");
    ASSERT_EQ(families(*ws)[200], (std::vector<int>{200, 201, 202, 203}));

    tree.setParent(202, 50);
    tree.setParent(203, 1);
    // The old folder goes only once the new one is made, as in /proc: removed first, its inode
    // could be handed straight to the new one and the folder would look unchanged.
    Process reused = proc(201, "bash", "/usr/bin/bash", {"bash"}, 210);
    reused.startTime = 777;
    tree.replaceProcess(reused);
    // A process whose parent is still the one recorded is not read again.
    tree.writeFile("proc/100/stat", "");
    tree.writeFile("proc/101/stat", "");
    const auto after = families(*ws);
    EXPECT_EQ(after.at(200), (std::vector<int>{200}));
    EXPECT_EQ(after.at(210), (std::vector<int>{210, 201}));
    EXPECT_EQ(after.at(100), (std::vector<int>{100, 101}));
}

TEST_F(LinuxWorkspaceTest, NoProcfsListsNothing) {
    platform::LinuxWorkspace ws(platform::Roots{tree.procfs() + "/missing", "/sys"}, {tree.dataDir(0)}, "en");
    EXPECT_TRUE(ws.runningApplications().empty());
}

class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }

public:
    std::vector<std::string> opened;
};

TEST(LinuxWorkspaceUrls, OnlyWebAddressesAreOpened) {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    QDesktopServices::setUrlHandler("https", &catcher, "open");
    for (const char* other : {"file", "javascript", "ftp", "smb"})
        QDesktopServices::setUrlHandler(other, &catcher, "open");
    platform::LinuxWorkspace ws(platform::Roots{}, {}, "en");

    EXPECT_TRUE(ws.openURL("https://example.org/corvella"));
    EXPECT_TRUE(ws.openURL("HTTP://example.org"));
    for (const char* refused : {"file:///etc/passwd", "javascript:alert(1)", "ftp://example.org/x", "http://",
                                "smb://host/share", "example.org", ""}) {
        EXPECT_FALSE(ws.openURL(refused)) << refused;
    }
    EXPECT_EQ(catcher.opened, (std::vector<std::string>{"https://example.org/corvella", "http://example.org"}));
    for (const char* s : {"http", "https", "file", "javascript", "ftp", "smb"}) QDesktopServices::unsetUrlHandler(s);
}

std::uint64_t ticksOf(qint64 pid) {
    const auto text = platform::readTextFile("/proc/" + std::to_string(pid) + "/stat");
    const auto ticks = text ? platform::parseTaskTicks(*text) : std::nullopt;
    return ticks ? ticks->user + ticks->system : 0;
}

// The real thing: a busy child started from a temporary desktop entry, sampled through /proc.
TEST(LinuxWorkspaceOnThisMachine, ABusyChildIsListedUnderItsEntryWithTheShareProcReports) {
    const QString yes = QStandardPaths::findExecutable("yes");
    if (yes.isEmpty()) GTEST_SKIP() << "no `yes` program to keep a core busy";
    fakes::FakeProcTree entries;  // only for its desktop-entry writer
    entries.addDesktopEntry("corvella-busy-test.desktop",
                            "[Desktop Entry]\nType=Application\nName=Busy Child\nName[pt]=Filho Ocupado\nExec=yes\n");

    QProcess child;
    child.setStandardOutputFile(QProcess::nullDevice());
    child.start(yes, {"corvella-busy"});  // an argument vector; no shell
    ASSERT_TRUE(child.waitForStarted());
    const qint64 pid = child.processId();

    auto workspace =
        std::make_shared<platform::LinuxWorkspace>(platform::Roots{}, std::vector{entries.dataDir(0)}, "pt");
    platform::Services services;
    services.workspace = workspace;
    services.host = std::make_shared<platform::LinuxHost>(platform::Roots{});
    services.clock = std::make_shared<platform::SystemClock>();
    ProcessHelper helper(services);

    auto find = [&](const std::vector<TopAppInfo>& apps) -> std::optional<TopAppInfo> {
        for (const auto& a : apps) {
            if (a.pid == pid) return a;
        }
        return std::nullopt;
    };

    const auto t0 = std::chrono::steady_clock::now();
    const std::uint64_t ticks0 = ticksOf(pid);
    helper.sample();
    const auto first = find(helper.getTopApps(1000));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "Filho Ocupado");
    EXPECT_EQ(first->cpuPercent, 0.0);

    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    helper.sample();
    const std::uint64_t ticks1 = ticksOf(pid);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double procShare =
        static_cast<double>(ticks1 - ticks0) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds * 100.0;
    const auto second = find(helper.getTopApps(1000));
    ASSERT_TRUE(second);
    EXPECT_NEAR(second->cpuPercent, procShare, 6.0);
    EXPECT_GT(second->cpuPercent, 5.0);

    // Quit asks through the pidfd; once the child is gone its handle signals nothing.
    ASSERT_TRUE(second->runningApp->terminate());
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);  // ended by SIGTERM
    EXPECT_FALSE(second->runningApp->terminate());
}

// The children of `pid` on this machine, by /proc's stat lines.
std::vector<int> childrenOf(qint64 pid) {
    std::vector<int> children;
    for (const auto& dir : std::filesystem::directory_iterator("/proc")) {
        const std::string name = dir.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto text = platform::readTextFile(dir.path().string() + "/stat");
        const auto stat = text ? platform::parsePidStat(*text) : std::nullopt;
        if (stat && stat->ppid == pid) children.push_back(std::stoi(name));
    }
    std::sort(children.begin(), children.end());
    return children;
}

// Stops or continues every process of `pids` and waits until the stat lines say so, so that their
// times stand still while both sides read them.
void signalAll(const std::vector<int>& pids, int signal) {
    for (const int pid : pids) ::kill(pid, signal);
    if (signal != SIGSTOP) return;
    for (const int pid : pids) {
        for (int tries = 0; tries < 500; ++tries) {
            const auto text = platform::readTextFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
            const auto close = text.rfind(')');
            if (close == std::string::npos || text.substr(close + 2, 1) == "T") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// A program of several processes started from a desktop entry: a shell script that forks two
// busy children and waits. Its row's share is the sum of what /proc says its three processes used
// over the same interval, which the processes are stopped around so that both sides read the same
// times; then one child is killed (a process ending between samples), and quitting the row ends the
// script, which takes its children with it.
TEST(LinuxWorkspaceOnThisMachine, AProgramOfSeveralProcessesIsOneRowWithTheSumOfTheirShares) {
    const std::string script = std::string(CORVELLA_FIXTURES) + "/workspace/busy-children.sh";
    if (!QFileInfo::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh to run the script";
    fakes::FakeProcTree entries;  // only for its desktop-entry writer
    entries.addDesktopEntry("corvella-busy-children.desktop",
                            "[Desktop Entry]\nType=Application\nName=Busy Children\nExec=/bin/sh " + script + "\n");
    QProcess app;
    app.start("/bin/sh", {QString::fromStdString(script)});  // an argument vector; the script is the program run
    ASSERT_TRUE(app.waitForStarted());
    const qint64 pid = app.processId();
    std::vector<int> children;
    for (int tries = 0; tries < 250 && children.size() < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        children = childrenOf(pid);
    }
    ASSERT_EQ(children.size(), 2u);
    std::vector<int> family{static_cast<int>(pid)};
    family.insert(family.end(), children.begin(), children.end());
    const auto stopOthers = qScopeGuard([&] {
        signalAll(family, SIGCONT);
        for (const int child : children) ::kill(child, SIGKILL);
        app.kill();
        app.waitForFinished(5000);
    });

    platform::Services services;
    services.workspace =
        std::make_shared<platform::LinuxWorkspace>(platform::Roots{}, std::vector{entries.dataDir(0)}, "en");
    services.host = std::make_shared<platform::LinuxHost>(platform::Roots{});
    auto clock = std::make_shared<fakes::VirtualClock>();
    services.clock = clock;
    ProcessHelper helper(services);
    auto row = [&]() -> std::optional<TopAppInfo> {
        std::optional<TopAppInfo> found;
        for (const auto& a : helper.lastTopApps()) {
            // Any other /bin/sh of ours is listed too: the script's own is the one.
            EXPECT_EQ(std::count(children.begin(), children.end(), a.pid), 0) << "one row for the program";
            if (a.pid == pid) found = a;
        }
        EXPECT_TRUE(!found || found->name == "Busy Children");
        return found;
    };
    auto ticks = [&] {
        std::uint64_t sum = 0;
        for (const int p : family) sum += ticksOf(p);
        return sum;
    };
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));

    signalAll(family, SIGSTOP);
    helper.sample();
    const std::uint64_t ticks0 = ticks();
    ASSERT_TRUE(row());
    std::vector<int> listed;
    for (const auto& ref : row()->runningApp->processes()) listed.push_back(ref.pid);
    EXPECT_EQ(listed, family);
    EXPECT_GT(row()->residentBytes, 0u);

    const auto t0 = std::chrono::steady_clock::now();
    signalAll(family, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    signalAll(family, SIGSTOP);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    clock->set(clock->now() + seconds);
    helper.sample();
    const double procShare = static_cast<double>(ticks() - ticks0) / hz / seconds * 100.0;
    ASSERT_TRUE(row());
    std::printf("row %.1f %%, its processes by /proc %.1f %% over %.2f s\n", row()->cpuPercent, procShare, seconds);
    EXPECT_NEAR(row()->cpuPercent, procShare, 1.0);
    EXPECT_GT(procShare, 50.0) << "the children did not run";

    // One child ends between two samples: the other's growth alone, never a negative share.
    ::kill(children[0], SIGKILL);
    signalAll({static_cast<int>(pid)}, SIGCONT);  // the script reaps it
    for (int tries = 0; tries < 250 && childrenOf(pid).size() != 1; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(childrenOf(pid), std::vector<int>{children[1]});
    const std::uint64_t survivor0 = ticksOf(children[1]);
    const auto t1 = std::chrono::steady_clock::now();
    signalAll(family, SIGCONT);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    signalAll({static_cast<int>(pid), children[1]}, SIGSTOP);
    const double seconds1 = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    clock->set(clock->now() + seconds1);
    helper.sample();
    ASSERT_TRUE(row());
    const double survivorShare = static_cast<double>(ticksOf(children[1]) - survivor0) / hz / seconds1 * 100.0;
    EXPECT_NEAR(row()->cpuPercent, survivorShare, 1.0);

    // Quit asks the script alone, through its pidfd; it ends its children itself.
    signalAll(family, SIGCONT);
    ASSERT_TRUE(row()->runningApp->terminate());
    ASSERT_TRUE(app.waitForFinished(5000));
    for (int tries = 0; tries < 250 && QFileInfo::exists(QString("/proc/%1").arg(children[1])); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(QFileInfo::exists(QString("/proc/%1").arg(children[1])));
}

// Listings in quick succession on the real /proc: a child that starts between two of them is in
// the second, and one that has ended (reaped) is gone from the next, whatever the listing skips
// while the kernel's task counts stay the same.
TEST(LinuxWorkspaceOnThisMachine, AChildStartedOrEndedBetweenListingsIsSeenAtOnce) {
    const QString sleep = QStandardPaths::findExecutable("sleep");
    if (sleep.isEmpty()) GTEST_SKIP() << "no `sleep` program";
    fakes::FakeProcTree entries;  // only for its desktop-entry writer
    entries.addDesktopEntry("corvella-idle-test.desktop", "[Desktop Entry]\nType=Application\nName=Idle\nExec=sleep\n");
    platform::LinuxWorkspace ws(platform::Roots{}, std::vector{entries.dataDir(0)}, "en");
    auto has = [&ws](qint64 pid) {
        for (const auto& app : ws.runningApplications()) {
            if (app->processIdentifier() == pid) return app->activationPolicy() == Regular;
        }
        return false;
    };

    (void)ws.runningApplications();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess child;
        child.start(sleep, {"30"});  // an argument vector; no shell
        ASSERT_TRUE(child.waitForStarted());
        EXPECT_TRUE(has(child.processId()));
        EXPECT_TRUE(has(child.processId()));
        const qint64 pid = child.processId();
        child.kill();
        ASSERT_TRUE(child.waitForFinished(5000));
        EXPECT_FALSE(has(pid));
    }
}

}  // namespace

#include "LinuxWorkspace_test.moc"
