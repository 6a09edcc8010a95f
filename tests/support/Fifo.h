#pragma once
// A named pipe put where the program expects a file, for the checks that nothing waits on one.
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvella::testkit {

// Puts a FIFO at `path` and runs `use` on a thread; true when it came back within 5 s. With
// `held`, the FIFO's other end is held open with data waiting (a plain open() then succeeds and a
// read waits for more for ever); without, nobody is at the other end (a plain open() waits for a
// writer). Either way the FIFO is let go afterwards, so that a user that does block is released
// and the test ends.
inline bool returnsBesideAFifo(const std::string& path, const std::function<void()>& use, bool held = true) {
    using namespace std::chrono_literals;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::remove(path);
    if (::mkfifo(path.c_str(), 0600) != 0) return false;
    int other = -1;
    if (held) {
        other = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (other < 0) return false;
        [[maybe_unused]] const ssize_t n = ::write(other, "42\n", 3);
    }
    std::packaged_task<void()> task(use);
    auto done = task.get_future();
    std::thread user(std::move(task));
    const bool returned = done.wait_for(5s) == std::future_status::ready;
    if (!returned && other < 0) {
        // A blocked open() returns once both ends are there; the close that follows ends its read.
        other = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        std::this_thread::sleep_for(100ms);
    }
    if (other >= 0) ::close(other);
    user.join();
    return returned;
}

}  // namespace corvella::testkit
