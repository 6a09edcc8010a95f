#pragma once
// Power sources: a snapshot of the machine's batteries and UPS units, each described by a
// key–value table with the published key names, and a change source that calls back whenever
// any of them changes.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvella::platform {

// The key names a description may carry.
inline constexpr const char* kPSTypeKey = "Type";
inline constexpr const char* kPSCurrentCapacityKey = "Current Capacity";
inline constexpr const char* kPSIsChargingKey = "Is Charging";
inline constexpr const char* kPSIsChargedKey = "Is Charged";
inline constexpr const char* kPSTimeToEmptyKey = "Time to Empty";
inline constexpr const char* kPSTimeToFullChargeKey = "Time to Full Charge";
// Values of "Type".
inline constexpr const char* kPSInternalBatteryType = "InternalBattery";
inline constexpr const char* kPSUPSType = "UPS";

using PowerSourceValue = std::variant<bool, std::int64_t, std::string>;
using PowerSourceDescription = std::map<std::string, PowerSourceValue>;

// The value under `key` when it is there and of type T, else null.
template <typename T>
const T* descriptionValue(const PowerSourceDescription& description, const char* key) {
    const auto it = description.find(key);
    return it == description.end() ? nullptr : std::get_if<T>(&it->second);
}

// One reading of every power source, in the order the platform lists them. A source whose
// description could not be had is nullopt.
struct PowerSourcesSnapshot {
    std::vector<std::optional<PowerSourceDescription>> sources;
};

// The plain callback of a change source; `context` is what was given at registration.
using PowerSourceCallbackFunction = void (*)(void* context);

// A registered change source. It calls its callback on the main thread, from the event loop,
// after each change; destroying it stops the watching. Main thread only.
class PowerSourceNotification {
public:
    virtual ~PowerSourceNotification() = default;
};

class PowerSources {
public:
    virtual ~PowerSources() = default;
    // A fresh snapshot, or nullopt when there is no power-source information at all. Reads the
    // machine on each call; callable from any thread.
    virtual std::optional<PowerSourcesSnapshot> copyPowerSourcesInfo() = 0;
    // Starts watching for changes; nullptr when no change source can be made. Main thread only,
    // after the application object exists.
    virtual std::shared_ptr<PowerSourceNotification> createNotification(PowerSourceCallbackFunction callback,
                                                                        void* context) = 0;
};

}  // namespace corvella::platform
