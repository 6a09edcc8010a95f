// A snapshot of sensors built from the fuzz bytes, judged by the thermal rule: the result is the
// worst judged sensor's state 0–3, unknown only when no sensor has a usable trip, and warming a
// sensor never makes its state better.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/linux/ThermalSensors.h"

using namespace corvella::platform;

namespace {

// Each record is one tag byte and an 8-byte value: tag % 3 == 0 starts a sensor at that
// temperature, 1 adds a serious trip to the current sensor, 2 a critical one. Values are kept to
// the range the sysfs parser accepts.
ThermalSnapshot snapshotFrom(const uint8_t* data, size_t size) {
    ThermalSnapshot snapshot;
    while (size >= 9) {
        const uint8_t tag = data[0];
        std::int64_t value = 0;
        std::memcpy(&value, data + 1, sizeof value);
        value %= std::int64_t{1} << 60;
        data += 9;
        size -= 9;
        if (tag % 3 == 0 || snapshot.empty()) {
            snapshot.push_back(ThermalSensor{value, {}});
        } else {
            snapshot.back().trips.push_back(ThermalTrip{tag % 3 == 1 ? TripKind::Serious : TripKind::Critical, value});
        }
    }
    return snapshot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)parseMillidegrees(std::string_view(reinterpret_cast<const char*>(data), size));

    const ThermalSnapshot snapshot = snapshotFrom(data, size);
    const int state = judgeThermal(snapshot);
    if (state < -1 || state > 3) std::abort();
    int worst = -1;
    for (const auto& sensor : snapshot) {
        const int own = judgeSensor(sensor);
        if (own < -1 || own > 3) std::abort();
        if (own > worst) worst = own;
        ThermalSensor warmer = sensor;
        warmer.millidegrees += 1000;
        if (judgeSensor(warmer) < own) std::abort();
    }
    if (state != worst) std::abort();  // unknown exactly when no sensor can be judged
    return 0;
}
