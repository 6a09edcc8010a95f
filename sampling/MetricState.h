#pragma once
// The readings the program shows, as one value: the controller keeps the current one and draws
// the dashboard's cards from it; the title, the panel and the JSON output get snapshots of it
// (ReadingSnapshot::of).
#include <cstdint>
#include <optional>
#include <string>

#include "sampling/ReadingModel.h"

namespace corvella {

struct MetricState {
    int thermalState = 0;  // 0 nominal … 3 critical; anything else (−1: no sensor) is shown as unknown
    double memPercent = 0;
    std::uint64_t memUsed = 0;
    std::uint64_t memTotal = 0;
    double diskPercent = 0;
    std::uint64_t diskTotal = 0;
    std::uint64_t diskFree = 0;
    std::uint64_t diskUsed = 0;
    std::int64_t batteryPercent = 0;
    std::int64_t batteryTime = -1;  // minutes; −1 no estimate
    bool batteryCharging = false;
    bool batteryFullyCharged = false;
    bool hasBattery = false;
    // The temperature that decided the thermal state, in degrees Celsius, and its sensor's name;
    // absent without a readable sensor. Not drawn on the strip or the cards.
    std::optional<double> cpuTemperature;
    std::optional<std::string> thermalSensor;
    // Whether the last memory and disk readings succeeded; a failed one keeps the zeros above for
    // the title and the cards, and is left out of the metrics export.
    bool memoryRead = false;
    bool diskRead = false;
    // Processor load, network throughput and every other reading shown by its row alone: rates
    // over the last cycle, absent until two readings exist or when they cannot be read.
    GaugeValues gauges;

    bool operator==(const MetricState&) const = default;
};

}  // namespace corvella
