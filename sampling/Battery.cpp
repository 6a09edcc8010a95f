/*
 * Reduces a snapshot of the power sources to one battery reading, taken from the first source
 * alone.
 */
#include "sampling/Battery.h"

#include "platform/PowerSources.h"

namespace corvella {

BatteryReading decodeBattery(const platform::PowerSourceReading& source) {
    BatteryReading r;
    r.hasBattery = source.kind == platform::PowerSourceKind::Battery;
    r.percent = source.chargePercent;
    r.charging = source.charging;
    r.fullyCharged = source.charged;
    // Charging with 40 minutes to full gives 40; a missing estimate gives −1, even if the other
    // one is known.
    r.time = (r.charging ? source.minutesToFull : source.minutesToEmpty).value_or(-1);
    return r;
}

std::optional<platform::PowerSourceReading> firstPowerSource(platform::PowerSources* sources) {
    const auto info = sources ? sources->read() : std::nullopt;
    if (!info || info->sources.empty()) return std::nullopt;
    return info->sources.front();
}

BatteryReading fetchBattery(platform::PowerSources* sources) {
    // Only the first source counts: a UPS listed first means no battery is shown.
    const auto first = firstPowerSource(sources);
    if (!first) return {};
    const BatteryReading r = decodeBattery(*first);
    // decodeBattery() copies the charge of any source, so another kind's figures are replaced by
    // defaults here.
    return r.hasBattery ? r : BatteryReading{};
}

}  // namespace corvella
