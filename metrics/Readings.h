#pragma once
// One cycle's readings as they are exported to Prometheus: plain values, each absent when its
// reading failed or does not apply, so that an exporter never turns a failure into a made-up 0.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvella::metrics {

// A series of its own for a reading's value (a gauge's channel with a metric name): there, with
// its help text, in every cycle's readings, its value absent when it was not read.
struct Series {
    std::string name;  // with its unit: "corvella_swap_used_bytes"
    std::string help;
    std::optional<double> value;
};

// One busy application and its processor share.
struct AppLoad {
    std::string name;       // as the user sees it; any bytes (made valid UTF-8 on export)
    std::string desktopId;  // the desktop file id, empty when it has none
    double cpuRatio = 0;    // of one core: 1.0 is one core fully busy
};

struct Readings {
    int thermalState = -1;  // −1 no sensor, 0 nominal … 3 critical
    std::optional<double> cpuTemperatureCelsius;
    std::string thermalSensor;  // the sensor that decided the state, with the temperature
    std::optional<std::uint64_t> memoryUsedBytes;
    std::optional<std::uint64_t> memoryTotalBytes;
    std::optional<std::uint64_t> diskUsedBytes;
    std::optional<std::uint64_t> diskTotalBytes;
    std::optional<double> batteryChargeRatio;  // 0–1; absent without a battery
    std::optional<double> batteryTimeToEmptySeconds;
    std::optional<double> batteryTimeToFullSeconds;
    std::optional<bool> batteryCharging;
    std::vector<Series> series;                       // names unique, in the order they are exported
    std::vector<AppLoad> apps;                        // in any order, any number: the busiest are chosen on export
    std::optional<double> keepAwakeRemainingSeconds;  // absent while keep-awake is off
    std::string version;
};

}  // namespace corvella::metrics
