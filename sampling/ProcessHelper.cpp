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
    auto refs = app.processes();
    if (refs.empty() || refs.front().pid != pid) return false;  // not the application's own process first
    // The others by pid, each once and never the application's own again: a listing gives them so,
    // and then this is one pass.
    const auto byPid = [](const platform::ProcessRef& a, const platform::ProcessRef& b) { return a.pid < b.pid; };
    const auto samePid = [](const platform::ProcessRef& a, const platform::ProcessRef& b) { return a.pid == b.pid; };
    if (!std::is_sorted(refs.begin() + 1, refs.end(), byPid) ||
        std::adjacent_find(refs.begin() + 1, refs.end(), samePid) != refs.end()) {
        std::sort(refs.begin() + 1, refs.end(), byPid);
        refs.erase(std::unique(refs.begin() + 1, refs.end(), samePid), refs.end());
    }
    refs.erase(
        std::remove_if(refs.begin() + 1, refs.end(), [pid](const platform::ProcessRef& r) { return r.pid == pid; }),
        refs.end());

    into.processes.reserve(refs.size());
    for (const platform::ProcessRef& ref : refs) {
        const bool root = into.processes.empty();
        const auto task = host.taskSample(ref.pid);
        // Gone since the listing, or another process now under that pid: not the application's.
        const bool other = task && ref.startTime != 0 && task->startTime != 0 && task->startTime != ref.startTime;
        if (!task || other) {
            if (root) return false;
            continue;
        }
        into.processes.push_back(ProcessSample{ref.pid, task->startTime, task->cpuTime});
        resident = resident > UINT64_MAX - task->residentBytes ? UINT64_MAX : resident + task->residentBytes;
    }
    return true;
}

std::uint64_t ProcessHelper::grownSince(const CpuSample& before, const CpuSample& after) {
    std::uint64_t delta = 0;
    const auto add = [&delta](const ProcessSample& then, const ProcessSample& now) {
        // A new process under the pid since, or a counter lower than before: not the same one.
        if (then.startTime != now.startTime || now.cpuTime < then.cpuTime) return;
        const std::uint64_t grown = now.cpuTime - then.cpuTime;
        delta = delta > UINT64_MAX - grown ? UINT64_MAX : delta + grown;
    };
    if (before.processes.empty() || after.processes.empty()) return 0;
    add(before.processes.front(), after.processes.front());
    // Both lists are ordered by pid after their first: one pass over the two.
    auto b = before.processes.begin() + 1;
    for (auto a = after.processes.begin() + 1; a != after.processes.end(); ++a) {
        while (b != before.processes.end() && b->pid < a->pid) ++b;
        if (b != before.processes.end() && b->pid == a->pid) add(*b, *a);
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
            CpuSample current{now, {}};
            if (!readProcesses(host, *app, current, resident)) continue;  // gone since the listing
            double percent = 0;
            CpuSample baseline = std::move(current);
            if (const auto prev = previousSamples.find(pid); prev != previousSamples.end()) {
                const CpuSample& before = prev->second;
                const double elapsed = now - before.time;
                // Another process under the pid (it started at another time, or has used less
                // than the one measured) is a newcomer: nothing measurable yet.
                const ProcessSample& was = before.processes.front();
                const ProcessSample& is = baseline.processes.front();
                const bool reused = (is.startTime != 0 && was.startTime != 0 && is.startTime != was.startTime) ||
                                    is.cpuTime < was.cpuTime;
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
            items.push_back(TopAppInfo{app->localizedName().value_or("App"), app->icon(), pid, percent, resident, app});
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
    const auto n =
        static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, static_cast<std::int64_t>(cachedTopApps.size())));
    return {cachedTopApps.begin(), cachedTopApps.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace corvella
