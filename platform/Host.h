#pragma once
// The machine itself: memory, file systems, thermal state, processors, processes.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::platform {

// What /proc/meminfo says about memory, in bytes (the kernel's kB × 1024), each field named after
// its key (kernel Documentation/filesystems/proc.rst, section "meminfo"). Only the figures the
// program reads: the total, what is available, and what the used-memory rule sorts into kinds.
struct MemoryInfo {
    std::uint64_t memTotal = 0;
    // MemAvailable; on kernels before 3.14, which lack it, MemFree + Buffers + Cached + SReclaimable.
    std::uint64_t memAvailable = 0;
    std::uint64_t unevictable = 0;
    std::uint64_t sUnreclaim = 0;
    std::uint64_t kernelStack = 0;
    std::uint64_t pageTables = 0;
    std::uint64_t zswap = 0;
    bool operator==(const MemoryInfo&) const = default;
};

// The fields of a file-system statistics record that the program reads.
struct StatfsRecord {
    std::uint32_t blockSize = 0;   // f_bsize
    std::uint64_t blocks = 0;      // f_blocks
    std::uint64_t freeBlocks = 0;  // f_bfree, including blocks reserved for the superuser
};

// Thermal states as the program numbers them; any other value is shown as a neutral fifth case.
enum ThermalStateValue : int {
    kThermalUnknown = -1,  // no sensor could be read: shown as the neutral case, never as "Normal"
    kThermalNominal = 0,
    kThermalFair = 1,
    kThermalSerious = 2,
    kThermalCritical = 3,
};

// The thermal state with the reading that decided it: the temperature of the sensor judged worst
// (the hottest of them on a tie) and that sensor's name. No sensor: state kThermalUnknown, no
// temperature, no name.
struct ThermalReading {
    int state = kThermalUnknown;
    std::optional<double> celsius;
    std::string sensor;
    bool operator==(const ThermalReading&) const = default;
};

// One row of a gauge's counters as the host reads them: the processors' ticks (one row), or an
// interface's bytes (a row per interface, by its name). A row that comes or goes between two
// readings starts afresh; how the counters become values is the gauge's (sampling/ReadingModel.h).
struct CounterRow {
    std::string name;
    std::vector<std::uint64_t> values;
    bool operator==(const CounterRow&) const = default;
};
using Counters = std::vector<CounterRow>;
// The sources a gauge's counters are read from: a gauge's row names its source, and each host
// has a reader per source.
enum class CounterSource {
    None,        // not read from counters
    Processors,  // the processors' busy and idle ticks, one row
    Network,     // each counted interface's bytes received and sent, a row per interface
    Memory,      // the kernel's memory figures in bytes, a row per figure named by its key
};

// One reading of a process: what it has used so far and what tells it from a later process that
// reuses its pid.
struct TaskSample {
    std::uint64_t cpuTime = 0;        // total user + system processor time, nanoseconds
    std::uint64_t startTime = 0;      // when it started, in the host's own units; 0: not known
    std::uint64_t residentBytes = 0;  // resident memory (pages it shares with others included)
};

// One of the user's own application groups (a leaf cgroup of the memory controller) whose memory
// the kernel can be asked to reclaim: cgroup v2, Documentation/admin-guide/cgroup-v2.rst, "Memory
// Interface Files".
struct MemoryGroup {
    std::string path;               // the group's folder
    std::uint64_t id = 0;           // the folder's inode, the cgroup id: a group made anew under the same name differs
    std::uint64_t current = 0;      // memory.current: what the group holds, bytes
    std::uint64_t reclaimable = 0;  // inactive_file of memory.stat: its least recently used page cache, bytes
    bool operator==(const MemoryGroup&) const = default;
};

// Callable from any thread. Every call reads the machine afresh, except thermalState(), which
// answers the last thermal reading.
class Host {
public:
    virtual ~Host() = default;
    // Installed physical memory in bytes, MemTotal (0 when unknown).
    virtual std::uint64_t physicalMemory() = 0;
    // The memory figures now, or nullopt when they cannot be read.
    virtual std::optional<MemoryInfo> memoryInfo() = 0;
    // File-system statistics of the volume holding `path`, or nullopt when it cannot be examined.
    virtual std::optional<StatfsRecord> statfs(const std::string& path) = 0;
    // The state the last readThermalState() found (0–3, or kThermalUnknown). Cheap: the main
    // thread asks it every cycle. Before any reading it takes one.
    virtual int thermalState() = 0;
    // Reads the sensors now (they can be slow to answer: call it off the main thread) and keeps
    // the result for thermalState().
    virtual int readThermalState() = 0;
    // The last reading in full, as thermalState() gives its state; a host without temperatures
    // gives the state alone.
    virtual ThermalReading thermalReading() { return ThermalReading{thermalState(), std::nullopt, {}}; }
    virtual int activeProcessorCount() = 0;
    virtual int processIdentifier() = 0;
    // Total user + system processor time of a process in nanoseconds, or nullopt when it is gone.
    virtual std::optional<std::uint64_t> taskTimes(int pid) = 0;
    // The process's times, start and resident memory from one reading, or nullopt when it is
    // gone. A host that cannot tell when a process started gives its times alone.
    virtual std::optional<TaskSample> taskSample(int pid) {
        const auto cpu = taskTimes(pid);
        if (!cpu) return std::nullopt;
        return TaskSample{*cpu, 0, 0};
    }
    // The counters of `source` (see CounterSource), or nullopt when they cannot be read or this
    // host has no reader for the source.
    virtual std::optional<Counters> counters(CounterSource source) = 0;
    // Flushes file-system buffers (sync(2)).
    virtual void syncFileSystems() = 0;
    // The user's application groups that take reclaim requests, as they are now; empty where none
    // can be asked (no cgroup v2 memory controller delegated to the user, or a kernel before 5.19).
    virtual std::vector<MemoryGroup> applicationMemoryGroups() { return {}; }
    // Asks the kernel to reclaim `bytes` from `group` (memory.reclaim); blocks while it does. False
    // when the request was refused, or the kernel gave back less than asked.
    virtual bool reclaimMemory(const MemoryGroup& group, std::uint64_t bytes) {
        (void)group;
        (void)bytes;
        return false;
    }
    // Blocks the calling thread; never called on the main thread.
    virtual void sleepFor(double seconds) = 0;
};

}  // namespace corvella::platform
