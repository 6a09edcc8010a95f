/*
 * Turns one cycle's readings into gauges of the Prometheus client library and writes collected
 * families out as text. update() sets, adds or removes series in the registry; collect() takes a
 * snapshot, which prometheusText() or openMetricsText() then formats. The registry owns the
 * families and they own their gauges, so the slots and the application map hold plain pointers
 * that have to be dropped when a series is removed. acceptsOpenMetrics() stands apart from this
 * state: it picks the format from a request header.
 */
#include "metrics/Exposition.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

#include <prometheus/text_serializer.h>

#include "platform/Utf8.h"

namespace corvella::metrics {

std::string escapeLabelValue(std::string_view value) {
    const std::string text = platform::validUtf8(value);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            default: out += c;
        }
    }
    return out;
}

std::vector<AppLoad> busiestApps(const std::vector<AppLoad>& apps, std::size_t limit) {
    std::vector<AppLoad> merged;
    merged.reserve(apps.size());
    for (const auto& app : apps) {
        // Dropping NaN here also keeps the sort below sound, since its comparison needs a
        // consistent order.
        if (!std::isfinite(app.cpuRatio) || app.cpuRatio < 0) continue;  // no share worth exporting
        // Names are repaired before they are compared, so two that differ only in ill-formed bytes
        // can become the same series instead of clashing as equal labels later.
        AppLoad clean{platform::validUtf8(app.name), platform::validUtf8(app.desktopId), app.cpuRatio};
        const auto same = std::find_if(merged.begin(), merged.end(), [&](const AppLoad& m) {
            return m.name == clean.name && m.desktopId == clean.desktopId;
        });
        if (same != merged.end()) {
            same->cpuRatio += clean.cpuRatio;
        } else {
            merged.push_back(std::move(clean));
        }
    }
    // Shares are summed before sorting and cutting: with a limit of 1, two entries of 0.4 for one
    // application (0.8) beat another at 0.6. The ties on name and id make the choice at the cut
    // independent of input order.
    std::sort(merged.begin(), merged.end(), [](const AppLoad& a, const AppLoad& b) {
        if (a.cpuRatio != b.cpuRatio) return a.cpuRatio > b.cpuRatio;
        if (a.name != b.name) return a.name < b.name;
        return a.desktopId < b.desktopId;
    });
    if (merged.size() > limit) merged.resize(limit);
    return merged;
}

// A series' labels are fixed once it is added, so new labels mean removing the old gauge and
// adding another. With unchanged labels the same gauge is reused and just its value moves. The
// family has to be set beforehand.
void ExportRegistry::Slot::set(const Labels& wanted, double value) {
    if (gauge && labels != wanted) clear();
    if (!gauge) {
        gauge = &family->Add(wanted);
        labels = wanted;
    }
    gauge->Set(value);
}

// Does nothing to the family when no series is there, so it can be called every cycle. The pointer
// is reset because Remove() destroys the gauge.
void ExportRegistry::Slot::clear() {
    if (gauge) family->Remove(gauge);
    gauge = nullptr;
    labels.clear();
}

prometheus::Family<prometheus::Gauge>& ExportRegistry::family(const std::string& name, const std::string& help) {
    return prometheus::BuildGauge().Name(name).Help(help).Register(*registry_);
}

ExportRegistry::ExportRegistry() : registry_(std::make_shared<prometheus::Registry>()) {
    thermalState_.family = &family("corvella_thermal_state",
                                   "Thermal state as Corvella judges it: -1 no sensor, 0 nominal, 1 fair, 2 serious, "
                                   "3 critical.");
    temperature_.family =
        &family("corvella_cpu_temperature_celsius", "Temperature of the sensor that decided the thermal state.");
    memUsed_.family = &family("corvella_memory_used_bytes", "Memory in use: total less available.");
    memTotal_.family = &family("corvella_memory_total_bytes", "Installed memory.");
    diskUsed_.family = &family("corvella_disk_used_bytes", "Space used on the root file system.");
    diskTotal_.family = &family("corvella_disk_total_bytes", "Size of the root file system.");
    charge_.family = &family("corvella_battery_charge_ratio", "Charge of the internal batteries, 0 to 1.");
    // Two slots share this family; their "direction" labels keep the series apart, so either can
    // come and go alone.
    toEmpty_.family = toFull_.family =
        &family("corvella_battery_time_seconds", "Estimated time until the battery is empty or full.");
    charging_.family = &family("corvella_battery_charging", "1 while the battery is charging, else 0.");
    // A bare family instead of a slot, because it holds many series at once; appSeries_ tracks
    // them.
    apps_ = &family("corvella_app_cpu_ratio",
                    "Processor share of the busiest desktop applications, in cores (1 is one core fully busy).");
    keepAwake_.family =
        &family("corvella_keep_awake_remaining_seconds", "Time left while keep-awake holds the display on.");
    buildInfo_.family = &family("corvella_build_info", "Corvella's version, as a label; the value is always 1.");
}

void ExportRegistry::update(const Readings& r) {
    // An engaged 0 or false is exported as 0; an empty, NaN or infinite value removes the series.
    auto optional = [](Slot& slot, const auto& value, const Labels& labels = {}) {
        if (value && std::isfinite(static_cast<double>(*value))) {
            slot.set(labels, static_cast<double>(*value));
        } else {
            slot.clear();
        }
    };
    thermalState_.set({}, r.thermalState);
    // When another sensor decides the state, the label changes and the slot replaces the old
    // sensor's series.
    optional(temperature_, r.cpuTemperatureCelsius, {{"sensor", platform::validUtf8(r.thermalSensor)}});
    optional(memUsed_, r.memoryUsedBytes);
    optional(memTotal_, r.memoryTotalBytes);
    optional(diskUsed_, r.diskUsedBytes);
    optional(diskTotal_, r.diskTotalBytes);
    optional(charge_, r.batteryChargeRatio);
    optional(toEmpty_, r.batteryTimeToEmptySeconds, {{"direction", "to_empty"}});
    optional(toFull_, r.batteryTimeToFullSeconds, {{"direction", "to_full"}});
    optional(charging_, r.batteryCharging);
    optional(keepAwake_, r.keepAwakeRemainingSeconds);
    buildInfo_.set({{"version", platform::validUtf8(r.version)}}, 1);
    for (const Series& series : r.series) {
        // A name left out of r.series is not visited here, so absence has to be signalled by an
        // empty value in its entry.
        Slot& slot = series_[series.name];
        if (!slot.family) slot.family = &family(series.name, series.help);
        optional(slot, series.value);
    }

    // The busiest applications: series that are no longer among them go, the others are set.
    std::map<Labels, prometheus::Gauge*> next;
    for (const auto& app : busiestApps(r.apps)) {
        Labels labels{{"app", app.name}, {"desktop_id", app.desktopId}};
        auto it = appSeries_.find(labels);
        prometheus::Gauge* gauge = nullptr;
        if (it != appSeries_.end()) {
            gauge = it->second;
            // Taking kept series out leaves just the outdated ones in appSeries_. If it held A and
            // B and the busiest are now B and C, B moves to next, C is added, and A remains to be
            // removed below.
            appSeries_.erase(it);
        } else {
            gauge = &apps_->Add(labels);
        }
        gauge->Set(app.cpuRatio);
        next.emplace(std::move(labels), gauge);
    }
    for (const auto& [labels, gauge] : appSeries_) apps_->Remove(gauge);
    appSeries_ = std::move(next);
}

std::vector<prometheus::MetricFamily> ExportRegistry::collect() const { return registry_->Collect(); }

std::string prometheusText(const std::vector<prometheus::MetricFamily>& families) {
    return prometheus::TextSerializer().Serialize(families);
}

namespace {

// The shortest text that reads back as the same double; OpenMetrics spells the special values.
void writeNumber(std::string& out, double v) {
    if (std::isnan(v)) {
        out += "NaN";
    } else if (std::isinf(v)) {
        out += v > 0 ? "+Inf" : "-Inf";
    } else {
        // The shortest form of a double takes at most 24 characters, so the buffer has room to
        // spare.
        char buf[64];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        out.append(buf, ec == std::errc() ? end : buf);
    }
}

std::string_view unitOf(std::string_view name) {
    for (const std::string_view unit : {"bytes", "seconds", "celsius"}) {
        // The size test comes first so that the index of the underscore cannot wrap below zero.
        // "corvella_disk_used_bytes" gives "bytes"; "kilobytes" gives nothing, as no underscore
        // precedes the unit.
        if (name.size() > unit.size() && name.ends_with(unit) && name[name.size() - unit.size() - 1] == '_') {
            return unit;
        }
    }
    return {};
}

const char* typeName(prometheus::MetricType type) {
    switch (type) {
        case prometheus::MetricType::Counter: return "counter";
        case prometheus::MetricType::Gauge: return "gauge";
        case prometheus::MetricType::Summary: return "summary";
        case prometheus::MetricType::Histogram: return "histogram";
        // Untyped families land here; "unknown" is the OpenMetrics word for them.
        default: return "unknown";
    }
}

// HELP text escapes backslash, line feed and double quote in OpenMetrics.
std::string escapeHelp(std::string_view help) { return escapeLabelValue(help); }

}  // namespace

std::string openMetricsText(const std::vector<prometheus::MetricFamily>& families) {
    std::string out;
    out.reserve(256 * families.size() + 16);
    for (const auto& f : families) {
        if (f.metric.empty()) continue;
        out += "# TYPE " + f.name + ' ' + typeName(f.type) + '\n';
        if (const auto unit = unitOf(f.name); !unit.empty()) {
            out += "# UNIT " + f.name + ' ';
            out += unit;
            out += '\n';
        }
        if (!f.help.empty()) out += "# HELP " + f.name + ' ' + escapeHelp(f.help) + '\n';
        for (const auto& m : f.metric) {
            out += f.name;
            // Without labels the braces are left out: "corvella_memory_used_bytes 1024".
            if (!m.label.empty()) {
                out += '{';
                for (std::size_t i = 0; i < m.label.size(); ++i) {
                    if (i) out += ',';
                    out += m.label[i].name + "=\"" + escapeLabelValue(m.label[i].value) + '"';
                }
                out += '}';
            }
            out += ' ';
            // Only gauges are registered; other kinds would need their own sample lines.
            writeNumber(out, f.type == prometheus::MetricType::Counter   ? m.counter.value
                             : f.type == prometheus::MetricType::Untyped ? m.untyped.value
                                                                         : m.gauge.value);
            out += '\n';
        }
    }
    // Written even when there are no families, since a scraper takes a missing end mark for a
    // truncated answer.
    out += "# EOF\n";
    return out;
}

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The length test guards std::equal, which reads as many characters from b as a has. The casts
    // are needed because tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// RFC 9110 §12.5.1: media ranges separated by commas, each with parameters; "q" weighs it.
bool acceptsOpenMetrics(std::string_view accept) {
    // A type that is not named keeps weight 0, and one named several times keeps its highest.
    // "text/plain;q=0.5, application/openmetrics-text" gives 0.5 and 1, so OpenMetrics wins; an
    // empty header gives 0 and 0, so the text format does.
    double openMetrics = 0, text = 0;
    while (!accept.empty()) {
        const auto comma = accept.find(',');
        std::string_view range = accept.substr(0, comma);
        accept = comma == std::string_view::npos ? std::string_view{} : accept.substr(comma + 1);
        const auto semi = range.find(';');
        const std::string_view type = trim(range.substr(0, semi));
        // A range without a q counts in full; other parameters, such as version, are passed over.
        double q = 1;
        std::string_view params = semi == std::string_view::npos ? std::string_view{} : range.substr(semi + 1);
        while (!params.empty()) {
            const auto next = params.find(';');
            const std::string_view param = trim(params.substr(0, next));
            params = next == std::string_view::npos ? std::string_view{} : params.substr(next + 1);
            if (param.size() > 2 && (param[0] == 'q' || param[0] == 'Q') && param[1] == '=') {
                double value = 0;
                const auto [end, ec] = std::from_chars(param.data() + 2, param.data() + param.size(), value);
                // A q that is malformed, has trailing characters or lies outside 0 to 1 counts as
                // 0, so "q=2" refuses the type. NaN fails both comparisons and ends up at 0 too.
                q = ec == std::errc() && end == param.data() + param.size() && value >= 0 && value <= 1 ? value : 0;
            }
        }
        if (equalsIgnoringCase(type, "application/openmetrics-text")) openMetrics = std::max(openMetrics, q);
        if (equalsIgnoringCase(type, "text/plain")) text = std::max(text, q);
    }
    return openMetrics > 0 && openMetrics >= text;
}

}  // namespace corvella::metrics
