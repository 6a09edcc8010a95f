#pragma once
// A procfs tree and desktop-entry data folders written into a temporary folder, for the workspace
// tests and benchmarks: each process gets stat, status, cmdline and an exe link as the kernel lays
// them out (and cgroup when one is given).
#include <cstdint>
#include <string>
#include <vector>

#include <QTemporaryDir>
#include <unistd.h>

namespace corvella::fakes {

class FakeProcTree {
public:
    struct Process {
        int pid = 0;
        std::string comm;
        int ppid = 1;
        std::string exe;                // empty: no exe link (a kernel thread)
        std::vector<std::string> argv;  // empty: an empty cmdline
        std::uint32_t uid = static_cast<std::uint32_t>(::getuid());
        std::uint64_t utime = 0;
        std::uint64_t stime = 0;
        std::uint64_t startTime = 1;
        std::string cgroup;              // the unified hierarchy's path; empty: no cgroup file
        std::uint32_t flags = 0x400000;  // PF_* of stat's field 9 (0x200000: a kernel thread)
    };

    FakeProcTree();
    std::string procfs() const;
    // The n-th data folder (0 has the highest precedence); made on first use.
    std::string dataDir(int n = 0) const;

    void addProcess(const Process& p);
    // Rewrites the times in place (same directory: the same process running on).
    void setTimes(int pid, std::uint64_t utime, std::uint64_t stime);
    // Rewrites the parent in place: the process was re-parented (its parent ended).
    void setParent(int pid, int ppid);
    // A new directory under the same pid: the pid was reused by another process.
    void replaceProcess(const Process& p);
    void removeProcess(int pid);
    // Writes `text` as applications/<relativePath> in data folder `n`.
    void addDesktopEntry(const std::string& relativePath, const std::string& text, int n = 0);
    // Writes any file below the tree's root.
    void writeFile(const std::string& relativePath, const std::string& text);

private:
    void writeProcess(const std::string& dir, const Process& p);
    QTemporaryDir root_;
    std::vector<Process> processes_;
};

}  // namespace corvella::fakes
