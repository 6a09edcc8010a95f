#pragma once
// The battery as the power sources give it: only the first source counts, and only when it is
// the system battery.
#include <cstdint>
#include <optional>

namespace corvella {

namespace platform {
class PowerSources;
struct PowerSourceReading;
}  // namespace platform

struct BatteryReading {
    bool hasBattery = false;  // false: the other fields say nothing and are to be left as they were
    std::int64_t percent = 0;
    std::int64_t time = -1;  // minutes to full while charging, to empty otherwise; −1 no estimate
    bool charging = false;
    bool fullyCharged = false;
};

// The one decoding of a source into what the program shows (title, battery card, first-launch
// window): its charge, its state, and the time that matters now — to full while charging, to
// empty otherwise, −1 without an estimate. `hasBattery` says whether the source is a battery.
BatteryReading decodeBattery(const platform::PowerSourceReading& source);

// The first source of a fresh snapshot; nullopt for a null `sources`, no snapshot or no source.
std::optional<platform::PowerSourceReading> firstPowerSource(platform::PowerSources* sources);

// One reading. Main thread only (the power sources' promise). No first source, or a first source
// that is not a battery (a UPS listed first), reads as no battery.
BatteryReading fetchBattery(platform::PowerSources* sources);

}  // namespace corvella
