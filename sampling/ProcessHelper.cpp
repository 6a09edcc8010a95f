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

bool ProcessHelper::readProcesses(platform::Host& host, const platform::RunningApplication& app, CpuSample& into,
                                  std::uint64_t& resident) {
    const int pid = app.processIdentifier();
    bool first = true;
    for (const platform::ProcessRef& ref : app.processes()) {
        const bool root = first;
        first = false;
        if (root && ref.pid != pid) return false;  // not the application's own process first
        const auto task = host.taskSample(ref.pid);
        // Gone since the listing, or another process now under that pid: not the application's.
        const bool other = task && ref.startTime != 0 && task->startTime != 0 && task->startTime != ref.startTime;
        if (!task || other) {
            if (root) return false;
            continue;
        }
        const ProcessSample s{task->startTime, task->cpuTime};
        if (root) into.root = s;
        if (!into.processes.emplace(ref.pid, s).second) continue;  // listed twice: counted once
        resident = resident > UINT64_MAX - task->residentBytes ? UINT64_MAX : resident + task->residentBytes;
    }
    return !first;
}

std::uint64_t ProcessHelper::grownSince(const CpuSample& before, const CpuSample& after) {
    std::uint64_t delta = 0;
    for (const auto& [pid, now] : after.processes) {
        const auto then = before.processes.find(pid);
        if (then == before.processes.end() || then->second.startTime != now.startTime) continue;  // new since
        if (now.cpuTime < then->second.cpuTime) continue;  // another process under the pid
        const std::uint64_t grown = now.cpuTime - then->second.cpuTime;
        delta = delta > UINT64_MAX - grown ? UINT64_MAX : delta + grown;
    }
    return delta;
}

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
            std::uint64_t resident = 0;
            CpuSample current{now, {}, {}};
            if (!readProcesses(host, *app, current, resident)) continue;  // gone since the listing
            double percent = 0;
            CpuSample baseline = std::move(current);
            if (const auto prev = previousSamples.find(pid); prev != previousSamples.end()) {
                const CpuSample& before = prev->second;
                const double elapsed = now - before.time;
                // Another process under the pid (it started at another time, or has used less
                // than the one measured) is a newcomer: nothing measurable yet.
                const bool reused = (baseline.root.startTime != 0 && before.root.startTime != 0 &&
                                     baseline.root.startTime != before.root.startTime) ||
                                    baseline.root.cpuTime < before.root.cpuTime;
                if (!reused && elapsed <= kMinimumInterval) {
                    // Too soon to measure: the application keeps the share it was last listed with,
                    // and its baseline stays where it was, so that samples coming in quick
                    // succession neither empty the list nor keep pushing the measurement away.
                    baseline = before;
                    percent = lastShare(pid);
                } else if (!reused) {
                    const std::uint64_t delta = grownSince(before, baseline);
                    percent = static_cast<double>(delta) / (elapsed * kNanosPerSecond) * 100.0;
                    if (percent > 100.0) {
                        if (!cap) cap = 100.0 * std::max(1, host.activeProcessorCount());
                        percent = std::min(*cap, percent);
                    }
                }
            }
            newSamples[pid] = std::move(baseline);
            items.push_back(
                TopAppInfo{app->localizedName().value_or("App"), app->icon(), pid, percent, resident, app});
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
