#include "platform/linux/ThermalSensors.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "platform/Host.h"
#include "platform/Log.h"
#include "platform/linux/Files.h"

namespace corvella::platform {

namespace {

// Processors whose sensors tell no limit of their own. Each figure is the maker's throttling
// point, judged as a critical trip (serious 10 °C below it, fair 20 °C below).
constexpr DriverLimit kDriverLimits[] = {
    // AMD Family 17h and later (Ryzen, EPYC, Threadripper): k10temp shows Tctl, Tdie and the
    // dies' Tccd without temp1_max or temp1_crit (the limits Documentation/hwmon/k10temp.rst
    // describes are those of the older families). Tctl is "the processor temperature control
    // value" the platform cools by (same document), and AMD's processor specifications give
    // 95 °C as its "Max. Operating Temperature (Tjmax)" (Ryzen 7000 and most Ryzen 5000 desktop
    // and mobile parts): the processor holds itself at or below it.
    {"k10temp", 95'000},
    // The out-of-tree zenpower driver, loaded in k10temp's place on the same PCI function (its
    // README), reads the same Tctl.
    {"zenpower", 95'000},
    // Intel Core: Documentation/hwmon/coretemp.rst — TjMax, "the maximum junction temperature
    // of processor … At this temperature, protection mechanism will perform actions to forcibly
    // cool down the processor"; 100 °C on nearly every model of the document's table and the
    // driver's own choice when the processor does not tell it. coretemp shows it as tempX_crit,
    // so the row matters only for a chip that lost it.
    {"coretemp", 100'000},
    // The same package sensor as a thermal zone (drivers/thermal/intel/x86_pkg_temp_thermal.c):
    // its trips are thermald's or firmware's and often unset (0); the package's TjMax as above.
    {"x86_pkg_temp", 100'000},
};

std::optional<std::int64_t> driverLimit(std::string_view driver) {
    for (const DriverLimit& row : kDriverLimits) {
        if (row.driver == driver) return row.criticalMillidegrees;
    }
    return std::nullopt;
}

bool hasUsableTrip(const std::vector<ThermalTrip>& trips) {
    return std::any_of(trips.begin(), trips.end(), [](const ThermalTrip& t) { return usableTrip(t); });
}

// The sensor's own trips, or its driver's limit when none of them is usable.
void addDriverLimit(std::vector<ThermalTrip>& trips, std::string_view driver) {
    if (hasUsableTrip(trips)) return;
    if (const auto limit = driverLimit(driver)) trips.push_back(ThermalTrip{TripKind::Critical, *limit});
}

std::optional<std::int64_t> lowestTrip(const ThermalSensor& sensor, TripKind kind) {
    std::optional<std::int64_t> lowest;
    for (const auto& trip : sensor.trips) {
        if (trip.kind != kind || !usableTrip(trip)) continue;
        if (!lowest || trip.millidegrees < *lowest) lowest = trip.millidegrees;
    }
    return lowest;
}

// The entries of `dir` whose names start with `prefix`, sorted; empty when it cannot be listed.
std::vector<std::string> listEntries(const std::string& dir, std::string_view prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec);
    if (ec) return names;
    // The error_code forms report a failed listing without throwing; an error midway ends the walk
    // and keeps the names found so far.
    for (const auto end = std::filesystem::directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (name.starts_with(prefix)) names.push_back(std::move(name));
    }
    // Directory order is unspecified, and judgeThermalReading keeps the earlier sensor on an exact
    // tie, so sorting makes that choice repeatable. The order is textual: "thermal_zone10" comes
    // before "thermal_zone2".
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::int64_t> readMillidegrees(const std::string& path) {
    const auto text = readTextFile(path, 64);
    if (!text) return std::nullopt;
    return parseMillidegrees(*text);
}

// The first line of a small text file without its line end; empty when unreadable.
std::string firstLine(const std::string& path) {
    const auto text = readTextFile(path, 256);
    if (!text) return {};
    std::string line = text->substr(0, text->find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    return line;
}

// "trip_point_12_type" → "12", for names of the form <prefix><digits><suffix>; else empty.
std::string_view indexBetween(std::string_view name, std::string_view prefix, std::string_view suffix) {
    // The length check rejects a name with nothing between prefix and suffix, such as
    // "temp_input", and keeps the unsigned subtraction below from wrapping where the two overlap.
    // The result is a view into `name`, so the caller's string must outlive it.
    if (!name.starts_with(prefix) || !name.ends_with(suffix) || name.size() <= prefix.size() + suffix.size()) {
        return {};
    }
    const std::string_view index = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    return std::all_of(index.begin(), index.end(), [](char c) { return c >= '0' && c <= '9'; }) ? index
                                                                                                : std::string_view{};
}

void discoverZones(const std::string& classDir, std::vector<SensorSource>& out) {
    for (const auto& zone : listEntries(classDir, "thermal_zone")) {
        const std::string dir = classDir + "/" + zone;
        const std::string type = firstLine(dir + "/type");
        const std::optional<SensorRole> role = zoneRole(type);
        if (!role) continue;  // a zone of something else (a drive, Wi-Fi, the chipset, a battery)
        SensorSource source{dir + "/temp", {}, {}, type, *role};
        for (const auto& entry : listEntries(dir, "trip_point_")) {
            const std::string_view index = indexBetween(entry, "trip_point_", "_type");
            if (index.empty()) continue;
            const auto type = readTextFile(dir + "/" + entry, 64);
            if (!type) continue;
            std::string_view kind = *type;
            while (!kind.empty() && (kind.back() == '\n' || kind.back() == ' ')) kind.remove_suffix(1);
            std::optional<TripKind> tripKind;
            if (kind == "passive") tripKind = TripKind::Serious;
            if (kind == "hot" || kind == "critical") tripKind = TripKind::Critical;
            if (!tripKind) continue;
            const auto temp = readMillidegrees(dir + "/trip_point_" + std::string(index) + "_temp");
            if (temp) source.trips.push_back(ThermalTrip{*tripKind, *temp});
        }
        addDriverLimit(source.trips, type);
        out.push_back(std::move(source));
    }
}

// True when the chip in `chipDir` belongs to a device the kernel has suspended. The device is
// found by resolving the chip's `device` link (which opens nothing), and only the device's
// power/runtime_status is read: the runtime-PM core answers it without waking the device
// (Documentation/ABI/testing/sysfs-devices-power).
bool deviceSuspended(const std::string& chipDir) {
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(chipDir + "/device", ec);
    if (ec) return false;  // no device link: a virtual chip, nothing to wake
    return firstLine(device.string() + "/power/runtime_status") == "suspended";
}

// The chip drivers that measure the processor itself, and the role of each of their inputs by its
// label; nullopt for an input of no use (k10temp's per-die Tccd, zenpower's currents).
bool processorChip(std::string_view chip) { return chip == "coretemp" || chip == "k10temp" || chip == "zenpower"; }

struct ChipInput {
    std::string index;
    std::string label;
};

// The inputs of a processor chip to judge, with their roles: coretemp's package inputs (its cores
// only as a second choice), k10temp's and zenpower's Tctl, else Tdie, else an unlabelled temp1
// (k10temp before Linux 4.16 had no labels; its temp1 is Tctl).
std::vector<std::pair<ChipInput, SensorRole>> chosenInputs(std::string_view chip,
                                                           const std::vector<ChipInput>& inputs) {
    std::vector<std::pair<ChipInput, SensorRole>> chosen;
    if (chip == "coretemp") {
        for (const auto& in : inputs) {
            const bool package = in.label.starts_with("Package id") || in.label.starts_with("Physical id");
            chosen.emplace_back(in, package ? SensorRole::Package : SensorRole::Processor);
        }
        return chosen;
    }
    for (const char* wanted : {"Tctl", "Tdie"}) {
        for (const auto& in : inputs) {
            if (in.label == wanted) chosen.emplace_back(in, SensorRole::Package);
        }
        if (!chosen.empty()) return chosen;
    }
    for (const auto& in : inputs) {
        if (in.label.empty() && in.index == "1") chosen.emplace_back(in, SensorRole::Package);
    }
    return chosen;
}

void discoverHwmon(const std::string& classDir, std::vector<SensorSource>& out) {
    static constexpr std::pair<std::string_view, TripKind> kLimits[] = {
        {"_max", TripKind::Serious}, {"_crit", TripKind::Critical}, {"_emergency", TripKind::Critical}};
    for (const auto& chip : listEntries(classDir, "hwmon")) {
        const std::string dir = classDir + "/" + chip;
        if (deviceSuspended(dir)) {
            CORV_LOG(thermal) << dir.c_str() << "belongs to a suspended device; not read, so that it sleeps on";
            continue;
        }
        const std::string chipName = firstLine(dir + "/name");
        if (!processorChip(chipName)) continue;
        std::vector<ChipInput> inputs;
        for (const auto& entry : listEntries(dir, "temp")) {
            const std::string_view index = indexBetween(entry, "temp", "_input");
            if (index.empty()) continue;
            inputs.push_back(ChipInput{std::string(index), firstLine(dir + "/temp" + std::string(index) + "_label")});
        }
        for (const auto& [input, role] : chosenInputs(chipName, inputs)) {
            const std::string base = dir + "/temp" + input.index;
            SensorSource source{base + "_input",
                                {},
                                {},
                                chipName + " " + (input.label.empty() ? "temp" + input.index : input.label),
                                role};
            // tempN_fault = 1 marks a failed sensor (an open or shorted diode) whose input is
            // meaningless; it is checked on every reading, since a fault can come and go.
            if (const auto fault = readTextFile(base + "_fault", 64)) {
                source.faultPath = base + "_fault";
                if (parseMillidegrees(*fault) == 1)
                    CORV_LOG(thermal) << source.tempPath.c_str() << "reports a fault; skipped";
            }
            for (const auto& [suffix, kind] : kLimits) {
                if (const auto temp = readMillidegrees(base + std::string(suffix))) {
                    source.trips.push_back(ThermalTrip{kind, *temp});
                }
            }
            addDriverLimit(source.trips, chipName);
            out.push_back(std::move(source));
        }
    }
}

}  // namespace

std::span<const DriverLimit> driverLimits() { return kDriverLimits; }

bool usableTrip(const ThermalTrip& trip) {
    return trip.millidegrees > 0 && trip.millidegrees <= kHighestTripMillidegrees;
}

std::optional<SensorRole> zoneRole(std::string_view type) {
    // Intel: the package sensor through the x86_pkg_temp driver, and DPTF's processor participant
    // (TCPU on recent firmware, B0D4 — PCI bus 0 device 4, the processor's thermal device — on
    // older).
    if (type == "x86_pkg_temp" || type == "TCPU" || type == "B0D4") return SensorRole::Processor;
    if (type == "acpitz") return SensorRole::Firmware;
    // Systems on a chip name their zones after the device-tree node: "cpu-thermal" (Raspberry Pi,
    // Amlogic, Exynos), "cpu_thermal", "cpu0-thermal" … "cpu-big0-thermal" (Allwinner, MediaTek),
    // "cpuss-0-thermal" (Qualcomm), "soc-thermal" / "soc_thermal" (Rockchip, and Intel Atom's
    // "soc_dts0"), "bigcore0-thermal", "littlecore-thermal" (RK3588), "mtktscpu" (MediaTek).
    // The SoC's other zones — "gpu-thermal", "ddr-thermal", "npu-thermal", "battery" — are not
    // the processor.
    for (const std::string_view prefix : {"cpu", "soc", "bigcore", "littlecore", "mtktscpu"}) {
        if (type.starts_with(prefix)) return SensorRole::Package;
    }
    return std::nullopt;
}

ThermalSensor inMillidegrees(const ThermalSensor& sensor) {
    constexpr std::int64_t kDegreesBelow = 1000;
    // One value of 1000 or more, temperature or trip, shows the sensor already uses millidegrees:
    // 800 with a trip at 95000 stays 0.8 °C, while 45 with a trip at 90 becomes 45000 and 90000.
    if (sensor.trips.empty() || sensor.millidegrees >= kDegreesBelow) return sensor;
    for (const auto& trip : sensor.trips) {
        if (trip.millidegrees >= kDegreesBelow) return sensor;
    }
    ThermalSensor scaled = sensor;
    scaled.millidegrees *= 1000;
    for (auto& trip : scaled.trips) trip.millidegrees *= 1000;
    return scaled;
}

int judgeSensor(const ThermalSensor& reported) {
    const ThermalSensor sensor = inMillidegrees(reported);
    const auto critical = lowestTrip(sensor, TripKind::Critical);
    auto serious = lowestTrip(sensor, TripKind::Serious);
    if (!serious && critical) serious = *critical - kDerivedSeriousMarginMillidegrees;
    if (!serious) return kThermalUnknown;  // no usable trips: nothing to judge against

    const std::int64_t t = sensor.millidegrees;
    if (critical && t >= *critical) return kThermalCritical;
    if (t >= *serious) return kThermalSerious;
    if (t >= *serious - kFairMarginMillidegrees) return kThermalFair;
    return kThermalNominal;
}

int judgeThermal(const ThermalSnapshot& snapshot) { return judgeThermalReading(snapshot).state; }

ThermalReading judgeThermalReading(const ThermalSnapshot& snapshot) {
    ThermalReading reading;
    if (snapshot.empty()) return reading;
    // Only the best kind of sensor present is judged: the package over its cores, the processor
    // over the firmware's zone.
    const SensorRole best =
        std::min_element(snapshot.begin(), snapshot.end(), [](const ThermalSensor& a, const ThermalSensor& b) {
            return a.role < b.role;
        })->role;
    std::optional<std::int64_t> deciding;  // the judged sensor that decides
    std::optional<std::int64_t> hottest;   // else the hottest of them, for its temperature alone
    std::string hottestName;
    for (const auto& reported : snapshot) {
        if (reported.role != best) continue;
        const ThermalSensor sensor = inMillidegrees(reported);
        const std::int64_t t = sensor.millidegrees;
        const int state = judgeSensor(reported);
        if (state == kThermalUnknown) {
            // Nothing to judge against: its temperature is known, its state is not.
            if (!hottest || t > *hottest) hottest = t, hottestName = reported.name;
            continue;
        }
        if (!deciding || state > reading.state || (state == reading.state && t > *deciding)) {
            reading.state = state;
            deciding = t;
            reading.sensor = reported.name;
        }
    }
    if (!deciding) {
        reading.state = kThermalUnknown;  // read, but nothing to judge against: not "Normal"
        // A processor sensor's degrees are still the processor's. A firmware zone without a trip
        // is no measure of anything known: desktop boards fill it with a constant (16.8 or
        // 27.8 °C), so it tells no temperature either.
        if (best == SensorRole::Firmware) return ThermalReading{};
        reading.sensor = hottestName;
        deciding = hottest;
    }
    if (deciding) reading.celsius = static_cast<double>(*deciding) / 1000.0;
    return reading;
}

std::optional<std::int64_t> parseMillidegrees(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
    // std::from_chars accepts a minus sign but not a plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "61.5" is rejected, not read as 61.
    if (ec != std::errc{} || text.empty() || end != text.data() + text.size()) return std::nullopt;
    // Trips are compared with margins subtracted; keep far from the type's ends.
    constexpr std::int64_t kBound = std::int64_t{1} << 60;
    if (value > kBound || value < -kBound) return std::nullopt;
    return value;
}

std::vector<SensorSource> discoverSensors(const std::string& sysfsRoot) {
    std::vector<SensorSource> sources;
    discoverZones(sysfsRoot + "/class/thermal", sources);
    discoverHwmon(sysfsRoot + "/class/hwmon", sources);
    // Only the best kind of sensor that answers now is kept (the judgement looks at no other), so a
    // many-core machine's coretemp core inputs are not read every 2 s beside its package inputs.
    std::optional<SensorRole> best;
    for (const auto& source : sources) {
        if ((!best || source.role < *best) && readMillidegrees(source.tempPath)) best = source.role;
    }
    if (best) std::erase_if(sources, [&](const SensorSource& source) { return source.role != *best; });
    if (sources.empty()) CORV_LOG(thermal) << "no processor temperature sensor under" << sysfsRoot.c_str();
    return sources;
}

ThermalSnapshot readSensors(const std::vector<SensorSource>& sources) {
    ThermalSnapshot snapshot;
    snapshot.reserve(sources.size());
    for (const auto& source : sources) {
        if (!source.faultPath.empty() && readMillidegrees(source.faultPath) == 1) continue;  // failed: no say
        if (const auto temp = readMillidegrees(source.tempPath)) {
            snapshot.push_back(ThermalSensor{*temp, source.trips, source.name, source.role});
        }
    }
    return snapshot;
}

ThermalReader::ThermalReader(std::string sysfsRoot) : root_(std::move(sysfsRoot)) {}

ThermalReading ThermalReader::currentReading() {
    // Held through discovery and reading, so no other caller can replace `sources_` while it is
    // being walked; concurrent callers wait for the file reads.
    std::lock_guard lock(mutex_);
    // With kRediscoverEvery at 30, discovery runs on calls 1, 31, 61 and so on. An empty result is
    // kept just as long, so a sensor that appears later is noticed only at the next discovery.
    if (!discovered_ || readingsSinceDiscovery_ >= kRediscoverEvery) {
        sources_ = discoverSensors(root_);
        discovered_ = true;
        readingsSinceDiscovery_ = 0;
    }
    ++readingsSinceDiscovery_;
    return judgeThermalReading(readSensors(sources_));
}

}  // namespace corvella::platform
