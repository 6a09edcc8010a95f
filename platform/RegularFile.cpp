#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvella::platform {

std::string fileKindName(mode_t mode) {
    if (S_ISREG(mode)) return "a regular file";
    if (S_ISFIFO(mode)) return "a named pipe";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a file";
}

std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

namespace {

// `blocking`: O_NONBLOCK is cleared again before the descriptor is handed on.
int openChecked(const std::string& path, int flags, std::uint64_t limit, std::string* why, mode_t mode, bool blocking) {
    const auto say = [why](std::string text) {
        if (why) *why = std::move(text);
    };
    // O_NONBLOCK: open(2) of a FIFO waits for the other end otherwise. O_NOCTTY: a terminal put
    // there never becomes the program's own.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        say(error == ELOOP && (flags & O_NOFOLLOW) != 0 ? "it is a symbolic link" : std::strerror(error));
        errno = error;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        say(std::strerror(error));
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        say("it is " + fileKindName(st.st_mode) + ", not a regular file");
        errno = EINVAL;
        return -1;
    }
    if (static_cast<std::uint64_t>(st.st_size) > limit) {
        ::close(fd);
        say("it is larger than " + sizeText(limit));
        errno = EFBIG;
        return -1;
    }
    if (blocking) {
        const int status = ::fcntl(fd, F_GETFL);
        if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    }
    return fd;
}

}  // namespace

int openRegularFile(const std::string& path, int flags, std::uint64_t limit, std::string* why, mode_t mode) {
    // The descriptor goes on to code that expects an ordinary one.
    return openChecked(path, flags, limit, why, mode, true);
}

std::optional<std::string> readRegularFile(const std::string& path, std::uint64_t limit, std::string* why) {
    // O_NONBLOCK changes nothing for a regular file's reads (read(2)): left set, which spares two
    // system calls on each of the many /proc files a cycle reads.
    // A sysfs attribute says it is a page long whatever it holds: the size it gives is held
    // against the limit only past a page, and what is read is bounded below all the same.
    const int fd = openChecked(path, O_RDONLY, std::max<std::uint64_t>(limit, 4096), why, 0, false);
    if (fd < 0) return std::nullopt;
    std::string text;
    // procfs and sysfs files report a size of 0 or a page, so the read goes to the end of the
    // file, bounded by the limit, whatever the size said.
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (why) *why = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        if (text.size() + static_cast<std::uint64_t>(n) > limit) {
            if (why) *why = "it is larger than " + sizeText(limit);
            ::close(fd);
            return std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace corvella::platform
