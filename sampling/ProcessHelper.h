#pragma once
// How much processor time each ordinary application used since the previous sample.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QIcon>

#include "platform/Services.h"

namespace corvella {

namespace platform {
class Host;
class RunningApplication;
}  // namespace platform

// One listed application.
struct TopAppInfo {
    std::string name;  // the localized name, or "App"
    QIcon icon;        // null when the application has none
    std::int32_t pid = 0;
    double cpuPercent = 0;            // of one core since the previous sample; at most 100 × active cores
    std::uint64_t residentBytes = 0;  // resident memory of all its processes at the sample
    std::shared_ptr<platform::RunningApplication> runningApp;
};

// Main thread only: the cycle, menu building, card drawing and clicks all call it there.
class ProcessHelper {
public:
    // Uses the services' workspace, host and steady clock; a missing one yields no applications.
    explicit ProcessHelper(platform::Services services);

    // Measures every regular application but this program and replaces the cached list, busiest
    // first (applications with equal shares keep the workspace's order). An application's share
    // is the growth of its processes' times between the two samples, summed over the processes
    // it had at both (the same pid and start): one that started in between counts from the next
    // sample on, one that ended or cannot be read counts nothing, so neither makes a spike or a
    // negative share. An application measured 0.5 s ago or less keeps the share it was listed
    // with and the baseline it was measured against; one seen for the first time, or whose own
    // process is another one now under the same pid, is listed at 0 %.
    void sample();
    // The first `limit` applications of the last sample (a negative limit counts as 0); samples
    // first only when the cached list is empty, which after a sample means nothing is running.
    std::vector<TopAppInfo> getTopApps(std::int64_t limit);
    // The last sample's list as it is, busiest first; never samples (what an export reads).
    const std::vector<TopAppInfo>& lastTopApps() const { return cachedTopApps; }
    // True once sample() has run, even when it found nothing to list.
    bool hasSampled() const { return sampled_; }

private:
    // The share `pid` has in the cached list, 0 when it is not there.
    double lastShare(std::int32_t pid) const;

    struct ProcessSample {
        int pid = 0;
        std::uint64_t startTime = 0;
        std::uint64_t cpuTime = 0;  // user + system, nanoseconds
    };
    // One application at one sample.
    struct CpuSample {
        double time = 0;                       // seconds on the steady clock
        std::vector<ProcessSample> processes;  // its own process first, then the others by pid
    };

    // Reads every process of `app` into `into` and adds up their resident memory; false when the
    // application's own process is gone or is another one now.
    static bool readProcesses(platform::Host& host, const platform::RunningApplication& app, CpuSample& into,
                              std::uint64_t& resident);
    // The growth of the processes `after` has in common with `before`.
    static std::uint64_t grownSince(const CpuSample& before, const CpuSample& after);

    platform::Services services_;
    std::unordered_map<std::int32_t, CpuSample> previousSamples;  // by the application's pid
    std::vector<TopAppInfo> cachedTopApps;
    bool sampled_ = false;
};

}  // namespace corvella
