#include "platform/linux/LinuxWorkspace.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unordered_map>

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/linux/AppUnits.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/Files.h"
#include "platform/linux/ProcPidStat.h"

namespace corvella::platform {

namespace {

constexpr int kNoEntry = -1;

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> readLink(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::nullopt;
    std::string target(buffer, static_cast<std::size_t>(n));
    // An executable replaced on disk (an upgrade) still names the process's program.
    constexpr std::string_view kDeleted = " (deleted)";
    if (target.ends_with(kDeleted)) target.resize(target.size() - kDeleted.size());
    return target;
}

QIcon loadIcon(const std::string& name) {
    // Theme lookups need the GUI application; without one (the terminal modes) there is no icon.
    if (name.empty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
    const QString n = QString::fromStdString(name);
    if (n.startsWith('/')) return QFileInfo(n).isFile() ? QIcon(n) : QIcon();  // never a FIFO or device
    return QIcon::fromTheme(n);
}

// The icons looked up so far, by icon name: every process started from an entry shares its icon,
// so a program started over and over (a script interpreter) costs one theme lookup, not one each
// time. Made afresh when the desktop entries are read again. Main thread only.
using IconCache = std::unordered_map<std::string, QIcon>;

class LinuxRunningApplication : public RunningApplication {
public:
    LinuxRunningApplication(int pid, std::optional<std::string> name, std::string iconName, ActivationPolicy policy,
                            int pidfd, std::string desktopId = {}, std::shared_ptr<IconCache> icons = {})
        : pid_(pid),
          name_(std::move(name)),
          iconName_(std::move(iconName)),
          policy_(policy),
          pidfd_(pidfd),
          desktopId_(std::move(desktopId)),
          icons_(std::move(icons)) {}
    ~LinuxRunningApplication() override {
        if (pidfd_ >= 0) ::close(pidfd_);
    }
    LinuxRunningApplication(const LinuxRunningApplication&) = delete;
    LinuxRunningApplication& operator=(const LinuxRunningApplication&) = delete;

    int processIdentifier() const override { return pid_; }
    std::optional<std::string> localizedName() const override { return name_; }
    QIcon icon() const override {
        if (!icon_) {
            if (!icons_) {
                icon_ = loadIcon(iconName_);
            } else if (const auto known = icons_->find(iconName_); known != icons_->end()) {
                icon_ = known->second;
            } else {
                icon_ = loadIcon(iconName_);
                icons_->emplace(iconName_, *icon_);
            }
        }
        return *icon_;
    }
    ActivationPolicy activationPolicy() const override { return policy_; }
    std::string desktopId() const override { return desktopId_; }
    std::vector<ProcessRef> processes() const override { return processes_; }
    bool terminate() override {
        if (pidfd_ < 0) return false;
        // pidfd_send_signal(2): the signal goes to the process the descriptor was opened for, or
        // nowhere (ESRCH) once it has exited, whatever now holds its pid.
        return ::syscall(SYS_pidfd_send_signal, pidfd_, SIGTERM, nullptr, 0) == 0;
    }

    void setName(std::optional<std::string> name) { name_ = std::move(name); }
    void setProcesses(std::vector<ProcessRef> processes) { processes_ = std::move(processes); }

private:
    int pid_;
    std::optional<std::string> name_;
    std::string iconName_;
    mutable std::optional<QIcon> icon_;
    ActivationPolicy policy_;
    int pidfd_;
    std::string desktopId_;
    std::shared_ptr<IconCache> icons_;
    std::vector<ProcessRef> processes_;
};

}  // namespace

struct LinuxWorkspace::Impl {
    struct Known {
        ino_t ino = 0;
        std::uint64_t startTime = 0;
        std::uint64_t seen = 0;
        int entry = kNoEntry;  // the matched desktop entry, also for helpers
        std::shared_ptr<LinuxRunningApplication> app;
        int ppid = 0;
        // The start time of the parent as last seen, 0 when it was not listed: a parent that is
        // gone, or another process under its pid, means this one was re-parented since.
        std::uint64_t parentStart = 0;
        std::string cgroup;   // the cgroup path; empty when not read (no entries) or none
        bool byUnit = false;  // a regular application found by its application unit
        bool kernel = false;  // a kernel thread
    };

    Roots roots;
    std::vector<std::string> dataDirs;
    std::string locale;
    bool live = false;
    uid_t uid = ::getuid();

    std::vector<DesktopEntry> entries;
    std::vector<std::string> entryIds;            // the desktop file id of each entry
    std::unordered_map<std::string, int> byPath;  // absolute program path → entry
    std::unordered_map<std::string, int> byName;  // program file name → entry
    std::unordered_map<std::string, int> byId;    // desktop file id → entry
    std::vector<std::pair<std::string, timespec>> dirTimes;
    std::shared_ptr<IconCache> icons = std::make_shared<IconCache>();

    std::unordered_map<int, Known> known;
    std::uint64_t generation = 0;
    // The application found by each application unit (by cgroup path), while it is listed.
    std::unordered_map<std::string, int> unitRoots;

    // The tasks the kernel counted when /proc was last listed, and that listing: while the counts
    // stay the same the listing still holds (see parseLoadavgTasks), and the folder is not read
    // again. Only on this process's own procfs, whose last pid is that of our pid namespace.
    std::optional<TaskCounts> listedTasks;
    std::vector<std::shared_ptr<RunningApplication>> listed;

    std::optional<TaskCounts> currentTasks() const {
        if (!live) return std::nullopt;
        const auto text = readTextFile(roots.procfs + "/loadavg");
        return text ? parseLoadavgTasks(*text) : std::nullopt;
    }

    std::string pidPath(int pid, const char* file) const {
        std::string p = roots.procfs;
        p += '/';
        p += std::to_string(pid);
        p += '/';
        p += file;
        return p;
    }

    std::vector<std::pair<std::string, timespec>> currentDirTimes() const {
        std::vector<std::pair<std::string, timespec>> times;
        for (const auto& dir : dataDirs) {
            struct stat st {};
            const std::string apps = dir + "/applications";
            if (::stat(apps.c_str(), &st) == 0) times.emplace_back(apps, st.st_mtim);
        }
        return times;
    }

    static bool sameTimes(const std::vector<std::pair<std::string, timespec>>& a,
                          const std::vector<std::pair<std::string, timespec>>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
            return x.first == y.first && x.second.tv_sec == y.second.tv_sec && x.second.tv_nsec == y.second.tv_nsec;
        });
    }

    void loadEntries() {
        entries.clear();
        entryIds.clear();
        byPath.clear();
        byName.clear();
        byId.clear();
        dirTimes = currentDirTimes();
        icons = std::make_shared<IconCache>();      // an entry may name another icon now
        std::unordered_map<std::string, bool> ids;  // desktop file ids already taken by an earlier dir
        namespace fs = std::filesystem;
        for (const auto& dir : dataDirs) {
            const fs::path apps = fs::path(dir) / "applications";
            std::error_code ec;
            std::vector<fs::path> files;
            for (fs::recursive_directory_iterator it(apps, fs::directory_options::skip_permission_denied, ec), end;
                 !ec && it != end; it.increment(ec)) {
                if (it->path().extension() == ".desktop") files.push_back(it->path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) {
                // The desktop file id: the path below applications/ with '/' turned into '-'.
                std::string id = file.lexically_relative(apps).string();
                std::replace(id.begin(), id.end(), '/', '-');
                if (!ids.emplace(id, true).second) continue;
                const auto text = readTextFile(file.string());
                auto entry = text ? parseDesktopEntry(*text) : std::nullopt;
                if (!entry) {
                    CORV_LOG(processes) << "desktop entry skipped:" << file.c_str()
                                        << (text ? "has no [Desktop Entry] group" : "cannot be read");
                    continue;
                }
                if (!isVisibleApplication(*entry)) continue;
                const auto program = execProgram(*entry);
                if (!program) continue;
                const int index = static_cast<int>(entries.size());
                entries.push_back(std::move(*entry));
                entryIds.push_back(id);
                if (program->front() == '/') byPath.emplace(*program, index);
                byName.emplace(baseName(*program), index);
                byId.emplace(id, index);
            }
        }
    }

    // The cgroup a process runs in ("" when it cannot be told: gone, or no cgroup file).
    std::string cgroupOf(int pid) const {
        if (pid <= 0) return {};
        const auto text = readTextFile(pidPath(pid, "cgroup"), 64 * 1024);
        const auto path = text ? cgroupPath(*text) : std::nullopt;
        return path ? *path : std::string();
    }

    // True when a listed application was found by this unit already.
    bool unitClaimed(const std::string& cgroup) const {
        const auto it = unitRoots.find(cgroup);
        if (it == unitRoots.end()) return false;
        const auto root = known.find(it->second);
        return root != known.end() && root->second.byUnit && root->second.cgroup == cgroup;
    }

    // The desktop entry an application unit was started for, or kNoEntry.
    int entryOfUnit(const std::string& unit) const {
        for (const auto& id : desktopIdsOfUnit(unit)) {
            if (const auto it = byId.find(id); it != byId.end()) return it->second;
        }
        return kNoEntry;
    }

    // The desktop entry whose program this process runs, by its executable and its argv[0].
    int matchEntry(int pid) const {
        const auto exe = readLink(pidPath(pid, "exe"));
        std::optional<std::string> argv0;
        if (const auto cmdline = readTextFile(pidPath(pid, "cmdline")); cmdline && !cmdline->empty()) {
            argv0 = cmdline->substr(0, cmdline->find('\0'));
        }
        auto find = [](const auto& map, const std::string& key) {
            const auto it = map.find(key);
            return it == map.end() ? kNoEntry : it->second;
        };
        int e = kNoEntry;
        if (exe) e = find(byPath, *exe);
        if (e == kNoEntry && argv0 && !argv0->empty() && argv0->front() == '/') e = find(byPath, *argv0);
        if (e == kNoEntry && exe) e = find(byName, baseName(*exe));
        if (e == kNoEntry && argv0 && !argv0->empty()) e = find(byName, baseName(*argv0));
        return e;
    }

    bool ownedByUs(int pid) const {
        const auto status = readTextFile(pidPath(pid, "status"));
        const auto owner = status ? parseStatusUid(*status) : std::nullopt;
        return owner && *owner == uid;
    }

    std::optional<std::string> nameOf(int entry) const {
        std::string name = localizedName(entries[static_cast<std::size_t>(entry)], locale);
        if (name.empty()) return std::nullopt;
        return name;
    }

    // Nullopt when the process vanished while it was being looked at.
    std::optional<Known> classify(int pid, const PidStat& stat) {
        Known k;
        k.startTime = stat.startTime;
        k.ppid = stat.ppid;
        // A kernel thread runs no program and sits in no application's unit: nothing more to read.
        if ((stat.flags & kPfKthread) != 0) {
            k.kernel = true;
            k.app = std::make_shared<LinuxRunningApplication>(pid, stat.comm, std::string(),
                                                              ActivationPolicy::Accessory, -1);
            return k;
        }
        // First the unit the desktop started the application in: it names the entry even when
        // the program is a wrapper, a Flatpak or a Snap. The unit's first process (its parent
        // lies outside) is the application; the others are its helpers, or applications of their
        // own when their program is another entry's.
        k.cgroup = entries.empty() ? std::string() : cgroupOf(pid);
        const std::string unit(cgroupUnit(k.cgroup));
        const int unitEntry = unit.empty() ? kNoEntry : entryOfUnit(unit);
        // A process the application left behind in its unit (a daemon, re-parented to the user's
        // service manager) also has its parent outside: the unit has one application, the first.
        const bool unitRoot = unitEntry != kNoEntry && cgroupOf(stat.ppid) != k.cgroup && !unitClaimed(k.cgroup);

        bool regular = false;
        if (unitRoot) {
            k.entry = unitEntry;
            regular = ownedByUs(pid);
        } else {
            k.entry = entries.empty() ? kNoEntry : matchEntry(pid);
            regular = k.entry != kNoEntry && ownedByUs(pid);
        }
        if (regular && !unitRoot) {
            int parentEntry = kNoEntry;
            if (const auto it = known.find(stat.ppid); it != known.end() && it->second.seen == generation) {
                parentEntry = it->second.entry;
            } else if (unitEntry != kNoEntry) {
                parentEntry = unitEntry;  // inside the application's unit
            } else if (stat.ppid > 0) {
                parentEntry = matchEntry(stat.ppid);
            }
            // Another copy of the unit's own program inside its unit is the application's too.
            regular = parentEntry != k.entry && unitEntry != k.entry;
        }
        if (!regular) {
            k.app = std::make_shared<LinuxRunningApplication>(pid, stat.comm, std::string(),
                                                              ActivationPolicy::Accessory, -1);
            return k;
        }

        int pidfd = -1;
        if (live) {
            pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
            if (pidfd < 0 && errno == ESRCH) return std::nullopt;  // gone already
            // Without pidfds (kernels before 5.3) the application is listed but never signalled.
            if (pidfd >= 0) {
                // The descriptor must name the process we classified: re-check the start time now
                // that it is held, so a pid reused in between is dropped, not adopted.
                const auto again = readTextFile(pidPath(pid, "stat"));
                const auto after = again ? parsePidStat(*again) : std::nullopt;
                if (!after || after->startTime != stat.startTime) {
                    ::close(pidfd);
                    return std::nullopt;
                }
            }
        }
        const auto& entry = entries[static_cast<std::size_t>(k.entry)];
        k.byUnit = unitRoot;
        if (unitRoot) unitRoots.insert_or_assign(k.cgroup, pid);
        k.app = std::make_shared<LinuxRunningApplication>(pid, nameOf(k.entry), entry.icon, ActivationPolicy::Regular,
                                                          pidfd, entryIds[static_cast<std::size_t>(k.entry)], icons);
        return k;
    }

    // The listed process `pid` (this listing's), or null.
    Known* listedProcess(int pid) {
        const auto it = known.find(pid);
        return it == known.end() || it->second.seen != generation ? nullptr : &it->second;
    }

    // Parents are read when a process is first seen. A process whose parent has ended since has
    // been re-parented (to init or a subreaper, prctl(2) PR_SET_CHILD_SUBREAPER): its stat line is
    // read again for the new parent. Only those; the others' parents are the ones recorded.
    void refreshParents(const std::vector<int>& fresh) {
        for (const int pid : fresh) {
            Known& k = known[pid];
            const Known* parent = listedProcess(k.ppid);
            k.parentStart = parent ? parent->startTime : 0;
        }
        for (auto& [pid, k] : known) {
            if (k.seen != generation || k.parentStart == 0) continue;
            const Known* parent = listedProcess(k.ppid);
            if (parent && parent->startTime == k.parentStart) continue;
            const auto text = readTextFile(pidPath(pid, "stat"));
            const auto stat = text ? parsePidStat(*text) : std::nullopt;
            if (stat && stat->startTime == k.startTime) k.ppid = stat->ppid;
            const Known* now = listedProcess(k.ppid);
            k.parentStart = now ? now->startTime : 0;
        }
    }

    // Gives every regular application the processes it is made of. A process belongs to the
    // nearest regular application among its ancestors when that one runs in the same cgroup;
    // else to the application whose own unit it runs in (a daemon a scope's application left
    // behind, re-parented out of its tree, is still the application's); else, for an application
    // the desktop started in no unit of its own, to the nearest regular ancestor's tree. A regular
    // application is always its own, and those its children are.
    void assignProcesses() {
        std::unordered_map<std::string, int> unitOwners;  // cgroup path → application found by it
        std::vector<int> roots;
        for (const auto& [pid, k] : known) {
            if (k.seen != generation || k.app->activationPolicy() != ActivationPolicy::Regular) continue;
            roots.push_back(pid);
            if (k.byUnit && !k.cgroup.empty()) {
                auto [it, added] = unitOwners.emplace(k.cgroup, pid);
                if (!added) it->second = std::min(it->second, pid);
            }
        }
        std::unordered_map<int, std::vector<ProcessRef>> members;
        for (const int root : roots) members[root].push_back(ProcessRef{root, known[root].startTime});
        for (const auto& [pid, k] : known) {
            if (k.seen != generation || k.kernel || k.app->activationPolicy() == ActivationPolicy::Regular) continue;
            // The nearest regular ancestor; a chain is at most as long as the listing, and a pid
            // tree has no cycles, but a tree read at different moments might.
            const Known* ancestor = nullptr;
            int ancestorPid = 0;
            int at = k.ppid;
            for (std::size_t steps = 0; at > 0 && steps < 4096; ++steps) {
                const Known* up = listedProcess(at);
                if (up == nullptr) break;
                if (up->app->activationPolicy() == ActivationPolicy::Regular) {
                    ancestor = up;
                    ancestorPid = at;
                    break;
                }
                at = up->ppid;
            }
            int owner = 0;
            // The ancestor owns it in the first branch and the last: a unit that owns the group
            // comes before an ancestor in another group.
            // NOLINTNEXTLINE(bugprone-branch-clone)
            if (ancestor && ancestor->cgroup == k.cgroup) {
                owner = ancestorPid;
            } else if (const auto unit = k.cgroup.empty() ? unitOwners.end() : unitOwners.find(k.cgroup);
                       unit != unitOwners.end()) {
                owner = unit->second;
            } else if (ancestor && !ancestor->byUnit) {
                owner = ancestorPid;
            }
            if (owner != 0) members[owner].push_back(ProcessRef{pid, k.startTime});
        }
        for (auto& [root, refs] : members) {
            std::sort(refs.begin() + 1, refs.end(),
                      [](const ProcessRef& a, const ProcessRef& b) { return a.pid < b.pid; });
            known[root].app->setProcesses(std::move(refs));
        }
    }
};

LinuxWorkspace::LinuxWorkspace(Roots roots, std::vector<std::string> dataDirs, const std::string& language)
    : impl_(std::make_unique<Impl>()) {
    impl_->roots = std::move(roots);
    impl_->dataDirs = std::move(dataDirs);
    impl_->locale = desktopLocaleFor(language);
    const auto self = readLink(impl_->roots.procfs + "/self");
    impl_->live = self && *self == std::to_string(::getpid());
    // The entries are read by the first listing (its folders' times differ from none): a run that
    // never lists applications, a one-shot text reading, reads none of them.
}

LinuxWorkspace::~LinuxWorkspace() = default;

std::vector<std::shared_ptr<RunningApplication>> LinuxWorkspace::runningApplications() {
    Impl& d = *impl_;
    if (!Impl::sameTimes(d.currentDirTimes(), d.dirTimes)) {
        // Entries were installed or removed: everything is classified afresh.
        d.loadEntries();
        d.known.clear();
        d.unitRoots.clear();
        d.listedTasks.reset();
    }
    // Read before the folder: a process started during the listing changes the counts, so the
    // next call lists again.
    const auto tasks = d.currentTasks();
    if (tasks && tasks == d.listedTasks) return d.listed;

    std::vector<std::pair<int, ino_t>> pids;
    if (DIR* dir = ::opendir(d.roots.procfs.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string_view name(e->d_name);
            int pid = 0;
            const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
            if (ec != std::errc{} || end != name.data() + name.size() || pid <= 0) continue;
            pids.emplace_back(pid, e->d_ino);
        }
        ::closedir(dir);
    }
    std::sort(pids.begin(), pids.end());

    const std::uint64_t generation = ++d.generation;
    std::vector<std::shared_ptr<RunningApplication>> apps;
    apps.reserve(pids.size());
    std::vector<int> fresh;  // classified in this listing
    for (const auto& [pid, ino] : pids) {
        auto it = d.known.find(pid);
        if (it != d.known.end() && it->second.ino == ino) {
            it->second.seen = generation;
            apps.push_back(it->second.app);
            continue;
        }
        const auto text = readTextFile(d.pidPath(pid, "stat"));
        const auto stat = text ? parsePidStat(*text) : std::nullopt;
        if (!stat) continue;  // gone, or unreadable: not listed
        if (it == d.known.end() || it->second.startTime != stat->startTime) {
            auto classified = d.classify(pid, *stat);
            if (!classified) continue;
            it = d.known.insert_or_assign(pid, std::move(*classified)).first;
            fresh.push_back(pid);
        }
        it->second.ino = ino;
        it->second.seen = generation;
        apps.push_back(it->second.app);
    }
    std::erase_if(d.known, [generation](const auto& kv) { return kv.second.seen != generation; });
    std::erase_if(d.unitRoots, [&d](const auto& kv) { return !d.unitClaimed(kv.first); });
    d.refreshParents(fresh);
    d.assignProcesses();
    d.listedTasks = tasks;
    d.listed = apps;
    return apps;
}

bool LinuxWorkspace::openURL(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    const QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != "http" && scheme != "https") || u.host().isEmpty()) return false;
    return QDesktopServices::openUrl(u);
}

void LinuxWorkspace::setLanguage(const std::string& language) {
    Impl& d = *impl_;
    d.locale = desktopLocaleFor(language);
    for (auto& [pid, k] : d.known) {
        if (k.app->activationPolicy() == ActivationPolicy::Regular) k.app->setName(d.nameOf(k.entry));
    }
}

std::vector<std::string> LinuxWorkspace::standardDataDirs() {
    std::vector<std::string> dirs;
    // Relative paths are invalid in these variables and are ignored, as the specification says.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') {
        dirs.emplace_back(dataHome);
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        dirs.push_back(std::string(home) + "/.local/share");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const std::string list = dataDirs && dataDirs[0] ? dataDirs : "/usr/local/share:/usr/share";
    std::size_t pos = 0;
    while (pos <= list.size()) {
        const auto colon = std::min(list.find(':', pos), list.size());
        const std::string dir = list.substr(pos, colon - pos);
        if (!dir.empty() && dir.front() == '/') dirs.push_back(dir);
        pos = colon + 1;
    }
    return dirs;
}

}  // namespace corvella::platform
