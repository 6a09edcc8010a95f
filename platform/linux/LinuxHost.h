#pragma once
// The machine read through procfs and sysfs (under the given roots) and a few system calls.
#include <atomic>
#include <mutex>

#include "platform/Host.h"
#include "platform/Roots.h"
#include "platform/linux/ThermalSensors.h"

namespace corvella::platform {

// Callable from any thread. Memory, processes and file systems are read afresh on every call;
// the thermal sensors' paths and trip points are discovered once and refreshed now and then (see
// ThermalReader), the thermal state is that of the last sensor reading (the thermal watcher reads
// them on a worker), and the installed memory is remembered from the latest /proc/meminfo reading.
class LinuxHost : public Host {
public:
    explicit LinuxHost(Roots roots);

    // MemTotal in bytes. Read on the first call, then taken from the latest memoryInfo() so a
    // sampling pass reads /proc/meminfo once; 0 when it cannot be read.
    std::uint64_t physicalMemory() override;
    // From <procfs>/meminfo; see memoryInfoFromMeminfo.
    std::optional<MemoryInfo> memoryInfo() override;
    std::optional<StatfsRecord> statfs(const std::string& path) override;
    int thermalState() override;
    int readThermalState() override;
    ThermalReading thermalReading() override;
    int activeProcessorCount() override;
    int processIdentifier() override;
    std::optional<std::uint64_t> taskTimes(int pid) override;
    // From /proc/PID/stat: utime + stime, starttime (clock ticks after boot) and rss.
    std::optional<TaskSample> taskSample(int pid) override;
    // The processors from the "cpu" line of <procfs>/stat (readProcessorCounters), the network
    // from <sysfs>/class/net (readNetworkCounterRows), the memory figures from <procfs>/meminfo
    // (readMeminfoCounters).
    std::optional<Counters> counters(CounterSource source) override;
    void syncFileSystems() override;
    // The leaf groups of this user's app.slice under <sysfs>/fs/cgroup (readApplicationGroups).
    std::vector<MemoryGroup> applicationMemoryGroups() override;
    bool reclaimMemory(const MemoryGroup& group, std::uint64_t bytes) override;
    void sleepFor(double seconds) override;

private:
    std::optional<std::uint64_t> readMemTotalBytes();

    Roots roots_;
    ThermalReader thermal_;
    std::atomic<std::uint64_t> memTotalBytes_{0};
    std::atomic<bool> thermalRead_{false};
    std::mutex readingMutex_;
    ThermalReading lastReading_;  // guarded by readingMutex_
    std::atomic<bool> memoryFailed_{false};
};

}  // namespace corvella::platform
