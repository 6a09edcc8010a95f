#include "sampling/MemoryDisk.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>

namespace corvella {

namespace {

// Kept to 0–100: a part larger than its whole (figures read at different moments, or a host that
// reports nonsense) is no reading worth showing above full.
double percentOf(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return 0.0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole) * 100.0, 0.0, 100.0);
}

std::uint64_t saturatingSum(std::initializer_list<std::uint64_t> parts) {
    std::uint64_t sum = 0;
    for (const std::uint64_t p : parts) sum = p > UINT64_MAX - sum ? UINT64_MAX : sum + p;
    return sum;
}

}  // namespace

MemorySample fetchMemory(platform::Host& host) {
    MemorySample sample;
    sample.total = host.physicalMemory();
    const auto info = host.memoryInfo();
    if (!info) return sample;
    // Used memory is active + wired + compressed. Linux's own figure for memory in use is
    // MemTotal − MemAvailable (what free(1) reports); of it, wired is what the kernel can neither
    // reclaim nor swap (Unevictable, SUnreclaim, KernelStack, PageTables), compressed is Zswap, and
    // active is the rest. Wired and then compressed are capped by what is in use, so figures that
    // claim more (another kernel's accounting, a made-up file) never add up to more than the whole.
    const std::uint64_t inUse = info->memTotal > info->memAvailable ? info->memTotal - info->memAvailable : 0;
    sample.wired =
        std::min(inUse, saturatingSum({info->unevictable, info->sUnreclaim, info->kernelStack, info->pageTables}));
    sample.compressed = std::min(inUse - sample.wired, info->zswap);
    const std::uint64_t active = inUse - sample.wired - sample.compressed;
    sample.used = active + sample.wired + sample.compressed;
    sample.percent = percentOf(sample.used, sample.total);
    sample.read = sample.total != 0;
    return sample;
}

DiskSample fetchDisk(platform::Host& host) {
    // The root file system: on Linux there is no separate data volume to look for first.
    const auto record = host.statfs("/");
    const platform::StatfsRecord r = record.value_or(platform::StatfsRecord{});

    DiskSample sample;
    sample.read = record.has_value();
    sample.total = std::uint64_t{r.blockSize} * r.blocks;
    sample.free = std::uint64_t{r.blockSize} * r.freeBlocks;
    sample.used = sample.total > sample.free ? sample.total - sample.free : 0;
    sample.percent = percentOf(sample.used, sample.total);
    return sample;
}

}  // namespace corvella
