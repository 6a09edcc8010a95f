#include "sampling/MemoryDisk.h"

namespace corvella {

MemorySample fetchMemory(platform::Host& host) {
    MemorySample s;
    s.total = host.physicalMemory();
    const std::uint64_t page = host.pageSize().value_or(0);
    const auto vm = host.vmStatistics();
    if (!vm) return s;
    s.used = (vm->activeCount + vm->wireCount + vm->compressorPageCount) * page;
    s.percent = s.total > 0 ? static_cast<double>(s.used) / static_cast<double>(s.total) * 100.0 : 0.0;
    return s;
}

DiskSample fetchDisk(platform::Host& host) {
    auto rec = host.statfs("/System/Volumes/Data");
    if (!rec) rec = host.statfs("/");
    const platform::StatfsRecord r = rec.value_or(platform::StatfsRecord{});
    DiskSample s;
    s.total = static_cast<std::uint64_t>(r.blockSize) * r.blocks;
    s.free = static_cast<std::uint64_t>(r.blockSize) * r.freeBlocks;
    s.used = s.total > s.free ? s.total - s.free : 0;
    s.percent = s.total > 0 ? static_cast<double>(s.used) / static_cast<double>(s.total) * 100.0 : 0.0;
    return s;
}

}  // namespace corvella
