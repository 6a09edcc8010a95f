// /proc/meminfo text of any shape: the parser and the figures in bytes must neither crash nor
// report more used memory than the machine has.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/Meminfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // The figures as counters: each row one whole number of kilobytes, in bytes.
    if (const auto rows = corvella::platform::parseMeminfoCounters(text)) {
        for (const auto& row : *rows) {
            if (row.name.empty() || row.values.size() != 1 || row.values[0] % 1024 != 0) std::abort();
        }
    }

    const auto info = corvella::platform::parseMeminfo(text);
    if (!info) return 0;
    const std::uint64_t usedKb = corvella::platform::usedKilobytes(*info);
    if (usedKb > *info->memTotal) std::abort();
    const auto memory = corvella::platform::memoryInfoFromMeminfo(*info);
    // The byte figures say what the kB figures say: the same total, the same amount in use.
    if (memory.memTotal != *info->memTotal * 1024) std::abort();
    const std::uint64_t usedBytes = memory.memTotal > memory.memAvailable ? memory.memTotal - memory.memAvailable : 0;
    if (usedBytes != usedKb * 1024) std::abort();
    return 0;
}
