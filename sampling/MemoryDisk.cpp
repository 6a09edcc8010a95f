#include "sampling/MemoryDisk.h"

#include <algorithm>

namespace corvella {

namespace {

// Kept to 0–100: a part larger than its whole (figures read at different moments, or a host that
// reports nonsense) is no reading worth showing above full.
double percentOf(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0) return 0.0;
    return std::clamp(static_cast<double>(part) / static_cast<double>(whole) * 100.0, 0.0, 100.0);
}

}  // namespace

MemorySample fetchMemory(platform::Host& host) {
    MemorySample sample;
    sample.total = host.physicalMemory();
    const std::uint64_t pageSize = host.pageSize().value_or(0);
    const auto stats = host.vmStatistics();
    if (!stats) return sample;
    // Products and sums in unsigned 64 bits, as the statistics are defined.
    const std::uint64_t usedPages = stats->activeCount + stats->wireCount + stats->compressorPageCount;
    sample.used = usedPages * pageSize;
    sample.percent = percentOf(sample.used, sample.total);
    sample.read = pageSize != 0 && sample.total != 0;
    return sample;
}

DiskSample fetchDisk(platform::Host& host) {
    auto record = host.statfs("/System/Volumes/Data");
    if (!record) record = host.statfs("/");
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
