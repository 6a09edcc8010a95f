#pragma once
// The processor's thermal state from the kernel's temperature sensors.
//
// Which sensors: the processor's own, chosen by what they are, never by how hot they read; a
// graphics card, a drive, a Wi-Fi card, a battery or the board has no say. In order of preference
// (the best kind present is the one judged; see SensorRole):
// - the package as a whole: hwmon `coretemp` "Package id N", `k10temp` / `zenpower` "Tctl" (else
//   "Tdie"), and a system-on-chip's processor zones (`cpu-thermal`, `cpu_thermal`, `soc_thermal`,
//   `cpu0-thermal`, `bigcore0-thermal` …);
// - the processor in parts or through another driver: `coretemp` "Core N" where no package input
//   exists, the `x86_pkg_temp` zone, Intel's DPTF processor zones `TCPU` and `B0D4`;
// - the firmware's ACPI zone `acpitz`, a stand-in somewhere on the board, only when nothing above
//   exists.
// The hwmon copies the thermal core makes of zones (`acpitz`, `cpu_thermal`) are not read: their
// zones are, with all their trips.
// An hwmon chip of a device the kernel has put to sleep (its `power/runtime_status` is
// "suspended", a discrete graphics card most often) is passed over without opening any of its
// files: reading its sensors would wake it. Which device a chip belongs to is found by resolving
// its `device` link, not by reading it.
//
// Against what, all in millidegrees Celsius:
// - thermal zones, <sysfs>/class/thermal/thermal_zoneN: `temp`, and trip points
//   `trip_point_K_type` / `trip_point_K_temp` (kernel Documentation/driver-api/thermal/sysfs-api.rst).
//   A "passive" trip is where the kernel starts throttling: serious. "hot" and "critical" are the
//   last warnings before an emergency shut-down: critical. "active" trips only switch fans and
//   are not judged.
// - hwmon chips, <sysfs>/class/hwmon/hwmonN: `tempK_input` with `tempK_max` (serious),
//   `tempK_crit` and `tempK_emergency` (critical) (kernel Documentation/hwmon/sysfs-interface.rst).
// - a processor sensor with none of these: the limit its maker documents (driverLimits()).
//
// The rule, per sensor at temperature T:
//   C = its lowest critical trip; S = its lowest serious trip, or C − 10 °C when it has none.
//   T ≥ C           → 3 critical
//   T ≥ S           → 2 serious
//   T ≥ S − 10 °C   → 1 fair (close enough to throttling that the machine is working hard)
//   otherwise       → 0 nominal
// A trip at or below 0 °C, or above 150 °C, is no trip (drivers report 0 or −273.2 °C for disabled
// trips, and some firmware 255 °C); an hwmon sensor whose `tempK_fault` is 1 (the interface's mark
// of a failed sensor, e.g. an open diode reading 255.875 °C) has no say. A sensor whose
// temperature and every trip point are below 1000 reports whole degrees, not millidegrees (some
// vendor kernels' zones: `temp` 61, trips 99 and 127), and is read as such. The state is that of
// the worst sensor of the kind judged, the temperature shown the one of the sensor that decided
// it. A state nobody could judge (no processor sensor, or none with anything to judge against) is
// kThermalUnknown (−1), never "Normal"; a processor sensor's temperature is still given, an ACPI
// zone's without trips is not (boards without a real one report a constant).
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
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

// What a sensor measures, best first: only sensors of the best role present are judged.
enum class SensorRole {
    Package = 0,    // the whole processor package or die
    Processor = 1,  // the processor in parts (cores), or through a second driver (x86_pkg_temp)
    Firmware = 2,   // the ACPI thermal zone: wherever the board maker put it
};

struct ThermalSensor {
    std::int64_t millidegrees = 0;
    std::vector<ThermalTrip> trips;
    std::string name = {};  // what the user knows it by: a zone's type, a chip's name and input label
    SensorRole role = SensorRole::Package;
};

// A processor's limit where its sensor tells none: the temperature at which the maker's design
// throttles it, taken as a critical trip. One row per hwmon driver or zone type.
struct DriverLimit {
    std::string_view driver;
    std::int64_t criticalMillidegrees = 0;
};
// The table, its sources beside each row (ThermalSensors.cpp).
std::span<const DriverLimit> driverLimits();

// The highest a real trip point can be; above it a trip is taken as unset.
inline constexpr std::int64_t kHighestTripMillidegrees = 150'000;
// A trip point that means something: above 0 °C and at most kHighestTripMillidegrees.
bool usableTrip(const ThermalTrip& trip);

using ThermalSnapshot = std::vector<ThermalSensor>;

inline constexpr std::int64_t kFairMarginMillidegrees = 10'000;
inline constexpr std::int64_t kDerivedSeriousMarginMillidegrees = 10'000;

// The sensor in millidegrees: as it is, or scaled by 1000 when it reports degrees (see above).
ThermalSensor inMillidegrees(const ThermalSensor& sensor);
// The state 0–3 of one sensor by the rule above; kThermalUnknown when it has no usable trip.
int judgeSensor(const ThermalSensor& sensor);
// The state of the sensors of the best role present: their worst; kThermalUnknown for an empty
// snapshot or when none of them can be judged.
int judgeThermal(const ThermalSnapshot& snapshot);
// The same with the reading that decided it: the worst sensor, the hottest of them on a tie, its
// temperature in degrees (as inMillidegrees reads it) and its name; when none can be judged, the
// hottest sensor of that role still gives its temperature and name.
ThermalReading judgeThermalReading(const ThermalSnapshot& snapshot);

// A sysfs temperature file: one decimal integer, optionally signed, then a newline.
std::optional<std::int64_t> parseMillidegrees(std::string_view text);

// Where one sensor's temperature is read, and its trip points as read at discovery.
struct SensorSource {
    std::string tempPath;
    std::vector<ThermalTrip> trips;
    std::string faultPath;  // hwmon `tempK_fault` where the chip has one, else empty
    // A zone's `type` ("x86_pkg_temp"); a chip's `name` and the input's `tempK_label`, or the
    // input's own name without a label ("coretemp Package id 0", "k10temp temp1").
    std::string name = {};
    SensorRole role = SensorRole::Package;
};

// What a thermal zone of this `type` measures; nullopt for anything but the processor.
std::optional<SensorRole> zoneRole(std::string_view type);

// Lists the processor's thermal zones and hwmon temperature inputs under `sysfsRoot`, in name
// order, reading their trip points once; a sensor without usable trips gets its driver's limit
// from driverLimits() where the table has one. Of the sensors whose temperature reads now, only
// those of the best role are listed (all of the best role present when none reads).
std::vector<SensorSource> discoverSensors(const std::string& sysfsRoot);

// Reads the current temperature of each source; a source whose file cannot be read or parsed
// (a zone whose device is off answers ENODATA; a chip unloaded), or whose fault flag is 1, is
// left out.
ThermalSnapshot readSensors(const std::vector<SensorSource>& sources);

// Thermal state of a sysfs tree. Sensor discovery walks two class folders, reads each zone's
// `type` and each awake chip's `name`, and the trip files of the processor's sensors, so it is
// done on the first reading and then every `kRediscoverEvery` readings (about a minute at the
// watcher's pace), which picks up added or removed sensors, changed trips and devices that went
// to sleep or woke; in between a reading costs one small read per processor sensor. Thread-safe.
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
