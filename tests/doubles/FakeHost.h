#pragma once
#include <atomic>
#include <map>

#include "platform/Host.h"

namespace corvella::fakes {

// A host whose every reading is a field the test sets.
class FakeHost : public platform::Host {
public:
    std::uint64_t physicalMemory() override { return memory; }
    std::optional<std::uint64_t> pageSize() override { return page; }
    std::optional<platform::VMStatistics> vmStatistics() override { return vm; }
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
    void syncFileSystems() override { ++syncCalls; }
    void sleepFor(double seconds) override { sleptSeconds = sleptSeconds + seconds; }

    std::uint64_t memory = 0;
    std::optional<std::uint64_t> page = 4096;
    std::optional<platform::VMStatistics> vm = platform::VMStatistics{};
    std::map<std::string, platform::StatfsRecord> volumes;
    int thermal = 0;
    int processors = 4;
    int pid = 4242;
    std::map<int, std::uint64_t> tasks;
    std::atomic<int> syncCalls{0};
    std::atomic<double> sleptSeconds{0};
};

}  // namespace corvella::fakes
