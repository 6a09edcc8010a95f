// Any bytes as a defaults file: parsing never crashes, and whatever it reads survives being
// written out and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/linux/JsonUserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto values = corvella::platform::parseDefaults(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!values) return 0;
    const auto again = corvella::platform::parseDefaults(corvella::platform::formatDefaults(*values));
    if (!again || *again != *values) std::abort();
    return 0;
}
