/*
 * Writes a metric state and a list of top apps as one compact JSON object, built by hand with
 * fixed keys in a fixed order. Text passes through an escaper and floating-point readings through
 * a formatter, so neither can break the syntax; the other fields are streamed as they are.
 */
#include "app/MetricsJson.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "sampling/MetricState.h"

namespace corvella {

std::string jsonString(const std::string& text) {
    std::string out = "\"";
    // Unsigned, so UTF-8 bytes from 0x80 up don't turn negative and land under the 0x20 test; they
    // are copied unchanged.
    for (const unsigned char c : text) {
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
std::string number(double v) {
    if (!std::isfinite(v)) return "0";  // JSON has no NaN or infinity
    char buf[64];
    // 17 significant digits let a reader recover the same double, at the price of longer text: 0.1
    // becomes 0.10000000000000001.
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}
const char* boolean(bool b) { return b ? "true" : "false"; }
}  // namespace

std::string metricsJson(const MetricState& a, const std::vector<JsonTopApp>& topApps) {
    std::ostringstream o;
    o << "{\"thermalState\":" << a.thermalState << ",\"memPercent\":" << number(a.memPercent)
      << ",\"memUsed\":" << a.memUsed << ",\"memTotal\":" << a.memTotal << ",\"diskPercent\":" << number(a.diskPercent)
      << ",\"diskTotal\":" << a.diskTotal << ",\"diskFree\":" << a.diskFree << ",\"diskUsed\":" << a.diskUsed
      << ",\"hasBattery\":" << boolean(a.hasBattery) << ",\"batteryPercent\":" << a.batteryPercent
      << ",\"batteryTime\":" << a.batteryTime << ",\"batteryCharging\":" << boolean(a.batteryCharging)
      << ",\"batteryFullyCharged\":" << boolean(a.batteryFullyCharged) << ",\"topApps\":[";
    for (std::size_t i = 0; i < topApps.size(); ++i) {
        // No comma before the first entry; an empty list leaves "topApps":[].
        if (i) o << ',';
        o << "{\"name\":" << jsonString(topApps[i].name) << ",\"pid\":" << topApps[i].pid
          << ",\"cpuPercent\":" << number(topApps[i].cpuPercent) << '}';
    }
    o << "]}";
    return o.str();
}

}  // namespace corvella
