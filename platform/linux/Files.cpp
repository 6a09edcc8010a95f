#include "platform/linux/Files.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RegularFile.h"

namespace corvella::platform {

namespace {

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<std::string> readTextFile(const std::string& path, std::size_t limit) {
    return readRegularFile(path, limit);
}

std::string parentDirectory(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool makeDirectories(const std::string& dir, mode_t mode) {
    if (dir.empty()) return false;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    // Create from the top down; each component that exists already is kept as it is.
    std::vector<std::string> missing;
    std::string current = dir;
    while (!current.empty() && current != "/" && current != "." && ::stat(current.c_str(), &st) != 0) {
        missing.push_back(current);
        current = parentDirectory(current);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST) return false;
    }
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeFileAtomically(const std::string& path, const std::string& contents, mode_t mode, std::string* why) {
    const std::string dir = parentDirectory(path);
    // What is there is replaced only when it is a file: a named pipe or a folder in its place is
    // someone else's. A symbolic link to a file is replaced by the file, as rename(2) does.
    struct stat there {};
    if (::stat(path.c_str(), &there) == 0 && !S_ISREG(there.st_mode)) {
        if (why) *why = "it is " + fileKindName(there.st_mode) + ", not a regular file";
        return false;
    }
    std::string pattern = path + ".tmp-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // created 0600, in the target's folder
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return false;
    }
    const bool written = writeAll(fd, contents) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(pattern.c_str(), path.c_str()) != 0) {
        if (why) *why = std::strerror(errno);
        ::unlink(pattern.c_str());
        return false;
    }
    // Make the rename itself durable; a failure here does not undo a completed replacement.
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace corvella::platform
