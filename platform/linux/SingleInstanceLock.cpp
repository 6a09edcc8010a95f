#include "platform/linux/SingleInstanceLock.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/AppId.h"
#include "platform/Log.h"
#include "platform/RegularFile.h"

namespace corvella::platform {

SingleInstanceLock::SingleInstanceLock(std::string path) : path_(std::move(path)) {}

SingleInstanceLock::~SingleInstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

SingleInstanceLock::Result SingleInstanceLock::acquire() {
    if (fd_ >= 0) return Result::Held;
    // The config folder may not exist yet on a first launch; it is the user's alone.
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    std::error_code ec;
    if (!folder.empty() && std::filesystem::create_directories(folder, ec)) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, ec);
    }
    // Never read, so of any size; a named pipe or folder in its place is refused.
    std::string why;
    const int fd = openRegularFile(path_, O_RDWR | O_CREAT | O_NOFOLLOW, kAnySize, &why, 0600);
    if (fd < 0) {
        CORV_LOG(dbus) << "cannot open the lock file" << path_.c_str() << ":" << why.c_str();
        return Result::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return Result::TakenByAnother;
        CORV_LOG(dbus) << "cannot lock" << path_.c_str() << ":" << std::strerror(error);
        return Result::Unavailable;
    }
    fd_ = fd;
    return Result::Held;
}

std::string SingleInstanceLock::pathFor(const char* runtimeDir, const std::string& configFolder) {
    const std::string name = std::string(kAppId) + ".lock";
    // A null, empty or relative value falls through to the config folder; /run/user/1000 gives
    // /run/user/1000/ followed by the lock's name.
    if (runtimeDir != nullptr && runtimeDir[0] == '/') return std::string(runtimeDir) + "/" + name;
    return configFolder + "/" + name;
}

}  // namespace corvella::platform
