#pragma once
#include <string>

#include <unistd.h>

#include "doubles/FakeHost.h"
#include "platform/linux/ProcPidStat.h"

namespace corvella::fakes {

// A fake host whose process times, own pid and processor count are the real ones, read from a
// procfs root (utime + stime of /proc/PID/stat). For the tests and benchmarks that sample real
// processes; the program itself uses the Linux host.
class ProcTaskHost : public FakeHost {
public:
    explicit ProcTaskHost(std::string procfs = "/proc") : procfs_(std::move(procfs)) {
        pid = static_cast<int>(::getpid());
        processors = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    }
    std::optional<std::uint64_t> taskTimes(int p) override {
        const auto text = platform::readSmallFile(procfs_ + "/" + std::to_string(p) + "/stat");
        const auto stat = text ? platform::parsePidStat(*text) : std::nullopt;
        if (!stat) return std::nullopt;
        return (stat->utime + stat->stime) * (1'000'000'000ull / static_cast<std::uint64_t>(ticks_));
    }

private:
    std::string procfs_;
    long ticks_ = ::sysconf(_SC_CLK_TCK);
};

}  // namespace corvella::fakes
