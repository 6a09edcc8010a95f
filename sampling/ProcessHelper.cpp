#include "sampling/ProcessHelper.h"

#include <algorithm>
#include <optional>

#include "platform/Clock.h"
#include "platform/Host.h"
#include "platform/Workspace.h"

namespace corvella {

namespace {
// Samples closer together than this give no meaningful share: the application keeps its last one
// until a later sample can measure.
constexpr double kMinimumInterval = 0.5;
constexpr double kNanosPerSecond = 1'000'000'000.0;
}  // namespace

ProcessHelper::ProcessHelper(platform::Services services) : services_(std::move(services)) {}

void ProcessHelper::sample() {
    std::unordered_map<std::int32_t, CpuSample> newSamples;
    std::vector<TopAppInfo> items;
    if (services_.workspace && services_.host && services_.clock) {
        platform::Host& host = *services_.host;
        const int self = host.processIdentifier();
        const auto apps = services_.workspace->runningApplications();
        // The steady clock: a change of the system time must not stretch or shrink the interval.
        const double now = services_.clock->steady();
        // No share is above 100 % of one core unless the process ran on several: the count of
        // active cores (a file read) is asked only then.
        std::optional<double> cap;
        newSamples.reserve(previousSamples.size() + 8);

        for (const auto& app : apps) {
            if (app->activationPolicy() != platform::ActivationPolicy::Regular) continue;
            const int pid = app->processIdentifier();
            if (pid == self) continue;
            const auto cpuTime = host.taskTimes(pid);
            if (!cpuTime) continue;  // gone since the listing: neither measured nor listed
            double percent = 0;
            CpuSample baseline{*cpuTime, now};
            if (const auto prev = previousSamples.find(pid); prev != previousSamples.end()) {
                const double elapsed = now - prev->second.time;
                // A counter lower than before is a reused pid: a newcomer, nothing measurable yet.
                const bool reused = *cpuTime < prev->second.cpuTime;
                if (!reused && elapsed <= kMinimumInterval) {
                    // Too soon to measure: the application keeps the share it was last listed with,
                    // and its baseline stays where it was, so that samples coming in quick
                    // succession neither empty the list nor keep pushing the measurement away.
                    baseline = prev->second;
                    percent = lastShare(pid);
                } else if (!reused) {
                    const std::uint64_t delta = *cpuTime - prev->second.cpuTime;
                    percent = static_cast<double>(delta) / (elapsed * kNanosPerSecond) * 100.0;
                    if (percent > 100.0) {
                        if (!cap) cap = 100.0 * std::max(1, host.activeProcessorCount());
                        percent = std::min(*cap, percent);
                    }
                }
            }
            newSamples[pid] = baseline;
            items.push_back(TopAppInfo{app->localizedName().value_or("App"), app->icon(), pid, percent, app});
        }
    }
    previousSamples = std::move(newSamples);
    std::stable_sort(items.begin(), items.end(),
                     [](const TopAppInfo& a, const TopAppInfo& b) { return a.cpuPercent > b.cpuPercent; });
    cachedTopApps = std::move(items);
    sampled_ = true;
}

double ProcessHelper::lastShare(std::int32_t pid) const {
    for (const TopAppInfo& app : cachedTopApps) {
        if (app.pid == pid) return app.cpuPercent;
    }
    return 0;
}

std::vector<TopAppInfo> ProcessHelper::getTopApps(std::int64_t limit) {
    if (cachedTopApps.empty()) sample();
    const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, static_cast<std::int64_t>(cachedTopApps.size())));
    return {cachedTopApps.begin(), cachedTopApps.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace corvella
