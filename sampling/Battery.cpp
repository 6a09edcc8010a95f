// Battery readings. (Placeholder until power sources land: no battery is ever found.)
#include "app/Corvella.h"

namespace corvella {

void AppDelegate::fetchBattery() { hasBattery = false; }

void AppDelegate::setupBatteryMonitoring() {}

void PowerSourceCallback(void* context) {
    auto* controller = static_cast<AppDelegate*>(context);
    controller->services().dispatch->async([controller] { controller->refreshBattery(); });
}

std::string formatTime(std::int64_t minutes) {
    return std::to_string(minutes / 60) + "h" + std::to_string(minutes % 60);
}

}  // namespace corvella
