/*
 * Finds temperature sensors in a sysfs tree, reads them and grades how hot the machine is.
 * ThermalReader::currentReading drives the work: discoverSensors collects paths and trip points
 * from both class folders, readSensors pairs those stored trips with fresh temperatures, and
 * judgeThermalReading picks the sensor that decides. Trips are read only at discovery, so a
 * changed trip counts from the next rediscovery. Numbers travel as the files give them; whole
 * degrees are scaled only at judging. A file that cannot be read or parsed drops its trip or
 * sensor instead of yielding a made-up value.
 */
#include "platform/linux/ThermalSensors.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "platform/Host.h"
#include "platform/Log.h"
#include "platform/linux/Files.h"

namespace corvella::platform {

namespace {

// Trips at or below zero are passed over, so 0 and 95000 give 95000; if the 0 counted, nearly
// every temperature would be past it. nullopt means no usable trip of this kind.
std::optional<std::int64_t> lowestTrip(const ThermalSensor& sensor, TripKind kind) {
    std::optional<std::int64_t> lowest;
    for (const auto& trip : sensor.trips) {
        if (trip.kind != kind || trip.millidegrees <= 0) continue;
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
        std::string type = firstLine(dir + "/type");
        SensorSource source{dir + "/temp", {}, {}, type.empty() ? zone : type};
        for (const auto& entry : listEntries(dir, "trip_point_")) {
            const std::string_view index = indexBetween(entry, "trip_point_", "_type");
            if (index.empty()) continue;
            const auto type = readTextFile(dir + "/" + entry, 64);
            if (!type) continue;
            std::string_view kind = *type;
            while (!kind.empty() && (kind.back() == '\n' || kind.back() == ' ')) kind.remove_suffix(1);
            // Stays empty for other types, "active" among them, and the trip is then dropped. The
            // comparison is exact, which is why the line end was trimmed first.
            std::optional<TripKind> tripKind;
            if (kind == "passive") tripKind = TripKind::Serious;
            if (kind == "hot" || kind == "critical") tripKind = TripKind::Critical;
            if (!tripKind) continue;
            const auto temp = readMillidegrees(dir + "/trip_point_" + std::string(index) + "_temp");
            if (temp) source.trips.push_back(ThermalTrip{*tripKind, *temp});
        }
        // A trip of 0 or less still lets the zone in here; lowestTrip ignores it later, so a zone
        // with only such trips is read but has no say.
        if (!source.trips.empty()) out.push_back(std::move(source));
    }
}

void discoverHwmon(const std::string& classDir, std::vector<SensorSource>& out) {
    // `_crit` and `_emergency` are both critical, and lowestTrip later takes the lower: with
    // 100000 and 105000 the state is critical from 100000.
    static constexpr std::pair<std::string_view, TripKind> kLimits[] = {
        {"_max", TripKind::Serious}, {"_crit", TripKind::Critical}, {"_emergency", TripKind::Critical}};
    for (const auto& chip : listEntries(classDir, "hwmon")) {
        const std::string dir = classDir + "/" + chip;
        std::string chipName = firstLine(dir + "/name");
        if (chipName.empty()) chipName = chip;
        for (const auto& entry : listEntries(dir, "temp")) {
            // "temp1_max" and "temp1_label" share the prefix, but only the `_input` name yields an
            // index, so each sensor is added once.
            const std::string_view index = indexBetween(entry, "temp", "_input");
            if (index.empty()) continue;
            const std::string base = dir + "/temp" + std::string(index);
            std::string label = firstLine(base + "_label");
            SensorSource source{base + "_input", {}, {},
                                chipName + " " + (label.empty() ? "temp" + std::string(index) : label)};
            // tempN_fault = 1 marks a failed sensor (an open or shorted diode) whose input is
            // meaningless; it is checked on every reading, since a fault can come and go.
            if (const auto fault = readTextFile(base + "_fault", 64)) {
                // Set whatever the flag reads now. A sensor that is faulty at discovery stays
                // listed and returns to the snapshot once its flag clears.
                source.faultPath = base + "_fault";
                if (parseMillidegrees(*fault) == 1) CORV_LOG(thermal) << source.tempPath.c_str() << "reports a fault; skipped";
            }
            for (const auto& [suffix, kind] : kLimits) {
                if (const auto temp = readMillidegrees(base + std::string(suffix))) {
                    source.trips.push_back(ThermalTrip{kind, *temp});
                }
            }
            if (!source.trips.empty()) out.push_back(std::move(source));
        }
    }
}

}  // namespace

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
    // With only a critical trip at 100000, serious starts at 90000 and fair at 80000, so a reading
    // of 85000 is fair.
    if (!serious && critical) serious = *critical - kDerivedSeriousMarginMillidegrees;
    if (!serious) return kThermalNominal;  // no trips: nothing to judge against

    const std::int64_t t = sensor.millidegrees;
    // Tested first so that a serious trip set above the critical one cannot hide it: 101000 is
    // critical with critical at 100000 and serious at 105000.
    if (critical && t >= *critical) return kThermalCritical;
    if (t >= *serious) return kThermalSerious;
    if (t >= *serious - kFairMarginMillidegrees) return kThermalFair;
    return kThermalNominal;
}

int judgeThermal(const ThermalSnapshot& snapshot) { return judgeThermalReading(snapshot).state; }

ThermalReading judgeThermalReading(const ThermalSnapshot& snapshot) {
    ThermalReading reading;
    if (snapshot.empty()) return reading;
    // Also marks whether any sensor with a usable trip has been seen, which tells "nothing to
    // judge against" from a judged result.
    std::optional<std::int64_t> deciding;
    for (const auto& reported : snapshot) {
        const ThermalSensor sensor = inMillidegrees(reported);
        // A sensor without a usable trip point has no say (a disabled zone's trips read −273 °C),
        // so neither does its temperature.
        if (!lowestTrip(sensor, TripKind::Serious) && !lowestTrip(sensor, TripKind::Critical)) continue;
        // Takes the sensor as reported, since judgeSensor does its own scaling.
        const int state = judgeSensor(reported);
        const std::int64_t t = sensor.millidegrees;
        // State outranks temperature: 70000 at its serious trip of 70000 beats 85000 with a
        // serious trip at 105000, which is nominal. Heat only breaks ties between equal states.
        if (!deciding || state > reading.state || (state == reading.state && t > *deciding)) {
            reading.state = state;
            deciding = t;
            reading.sensor = reported.name;
        }
    }
    if (!deciding) {
        reading.state = kThermalNominal;  // read, but nothing to judge against
        return reading;
    }
    reading.celsius = static_cast<double>(*deciding) / 1000.0;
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
    if (sources.empty()) CORV_LOG(thermal) << "no temperature sensor with trip points under" << sysfsRoot.c_str();
    return sources;
}

ThermalSnapshot readSensors(const std::vector<SensorSource>& sources) {
    ThermalSnapshot snapshot;
    snapshot.reserve(sources.size());
    for (const auto& source : sources) {
        // An unreadable flag gives nullopt, which does not equal 1, so the temperature is still
        // read.
        if (!source.faultPath.empty() && readMillidegrees(source.faultPath) == 1) continue;  // failed: no say
        if (const auto temp = readMillidegrees(source.tempPath)) {
            snapshot.push_back(ThermalSensor{*temp, source.trips, source.name});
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
