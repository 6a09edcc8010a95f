#pragma once
// One copy per user where there is no session bus to find the running one on: an exclusive
// flock(2) on a file, held while the program runs. The kernel lets go of it when the process ends,
// however it ends, so a file left behind never keeps a later copy from starting.
#include <string>

namespace corvella::platform {

// Main thread only; the lock belongs to the open file, which no child process inherits.
class SingleInstanceLock {
public:
    enum class Result {
        Held,            // this copy holds the lock: it runs
        TakenByAnother,  // another copy holds it
        Unavailable,     // the file cannot be opened or locked: nothing to coordinate with
    };

    explicit SingleInstanceLock(std::string path);
    // Lets go of the lock (closing the file); the file stays, empty, for the next copy.
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Opens (creating it with mode 0600, never through a symbolic link) and locks the file
    // without waiting. Called once.
    Result acquire();
    const std::string& path() const { return path_; }

    // `<runtime dir>/<app id>.lock` when `runtimeDir` ($XDG_RUNTIME_DIR) is an absolute path (the
    // XDG Base Directory Specification ignores a relative one), else `<config folder>/<app id>.lock`.
    static std::string pathFor(const char* runtimeDir, const std::string& configFolder);

private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace corvella::platform
