// /proc/meminfo text of any shape: the parser and the page mapping must neither crash nor report
// more used memory than the machine has.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/Meminfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto info = corvella::platform::parseMeminfo(text);
    if (!info) return 0;
    const std::uint64_t usedKb = corvella::platform::usedKilobytes(*info);
    if (usedKb > *info->memTotal) std::abort();
    for (const std::uint64_t page : {std::uint64_t{4096}, std::uint64_t{16384}, std::uint64_t{65536}}) {
        const auto stats = corvella::platform::vmStatisticsFromMeminfo(*info, page);
        const std::uint64_t usedPages = usedKb * 1024 / page;
        const std::uint64_t accounted = stats.wireCount + stats.compressorPageCount;
        // Active fills the used amount up after wired and compressed, and never goes below 0.
        if (accounted <= usedPages && stats.activeCount + accounted != usedPages) std::abort();
        if (accounted > usedPages && stats.activeCount != 0) std::abort();
    }
    return 0;
}
