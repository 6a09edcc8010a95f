#include "app/present/MetricsJson.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "platform/Host.h"
#include "platform/Utf8.h"
#include "sampling/ReadingModel.h"

namespace corvella {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // JSON text is UTF-8 (RFC 8259 §8.1): bytes that are not become U+FFFD.
    for (const unsigned char c : platform::validUtf8(text)) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

namespace {
// The shortest form that reads back as the same double, with a point whatever the locale.
std::string number(double v) {
    if (!std::isfinite(v)) return "0";  // JSON has no NaN or infinity
    char buf[64];
    // to_chars writes no terminating null, so the string has to be cut at end.
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}
const char* boolean(bool b) { return b ? "true" : "false"; }
// A reading not taken is null, never 0.
std::string orNull(const std::optional<double>& v) { return v ? number(*v) : "null"; }
}  // namespace

std::string metricsJson(const ReadingSnapshot& a, const std::vector<JsonTopApp>& topApps) {
    // A reading not taken is written as the document always wrote one: zeros, the thermal state
    // unknown, hasBattery false. Its readers know these keys, so they stay.
    const ThermalValue thermal = a.thermal.value_or(ThermalValue{platform::kThermalUnknown, {}, {}});
    const ShareValue memory = a.memory.value_or(ShareValue{});
    const DiskValue disk = a.disk.value_or(DiskValue{});
    const BatteryValue battery = a.battery.value_or(BatteryValue{});
    std::ostringstream o;
    o << "{\"thermalState\":" << thermal.state << ",\"memPercent\":" << number(memory.percent)
      << ",\"memUsed\":" << memory.usedBytes << ",\"memTotal\":" << memory.totalBytes
      << ",\"diskPercent\":" << number(disk.percent) << ",\"diskTotal\":" << disk.totalBytes
      << ",\"diskFree\":" << disk.freeBytes << ",\"diskUsed\":" << disk.usedBytes
      << ",\"hasBattery\":" << boolean(a.battery.has_value()) << ",\"batteryPercent\":" << battery.percent
      << ",\"batteryTime\":" << battery.minutes.value_or(-1) << ",\"batteryCharging\":" << boolean(battery.charging)
      << ",\"batteryFullyCharged\":" << boolean(battery.fullyCharged)
      << ",\"cpuTemperature\":" << (thermal.celsius ? number(*thermal.celsius) : "null")
      << ",\"thermalSensor\":" << (thermal.sensor ? jsonString(*thermal.sensor) : "null");
    // Each gauge's channels under their keys, in table order.
    for (const ReadingDescriptor& d : readingDescriptors()) {
        if (!isGauge(d)) continue;
        const std::vector<double>* values = a.gauges.find(d.id);
        for (std::size_t i = 0; i < d.channels.size(); ++i) {
            o << ",\"" << d.channels[i].jsonKey
              << "\":" << orNull(values && i < values->size() ? std::optional<double>((*values)[i]) : std::nullopt);
        }
    }
    o << ",\"topApps\":[";
    for (std::size_t i = 0; i < topApps.size(); ++i) {
        if (i) o << ',';
        o << "{\"name\":" << jsonString(topApps[i].name) << ",\"pid\":" << topApps[i].pid
          << ",\"cpuPercent\":" << number(topApps[i].cpuPercent) << '}';
    }
    o << "]}";
    return o.str();
}

}  // namespace corvella
