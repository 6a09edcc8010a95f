#include "sampling/Battery.h"

#include <optional>
#include <string>

#include "platform/PowerSources.h"

namespace corvella {

namespace {

// A missing key, or one holding another type, reads as the default.
template <typename T>
T valueOr(const platform::PowerSourceDescription& d, const char* key, T fallback) {
    const T* v = platform::descriptionValue<T>(d, key);
    return v ? *v : fallback;
}

}  // namespace

BatteryReading fetchBattery(platform::PowerSources* sources) {
    // Only the first source counts: a UPS listed first means no battery is shown.
    BatteryReading r;
    const std::optional<platform::PowerSourcesSnapshot> info =
        sources ? sources->copyPowerSourcesInfo() : std::nullopt;
    if (!info || info->sources.empty()) return r;
    const auto& first = info->sources.front();
    if (!first || first->empty()) return r;
    if (valueOr<std::string>(*first, platform::kPSTypeKey, {}) != platform::kPSInternalBatteryType) return r;

    r.hasBattery = true;
    r.percent = valueOr<std::int64_t>(*first, platform::kPSCurrentCapacityKey, 0);
    r.charging = valueOr<bool>(*first, platform::kPSIsChargingKey, false);
    r.fullyCharged = valueOr<bool>(*first, platform::kPSIsChargedKey, false);
    const auto toEmpty = valueOr<std::int64_t>(*first, platform::kPSTimeToEmptyKey, -1);
    const auto toFull = valueOr<std::int64_t>(*first, platform::kPSTimeToFullChargeKey, -1);
    r.time = r.charging ? toFull : toEmpty;
    return r;
}

}  // namespace corvella
