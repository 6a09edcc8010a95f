// The controller's battery reading and its change source.
#include "app/AppDelegate.h"
#include "platform/PowerSources.h"
#include "sampling/Battery.h"

namespace corvella {

void AppDelegate::fetchBattery() {
    // On every path where no battery is found the other battery fields keep their last values.
    const BatteryReading r = corvella::fetchBattery(services_.powerSources.get());
    metrics.hasBattery = r.hasBattery;
    if (!r.hasBattery) return;
    metrics.batteryPercent = r.percent;
    metrics.batteryCharging = r.charging;
    metrics.batteryFullyCharged = r.fullyCharged;
    metrics.batteryTime = r.time;
}

void AppDelegate::setupBatteryMonitoring() {
    // The controller lives until the process ends, so it is handed over as a plain pointer. Without
    // a change source the 3-second cycle alone keeps the battery current.
    if (!services_.powerSources) return;
    auto source = services_.powerSources->watch([this] { PowerSourceCallback(this); });
    if (!source) return;
    powerSource = std::move(source);
}

void PowerSourceCallback(void* context) {
    if (!context) return;
    auto* controller = static_cast<AppDelegate*>(context);
    // Never refresh from inside the change source itself: the work goes to the main queue.
    controller->onMainQueue([](AppDelegate& app) { app.refreshBattery(); });
}

}  // namespace corvella
