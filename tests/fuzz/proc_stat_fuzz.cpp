// /proc/stat text of any shape: the parser must neither crash nor hand on times whose sum overflows.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/ProcStat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto times = corvella::platform::parseProcessorTimes(text);
    if (times && times->idle > UINT64_MAX - times->busy) std::abort();
    return 0;
}
