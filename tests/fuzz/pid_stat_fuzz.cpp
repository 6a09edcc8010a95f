// /proc/PID/stat carries a command name any process can choose: every line must parse or be
// refused without a crash. The same bytes go through the times and status parsers.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/ProcPidStat.h"
#include "platform/linux/ProcStat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)corvella::platform::parsePidStat(text);
    if (const auto ticks = corvella::platform::parseTaskTicks(text)) {
        (void)corvella::platform::ticksToNanoseconds(ticks->user, 100);
    }
    (void)corvella::platform::parseStatusUid(text);
    return 0;
}
