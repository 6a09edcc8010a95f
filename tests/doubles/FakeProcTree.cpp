/*
 * Turns in-memory process records into files under a temporary root, with processes below proc and
 * desktop entries below numbered data folders. Every file goes through write(), and processes_
 * keeps a copy of each record so that a later setter can regenerate whole files from it. Setters
 * change the record first, then the disk. A pid with no record is left alone by the setters.
 */
#include "doubles/FakeProcTree.h"

#include <filesystem>
#include <fstream>

namespace corvella::fakes {

namespace fs = std::filesystem;

namespace {

// The stat line of proc.rst: 52 fields, times in clock ticks.
std::string statLine(const FakeProcTree::Process& p) {
    // The name goes in unescaped between the parentheses, so one holding spaces or ")" tests a
    // reader that splits on blanks. Process group and session both repeat the pid.
    return std::to_string(p.pid) + " (" + p.comm + ") S " + std::to_string(p.ppid) + " " + std::to_string(p.pid) + " " +
           std::to_string(p.pid) + " 0 -1 " + std::to_string(p.flags) + " 120 0 0 0 " + std::to_string(p.utime) + " " +
           std::to_string(p.stime) + " 0 0 20 0 1 0 " + std::to_string(p.startTime) +
           " 12345678 300 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n";
}

void write(const fs::path& path, const std::string& text) {
    // Parents are made here, so callers may name a file in a folder that does not exist yet.
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace

FakeProcTree::FakeProcTree() { fs::create_directories(procfs()); }

std::string FakeProcTree::procfs() const { return root_.path().toStdString() + "/proc"; }

std::string FakeProcTree::dataDir(int n) const {
    std::string dir = root_.path().toStdString() + "/data" + std::to_string(n);
    fs::create_directories(dir);
    return dir;
}

void FakeProcTree::writeProcess(const std::string& dir, const Process& p) {
    fs::create_directories(dir);
    write(fs::path(dir) / "stat", statLine(p));
    // The one uid fills all four columns: real, effective, saved and filesystem.
    const std::string id = std::to_string(p.uid);
    write(fs::path(dir) / "status", "Name:\t" + p.comm + "\nUmask:\t0022\nState:\tS (sleeping)\nTgid:\t" +
                                        std::to_string(p.pid) + "\nPPid:\t" + std::to_string(p.ppid) + "\nUid:\t" + id +
                                        "\t" + id + "\t" + id + "\t" + id + "\nGid:\t0\t0\t0\t0\n");
    std::string cmdline;
    // Each argument ends in a NUL, the last included: {"a", "-b"} gives 5 bytes.
    for (const auto& a : p.argv) cmdline += a + '\0';
    write(fs::path(dir) / "cmdline", cmdline);
    if (!p.cgroup.empty()) write(fs::path(dir) / "cgroup", "0::" + p.cgroup + "\n");
    if (!p.exe.empty()) {
        std::error_code ec;
        // create_symlink fails on an existing name, and setParent() comes through here again for a
        // directory that already has its link. The target itself need not exist.
        fs::remove(fs::path(dir) / "exe", ec);
        fs::create_symlink(p.exe, fs::path(dir) / "exe");
    }
}

void FakeProcTree::addProcess(const Process& p) {
    writeProcess(procfs() + "/" + std::to_string(p.pid), p);
    processes_.push_back(p);
}

void FakeProcTree::setTimes(int pid, std::uint64_t utime, std::uint64_t stime) {
    for (auto& p : processes_) {
        if (p.pid != pid) continue;
        p.utime = utime;
        p.stime = stime;
        // Only stat is rewritten; the start time comes from the record and stays the same.
        write(fs::path(procfs()) / std::to_string(pid) / "stat", statLine(p));
    }
}

void FakeProcTree::setParent(int pid, int ppid) {
    for (auto& p : processes_) {
        if (p.pid != pid) continue;
        p.ppid = ppid;
        writeProcess(procfs() + "/" + std::to_string(pid), p);
    }
}

void FakeProcTree::replaceProcess(const Process& p) {
    // Made beside the old one and renamed over it, so the two directories never share an inode.
    const std::string fresh = procfs() + "/." + std::to_string(p.pid) + ".new";
    writeProcess(fresh, p);
    // Must come before the rename, which cannot replace a directory that still has files, and
    // before push_back, so that the pid keeps a single record.
    removeProcess(p.pid);
    fs::rename(fresh, procfs() + "/" + std::to_string(p.pid));
    processes_.push_back(p);
}

void FakeProcTree::removeProcess(int pid) {
    std::error_code ec;
    fs::remove_all(fs::path(procfs()) / std::to_string(pid), ec);
    std::erase_if(processes_, [pid](const Process& p) { return p.pid == pid; });
}

void FakeProcTree::addDesktopEntry(const std::string& relativePath, const std::string& text, int n) {
    write(fs::path(dataDir(n)) / "applications" / relativePath, text);
}

void FakeProcTree::writeFile(const std::string& relativePath, const std::string& text) {
    // The path must not begin with "/", since joining an absolute path would discard the root.
    // Records are not updated: a hand-written proc/42/stat lasts until the next setTimes() or
    // setParent() for a recorded 42.
    write(fs::path(root_.path().toStdString()) / relativePath, text);
}

}  // namespace corvella::fakes
