#pragma once
// The battery as the power sources describe it: only the first source counts, and only when it
// is an internal battery.
#include <cstdint>

namespace corvella {

namespace platform {
class PowerSources;
}

struct BatteryReading {
    bool hasBattery = false;  // false: the other fields say nothing and are to be left as they were
    std::int64_t percent = 0;
    std::int64_t time = -1;   // minutes to full while charging, to empty otherwise; −1 no estimate
    bool charging = false;
    bool fullyCharged = false;
};

// One reading. Main thread only (the power sources' promise). A null `sources`, no snapshot, no
// source, an empty description or a first source of another type all read as no battery.
BatteryReading fetchBattery(platform::PowerSources* sources);

}  // namespace corvella
