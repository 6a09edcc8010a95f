#pragma once
// The machine's thermal state from the kernel's temperature sensors.
//
// Two kinds of sensor are read, each against its own trip points (all in millidegrees Celsius):
// - thermal zones, <sysfs>/class/thermal/thermal_zoneN: `temp`, and trip points
//   `trip_point_K_type` / `trip_point_K_temp` (kernel Documentation/driver-api/thermal/sysfs-api.rst).
//   A "passive" trip is where the kernel starts throttling: serious. "hot" and "critical" are the
//   last warnings before an emergency shut-down: critical. "active" trips only switch fans and
//   are not judged.
// - hwmon chips, <sysfs>/class/hwmon/hwmonN: `tempK_input` with `tempK_max` (serious),
//   `tempK_crit` and `tempK_emergency` (critical) (kernel Documentation/hwmon/sysfs-interface.rst).
//
// The rule, per sensor at temperature T:
//   C = its lowest critical trip; S = its lowest serious trip, or C − 10 °C when it has none.
//   T ≥ C           → 3 critical
//   T ≥ S           → 2 serious
//   T ≥ S − 10 °C   → 1 fair (close enough to throttling that the machine is working hard)
//   otherwise       → 0 nominal
// A trip at or below 0 °C is taken as unset (drivers report 0 or −273.2 °C for disabled trips); a
// sensor without usable trips, or whose temperature cannot be read, has no say, nor has an hwmon
// sensor whose `tempK_fault` is 1 (the interface's mark of a failed sensor, e.g. an open diode
// reading 255.875 °C). A sensor whose temperature and every trip point are below 1000 reports
// whole degrees, not millidegrees (some vendor kernels' zones: `temp` 61, trips 99 and 127), and
// is read as such. The machine's state is that of its worst sensor; no sensor that can be read
// is kThermalUnknown (−1): a reading nobody took is never shown as "Normal".
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Host.h"

namespace corvella::platform {

enum class TripKind { Serious, Critical };

struct ThermalTrip {
    TripKind kind = TripKind::Serious;
    std::int64_t millidegrees = 0;
};

struct ThermalSensor {
    std::int64_t millidegrees = 0;
    std::vector<ThermalTrip> trips;
    std::string name = {};  // what the user knows it by: a zone's type, a chip's name and input label
};

using ThermalSnapshot = std::vector<ThermalSensor>;

inline constexpr std::int64_t kFairMarginMillidegrees = 10'000;
inline constexpr std::int64_t kDerivedSeriousMarginMillidegrees = 10'000;

// The sensor in millidegrees: as it is, or scaled by 1000 when it reports degrees (see above).
ThermalSensor inMillidegrees(const ThermalSensor& sensor);
// The state 0–3 of one sensor by the rule above.
int judgeSensor(const ThermalSensor& sensor);
// The worst sensor's state; kThermalUnknown for an empty snapshot.
int judgeThermal(const ThermalSnapshot& snapshot);
// The same with the reading that decided it: the worst sensor, the hottest of them on a tie, its
// temperature in degrees (as inMillidegrees reads it) and its name.
ThermalReading judgeThermalReading(const ThermalSnapshot& snapshot);

// A sysfs temperature file: one decimal integer, optionally signed, then a newline.
std::optional<std::int64_t> parseMillidegrees(std::string_view text);

// Where one sensor's temperature is read, and its trip points as read at discovery.
struct SensorSource {
    std::string tempPath;
    std::vector<ThermalTrip> trips;
    std::string faultPath;  // hwmon `tempK_fault` where the chip has one, else empty
    // A zone's `type` ("x86_pkg_temp"); a chip's `name` and the input's `tempK_label`, or the
    // input's own name without a label ("coretemp Package id 0", "nvme temp1"); the folder's
    // name when the chip or zone tells none.
    std::string name = {};
};

// Lists the thermal zones and hwmon temperature inputs under `sysfsRoot` that have at least one
// usable trip point, in name order, reading their trip points once.
std::vector<SensorSource> discoverSensors(const std::string& sysfsRoot);

// Reads the current temperature of each source; a source whose file cannot be read or parsed
// (a zone whose device is off answers ENODATA; a chip unloaded), or whose fault flag is 1, is
// left out.
ThermalSnapshot readSensors(const std::vector<SensorSource>& sources);

// Thermal state of a sysfs tree. Sensor discovery walks two class folders and reads every trip
// file, so it is done on the first reading and then every `kRediscoverEvery` readings (about a
// minute at the watcher's pace), which picks up added or removed sensors and changed trips;
// in between a reading costs one small read per sensor. Thread-safe.
class ThermalReader {
public:
    static constexpr int kRediscoverEvery = 30;

    explicit ThermalReader(std::string sysfsRoot);
    int currentState() { return currentReading().state; }
    ThermalReading currentReading();

private:
    std::string root_;
    std::mutex mutex_;
    std::vector<SensorSource> sources_;
    int readingsSinceDiscovery_ = 0;
    bool discovered_ = false;
};

}  // namespace corvella::platform
