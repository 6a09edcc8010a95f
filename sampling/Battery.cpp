// The battery readings of the controller and their change source.
#include <optional>

#include "app/Corvella.h"
#include "platform/PowerSources.h"

namespace corvella {

namespace {

// A missing key, or one holding another type, reads as the default.
template <typename T>
T valueOr(const platform::PowerSourceDescription& d, const char* key, T fallback) {
    const auto it = d.find(key);
    if (it == d.end()) return fallback;
    if (const T* v = std::get_if<T>(&it->second)) return *v;
    return fallback;
}

}  // namespace

void AppDelegate::fetchBattery() {
    // Only the first source counts: a UPS listed first means no battery is shown. On every path
    // where no battery is found the other battery fields keep their last values.
    const auto& sources = services_.powerSources;
    const std::optional<platform::PowerSourcesSnapshot> info =
        sources ? sources->copyPowerSourcesInfo() : std::nullopt;
    if (!info || info->sources.empty()) {
        hasBattery = false;
        return;
    }
    const auto& first = info->sources.front();
    if (!first || first->empty()) {
        hasBattery = false;
        return;
    }
    const auto type = valueOr<std::string>(*first, platform::kPSTypeKey, {});
    if (type != platform::kPSInternalBatteryType) {
        hasBattery = false;
        return;
    }

    hasBattery = true;
    batteryPercent = valueOr<std::int64_t>(*first, platform::kPSCurrentCapacityKey, 0);
    batteryCharging = valueOr<bool>(*first, platform::kPSIsChargingKey, false);
    batteryFullyCharged = valueOr<bool>(*first, platform::kPSIsChargedKey, false);
    const auto toEmpty = valueOr<std::int64_t>(*first, platform::kPSTimeToEmptyKey, -1);
    const auto toFull = valueOr<std::int64_t>(*first, platform::kPSTimeToFullChargeKey, -1);
    batteryTime = batteryCharging ? toFull : toEmpty;
}

void AppDelegate::setupBatteryMonitoring() {
    // The controller lives until the process ends, so it is handed over as a plain pointer. Without
    // a change source the 3-second cycle alone keeps the battery current.
    if (!services_.powerSources) return;
    auto source = services_.powerSources->createNotification(&PowerSourceCallback, this);
    if (!source) return;
    powerSource = std::move(source);
}

void PowerSourceCallback(void* context) {
    if (!context) return;
    auto* controller = static_cast<AppDelegate*>(context);
    // Never refresh from inside the change source itself: the work goes to the main queue.
    controller->onMainQueue([](AppDelegate& app) { app.refreshBattery(); });
}

std::string formatTime(std::int64_t minutes) {
    // Callers pass a positive count; anything else reads as no time left rather than a negative text.
    if (minutes < 1) return "0m";
    if (minutes < 60) return std::to_string(minutes) + "m";
    const std::int64_t hours = minutes / 60;
    const std::int64_t rest = minutes % 60;
    if (rest == 0) return std::to_string(hours) + "h";
    return std::to_string(hours) + "h " + std::to_string(rest) + "m";
}

}  // namespace corvella
