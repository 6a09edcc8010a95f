#pragma once
#include <atomic>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/Host.h"

namespace corvella::fakes {

// /proc/meminfo figures with `used` bytes in use (MemTotal − MemAvailable), all of it active.
inline platform::MemoryInfo memoryInUse(std::uint64_t used) {
    platform::MemoryInfo m;
    m.memTotal = used;
    return m;
}

// A host whose every reading is a field the test sets.
class FakeHost : public platform::Host {
public:
    std::uint64_t physicalMemory() override { return memory; }
    std::optional<platform::MemoryInfo> memoryInfo() override { return meminfo; }
    std::optional<platform::StatfsRecord> statfs(const std::string& path) override {
        auto it = volumes.find(path);
        if (it == volumes.end()) return std::nullopt;
        return it->second;
    }
    int thermalState() override { return thermal; }
    int readThermalState() override { return thermal; }
    int activeProcessorCount() override { return processors; }
    int processIdentifier() override { return pid; }
    std::optional<std::uint64_t> taskTimes(int p) override {
        auto it = tasks.find(p);
        if (it == tasks.end()) return std::nullopt;
        return it->second;
    }
    // The times of `tasks`, with the start and memory of `starts` and `resident` (0 when not set).
    std::optional<platform::TaskSample> taskSample(int p) override {
        const auto cpu = taskTimes(p);
        if (!cpu) return std::nullopt;
        const auto start = starts.find(p);
        const auto memory = resident.find(p);
        return platform::TaskSample{*cpu, start == starts.end() ? 0 : start->second,
                                    memory == resident.end() ? 0 : memory->second};
    }
    std::optional<platform::Counters> counters(platform::CounterSource source) override {
        auto it = gauges.find(source);
        if (it == gauges.end()) return std::nullopt;
        return it->second;
    }
    void syncFileSystems() override { ++syncCalls; }
    std::vector<platform::MemoryGroup> applicationMemoryGroups() override { return groups; }
    bool reclaimMemory(const platform::MemoryGroup& group, std::uint64_t bytes) override {
        reclaims.emplace_back(group.path, bytes);
        return onReclaim ? onReclaim(group, bytes) : true;
    }
    void sleepFor(double seconds) override { sleptSeconds = sleptSeconds + seconds; }

    std::uint64_t memory = 0;
    std::optional<platform::MemoryInfo> meminfo = platform::MemoryInfo{};
    std::map<std::string, platform::StatfsRecord> volumes;
    int thermal = 0;
    int processors = 4;
    int pid = 4242;
    std::map<int, std::uint64_t> tasks;
    std::map<int, std::uint64_t> starts;
    std::map<int, std::uint64_t> resident;
    // The gauges' counters by source; a source not set cannot be read.
    std::map<platform::CounterSource, platform::Counters> gauges;
    // The application groups as they are now, and every reclaim request (group, bytes) in order;
    // `onReclaim` stands for the kernel (it may change `groups`) and answers whether all was given.
    std::vector<platform::MemoryGroup> groups;
    std::vector<std::pair<std::string, std::uint64_t>> reclaims;
    std::function<bool(const platform::MemoryGroup&, std::uint64_t)> onReclaim;
    std::atomic<int> syncCalls{0};
    std::atomic<double> sleptSeconds{0};
};

}  // namespace corvella::fakes
