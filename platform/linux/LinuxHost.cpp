/*
 * Answers questions about the machine by reading text under the procfs and sysfs roots, handing it
 * to parsers, and turning the result into bytes, nanoseconds or records. A failed read or parse
 * mostly comes back as nullopt, while a few calls fall back to a plain number. Calls share two
 * remembered results: the installed memory, kept in an atomic where 0 means not known, and the
 * last thermal reading, kept under a mutex with a flag telling that one exists. The counter
 * sources are looked up in a small table of readers.
 */
#include "platform/linux/LinuxHost.h"

#include <chrono>
#include <cmath>
#include <thread>

#include <sys/statfs.h>
#include <unistd.h>

#include "platform/Log.h"
#include "platform/linux/Files.h"
#include "platform/linux/Meminfo.h"
#include "platform/linux/NetworkInterfaces.h"
#include "platform/linux/ProcPidStat.h"
#include "platform/linux/ProcStat.h"
#include "platform/linux/UserCgroups.h"

namespace corvella::platform {

// thermal_ is built from roots_, not from the moved-from parameter; this relies on roots_ being
// declared before thermal_ in the class.
LinuxHost::LinuxHost(Roots roots) : roots_(std::move(roots)), thermal_(roots_.sysfs) {}

std::optional<std::uint64_t> LinuxHost::readMemTotalBytes() {
    const auto text = readTextFile(roots_.procfs + "/meminfo");
    if (!text) return std::nullopt;
    const auto info = parseMeminfo(*text);
    if (!info) return std::nullopt;
    // /proc/meminfo counts in units of 1024 bytes: a MemTotal of 16384000 kB becomes 16777216000
    // bytes.
    return *info->memTotal * 1024;
}

std::uint64_t LinuxHost::physicalMemory() {
    // Since 0 stands for not known, a failed reading is not remembered as an answer: the next call
    // tries the file again.
    if (const std::uint64_t known = memTotalBytes_.load(); known != 0) return known;
    const std::uint64_t total = readMemTotalBytes().value_or(0);
    memTotalBytes_.store(total);
    return total;
}

std::optional<MemoryInfo> LinuxHost::memoryInfo() {
    const auto text = readTextFile(roots_.procfs + "/meminfo");
    const auto info = text ? parseMeminfo(*text) : std::nullopt;
    // The exchange stores the new state and returns the old one in a single step, so of several
    // threads that see the same failure begin, one logs it. A good reading clears the flag, and a
    // later failure is logged again.
    const bool failed = !info;
    // Said when the reading starts failing, not on every 3-second pass.
    if (memoryFailed_.exchange(failed) != failed && failed) {
        CORV_LOG(memory) << (!text ? "cannot read" : "no MemTotal, or nothing that tells what is available, in")
                         << (roots_.procfs + "/meminfo").c_str() << "- memory reads as 0";
    }
    if (failed) return std::nullopt;
    const MemoryInfo memory = memoryInfoFromMeminfo(*info);
    memTotalBytes_.store(memory.memTotal);
    return memory;
}

std::optional<StatfsRecord> LinuxHost::statfs(const std::string& path) {
    struct statfs st {};
    if (::statfs(path.c_str(), &st) != 0) return std::nullopt;
    StatfsRecord record;
    // f_bsize is the block size f_blocks and f_bfree count in (statfs(2)); it fits 32 bits on
    // every Linux file system, and a larger value would be no real block size.
    if (st.f_bsize < 0 || static_cast<unsigned long long>(st.f_bsize) > UINT32_MAX) return std::nullopt;
    record.blockSize = static_cast<std::uint32_t>(st.f_bsize);
    record.blocks = static_cast<std::uint64_t>(st.f_blocks);
    record.freeBlocks = static_cast<std::uint64_t>(st.f_bfree);
    return record;
}

int LinuxHost::thermalState() { return thermalReading().state; }

int LinuxHost::readThermalState() {
    // The sensors are read before the lock is taken, so threads asking for the last reading wait
    // only for a copy.
    const ThermalReading reading = thermal_.currentReading();
    {
        std::lock_guard lock(readingMutex_);
        lastReading_ = reading;
    }
    // Set only after lastReading_ is filled: a thread that sees true here must not find the empty
    // initial reading.
    thermalRead_.store(true);
    return reading.state;
}

ThermalReading LinuxHost::thermalReading() {
    // The first caller pays for a sensor reading on its own thread; later calls return the stored
    // one, however old.
    if (!thermalRead_.load()) readThermalState();
    std::lock_guard lock(readingMutex_);
    return lastReading_;
}

int LinuxHost::activeProcessorCount() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

int LinuxHost::processIdentifier() { return static_cast<int>(::getpid()); }

std::optional<std::uint64_t> LinuxHost::taskTimes(int pid) {
    if (pid <= 0) return std::nullopt;
    const auto text = readTextFile(roots_.procfs + "/" + std::to_string(pid) + "/stat", 64 * 1024);
    if (!text) return std::nullopt;  // the process is gone, or not ours to read
    const auto ticks = parseTaskTicks(*text);
    if (!ticks) return std::nullopt;
    const long hz = ::sysconf(_SC_CLK_TCK);
    const auto user = ticksToNanoseconds(ticks->user, hz);
    const auto system = ticksToNanoseconds(ticks->system, hz);
    // The sum is tested by subtraction, because adding first would wrap around and look like a
    // small, valid time.
    if (!user || !system || *user > UINT64_MAX - *system) return std::nullopt;
    return *user + *system;
}

std::optional<TaskSample> LinuxHost::taskSample(int pid) {
    if (pid <= 0) return std::nullopt;
    const auto text = readTextFile(roots_.procfs + "/" + std::to_string(pid) + "/stat", 64 * 1024);
    const auto stat = text ? parseTaskStat(*text) : std::nullopt;
    if (!stat) return std::nullopt;  // gone, or not ours to read
    const long hz = ::sysconf(_SC_CLK_TCK);
    const auto user = ticksToNanoseconds(stat->userTicks, hz);
    const auto system = ticksToNanoseconds(stat->systemTicks, hz);
    if (!user || !system || *user > UINT64_MAX - *system) return std::nullopt;
    const long page = ::sysconf(_SC_PAGESIZE);
    const auto pageBytes = static_cast<std::uint64_t>(page > 0 ? page : 4096);
    // Pages become bytes, 2560 pages of 4096 giving 10485760; a product beyond 64 bits is held at
    // the maximum instead of wrapping.
    const std::uint64_t resident =
        stat->residentPages > UINT64_MAX / pageBytes ? UINT64_MAX : stat->residentPages * pageBytes;
    // All three figures come from one reading of the stat text. The start time lets two samples
    // with the same pid be told apart when the number was reused.
    return TaskSample{*user + *system, stat->startTime, resident};
}

namespace {

// The gauges' readers by their counter source: a new gauge's reader is one more row.
struct CounterReader {
    CounterSource source = CounterSource::None;
    // A plain function pointer, so a row's lambda can capture nothing and receives the roots as
    // its argument.
    std::optional<Counters> (*read)(const Roots& roots) = nullptr;
};
constexpr CounterReader kCounterReaders[] = {
    {.source = CounterSource::Processors, .read = [](const Roots& r) { return readProcessorCounters(r.procfs); }},
    {.source = CounterSource::Network, .read = [](const Roots& r) { return readNetworkCounterRows(r.sysfs); }},
    {.source = CounterSource::Memory, .read = [](const Roots& r) { return readMeminfoCounters(r.procfs); }},
};

}  // namespace

std::optional<Counters> LinuxHost::counters(CounterSource source) {
    for (const CounterReader& reader : kCounterReaders) {
        if (reader.source == source) return reader.read(roots_);
    }
    // Reached for a source without a row, such as None.
    return std::nullopt;
}

void LinuxHost::syncFileSystems() { ::sync(); }

std::vector<MemoryGroup> LinuxHost::applicationMemoryGroups() {
    return readApplicationGroups(applicationSliceOf(roots_.sysfs + "/fs/cgroup", ::getuid()));
}

bool LinuxHost::reclaimMemory(const MemoryGroup& group, std::uint64_t bytes) {
    return writeMemoryReclaim(group, bytes);
}

void LinuxHost::sleepFor(double seconds) {
    // Written as a negated comparison so that NaN, which compares false with everything, returns
    // here too.
    if (!(seconds > 0) || !std::isfinite(seconds)) return;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace corvella::platform
