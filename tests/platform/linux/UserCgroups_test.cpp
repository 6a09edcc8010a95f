#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "actions/MemoryOptimizer.h"
#include "doubles/ManualDispatch.h"
#include "doubles/RecordingServices.h"
#include "platform/Services.h"
#include "platform/linux/Files.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/UserCgroups.h"

using namespace corvella;

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

TEST(UserCgroupsParse, MemoryCurrentAndStat) {
    EXPECT_EQ(platform::parseMemoryCurrent("943718400\n"), 943718400u);
    EXPECT_EQ(platform::parseMemoryCurrent("0"), 0u);
    for (const char* bad : {"", "\n", "max\n", "12 kB\n", "-5\n", "99999999999999999999999\n"}) {
        EXPECT_FALSE(platform::parseMemoryCurrent(bad)) << bad;
    }
    // The head of a real memory.stat (kernel 6.1), and lines that only look like the key.
    const std::string stat = "anon 104857600\nfile 262144000\nkernel 8388608\nactive_anon 0\ninactive_anon 104857600\n"
                             "active_file 136314880\ninactive_file 125829120\nworkingset_refault_file 12\n";
    EXPECT_EQ(platform::memoryStatValue(stat, "inactive_file"), 125829120u);
    EXPECT_EQ(platform::memoryStatValue(stat, "file"), 262144000u);
    EXPECT_FALSE(platform::memoryStatValue(stat, "inactive"));
    EXPECT_FALSE(platform::memoryStatValue("inactive_file\n", "inactive_file"));
    EXPECT_FALSE(platform::memoryStatValue("inactive_file lots\n", "inactive_file"));
}

// A cgroup v2 tree as systemd lays out a user's session, made in a temporary folder: the
// applications in their units under user@UID.service/app.slice (one inside a slice of its own),
// the user manager's own services beside it, and a login session outside it. memory.reclaim is a
// regular file the test reads; memory.current is what the test says the group holds.
class CgroupTree {
public:
    CgroupTree() {
        const std::string uid = std::to_string(::getuid());
        user_ = dir_.path().toStdString() + "/sys/fs/cgroup/user.slice/user-" + uid + ".slice";
        slice_ = user_ + "/user@" + uid + ".service/app.slice";
        write(dir_.path().toStdString() + "/proc/meminfo", meminfo(6144));
    }
    platform::Roots roots() const { return {dir_.path().toStdString() + "/proc", dir_.path().toStdString() + "/sys"}; }
    std::string slice() const { return slice_; }
    std::string user() const { return user_; }

    // A group with the memory controller's files; `reclaim` false leaves memory.reclaim out.
    void group(const std::string& path, std::uint64_t current, std::uint64_t inactiveFile, bool reclaim = true) {
        platform::makeDirectories(path);
        setCurrent(path, current);
        write(path + "/memory.stat", "anon 1048576\nfile " + std::to_string(inactiveFile * 2) + "\ninactive_file " +
                                         std::to_string(inactiveFile) + "\n");
        if (reclaim) write(path + "/memory.reclaim", "");
    }
    void setCurrent(const std::string& path, std::uint64_t bytes) {
        write(path + "/memory.current", std::to_string(bytes) + "\n");
    }
    std::uint64_t current(const std::string& path) const {
        return platform::parseMemoryCurrent(platform::readTextFile(path + "/memory.current").value_or("")).value_or(0);
    }
    void usedMemory(std::uint64_t mib) { write(dir_.path().toStdString() + "/proc/meminfo", meminfo(mib)); }

    static void write(const std::string& path, const std::string& text) {
        platform::makeDirectories(platform::parentDirectory(path));
        std::ofstream(path, std::ios::trunc) << text;
    }
    static std::string read(const std::string& path) { return platform::readTextFile(path).value_or("<none>"); }

private:
    // 8 GiB in all, `used` MiB of it in use.
    static std::string meminfo(std::uint64_t used) {
        const std::uint64_t totalKb = 8192 * 1024;
        return "MemTotal:       " + std::to_string(totalKb) +
               " kB\nMemFree:        1024 kB\nMemAvailable:   " + std::to_string(totalKb - used * 1024) + " kB\n";
    }
    QTemporaryDir dir_;
    std::string user_;
    std::string slice_;
};

TEST(UserCgroupsTree, TheLeavesOfTheUsersAppSliceThatTakeRequests) {
    CgroupTree tree;
    const std::string s = tree.slice();
    tree.group(s, 1200 * MiB, 150 * MiB);  // the slice itself holds no process: never a leaf here
    tree.group(s + "/app-firefox-1.scope", 900 * MiB, 120 * MiB);
    tree.group(s + "/app-gnome-terminal.slice", 250 * MiB, 20 * MiB);
    tree.group(s + "/app-gnome-terminal.slice/vte-spawn-1.scope", 200 * MiB, 16 * MiB);
    tree.group(s + "/app-nomemory.scope", 50 * MiB, 5 * MiB, false);  // the controller is off there
    tree.group(tree.user() + "/user@" + std::to_string(::getuid()) + ".service/session.slice/dbus.service", 3072 * MiB,
               100 * MiB);
    tree.group(tree.user() + "/session-2.scope", 500 * MiB, 100 * MiB);
    // A FIFO where the reclaim file should be: listed (it can be written), but asking it fails at
    // once instead of waiting for a reader.
    platform::makeDirectories(s + "/app-fifo.scope");
    tree.setCurrent(s + "/app-fifo.scope", 10 * MiB);
    ASSERT_EQ(::mkfifo((s + "/app-fifo.scope/memory.reclaim").c_str(), 0600), 0);

    auto groups = platform::readApplicationGroups(s);
    std::map<std::string, platform::MemoryGroup> byPath;
    for (const auto& g : groups) byPath[g.path.substr(s.size())] = g;
    ASSERT_EQ(byPath.size(), 3u);
    EXPECT_EQ(byPath["/app-firefox-1.scope"].current, 900 * MiB);
    EXPECT_EQ(byPath["/app-firefox-1.scope"].reclaimable, 120 * MiB);
    EXPECT_EQ(byPath["/app-gnome-terminal.slice/vte-spawn-1.scope"].current, 200 * MiB);
    EXPECT_EQ(byPath["/app-gnome-terminal.slice/vte-spawn-1.scope"].reclaimable, 16 * MiB);
    EXPECT_EQ(byPath["/app-fifo.scope"].reclaimable, 0u);  // no memory.stat
    EXPECT_NE(byPath["/app-firefox-1.scope"].id, 0u);
    EXPECT_NE(byPath["/app-firefox-1.scope"].id, byPath["/app-fifo.scope"].id);

    EXPECT_TRUE(platform::writeMemoryReclaim(byPath["/app-firefox-1.scope"], 120 * MiB));
    EXPECT_EQ(CgroupTree::read(s + "/app-firefox-1.scope/memory.reclaim"), "125829120 swappiness=0");
    EXPECT_FALSE(platform::writeMemoryReclaim(byPath["/app-fifo.scope"], MiB));

    EXPECT_TRUE(platform::readApplicationGroups(s + "/missing").empty());
    EXPECT_EQ(platform::applicationSliceOf("/sys/fs/cgroup", 1000),
              "/sys/fs/cgroup/user.slice/user-1000.slice/user@1000.service/app.slice");
}

// The host on the tree, with the kernel played by the test: a reclaim request written to a
// group's file takes that much from its memory.current (as far as its inactive pages go), and
// during the pause a 3 GiB process ends elsewhere (the machine's used memory and the user
// manager's own service drop by 3 GiB) while another one, in the app slice, ends with its unit.
class TreeHost : public platform::LinuxHost {
public:
    TreeHost(CgroupTree& tree) : LinuxHost(tree.roots()), tree_(tree) {}
    bool reclaimMemory(const platform::MemoryGroup& group, std::uint64_t bytes) override {
        const bool taken = LinuxHost::reclaimMemory(group, bytes);
        requests[group.path.substr(tree_.slice().size())] += bytes;
        lastWritten[group.path.substr(tree_.slice().size())] = CgroupTree::read(group.path + "/memory.reclaim");
        if (taken) tree_.setCurrent(group.path, tree_.current(group.path) - bytes);
        return taken;
    }
    void sleepFor(double seconds) override {
        slept += seconds;
        tree_.usedMemory(3072);
        tree_.setCurrent(elsewhere, tree_.current(elsewhere) - 3072 * MiB);
        QDir(QString::fromStdString(tree_.slice() + "/app-exiting.scope")).removeRecursively();
    }
    std::string elsewhere;
    std::map<std::string, std::uint64_t> requests;
    std::map<std::string, std::string> lastWritten;
    double slept = 0;

private:
    CgroupTree& tree_;
};

TEST(UserCgroupsTree, CleanUpReportsWhatTheAppGroupsGaveBackOnly) {
    CgroupTree tree;
    const std::string s = tree.slice();
    tree.group(s + "/app-firefox-1.scope", 900 * MiB, 120 * MiB);
    tree.group(s + "/app-gnome-terminal.slice/vte-spawn-1.scope", 200 * MiB, 16 * MiB);
    tree.group(s + "/app-exiting.scope", 3072 * MiB, 8 * MiB);
    const std::string elsewhere =
        tree.user() + "/user@" + std::to_string(::getuid()) + ".service/session.slice/big.service";
    tree.group(elsewhere, 3100 * MiB, 0);

    auto host = std::make_shared<TreeHost>(tree);
    host->elsewhere = elsewhere;
    auto clock = std::make_shared<fakes::VirtualClock>();
    auto dispatch = std::make_shared<fakes::ManualDispatch>(clock);
    auto center = std::make_shared<fakes::RecordingUserNotificationCenter>();
    platform::Services services;
    services.host = host;
    services.clock = clock;
    services.dispatch = dispatch;
    services.userNotifications = center;

    MemoryOptimizer optimizer(services);
    std::optional<std::uint64_t> freed;
    optimizer.optimize([&](std::uint64_t f) { freed = f; });
    dispatch->runBackground();
    dispatch->runMain();
    ASSERT_TRUE(freed);
    EXPECT_EQ(*freed, (120 + 16) * MiB);
    ASSERT_EQ(center->added.size(), 1u);
    EXPECT_EQ(center->added[0].body, "Limpeza concluída com sucesso! 136 MB de memória liberados.");
    EXPECT_DOUBLE_EQ(host->slept, 0.3);

    EXPECT_EQ(host->requests,
              (std::map<std::string, std::uint64_t>{{"/app-exiting.scope", 8 * MiB},
                                                    {"/app-firefox-1.scope", 120 * MiB},
                                                    {"/app-gnome-terminal.slice/vte-spawn-1.scope", 16 * MiB}}));
    // The last of firefox's four requests (32 MiB steps), and the terminal's one.
    EXPECT_EQ(host->lastWritten["/app-firefox-1.scope"], "25165824 swappiness=0");
    EXPECT_EQ(host->lastWritten["/app-gnome-terminal.slice/vte-spawn-1.scope"], "16777216 swappiness=0");
    EXPECT_EQ(tree.current(elsewhere), 28 * MiB);  // it did drop by 3 GiB, uncounted
}

}  // namespace
