// The power-supply reading from arbitrary attribute texts: one attribute per line, in the
// order of PowerSupplyAttributes; an empty line leaves that attribute out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/SysfsPowerSources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using corvella::platform::PowerSupplyAttributes;
    std::string_view input(reinterpret_cast<const char*>(data), size);
    PowerSupplyAttributes a;
    // This order decides which input line fills which attribute, so changing it gives existing
    // corpus files a different meaning.
    std::optional<std::string>* fields[] = {
        &a.type,     &a.scope,     &a.present,    &a.status,     &a.capacity,       &a.energyNow,    &a.energyFull,
        &a.powerNow, &a.chargeNow, &a.chargeFull, &a.currentNow, &a.timeToEmptyNow, &a.timeToFullNow};
    for (auto* field : fields) {
        const auto end = input.find('\n');
        const std::string_view line = input.substr(0, end);
        // For "Battery\n\n1\nDischarging", type, present and status are set, scope stays empty,
        // and the loop ends with the rest unset.
        if (!line.empty()) *field = std::string(line);
        // The last line has no newline after it. Going on would wrap npos + 1 to 0 and feed the
        // same text to the next attribute.
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    (void)corvella::platform::parseSysfsInteger(a.capacity.value_or(""));
    const auto listed = corvella::platform::listedPowerSourceKind(a);
    // An unlisted supply is still read, as a battery, so that the reader meets those attributes
    // too.
    const auto r =
        corvella::platform::readPowerSupply(listed.value_or(corvella::platform::PowerSourceKind::Battery), a);
    if (!r) return 0;
    for (const auto& minutes : {r->minutesToEmpty, r->minutesToFull}) {
        if (minutes && *minutes < 0) std::abort();
    }
    if (r->chargePercent < 0 || r->chargePercent > 100) std::abort();
    return 0;
}
