// The process sampler's cycle beside its floor: reading the stat files of the candidates'
// processes and nothing else. On a fake tree of 500 candidate applications and 500 other
// processes, on one of 100 applications of 5 processes each, and on this machine's own /proc.
#include <benchmark/benchmark.h>

#include <csignal>

#include <dirent.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include "doubles/FakeProcTree.h"
#include "doubles/ManualDispatch.h"
#include "platform/Services.h"
#include "platform/Workspace.h"
#include "platform/linux/Files.h"
#include "platform/linux/LinuxHost.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/ProcStat.h"
#include "sampling/ProcessHelper.h"

using namespace corvella;

namespace {

constexpr int kCandidates = 500;
constexpr int kOthers = 500;
constexpr int kEntries = 50;

struct Setup {
    platform::Roots roots;
    std::vector<std::string> dataDirs;
    std::shared_ptr<platform::LinuxWorkspace> workspace;
    platform::Services services;
    std::vector<int> candidates;  // the pids the floor reads: every process of every application
    // The program samples every 3 s; the benchmark moves this clock as far per cycle.
    std::shared_ptr<fakes::VirtualClock> clock = std::make_shared<fakes::VirtualClock>();
};

std::unique_ptr<Setup> makeSetup(platform::Roots roots, std::vector<std::string> dataDirs) {
    auto s = std::make_unique<Setup>();
    s->roots = roots;
    s->dataDirs = dataDirs;
    s->workspace = std::make_shared<platform::LinuxWorkspace>(roots, dataDirs, "en");
    s->services.workspace = s->workspace;
    s->services.host = std::make_shared<platform::LinuxHost>(roots);
    s->services.clock = s->clock;
    for (const auto& app : s->workspace->runningApplications()) {
        if (app->activationPolicy() != platform::ActivationPolicy::Regular) continue;
        for (const auto& process : app->processes()) s->candidates.push_back(process.pid);
    }
    return s;
}

fakes::FakeProcTree& fakeTree() {
    // A static object, so its temporary folder is removed at exit.
    static fakes::FakeProcTree tree;
    static const bool filled = [](fakes::FakeProcTree* t) {
        for (int e = 0; e < kEntries; ++e) {
            const std::string n = std::to_string(e);
            t->addDesktopEntry("app" + n + ".desktop", "[Desktop Entry]\nType=Application\nName=App " + n +
                                                           "\nIcon=app" + n + "\nExec=/opt/app" + n + "/app" + n +
                                                           " %U\n");
        }
        for (int i = 0; i < kCandidates; ++i) {
            fakes::FakeProcTree::Process p;
            p.pid = 1000 + i;
            const std::string n = std::to_string(i % kEntries);
            p.comm = "app" + n;
            p.exe = "/opt/app" + n + "/app" + n;
            p.argv = {p.exe};
            p.utime = static_cast<std::uint64_t>(i) * 3;
            t->addProcess(p);
        }
        for (int i = 0; i < kOthers; ++i) {
            fakes::FakeProcTree::Process p;
            p.pid = 5000 + i;
            p.comm = "daemon";
            p.exe = "/usr/sbin/daemon";
            p.argv = {"daemon"};
            p.uid = static_cast<std::uint32_t>(::getuid()) + 1;
            t->addProcess(p);
        }
        return true;
    }(&tree);
    (void)filled;
    return tree;
}

// 100 applications of a main process and 4 helpers (a browser's content processes) under it,
// beside the same 500 others.
constexpr int kFamilies = 100;
constexpr int kHelpers = 4;
fakes::FakeProcTree& familyTree() {
    static fakes::FakeProcTree tree;
    static const bool filled = [](fakes::FakeProcTree* t) {
        for (int e = 0; e < kEntries; ++e) {
            const std::string n = std::to_string(e);
            t->addDesktopEntry("app" + n + ".desktop", "[Desktop Entry]\nType=Application\nName=App " + n +
                                                           "\nIcon=app" + n + "\nExec=/opt/app" + n + "/app" + n +
                                                           " %U\n");
        }
        for (int i = 0; i < kFamilies; ++i) {
            for (int h = 0; h <= kHelpers; ++h) {
                fakes::FakeProcTree::Process p;
                p.pid = 1000 + i * (kHelpers + 1) + h;
                p.ppid = h == 0 ? 1 : 1000 + i * (kHelpers + 1);
                const std::string n = std::to_string(i % kEntries);
                p.comm = "app" + n;
                p.exe = "/opt/app" + n + "/app" + n;
                p.argv = {p.exe};
                p.utime = static_cast<std::uint64_t>(p.pid) * 3;
                t->addProcess(p);
            }
        }
        for (int i = 0; i < kOthers; ++i) {
            fakes::FakeProcTree::Process p;
            p.pid = 5000 + i;
            p.comm = "daemon";
            p.exe = "/usr/sbin/daemon";
            p.argv = {"daemon"};
            p.uid = static_cast<std::uint32_t>(::getuid()) + 1;
            t->addProcess(p);
        }
        return true;
    }(&tree);
    (void)filled;
    return tree;
}

Setup& familySetup() {
    static auto s = makeSetup(platform::Roots{familyTree().procfs(), "/sys"}, {familyTree().dataDir(0)});
    return *s;
}

Setup& fakeSetup() {
    static auto s = makeSetup(platform::Roots{fakeTree().procfs(), "/sys"}, {fakeTree().dataDir(0)});
    return *s;
}

Setup& machineSetup() {
    static auto s = makeSetup(platform::Roots{}, platform::LinuxWorkspace::standardDataDirs());
    return *s;
}

// This machine with 40 idle applications of our own started from a temporary desktop entry, so
// the floor has real candidates to read.
constexpr int kSpawned = 40;
std::vector<pid_t>& spawned() {
    static std::vector<pid_t> pids;
    return pids;
}

Setup& machineWithAppsSetup() {
    static auto s = [] {
        static fakes::FakeProcTree entries;  // only its desktop-entry writer is used
        entries.addDesktopEntry("corvella-bench-idle.desktop",
                                "[Desktop Entry]\nType=Application\nName=Idle\nExec=sleep 600\n");
        for (int i = 0; i < kSpawned; ++i) {
            char program[] = "sleep";
            char seconds[] = "600";
            char* argv[] = {program, seconds, nullptr};
            pid_t pid = 0;
            if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv, environ) == 0) spawned().push_back(pid);
        }
        auto dirs = platform::LinuxWorkspace::standardDataDirs();
        dirs.insert(dirs.begin(), entries.dataDir(0));
        return makeSetup(platform::Roots{}, dirs);
    }();
    return *s;
}

void sampleCycle(benchmark::State& state, Setup& s) {
    ProcessHelper helper(s.services);
    helper.sample();  // every process classified once, as after the program's first cycle
    for (auto _ : state) {
        s.clock->set(s.clock->now() + 3);
        helper.sample();
        benchmark::DoNotOptimize(helper.getTopApps(2));
    }
    state.counters["candidates"] = static_cast<double>(s.candidates.size());
}

void floorCycle(benchmark::State& state, Setup& s) {
    for (auto _ : state) {
        std::uint64_t sum = 0;
        for (int pid : s.candidates) {
            const auto text = platform::readTextFile(s.roots.procfs + "/" + std::to_string(pid) + "/stat");
            const auto ticks = text ? platform::parseTaskTicks(*text) : std::nullopt;
            if (ticks) sum += ticks->user + ticks->system;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["candidates"] = static_cast<double>(s.candidates.size());
}

void BM_SampleFakeTree(benchmark::State& state) { sampleCycle(state, fakeSetup()); }
void BM_FloorFakeTree(benchmark::State& state) { floorCycle(state, fakeSetup()); }
void BM_SampleFamilyTree(benchmark::State& state) { sampleCycle(state, familySetup()); }
void BM_FloorFamilyTree(benchmark::State& state) { floorCycle(state, familySetup()); }
// The listing alone: one directory read, nothing re-read for known processes.
void BM_ListFakeTree(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(fakeSetup().workspace->runningApplications());
}
// The listing on this machine's /proc: the folder is read again only when a process started or
// ended since the last listing (by /proc/loadavg), so this is mostly the price of that check.
void BM_ListThisMachine(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(machineSetup().workspace->runningApplications());
}
void BM_SampleThisMachine(benchmark::State& state) { sampleCycle(state, machineSetup()); }
void BM_FloorThisMachine(benchmark::State& state) { floorCycle(state, machineSetup()); }
void BM_SampleThisMachineWithApps(benchmark::State& state) { sampleCycle(state, machineWithAppsSetup()); }
void BM_FloorThisMachineWithApps(benchmark::State& state) { floorCycle(state, machineWithAppsSetup()); }

// For scale: what a sampler pays that reads every process's stat file each cycle.
void BM_EveryStatFileThisMachine(benchmark::State& state) {
    std::size_t processes = 0;
    for (auto _ : state) {
        std::uint64_t sum = 0;
        processes = 0;
        if (DIR* dir = ::opendir("/proc")) {
            while (const dirent* e = ::readdir(dir)) {
                if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
                const auto text = platform::readTextFile(std::string("/proc/") + e->d_name + "/stat");
                const auto ticks = text ? platform::parseTaskTicks(*text) : std::nullopt;
                if (ticks) sum += ticks->user + ticks->system;
                ++processes;
            }
            ::closedir(dir);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["processes"] = static_cast<double>(processes);
}

// For scale: a first listing, where every process is classified.
void BM_FirstListingThisMachine(benchmark::State& state) {
    for (auto _ : state) {
        platform::LinuxWorkspace ws(platform::Roots{}, platform::LinuxWorkspace::standardDataDirs(), "en");
        benchmark::DoNotOptimize(ws.runningApplications());
    }
}

BENCHMARK(BM_SampleFakeTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorFakeTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListFakeTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleFamilyTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorFamilyTree)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListThisMachine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleThisMachine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorThisMachine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleThisMachineWithApps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloorThisMachineWithApps)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EveryStatFileThisMachine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstListingThisMachine)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the temporary tree and the workspace use Qt's file helpers
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (pid_t pid : spawned()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    return 0;
}
