/*
 * Finds the leaf cgroups below a slice and asks the kernel to reclaim memory from one of them.
 * readApplicationGroups walks the folders depth first, and each leaf that can be written and
 * measured becomes a MemoryGroup. writeMemoryReclaim later uses only that group's path and opens
 * the file afresh, so a group that vanished in between simply yields false. No state is kept
 * between calls, and failures come back as empty values or false, not as exceptions of this code.
 */
#include "platform/linux/UserCgroups.h"

#include <cerrno>
#include <charconv>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/Files.h"

namespace corvella::platform {

namespace {

constexpr std::size_t kMaxGroups = 512;
constexpr int kMaxDepth = 8;

// The whole text must be digits: "4096" gives 4096, while "4096 kB", "-1" or a number beyond 64
// bits gives nothing.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The child folders of `dir`, which in a cgroup hierarchy are its child groups.
std::vector<std::string> childFolders(const std::string& dir) {
    std::vector<std::string> children;
    // A folder that can't be opened looks childless, so collectLeaves treats it as a leaf and
    // readGroup decides whether it counts.
    DIR* d = ::opendir(dir.c_str());
    if (!d) return children;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (entry->d_type == DT_DIR) {
            children.push_back(name);
        } else if (entry->d_type == DT_UNKNOWN) {
            // Some filesystems don't report the entry type. lstat doesn't follow symbolic links,
            // so a link to a folder is not walked.
            struct stat st {};
            if (::lstat((dir + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) children.push_back(name);
        }
    }
    ::closedir(d);
    return children;
}

std::optional<MemoryGroup> readGroup(const std::string& dir) {
    // Only a group whose reclaim file we may write is one we can ask.
    if (::access((dir + "/memory.reclaim").c_str(), W_OK) != 0) return std::nullopt;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    const auto current = readTextFile(dir + "/memory.current", 64);
    const auto held = current ? parseMemoryCurrent(*current) : std::nullopt;
    if (!held) return std::nullopt;
    MemoryGroup group;
    group.path = dir;
    group.id = static_cast<std::uint64_t>(st.st_ino);
    group.current = *held;
    // The statistics are optional: without them the group is still listed, unlike one whose
    // memory.current can't be read.
    if (const auto stat = readTextFile(dir + "/memory.stat", 64 * 1024)) {
        group.reclaimable = memoryStatValue(*stat, "inactive_file").value_or(0);
    }
    return group;
}

void collectLeaves(const std::string& dir, int depth, std::vector<MemoryGroup>& out) {
    for (const std::string& name : childFolders(dir)) {
        // Checked before every child at every level, and each pass adds at most one group itself,
        // so `out` never exceeds kMaxGroups.
        if (out.size() >= kMaxGroups) return;
        const std::string child = dir + "/" + name;
        // At kMaxDepth the walk stops descending and reads the child itself, even if it has
        // children.
        if (depth < kMaxDepth && !childFolders(child).empty()) {
            collectLeaves(child, depth + 1, out);
        } else if (auto group = readGroup(child)) {
            out.push_back(std::move(*group));
        }
    }
}

// One write of `request` to an open reclaim file: 0 when it was taken whole, else the error.
int writeRequest(int fd, const std::string& request) {
    for (;;) {
        const ssize_t n = ::write(fd, request.data(), request.size());
        if (n == static_cast<ssize_t>(request.size())) return 0;
        // A short write sets no errno, so it gets an error of its own; the rest is not sent, as it
        // would be read as a separate request.
        if (n >= 0) return EIO;
        if (errno != EINTR) return errno;
    }
}

}  // namespace

std::optional<std::uint64_t> parseMemoryCurrent(std::string_view text) {
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return decimal(text);
}

std::optional<std::uint64_t> memoryStatValue(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        const std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        const std::size_t space = line.find(' ');
        // The whole key must match, so "file" does not find "inactive_file 8192". The first match
        // decides, even if its number is malformed.
        if (space == std::string_view::npos || line.substr(0, space) != key) continue;
        return decimal(line.substr(space + 1));
    }
    return std::nullopt;
}

std::string applicationSliceOf(const std::string& cgroupRoot, unsigned uid) {
    const std::string id = std::to_string(uid);
    return cgroupRoot + "/user.slice/user-" + id + ".slice/user@" + id + ".service/app.slice";
}

std::vector<MemoryGroup> readApplicationGroups(const std::string& slice) {
    std::vector<MemoryGroup> groups;
    // Depth counts from 1 for the slice's direct children; the slice itself is never listed.
    collectLeaves(slice, 1, groups);
    return groups;
}

bool writeMemoryReclaim(const MemoryGroup& group, std::uint64_t bytes) {
    if (bytes == 0) return true;
    // O_NONBLOCK only while opening: a FIFO put where the file was expected fails at once instead
    // of waiting for a reader. The kernel's own file is regular, as is a test's stand-in.
    const int fd = ::open((group.path + "/memory.reclaim").c_str(), O_WRONLY | O_TRUNC | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Checks the opened descriptor, not the path: a FIFO that already has a reader opens without
    // error and is turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    const std::string amount = std::to_string(bytes);
    int error = writeRequest(fd, amount + " swappiness=0");
    // Only EINVAL leads to a second request; after EAGAIN, another would reclaim again on top of
    // the first.
    if (error == EINVAL) error = writeRequest(fd, amount);  // a kernel without the swappiness key
    ::close(fd);
    return error == 0;
}

}  // namespace corvella::platform
