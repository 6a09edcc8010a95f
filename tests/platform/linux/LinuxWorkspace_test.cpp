#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "doubles/FakeProcTree.h"
#include "platform/linux/Files.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/ProcStat.h"
#include "platform/linux/QtDispatch.h"
#include "platform/Services.h"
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
        tree.addDesktopEntry("editor.desktop", "[Desktop Entry]\nType=Application\nName=Shadowed\nExec=fake-editor\n", 1);
        tree.addDesktopEntry("browser.desktop",
                             "[Desktop Entry]\nType=Application\nName=Web Browser\nExec=env GDK_BACKEND=x11 webbrowse %u\n");
        tree.addDesktopEntry("media/player.desktop",
                             "[Desktop Entry]\nType=Application\nName=Player\nExec=\"/opt/My Player/player\" %U\n");
        tree.addDesktopEntry("tool.desktop", "[Desktop Entry]\nType=Application\nName=Tool\nNoDisplay=true\nExec=hiddentool\n");
        tree.addDesktopEntry("broken.desktop", "[Desktop Entry]\nType=Application\nName=Broken\nExec=\"open\n");

        tree.addProcess(proc(2, "kthreadd", "", {}, 0));
        tree.addProcess(proc(100, "fake-editor", "/usr/bin/fake-editor", {"/usr/bin/fake-editor", "notes.txt"}));
        tree.addProcess(proc(101, "fake-editor", "/usr/bin/fake-editor", {"/usr/bin/fake-editor", "--type=renderer"}, 100));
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
        {2, "kthreadd", Accessory},
        {100, "Editor de Texto", Regular},
        {101, "fake-editor", Accessory},  // a child of the same application is its helper
        {120, "Web Browser", Regular},
        {130, "Player", Regular},
        {140, "hiddentool", Accessory},
        {150, "fake-editor", Accessory},  // someone else's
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
    tree.addDesktopEntry("hidden-now-shown.desktop", "[Desktop Entry]\nType=Application\nName=Shown\nExec=hiddentool\n");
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
    tree.addDesktopEntry("org.mozilla.firefox.desktop",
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
    in(proc(320, "firefox", "/snap/firefox/4136/usr/lib/firefox/firefox", {"/snap/firefox/current/usr/lib/firefox/firefox"}),
       "snap.firefox.firefox-2f1b8c64-0b8a-4c1e-9d0f-3a6b7c8d9e0f.scope");
    in(proc(330, "real-tool", "/usr/lib/my-tool/real-tool", {"real-tool"}), "app-gnome-my\\x2dtool@7f3a.service");
    // An unknown unit changes nothing: the editor is still found by its program.
    in(proc(340, "fake-editor", "/usr/bin/fake-editor", {"fake-editor"}), "app-gnome-nothing.known-55.scope");

    std::vector<Listed> units;
    for (const auto& l : list(*make("en"))) {
        if (l.pid >= 300) units.push_back(l);
    }
    const std::vector<Listed> want = {
        {300, "Wrapped", Regular},       {301, "wrapped-real", Accessory},    {302, "Text Editor", Regular},
        {310, "Firefox (Flatpak)", Regular}, {311, "firefox-bin", Accessory}, {320, "Firefox (Snap)", Regular},
        {330, "My Tool", Regular},       {340, "Text Editor", Regular},
    };
    EXPECT_EQ(units, want);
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
    for (const char* other : {"file", "javascript", "ftp", "smb"}) QDesktopServices::setUrlHandler(other, &catcher, "open");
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

    auto workspace = std::make_shared<platform::LinuxWorkspace>(platform::Roots{}, std::vector{entries.dataDir(0)}, "pt");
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
    const double procShare = static_cast<double>(ticks1 - ticks0) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / seconds * 100.0;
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
