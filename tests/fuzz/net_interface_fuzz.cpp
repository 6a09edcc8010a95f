// One network interface's sysfs attributes from arbitrary texts: the first byte says whether a
// device is behind it, then operstate, rx_bytes and tx_bytes one a line (an empty line leaves
// that attribute out). Only an up interface with a device and two numbers may be counted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/NetworkInterfaces.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvella::platform::NetInterfaceAttributes;
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    NetInterfaceAttributes a;
    a.name = "fuzz0";
    a.hasDevice = (data[0] & 1) != 0;
    for (std::optional<std::string>* field : {&a.operstate, &a.rxBytes, &a.txBytes}) {
        const auto end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        if (!line.empty()) *field = std::string(line);
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    (void)corvella::platform::parseSysfsCounter(a.rxBytes.value_or(""));
    const auto counted = corvella::platform::countedInterface(a);
    if (!counted) return 0;
    if (!a.hasDevice || a.operstate != "up" || counted->name != a.name) std::abort();
    if (corvella::platform::parseSysfsCounter(*a.rxBytes) != counted->receivedBytes) std::abort();
    return 0;
}
